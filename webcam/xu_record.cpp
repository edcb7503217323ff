/*
 * Builds and checks the five-byte record around one shared CRC routine. Making a record clamps the
 * inputs, fills bytes 0 to 2 and seals last, because the check value covers those three bytes;
 * changing one of them later needs a new seal.
 */
#include "webcam/xu_record.h"

std::uint16_t Crc16Usb(const std::uint8_t* data, std::size_t n) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
    }
    return static_cast<std::uint16_t>(crc ^ 0xFFFF);
}

void SealWebCamXuRecord(WebCamXuRecord& r) {
    const std::uint16_t crc = Crc16Usb(r.data(), 3);
    r[3] = static_cast<std::uint8_t>(crc >> 8);
    r[4] = static_cast<std::uint8_t>(crc & 0xFF);
}

bool WebCamXuRecordValid(const WebCamXuRecord& r) {
    const std::uint16_t crc = Crc16Usb(r.data(), 3);
    return r[3] == (crc >> 8) && r[4] == (crc & 0xFF);
}

WebCamXuRecord MakeWebCamXuRecord(int level, int slot) {
    // A stored level outside the camera's four steps would give it an index it cannot show.
    level = level < 0 ? 0 : level > 3 ? 3 : level;
    WebCamXuRecord r{};
    r[0] = static_cast<std::uint8_t>(level > 0 ? level - 1 : 0);
    // Level 2 with slot 3 gives 1, 96, 2; level 7 with slot 5 gives 2, 0, 3.
    r[1] = static_cast<std::uint8_t>(slot >= 0 && slot <= 4 ? 32 * slot : 0);
    r[2] = static_cast<std::uint8_t>(level);
    SealWebCamXuRecord(r);
    return r;
}
