#pragma once
// A small read-only XML tree for skin, resource, language and menu files.
#include "platform/duilib/UIBase.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace DuiLib {

struct CXmlNode {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;
    std::vector<std::unique_ptr<CXmlNode>> children;
    // Attribute by name, case ignored; nullptr when absent.
    const char* Attribute(const char* attrName) const;
};

// Bounds on what a skin may hold, far above any real file: XML (layouts, res.xml, language files)
// and images (PNG, JPEG, GIF frames).
inline constexpr long long kMaxSkinXmlBytes = 8ll << 20;
inline constexpr long long kMaxSkinImageBytes = 32ll << 20;

// Reads a whole skin file at most maxBytes long. A larger or unreadable file gives false, logs what
// was refused and sets error.
bool ReadSkinFile(const char* path, long long maxBytes, std::string* bytes, std::string* error = nullptr);

// Deepest element nesting a file may have: deeper files are refused, not read (the tree and what is
// built from it are walked recursively).
constexpr int kMaxXmlDepth = 256;

// Parses XML text; on error returns nullptr and sets error (with the line).
std::unique_ptr<CXmlNode> ParseXml(const std::string& text, std::string* error = nullptr);
// Reads a file found through the resource rules (skin folder, case-insensitive) and parses it; an
// error names the file.
std::unique_ptr<CXmlNode> LoadXmlResource(LPCTSTR name, std::string* error = nullptr);

}  // namespace DuiLib
