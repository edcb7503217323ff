// Qt's own debug lines and warnings go through the program's log, at the matching level.
#pragma once

namespace pyr {
// Installs the Qt message handler; safe before the Qt application exists.
void RouteQtMessagesToLog();
}  // namespace pyr
