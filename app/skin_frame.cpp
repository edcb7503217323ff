/*
 * Opens a popup for choosing the main window's background and keeps the choice in "main.ini". A
 * click becomes a SkinChangedParam that is first broadcast to the receivers and then stored by
 * WriteSkinChoice; ReadSkinChoice turns the stored values back into the same type. The popup is
 * created by its constructor and deletes itself in OnFinalMessage. It closes when it loses the
 * focus or its owner is clicked, except while m_dialogOpen says that its own file dialog is up.
 */
#include "app/skin_frame.h"

#include <QImageReader>
#include <QSize>

#include <cstdio>
#include <sstream>
#include <vector>

#include "device_io/json_file.h"
#include "platform/log/log.h"
#include "platform/win/folders.h"

namespace {

void LogSkin(const std::string& line) { PYR_LOG_WARNING("skin: %s", line.c_str()); }

constexpr const char* kSection = "SKINIMAGE";

std::string Trim(const std::string& s) {
    // For "  a b " b is 2 and e is 4, so three characters remain; a text of blanks alone gives "".
    const std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    const std::size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

bool SameName(const std::string& a, const std::string& b) { return StrEqNoCase(a.c_str(), b.c_str()); }

// The lines of "main.ini" with the values of our section replaced or added; every other line stays.
std::string WithValues(const std::string& text, const std::vector<std::pair<std::string, std::string>>& values) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Taken off because the result ends each line with "\r\n"; otherwise a carriage return
        // would be added at every save.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    std::vector<bool> written(values.size(), false);
    std::vector<std::string> out;
    bool inSection = false;
    // A position in out, not in lines: dropped duplicates make the two differ. If the section
    // occurs more than once, the end of the last one counts.
    std::size_t sectionEnd = std::string::npos;
    for (const std::string& line : lines) {
        const std::string t = Trim(line);
        // A header is known by its brackets after trimming: "[SKINIMAGE]" has 11 characters, of
        // which the middle 9 are compared.
        if (!t.empty() && t.front() == '[' && t.back() == ']') {
            if (inSection) sectionEnd = out.size();
            inSection = SameName(t.substr(1, t.size() - 2), kSection);
            out.push_back(line);
            continue;
        }
        if (inSection) {
            const std::size_t eq = t.find('=');
            bool replaced = false;
            for (std::size_t i = 0; eq != std::string::npos && i < values.size(); ++i) {
                if (SameName(Trim(t.substr(0, eq)), values[i].first)) {
                    // The new value takes the place of the first line with its name. Later
                    // duplicates count as replaced too, but write nothing and so vanish.
                    if (!written[i]) out.push_back(values[i].first + "=" + values[i].second);
                    written[i] = true;
                    replaced = true;
                    break;
                }
            }
            if (replaced) continue;
        }
        out.push_back(line);
    }
    // A section that runs to the end of the text has no following header to close it.
    if (inSection) sectionEnd = out.size();
    // Without the section its header is added at the end, and all the values count as missing and
    // go below it.
    if (sectionEnd == std::string::npos) {
        out.push_back(std::string("[") + kSection + "]");
        sectionEnd = out.size();
    }
    std::vector<std::string> missing;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (!written[i]) missing.push_back(values[i].first + "=" + values[i].second);
    // With "[SKINIMAGE]", "FLAGS=1", "[X]" and no IMAGE line, sectionEnd is 2, so IMAGE lands
    // before "[X]" and stays in its own section.
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(sectionEnd), missing.begin(), missing.end());
    std::string result;
    for (const std::string& line : out) result += line + "\r\n";
    return result;
}

