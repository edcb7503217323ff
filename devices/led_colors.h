// LED colours of a device control: one RGBA entry per LED. The light-effect thread writes them while the
// UI thread reads them for the previews and the frame, so each entry is one relaxed atomic word; a frame
// may mix two successive steps, never a torn colour.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

struct LedColor {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const LedColor&) const = default;

    // The word form the lighting passes around: red in bits 0 to 7, green 8 to 15, blue 16 to 23, alpha 24 to 31.
    static constexpr LedColor FromRgba(std::uint32_t v) {
        return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    }
    constexpr std::uint32_t ToRgba() const {
        return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16 | std::uint32_t(a) << 24;
    }
};
static_assert(sizeof(LedColor) == 4);

class LedColorArray {
public:
    LedColorArray() = default;
    LedColorArray(const LedColorArray&) = delete;
    LedColorArray& operator=(const LedColorArray&) = delete;

    // Set-up only: never while a light-effect thread runs. New entries are zero.
    void Resize(std::size_t n) {
        auto fresh = std::make_unique<std::atomic<std::uint32_t>[]>(n);
        for (std::size_t i = 0; i < n; ++i) fresh[i].store(i < size_ ? entries_[i].load() : 0, std::memory_order_relaxed);
        entries_ = std::move(fresh);
        size_ = n;
    }
    void Clear() { entries_.reset(); size_ = 0; }
    std::size_t size() const { return size_; }

    LedColor Get(std::size_t i) const { return Unpack(entries_[i].load(std::memory_order_relaxed)); }
    void Set(std::size_t i, LedColor c) { entries_[i].store(Pack(c), std::memory_order_relaxed); }
    void Fill(LedColor c) {
        const std::uint32_t v = Pack(c);
        for (std::size_t i = 0; i < size_; ++i) entries_[i].store(v, std::memory_order_relaxed);
    }

    static constexpr std::uint32_t Pack(LedColor c) { return c.ToRgba(); }
    static constexpr LedColor Unpack(std::uint32_t v) { return LedColor::FromRgba(v); }

private:
    std::unique_ptr<std::atomic<std::uint32_t>[]> entries_;
    std::size_t size_ = 0;
};

// The packing of a key button's preview colour: red in the low byte, blue in the middle, green in the high.
constexpr std::uint32_t PreviewColorOf(LedColor c) {
    return std::uint32_t(c.r) | std::uint32_t(c.b) << 8 | std::uint32_t(c.g) << 16;
}
