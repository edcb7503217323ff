/*
 * Lets the user compose one light effect and stores it in a game profile. SetData brings the
 * document, file path, DPI and owner and has to come before window init, which fills the swatches
 * from the colour option file and then the effect, sliders and palette from the document. After
 * that the notification handlers keep the swatch colours, selectedSwatch and the enabled groups in
 * step with the user, and swatch changes are saved at once. The effect is collected from the
 * controls and written only by SaveLightInfo. Close and OK merely send the owner a message.
 */
#include "devset/synchro_light_wnd.h"

#include <string>

#include "device_io/main_messages.h"
#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "device_io/text_utils.h"
#include "devset/color_option_file.h"
#include "devset/dialog_dpi.h"
#include "devset/lighting_values.h"
#include "platform/log/log.h"

using lighting::AsOption;
using lighting::AsPalette;
using lighting::AsSlider;

namespace {
// The colour option calls take a span of rows; this window has one, so the selected arrays passed
// beside it hold one element.
std::span<const color_options::SwatchRow> SyncRow() { return {&color_options::kLightSyncRow, 1}; }
}  // namespace

// ITEMSELECT ends in an empty handler: a chosen effect arrives as SELECTCHANGED from the check
// inside its list row.
DUI_BEGIN_MESSAGE_MAP(CSynchroLightWnd, WindowImplBase)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_CLICK, OnClick)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_ITEMSELECT, OnItemSelect)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_SELECTCHANGED, OnSelectChanged)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_WINDOWINIT, OnWindowInit)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_COLORCHANGED, OnColorChanged)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_VALUECHANGED, OnValueChanged)
DUI_END_MESSAGE_MAP()

void CSynchroLightWnd::InitWindow() {
    closeButton = m_pm.FindControl("closebtn");
    maxButton = m_pm.FindControl("maxbtn");
    restoreButton = m_pm.FindControl("restorebtn");
    minButton = m_pm.FindControl("minbtn");
    menuButton = m_pm.FindControl("menubtn");
}

void CSynchroLightWnd::SetData(Json::Value doc, std::string path, int requestedDpi, HWND ownerWindow) {
    document = std::move(doc);
    filePath = std::move(path);
    owner = ownerWindow;
    // dpi starts at 96, so an opener at 96 needs no rescaling.
    if (requestedDpi != dpi) dialogs::SetDpi(*this, m_pm, dpi, requestedDpi);
}

void CSynchroLightWnd::OnWindowInit(TNotifyUI&) {
    // This colour stands only until LoadLightInfo puts the profile's colour into the same palette.
    if (CColorPaletteUI* palette = AsPalette(m_pm.FindControl("device_light_Color_Pallet"))) palette->SetSelectColor(0xFF0099FF);
    LoadColorOptions();
    LoadLightInfo();
}

// Returns null for a number outside the row or a missing control, so callers can pass
// selectedSwatch unchecked. The const_cast is needed because FindControl is not a const method.
CControlUI* CSynchroLightWnd::Swatch(int n) const {
    if (n < 0 || n >= color_options::kLightSyncRow.count) return nullptr;
    return const_cast<CPaintManagerUI&>(m_pm).FindControl(("device_color_option_" + std::to_string(n)).c_str());
}

COptionUI* CSynchroLightWnd::EffectOption(int row) const {
    auto* list = lighting::AsList(const_cast<CPaintManagerUI&>(m_pm).FindControl("device_light_name_list"));
    if (!list || row < 0 || row >= list->GetCount()) return nullptr;
    return lighting::RowCheck(list->GetItemAt(row));
}

void CSynchroLightWnd::LoadColorOptions() {
    if (colorOptionPath.empty()) colorOptionPath = color_options::FilePath();
    // Load reports the stored selection through this array; it starts with the current swatch,
    // which is the value kept if Load leaves the element alone.
    int selected[] = {selectedSwatch};
    // Load may select a swatch, and the selection handler would then save a half-loaded row. While
    // the flag is set, SaveColorOptions returns at once.
    loadingSwatches = true;
    color_options::Load(m_pm, colorOptionPath, SyncRow(), selected);
    loadingSwatches = false;
    // A stored number that names no swatch keeps the first one.
    selectedSwatch = selected[0] >= 0 && selected[0] < color_options::kLightSyncRow.count ? selected[0] : kFirstSwatch;
}

void CSynchroLightWnd::SaveColorOptions() {
    if (loadingSwatches) return;
    if (colorOptionPath.empty()) colorOptionPath = color_options::FilePath();
    const int selected[] = {selectedSwatch};
    if (!color_options::Save(m_pm, colorOptionPath, SyncRow(), selected))
        PYR_LOG_WARNING("light sync window: the colour options could not be saved in %s", colorOptionPath.c_str());
}

