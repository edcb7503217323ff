// The webcam's extension-unit record: light index, game-mode byte, light level and their CRC-16/USB,
// high byte first. The program and the device host's camera share it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

using WebCamXuRecord = std::array<std::uint8_t, 5>;

// Where the record lives: selector 24 of the camera's first extension unit, asked up to three times
// while the camera is busy.
inline constexpr int kWebCamXuSelector = 24, kWebCamXuUnit = 1, kWebCamXuAttempts = 3;

// CRC-16/USB: reflected polynomial 0xA001, initial 0xFFFF, final XOR 0xFFFF.
std::uint16_t Crc16Usb(const std::uint8_t* data, std::size_t n);

// Light index level - 1 (0 for level 0), game-mode byte 32 x slot (0 outside 0..4), the level clamped to
// 0..3, and the check value.
WebCamXuRecord MakeWebCamXuRecord(int level, int slot);
// Bytes 3 and 4 hold the CRC of bytes 0 to 2.
bool WebCamXuRecordValid(const WebCamXuRecord& record);
void SealWebCamXuRecord(WebCamXuRecord& record);
