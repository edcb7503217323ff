/*
 * Runs the colour picker's window from creation to its result. Creating the window builds the
 * skin; the window-init notification then finds the palette, shows the starting colour and loads
 * the swatches. Each window message goes to the dialog's own handler first, and on to the paint
 * manager and the base window if that handler leaves it unhandled. Palette picks and swatch
 * changes are saved as they happen, while the colour the opener reads changes only on OK.
 * selectedSwatch links the two: it names the swatch a pick paints and OK returns.
 */
#include "devset/pallet_dialog.h"

#include <span>

#include "device_io/text_utils.h"
#include "devset/color_option_file.h"
#include "devset/lighting_values.h"
#include "platform/log/log.h"

namespace {

constexpr int kOkResult = 1;
constexpr int kNoColorResult = 2;
constexpr DWORD kMonitorDefaultToPrimary = 1;

using lighting::AsOption;
using lighting::AsPalette;

// The colour option file's functions take several rows of swatches; the dialog passes just this
// one, so the arrays of selected indexes that go with it have one element.
std::span<const color_options::SwatchRow> DialogRow() { return {&color_options::kPaletteDialogRow, 1}; }

}  // namespace

CPalletDialog::CPalletDialog(LPCTSTR skin, DWORD initialColor) : skinFile(skin ? skin : ""), color(initialColor) {}

