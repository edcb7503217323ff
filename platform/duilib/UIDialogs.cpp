/*
 * Shows the file dialog and the message box through Qt, turning Win32-style arguments into Qt
 * settings and Qt's answers back into codes such as IDOK and IDCANCEL. The constructor of the file
 * dialog gathers its arguments into one request, DoModal runs that request and stores the chosen
 * path, and the name getters cut their results out of that path, so they are of use after DoModal
 * has returned IDOK. Both boxes ask a process-wide handler first; when one is set, its answer is
 * taken and no Qt widget is created.
 */
#include "platform/duilib/UIDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QWidget>

#include "platform/duilib/UIWindow.h"

namespace DuiLib {

namespace {
// The static inside the function is built on first use and returned by reference, so the setter
// and DoModal share one object. An empty function means that the real dialog is shown.
std::function<bool(const TFileDialogRequest&, std::string&)>& FileHook() {
    static std::function<bool(const TFileDialogRequest&, std::string&)> h;
    return h;
}
std::function<int(const char*, const char*, UINT)>& BoxHook() {
    static std::function<int(const char*, const char*, UINT)> h;
    return h;
}
// Strips spaces only, not tabs: " *.png " has a = 1 and b = 5, giving five characters. A string of
// nothing but spaces has no first non-space and becomes empty.
std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}
}  // namespace

// Null strings become empty ones here, since a std::string must not be assigned a null pointer.
CFileDialog::CFileDialog(BOOL bOpen, LPCTSTR ext, LPCTSTR name, DWORD flags, LPCTSTR filter, HWND parent) : m_hParent(parent) {
    m_req.bOpen = bOpen != FALSE;
    m_req.defaultExt = ext ? ext : "";
    // A pattern ("*.*") is no extension: given as one, it would make every name without a dot name no file.
    if (m_req.defaultExt.find_first_of("*?") != std::string::npos) m_req.defaultExt.clear();
    m_req.fileName = name ? name : "";
    m_req.flags = flags;
    m_req.qtFilter = ConvertFilter(filter);
}

// Splits at each bar and takes the parts in pairs. "(*.png) | *.png |(*.*)|*.*||" becomes
// "(*.png);;(*)": both descriptions are nothing but a bracket and vanish, leaving the patterns.
std::string CFileDialog::ConvertFilter(const char* filter) {
    if (!filter) return std::string();
    std::vector<std::string> parts;
    std::string cur;
    for (const char* p = filter; *p; ++p) {
        if (*p == '|') { parts.push_back(cur); cur.clear(); }
        else cur += *p;
    }
    // A filter that does not end in a bar still has its last pattern pending.
    if (!cur.empty()) parts.push_back(cur);
    std::string out;
    // The bound i + 1 drops an odd part at the end, such as the empty one that a closing double
    // bar leaves.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string desc = Trim(parts[i]), pattern = Trim(parts[i + 1]);
        if (desc.empty() && pattern.empty()) break;
        std::string qtPattern;
        // Qt separates the patterns of one filter with spaces: "*.png;*.jpg" becomes "*.png
        // *.jpg".
        for (char c : pattern) qtPattern += (c == ';') ? ' ' : c;
        // Read as a plain wildcard, "*.*" asks for a dot in the name, while "*" also matches names
        // without one.
        if (qtPattern == "*.*") qtPattern = "*";
        // A description that ends in its own "(...)" names the patterns once: Qt shows what follows it.
        if (!desc.empty() && desc.back() == ')' && desc.find('(') != std::string::npos)
            desc = Trim(desc.substr(0, desc.rfind('(')));
        if (!out.empty()) out += ";;";
        out += (desc.empty() ? std::string() : desc + " ") + "(" + qtPattern + ")";
    }
    return out;
}

// The handler answers every later file dialog until it is replaced; an empty function brings the
// real dialog back.
void CFileDialog::SetHandlerForTesting(std::function<bool(const TFileDialogRequest&, std::string&)> handler) {
    FileHook() = std::move(handler);
}

