// The camera preview's windows: the video area, which paints the camera's pictures itself, and the small
// overlays over it (close, confirm, recording clock, photo flash).
#pragma once

#include <QImage>

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/duilib/UIlib.h"

// The latest camera picture of one preview window, handed over from the streaming thread: the
// pipeline's own buffer where it is kept for the window, else one of two buffers of the shown size that
// take turns (the streaming thread fills `spare`, its own, and swaps it with `picture`).
struct PreviewFrameStore {
    std::mutex mutex;
    QImage picture;
    QImage spare;  // the streaming thread's alone
    std::atomic<bool> repaintPosted{false};
    std::atomic<int> painted{0};  // pictures drawn into the window
    std::atomic<int> shownWidth{0}, shownHeight{0};  // the video area's size
    std::atomic<bool> attached{false};
};

class CPreviewVideoUI : public CControlUI {
public:
    explicit CPreviewVideoUI(std::shared_ptr<PreviewFrameStore> store) : frames(std::move(store)) {}
    LPCTSTR GetClass() const override { return _T("PreviewVideoUI"); }
    void PaintBkImage(HDC hDC) override;
    // Tells the camera the size the pictures are shown at, so they arrive scaled to it.
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;

private:
    std::shared_ptr<PreviewFrameStore> frames;
};

// DPI values the preview windows take; anything else is 96.
int PreviewDpi(int dpi);

class CPreview : public WindowImplBase {
public:
    CPreview();
    ~CPreview() override;
    LPCTSTR GetWindowClassName() const override { return _T("Preview"); }
    CDuiString GetSkinFile() override { return _T("Preview.xml"); }
    void OnFinalMessage(HWND hWnd) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    CControlUI* CreateControl(LPCTSTR pstrClass) override;

    void SetAllDPI(int dpi);
    // Centred over the parent (a little above the middle), held inside the work area.
    void CenterOverParent();
    // Starts or stops taking the open camera's pictures; stopping gives their buffers back.
    void AttachToCamera(bool attach);
    // The last picture taken, and how many were drawn.
    QImage LastPicture();
    int PaintedPictures() const { return frames->painted; }

private:
    std::shared_ptr<PreviewFrameStore> frames = std::make_shared<PreviewFrameStore>();
    int dpi = 0;
};

// The overlays share their DPI handling.
class CPreviewX : public WindowImplBase {
public:
    LPCTSTR GetWindowClassName() const override { return _T("PreviewX"); }
    CDuiString GetSkinFile() override { return _T("PreviewX.xml"); }
    void OnFinalMessage(HWND hWnd) override;
    void OnClick(TNotifyUI& msg) override;
    void SetDPI(int dpi);

protected:
    // The name of the button that sends the close message, and its wParam.
    virtual const char* ButtonName() const { return "closebtn"; }
    virtual WPARAM CloseParameter() const { return 0; }

private:
    int dpi = 0;
};

class CPreviewOK : public CPreviewX {
public:
    LPCTSTR GetWindowClassName() const override { return _T("PreviewOK"); }
    CDuiString GetSkinFile() override { return _T("PreviewOK.xml"); }

protected:
    const char* ButtonName() const override { return "confirm_btn"; }
    WPARAM CloseParameter() const override { return 1; }
};

class CPreviewTime : public CPreviewX {
public:
    LPCTSTR GetWindowClassName() const override { return _T("PreviewTime"); }
    CDuiString GetSkinFile() override { return _T("PreviewTime.xml"); }
    void SetTime(int hours, int minutes, int seconds);

protected:
    const char* ButtonName() const override { return ""; }

private:
    CControlUI* timeText = nullptr;
};

class CPreviewphoto : public CPreviewX {
public:
    LPCTSTR GetWindowClassName() const override { return _T("Previewphoto"); }
    CDuiString GetSkinFile() override { return _T("Previewphoto.xml"); }

protected:
    const char* ButtonName() const override { return ""; }
};

// Creates a preview window as a child of parent (style and extended style as given) at the DPI; null
// when the window cannot be made.
template <class W>
W* CreatePreviewWindow(HWND parent, LPCTSTR name, DWORD style, DWORD exStyle) {
    auto* w = new W;
    if (!w->Create(parent, name, style, exStyle, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0)) {
        delete w;
        return nullptr;
    }
    return w;
}
