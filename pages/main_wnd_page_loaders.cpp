// The key names on the host pictures: the host mouse's key list ("SetKeyinfoTitle_list") and the tooltips
// of its keys and logo, the host keyboard keys' tooltips and their marks of a changed assignment, the
// macro names those come from, and the check that keeps a key on the left mouse button.
#include <algorithm>

#include "app/main_wnd.h"
#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "device_io/text_utils.h"
#include "devices/assignment_codes.h"
#include "devices/keyboard_key_codes.h"
#include "devices/list_controls.h"
#include "devices/macro_image.h"
#include "devices/picture_controls.h"
#include "pages/host_device_settings.h"
#include "pages/page_controls.h"

namespace {

constexpr int kMouseKeys = 22;
constexpr int kTitledMouseKeys = static_cast<int>(MouseKeyTitleIds.size());
// The list rows on view: the left, right and middle button, the two side buttons and the DPI loop.
constexpr bool kShownMouseRow[kTitledMouseKeys] = {true, true, true, true, true, false, false, true, false, false};

// A language text through the hidden label the main skin keeps for it.
class Translator {
public:
    explicit Translator(CPaintManagerUI& pm) : label(pm.FindControl("str_test")) {}
    CDuiString operator()(const char* id) const {
        if (!id) return CDuiString();
        if (!label) return CDuiString(id);
        label->SetText(id);
        return label->GetText();
    }

private:
    CControlUI* label;
};

// What a key's function is called, ready for its tooltip, and whether it is a text id still to translate.
struct FunctionText {
    CDuiString text;
    bool isTextId = false;
};

bool NameFunction(const assign::FunctionName& name, const std::vector<CDuiString>& macros, const Translator& translate,
                  FunctionText& out) {
    using Kind = assign::FunctionName::Kind;
    switch (name.kind) {
    case Kind::Label: out = {name.text, true}; return true;
    case Kind::Literal: out = {name.text, false}; return true;
    case Kind::Macro:
        if (name.macro < 0 || static_cast<std::size_t>(name.macro) >= macros.size()) return false;
        out = {macros[static_cast<std::size_t>(name.macro)], false};
        return true;
    case Kind::Combination: {
        CDuiString joined;
        for (const char* part : name.parts) {
            if (!joined.IsEmpty()) joined += "+";
            joined += translate(part);
        }
        out = {joined, false};
        return true;
    }
    case Kind::None: break;
    }
    return false;
}

AssignmentCode KeyOfTable(const std::array<std::uint8_t, kKeyTableSize>& table, int k) {
    const std::size_t at = static_cast<std::size_t>(k) * 3;
    return {table[at], table[at + 1], table[at + 2]};
}

}  // namespace

void CMainWnd::LoadMacroNames() {
    const Json::Value index = CJsonFile::Load(GetUserDataFolder().str() + macro_image::kMacroIndexFile);
    MacroNameList.clear();
    const Json::Value& macros = JsonArray(index, "MacroInfo");
    MacroNameList.reserve(macros.size());
    for (const Json::Value& macro : macros) MacroNameList.emplace_back(Utf8ToDuiString(JsonString(macro, "MacroName")).c_str());
}

void CMainWnd::BuildMouseKeyInfoList(int gameMode) {
    if (gameMode < 0 || gameMode >= kHostProfileCount) return;
    if (auto* list = pages::Find<CListUI>(m_pm, "SetKeyinfoTitle_list", DUI_CTR_LIST)) list->RemoveAll();
    const Translator translate(m_pm);
    const auto& table = HostSettings().mouseKeyTables[static_cast<std::size_t>(gameMode)];
    for (int k = 0; k < kMouseKeys; ++k) {
        const assign::FunctionName name = assign::KeyFunctionName(KeyOfTable(table, k), assign::KeyOwner::Mouse);
        FunctionText text;
        if (NameFunction(name, MacroNameList, translate, text)) AddMouseKeyInfoRow(k, text.text, text.isTextId);
    }
    ShowMouseLogoInfo();
}

