/*
 * Carries camera pictures from the streaming thread to the window and paints them there. The
 * painter callback set in AttachToCamera puts each picture into the shared PreviewFrameStore under
 * its mutex and posts one message; the window's thread answers it by invalidating the root, and
 * the video control then draws whatever picture is newest. Pictures that arrive faster than they
 * are painted replace each other instead of queueing. The control's size goes back to the camera,
 * at once when attached and otherwise on attaching. The overlay windows only report clicks to
 * their parent and show the recording time.
 */
#include "webcam/preview_wnd.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "device_io/main_messages.h"
#include "platform/camera/camera_preview.h"
#include "webcam/webcam_services.h"

namespace {
// Posted to the preview by the streaming thread when a new picture waits; one at a time.
constexpr UINT kPictureWaitingMsg = WM_APP + 0x117;
}  // namespace

// Matches exactly and does not round: 144 stays 144, while 100 and 240 both become 96.
int PreviewDpi(int dpi) {
    for (int d : {48, 72, 96, 120, 144, 168, 192})
        if (d == dpi) return dpi;
    return 96;
}

void CPreviewVideoUI::PaintBkImage(HDC hDC) {
    QImage picture;
    {
        // The lock covers only the copy of the QImage handle, which shares the pixels. Drawing
        // runs after it is released, so a slow paint does not hold up the streaming thread.
        std::lock_guard lock(frames->mutex);
        picture = frames->picture;
    }
    if (picture.isNull()) return;
    // The picture has the shown size (but briefly after a resize), so drawing it is a plain copy.
    const RECT whole{0, 0, picture.width(), picture.height()};
    const RECT none{0, 0, 0, 0};
    CRenderEngine::DrawImage(hDC, picture, m_rcItem, m_rcPaint, whole, none, false);
    ++frames->painted;
}

void CPreviewVideoUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    const int w = m_rcItem.right - m_rcItem.left, h = m_rcItem.bottom - m_rcItem.top;
    // Layout can call this with an unchanged size; only a new size is stored and sent on. While
    // detached it is just stored, and AttachToCamera sends it later.
    if (w == frames->shownWidth && h == frames->shownHeight) return;
    frames->shownWidth = w;
    frames->shownHeight = h;
    if (frames->attached && m_pManager) camera::SetPreviewShownSize(m_pManager->GetPaintWindow(), w, h);
}

CPreview::CPreview() = default;

CPreview::~CPreview() { AttachToCamera(false); }

// The window deletes itself here, so it must come from new, as in CreatePreviewWindow, and no
// pointer to it may be used once the window is destroyed.
void CPreview::OnFinalMessage(HWND hWnd) {
    AttachToCamera(false);
    WindowImplBase::OnFinalMessage(hWnd);
    delete this;
}

CControlUI* CPreview::CreateControl(LPCTSTR pstrClass) {
    if (CDuiString(pstrClass).CompareNoCase("PreviewVideo") == 0) return new CPreviewVideoUI(frames);
    return WindowImplBase::CreateControl(pstrClass);
}

LRESULT CPreview::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (uMsg == kPictureWaitingMsg) {
        // Cleared before the repaint, so a picture arriving from now on posts its own message.
        // Cleared afterwards, a picture landing in between could stay unpainted until the next
        // one.
        frames->repaintPosted = false;
        if (CControlUI* root = m_pm.GetRoot()) root->Invalidate();
    } else if (uMsg == WM_DPICHANGED) {
        m_pm.SetDPI(LOWORD(wParam));
        m_pm.ResetDPIAssets();
        if (const RECT* r = reinterpret_cast<const RECT*>(lParam))
            ::SetWindowPos(m_hWnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
        if (CControlUI* root = m_pm.GetRoot()) root->NeedUpdate();
    } else if (uMsg == WM_DISPLAYCHANGE) {
        CenterOverParent();
    }
    bHandled = FALSE;
    return 0;
}

void CPreview::SetAllDPI(int newDpi) {
    // dpi starts at 0, so the first call goes through even for 96.
    if (newDpi == dpi) return;
    dpi = PreviewDpi(newDpi);
    CPaintManagerUI::SetAllDPI(dpi);
    // The window takes its skin's size at the new DPI, as the main window it is centred over does.
    const SIZE size = m_pm.GetInitSize();
    if (size.cx > 0 && size.cy > 0) ResizeClient(size.cx, size.cy);
}

