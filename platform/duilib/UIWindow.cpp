#include "platform/duilib/UIWindow.h"

#include "platform/duilib/UIContainer.h"
#include "platform/duilib/UIControls.h"
#include "platform/duilib/UIList.h"
#include "platform/log/log.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QStyleHints>
#include <QToolTip>
#include <QWindow>
#include <QHelpEvent>
#include <cmath>
#include <QWidget>
#include <QWindow>
#include <xcb/xcb.h>

#ifdef PYR_DUILIB_FEEDS_HOOK
#include "platform/hook/hook.h"
#include "platform/hook/set1_keys.h"
#include "platform/hook/snarlib.h"
#include "platform/win/time.h"
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace DuiLib {

class CDuiWidget;

namespace {
struct WindowRecord {
    CWindowWnd* wnd = nullptr;
    QPointer<QWidget> widget;
    HWND owner = nullptr;  // owner of a popup, parent of a child
    DWORD style = 0;
    DWORD exStyle = 0;
    std::string text;
    CPaintManagerUI* pm = nullptr;
    bool destroying = false;
};

std::map<HWND, WindowRecord>& Records() {
    static std::map<HWND, WindowRecord> m;
    return m;
}

WindowRecord* Find(HWND h) {
    auto it = Records().find(h);
    return it == Records().end() ? nullptr : &it->second;
}

QWidget* WidgetOf(HWND h) {
    WindowRecord* r = Find(h);
    return r ? r->widget.data() : nullptr;
}

// The windows running modally now, the innermost last.
std::vector<HWND>& ModalStack() {
    static std::vector<HWND> v;
    return v;
}

// Whether h is owned by owner, directly or through its owners (the parents of child windows count).
bool IsOwnedBy(HWND h, HWND owner) {
    WindowRecord* r = Find(h);
    for (HWND o = r ? r->owner : nullptr; o; o = (r = Find(o)) ? r->owner : nullptr)
        if (o == owner) return true;
    return false;
}

// A popup names its owner's window to the window system as its transient parent, so that a window
// manager keeps it above the owner (Qt would name its hidden group leader instead). Named again
// before each show: Qt may have made a new native window for the widget meanwhile.
void NameOwner(HWND h) {
    WindowRecord* r = Find(h);
    if (!r || !r->widget || (r->style & WS_CHILD) || !r->owner) return;
    QWidget* owner = WidgetOf(r->owner);
    if (!owner) return;
    QWidget* top = owner->window();
    top->winId();
    r->widget->winId();
    QWindow* self = r->widget->windowHandle();
    QWindow* parent = top->windowHandle();
    if (self && parent && self != parent && self->transientParent() != parent) self->setTransientParent(parent);
}

// A window disabled by a modal run brings that window to the front instead (the innermost one that
// it owns); true when there was one.
bool RaiseModalOf(HWND h) {
    const std::vector<HWND>& stack = ModalStack();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if (*it == h || !IsOwnedBy(*it, h)) continue;
        QWidget* w = WidgetOf(*it);
        if (!w || !w->isVisible()) return false;
        if (QGuiApplication::platformName() != "offscreen") w->raise();
        w->activateWindow();
        return true;
    }
    return false;
}

void OnNativeWindowGone(HWND h);

// A window whose native window another program destroyed (a window manager's or xdotool's close)
// is closed as the window manager's close asks; the watch sees the destruction on X.
class NativeDestroyWatch final : public QAbstractNativeEventFilter {
public:
    static void Install() {
        static bool installed = false;
        if (installed || QGuiApplication::platformName() != "xcb" || !QCoreApplication::instance()) return;
        installed = true;
        QCoreApplication::instance()->installNativeEventFilter(new NativeDestroyWatch);
    }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || !message) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_DESTROY_NOTIFY) return false;
        const xcb_window_t gone = reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window;
        for (auto& [h, rec] : Records()) {
            // The library's own destructions leave the records first.
            if (rec.destroying || !rec.widget || rec.widget->internalWinId() != gone) continue;
            HWND handle = h;
            QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { OnNativeWindowGone(handle); },
                                      Qt::QueuedConnection);
            break;
        }
        return false;
    }
};

// Asked after the close a destroyed window was sent: a window that refused it goes all the same when it
// runs modally (its run must end), and otherwise loses the dead native window, so that a later show
// makes a new one.
UINT NativeGoneCheckMessage() {
    static const UINT id = ::RegisterWindowMessage("DuiLib.NativeWindowGone");
    return id;
}

WPARAM KeyFlags(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons) {
    WPARAM w = 0;
    if (buttons & Qt::LeftButton) w |= MK_LBUTTON;
    if (buttons & Qt::RightButton) w |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) w |= MK_MBUTTON;
    if (mods & Qt::ShiftModifier) w |= MK_SHIFT;
    if (mods & Qt::ControlModifier) w |= MK_CONTROL;
    return w;
}

UINT VirtualKey(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return (UINT)('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return (UINT)('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return (UINT)(0x70 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Return: case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab: return VK_TAB;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    default: return 0;
    }
}
}  // namespace

// The widget of a window: turns Qt's input, size, focus and paint events into window messages
// and draws the paint manager's back buffer.
class CDuiWidget : public QWidget {
public:
    CDuiWidget(HWND h, QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags), m_hWnd(h) {
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        // A top-level window's paint stores the back buffer over its whole region: Qt's fill of the
        // background under it was drawn only to be covered (FillUncovered gives it where the buffer does
        // not reach). Under a child window Qt keeps painting its parent, as it shows before the first layout.
        setAttribute(Qt::WA_OpaquePaintEvent, isWindow());
    }
    HWND hwnd() const { return m_hWnd; }

protected:
    LRESULT Send(UINT msg, WPARAM w, LPARAM l) { return ::SendMessage(m_hWnd, msg, w, l); }
    static LPARAM Point(const QPointF& p) { return MAKELPARAM((int)p.x(), (int)p.y()); }

    // A second press soon after the first, close to it, is a double click (as Windows reports
    // it: down, up, double click, up); Qt's own double-click event is not used.
    bool IsDoubleClick(QMouseEvent* e) {
        bool dbl = false;
        CWindowWnd* wnd = CWindowWnd::FromHandle(m_hWnd);
        bool wants = wnd && (wnd->GetClassStyle() & CS_DBLCLKS);
        if (wants && m_lastButton == e->button() && e->timestamp() - m_lastPress <= (ulong)::GetDoubleClickTime() &&
            (e->position() - m_lastPos).manhattanLength() <= 4)
            dbl = true;
        m_lastButton = dbl ? Qt::NoButton : e->button();
        m_lastPress = e->timestamp();
        m_lastPos = e->position();
        return dbl;
    }

    // The time an input happened, as the window system stamped it; 0 for an event without a stamp.
    static DWORD EventTime(const QInputEvent* e) { return static_cast<DWORD>(e->timestamp()); }

    // The hook layer sees every button and wheel event of our windows (the macro recorder listens there),
    // with the cursor's point on the screen and the time of the event.
    static void FeedHookMouse(QMouseEvent* e, bool down) {
#ifdef PYR_DUILIB_FEEDS_HOOK
        const QPoint g = e->globalPosition().toPoint();
        const POINT at{g.x(), g.y()};
        const auto feed = [&](UINT message, DWORD data) { hook::FeedMouseEvent(message, data, at, EventTime(e)); };
        switch (e->button()) {
        case Qt::LeftButton: feed(down ? WM_LBUTTONDOWN : WM_LBUTTONUP, 0); break;
        case Qt::RightButton: feed(down ? WM_RBUTTONDOWN : WM_RBUTTONUP, 0); break;
        case Qt::MiddleButton: feed(down ? WM_MBUTTONDOWN : WM_MBUTTONUP, 0); break;
        case Qt::BackButton: feed(down ? WM_XBUTTONDOWN : WM_XBUTTONUP, 1u << 16); break;
        case Qt::ForwardButton: feed(down ? WM_XBUTTONDOWN : WM_XBUTTONUP, 2u << 16); break;
        default: break;
        }
#else
        (void)e;
        (void)down;
#endif
    }

