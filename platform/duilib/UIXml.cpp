/*
 * Reads skin files under a size limit and turns their XML into a tree in which a node owns its
 * children. LoadXmlResource joins the steps: it resolves the name to a path, reads the bytes with
 * ReadSkinFile and hands them to ParseXml. A step that fails ends the chain with false or nullptr,
 * and the reason goes into the error string if the caller gave one.
 */
#include "platform/duilib/UIXml.h"

#include "platform/duilib/UIManager.h"

#include <QFile>
#include <cstdio>
#include <QXmlStreamReader>
#include "platform/log/log.h"

namespace DuiLib {

// The first match wins when names differ only in case. The result points into this node's string,
// so it is valid only while the node and its attributes stay unchanged.
const char* CXmlNode::Attribute(const char* attrName) const {
    for (const auto& a : attributes)
        if (StrEqNoCase(a.first.c_str(), attrName)) return a.second.c_str();
    return nullptr;
}

std::unique_ptr<CXmlNode> ParseXml(const std::string& text, std::string* error) {
    QXmlStreamReader reader(QByteArray::fromStdString(text));
    std::unique_ptr<CXmlNode> root;
    // Holds the open elements, root first. The plain pointers stay valid because a growing
    // children vector moves its unique_ptrs, not the nodes.
    std::vector<CXmlNode*> stack;
    while (!reader.atEnd()) {
        auto tok = reader.readNext();
        if (tok == QXmlStreamReader::StartElement) {
            if (stack.size() >= static_cast<std::size_t>(kMaxXmlDepth)) {
                if (error)
                    *error = "elements nested deeper than " + std::to_string(kMaxXmlDepth) + " at line " +
                             std::to_string(reader.lineNumber());
                return nullptr;
            }
            auto node = std::make_unique<CXmlNode>();
            node->name = reader.name().toString().toStdString();
            for (const auto& a : reader.attributes())
                node->attributes.emplace_back(a.name().toString().toStdString(), a.value().toString().toStdString());
            CXmlNode* raw = node.get();
            if (stack.empty()) {
                if (root) break;
                root = std::move(node);
            } else {
                stack.back()->children.push_back(std::move(node));
            }
            stack.push_back(raw);
        } else if (tok == QXmlStreamReader::EndElement) {
            if (!stack.empty()) stack.pop_back();
        } else if (tok == QXmlStreamReader::Characters && !stack.empty()) {
            // Text before and after a child element is joined into one string, and white space
            // between elements is kept too.
            stack.back()->text += reader.text().toString().toStdString();
        }
    }
    // atEnd() also turns true on a parse error, so a tree built halfway ends up here and is
    // dropped.
    if (reader.hasError() || !root) {
        if (error) {
            *error = reader.hasError() ? reader.errorString().toStdString() + " at line " + std::to_string(reader.lineNumber())
                                       : std::string("no root element");
        }
        return nullptr;
    }
    return root;
}

std::unique_ptr<CXmlNode> LoadXmlResource(LPCTSTR name, std::string* error) {
    CDuiString path = CPaintManagerUI::ResolveResourceFile(name);
    if (path.IsEmpty()) {
        if (error) *error = std::string("file not found: ") + (name ? name : "");
        return nullptr;
    }
    std::string text;
    if (!ReadSkinFile(path.GetData(), kMaxSkinXmlBytes, &text, error)) return nullptr;
    auto root = ParseXml(text, error);
    // ReadSkinFile already names the path in its errors, so only parse errors get it here.
    if (!root && error) *error = std::string(path.GetData()) + ": " + *error;
    return root;
}

bool ReadSkinFile(const char* path, long long maxBytes, std::string* bytes, std::string* error) {
    bytes->clear();
    QFile f(QString::fromUtf8(path));
    std::string why;
    if (!f.open(QIODevice::ReadOnly)) {
        why = "cannot read";
    } else if (f.size() > maxBytes) {
        why = "larger than " + std::to_string(maxBytes >> 20) + " MiB";
    } else {
        // The size is checked again on what is read: the file may grow meanwhile.
        QByteArray data = f.read(maxBytes + 1);
        // One byte beyond the limit was asked for: a file of exactly maxBytes passes, a longer one
        // gives maxBytes + 1 bytes and is refused.
        if (data.size() > maxBytes)
            why = "larger than " + std::to_string(maxBytes >> 20) + " MiB";
        else if (f.error() != QFileDevice::NoError)
            why = "cannot read";
        else
            *bytes = data.toStdString();
    }
    if (why.empty()) return true;
    // The one place the skin loaders report a refused file.
    PYR_LOG_WARNING("UI: skin file \"%s\" refused: %s", path, why.c_str());
    if (error) *error = why + ": " + path;
    return false;
}

}  // namespace DuiLib
