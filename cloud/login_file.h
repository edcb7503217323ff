// "LoginCloud.ini" in the user data folder: the saved account (its name and its token, the token
// protected for the current user) and the cache of every cloud profile the lists have shown. The
// password is never stored; one that an earlier version stored goes at the next write.
#pragma once

#include <string>
#include <vector>

struct CloudProfileEntry;

std::string GetLoginIniPath();
// A value as text, at most maxChars characters; "0" when missing.
std::string ReadLoginValue(const char* section, const char* key, std::size_t maxChars = 2600);
// Saves the account name and its token in one write; false (nothing written) when the token cannot
// be protected.
bool SaveLoginAccount(const std::string& name, const std::string& token);
// Saves a new token, or "0" for none, in one write.
bool SaveLoginToken(const std::string& token);
// The saved token; "" when none is saved or it does not unprotect.
std::string ReadLoginToken();
// One section per entry, named by its id, in one write.
bool WriteProfileCache(const std::vector<CloudProfileEntry>& entries, const std::string& accountId);