    void mousePressEvent(QMouseEvent* e) override {
        m_lastPressEvent = e->timestamp();
        FeedHookMouse(e, true);
        WPARAM keys = KeyFlags(e->modifiers(), e->buttons());
        bool dbl = IsDoubleClick(e);
        if (e->button() == Qt::LeftButton) {
            QPoint g = e->globalPosition().toPoint();
            if (dbl) {
                if (Send(WM_NCHITTEST, 0, MAKELPARAM(g.x(), g.y())) == HTCAPTION) {
                    Send(WM_SYSCOMMAND, ::IsZoomed(m_hWnd) ? SC_RESTORE : SC_MAXIMIZE, 0);
                    return;
                }
                Send(WM_LBUTTONDBLCLK, keys, Point(e->position()));
                return;
            }
            LRESULT hit = Send(WM_NCHITTEST, 0, MAKELPARAM(g.x(), g.y()));
            if (hit != HTCLIENT && hit != HTNOWHERE && isWindow() && windowHandle()) {
                Qt::Edges edges;
                if (hit == HTLEFT || hit == HTTOPLEFT || hit == HTBOTTOMLEFT) edges |= Qt::LeftEdge;
                if (hit == HTRIGHT || hit == HTTOPRIGHT || hit == HTBOTTOMRIGHT) edges |= Qt::RightEdge;
                if (hit == HTTOP || hit == HTTOPLEFT || hit == HTTOPRIGHT) edges |= Qt::TopEdge;
                if (hit == HTBOTTOM || hit == HTBOTTOMLEFT || hit == HTBOTTOMRIGHT) edges |= Qt::BottomEdge;
                if (hit == HTCAPTION) {
                    // Where the window manager offers no move of its own (or there is none), the
                    // window follows the pointer itself until the button is released.
                    if (!windowHandle()->startSystemMove()) {
                        m_bDragging = true;
                        m_dragOffset = g - frameGeometry().topLeft();
                    }
                } else if (edges) {
                    windowHandle()->startSystemResize(edges);
                }
                return;
            }
            Send(WM_LBUTTONDOWN, keys, Point(e->position()));
        } else if (e->button() == Qt::RightButton) {
            Send(dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN, keys, Point(e->position()));
        } else if (e->button() == Qt::MiddleButton) {
            Send(WM_MBUTTONDOWN, keys, Point(e->position()));
        }
    }
    // Qt gives a widget the second press of a quick pair as a double-click event instead of a press (by its
    // own timing, which knows nothing of a modal run between them): it is a press here like any other, and
    // IsDoubleClick tells the window's double click. A press Qt did deliver as well is not taken twice.
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (e->timestamp() != 0 && e->timestamp() == m_lastPressEvent) return;
        mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        FeedHookMouse(e, false);
        if (m_bDragging && e->button() == Qt::LeftButton) {
            m_bDragging = false;
            return;
        }
        WPARAM keys = KeyFlags(e->modifiers(), e->buttons());
        if (e->button() == Qt::LeftButton) Send(WM_LBUTTONUP, keys, Point(e->position()));
        else if (e->button() == Qt::RightButton) Send(WM_RBUTTONUP, keys, Point(e->position()));
        else if (e->button() == Qt::MiddleButton) Send(WM_MBUTTONUP, keys, Point(e->position()));
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (m_bDragging) {
            if (e->buttons() & Qt::LeftButton) {
                move(e->globalPosition().toPoint() - m_dragOffset);
                return;
            }
            m_bDragging = false;  // the release went elsewhere
        }
        m_lastMove = QPoint((int)e->position().x(), (int)e->position().y());
        Send(WM_MOUSEMOVE, KeyFlags(e->modifiers(), e->buttons()), Point(e->position()));
        UpdateCursor(e->position().toPoint());
    }
    void UpdateCursor(QPoint pt) {
        WindowRecord* r = Find(m_hWnd);
        CControlUI* c = (r && r->pm) ? r->pm->FindControl(POINT{pt.x(), pt.y()}) : nullptr;
        int id = c ? c->GetCursor() : 0;
        Qt::CursorShape shape = Qt::ArrowCursor;
        switch (id) {
        case IDC_IBEAM: shape = Qt::IBeamCursor; break;
        case IDC_WAIT: shape = Qt::WaitCursor; break;
        case IDC_CROSS: shape = Qt::CrossCursor; break;
        case IDC_UPARROW: shape = Qt::UpArrowCursor; break;
        case IDC_SIZE: case IDC_SIZEALL: shape = Qt::SizeAllCursor; break;
        case IDC_SIZENWSE: shape = Qt::SizeFDiagCursor; break;
        case IDC_SIZENESW: shape = Qt::SizeBDiagCursor; break;
        case IDC_SIZEWE: shape = Qt::SizeHorCursor; break;
        case IDC_SIZENS: shape = Qt::SizeVerCursor; break;
        case IDC_NO: shape = Qt::ForbiddenCursor; break;
        case IDC_HAND: shape = Qt::PointingHandCursor; break;
        default: break;
        }
        if (cursor().shape() != shape) setCursor(shape);
    }
    void leaveEvent(QEvent*) override { Send(WM_MOUSELEAVE, 0, 0); }
    void wheelEvent(QWheelEvent* e) override {
        int delta = e->angleDelta().y();
        if (delta == 0) return;
        QPoint g = e->globalPosition().toPoint();
        // The wheel goes to what lies under the pointer, which the window learns from moves: a window
        // that appeared under a pointer at rest has seen none, so the wheel's place stands as one.
        const QPoint at((int)e->position().x(), (int)e->position().y());
        if (at != m_lastMove) {
            m_lastMove = at;
            Send(WM_MOUSEMOVE, KeyFlags(e->modifiers(), e->buttons()), Point(e->position()));
        }
#ifdef PYR_DUILIB_FEEDS_HOOK
        hook::FeedMouseEvent(WM_MOUSEWHEEL, static_cast<DWORD>(static_cast<WORD>(delta)) << 16, POINT{g.x(), g.y()},
                             EventTime(e));
#endif
        Send(WM_MOUSEWHEEL, MAKEWPARAM((int)KeyFlags(e->modifiers(), e->buttons()), delta), MAKELPARAM(g.x(), g.y()));
    }
    // The keyboard hook sees the key first; a key it swallows does not reach the window. It sees what a
    // low-level hook reports: the set-1 scan code, extended flag and left or right virtual key of the X
    // key code; a key event without one (synthesised, or a key the table lacks) goes by its Qt key.
    static bool Hooked(UINT message, QKeyEvent* e) {
#ifdef PYR_DUILIB_FEEDS_HOOK
        KBDLLHOOKSTRUCT k;
        bool extended = false;
        const quint32 native = e->nativeScanCode();
        if (const set1::Key* key = native > 8 ? set1::ByEvdev(native - 8) : nullptr) {
            const set1::HookCode code = set1::HookCodeOf(*key);
            k.vkCode = key->virtualKey;
            k.scanCode = code.scanCode;
            extended = code.extended;
        } else {
            k.vkCode = VirtualKey(e->key());
            if (!k.vkCode) return false;
            extended = (k.vkCode >= VK_PRIOR && k.vkCode <= VK_DOWN) || k.vkCode == VK_DELETE || k.vkCode == 0x2D;
        }
        k.flags = (extended ? LLKHF_EXTENDED : 0) | ((e->modifiers() & Qt::AltModifier) ? LLKHF_ALTDOWN : 0) |
                  ((message == WM_KEYUP || message == WM_SYSKEYUP) ? LLKHF_UP : 0);
        // When the key happened, not when it is handled: a busy thread does not stretch recorded delays.
        k.time = EventTime(e) ? EventTime(e) : GetTickCount();
        return hook::FeedKeyEvent(message, k);
#else
        (void)message;
        (void)e;
        return false;
#endif
    }

    void keyPressEvent(QKeyEvent* e) override {
        UINT vk = VirtualKey(e->key());
        bool alt = e->modifiers() & Qt::AltModifier;
        if (Hooked(alt ? WM_SYSKEYDOWN : WM_KEYDOWN, e)) return;
        if (vk) Send(alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, 0);
        QString t = e->text();
        if (!t.isEmpty() && !alt) {
            for (char32_t cp : t.toUcs4()) {
                if (cp < 0x20 && cp != '\r') continue;
                Send(WM_CHAR, (WPARAM)cp, 0);
            }
        }
    }
    void keyReleaseEvent(QKeyEvent* e) override {
        // A held key repeats its press and is released once, as Windows reports it; the releases of
        // the X server's auto-repeat pairs are not passed on.
        if (e->isAutoRepeat()) return;
        UINT vk = VirtualKey(e->key());
        UINT message = (e->modifiers() & Qt::AltModifier) ? WM_SYSKEYUP : WM_KEYUP;
        if (Hooked(message, e)) return;
        if (vk) Send(message, vk, 0);
    }
    // Tab and Shift+Tab are keys of the window's controls (an edit leaves by them), not Qt's focus chain.
    bool focusNextPrevChild(bool) override { return false; }
    void focusInEvent(QFocusEvent*) override { Send(WM_SETFOCUS, 0, 0); }
    void focusOutEvent(QFocusEvent*) override { Send(WM_KILLFOCUS, 0, 0); }
    void resizeEvent(QResizeEvent*) override {
        WPARAM kind = isMinimized() ? 1 : (isMaximized() ? 2 : 0);
        Send(WM_SIZE, kind, MAKELPARAM(width(), height()));
        ApplyRoundCorner();
    }
    void moveEvent(QMoveEvent*) override { Send(WM_MOVE, 0, MAKELPARAM(x(), y())); }
    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::ActivationChange) {
            bool active = isActiveWindow();
            // A window that a modal run disables passes its activation (a window manager's focus of a newly
            // mapped window, a switch to it) on to the modal window, as Windows never activates it.
            if (active && isWindow() && !isEnabled()) {
                QPointer<QWidget> guard(this);
                HWND h = m_hWnd;
                QMetaObject::invokeMethod(this, [guard, h] {
                    if (guard && guard->isActiveWindow() && !guard->isEnabled()) RaiseModalOf(h);
                }, Qt::QueuedConnection);
            }
            Send(WM_NCACTIVATE, active ? 1 : 0, 0);
            Send(WM_ACTIVATE, active ? WA_ACTIVE : WA_INACTIVE, 0);
        }
        // A press after a modal run is a click of its own, never the second half of a double click with the
        // press that opened the run (a button takes no click from a double click's second press).
        if (e->type() == QEvent::EnabledChange) m_lastButton = Qt::NoButton;
        QWidget::changeEvent(e);
    }
    void closeEvent(QCloseEvent* e) override {
        // The window system asks to close: that is the system close command; the window decides.
        e->ignore();
        if (::IsWindow(m_hWnd)) Send(WM_SYSCOMMAND, SC_CLOSE, 0);
    }
    bool event(QEvent* e) override {
        // A press on a window that a modal run disabled brings the modal window to the front, as a
        // click on a disabled owner does on Windows.
        if ((e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) && isWindow() &&
            !isEnabled()) {
            RaiseModalOf(m_hWnd);
            return true;
        }
        if (e->type() == QEvent::ToolTip) {
            auto* he = static_cast<QHelpEvent*>(e);
            WindowRecord* r = Find(m_hWnd);
            CControlUI* c = (r && r->pm) ? r->pm->FindControl(POINT{he->pos().x(), he->pos().y()}) : nullptr;
            CDuiString tip;
            if (c) {
                auto* cb = dynamic_cast<IToolTipCallBack*>(r->wnd);
                tip = cb ? cb->GetToolTip(c) : c->GetToolTip();
            }
            if (tip.IsEmpty()) QToolTip::hideText();
            else QToolTip::showText(he->globalPos(), QString::fromUtf8(tip.GetData()), this);
            return true;
        }
        return QWidget::event(e);
    }
    void showEvent(QShowEvent* e) override {
        // Moving to a screen of another DPI is reported as WM_DPICHANGED.
        if (!m_bScreenWatched && isWindow() && windowHandle()) {
            m_bScreenWatched = true;
            HWND h = m_hWnd;
            QObject::connect(windowHandle(), &QWindow::screenChanged, this, [this, h](QScreen* s) {
                if (!s || !::IsWindow(h)) return;
                int dpi = CDPI::NormalizeDPI((int)std::lround(s->logicalDotsPerInch()));
                WindowRecord* r = Find(h);
                int old = (r && r->pm) ? r->pm->GetDPI() : 96;
                if (dpi == old) return;
                QRect g = frameGeometry();
                RECT suggested{g.left(), g.top(), g.left() + g.width() * dpi / old, g.top() + g.height() * dpi / old};
                ::SendMessage(h, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), (LPARAM)&suggested);
            });
        }
        QWidget::showEvent(e);
    }
    // What Qt draws under a top-level window's paint unless told that the paint covers it all: the
    // palette's window brush, stored as it is.
    void FillUncovered(const QRegion& region) {
        if (region.isEmpty() || !isWindow()) return;
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        const QBrush brush = palette().brush(QPalette::Window);
        for (const QRect& part : region) p.fillRect(part, brush);
    }
    void paintEvent(QPaintEvent* e) override {
        WindowRecord* r = Find(m_hWnd);
        if (!r || !r->pm) return FillUncovered(e->region());
        if (r->pm->IsFirstLayoutPending()) {
            FillUncovered(e->region());
            // "windowinit" handlers may do anything (open windows, hide this one): not inside a paint.
            QPointer<QWidget> guard(this);
            HWND h = m_hWnd;
            QMetaObject::invokeMethod(this, [guard, h]() {
                WindowRecord* rec = Find(h);
                if (!guard || !rec || !rec->pm) return;
                rec->pm->Render();
                guard->update();
            }, Qt::QueuedConnection);
            return;
        }
        r->pm->Render();
        const QImage& buf = r->pm->GetBackBuffer();
        // Into the backing store's image (this window unmoved in it, no shared painter) the copy needs no
        // painter; a grab, a scaled store or another format takes the painter.
        const QRect whole(0, 0, buf.width(), buf.height());
        // A window larger than its buffer (a resize not laid out yet) shows the background past it.
        if (!whole.contains(e->region().boundingRect())) FillUncovered(e->region().subtracted(whole));
        QPoint offset;
        QPaintDevice* target = redirected(&offset);
        if (target && target->devType() == QInternal::Image && offset.isNull() && !sharedPainter() &&
            CopyImageRegion(*static_cast<QImage*>(target), buf, e->region()))
            return;
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect& part : e->region()) {
            QRect area = part & whole;
            p.drawImage(area, buf, area);
        }
    }

