// What a game's picture and linked program must be, shared by the game-mode page and the game-mode editor.
#pragma once

#include <string>

#include "platform/duilib/UIlib.h"

// The program a chosen path names: its absolute path with every link resolved, when it is a regular file
// that can be run or a Windows program (".exe").
bool ResolveLinkedProgram(const std::string& chosen, std::string& resolved);

// A regular file of at most 16 MB that the image loader reads.
bool IsUsableGamePicture(CPaintManagerUI* pm, const CDuiString& path);
