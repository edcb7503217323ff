// A font visible only inside this process, read from a file of the program folder.
#pragma once

#include <string>

#include "platform/win/types.h"

class CPrivateFont {
public:
    CPrivateFont() = default;
    CPrivateFont(const CPrivateFont&) = delete;
    CPrivateFont& operator=(const CPrivateFont&) = delete;
    ~CPrivateFont() = default;  // the start-up routine unloads explicitly, in reverse order

    // Clears the handle and starts the path at the program folder (or the given folder).
    void SetBaseFolder();
    void SetBaseFolder(const std::string& folder);
    // Appends the relative path ("\" or "/" separated) and adds the file's font. true when added.
    bool Load(const char* relativePath);
    void Unload();

    const std::string& Path() const { return fontPath; }
    bool IsLoaded() const { return fontHandle != nullptr; }

private:
    std::string fontPath;
    HANDLE fontHandle = nullptr;
};

// The private fonts, relative to the program folder, in the order they are loaded.
inline constexpr const char* kPrivateFontFiles[] = {
    "Font\\Simplified_Chinese.ttf",
    "Font\\Vorhaxer-Regular.otf",
    "Font\\NotoSansThai-Regular.ttf",
    "Font\\NotoSansCJKtc-Regular.otf",
};
inline constexpr int kPrivateFontCount = 4;
