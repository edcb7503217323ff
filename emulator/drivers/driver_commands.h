// The device host's control requests for the filter drivers and the input recorder: press buttons and
// keys through the remap tables, and show what the program set.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "emulator/drivers/filter_drivers.h"
#include "emulator/drivers/input_recorder.h"

namespace emu {

std::string DriverCommandHelp();

// nullopt when the request is not one of these.
std::optional<std::string> ExecuteDriverCommand(emulator::FilterDrivers& drivers, emulator::InputRecorder& recorder,
                                                const std::vector<std::string>& args, bool* ok);

// Whether a product name denotes a mouse that is driven through the filter drivers.
bool IsFilterDriverMouse(const std::string& product);

}  // namespace emu
