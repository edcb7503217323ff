// What the rest of the program uses of the webcam: its property record and the folder of its photos.
#pragma once

#include "device_io/profile_types.h"
#include <string>

// The webcam's property record, WebCamProperties, is the profile's (device_io/profile_types.h).

// "WebCam Picture" under the user's pictures folder, created when missing; ends with a separator.
std::string GetWebCamPictureFolder();
