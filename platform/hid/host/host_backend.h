// HID backend that reaches the virtual devices of a device host over its Unix socket.
#pragma once

#include <memory>
#include <string>

#include "platform/hid/hid_backend.h"

namespace hid {

std::unique_ptr<Backend> MakeHostBackend(const std::string& socketPath);

}  // namespace hid
