// The per-user folder for lock files and message sockets.
#pragma once

#include <string>

#include "platform/win/types.h"

namespace pyr_win {

// "$XDG_RUNTIME_DIR/PYR./", else "/tmp/PYR.-<uid>/"; created 0700 when missing. A folder that
// is not ours alone (a link, another owner, group or other access) is refused. Returns "" and
// sets the last error on failure.
std::string RuntimeFolder();

// The registered name of a message id of this process ("" for a private message).
std::string RegisteredMessageName(UINT id);

}  // namespace pyr_win
