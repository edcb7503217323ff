#include "app/private_font.h"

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
    // The file is handed to the font database as it lies on disk: the large CJK faces would cost
    // their whole size twice over if read and copied.
    fontHandle = DuiLib::CPaintManagerUI::AddFontFileResource(fontPath.c_str());
    return fontHandle != nullptr;
}

void CPrivateFont::Unload() {
    if (fontHandle) DuiLib::CPaintManagerUI::RemoveFontMemResource(fontHandle);
    fontHandle = nullptr;
}
