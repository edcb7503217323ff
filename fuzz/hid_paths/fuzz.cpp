// Interface paths: the numbers read back out of any text, in both of its encodings, and the numbers of a
// path the HID layer made coming back as they went in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "device_io/device_tables.h"
#include "platform/hid/hidraw_backend.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    volatile std::uint32_t sink = ParseVidFromPath(path) + ParsePidFromPath(path) + ParseInterfaceFromPath(path) +
                                  ParseCollectionFromPath(path);
    std::wstring wide;
    for (std::size_t i = 0; i + 1 < size; i += 2) wide.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
    const std::wstring_view widePath(wide);
    sink = sink + ParseVidFromPath(widePath) + ParsePidFromPath(widePath) + ParseInterfaceFromPath(widePath) +
           ParseCollectionFromPath(widePath);
    (void)sink;

    if (size >= 7) {
        hid::Attributes a;
        a.vendorId = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
        a.productId = static_cast<std::uint16_t>(data[2] | (data[3] << 8));
        const int mi = static_cast<std::int8_t>(data[4]);
        const int col = data[5];
        const std::string made = hid::MakeInterfacePath(a, mi, col, "hidraw" + std::to_string(data[6]) + "&0&0003");
        if (ParseVidFromPath(made) != a.vendorId || ParsePidFromPath(made) != a.productId ||
            ParseInterfaceFromPath(made) != (mi < 0 ? 0 : mi) || ParseCollectionFromPath(made) != col)
            std::abort();  // a path of ours that names another interface
    }
    return 0;
}
