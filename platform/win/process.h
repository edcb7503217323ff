// Starting programs and opening folders and links. Never through a shell: arguments are passed
// as a vector, standard streams go to /dev/null, and every child is reaped.
#pragma once

#include <string>
#include <vector>

#include "platform/win/types.h"
#include "platform/win/window.h"

// Starts `path` (absolute, or found through PATH when it has no "/") with the arguments; argv[0]
// is `path`. The handle is signalled when the process ends; close it with CloseHandle.
HANDLE SpawnProcess(const std::string& path, const std::vector<std::string>& args, DWORD* processId = nullptr);
// Starts the program whose bytes are the open file imageFd, read through that descriptor: a file
// renamed, replaced or rewritten under its name meanwhile does not change what runs (a sealed
// memory file cannot change at all). argv[0] is `name`. The descriptor stays the caller's.
HANDLE SpawnProcessImage(int imageFd, const std::string& name, const std::vector<std::string>& args,
                         DWORD* processId = nullptr);
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);  // STILL_ACTIVE while it runs;
                                                          // 128 + signal when killed
DWORD GetProcessId(HANDLE process);
DWORD GetCurrentProcessId();
// Kills the process (SIGKILL); exitCode is ignored, as the kernel decides it.
BOOL TerminateProcess(HANDLE process, UINT exitCode);

// Starts the program `fileName` from the program folder, hidden and without arguments. The name
// must be a plain file name. FALSE (with the error) when it is missing or cannot start.
BOOL StartProgramFromProgramFolder(const char* fileName);

// Opens a folder, file or link with the desktop's handler (xdg-open). Targets that could be
// read as an option are refused.
BOOL ShellOpen(const std::string& target);

// The two forms of ShellExecute the programs use: "open" of an executable in the program folder
// (no parameters) or of a folder, file or link. Returns a value above 32 on success, else an
// error number.
INT_PTR ShellExecute(HWND hwnd, const char* operation, const char* file, const char* parameters,
                     const char* directory, int showCommand);
