#pragma once
// Building control trees from skin XML, and the factory of control classes by element name.
#include "platform/duilib/UIBase.h"
#include "platform/duilib/UIControl.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace DuiLib {

struct CXmlNode;
class CPaintManagerUI;

// Creates the program's own elements; names compare without regard to case (the caller's job).
class IDialogBuilderCallback {
public:
    virtual ~IDialogBuilderCallback() = default;
    virtual CControlUI* CreateControl(LPCTSTR pstrClass) = 0;
};

typedef CControlUI* (*CreateClass)();

// Control classes by element name (case ignored). The library's own classes are registered
// under their element names ("Button", "VerticalLayout", ...).
class CControlFactory {
public:
    static CControlFactory* GetInstance();
    CControlUI* CreateControl(LPCTSTR strClassName);
    void RegistControl(LPCTSTR strClassName, CreateClass pFunc);
    bool IsRegistered(LPCTSTR strClassName) const;

private:
    CControlFactory();
    std::map<std::string, CreateClass> m_mapControl;
};

#define DUI_DECLARE_DYNCREATE(class_name) \
public: \
    static CControlUI* CreateControl()
#define DUI_IMPLEMENT_DYNCREATE(class_name) \
    CControlUI* class_name::CreateControl() { return new class_name; }
#define REGIST_DUICONTROL(class_name) \
    ::DuiLib::CControlFactory::GetInstance()->RegistControl(_T(#class_name), (::DuiLib::CreateClass)&class_name::CreateControl)

// Builds a control tree from a skin file (a res.xml name, a skin-relative path or XML text that
// starts with "<"). A Window root sets the window's attributes, fonts, default attribute lists,
// styles and images on the paint manager; its first control child is the tree's root (later ones
// are not built unless a parent is given to take them).
// A skin whose controls nest deeper than kMaxDepth or that builds more than kMaxControls, its
// includes and their repetitions counted in, is refused whole: nothing of it is left built.
class CDialogBuilder {
public:
    static constexpr int kMaxDepth = 256;
    static constexpr int kMaxControls = 50000;

    CDialogBuilder();
    ~CDialogBuilder();
    CControlUI* Create(STRINGorID xml, LPCTSTR type = nullptr, IDialogBuilderCallback* pCallback = nullptr,
                       CPaintManagerUI* pManager = nullptr, CControlUI* pParent = nullptr);
    // Builds again from the markup loaded by the last Create.
    CControlUI* Create(IDialogBuilderCallback* pCallback = nullptr, CPaintManagerUI* pManager = nullptr,
                       CControlUI* pParent = nullptr);
    // Why the last Create returned nullptr.
    const std::string& GetLastErrorMessage() const { return m_sError; }

private:
    // What one top-level build has spent, shared with the builders of its includes.
    struct Budget {
        int controls = 0;
        std::string refused;  // why the build is refused; empty while within bounds
        std::string where;    // the file, the skin's own or an included one, where it went beyond them
    };

    CControlUI* Build(CPaintManagerUI* pManager, CControlUI* pParent);
    // Builds node's children at the given depth into pParent; returns the first one built.
    CControlUI* Parse(const CXmlNode& node, CControlUI* pParent, CPaintManagerUI* pManager, int depth);
    CControlUI* BuildElement(const CXmlNode& node, CPaintManagerUI* pManager, int depth);
    CControlUI* Include(const CXmlNode& node, CControlUI* pParent, CPaintManagerUI* pManager, int depth);
    bool Refuse(const std::string& why);
    bool Refused() const { return !m_pBudget->refused.empty(); }

    std::unique_ptr<CXmlNode> m_xml;
    std::string m_sFile;  // the skin's name, for messages
    IDialogBuilderCallback* m_pCallback = nullptr;
    std::string m_sError;
    Budget m_budget;
    Budget* m_pBudget = &m_budget;
    int m_nBaseDepth = 0;     // nesting of the Include this skin is built for
    int m_nIncludeDepth = 0;  // includes around this skin
};

}  // namespace DuiLib