void CPreview::CenterOverParent() {
    RECT own{};
    ::GetWindowRect(m_hWnd, &own);
    const int w = own.right - own.left, h = own.bottom - own.top;
    HWND parent = ::GetParent(m_hWnd);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    ::GetMonitorInfo(::MonitorFromWindow(parent ? parent : m_hWnd, MONITOR_DEFAULTTONEAREST), &info);
    const RECT work = info.rcWork;
    RECT ref = work;
    if (parent) ::GetWindowRect(parent, &ref);
    int x = (ref.left + ref.right) / 2 - w / 2;
    // Dividing by 1.85 instead of 2 lifts the window a little: over a parent from 0 to 800, a
    // height of 370 gives y = 400 - 200 = 200, where the exact middle would be 215.
    int y = static_cast<int>((ref.top + ref.bottom) / 2 - h / 1.85);
    if (x < work.left) x = work.left;
    else if (x + w > work.right) x = work.right - w;
    if (y < work.top) y = work.top;
    else if (y + h > work.bottom) y = work.bottom - h;
    if (parent) {
        // Up to here x and y are screen coordinates, as the work area is. A child is placed
        // relative to its parent, so the parent's corner is taken off: 450 under a parent at 300
        // becomes 150.
        x -= ref.left;
        y -= ref.top;
    }
    ::SetWindowPos(m_hWnd, nullptr, x, y, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
    WebCamCaptureState& capture = WebCamCapture();
    capture.previewX = x;
    capture.previewY = y;
    capture.previewWidth = w;
    capture.previewHeight = h;
}

void CPreview::AttachToCamera(bool attach) {
    if (!attach) {
        frames->attached = false;
        camera::SetPreviewPainter(m_hWnd, {});  // waits for a picture being handed over
        camera::SetPreviewShownSize(m_hWnd, 0, 0);
        // The painter fills spare without the mutex, so spare may be released only after the
        // painter has been removed above.
        std::lock_guard lock(frames->mutex);
        frames->picture = QImage();
        frames->spare = QImage();
        return;
    }
    frames->attached = true;
    camera::SetPreviewShownSize(m_hWnd, frames->shownWidth, frames->shownHeight);
    // The callback holds neither this nor a strong reference, so it does not keep the store alive;
    // once the store is gone, lock() yields null and the picture is dropped.
    std::weak_ptr<PreviewFrameStore> weak = frames;
    HWND hwnd = m_hWnd;
    camera::SetPreviewPainter(m_hWnd, [weak, hwnd](const camera::PreviewPicture& p) {
        auto store = weak.lock();
        if (!store) return;
        if (p.keep) {  // the pipeline's own buffer, painted from as it is
            // QImage's cleanup hook takes a plain pointer, so a shared_ptr on the heap carries the
            // ownership. It is deleted when the last QImage sharing these pixels goes, which may
            // be a copy taken by a paint or by LastPicture.
            auto* keep = new std::shared_ptr<const void>(p.keep);
            QImage held(p.bgrx, p.width, p.height, p.stride, QImage::Format_RGB32,
                        [](void* k) { delete static_cast<std::shared_ptr<const void>*>(k); }, keep);
            {
                std::lock_guard lock(store->mutex);
                std::swap(store->picture, held);
            }
            // exchange returns the old value, so only the picture that turns the flag from false
            // to true posts; ten pictures before the window's thread gets round to it still make
            // one message.
            if (!store->repaintPosted.exchange(true)) ::PostMessage(hwnd, kPictureWaitingMsg, 0, 0);
            return;  // the previous picture goes back to its pool with `held`
        }
        QImage& into = store->spare;
        // After a size change both buffers are replaced in turn, since the swap below brings the
        // old-sized one back here once.
        if (into.width() != p.width || into.height() != p.height) into = QImage(p.width, p.height, QImage::Format_RGB32);
        if (into.isNull()) return;
        // bits() copies only when a paint still holds this buffer: the two buffers take turns otherwise.
        std::uint8_t* to = into.bits();
        // Only the visible pixels of a row are copied, as source and target may pad their rows
        // differently: a width of 638 copies 2552 bytes whatever the strides are.
        const std::size_t row = static_cast<std::size_t>(p.width) * 4;
        for (int y = 0; y < p.height; ++y)
            std::memcpy(to + static_cast<std::size_t>(y) * into.bytesPerLine(), p.bgrx + static_cast<std::size_t>(y) * p.stride, row);
        {
            std::lock_guard lock(store->mutex);
            std::swap(store->picture, into);
        }
        if (!store->repaintPosted.exchange(true)) ::PostMessage(hwnd, kPictureWaitingMsg, 0, 0);
    });
}

QImage CPreview::LastPicture() {
    std::lock_guard lock(frames->mutex);
    return frames->picture;
}

void CPreviewX::OnFinalMessage(HWND hWnd) {
    WindowImplBase::OnFinalMessage(hWnd);
    delete this;
}

void CPreviewX::OnClick(TNotifyUI& msg) {
    // An empty ButtonName switches this off for overlays that have no button.
    if (!msg.pSender || !*ButtonName()) return;
    CDuiString name = msg.pSender->GetName();
    if (name.CompareNoCase(ButtonName()) != 0) return;
    // Posted: the close destroys this window, which must not happen inside its own click.
    if (HWND parent = ::GetParent(m_hWnd)) ::PostMessage(parent, UWM_PREVIEW_CLOSE_MSG, CloseParameter(), 0);
}

void CPreviewX::SetDPI(int newDpi) {
    if (newDpi == dpi) return;
    dpi = PreviewDpi(newDpi);
    m_pm.SetDPI(dpi);
    const SIZE size = m_pm.GetInitSize();
    if (size.cx > 0 && size.cy > 0) ResizeClient(size.cx, size.cy);
}

void CPreviewTime::SetTime(int hours, int minutes, int seconds) {
    // Looked up on first use and then kept. A skin without this control shows no time, and the
    // lookup is tried again at the next call.
    if (!timeText) timeText = m_pm.FindControl("str_time");
    if (!timeText) return;
    char text[32];
    std::snprintf(text, sizeof(text), "%02d:%02d:%02d", hours, minutes, seconds);
    timeText->SetText(text);
    if (CControlUI* root = m_pm.GetRoot()) root->Invalidate();
}