CPalletDialog::~CPalletDialog() {
    // A window still open goes while the object is whole.
    if (m_hWnd && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
}

// Before the window exists this only stores the DPI and passes it to the paint manager. A
// maximised window keeps its size.
void CPalletDialog::SetDPI(int newDpi) {
    const int normal = CDPI::NormalizeDPI(newDpi);
    if (normal == dpi) return;
    // Read from the paint manager rather than from dpi, because WM_DPICHANGED changes only the
    // paint manager's value and the window's present size follows that one.
    const int before = paintManager.GetDPI();
    dpi = normal;
    paintManager.SetDPI(dpi);
    // The window grows with its content, as a window of the Windows library does when its DPI is set.
    if (m_hWnd && !::IsZoomed(m_hWnd) && before > 0 && before != dpi) {
        RECT r{};
        ::GetClientRect(m_hWnd, &r);
        // Multiplying before dividing keeps the fraction: a client area of 300 by 200 going from
        // 96 to 144 becomes 450 by 300.
        ResizeClient((r.right - r.left) * dpi / before, (r.bottom - r.top) * dpi / before);
    }
}

// ---------------------------------------------------------------------------------------------
// The window's messages.

LRESULT CPalletDialog::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // A listed message counts as handled unless its handler sets this to FALSE, so a handler that
    // ignores the flag ends the message's path with its own result.
    BOOL handled = TRUE;
    switch (uMsg) {
    case WM_CREATE: result = OnCreate(uMsg, wParam, lParam, handled); break;
    case WM_DESTROY: result = OnDestroy(uMsg, wParam, lParam, handled); break;
    case WM_SIZE: result = OnSize(uMsg, wParam, lParam, handled); break;
    case WM_CLOSE: result = OnClose(uMsg, wParam, lParam, handled); break;
    case WM_GETMINMAXINFO: result = OnGetMinMaxInfo(uMsg, wParam, lParam, handled); break;
    case WM_NCCALCSIZE: result = OnNcCalcSize(uMsg, wParam, lParam, handled); break;
    case WM_NCHITTEST: result = OnNcHitTest(uMsg, wParam, lParam, handled); break;
    case WM_NCPAINT: result = OnNcPaint(uMsg, wParam, lParam, handled); break;
    case WM_NCACTIVATE: result = OnNcActivate(uMsg, wParam, lParam, handled); break;
    case WM_SYSCOMMAND: result = OnSysCommand(uMsg, wParam, lParam, handled); break;
    case WM_DPICHANGED: {
        // The same values count as SetDPI takes; the opener's DPI stays what it gave.
        paintManager.SetDPI(CDPI::NormalizeDPI(LOWORD(wParam)));
        paintManager.ResetDPIAssets();
        // With this message the system sends the rectangle it suggests for the new DPI, so the
        // size is taken from there and not calculated as in SetDPI.
        if (const auto* r = reinterpret_cast<const RECT*>(lParam))
            ::SetWindowPos(m_hWnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
        if (CControlUI* root = paintManager.GetRoot()) root->NeedUpdate();
        break;
    }
    default: handled = FALSE; break;
    }
    if (handled) return result;
    if (paintManager.MessageHandler(uMsg, wParam, lParam, result)) return result;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CPalletDialog::OnCreate(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    const LONG style = ::GetWindowLong(m_hWnd, GWL_STYLE);
    ::SetWindowLong(m_hWnd, GWL_STYLE, static_cast<LONG>(static_cast<DWORD>(style) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
    paintManager.Init(m_hWnd, GetWindowClassName());
    CDialogBuilder builder;
    CControlUI* root = builder.Create(skinFile.GetData(), nullptr, this, &paintManager);
    if (!root) {
        PYR_LOG_ERROR("palette dialog: skin \"%s\" cannot be built: %s", skinFile.GetData(),
                      builder.GetLastErrorMessage().c_str());
        // Returning -1 from WM_CREATE makes the system destroy the window, so creating it fails
        // and no dialog without content appears.
        return -1;
    }
    paintManager.AttachDialog(root);
    // The notifier has to be registered before the window-init notification is sent, as Notify
    // does the rest of the setup there.
    paintManager.AddNotifier(this);
    // A skin that gives no positive size leaves the window as large as it was created.
    if (const SIZE init = paintManager.GetInitSize(); init.cx > 0 && init.cy > 0) ResizeClient(init.cx, init.cy);
    bHandled = TRUE;
    return 0;
}

LRESULT CPalletDialog::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    // Leaving the message unhandled lets the paint manager and the base window carry out the
    // close.
    bHandled = FALSE;
    return 0;
}

LRESULT CPalletDialog::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT CPalletDialog::OnNcActivate(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
    if (::IsIconic(m_hWnd)) bHandled = FALSE;
    // For a deactivation TRUE lets the change go on; for an activation the system ignores the
    // result. Not passing the message on keeps the default procedure from drawing a title bar.
    return wParam == 0 ? TRUE : FALSE;
}

// No frame of the window system's: the skin is the whole window.
LRESULT CPalletDialog::OnNcCalcSize(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
LRESULT CPalletDialog::OnNcPaint(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

// The caption drags the dialog, except over its buttons, swatches and texts.
LRESULT CPalletDialog::OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL&) {
    // The macros keep the sign, which matters on a monitor left of or above the primary one, where
    // screen coordinates are negative.
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ::ScreenToClient(m_hWnd, &pt);
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    // The caption's left and right are margins from the client area's edges, while top and bottom
    // are positions. A caption with a bottom of 30 at 96 DPI reaches down to 45 at 144.
    const RECT caption = paintManager.GetDPIObj()->Scale(paintManager.GetCaptionRect());
    if (pt.x >= client.left + caption.left && pt.x < client.right - caption.right && pt.y >= caption.top &&
        pt.y < caption.bottom) {
        CControlUI* c = paintManager.FindControl(pt);
        // A point in the caption that hits no control at all does not drag; it counts as client
        // area.
        if (c) {
            const CDuiString kind = c->GetClass();
            if (kind != _T("ButtonUI") && kind != _T("OptionUI") && kind != _T("TextUI")) return HTCAPTION;
        }
    }
    return HTCLIENT;
}

// Maximised, the dialog fills the work area of its monitor.
LRESULT CPalletDialog::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
    bHandled = FALSE;
    auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
    if (!info) return 0;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    // If the monitor cannot be read, the values the system filled in stay as they are.
    if (!::GetMonitorInfo(::MonitorFromWindow(m_hWnd, kMonitorDefaultToPrimary), &monitor)) return 0;
    const RECT& work = monitor.rcWork;
    const RECT& whole = monitor.rcMonitor;
    // The position counts from the monitor's own corner, not the desktop's: a work area starting
    // at x 1920 on a monitor that also starts at 1920 gives 0.
    info->ptMaxPosition = POINT{work.left - whole.left, work.top - whole.top};
    info->ptMaxSize = POINT{work.right - whole.left, work.bottom - whole.top};
    return 0;
}

// The rounded corners: the window library shapes every window from its paint manager's round corners
// whenever its size changes, so nothing is left to do here.
LRESULT CPalletDialog::OnSize(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT CPalletDialog::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    // Closing from the system menu becomes a WM_CLOSE and so takes the path of any other close.
    // Other commands go straight to the default procedure, past the paint manager and the base
    // class.
    if (wParam == SC_CLOSE) {
        SendMessage(WM_CLOSE, 0, 0);
        bHandled = TRUE;
        return 0;
    }
    bHandled = TRUE;
    return ::DefWindowProc(m_hWnd, uMsg, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------
// Notifications.

void CPalletDialog::Notify(TNotifyUI& msg) {
    // This comes before the sender check because the setup needs no sender. The swatches are
    // loaded last, once the palette and preview show the starting colour.
    if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
        palette = AsPalette(paintManager.FindControl("Pallet"));
        if (palette) palette->SetSelectColor(color);
        ShowInitialColor();
        LoadColorOptions();
        return;
    }
    if (!msg.pSender) return;
    const CDuiString name = msg.pSender->GetName();
    if (msg.sType == DUI_MSGTYPE_CLICK) {
        if (name == _T("closebtn")) {
            Close(kNoColorResult);
        } else if (name == _T("okbtn")) {
            // Without a palette in the skin OK ends like a cancel and leaves the starting colour
            // untouched.
            if (!palette) {
                Close(kNoColorResult);
                return;
            }
            // Stored before the window closes, so GetColor has the choice when the opener gets the
            // result.
            color = GetSelectedSwatchColor();
            Close(kOkResult);
        }
        return;
    }
    if (msg.sType == DUI_MSGTYPE_COLORCHANGED && name == _T("Pallet") && palette) {
        if (CControlUI* swatch = Swatch(selectedSwatch)) {
            const DWORD picked = palette->GetSelectColor();
            // An option has a separate background for its selected state, so both are set;
            // otherwise the selected swatch would go on showing its old colour.
            swatch->SetBkColor(picked);
            if (COptionUI* option = AsOption(swatch)) {
                option->SetSelectedBkColor(picked);
                option->Selected(true, true);
            }
        }
        SaveColorOptions();
        return;
    }
    if (msg.sType == DUI_MSGTYPE_SELECTCHANGED) {
        std::string prefix;
        int n = 0;
        // Only names such as "color_option_7" pass, giving swatch number 7; other options in the
        // skin change nothing here.
        if (!SplitIndexedName(name.str(), prefix, n) || !StrEqNoCase(prefix.c_str(), "color_option_")) return;
        // A group reports the swatch it deselects as well: the selected one is the choice.
        COptionUI* option = AsOption(msg.pSender);
        if (!option || !option->IsSelected()) return;
        selectedSwatch = n;
        SaveColorOptions();
    }
}

// Returns null for a negative index or when the skin has no such control, so callers must check.
// The cast is there because this const method looks the control up through a paint manager it sees
// as const.
CControlUI* CPalletDialog::Swatch(int index) const {
    if (index < 0) return nullptr;
    return const_cast<CPaintManagerUI&>(paintManager).FindControl(("color_option_" + std::to_string(index)).c_str());
}

// Tries the swatch, then the palette, then the stored colour. Only the palette's colour has its
// alpha forced, so 0x00FF8000 comes back as 0xFFFF8000.
DWORD CPalletDialog::GetSelectedSwatchColor() const {
    if (CControlUI* swatch = Swatch(selectedSwatch)) return swatch->GetBkColor();
    // No swatch of that number: the colour on the palette rather than none at all.
    return palette ? palette->GetSelectColor() | 0xFF000000u : color;
}

void CPalletDialog::ShowInitialColor() {
    if (CControlUI* preview = paintManager.FindControl("color_show_btn")) {
        preview->SetBkImage("");
        preview->SetBkColor(color);
        preview->Invalidate();
    }
    if (palette) palette->SetSelectColor(color);
}

void CPalletDialog::LoadColorOptions() {
    if (colorOptionPath.empty()) colorOptionPath = color_options::FilePath();
    // Goes in as the present choice and comes out as the one to use after loading, which is then
    // copied back to selectedSwatch.
    int selected[] = {selectedSwatch};
    // Selecting a swatch during the load can reach Notify, which would save a row only partly
    // read; SaveColorOptions returns at once while this is set.
    loadingSwatches = true;
    color_options::Load(paintManager, colorOptionPath, DialogRow(), selected);
    loadingSwatches = false;
    selectedSwatch = selected[0];
}

void CPalletDialog::SaveColorOptions() {
    if (loadingSwatches) return;
    if (colorOptionPath.empty()) colorOptionPath = color_options::FilePath();
    const int selected[] = {selectedSwatch};
    // A failed save is only logged: the swatches on screen keep their colours and the dialog goes
    // on working.
    if (!color_options::Save(paintManager, colorOptionPath, DialogRow(), selected))
        PYR_LOG_WARNING("palette dialog: the colour options could not be saved in %s", colorOptionPath.c_str());
}