// The first match inside the section wins, which is also the line WithValues rewrites. When
// nothing matches, value is left as it was.
bool ReadValue(const std::string& text, const char* name, std::string& value) {
    std::istringstream in(text);
    bool inSection = false;
    for (std::string line; std::getline(in, line);) {
        const std::string t = Trim(line);
        if (!t.empty() && t.front() == '[' && t.back() == ']') {
            inSection = SameName(t.substr(1, t.size() - 2), kSection);
            continue;
        }
        // Split at the first "=", so a value may contain more of them: "IMAGE=/a=b.png" gives
        // "/a=b.png".
        const std::size_t eq = t.find('=');
        if (inSection && eq != std::string::npos && SameName(Trim(t.substr(0, eq)), name)) {
            value = Trim(t.substr(eq + 1));
            return true;
        }
    }
    return false;
}

// The bound handed to ReadText for "main.ini", 65536 bytes, the same for reading a choice and for
// rewriting the file.
constexpr std::size_t kMaxIniBytes = 64 * 1024;

}  // namespace

SkinChangeSubject& GetSkinChangeSubject() {
    // Created on first use and never deleted, so the reference stays valid even while static
    // objects are being destroyed.
    static SkinChangeSubject* subject = new SkinChangeSubject();
    return *subject;
}

CDuiString SkinImageString(const CDuiString& path) {
    CDuiString s;
    s.Format("file='%s'", EscapeImageValue(path).GetData());
    // A picture of the user's own (a path of its own, not one of the skin's) is cut about its middle to the
    // window's proportions, so that it fills the window as the skin's pictures, drawn at its size, do.
    if (path.IsEmpty() || path.GetData()[0] != '/') return s;
    // The reader can report the size without decoding the picture. If it cannot tell, the string
    // goes out without a source part.
    const QSize size = QImageReader(QString::fromUtf8(path.GetData())).size();
    if (!size.isValid() || size.isEmpty()) return s;
    const long w = size.width(), h = size.height();
    long cw = w, ch = h;
    // Cross-multiplying compares the proportions without a division. Were the window 1000 by 600,
    // a picture of 1920 by 1080 would give 1152000 against 1080000: it is too wide, so its height
    // stays and cw becomes 1800.
    if (w * kSkinWindowHeight > h * kSkinWindowWidth) cw = h * kSkinWindowWidth / kSkinWindowHeight;
    else ch = w * kSkinWindowHeight / kSkinWindowWidth;
    CDuiString source;
    // The four numbers are left, top, right and bottom, not a width and height; the example above
    // gives 60,0,1860,1080.
    source.Format(" source='%ld,%ld,%ld,%ld'", (w - cw) / 2, (h - ch) / 2, (w - cw) / 2 + cw, (h - ch) / 2 + ch);
    return s + source;
}

// Stores the choice by rewriting the file's text with new values. It returns false, with the
// reason logged, when there is no folder, the path has a line break or the save fails.
bool WriteSkinChoice(const std::string& userFolder, int flags, const std::string& image, const DWORD* color) {
    const std::string path = userFolder + "main.ini";
    if (userFolder.empty()) {
        LogSkin("no user folder: main.ini is not written");
        return false;
    }
    // A line break would start a line of its own in the file.
    if (image.find_first_of("\r\n") != std::string::npos) {
        LogSkin("an image path with a line break is not written to " + path);
        return false;
    }
    char number[16];
    std::snprintf(number, sizeof number, "%d", flags);
    std::vector<std::pair<std::string, std::string>> values = {{"FLAGS", number}, {"IMAGE", image}};
    // Without a color an old COLOR line stays in the file; ReadSkinChoice looks at it only when
    // FLAGS is 2.
    if (color) values.emplace_back("COLOR", std::to_string(*color));
    const std::string text = WithValues(CJsonFile::ReadText(path, kMaxIniBytes), values);
    if (!CJsonFile::SaveText(path, text)) {
        LogSkin("cannot write " + path);
        return false;
    }
    return true;
}

