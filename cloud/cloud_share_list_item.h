// CCloudShareListItemUI: a row of the cloud window's public and own profile lists, built from
// "XML/CustomControlXML/cloud_share_list_item.xml". It keeps the profile's file URL, file name,
// category and grade and gives typed access to the row's named parts; a part the skin lacks makes
// its setter do nothing.
#pragma once

#include "platform/duilib/UIlib.h"

class CCloudShareListItemUI : public CListContainerElementUI {
public:
    static CControlUI* CreateControl();

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    bool Activate() override;
    void DoEvent(TEventUI& event) override;
    void DrawItemBk(HDC hDC, const RECT& rcItem) override;

    void SetShareIdVisible(bool visible);
    void SetShareId(const CDuiString& id);
    // "shareID" read as a decimal number (0 for text that is none); -1 without "shareID".
    int GetShareId();
    // The id as its text, as the profile cache names its section ("" without "shareID").
    CDuiString GetShareIdText();
    void SetProfileName(const CDuiString& name);
    CDuiString GetProfileName();  // "NULL" without the check box
    void SetChecked(bool checked);
    bool IsChecked();
    void SetUrl(const CDuiString& url) { m_url = url; }
    CDuiString GetUrl() const { return m_url; }
    void SetFileName(const CDuiString& name) { m_fileName = name; }
    CDuiString GetFileName() const { return m_fileName; }
    void SetCategory(int category) { m_category = category; }
    void SetShareName(const CDuiString& name);
    void SetShareTime(const CDuiString& time);
    CDuiString GetShareTime();  // "NULL" without "sharetime"
    void SetShareLanguage(const CDuiString& language);
    // Selects the grade options 1 to n (no notification) and moves the slider to n.
    void SetGrade(int n);
    // The grade brought into 1 to 5 (the options and the slider follow).
    int GetGrade();
    // The row's tag ("list_index") as user data of the slider and the five grade options.
    void SetRowTag(const CDuiString& tag);

private:
    CControlUI* Part(const char* name);

    int m_grade = 1;
    CDuiString m_url;
    CDuiString m_fileName;
    int m_category = 0;
    std::map<std::string, CControlUI*> m_parts;
};
