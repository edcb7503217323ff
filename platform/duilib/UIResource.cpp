/*
 * Keeps image paths, XML paths and texts in three maps for the whole process, keyed by case-folded
 * name, so lookups must fold an id just as loading did. Both loaders change their maps only after
 * the XML has been read, which leaves earlier entries in place when a load fails. A resource file
 * adds to what is there, while a language file replaces the texts. Loading a language repaints
 * nothing; open windows change after ReloadText.
 */
#include "platform/duilib/UIResource.h"

#include "platform/duilib/UIManager.h"
#include "platform/duilib/UIXml.h"

namespace DuiLib {

CResourceManager* CResourceManager::GetInstance() {
    static CResourceManager instance;
    return &instance;
}

void CResourceManager::Release() {
    // The language name survives this, and the query interface is forgotten, not deleted.
    ResetResourceMap();
    ResetTextMap();
    m_pQuerypInterface = nullptr;
}

bool CResourceManager::LoadResource(STRINGorID xml, LPCTSTR) {
    auto root = LoadXmlResource(xml.m_lpstr);
    if (!root) return false;
    for (const auto& child : root->children) {
        const char* name = child->Attribute("name");
        const char* path = child->Attribute("path");
        if (!name || !path) continue;
        // A repeated name overwrites the earlier path, also across files.
        if (StrEqNoCase(child->name.c_str(), "Image")) m_mImageHash[FoldCase(name)] = path;
        else if (StrEqNoCase(child->name.c_str(), "Xml")) m_mXmlHash[FoldCase(name)] = path;
        else m_mXmlHash[FoldCase(name)] = path;
    }
    return true;
}

void CResourceManager::ResetResourceMap() {
    m_mImageHash.clear();
    m_mXmlHash.clear();
}

// Null for an unknown id; otherwise a pointer into the map's own string, not to be kept across a
// reset or reload.
LPCTSTR CResourceManager::GetImagePath(LPCTSTR lpstrId) {
    auto it = m_mImageHash.find(FoldCase(lpstrId));
    return it == m_mImageHash.end() ? nullptr : it->second.GetData();
}

LPCTSTR CResourceManager::GetXmlPath(LPCTSTR lpstrId) {
    auto it = m_mXmlHash.find(FoldCase(lpstrId));
    return it == m_mXmlHash.end() ? nullptr : it->second.GetData();
}

bool CResourceManager::LoadLanguage(LPCTSTR pstrXml) {
    auto root = LoadXmlResource(pstrXml);
    if (!root) return false;
    m_mTextResourceHash.clear();
    for (const auto& child : root->children) {
        if (!StrEqNoCase(child->name.c_str(), "Text")) continue;
        const char* id = child->Attribute("id");
        if (!id) continue;
        const char* value = child->Attribute("value");
        // An empty value attribute still wins over the element text, and GetText then returns that
        // empty text without trying its fallbacks.
        m_mTextResourceHash[FoldCase(id)] = value ? CDuiString(value) : CDuiString(child->text);
    }
    return true;
}

void CResourceManager::ReloadText() {
    for (CPaintManagerUI* pm : CPaintManagerUI::GetPaintManagers()) {
        if (pm->GetRoot()) pm->GetRoot()->NeedUpdate();
        pm->NeedUpdate();
        pm->Invalidate();
    }
}

void CResourceManager::ResetTextMap() { m_mTextResourceHash.clear(); }

bool CResourceManager::HasText(LPCTSTR lpstrId) const { return m_mTextResourceHash.count(FoldCase(lpstrId)) > 0; }

CDuiString CResourceManager::GetText(LPCTSTR lpstrId, LPCTSTR lpstrType) {
    if (!lpstrId) return CDuiString();
    auto it = m_mTextResourceHash.find(FoldCase(lpstrId));
    if (it != m_mTextResourceHash.end()) return it->second;
    if (m_pQuerypInterface) {
        LPCTSTR answer = m_pQuerypInterface->QueryControlText(lpstrId, lpstrType);
        if (answer) return CDuiString(answer);
    }
    return CDuiString(lpstrId);
}

}  // namespace DuiLib