public:
    // Hidden, and without its native window: the next show makes a new one.
    void DropNativeWindow() {
        hide();
        destroy();
        m_bScreenWatched = false;
    }
    void ApplyRoundCorner() {
        WindowRecord* r = Find(m_hWnd);
        if (!r || !r->pm || !isWindow()) return;
        if (QGuiApplication::platformName() == "offscreen") return;  // no window shapes there
        SIZE rc = r->pm->GetDPIObj()->Scale(r->pm->GetRoundCorner());
        if (rc.cx <= 0 && rc.cy <= 0) return;
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, width(), height()), rc.cx / 2.0, rc.cy / 2.0);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }

private:
    HWND m_hWnd;
    bool m_bScreenWatched = false;
    bool m_bDragging = false;
    QPoint m_dragOffset;  // from the window's top left corner to the pointer, while dragging
    Qt::MouseButton m_lastButton = Qt::NoButton;
    ulong m_lastPress = 0;
    ulong m_lastPressEvent = 0;  // the stamp of the last press taken, of either kind
    QPoint m_lastMove{-1, -1};  // where the last move told the window the pointer was
    QPointF m_lastPos;
};

// Control timers of a window become window timers on its handle.
class WindowTimerSink : public ITimerSink {
public:
    explicit WindowTimerSink(HWND h) : m_hWnd(h) {}
    bool ArmTimer(UINT_PTR id, UINT elapse) override { return ::SetTimer(m_hWnd, id, elapse) != 0; }
    void DisarmTimer(UINT_PTR id) override { ::KillTimer(m_hWnd, id); }

private:
    HWND m_hWnd;
};