// FLAGS 1 stands for an image and 2 for a color; anything else, such as the 0 stored by a reset,
// returns false. The choice is written to only on success.
bool ReadSkinChoice(const std::string& userFolder, SkinChangedParam& choice) {
    if (userFolder.empty()) return false;
    const std::string text = CJsonFile::ReadText(userFolder + "main.ini", kMaxIniBytes);
    std::string flags, image, color;
    if (!ReadValue(text, "FLAGS", flags)) return false;
    if (flags == "1" && ReadValue(text, "IMAGE", image) && !image.empty()) {
        choice.isColor = false;
        choice.color = 0;
        choice.image = image.c_str();
        return true;
    }
    if (flags == "2" && ReadValue(text, "COLOR", color)) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(color.c_str(), &end, 10);
        // An empty text would parse as 0, and *end is not zero when something follows the digits,
        // as in "12x". The upper bound matters where unsigned long is wider than DWORD.
        if (color.empty() || *end || value > 0xFFFFFFFFul) return false;
        choice.isColor = true;
        choice.color = static_cast<DWORD>(value);
        choice.image = "";
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
CSkinFrame::CSkinFrame(HWND owner, CControlUI* anchor) : m_owner(owner), m_anchor(anchor) {
    // Without WS_EX_NOACTIVATE: the popup must hold the focus to learn that the user clicked elsewhere.
    Create(nullptr, _T("skinframe"), WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
    if (m_hWnd) {
        // Clicks in the owner arrive at the owner's paint manager, so the popup listens there;
        // WM_DESTROY takes the filter out again.
        if (CPaintManagerUI* ownerManager = OwnerPaintManager()) ownerManager->AddMessageFilter(&m_ownerWatch);
    }
}

// Looked up afresh at each call, because the owner may have gone meanwhile. Gives nullptr then,
// and also when the owner is not a WindowImplBase.
CPaintManagerUI* CSkinFrame::OwnerPaintManager() const {
    if (!m_owner || !::IsWindow(m_owner)) return nullptr;
    auto* window = dynamic_cast<WindowImplBase*>(CWindowWnd::FromHandle(m_owner));
    return window ? window->GetPaintManager() : nullptr;
}

LRESULT CSkinFrame::OwnerClickWatch::MessageHandler(UINT uMsg, WPARAM, LPARAM, bool& bHandled) {
    // The popup only watches: the owner still handles the click that closes it.
    bHandled = false;
    if ((uMsg == WM_LBUTTONDOWN || uMsg == WM_RBUTTONDOWN) && !m_frame->m_dialogOpen) m_frame->Close();
    return 0;
}

void CSkinFrame::OnFinalMessage(HWND) { delete this; }

void CSkinFrame::Place() {
    if (!m_anchor) return;
    const RECT rc = m_anchor->GetPos();
    const SIZE size = m_pm.GetInitSize();
    // Lines up the right edges and hangs the popup below the anchor: with right 900, bottom 40 and
    // a width of 300 it starts at 600,40 in the owner's client area, which is then converted to
    // screen coordinates.
    POINT pt{rc.right - size.cx, rc.bottom};
    ::ClientToScreen(m_owner, &pt);
    ::SetWindowPos(m_hWnd, nullptr, pt.x, pt.y, 0, 0, SWP_NOZORDER | SWP_NOSIZE | SWP_NOACTIVATE);
}

LRESULT CSkinFrame::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_CREATE: {
        SetIcon(128);
        LONG style = ::GetWindowLong(m_hWnd, GWL_STYLE);
        ::SetWindowLong(m_hWnd, GWL_STYLE, (style & ~static_cast<LONG>(WS_CAPTION)) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
        m_pm.Init(m_hWnd);
        CDialogBuilder builder;
        CControlUI* root = builder.Create(_T("skin.xml"), nullptr, nullptr, &m_pm);
        if (!root) {
            LogSkin("skin.xml cannot be built: " + builder.GetLastErrorMessage());
            // Answering WM_CREATE with -1 makes the creation of the window fail.
            return -1;
        }
        m_pm.AttachDialog(root);
        m_pm.AddNotifier(this);
        // The size comes from the skin, so it is known only after the build; Place needs it as
        // well.
        const SIZE size = m_pm.GetInitSize();
        ResizeClient(size.cx, size.cy);
        Place();
        return 0;
    }
    case WM_KILLFOCUS:
        // The file dialog takes the focus too; the popup stays until it has returned.
        if (!m_dialogOpen) Close();
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE && !m_dialogOpen) Close();
        // Unlike WM_KILLFOCUS, this message still goes on to the paint manager below.
        break;
    case WM_DESTROY:
        // The filter is a member of this object, so it has to leave the owner's list before
        // OnFinalMessage deletes the popup.
        if (CPaintManagerUI* owner = OwnerPaintManager()) owner->RemoveMessageFilter(&m_ownerWatch);
        break;
    case WM_NCCALCSIZE:
    case WM_NCPAINT:
        // With no frame area computed or painted, the client area fills the whole window.
        return 0;
    case WM_NCACTIVATE:
        // Answering 1 to a deactivation lets it proceed while the default drawing of a title bar
        // is skipped.
        if (!::IsIconic(m_hWnd)) return wParam == 0 ? 1 : 0;
        break;
    default:
        break;
    }
    LRESULT lRes = 0;
    // The paint manager has the first say; what it does not take goes to the default handling.
    if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void CSkinFrame::Notify(TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_CLICK) OnClick(msg);
}

