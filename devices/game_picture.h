// A game's picture as the game lists keep it ("GameImagePath"): the picture file's path, or a skin image
// name, as the game-mode editor stores it. Lists of earlier versions could hold the image string
// of the device settings window's game-mode page instead (the file attribute, quoted); it reads as its file.
#pragma once

#include <string>

std::string GamePictureFile(const std::string& stored);
// The image string that draws a stored game picture: its file quoted, so that nothing in the path adds
// attributes. Empty for none.
std::string GamePictureImage(const std::string& stored);