void AttachPaintManagerToWindow(CPaintManagerUI* pm, HWND hWnd) {
    WindowRecord* r = Find(hWnd);
    if (!r) return;
    r->pm = pm;
    pm->SetOwnedTimerSink(std::make_unique<WindowTimerSink>(hWnd));
    QPointer<QWidget> widget = r->widget;
    pm->SetInvalidateHandler([widget](const RECT& rc) {
        if (!widget) return;
        if (rc.right <= rc.left || rc.bottom <= rc.top) widget->update();
        else widget->update(QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top));
    });
    if (QWidget* w = r->widget.data()) pm->SetClientSize(w->width(), w->height());
}

void DetachPaintManagerFromWindow(CPaintManagerUI* pm) {
    for (auto& entry : Records())
        if (entry.second.pm == pm) entry.second.pm = nullptr;
    pm->SetInvalidateHandler(nullptr);
    pm->SetTimerSink(nullptr);
}

CPaintManagerUI* GetWindowPaintManager(HWND hWnd) {
    WindowRecord* r = Find(hWnd);
    return r ? r->pm : nullptr;
}

bool SaveWindowSnapshot(HWND hWnd, LPCTSTR pstrPngPath) {
    CPaintManagerUI* pm = GetWindowPaintManager(hWnd);
    return pm && pm->SaveSnapshot(pstrPngPath);
}

// ---------------------------------------------------------------------------------------------
namespace {

void OnNativeWindowGone(HWND h) {
    WindowRecord* r = Find(h);
    if (!r || r->destroying) return;
    PYR_LOG_INFO("UI: window \"%s\": its native window was destroyed by another program", r->text.c_str());
    ::SendMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0);
    // Behind a close that the window posted to itself.
    if (Find(h)) ::PostMessage(h, NativeGoneCheckMessage(), 0, 0);
}

void AfterNativeWindowGone(HWND h) {
    WindowRecord* r = Find(h);
    if (!r || r->destroying) return;
    if (std::find(ModalStack().begin(), ModalStack().end(), h) != ModalStack().end()) {
        PYR_LOG_INFO("UI: window \"%s\" kept its modal run after its close: ended", r->text.c_str());
        ::DestroyWindow(h);
        return;
    }
    auto* w = static_cast<CDuiWidget*>(r->widget.data());
    if (!w) return;
    const bool visible = w->isVisible(), minimized = w->isMinimized();
    w->DropNativeWindow();
    if (visible) ::ShowWindow(h, minimized ? SW_SHOWMINIMIZED : SW_SHOWNOACTIVATE);
}

}  // namespace

CWindowWnd::CWindowWnd() = default;

CWindowWnd::~CWindowWnd() {
    // An object deleted with its window still open takes the window with it, quietly.
    if (m_hWnd) {
        HWND h = m_hWnd;
        m_hWnd = nullptr;
        WindowRecord* r = Find(h);
        if (r) {
            if (r->widget) r->widget->deleteLater();
            if (r->widget) r->widget->hide();
            Records().erase(h);
        }
        DestroyWindowHandle(h);
    }
    if (m_pModal) m_pModal->done = true;
}

QWidget* CWindowWnd::GetWidget() const { return WidgetOf(m_hWnd); }

CWindowWnd* CWindowWnd::FromHandle(HWND hWnd) {
    WindowRecord* r = Find(hWnd);
    return r ? r->wnd : nullptr;
}

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, const RECT rc, HMENU hMenu) {
    return Create(hwndParent, pstrName, dwStyle, dwExStyle, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, hMenu);
}

