// The main window's language, font set and tray menu.
#include "app/language.h"
#include "device_io/main_messages.h"
#include "app/main_wnd.h"

// Besides returning the stored index, the read gets the address of keepStoredLanguage, the flag
// that ApplyLanguage consults before it saves.
int CMainWnd::ReadLanguageId() { return ReadStoredLanguageIndex(GetDefaultDataFolder().str(), &keepStoredLanguage); }

void CMainWnd::SaveLanguageId(int languageId) { StoreLanguageId(languageId); }

// Returns true at once when the index is already current, leaving keepStoredLanguage as it was,
// and false when LanguageAt has no entry for it. Both checks come before any state changes, so a
// failed call leaves the old language whole.
bool CMainWnd::ApplyLanguage(int index) {
    if (index == languageIndex) return true;
    LanguageEntry entry;
    if (!LanguageAt(GetDefaultDataFolder().str(), index, entry)) return false;
    // The test compares the new index with the old one, so it has to run before languageIndex is
    // overwritten.
    if (LanguageNeedsFontRebuild(index, languageIndex)) SetWindowFonts(LanguageFontFace(index));
    languageIndex = index;
    CResourceManager* resources = CResourceManager::GetInstance();
    resources->SetLanguage(entry.name.c_str());
    resources->LoadLanguage(entry.file.c_str());
    resources->ReloadText();
    // What is stored is the entry's id, not its index. The flag holds back one save only: it is
    // cleared below, so the next change is written.
    if (!keepStoredLanguage) SaveLanguageId(entry.id);
    keepStoredLanguage = false;
    // These texts are put together by hand from translations, so they are rebuilt after the new
    // language has been loaded.
    UpdateRepeatDelayText();
    if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, TRUE);
    // The settings window hears of the change; the light-synchronisation window repaints once it exists.
    if (HWND settings = settingsWindowHandle; settings && IsWindow(settings))
        ::SendMessage(settings, UWM_LANGUAGE_CHANGED_MSG, 0, 0);
    if (CControlUI* root = m_pm.GetRoot()) root->NeedUpdate();
    m_pm.NeedUpdate();
    return true;
}

void CMainWnd::SetWindowFonts(const char* face) { SetSharedWindowFonts(m_pm, face); }

void CMainWnd::UpdateRepeatDelayText() {
    // This control serves as the translator: a text id is set on it and the shown text is read
    // back. Without it neither text is updated.
    CControlUI* translator = m_pm.FindControl("str_test");
    if (!translator) return;
    auto translate = [&](const char* id) {
        translator->SetText(id);
        // Copied into a string of its own, because the next call overwrites the control's text.
        return std::string(translator->GetText().GetData());
    };
    if (CControlUI* input = m_pm.FindControl("brenx_kb_Repeat_input")) {
        if (auto* edit = static_cast<CRichEditUI*>(input->GetInterface("RichEdit")))
            edit->SetTipValue(translate("Repeat_input_text").c_str());
    }
    if (CControlUI* label = m_pm.FindControl("repeat_delay_time_label"))
        label->SetText(RepeatDelayLabelText(translate("Repeat_Delay_Time"), repeatDelayOption).c_str());
}

void CMainWnd::ShowTrayMenu() {
    if (trayMenu) {
        delete trayMenu;
        trayMenu = nullptr;
    }
    trayMenu = new CMenuWnd();
    POINT pt{0, 0};
    ::GetCursorPos(&pt);
    // The menu is anchored 50 above the cursor: a cursor at y 1060 gives 1010.
    pt.y -= 50;
    trayMenu->Init(nullptr, _T("menu.xml"), pt, &m_pm, nullptr, eMenuAlignment_Left | eMenuAlignment_Top);
    // Follows Init, since the entries are added under the "lan" element of the menu built there.
    AddLanguageMenuItems();
}

void CMainWnd::AddLanguageMenuItems() {
    CMenuElementUI* lan = trayMenu ? trayMenu->FindMenuElement(_T("lan")) : nullptr;
    if (!lan) return;
    for (const auto& [index, entry] : ListLanguages(GetDefaultDataFolder().str())) {
        // The index travels as decimal text in the item's user data, and OnLanguageMenuItem turns
        // it back into a number.
        CMenuElementUI* item = lan->AddSubItem(kLanguageMenuItemName, LanguageMenuText(entry).c_str(), std::to_string(index).c_str());
        item->SetCheckItem(true);
        item->SetChecked(index == languageIndex);
    }
}

void CMainWnd::OnLanguageMenuItem(const CDuiString& userData) {
    const std::string text = userData.str();
    // One to four digits pass, so std::stoi cannot throw and the result is at most 9999; "", "-1"
    // and "12345" are dropped.
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return;
    // The same way as the settings window's choice, so that everything that follows a language change
    // follows this one too.
    ::SendMessage(m_hWnd, UWM_LANGUAGE_CHANGED_MSG, static_cast<WPARAM>(std::stoi(text)), 0);
}
