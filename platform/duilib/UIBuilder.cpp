/*
 * Turns parsed skin markup into a tree of controls and keeps the name-to-class table used for it.
 * Loading a skin stores its parsed nodes, and a build then walks them: window resources go to the
 * paint manager first, then elements are created recursively, children before their parent's
 * attributes. An Include runs a nested builder that adds straight into the same parent and charges
 * the same budget as the outermost one. Going over a bound sets a refusal that every level checks,
 * so the recursion unwinds and the outermost builder discards what was built.
 */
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

// One instantiation per class gives a plain function pointer that fits CreateClass. The new
// control belongs to whoever called it.
template <class T>
static CControlUI* Make() { return new T; }

// Runs once, when GetInstance is first called, so the library's names are in the table before any
// later registration and such a registration can replace them.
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

// The instance is made on first use, so static initialisers of other source files can register
// classes whatever order they run in.
CControlFactory* CControlFactory::GetInstance() {
    static CControlFactory instance;
    return &instance;
}

// Returns nullptr for an unregistered name, which BuildElement takes as the cue to ask the
// callback.
CControlUI* CControlFactory::CreateControl(LPCTSTR strClassName) {
    auto it = m_mapControl.find(FoldCase(strClassName));
    return it == m_mapControl.end() ? nullptr : it->second();
}

// A second registration under the same name, in whatever case, replaces the first. A null name or
// function is ignored.
void CControlFactory::RegistControl(LPCTSTR strClassName, CreateClass pFunc) {
    if (!strClassName || !pFunc) return;
    m_mapControl[FoldCase(strClassName)] = pFunc;
}

bool CControlFactory::IsRegistered(LPCTSTR strClassName) const { return m_mapControl.count(FoldCase(strClassName)) > 0; }

// ---------------------------------------------------------------------------------------------
CDialogBuilder::CDialogBuilder() = default;
CDialogBuilder::~CDialogBuilder() = default;

// Loads, then builds. The old markup is dropped first, so after a failed load the other Create
// reports that nothing is loaded instead of building the previous skin again.
CControlUI* CDialogBuilder::Create(STRINGorID xml, LPCTSTR, IDialogBuilderCallback* pCallback, CPaintManagerUI* pManager,
                                   CControlUI* pParent) {
    m_sError.clear();
    m_xml.reset();
    LPCTSTR name = xml.m_lpstr;
    if (!name || !*name) {
        m_sError = "no skin given";
        return nullptr;
    }
    // Text whose first character is "<" is markup itself. Anything else is looked up as a resource
    // name, and a name without a mapping is used as the path.
    if (name[0] == '<') {
        m_sFile = "skin markup";
        m_xml = ParseXml(name, &m_sError);
    } else {
        m_sFile = name;
        LPCTSTR mapped = CResourceManager::GetInstance()->GetXmlPath(name);
        m_xml = LoadXmlResource(mapped ? mapped : name, &m_sError);
    }
    if (!m_xml) return nullptr;
    return Create(pCallback, pManager, pParent);
}

CControlUI* CDialogBuilder::Create(IDialogBuilderCallback* pCallback, CPaintManagerUI* pManager, CControlUI* pParent) {
    m_sError.clear();
    if (!m_xml) {
        m_sError = "nothing loaded";
        return nullptr;
    }
    m_pCallback = pCallback;
    // An included skin's builder points at the budget of the builder around it. It leaves the
    // resetting, the clean-up and the message to the outermost one, which alone knows everything
    // that was built.
    const bool topLevel = m_pBudget == &m_budget;
    if (!topLevel) return Build(pManager, pParent);

    m_budget = Budget{};
    auto* container = pParent ? static_cast<IContainerUI*>(pParent->GetInterface("IContainer")) : nullptr;
    // Children the parent already had must survive a refusal. With 2 before and 5 after, the
    // indices 4, 3 and 2 are removed, from the end so that the rest keep their places.
    const int before = container ? container->GetCount() : 0;
    CControlUI* result = Build(pManager, pParent);
    if (!Refused()) {
        // A Window root without any control that could be built also gives nullptr, but leaves the
        // error text empty.
        if (!result && m_sError.empty() && !StrEqNoCase(m_xml->name.c_str(), "Window"))
            m_sError = "unknown root element " + m_xml->name;
        return result;
    }
    // Refused: what was built goes again, whether the caller's parent took it or not.
    if (container) {
        while (container->GetCount() > before) container->RemoveAt(container->GetCount() - 1);
    } else if (result) {
        result->Delete();
    }
    m_sError = "skin \"" + m_sFile + "\" refused: " + m_budget.refused;
    // The file is named a second time only if an included one went over the bound.
    if (m_budget.where != m_sFile) m_sError += " (in \"" + m_budget.where + "\")";
    return nullptr;
}

