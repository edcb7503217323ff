#include "app/private_font.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/duilib/UIManager.h"
#include "platform/win/folders.h"

void CPrivateFont::SetBaseFolder() { SetBaseFolder(GetProgramFolder()); }

void CPrivateFont::SetBaseFolder(const std::string& folder) {
    fontHandle = nullptr;
    fontPath = folder;
    if (!fontPath.empty() && fontPath.back() != '/') fontPath += '/';
}

bool CPrivateFont::Load(const char* relativePath) {
    if (!relativePath) return false;
    for (const char* p = relativePath; *p; ++p) fontPath += (*p == '\\') ? '/' : *p;
    std::ifstream in(fontPath, std::ios::binary);
    if (!in) return false;
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || bytes.empty()) return false;
    fontHandle = DuiLib::CPaintManagerUI::AddFontMemResource(bytes.data(), static_cast<DWORD>(bytes.size()));
    return fontHandle != nullptr;
}

void CPrivateFont::Unload() {
    if (fontHandle) DuiLib::CPaintManagerUI::RemoveFontMemResource(fontHandle);
    fontHandle = nullptr;
}