HWND CWindowWnd::CreateDuiWindow(HWND hwndParent, LPCTSTR pstrWindowName, DWORD dwStyle, DWORD dwExStyle) {
    return Create(hwndParent, pstrWindowName, dwStyle, dwExStyle, 0, 0, 0, 0, nullptr);
}

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x, int y, int cx, int cy, HMENU) {
    if (m_hWnd) return m_hWnd;
    HWND h = CreateWindowHandle(this);
    if (!h) return nullptr;
    bool child = (dwStyle & WS_CHILD) != 0;
    QWidget* parentWidget = child ? WidgetOf(hwndParent) : nullptr;
    Qt::WindowFlags flags = Qt::Widget;
    if (!child) {
        flags = Qt::Window | Qt::FramelessWindowHint;
        if (dwExStyle & WS_EX_TOOLWINDOW) flags |= Qt::Tool;
        if (dwExStyle & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
        if (dwExStyle & WS_EX_NOACTIVATE) flags |= Qt::WindowDoesNotAcceptFocus;
    }
    auto* widget = new CDuiWidget(h, parentWidget, flags);
    if (!child && (dwExStyle & WS_EX_NOACTIVATE)) widget->setAttribute(Qt::WA_ShowWithoutActivating);
    widget->setWindowTitle(QString::fromUtf8(pstrName ? pstrName : ""));
    WindowRecord rec;
    rec.wnd = this;
    rec.widget = widget;
    rec.owner = hwndParent;
    rec.style = dwStyle;
    rec.exStyle = dwExStyle;
    rec.text = pstrName ? pstrName : "";
    Records()[h] = rec;
    m_hWnd = h;
    NameOwner(h);
    NativeDestroyWatch::Install();
    int px = (x == CW_USEDEFAULT) ? 0 : x, py = (y == CW_USEDEFAULT) ? 0 : y;
    int w = (cx == CW_USEDEFAULT || cx <= 0) ? 0 : cx, hh = (cy == CW_USEDEFAULT || cy <= 0) ? 0 : cy;
    widget->setGeometry(px, py, std::max(1, w), std::max(1, hh));
    if (::SendMessage(h, WM_CREATE, 0, 0) == -1) {
        ::DestroyWindow(h);
        return nullptr;
    }
    if (!IsWindow(h)) return nullptr;
    if (dwStyle & WS_VISIBLE) ShowWindow(true, !(dwExStyle & WS_EX_NOACTIVATE));
    return h;
}

void CWindowWnd::ShowWindow(bool bShow, bool bTakeFocus) {
    ::ShowWindow(m_hWnd, bShow ? (bTakeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

UINT CWindowWnd::ShowModal() {
    HWND self = m_hWnd;
    if (!self) return (UINT)-1;
    WindowRecord* r = Find(self);
    HWND owner = r ? r->owner : nullptr;
    auto state = std::make_shared<ModalState>();
    state->result = (UINT)-1;
    m_pModal = state;
    if (owner && IsWindow(owner)) ::EnableWindow(owner, FALSE);
    ModalStack().push_back(self);
    ShowWindow(true, true);
    // The object may delete itself when its window goes: only the shared state is used after this.
    RunModalLoop(nullptr, [state]() { return state->done; });
    std::erase(ModalStack(), self);
    if (owner && IsWindow(owner)) {
        ::EnableWindow(owner, TRUE);
        ::SetForegroundWindow(owner);
    }
    return state->result;
}

void CWindowWnd::Close(UINT nRet) {
    if (!m_hWnd || !IsWindow(m_hWnd)) return;
    ::PostMessage(m_hWnd, WM_CLOSE, (WPARAM)nRet, 0);
}

void CWindowWnd::CenterWindow() {
    QWidget* w = GetWidget();
    if (!w || !w->isWindow()) return;
    WindowRecord* r = Find(m_hWnd);
    QRect area;
    QWidget* ownerWidget = r ? WidgetOf(r->owner) : nullptr;
    if (ownerWidget && ownerWidget->isVisible() && !ownerWidget->isMinimized()) area = ownerWidget->frameGeometry();
    else if (QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen()) area = s->availableGeometry();
    if (area.isEmpty()) return;
    QRect g = w->frameGeometry();
    int x = area.left() + (area.width() - g.width()) / 2;
    int y = area.top() + (area.height() - g.height()) / 2;
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        QRect scr = s->availableGeometry();
        x = std::clamp(x, scr.left(), std::max(scr.left(), scr.right() - g.width()));
        y = std::clamp(y, scr.top(), std::max(scr.top(), scr.bottom() - g.height()));
    }
    w->move(x, y);
}

void CWindowWnd::SetIcon(UINT) {}

// A hidden widget gets its resize event only when shown; the paint manager learns the size now.
static void SyncClientSize(HWND h) {
    WindowRecord* r = Find(h);
    if (!r || !r->widget || !r->pm) return;
    QWidget* w = r->widget.data();
    SIZE sz = r->pm->GetClientSize();
    if (sz.cx != w->width() || sz.cy != w->height()) r->pm->SetClientSize(w->width(), w->height());
}

void CWindowWnd::ResizeClient(int cx, int cy) {
    QWidget* w = GetWidget();
    if (!w) return;
    w->resize(cx < 0 ? w->width() : cx, cy < 0 ? w->height() : cy);
    SyncClientSize(m_hWnd);
}

LRESULT CWindowWnd::SendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) { return ::SendMessage(m_hWnd, uMsg, wParam, lParam); }
LRESULT CWindowWnd::PostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) { return ::PostMessage(m_hWnd, uMsg, wParam, lParam); }

LRESULT CWindowWnd::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == NativeGoneCheckMessage()) {
        AfterNativeWindowGone(hwnd);
        return 0;
    }
    if (msg == WM_CLOSE && m_pModal) m_pModal->result = (UINT)wParam;
    if (msg == WM_NCDESTROY) {
        LRESULT r = HandleMessage(msg, wParam, lParam);
        m_hWnd = nullptr;
        std::shared_ptr<ModalState> modal = m_pModal;
        if (modal) modal->done = true;
        // The object may delete itself here.
        OnFinalMessage(hwnd);
        return r;
    }
    LRESULT r = HandleMessage(msg, wParam, lParam);
    return r;
}

LRESULT CWindowWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) { return ::DefWindowProc(m_hWnd, uMsg, wParam, lParam); }

void CWindowWnd::OnFinalMessage(HWND) {}

// ---------------------------------------------------------------------------------------------
bool CNotifyPump::AddVirtualWnd(CDuiString strName, CNotifyPump* pObject) {
    if (!pObject) return false;
    return m_VirtualWndMap.emplace(FoldCase(strName), pObject).second;
}

bool CNotifyPump::RemoveVirtualWnd(CDuiString strName) { return m_VirtualWndMap.erase(FoldCase(strName)) > 0; }

const DUI_MSGMAP* CNotifyPump::GetThisMessageMap() {
    static const DUI_MSGMAP_ENTRY entries[] = {{nullptr, nullptr, nullptr}};
    static const DUI_MSGMAP map = {nullptr, entries};
    return &map;
}

const DUI_MSGMAP* CNotifyPump::GetMessageMap() const { return GetThisMessageMap(); }

bool CNotifyPump::LoopDispatch(TNotifyUI& msg) {
    CDuiString senderName = msg.pSender ? msg.pSender->GetName() : CDuiString();
    for (const DUI_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const DUI_MSGMAP_ENTRY* e = map->lpEntries; e && e->pfn; ++e) {
            if (strcmp(e->sMsgType, msg.sType) != 0) continue;
            if (e->sCtrlName && !StrEqNoCase(e->sCtrlName, senderName)) continue;
            e->pfn(this, msg);
            return true;
        }
        if (!map->pfnGetBaseMap) break;
    }
    return false;
}

void CNotifyPump::NotifyPump(TNotifyUI& msg) {
    if (!msg.sVirtualWnd.IsEmpty()) {
        auto it = m_VirtualWndMap.find(FoldCase(msg.sVirtualWnd));
        if (it != m_VirtualWndMap.end() && it->second->LoopDispatch(msg)) return;
    }
    LoopDispatch(msg);
}

CDuiString IToolTipCallBack::GetToolTip(CControlUI* pControl) {
    if (!pControl) return CDuiString();
    CDuiString title = pControl->GetUserToolTitle(), text = pControl->GetUserToolText();
    if (!title.IsEmpty() || !text.IsEmpty()) return title.IsEmpty() ? text : (text.IsEmpty() ? title : title + "\n" + text);
    return pControl->GetToolTip();
}

// ---------------------------------------------------------------------------------------------
DUI_BEGIN_MESSAGE_MAP(WindowImplBase, CNotifyPump)
DUI_ON_MSGTYPE(DUI_MSGTYPE_CLICK, OnClick)
DUI_END_MESSAGE_MAP()

WindowImplBase::WindowImplBase() = default;

WindowImplBase::~WindowImplBase() {
    m_pm.RemovePreMessageFilter(this);
    m_pm.RemoveNotifier(this);
}

void WindowImplBase::OnFinalMessage(HWND) {
    m_pm.RemovePreMessageFilter(this);
    m_pm.RemoveNotifier(this);
    m_pm.RemoveAllTimers();
    DetachPaintManagerFromWindow(&m_pm);
}

void WindowImplBase::Notify(TNotifyUI& msg) { NotifyPump(msg); }

void WindowImplBase::OnClick(TNotifyUI& msg) {
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (name == "minbtn") SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    else if (name == "maxbtn") SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    else if (name == "restorebtn") SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
}

BOOL WindowImplBase::IsInStaticControl(CControlUI* pControl) {
    if (!pControl) return TRUE;
    static const char* interactive[] = {DUI_CTR_BUTTON, DUI_CTR_EDIT, DUI_CTR_SLIDER, DUI_CTR_COMBO, DUI_CTR_LISTITEM,
                                        DUI_CTR_COLORPALETTE, DUI_CTR_LIST};
    for (const char* i : interactive)
        if (pControl->GetInterface(i)) return FALSE;
    return TRUE;
}

