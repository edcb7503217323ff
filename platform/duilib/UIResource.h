#pragma once
// CResourceManager: the skin's resource names ("res.xml"), language files with text ids and the
// text query interface for ids a language lacks.
#include "platform/duilib/UIBase.h"

#include <map>
#include <string>

namespace DuiLib {

class CResourceManager {
public:
    static CResourceManager* GetInstance();
    void Release();

    // "res.xml": <Res><Image name="" path=""/><Xml name="" path=""/><File name="" path=""/></Res>.
    // Names are matched without regard to case. Returns false when the file cannot be read.
    bool LoadResource(STRINGorID xml, LPCTSTR type = nullptr);
    void ResetResourceMap();
    LPCTSTR GetImagePath(LPCTSTR lpstrId);
    LPCTSTR GetXmlPath(LPCTSTR lpstrId);

    // Language files: <Language><Text id="" value=""/>...</Language> (the value may also be the
    // element text). Loading replaces the current texts.
    void SetLanguage(LPCTSTR pstrLanguage) { m_sLanguage = pstrLanguage; }
    LPCTSTR GetLanguage() const { return m_sLanguage; }
    bool LoadLanguage(LPCTSTR pstrXml);
    // Repaints every window so resource texts show the current language.
    void ReloadText();
    void ResetTextMap();
    // The text of an id: the language file's, else the query interface's, else the id itself.
    CDuiString GetText(LPCTSTR lpstrId, LPCTSTR lpstrType = nullptr);
    bool HasText(LPCTSTR lpstrId) const;
    void SetTextQueryInterface(IQueryControlText* pInterface) { m_pQuerypInterface = pInterface; }
    IQueryControlText* GetTextQueryInterface() const { return m_pQuerypInterface; }

private:
    CResourceManager() = default;
    std::map<std::string, CDuiString> m_mImageHash;
    std::map<std::string, CDuiString> m_mXmlHash;
    std::map<std::string, CDuiString> m_mTextResourceHash;
    CDuiString m_sLanguage;
    IQueryControlText* m_pQuerypInterface = nullptr;
};

}  // namespace DuiLib
