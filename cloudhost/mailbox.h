// The mails the local cloud server would send are kept in the folder "mails" of its data folder, one
// file a mail, and each is named in the server's log (its standard output): a person or a test reads
// them there and follows their links. No mail leaves the machine.
#pragma once

#include <string>

namespace cloudhost {

inline constexpr const char* kMailFolder = "mails";

// Writes the mail (To, Subject and Date lines, an empty line, the body) into a file of its own; the
// file's path, or "" when it could not be written.
std::string KeepMail(const std::string& dataFolder, const std::string& to, const std::string& subject,
                     const std::string& body);

}  // namespace cloudhost