LRESULT WindowImplBase::ResponseDefaultKeyEvent(WPARAM) { return FALSE; }
CControlUI* WindowImplBase::CreateControl(LPCTSTR) { return nullptr; }
LPCTSTR WindowImplBase::QueryControlText(LPCTSTR, LPCTSTR) { return nullptr; }

LRESULT WindowImplBase::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) {
    if (uMsg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
        LRESULT r = ResponseDefaultKeyEvent(wParam);
        bHandled = r != 0;
        return r;
    }
    return FALSE;
}

LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }
LRESULT WindowImplBase::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }

LRESULT WindowImplBase::OnNcActivate(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
    if (::IsIconic(m_hWnd)) bHandled = FALSE;
    return wParam == 0 ? TRUE : FALSE;
}

LRESULT WindowImplBase::OnNcCalcSize(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
LRESULT WindowImplBase::OnNcPaint(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

LRESULT WindowImplBase::OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL&) {
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ::ScreenToClient(m_hWnd, &pt);
    RECT rcClient;
    ::GetClientRect(m_hWnd, &rcClient);
    if (!::IsZoomed(m_hWnd)) {
        RECT box = m_pm.GetDPIObj()->Scale(m_pm.GetSizeBox());
        if (pt.y < rcClient.top + box.top) {
            if (pt.x < rcClient.left + box.left) return HTTOPLEFT;
            if (pt.x > rcClient.right - box.right) return HTTOPRIGHT;
            return HTTOP;
        }
        if (pt.y > rcClient.bottom - box.bottom) {
            if (pt.x < rcClient.left + box.left) return HTBOTTOMLEFT;
            if (pt.x > rcClient.right - box.right) return HTBOTTOMRIGHT;
            return HTBOTTOM;
        }
        if (pt.x < rcClient.left + box.left) return HTLEFT;
        if (pt.x > rcClient.right - box.right) return HTRIGHT;
    }
    RECT cap = m_pm.GetDPIObj()->Scale(m_pm.GetCaptionRect());
    if (pt.x >= rcClient.left + cap.left && pt.x < rcClient.right - cap.right && pt.y >= cap.top && pt.y < cap.bottom) {
        CControlUI* p = m_pm.FindControl(pt);
        if (IsInStaticControl(p)) return HTCAPTION;
    }
    return HTCLIENT;
}

LRESULT WindowImplBase::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
    auto* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
    if (!mmi) { bHandled = FALSE; return 0; }
    SIZE mn = m_pm.GetDPIObj()->Scale(m_pm.GetMinInfo());
    SIZE mx = m_pm.GetDPIObj()->Scale(m_pm.GetMaxInfo());
    if (mn.cx > 0) mmi->ptMinTrackSize.x = mn.cx;
    if (mn.cy > 0) mmi->ptMinTrackSize.y = mn.cy;
    if (mx.cx > 0) mmi->ptMaxTrackSize.x = mx.cx;
    if (mx.cy > 0) mmi->ptMaxTrackSize.y = mx.cy;
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnMouseWheel(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }
LRESULT WindowImplBase::OnMouseHover(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }
LRESULT WindowImplBase::OnSize(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }
LRESULT WindowImplBase::OnChar(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }

LRESULT WindowImplBase::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (wParam == SC_CLOSE) {
        SendMessage(WM_CLOSE, 0, 0);
        bHandled = TRUE;
        return 0;
    }
    BOOL bZoomed = ::IsZoomed(m_hWnd);
    LRESULT lRes = ::DefWindowProc(m_hWnd, uMsg, wParam, lParam);
    if (::IsZoomed(m_hWnd) != bZoomed) {
        CControlUI* maxbtn = m_pm.FindControl("maxbtn");
        CControlUI* restorebtn = m_pm.FindControl("restorebtn");
        if (maxbtn) maxbtn->SetVisible(bZoomed ? true : false);
        if (restorebtn) restorebtn->SetVisible(bZoomed ? false : true);
    }
    return lRes;
}

LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
    LONG style = ::GetWindowLong(m_hWnd, GWL_STYLE);
    ::SetWindowLong(m_hWnd, GWL_STYLE, (LONG)((DWORD)style & ~WS_CAPTION) | (LONG)(WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
    m_pm.Init(m_hWnd, GetWindowClassName());
    m_pm.AddPreMessageFilter(this);
    CDuiString folder = GetSkinFolder();
    if (!folder.IsEmpty()) CPaintManagerUI::SetResourcePath(CPaintManagerUI::GetInstancePath() + folder);
    CDialogBuilder builder;
    CDuiString skin = GetSkinFile();
    CDuiString type = GetSkinType();
    CControlUI* pRoot = builder.Create(skin.GetData(), type.IsEmpty() ? nullptr : type.GetData(), this, &m_pm);
    if (!pRoot) {
        PYR_LOG_ERROR("UI: window \"%s\": skin \"%s\" cannot be built: %s", GetWindowClassName(), skin.GetData(),
                builder.GetLastErrorMessage().c_str());
        return -1;
    }
    m_pm.AttachDialog(pRoot);
    m_pm.AddNotifier(this);
    SIZE init = m_pm.GetInitSize();
    if (init.cx > 0 && init.cy > 0) ResizeClient(init.cx, init.cy);
    SIZE mn = m_pm.GetDPIObj()->Scale(m_pm.GetMinInfo());
    if (QWidget* w = GetWidget(); w && w->isWindow() && (mn.cx > 0 || mn.cy > 0)) w->setMinimumSize(mn.cx, mn.cy);
    InitWindow();
    return 0;
}

LRESULT WindowImplBase::OnKeyDown(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }
LRESULT WindowImplBase::OnKillFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }
LRESULT WindowImplBase::OnSetFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }
LRESULT WindowImplBase::OnLButtonDown(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }
LRESULT WindowImplBase::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }
LRESULT WindowImplBase::OnMouseMove(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }
LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL& bHandled) { bHandled = FALSE; return 0; }
LONG WindowImplBase::GetStyle() { return (LONG)(UI_WNDSTYLE_FRAME & ~WS_CAPTION); }

LRESULT WindowImplBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    LRESULT lRes = 0;
    if (uMsg == WM_KEYDOWN || uMsg == WM_KEYUP || uMsg == WM_CHAR || uMsg == WM_SYSKEYDOWN) {
        if (m_pm.PreMessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
    }
    BOOL bHandled = TRUE;
    switch (uMsg) {
    case WM_CREATE: lRes = OnCreate(uMsg, wParam, lParam, bHandled); break;
    case WM_CLOSE: lRes = OnClose(uMsg, wParam, lParam, bHandled); break;
    case WM_DESTROY: lRes = OnDestroy(uMsg, wParam, lParam, bHandled); break;
    case WM_NCACTIVATE: lRes = OnNcActivate(uMsg, wParam, lParam, bHandled); break;
    case WM_NCCALCSIZE: lRes = OnNcCalcSize(uMsg, wParam, lParam, bHandled); break;
    case WM_NCPAINT: lRes = OnNcPaint(uMsg, wParam, lParam, bHandled); break;
    case WM_NCHITTEST: lRes = OnNcHitTest(uMsg, wParam, lParam, bHandled); break;
    case WM_GETMINMAXINFO: lRes = OnGetMinMaxInfo(uMsg, wParam, lParam, bHandled); break;
    case WM_MOUSEWHEEL: lRes = OnMouseWheel(uMsg, wParam, lParam, bHandled); break;
    case WM_SIZE: lRes = OnSize(uMsg, wParam, lParam, bHandled); break;
    case WM_CHAR: lRes = OnChar(uMsg, wParam, lParam, bHandled); break;
    case WM_SYSCOMMAND: lRes = OnSysCommand(uMsg, wParam, lParam, bHandled); break;
    case WM_KEYDOWN: lRes = OnKeyDown(uMsg, wParam, lParam, bHandled); break;
    case WM_KILLFOCUS: lRes = OnKillFocus(uMsg, wParam, lParam, bHandled); break;
    case WM_SETFOCUS: lRes = OnSetFocus(uMsg, wParam, lParam, bHandled); break;
    case WM_LBUTTONUP: lRes = OnLButtonUp(uMsg, wParam, lParam, bHandled); break;
    case WM_LBUTTONDOWN: lRes = OnLButtonDown(uMsg, wParam, lParam, bHandled); break;
    case WM_MOUSEMOVE: lRes = OnMouseMove(uMsg, wParam, lParam, bHandled); break;
    case WM_MOUSEHOVER: lRes = OnMouseHover(uMsg, wParam, lParam, bHandled); break;
    default: bHandled = FALSE; break;
    }
    if (bHandled) return lRes;
    lRes = HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    if (bHandled) return lRes;
    if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

}  // namespace DuiLib