void CMainWnd::AddMouseKeyInfoRow(int key, const CDuiString& function, bool isTextId) {
    if (key < 0 || key >= kTitledMouseKeys) return;
    CControlUI* button = m_pm.FindControl(pages::Indexed("brenxms_key_", key).c_str());
    if (!button) return;
    const Translator translate(m_pm);
    button->SetUserToolTitle(translate(MouseKeyTitleIds[static_cast<std::size_t>(key)]));
    // Macro names and combinations are final; a text id is shown in the language in use.
    button->SetUserToolText(isTextId ? translate(function.GetData()) : function);
    auto* list = pages::Find<CListUI>(m_pm, "SetKeyinfoTitle_list", DUI_CTR_LIST);
    if (!list) return;
    while (list->GetCount() < key + 1) list->Add(NewKeyInfoRow());
    auto* row = static_cast<CContainerUI*>(list->GetItemAt(key));
    if (!row || row->GetCount() < 2) return;
    row->GetItemAt(0)->SetText(button->GetUserToolTitle());
    row->GetItemAt(1)->SetText(button->GetUserToolText());
    if (kShownMouseRow[key]) row->SetVisible(true);
}

void CMainWnd::ShowMouseLogoInfo() {
    CControlUI* logo = m_pm.FindControl("brenxms_dkey_18");
    if (!logo) return;
    const Translator translate(m_pm);
    logo->SetUserToolTitle("Logo");
    CDuiString text = translate("Light_Set") + "\n" + translate("Overall_Light_Set");
    const std::size_t mode = HostSettings().mouseLight.light.mode;
    const std::vector<CDuiString>& builtIn = hostLightNames.mouseDefault;
    if (mode <= 8) {
        if (mode < builtIn.size()) text += translate(builtIn[mode].GetData());
    } else if (mode - 9 < hostMouseLightNames.size()) {
        text += hostMouseLightNames[mode - 9];
    }
    logo->SetUserToolText(text);
}

void CMainWnd::UpdateKeyboardKeyMarks(int gameMode) {
    if (gameMode < 0 || gameMode >= kHostProfileCount) return;
    const Translator translate(m_pm);
    const auto& table = HostSettings().keyboardKeyTables[static_cast<std::size_t>(gameMode)];
    for (int k = 0; k < kKeyboardLogicalKeys; ++k) {
        const assign::FunctionName name = assign::KeyFunctionName(KeyOfTable(table, k), assign::KeyOwner::Keyboard);
        FunctionText text;
        if (NameFunction(name, MacroNameList, translate, text)) SetKeyboardKeyMark(k, text.text, text.isTextId);
    }
}

void CMainWnd::SetKeyboardKeyMark(int key, const CDuiString& function, bool isTextId) {
    if (key < 0 || key >= kKeyboardLogicalKeys) return;
    CControlUI* control = hostKeyboardKeys[static_cast<std::size_t>(key)];
    auto* button = control ? static_cast<CDeviceKeyButtonUI*>(control->GetInterface("DeviceKeyButton")) : nullptr;
    if (!button) return;
    // The name of the key's factory function: the last key row with its code.
    const key_table::Code d = DefaultKeyCodeTable[static_cast<std::size_t>(key)];
    const char* defaultName = nullptr;
    for (const CodeRow& row : KeyAssignTable)
        if (row.b1 == d.type && row.b2 == d.data1 && row.b3 == d.data2) defaultName = row.name;
    const CDuiString defaultText = defaultName ? CDuiString(defaultName) : CDuiString();
    button->SetDefaultAssigned(defaultText.CompareNoCase(function) == 0 ? 1 : 0);
    const Translator translate(m_pm);
    button->SetUserToolTitle(translate(defaultName));
    button->SetUserToolText(isTextId ? translate(function.GetData()) : function);
}

bool CMainWnd::CanChangeKeyAssignment(Json::Value device, int key) {
    constexpr std::uint32_t kLeftButton = 0x100100;  // 10 01 00
    auto holdsLeft = [](const Json::Value& entry) {
        return (static_cast<std::uint32_t>(JsonInt(entry, "Assignment")) & 0xFFFFFF) == kLeftButton;
    };
    const Json::Value& keys = JsonArray(device, "KeyList");
    if (key < 0 || !holdsLeft(JsonAt(keys, static_cast<Json::ArrayIndex>(key)))) return true;
    for (Json::ArrayIndex j = 0; j < keys.size(); ++j)
        if (static_cast<int>(j) != key && holdsLeft(keys[j])) return true;
    return false;
}

// CMainWnd::LoadLightSync lives with the rest of the light synchronisation (main_wnd_light_sync.cpp).
