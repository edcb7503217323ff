// The entry of Dravik: start-up, the message loop and the shut-down in reverse order.
#pragma once

#include <string>

inline constexpr const char* kDravikMutexText = "Clavtuner_Mutex_pyr";

// The command line as one text: the arguments after the program name joined by single blanks.
std::string JoinCommandLine(int argc, char** argv);
// "/F", compared without regard to case, starts the program hidden.
bool IsHiddenStart(const std::string& commandLine);

// Everything from the crash-dump handler to the last font removed. Returns 0 on every path.
int RunApplication(int argc, char** argv);

// The crash-dump handler, locked against replacement. Also what test children call before crashing.
void InstallCrashGuard();