void CSynchroLightWnd::LoadLightInfo() {
    // The document is the copy handed over by SetData, not a fresh read of the file.
    const Json::Value& info = JsonObject(JsonObject(document, "SynchroLight"), "LightInfo");
    const int red = JsonInt(info, "Red"), green = JsonInt(info, "Green"), blue = JsonInt(info, "Blue");
    const int item = JsonInt(info, "SelectItem");
    if (CColorPaletteUI* palette = AsPalette(m_pm.FindControl("device_light_Color_Pallet")))
        palette->SetSelectColor(lighting::Argb(red, green, blue));
    if (CSliderUI* s = AsSlider(m_pm.FindControl("device_light_slider"))) s->SetValue(lighting::BrightnessPosition(JsonInt(info, "Light")));
    if (CSliderUI* s = AsSlider(m_pm.FindControl("device_speed_slider"))) s->SetValue(lighting::SpeedPosition(JsonInt(info, "Speed")));
    if (COptionUI* multi = AsOption(m_pm.FindControl("device_7color"))) multi->Selected(JsonBool(info, "MultiColor"), true);
    // A stored effect outside the list selects no row; the groups follow the number (all off).
    if (COptionUI* row = EffectOption(item)) row->Selected(true, true);
    // Called directly, so the groups are set even when no row was found to select.
    ShowEffectControls(item);
    EnableThirdEffect(effectRestriction == 0);
}

// Enables the six control groups that effect row can use. Row 1, for example, turns off the
// multicolour option and the speed slider, and row 3 turns off everything to do with colour. A row
// outside 0 to 3 disables all six, the effect list included.
void CSynchroLightWnd::ShowEffectControls(int row) {
    // lighteffect, 7color, colorbutton, colorpallet, light, speed
    static constexpr bool kOn[4][6] = {
        {true, true, true, true, true, true},
        {true, false, true, true, true, false},
        {true, true, true, true, true, true},
        {true, false, false, false, true, true},
    };
    static constexpr const char* kNames[6] = {"lighteffect_layout", "device_7color", "colorbutton_layout",
                                              "colorpallet_layout", "light_layout", "speed_layout"};
    for (int i = 0; i < 6; ++i)
        if (CControlUI* c = m_pm.FindControl(kNames[i])) c->SetEnabled(row >= 0 && row < 4 && kOn[row][i]);
}

void CSynchroLightWnd::EnableThirdEffect(bool enable) {
    thirdEffectEnabled = enable;
    // Rows count from 0, so 2 is the third effect.
    COptionUI* flash = EffectOption(2);
    if (!flash) return;
    if (enable) {
        if (flash->IsSelected()) flash->Selected(true, true);
    } else if (flash->IsSelected()) {
        // The selection is dropped before the row is disabled, so a disabled effect does not stay
        // chosen.
        flash->Selected(false, true);
    }
    flash->SetEnabled(enable);
}

void CSynchroLightWnd::Repaint() {
    if (CControlUI* root = m_pm.GetRoot()) {
        root->NeedUpdate();
        root->Invalidate();
    }
}

void CSynchroLightWnd::SaveLightInfo() {
    Json::Value info(Json::objectValue);
    for (int row = 0; row < kEffectRows; ++row)
        if (COptionUI* o = EffectOption(row); o && o->IsSelected()) info["SelectItem"] = row;
    // The stored colour is the selected swatch's background, not the palette's: OnColorChanged
    // copies each picked colour into the swatch. Without a swatch the colour is 0, that is black.
    const DWORD colour = Swatch(selectedSwatch) ? Swatch(selectedSwatch)->GetBkColor() : 0;
    info["Red"] = lighting::Red(colour);
    info["Green"] = lighting::Green(colour);
    info["Blue"] = lighting::Blue(colour);
    CSliderUI* light = AsSlider(m_pm.FindControl("device_light_slider"));
    CSliderUI* speed = AsSlider(m_pm.FindControl("device_speed_slider"));
    info["Light"] = light ? lighting::BrightnessLevel(light->GetValue()) : 0;
    info["Speed"] = speed ? lighting::SpeedLevel(speed->GetValue()) : 0;
    const COptionUI* multi = AsOption(m_pm.FindControl("device_7color"));
    info["MultiColor"] = multi && multi->IsSelected();
    if (filePath.empty()) return;
    // Only a profile that loads as a document is rewritten: a save over a broken one would wipe its devices.
    document = CJsonFile::Load(filePath);
    if (!document.isObject()) {
        PYR_LOG_WARNING("light sync window: %s does not load; the effect is not stored", filePath.c_str());
        return;
    }
    Json::Value& section = document["SynchroLight"];
    // Indexing a JSON value that is neither null nor an object by name is an error in jsoncpp, so
    // any other kind is replaced by an empty object first.
    if (!section.isObject()) section = Json::Value(Json::objectValue);
    // Only this member is replaced; other members of the section and the rest of the profile stay
    // as just read.
    section["LightInfo"] = info;
    if (!CJsonFile::Save(filePath, document))
        PYR_LOG_ERROR("light sync window: %s could not be written; the effect is not stored", filePath.c_str());
}

