#include "platform/duilib/UIBuilder.h"

#include "platform/duilib/UIContainer.h"
#include "platform/duilib/UIControls.h"
#include "platform/duilib/UIList.h"
#include "platform/duilib/UIManager.h"
#include "platform/duilib/UIResource.h"
#include "platform/duilib/UIXml.h"

#include <cstdlib>
#include <cstring>

namespace DuiLib {

template <class T>
static CControlUI* Make() { return new T; }

CControlFactory::CControlFactory() {
    RegistControl("Control", &Make<CControlUI>);
    RegistControl("Container", &Make<CContainerUI>);
    RegistControl("VerticalLayout", &Make<CVerticalLayoutUI>);
    RegistControl("HorizontalLayout", &Make<CHorizontalLayoutUI>);
    RegistControl("TabLayout", &Make<CTabLayoutUI>);
    RegistControl("Label", &Make<CLabelUI>);
    RegistControl("Text", &Make<CTextUI>);
    RegistControl("Button", &Make<CButtonUI>);
    RegistControl("Option", &Make<COptionUI>);
    RegistControl("CheckBox", &Make<CCheckBoxUI>);
    RegistControl("Progress", &Make<CProgressUI>);
    RegistControl("Slider", &Make<CSliderUI>);
    RegistControl("Edit", &Make<CEditUI>);
    RegistControl("RichEdit", &Make<CRichEditUI>);
    RegistControl("GifAnim", &Make<CGifAnimUI>);
    RegistControl("ColorPalette", &Make<CColorPaletteUI>);
    RegistControl("List", &Make<CListUI>);
    RegistControl("ListLabelElement", &Make<CListLabelElementUI>);
    RegistControl("ListContainerElement", &Make<CListContainerElementUI>);
    RegistControl("Combo", &Make<CComboUI>);
}

CControlFactory* CControlFactory::GetInstance() {
    static CControlFactory instance;
    return &instance;
}

CControlUI* CControlFactory::CreateControl(LPCTSTR strClassName) {
    auto it = m_mapControl.find(FoldCase(strClassName));
    return it == m_mapControl.end() ? nullptr : it->second();
}

void CControlFactory::RegistControl(LPCTSTR strClassName, CreateClass pFunc) {
    if (!strClassName || !pFunc) return;
    m_mapControl[FoldCase(strClassName)] = pFunc;
}

bool CControlFactory::IsRegistered(LPCTSTR strClassName) const { return m_mapControl.count(FoldCase(strClassName)) > 0; }

// ---------------------------------------------------------------------------------------------
CDialogBuilder::CDialogBuilder() = default;
CDialogBuilder::~CDialogBuilder() = default;

CControlUI* CDialogBuilder::Create(STRINGorID xml, LPCTSTR, IDialogBuilderCallback* pCallback, CPaintManagerUI* pManager,
                                   CControlUI* pParent) {
    m_sError.clear();
    m_xml.reset();
    LPCTSTR name = xml.m_lpstr;
    if (!name || !*name) {
        m_sError = "no skin given";
        return nullptr;
    }
    if (name[0] == '<') {
        m_xml = ParseXml(name, &m_sError);
    } else {
        LPCTSTR mapped = CResourceManager::GetInstance()->GetXmlPath(name);
        m_xml = LoadXmlResource(mapped ? mapped : name, &m_sError);
    }
    if (!m_xml) return nullptr;
    return Create(pCallback, pManager, pParent);
}

CControlUI* CDialogBuilder::Create(IDialogBuilderCallback* pCallback, CPaintManagerUI* pManager, CControlUI* pParent) {
    if (!m_xml) {
        if (m_sError.empty()) m_sError = "nothing loaded";
        return nullptr;
    }
    m_pCallback = pCallback;
    const CXmlNode& root = *m_xml;
    if (StrEqNoCase(root.name.c_str(), "Window")) {
        if (pManager) {
            for (const auto& a : root.attributes) pManager->SetWindowAttribute(a.first.c_str(), a.second.c_str());
            for (const auto& child : root.children) {
                const CXmlNode& n = *child;
                const char* tag = n.name.c_str();
                bool shared = n.Attribute("shared") && ParseBoolValue(n.Attribute("shared"));
                if (StrEqNoCase(tag, "Font")) {
                    const char* face = n.Attribute("name");
                    int size = n.Attribute("size") ? atoi(n.Attribute("size")) : 12;
                    bool bold = n.Attribute("bold") && ParseBoolValue(n.Attribute("bold"));
                    bool underline = n.Attribute("underline") && ParseBoolValue(n.Attribute("underline"));
                    bool italic = n.Attribute("italic") && ParseBoolValue(n.Attribute("italic"));
                    if (n.Attribute("id")) pManager->AddFont(atoi(n.Attribute("id")), face, size, bold, underline, italic, shared);
                    if (n.Attribute("default") && ParseBoolValue(n.Attribute("default")))
                        pManager->SetDefaultFont(face, size, bold, underline, italic, shared);
                } else if (StrEqNoCase(tag, "Default")) {
                    if (n.Attribute("name") && n.Attribute("value"))
                        pManager->AddDefaultAttributeList(n.Attribute("name"), n.Attribute("value"), shared);
                } else if (StrEqNoCase(tag, "Style")) {
                    if (n.Attribute("name") && n.Attribute("value")) pManager->AddStyle(n.Attribute("name"), n.Attribute("value"), shared);
                } else if (StrEqNoCase(tag, "Image")) {
                    if (n.Attribute("name"))
                        pManager->AddImage(n.Attribute("name"), n.Attribute("restype"),
                                           n.Attribute("mask") ? ParseColorValue(n.Attribute("mask")) : 0, false, shared);
                }
            }
        }
        return Parse(root, pParent, pManager);
    }
    // A root that is a control itself.
    CXmlNode wrapper;
    CControlUI* result = BuildElement(root, pParent, pManager);
    if (result && pParent) {
        if (auto* container = static_cast<IContainerUI*>(pParent->GetInterface("IContainer"))) container->Add(result);
    }
    if (!result && m_sError.empty()) m_sError = "unknown root element " + root.name;
    return result;
}

CControlUI* CDialogBuilder::Parse(const CXmlNode& node, CControlUI* pParent, CPaintManagerUI* pManager) {
    CControlUI* pReturn = nullptr;
    for (const auto& childPtr : node.children) {
        const CXmlNode& child = *childPtr;
        const char* tag = child.name.c_str();
        if (StrEqNoCase(tag, "Font") || StrEqNoCase(tag, "Default") || StrEqNoCase(tag, "Style") || StrEqNoCase(tag, "Image") ||
            StrEqNoCase(tag, "Window") || StrEqNoCase(tag, "ListHeader") || StrEqNoCase(tag, "ListHeaderItem"))
            continue;
        CControlUI* pControl = nullptr;
        if (StrEqNoCase(tag, "Include")) {
            const char* source = child.Attribute("source");
            int count = child.Attribute("count") ? std::max(1, atoi(child.Attribute("count"))) : 1;
            if (!source || m_nDepth > 16) continue;
            for (int i = 0; i < count; ++i) {
                CDialogBuilder sub;
                sub.m_nDepth = m_nDepth + 1;
                pControl = sub.Create(source, nullptr, m_pCallback, pManager, pParent);
            }
            if (!pReturn) pReturn = pControl;
            continue;
        }
        pControl = BuildElement(child, pParent, pManager);
        if (!pControl) continue;
        if (pParent) {
            auto* container = static_cast<IContainerUI*>(pParent->GetInterface("IContainer"));
            if (container) container->Add(pControl);
            else {
                // Only containers take children.
                pControl->Delete();
                continue;
            }
        }
        if (!pReturn) pReturn = pControl;
    }
    return pReturn;
}

CControlUI* CDialogBuilder::BuildElement(const CXmlNode& node, CControlUI*, CPaintManagerUI* pManager) {
    const char* tag = node.name.c_str();
    CControlUI* pControl = CControlFactory::GetInstance()->CreateControl(tag);
    if (!pControl && m_pCallback) pControl = m_pCallback->CreateControl(tag);
    if (!pControl) return nullptr;
    // The manager is known from the start so styles, fonts and groups resolve; initialisation
    // happens when the control joins its window's tree.
    if (pManager) pControl->SetManager(pManager, nullptr, false);
    if (!node.children.empty()) Parse(node, pControl, pManager);
    if (pManager) {
        LPCTSTR defaults = pManager->GetDefaultAttributeList(tag);
        if (defaults) pControl->ApplyAttributeList(defaults);
    }
    for (const auto& a : node.attributes) pControl->SetAttribute(a.first.c_str(), a.second.c_str());
    return pControl;
}

}  // namespace DuiLib
