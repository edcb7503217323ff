// The device list and the device pages of the main window, as the walks reach them: a row by its option
// row (which is also its place in the list and its page's place in the page switch), the controls of a
// row's page by name, and the device host's memories beside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

#include "tests/walk/walk.h"

class CDeviceOptionUI;

namespace walk {

// The option rows of the products the walks meet.
inline constexpr int kRowHostMouse = 0, kRowHostKeyboard = 1, kRowHostPad = 2, kRowHostHeadset = 3, kRowHostHub = 4;
inline constexpr int kRowMouse1193 = 6, kRowMouse1215 = 7, kRowKeyboard1205 = 9, kRowMouse1253 = 12;
inline constexpr int kRowKeyboard1268 = 16, kRowWebcam1299 = 23;

// Window's thread: the list row of an option row and its page; nullptr when there is none.
CDeviceOptionUI* OptionRow(int option);
DuiLib::CControlUI* PageOf(int option);

// The row's select option, which covers the whole row; a control of the row's page by name.
Control RowControl(int option);
Control PageControl(int option, const std::string& name);

// Story's thread.
std::string TextOf(Story& s, const Control& c);
std::string RowName(Story& s, int option);  // the name the row shows
bool Listed(Story& s, int option);          // the row shown in the list
// Scrolls the list to the row, selects it with a click and awaits its page on view.
bool OpenPage(Story& s, int option);

// The first length bytes of a device's settings memory (offset 0: the settings in use without onboard
// profiles); empty when the device or the memory is not there.
std::vector<std::uint8_t> Settings(Rig& rig, const std::string& product, std::size_t length = 128);

// Window's thread: whether the window whose paint manager bears that name is shown.
bool WindowShown(const std::string& name);

// A JSON file of the user's as it stands; null when it is missing or does not parse.
Json::Value ReadJson(const std::string& path);

}  // namespace walk