// A cancelled run returns before m_sPath is assigned, so the path of an earlier run stays. The
// default extension is added to a handler's answer too: with "png", "shot" becomes "shot.png",
// while "shot.jpg" is kept.
int CFileDialog::DoModal() {
    std::string chosen;
    if (FileHook()) {
        // A handler that agrees but gives no path counts as a cancel.
        if (!FileHook()(m_req, chosen) || chosen.empty()) return IDCANCEL;
    } else {
        CWindowWnd* owner = CWindowWnd::FromHandle(m_hParent);
        QWidget* parent = owner ? owner->GetWidget() : nullptr;
        QString start = QString::fromStdString(m_req.fileName);
        // A proposed name with a wildcard is a pattern, not a file to start from.
        if (start.contains('*')) start.clear();
        if (!m_req.initialFolder.empty())
            start = QString::fromStdString(m_req.initialFolder) + (start.isEmpty() ? QString() : "/" + start);
        QFileDialog dialog(parent, QString(), start, QString::fromStdString(m_req.qtFilter));
        dialog.setAcceptMode(m_req.bOpen ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        dialog.setFileMode(m_req.bOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        // Qt asks before overwriting by default, so only a missing flag needs an option, and only
        // when saving.
        if (!m_req.bOpen && !(m_req.flags & OFN_OVERWRITEPROMPT)) dialog.setOption(QFileDialog::DontConfirmOverwrite);
        // The dialog adds the default extension itself, so that it asks about the file really written.
        if (!m_req.defaultExt.empty()) dialog.setDefaultSuffix(QString::fromStdString(m_req.defaultExt));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return IDCANCEL;
        QString result = dialog.selectedFiles().front();
        if (result.isEmpty()) return IDCANCEL;
        chosen = result.toStdString();
    }
    // A name without extension gets the default one.
    if (!m_req.defaultExt.empty() && QFileInfo(QString::fromStdString(chosen)).suffix().isEmpty()) chosen += "." + m_req.defaultExt;
    m_sPath = chosen;
    return IDOK;
}

// Works on the text of the path: "/a/b.tar.gz" gives the name "b.tar.gz" and, below, the extension
// "gz" without its dot.
CDuiString CFileDialog::GetFileName() const { return QFileInfo(QString::fromUtf8(m_sPath.GetData())).fileName().toStdString(); }
CDuiString CFileDialog::GetFileExt() const { return QFileInfo(QString::fromUtf8(m_sPath.GetData())).suffix().toStdString(); }

void SetMessageBoxHandlerForTesting(std::function<int(const char*, const char*, UINT)> handler) { BoxHook() = std::move(handler); }

int AfxMessageBox(LPCTSTR lpszText, UINT nType) { return ::MessageBox(nullptr, lpszText, "", nType); }

}  // namespace DuiLib

// Null text or caption is replaced by an empty string for the handler as well as for Qt. A
// handler's result is returned unchanged.
int MessageBox(HWND hWnd, const char* text, const char* caption, UINT type) {
    if (DuiLib::BoxHook()) return DuiLib::BoxHook()(text ? text : "", caption ? caption : "", type);
    DuiLib::CWindowWnd* owner = DuiLib::CWindowWnd::FromHandle(hWnd);
    QWidget* parent = owner ? owner->GetWidget() : nullptr;
    QMessageBox box(parent);
    box.setText(QString::fromUtf8(text ? text : ""));
    box.setWindowTitle(QString::fromUtf8(caption ? caption : ""));
    // The lowest four bits choose the buttons and the next four the icon. Each group is a number,
    // not a set of flags, so it is compared as a whole; a button code not listed below gives a
    // lone OK.
    UINT buttons = type & 0xF;
    UINT icon = type & 0xF0;
    box.setIcon(icon == MB_ICONERROR ? QMessageBox::Critical
                : icon == MB_ICONWARNING ? QMessageBox::Warning
                : icon == MB_ICONQUESTION ? QMessageBox::Question
                : icon == MB_ICONINFORMATION ? QMessageBox::Information : QMessageBox::NoIcon);
    if (buttons == MB_OKCANCEL) box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    else if (buttons == MB_YESNO) box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    else if (buttons == MB_YESNOCANCEL) box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    else box.setStandardButtons(QMessageBox::Ok);
    int r = box.exec();
    // Any result other than OK, Yes or No is reported as a cancel.
    switch (r) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return IDCANCEL;
    }
}