// -------------------------------------------------------------------------------------------------
// Win32 window functions over the library's windows.
using DuiLib::Find;
using DuiLib::WidgetOf;

// The offscreen platform keeps no stacking order. A window that a modal run disables puts its modal
// window back over it.
static void RaiseWindow(QWidget* w) {
    if (QGuiApplication::platformName() != "offscreen") w->raise();
    if (!w->isWindow() || w->isEnabled()) return;
    for (auto& e : DuiLib::Records())
        if (e.second.widget == w) DuiLib::RaiseModalOf(e.first);
}

// Topmost or not. Changing the flags of a mapped window makes Qt build a new native window (a new X
// window, a jumping taskbar entry), so a shown window is only raised; its flag changes while it is hidden.
static void SetStaysOnTop(QWidget* w, bool top) {
    if (!w->isWindow() || w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == top) return;
    if (!w->isVisible()) {
        w->setWindowFlag(Qt::WindowStaysOnTopHint, top);
        return;
    }
    if (top) RaiseWindow(w);
}

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
    QWidget* w = WidgetOf(hWnd);
    if (!w) return FALSE;
    BOOL was = w->isVisible();
    if (nCmdShow != SW_HIDE) DuiLib::NameOwner(hWnd);
    switch (nCmdShow) {
    case SW_HIDE: w->hide(); break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE: w->showMinimized(); break;
    case SW_SHOWMAXIMIZED: w->showMaximized(); break;
    case SW_RESTORE:
    case SW_SHOWNORMAL: w->showNormal(); if (w->isWindow()) { w->activateWindow(); RaiseWindow(w); } break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA: {
        w->setAttribute(Qt::WA_ShowWithoutActivating, true);
        // A window shown again would carry the time of the last input as its user time, and the window
        // manager would focus it: the platform window is told itself that this show is not to activate.
        QWindow* native = w->isWindow() ? (w->winId(), w->windowHandle()) : nullptr;
        if (native) native->setProperty("_q_showWithoutActivating", true);
        w->show();
        if (native) native->setProperty("_q_showWithoutActivating", QVariant());
        w->setAttribute(Qt::WA_ShowWithoutActivating, false);
        break;
    }
    default: w->show(); if (w->isWindow()) w->activateWindow(); break;
    }
    // An owner brought to the front while a modal run disables it puts the modal window over it.
    if (w->isWindow() && !w->isEnabled() && nCmdShow != SW_HIDE && nCmdShow != SW_SHOWNOACTIVATE && nCmdShow != SW_SHOWNA)
        DuiLib::RaiseModalOf(hWnd);
    if (w->isVisible()) {
        // The first layout (and "windowinit") happens even where nothing is painted.
        QPointer<QWidget> guard(w);
        QMetaObject::invokeMethod(w, [guard, hWnd]() {
            if (!guard) return;
            DuiLib::WindowRecord* r = Find(hWnd);
            if (r && r->pm) r->pm->Render();
            guard->update();
        }, Qt::QueuedConnection);
    }
    return was;
}

BOOL IsWindowVisible(HWND hWnd) {
    QWidget* w = WidgetOf(hWnd);
    return w && w->isVisible();
}

BOOL IsIconic(HWND hWnd) {
    QWidget* w = WidgetOf(hWnd);
    return w && w->isMinimized();
}

UINT GetDoubleClickTime() { return static_cast<UINT>(QGuiApplication::styleHints()->mouseDoubleClickInterval()); }

BOOL IsZoomed(HWND hWnd) {
    QWidget* w = WidgetOf(hWnd);
    return w && w->isMaximized();
}

BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
    QWidget* w = WidgetOf(hWnd);
    if (!w) return FALSE;
    if (!(uFlags & SWP_NOZORDER) && w->isWindow() && (hWndInsertAfter == HWND_TOPMOST || hWndInsertAfter == HWND_NOTOPMOST))
        SetStaysOnTop(w, hWndInsertAfter == HWND_TOPMOST);
    if (!(uFlags & SWP_NOMOVE)) w->move(X, Y);
    if (!(uFlags & SWP_NOSIZE)) {
        w->resize(std::max(0, cx), std::max(0, cy));
        DuiLib::SyncClientSize(hWnd);
    }
    if (uFlags & SWP_SHOWWINDOW) ShowWindow(hWnd, (uFlags & SWP_NOACTIVATE) ? SW_SHOWNOACTIVATE : SW_SHOW);
    if (uFlags & SWP_HIDEWINDOW) w->hide();
    return TRUE;
}

BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL) {
    return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL GetWindowRect(HWND hWnd, RECT* r) {
    QWidget* w = WidgetOf(hWnd);
    if (!w || !r) return FALSE;
    QPoint tl = w->isWindow() ? w->frameGeometry().topLeft() : w->mapToGlobal(QPoint(0, 0));
    QSize sz = w->isWindow() ? w->frameGeometry().size() : w->size();
    *r = RECT{tl.x(), tl.y(), tl.x() + sz.width(), tl.y() + sz.height()};
    return TRUE;
}

BOOL GetClientRect(HWND hWnd, RECT* r) {
    QWidget* w = WidgetOf(hWnd);
    if (!w || !r) return FALSE;
    *r = RECT{0, 0, w->width(), w->height()};
    return TRUE;
}

BOOL ClientToScreen(HWND hWnd, POINT* p) {
    QWidget* w = WidgetOf(hWnd);
    if (!w || !p) return FALSE;
    QPoint g = w->mapToGlobal(QPoint(p->x, p->y));
    *p = POINT{g.x(), g.y()};
    return TRUE;
}

BOOL ScreenToClient(HWND hWnd, POINT* p) {
    QWidget* w = WidgetOf(hWnd);
    if (!w || !p) return FALSE;
    QPoint l = w->mapFromGlobal(QPoint(p->x, p->y));
    *p = POINT{l.x(), l.y()};
    return TRUE;
}

// Only the chain of child windows counts: a popup is no child of its owner.
BOOL IsChild(HWND hWndParent, HWND hWnd) {
    for (HWND h = hWnd; h;) {
        DuiLib::WindowRecord* r = Find(h);
        if (!r || !(r->style & WS_CHILD)) return FALSE;
        h = r->owner;
        if (h == hWndParent) return TRUE;
    }
    return FALSE;
}

HWND GetParent(HWND hWnd) {
    DuiLib::WindowRecord* r = Find(hWnd);
    if (!r) return nullptr;
    return r->owner;
}

BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
    QWidget* w = WidgetOf(hWnd);
    if (!w) return FALSE;
    BOOL wasDisabled = !w->isEnabled();
    w->setEnabled(bEnable != FALSE);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hWnd) {
    QWidget* w = WidgetOf(hWnd);
    return w && w->isEnabled();
}