// Keeps the first reason and its file, so later refusals while the recursion unwinds don't
// overwrite them. Returns false in every case.
bool CDialogBuilder::Refuse(const std::string& why) {
    if (m_pBudget->refused.empty()) {
        m_pBudget->refused = why;
        m_pBudget->where = m_sFile;
    }
    return false;
}

// Handles both kinds of root. The result is already in pParent if one was given; otherwise the
// caller owns it.
CControlUI* CDialogBuilder::Build(CPaintManagerUI* pManager, CControlUI* pParent) {
    const CXmlNode& root = *m_xml;
    if (StrEqNoCase(root.name.c_str(), "Window")) {
        if (pManager) {
            for (const auto& a : root.attributes) pManager->SetWindowAttribute(a.first.c_str(), a.second.c_str());
            // Fonts, defaults, styles and images are registered in a pass of their own before
            // Parse builds any control, because BuildElement looks up default attributes as it
            // goes. Their place among the controls in the markup therefore doesn't matter.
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
                    // A font can be registered under its id, made the default font, or both.
                    // Without a size it gets 12.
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
        // The base depth is 0 for the outermost skin, so its first controls are at depth 1.
        return Parse(root, pParent, pManager, m_nBaseDepth + 1);
    }
    // A root that is a control itself.
    CControlUI* result = BuildElement(root, pManager, m_nBaseDepth + 1);
    if (result && pParent) {
        // A parent that is no container, or that turns the control down, leaves it without an
        // owner, so it is deleted here.
        auto* container = static_cast<IContainerUI*>(pParent->GetInterface("IContainer"));
        if (!container || !container->Add(result)) {
            result->Delete();
            return nullptr;
        }
    }
    return result;
}

namespace {

// An Include's repetitions: at least one, at most one past the bound (which then refuses the skin).
int RepeatCount(const char* text) {
    // "3" gives 3; a missing count, "abc", "0" and "-2" give 1; "60000" is cut to 50001, which
    // fits an int and still exceeds the bound.
    if (!text) return 1;
    char* end = nullptr;
    long n = strtol(text, &end, 10);
    if (end == text || n < 1) return 1;
    return static_cast<int>(std::min<long>(n, CDialogBuilder::kMaxControls + 1L));
}

}  // namespace

// Builds the named skin into pParent and returns the first repetition's control. A missing source
// or includes nested too deeply, as when a file includes itself, skip the element without refusing
// the skin.
CControlUI* CDialogBuilder::Include(const CXmlNode& node, CControlUI* pParent, CPaintManagerUI* pManager, int depth) {
    const char* source = node.Attribute("source");
    if (!source || m_nIncludeDepth > 16) return nullptr;
    const int count = RepeatCount(node.Attribute("count"));
    if (count > kMaxControls) {
        Refuse("an Include repeats \"" + std::string(source) + "\" more than " + std::to_string(kMaxControls) + " times");
        return nullptr;
    }
    CDialogBuilder sub;
    sub.m_pBudget = m_pBudget;
    // Build adds 1 again, so the included controls count as being at the depth of the Include
    // element itself.
    sub.m_nBaseDepth = depth - 1;
    sub.m_nIncludeDepth = m_nIncludeDepth + 1;
    // The file is read once; each repetition builds from it. Without a parent to take them, only
    // the first repetition can be kept.
    CControlUI* first = sub.Create(source, nullptr, m_pCallback, pManager, pParent);
    for (int i = 1; i < count && pParent && sub.m_xml && !Refused(); ++i) {
        // Each further repetition costs one from the budget besides the controls it builds, so
        // repeating a file that builds nothing is bounded too.
        if (++m_pBudget->controls > kMaxControls) {
            Refuse("more than " + std::to_string(kMaxControls) + " controls");
            break;
        }
        sub.Create(m_pCallback, pManager, pParent);
    }
    return first;
}

CControlUI* CDialogBuilder::Parse(const CXmlNode& node, CControlUI* pParent, CPaintManagerUI* pManager, int depth) {
    CControlUI* pReturn = nullptr;
    auto* container = pParent ? static_cast<IContainerUI*>(pParent->GetInterface("IContainer")) : nullptr;
    // These elements are either handled by Build or not built as controls here, so they are passed
    // over before the factory is asked.
    for (const auto& childPtr : node.children) {
        if (Refused()) break;
        // Without a parent only the first control is the result; anything after it would be owned by nobody.
        if (!pParent && pReturn) break;
        const CXmlNode& child = *childPtr;
        const char* tag = child.name.c_str();
        if (StrEqNoCase(tag, "Font") || StrEqNoCase(tag, "Default") || StrEqNoCase(tag, "Style") || StrEqNoCase(tag, "Image") ||
            StrEqNoCase(tag, "Window") || StrEqNoCase(tag, "ListHeader") || StrEqNoCase(tag, "ListHeaderItem"))
            continue;
        if (StrEqNoCase(tag, "Include")) {
            // Only containers take children, included ones too.
            if (pParent && !container) continue;
            // The nested builder has already added its controls to pParent; adding the result
            // again here would enter it twice.
            CControlUI* pControl = Include(child, pParent, pManager, depth);
            if (!pReturn) pReturn = pControl;
            continue;
        }
        if (pParent && !container) continue;  // only containers take children
        CControlUI* pControl = BuildElement(child, pManager, depth);
        if (!pControl) continue;
        // A container that turns a control down hasn't taken ownership, so the control is deleted
        // and its siblings still get built.
        if (container && !container->Add(pControl)) {
            pControl->Delete();
            continue;
        }
        if (!pReturn) pReturn = pControl;
    }
    return pReturn;
}

// Creates one control with its whole subtree, not yet added to a parent. An unknown element gives
// nullptr and its children are skipped with it.
CControlUI* CDialogBuilder::BuildElement(const CXmlNode& node, CPaintManagerUI* pManager, int depth) {
    if (Refused()) return nullptr;
    // Checked before anything is created: depth 256 still builds, 257 refuses the skin.
    if (depth > kMaxDepth) {
        Refuse("controls nested deeper than " + std::to_string(kMaxDepth));
        return nullptr;
    }
    const char* tag = node.name.c_str();
    CControlUI* pControl = CControlFactory::GetInstance()->CreateControl(tag);
    // The callback is asked only for names the factory doesn't know, so it can't override a
    // registered class.
    if (!pControl && m_pCallback) pControl = m_pCallback->CreateControl(tag);
    if (!pControl) return nullptr;
    // The 50000th control is kept; the next one is deleted at once because no parent holds it yet.
    if (++m_pBudget->controls > kMaxControls) {
        pControl->Delete();
        Refuse("more than " + std::to_string(kMaxControls) + " controls");
        return nullptr;
    }
    // The manager is known from the start so styles, fonts and groups resolve; initialisation
    // happens when the control joins its window's tree.
    if (pManager) pControl->SetManager(pManager, nullptr, false);
    // Children go in before the control's own attributes are set, so an attribute that acts on the
    // children finds them in place.
    if (!node.children.empty()) Parse(node, pControl, pManager, depth + 1);
    if (pManager) {
        LPCTSTR defaults = pManager->GetDefaultAttributeList(tag);
        if (defaults) pControl->ApplyAttributeList(defaults);
    }
    // Set after the defaults for this element name, so that a value in the markup overrides the
    // default one.
    for (const auto& a : node.attributes) pControl->SetAttribute(a.first.c_str(), a.second.c_str());
    return pControl;
}

}  // namespace DuiLib
