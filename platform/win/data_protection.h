// Data protection for the current user: a secret sealed with a key only this user can read, stored
// as text. The key is 32 random bytes in $XDG_CONFIG_HOME/PYR./data_protection.key, made on first
// use with mode 0600; a key file that is not this user's own regular file, or that group or others
// may read or write, is refused, and nothing is protected or unprotected with it.
#pragma once

#include <string>

// Seals plain with XSalsa20-Poly1305 under the user's key: "pyrdp1:" and the nonce and sealed bytes
// in URL-safe base64. False (and nothing written) when the key cannot be had.
bool ProtectText(const std::string& plain, std::string* sealed);
// Opens what ProtectText wrote. False for anything else (another key, a changed byte, clear text).
bool UnprotectText(const std::string& sealed, std::string* plain);

// Where the key lives ("" without a config folder).
std::string DataProtectionKeyPath();