void CSkinFrame::OnClick(TNotifyUI& msg) {
    if (!msg.pSender) return;
    const CDuiString name = msg.pSender->GetName();
    auto broadcast = [](const SkinChangedParam& param) { GetSkinChangeSubject().Broadcast(param); };
    auto showPage = [this](int page) {
        if (auto* tab = static_cast<CTabLayoutUI*>(m_pm.FindControl(_T("skin_tab")))) tab->SelectItem(page);
    };
    if (StrEqNoCase(name, "skin_image_btn")) {
        SkinChangedParam param;
        // Each picture button carries its image path as user data, so one branch serves all of
        // them.
        param.image = msg.pSender->GetUserData();
        broadcast(param);
        WriteSkinChoice(GetUserDataFolder(), 1, param.image.str());
    } else if (StrEqNoCase(name, "skin_color_btn")) {
        SkinChangedParam param;
        param.isColor = true;
        param.color = msg.pSender->GetBkColor();
        broadcast(param);
        // The empty image replaces an earlier path, so the file does not keep a picture beside the
        // color.
        WriteSkinChoice(GetUserDataFolder(), 2, "", &param.color);
    } else if (StrEqNoCase(name, "skin_color")) {
        showPage(1);
    } else if (StrEqNoCase(name, "skin_image")) {
        showPage(0);
    } else if (StrEqNoCase(name, "skin_reset")) {
        SkinChangedParam param;
        param.image = kDefaultSkinImage;
        broadcast(param);
        // With FLAGS 0 the next ReadSkinChoice returns false, so no stored choice is applied at
        // the start.
        WriteSkinChoice(GetUserDataFolder(), 0, kDefaultSkinImage);
    } else if (StrEqNoCase(name, "skin_Custom")) {
        CFileDialog dialog(TRUE, _T("png"), _T("*.png"), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                           _T("(*.png) | *.png |(*.*)|*.*||"), m_hWnd);
        dialog.SetInitialFolder(GetPicturesFolder());
        // The dialog takes the focus from the popup, which would otherwise close, and in the end
        // delete itself, while this method is still waiting.
        m_dialogOpen = true;
        const int answer = dialog.DoModal();
        // Cleared before the answer is looked at, so that the popup can close on a lost focus
        // again after a cancelled dialog too.
        m_dialogOpen = false;
        if (answer != IDOK) return;
        SkinChangedParam param;
        param.image = dialog.GetPathName();
        broadcast(param);
        // Kept too, so that the user's own picture survives a restart.
        WriteSkinChoice(GetUserDataFolder(), 1, param.image.str());
    }
}