BOOL DestroyWindow(HWND hWnd) {
    DuiLib::WindowRecord* r = Find(hWnd);
    if (!r || r->destroying) return FALSE;
    r->destroying = true;
    // Owned and child windows go first.
    std::vector<HWND> dependants;
    for (auto& e : DuiLib::Records())
        if (e.second.owner == hWnd && !e.second.destroying) dependants.push_back(e.first);
    for (HWND d : dependants) DestroyWindow(d);
    r = Find(hWnd);
    if (!r) return FALSE;
    ::SendMessage(hWnd, WM_DESTROY, 0, 0);
    r = Find(hWnd);
    if (!r) return FALSE;
    DuiLib::CWindowWnd* wnd = r->wnd;
    QPointer<QWidget> widget = r->widget;
    if (r->pm) DuiLib::DetachPaintManagerFromWindow(r->pm);
    if (widget) {
        widget->hide();
        widget->deleteLater();
    }
    DuiLib::Records().erase(hWnd);
    DestroyWindowHandle(hWnd);
    if (wnd) wnd->WindowProc(hWnd, WM_NCDESTROY, 0, 0);
    return TRUE;
}

BOOL SetForegroundWindow(HWND hWnd) {
    QWidget* w = WidgetOf(hWnd);
    if (!w) return FALSE;
    QWidget* top = w->window();
    top->activateWindow();
    RaiseWindow(top);
    return TRUE;
}

HWND GetForegroundWindowOfProcess() {
    QWidget* active = QApplication::activeWindow();
    for (auto& e : DuiLib::Records())
        if (e.second.widget == active) return e.first;
    return nullptr;
}

BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL) {
    DuiLib::WindowRecord* r = Find(hWnd);
    if (!r) return FALSE;
    if (r->pm) {
        if (lpRect) r->pm->Invalidate(*lpRect);
        else r->pm->Invalidate();
    } else if (r->widget) {
        r->widget->update();
    }
    return TRUE;
}

BOOL UpdateWindow(HWND hWnd) {
    QWidget* w = WidgetOf(hWnd);
    if (!w) return FALSE;
    w->repaint();
    return TRUE;
}

BOOL SetWindowText(HWND hWnd, const char* text) {
    DuiLib::WindowRecord* r = Find(hWnd);
    if (!r) return FALSE;
    r->text = text ? text : "";
    if (r->widget) r->widget->setWindowTitle(QString::fromUtf8(r->text.c_str()));
    return TRUE;
}

int GetWindowText(HWND hWnd, char* buf, int maxCount) {
    DuiLib::WindowRecord* r = Find(hWnd);
    if (!r || !buf || maxCount <= 0) return 0;
    int n = std::min<int>((int)r->text.size(), maxCount - 1);
    memcpy(buf, r->text.data(), (size_t)n);
    buf[n] = '\0';
    return n;
}

LONG GetWindowLong(HWND hWnd, int nIndex) {
    DuiLib::WindowRecord* r = Find(hWnd);
    if (!r) return 0;
    if (nIndex == GWL_STYLE) return (LONG)r->style;
    if (nIndex == GWL_EXSTYLE) return (LONG)r->exStyle;
    return 0;
}

LONG SetWindowLong(HWND hWnd, int nIndex, LONG v) {
    DuiLib::WindowRecord* r = Find(hWnd);
    if (!r) return 0;
    LONG old = GetWindowLong(hWnd, nIndex);
    if (nIndex == GWL_STYLE) r->style = (DWORD)v;
    else if (nIndex == GWL_EXSTYLE) {
        r->exStyle = (DWORD)v;
        if (QWidget* w = r->widget.data()) SetStaysOnTop(w, (r->exStyle & WS_EX_TOPMOST) != 0);
    }
    return old;
}

LRESULT DefWindowProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM) {
    switch (Msg) {
    case WM_CLOSE:
        DestroyWindow(hWnd);
        return 0;
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_CLOSE: ::SendMessage(hWnd, WM_CLOSE, 0, 0); return 0;
        case SC_MINIMIZE: ShowWindow(hWnd, SW_MINIMIZE); return 0;
        case SC_MAXIMIZE: ShowWindow(hWnd, SW_SHOWMAXIMIZED); return 0;
        case SC_RESTORE: ShowWindow(hWnd, SW_RESTORE); return 0;
        default: return 0;
        }
    case WM_NCACTIVATE:
        return TRUE;
    case WM_NCHITTEST:
        return HTCLIENT;
    default:
        return 0;
    }
}

BOOL GetCursorPos(POINT* p) {
    if (!p) return FALSE;
    QPoint g = QCursor::pos();
    *p = POINT{g.x(), g.y()};
    return TRUE;
}

short GetKeyState(int vk) {
    Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
    Qt::MouseButtons buttons = QGuiApplication::mouseButtons();
    WPARAM keys = DuiLib::CPaintManagerUI::GetCurrentMouseKeyState();
    bool down = false;
    switch (vk) {
    case VK_SHIFT: down = (mods & Qt::ShiftModifier) || (keys & MK_SHIFT); break;
    case VK_CONTROL: down = (mods & Qt::ControlModifier) || (keys & MK_CONTROL); break;
    case VK_MENU: down = mods & Qt::AltModifier; break;
    case 0x01: down = buttons & Qt::LeftButton; break;
    case 0x02: down = buttons & Qt::RightButton; break;
    case 0x04: down = buttons & Qt::MiddleButton; break;
    default: break;
    }
    return down ? (short)0x8000 : 0;
}

int GetSystemMetrics(int nIndex) {
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s) return 0;
    switch (nIndex) {
    case SM_CXSCREEN: return s->geometry().width();
    case SM_CYSCREEN: return s->geometry().height();
    case SM_CXFULLSCREEN: return s->availableGeometry().width();
    case SM_CYFULLSCREEN: return s->availableGeometry().height();
    default: return 0;
    }
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD) {
    QWidget* w = WidgetOf(hwnd);
    QScreen* s = (w && w->screen()) ? w->screen() : QGuiApplication::primaryScreen();
    return s;
}

BOOL GetMonitorInfo(HMONITOR hMonitor, MONITORINFO* mi) {
    auto* s = static_cast<QScreen*>(hMonitor);
    if (!s || !mi) return FALSE;
    QRect g = s->geometry(), a = s->availableGeometry();
    mi->rcMonitor = RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    mi->rcWork = RECT{a.left(), a.top(), a.left() + a.width(), a.top() + a.height()};
    mi->dwFlags = s == QGuiApplication::primaryScreen() ? 1 : 0;
    return TRUE;
}

UINT GetDpiForWindow(HWND hWnd) {
    QWidget* w = WidgetOf(hWnd);
    QScreen* s = (w && w->screen()) ? w->screen() : QGuiApplication::primaryScreen();
    if (!s) return 96;
    return (UINT)std::lround(s->logicalDotsPerInch());
}

HANDLE AddFontMemResourceEx(void* pFileView, DWORD cjSize, void*, DWORD* pNumFonts) {
    HANDLE h = DuiLib::CPaintManagerUI::AddFontMemResource(pFileView, cjSize);
    if (pNumFonts) *pNumFonts = h ? 1 : 0;
    return h;
}

BOOL RemoveFontMemResourceEx(HANDLE h) { return DuiLib::CPaintManagerUI::RemoveFontMemResource(h) ? TRUE : FALSE; }
