// CSkinFrame: the popup under the caption's skin button that offers background images and colours,
// an image of the user's own and the default image. It broadcasts the choice and records it in
// "main.ini" in the user data folder.
#pragma once

#include <string>

#include "app/skin_observer.h"
#include "platform/duilib/UIlib.h"

// The default background, relative to the skin folder.
inline constexpr const char* kDefaultSkinImage = "common/background.png";

// "main.ini": section "SKINIMAGE" with "FLAGS" (1 a chosen image, 0 the default, 2 a colour), "IMAGE"
// and "COLOR" (the ARGB value, decimal). Returns false, with a log line, when the file cannot be written.
bool WriteSkinChoice(const std::string& userFolder, int flags, const std::string& image, const DWORD* color = nullptr);
// The stored choice; false when there is none (no file, or the default image).
bool ReadSkinChoice(const std::string& userFolder, SkinChangedParam& choice);

// The main window's size at 96 DPI, whose proportions a picture of the user's own is cut to.
inline constexpr long kSkinWindowWidth = 800, kSkinWindowHeight = 572;

// The image string for a background path: the path quoted and escaped, so that it cannot add attributes;
// a picture of the user's own (an absolute path) is cut to the window's proportions about its middle.
CDuiString SkinImageString(const CDuiString& path);

class CSkinFrame : public CWindowWnd, public INotifyUI {
public:
    // Creates and shows the popup at once, placed under the anchor control (right edges aligned).
    CSkinFrame(HWND owner, CControlUI* anchor);

    LPCTSTR GetWindowClassName() const override { return _T("UISkinFrame"); }
    UINT GetClassStyle() const override { return CS_DBLCLKS; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hWnd) override;
    void Notify(TNotifyUI& msg) override;

    CPaintManagerUI& PaintManager() { return m_pm; }

private:
    // Closes the popup when the user presses a mouse button on the owner window: the focus does not
    // always leave a popup for a click on its owner (no window manager, or one that keeps it).
    class OwnerClickWatch : public IMessageFilterUI {
    public:
        explicit OwnerClickWatch(CSkinFrame* frame) : m_frame(frame) {}
        LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

    private:
        CSkinFrame* m_frame;
    };

    void OnClick(TNotifyUI& msg);
    void Place();
    CPaintManagerUI* OwnerPaintManager() const;

    CPaintManagerUI m_pm;
    HWND m_owner = nullptr;
    CControlUI* m_anchor = nullptr;
    bool m_dialogOpen = false;
    OwnerClickWatch m_ownerWatch{this};
};
