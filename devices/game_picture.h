// A game's picture as the game lists keep it ("GameImagePath"): the picture file's path or a skin image
// name, or, for a part of a larger picture chosen in the game-mode editor, an image string naming the
// file and the part (the file attribute quoted, then the source); earlier versions of the device settings
// window's game-mode page kept such a string for a whole picture too.
#pragma once

#include <string>

// The picture's file.
std::string GamePictureFile(const std::string& stored);
// The image string that draws it: a path quoted, so that nothing in it adds attributes; an image string as
// it is. Empty for none.
std::string GamePictureImage(const std::string& stored);