void CSynchroLightWnd::OnSelectChanged(TNotifyUI& msg) {
    if (!msg.pSender) return;
    std::string prefix;
    int n = 0;
    // The name is split into its text and its number: "light_name_check_2" gives
    // "light_name_check_" and 2. Senders without such a name are ignored.
    if (!SplitIndexedName(msg.pSender->GetName().str(), prefix, n)) return;
    if (StrEqNoCase(prefix.c_str(), "device_color_option_")) {
        selectedSwatch = n;
        SaveColorOptions();
    } else if (StrEqNoCase(prefix.c_str(), "light_name_check_")) {
        ShowEffectControls(n);
    }
}

void CSynchroLightWnd::OnColorChanged(TNotifyUI& msg) {
    CColorPaletteUI* palette = AsPalette(msg.pSender);
    if (!palette || !StrEqNoCase(msg.pSender->GetName(), "device_light_Color_Pallet")) return;
    // A picked colour ends the multicolour mode, so that SaveLightInfo stores MultiColor as false
    // beside it.
    if (COptionUI* multi = AsOption(m_pm.FindControl("device_7color")); multi && multi->IsSelected()) multi->Selected(false, true);
    if (CControlUI* swatch = Swatch(selectedSwatch)) {
        const DWORD picked = palette->GetSelectColor();
        swatch->SetBkColor(picked);
        if (COptionUI* o = AsOption(swatch)) {
            // An option draws another background while selected; both get the colour, so the
            // swatch looks the same in either state.
            o->SetSelectedBkColor(picked);
            o->Selected(true, true);
        }
    }
    SaveColorOptions();
}

// Replaces the position the user dragged to with the snapped one, which is also what SaveLightInfo
// later converts into a level.
void CSynchroLightWnd::OnValueChanged(TNotifyUI& msg) {
    CSliderUI* slider = AsSlider(msg.pSender);
    if (!slider) return;
    const CDuiString name = slider->GetName();
    if (StrEqNoCase(name, "device_speed_slider")) slider->SetValue(lighting::SnapSpeed(slider->GetValue()));
    else if (StrEqNoCase(name, "device_light_slider")) slider->SetValue(lighting::SnapBrightness(slider->GetValue()));
}

void CSynchroLightWnd::OnClick(TNotifyUI& msg) {
    if (!msg.pSender) return;
    const CDuiString name = msg.pSender->GetName();
    if (StrEqNoCase(name, "closebtn")) {
        // SendMessage returns only after the owner has handled it, and the owner may delete this
        // window; no member may be used after the call. wParam 0 means close, 1 means OK.
        if (owner) ::SendMessage(owner, UWM_SYNCHRO_LIGHT_CLOSE_MSG, 0, 0);
    } else if (StrEqNoCase(name, "okbtn")) {
        if (owner) ::SendMessage(owner, UWM_SYNCHRO_LIGHT_CLOSE_MSG, 1, 0);
    } else if (StrEqNoCase(name, "minbtn")) {
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (StrEqNoCase(name, "maxbtn")) {
        SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    } else if (StrEqNoCase(name, "restorebtn")) {
        SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    }
}

// The system close (Alt+F4) is the close button: ending the thread's message loop from this modeless window
// would end the program.
LRESULT CSynchroLightWnd::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (wParam == SC_CLOSE) {
        if (owner) ::SendMessage(owner, UWM_SYNCHRO_LIGHT_CLOSE_MSG, 0, 0);
        bHandled = TRUE;
        return 0;
    }
    // The base class carries out the command, so comparing the zoom state before and after shows
    // whether it changed. Only then do the maximise and restore buttons swap, whichever route the
    // command came by.
    const BOOL wasZoomed = ::IsZoomed(m_hWnd);
    const LRESULT r = WindowImplBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
    const BOOL zoomed = ::IsZoomed(m_hWnd);
    if (zoomed != wasZoomed && maxButton && restoreButton) {
        maxButton->SetVisible(!zoomed);
        restoreButton->SetVisible(zoomed != 0);
    }
    return r;
}

LRESULT CSynchroLightWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (uMsg == WM_DPICHANGED) dialogs::FollowDpiChange(m_pm, m_hWnd, wParam, lParam);
    // Left unhandled even after a DPI change, so that the normal processing of the message goes
    // on.
    bHandled = FALSE;
    return 0;
}
