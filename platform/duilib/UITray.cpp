/*
 * Wraps one QSystemTrayIcon that exists from CreateTrayIcon until DeleteTrayIcon or destruction;
 * without it the setters return false. Qt's activation signal goes through OnButtonUp, which posts
 * to the receiving window, so the click is handled later from the message queue and not inside the
 * signal. The icon is shown only when a tray is available, and IsShown or SetShowIcon can make up
 * for a tray that was absent at creation.
 */
#include "platform/duilib/UITray.h"

#include "platform/duilib/UIManager.h"

#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace DuiLib {

namespace {
// Shared by all tray icons; any negative value leaves the answer to the real tray.
int g_trayForTesting = -1;
}

void CTrayIcon::SetSystemTrayForTesting(int present) { g_trayForTesting = present; }

bool CTrayIcon::IsShown() const {
    if (!m_pIcon) return false;
    // The override comes after the null check, so even 1 gives false before an icon is created.
    if (g_trayForTesting >= 0) return g_trayForTesting == 1;
    // A tray that came up after the icon was made gets the icon now.
    if (!m_pIcon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable()) m_pIcon->show();
    return m_pIcon->isVisible();
}

CTrayIcon::CTrayIcon() = default;

CTrayIcon::~CTrayIcon() { DeleteTrayIcon(); }

static QIcon IconFor(UINT id) {
    // The order matters: id 5 tries icon/5.png first, then icon/5.ico.
    for (const char* ext : {".png", ".ico"}) {
        CDuiString name;
        name.Format("icon/%u%s", id, ext);
        CDuiString path = CPaintManagerUI::ResolveResourceFile(name);
        if (!path.IsEmpty()) return QIcon(QString::fromUtf8(path.GetData()));
    }
    QPixmap pm(16, 16);
    pm.fill(QColor(0, 120, 215));
    return QIcon(pm);
}

void CTrayIcon::CreateTrayIcon(HWND hRecvWnd, UINT uIconIDResource, LPCTSTR szToolTip, UINT uMessage) {
    DeleteTrayIcon();
    m_hRecv = hRecvWnd;
    m_uID = uIconIDResource;
    m_uMessage = uMessage;
    m_sTip = szToolTip ? szToolTip : "";
    m_pIcon = std::make_unique<QSystemTrayIcon>(IconFor(uIconIDResource));
    m_pIcon->setToolTip(QString::fromUtf8(m_sTip.GetData()));
    // Capturing this is sound because the connection ends with m_pIcon, which this object owns,
    // and the class cannot be copied.
    QObject::connect(m_pIcon.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) OnButtonUp(false);
        else if (reason == QSystemTrayIcon::Context) OnButtonUp(true);
    });
    if (QSystemTrayIcon::isSystemTrayAvailable()) m_pIcon->show();
    // Set even without a tray: enabled means created, not visible.
    m_bEnabled = true;
}

void CTrayIcon::DeleteTrayIcon() {
    if (m_pIcon) {
        m_pIcon->hide();
        m_pIcon.reset();
    }
    m_bEnabled = false;
}

bool CTrayIcon::SetTooltipText(LPCTSTR szTip) {
    // Stored even when there is no icon, but the next CreateTrayIcon replaces it.
    m_sTip = szTip ? szTip : "";
    if (!m_pIcon) return false;
    m_pIcon->setToolTip(QString::fromUtf8(m_sTip.GetData()));
    return true;
}

CDuiString CTrayIcon::GetTooltipText() const { return m_sTip; }

bool CTrayIcon::SetIcon(LPCTSTR pstrImagePath) {
    if (!m_pIcon) return false;
    CDuiString path = CPaintManagerUI::ResolveResourceFile(pstrImagePath);
    if (path.IsEmpty()) return false;
    m_pIcon->setIcon(QIcon(QString::fromUtf8(path.GetData())));
    return true;
}

bool CTrayIcon::SetHideIcon() {
    if (!m_pIcon) return false;
    m_pIcon->hide();
    return true;
}

bool CTrayIcon::SetShowIcon() {
    if (!m_pIcon) return false;
    if (QSystemTrayIcon::isSystemTrayAvailable()) m_pIcon->show();
    // True says that the icon exists, not that a tray shows it.
    return true;
}

// Unlike IsShown, this never shows the icon and ignores the testing override.
bool CTrayIcon::IsVisible() const { return m_pIcon && m_pIcon->isVisible(); }

void CTrayIcon::OnButtonUp(bool bRight) {
    if (!m_bEnabled || !m_hRecv) return;
    ::PostMessage(m_hRecv, m_uMessage, (WPARAM)m_uID, (LPARAM)(bRight ? WM_RBUTTONUP : WM_LBUTTONUP));
}

}  // namespace DuiLib
