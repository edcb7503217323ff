/*
 * Drives one window's tree of controls: it turns window messages into control events, keeps
 * timers, focus, hover and the pressed control, and lays out and paints the tree into a back
 * buffer. A message passes the filters in MessageHandler and reaches a control through
 * DispatchMouse or the focus. Changes come back through NeedUpdate and Invalidate, which gather
 * dirty rectangles until Render lays out and repaints. Fonts, images, default attributes and
 * styles are looked up in the manager's own tables before a process-wide set. Calls queued to the
 * application's event loop carry the manager's serial number and are dropped once it is gone.
 */
#include "platform/duilib/UIManager.h"

#include "platform/duilib/UIContainer.h"
#include "platform/duilib/UIMenuCmd.h"
#include "platform/duilib/UIResource.h"
#include "platform/win/time.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <map>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DuiLib {

namespace {
// The tables used by the managers of this process in common. hasDefaultFont tells whether
// defaultFont counts: Term and RemoveAllFonts(true) reset the flag and leave the font record
// itself as it was.
struct SharedResources {
    std::map<int, TFontInfo> fonts;
    TFontInfo defaultFont;
    bool hasDefaultFont = false;
    std::map<std::string, std::unique_ptr<TImageInfo>> images;
    std::map<std::string, CDuiString> defaultAttrs;
    std::map<std::string, CDuiString> styles;
};

// Built on first use, so a manager created during static initialisation already finds it.
SharedResources& Shared() {
    static SharedResources s;
    return s;
}

// Kept in order of creation, which decides the result of GetPaintManager when two managers have
// the same name.
std::vector<CPaintManagerUI*>& Managers() {
    static std::vector<CPaintManagerUI*> v;
    return v;
}

HINSTANCE g_hInstance = nullptr;
// Empty means not worked out yet; GetInstancePath fills it on the first request.
CDuiString g_instancePath;
CDuiString g_resourcePath;
int g_resourceType = 1;

// Each manager's serial number: a queued call for a manager that is gone must not reach a new one
// that was given the same address.
std::map<const CPaintManagerUI*, std::uint64_t>& Serials() {
    static std::map<const CPaintManagerUI*, std::uint64_t> m;
    return m;
}

// The increment comes first, so serials start at 1 and 0 is not handed out.
std::uint64_t NextSerial() {
    static std::atomic<std::uint64_t> next{0};
    return ++next;
}

// Uses pm as a map key and does not dereference it, so it may be asked about a manager already
// destroyed. If serial 3 was destroyed and serial 4 now lives at the same address, a queued call
// holding 3 finds 4 and gets false.
bool IsLiveManager(const CPaintManagerUI* pm, std::uint64_t serial) {
    auto& m = Serials();
    auto it = m.find(pm);
    return it != m.end() && it->second == serial;
}

// A null object counts as the owner's, so without a Qt application the timer calls run directly
// instead of being queued.
bool OnOwnerThread(QObject* obj) { return !obj || QThread::currentThread() == obj->thread(); }

// Callback for a tree walk: a non-null result ends the walk, so a match stops it at once.
CControlUI* FindPointer(CControlUI* pThis, LPVOID pData) { return pThis == pData ? pThis : nullptr; }

bool IsInTree(CControlUI* root, CControlUI* p) {
    if (!root || !p) return false;
    // Tested before the parent, because a root without a parent would otherwise be reported as
    // outside its own tree.
    if (p == root) return true;
    // A container gives what it holds its parent, so a control without one (as each control of a
    // skin being built, named before it joins) is in no tree: no walk of the whole window for it.
    if (!p->GetParent()) return false;
    return root->FindControl(FindPointer, p, UIFIND_ALL) != nullptr;
}
}  // namespace

// The window layer connects a manager to its window's repaints and timers.
void AttachPaintManagerToWindow(CPaintManagerUI* pm, HWND hWnd);
void DetachPaintManagerFromWindow(CPaintManagerUI* pm);

// ---------------------------------------------------------------------------------------------
int CDPI::NormalizeDPI(int dpi) {
    // The accepted values run from 50% to 200% of 96 in steps of a quarter. Anything between them
    // is not rounded to the nearest step but falls back to 96: both 110 and 200 give 96.
    switch (dpi) {
    case 48: case 72: case 96: case 120: case 144: case 168: case 192:
        return dpi;
    default:
        return 96;
    }
}

// False means the value was replaced by 96, not that nothing was set: SetDPI(110) stores 96 and
// returns false.
bool CDPI::SetDPI(int dpi) {
    int n = NormalizeDPI(dpi);
    m_nDPI = n;
    return n == dpi;
}

// Rounds halves away from zero: at 120 DPI, 10 becomes 12.5 and then 13, and -10 becomes -13.
int CDPI::Scale(int iValue) const {
    if (m_nDPI == 96) return iValue;
    return (int)std::lround(iValue * (double)m_nDPI / 96.0);
}

// Not an exact inverse of Scale, as both round. At 120 DPI 10 goes to 13 and back to 10, but at 48
// DPI 3 goes to 2 and comes back as 4.
int CDPI::ScaleBack(int iValue) const {
    if (m_nDPI == 96) return iValue;
    return (int)std::lround(iValue * 96.0 / m_nDPI);
}

// Scales the four edges, not the width and height, so rectangles that share an edge still share it
// afterwards. A width can therefore differ from its own scaled value: at 120 DPI edges 2 and 4
// become 3 and 5, a width of 2, while Scale(2) is 3.
RECT CDPI::Scale(RECT rc) const { return RECT{Scale(rc.left), Scale(rc.top), Scale(rc.right), Scale(rc.bottom)}; }
void CDPI::Scale(RECT* p) const { if (p) *p = Scale(*p); }
void CDPI::ScaleBack(RECT* p) const {
    if (p) *p = RECT{ScaleBack(p->left), ScaleBack(p->top), ScaleBack(p->right), ScaleBack(p->bottom)};
}
SIZE CDPI::Scale(SIZE sz) const { return SIZE{Scale(sz.cx), Scale(sz.cy)}; }
void CDPI::Scale(SIZE* p) const { if (p) *p = Scale(*p); }
void CDPI::Scale(POINT* p) const { if (p) *p = POINT{Scale(p->x), Scale(p->y)}; }

// ---------------------------------------------------------------------------------------------
CPaintManagerUI::CPaintManagerUI() : m_nSerial(NextSerial()) {
    // From here on GetPaintManager, SetAllDPI and the liveness check of queued calls can find this
    // manager.
    Managers().push_back(this);
    Serials()[this] = m_nSerial;
}

// The order matters. Timers are disarmed while the sink is still connected, then the window lets
// go, then the controls are deleted. The manager leaves the two registries last, so code run by
// the controls' deletion still finds it registered.
CPaintManagerUI::~CPaintManagerUI() {
    RemoveAllTimers();
    if (m_hWndPaint) DetachPaintManagerFromWindow(this);
    if (m_pRoot) {
        CControlUI* root = m_pRoot;
        // Cleared before the deletion, so lookups made while the tree comes down find no root
        // instead of a half-destroyed one.
        m_pRoot = nullptr;
        root->Delete();
    }
    // Frees controls queued earlier, such as a root replaced by AttachDialog, and those queued
    // while the root was being deleted. The queued flush will find no live manager, so it cannot
    // do this later.
    FlushDelayedCleanup();
    // Commands that DeletePtr has not released by now are still owned here.
    for (TMenuCmd* p : m_sMenuCmds) delete p;
    auto& v = Managers();
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    Serials().erase(this);
}

// Detaches when the handle changes, also to null; the same handle again is attached again without
// a detach. A null handle leaves the manager with a name but no window.
void CPaintManagerUI::Init(HWND hWnd, LPCTSTR pstrName) {
    if (m_hWndPaint && m_hWndPaint != hWnd) DetachPaintManagerFromWindow(this);
    m_hWndPaint = hWnd;
    m_sName = pstrName ? pstrName : "";
    if (hWnd) AttachPaintManagerToWindow(this, hWnd);
}

void CPaintManagerUI::SetInstance(HINSTANCE hInst) { g_hInstance = hInst; }
HINSTANCE CPaintManagerUI::GetInstance() { return g_hInstance; }

// The executable's folder with its trailing slash, worked out once and then cached:
// "/opt/app/bin/tool" gives "/opt/app/bin/". If the link can't be read, the result is "./", the
// working directory.
CDuiString CPaintManagerUI::GetInstancePath() {
    if (g_instancePath.IsEmpty()) {
        char buf[4096];
        // readlink writes no terminator, so one byte of the buffer is held back for the zero added
        // below.
        ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
        if (n > 0) {
            buf[n] = '\0';
            std::string s(buf);
            size_t slash = s.rfind('/');
            g_instancePath = s.substr(0, slash + 1);
        } else {
            g_instancePath = "./";
        }
    }
    return g_instancePath;
}

// An empty path clears the cache, so the next GetInstancePath works the folder out from the
// executable again.
void CPaintManagerUI::SetInstancePathForTesting(LPCTSTR path) {
    CDuiString p(path);
    if (!p.IsEmpty() && p[p.GetLength() - 1] != '/') p += "/";
    g_instancePath = p;
}

CDuiString CPaintManagerUI::GetResourcePath() { return g_resourcePath; }

// Stores forward slashes and one closing slash: "skin\main" becomes "skin/main/". An empty path
// stays empty, and ResolveResourceFile then looks below the working directory.
void CPaintManagerUI::SetResourcePath(LPCTSTR pStrPath) {
    CDuiString p(pStrPath);
    p.Replace("\\", "/");
    if (!p.IsEmpty() && p[p.GetLength() - 1] != '/') p += "/";
    g_resourcePath = p;
}

int CPaintManagerUI::GetResourceType() { return g_resourceType; }
void CPaintManagerUI::SetResourceType(int nType) { g_resourceType = nType; }
const std::vector<CPaintManagerUI*>& CPaintManagerUI::GetPaintManagers() { return Managers(); }

// Compares without regard to case and returns the earliest created manager that matches, or null.
CPaintManagerUI* CPaintManagerUI::GetPaintManager(LPCTSTR pstrName) {
    for (CPaintManagerUI* pm : Managers())
        if (StrEqNoCase(pm->GetName(), pstrName)) return pm;
    return nullptr;
}

// Finds the path below base whose components match rel's without regard to case.
static QString MatchNoCase(const QString& base, const QString& rel) {
    // Goes down one component at a time. An exact name wins and the folder is listed when there is
    // none, so with "Bg.png" and "bg.png" side by side the spelling asked for is the one found.
    QString cur = base.isEmpty() ? QString(".") : base;
    const QStringList parts = rel.split('/', Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (part == ".") continue;
        QDir dir(cur);
        // Handled apart from ordinary names: the listing below leaves ".." out.
        if (part == "..") { cur = QFileInfo(cur + "/..").absoluteFilePath(); continue; }
        if (QFileInfo::exists(dir.filePath(part))) { cur = dir.filePath(part); continue; }
        QString found;
        const QStringList entries = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QString& e : entries)
            if (e.compare(part, Qt::CaseInsensitive) == 0) { found = e; break; }
        // An empty string means some component had no match. A non-empty result may still be a
        // folder, which is why ResolveResourceFile tests isFile on it.
        if (found.isEmpty()) return QString();
        cur = dir.filePath(found);
    }
    return cur;
}

// Returns the path of an existing file, or an empty string. The cheap exact path is tried first
// and the match by folder listing after it. With the resource path "skin/", "Img\A.png" is first
// looked for as "skin/Img/A.png". A name starting with a slash ignores the resource path.
CDuiString CPaintManagerUI::ResolveResourceFile(LPCTSTR pstrName) {
    if (!pstrName || !*pstrName) return CDuiString();
    QString name = QString::fromUtf8(pstrName);
    name.replace('\\', '/');
    if (name.startsWith('/')) {
        if (QFileInfo(name).isFile()) return CDuiString(name.toStdString());
        QString m = MatchNoCase("/", name);
        return (!m.isEmpty() && QFileInfo(m).isFile()) ? CDuiString(m.toStdString()) : CDuiString();
    }
    QString base = QString::fromUtf8(g_resourcePath.GetData());
    // Takes off the slash that SetResourcePath added. A lone "/" is kept, since an empty base
    // would mean the working directory.
    if (base.endsWith('/') && base.size() > 1) base.chop(1);
    QString direct = base.isEmpty() ? name : base + "/" + name;
    if (QFileInfo(direct).isFile()) return CDuiString(direct.toStdString());
    QString m = MatchNoCase(base, name);
    if (!m.isEmpty() && QFileInfo(m).isFile()) return CDuiString(m.toStdString());
    return CDuiString();
}

int CPaintManagerUI::MessageLoop() { return RunMessageLoop(); }

// Empties the process-wide tables; the managers' own tables and the stored paths stay. Pointers
// got earlier from GetFontInfo, GetImage or GetStyle into the shared tables are invalid
// afterwards.
void CPaintManagerUI::Term() {
    Shared().fonts.clear();
    Shared().images.clear();
    Shared().defaultAttrs.clear();
    Shared().styles.clear();
    Shared().hasDefaultFont = false;
}

// ---------------------------------------------------------------------------------------------
void CPaintManagerUI::SetDPI(int iDPI) {
    // Normalized before the comparison, so a request for 100 on a window at 96 is seen as no
    // change and costs no layout.
    int dpi = CDPI::NormalizeDPI(iDPI);
    if (dpi == m_dpi.GetDPI()) return;
    m_dpi.SetDPI(dpi);
    // Fonts need no such reset: RealizeFont notices the new pixel size when a font is next asked
    // for.
    RemoveAllDrawInfos();
    if (m_pRoot) m_pRoot->NeedUpdate();
    NeedUpdate();
    Invalidate();
}

void CPaintManagerUI::SetAllDPI(int iDPI) {
    for (CPaintManagerUI* pm : Managers()) pm->SetDPI(iDPI);
}

// Unlike SetDPI, does its work even when the DPI stays the same, and drops the manager's own
// images too. Image pointers handed out before are invalid afterwards; shared images stay.
void CPaintManagerUI::ResetDPIAssets() {
    RemoveAllDrawInfos();
    RemoveAllImages(false);
    if (m_pRoot) m_pRoot->NeedUpdate();
    NeedUpdate();
    Invalidate();
}

// The stored size is for 96 DPI and is scaled when read: 400 by 300 set by the skin is 600 by 450
// at 144 DPI.
SIZE CPaintManagerUI::GetInitSize() { return m_dpi.Scale(m_szInitWindowSize); }
void CPaintManagerUI::SetInitSize(int cx, int cy) { m_szInitWindowSize = SIZE{cx, cy}; }
SIZE CPaintManagerUI::GetClientSize() const { return m_szClient; }

void CPaintManagerUI::SetClientSize(int cx, int cy) {
    if (cx == m_szClient.cx && cy == m_szClient.cy) return;
    // Negative sizes are stored as 0, so the client rectangle never has its right edge left of its
    // left one.
    m_szClient = SIZE{std::max(0, cx), std::max(0, cy)};
    if (m_pRoot) {
        m_pRoot->NeedUpdate();
        // "windowinit" is the first notification a window sends.
        if (!m_bFirstLayout) SendNotify(m_pRoot, DUI_MSGTYPE_WINDOWSIZE, 0, 0, true);
    }
    NeedUpdate();
    Invalidate();
}

// ---------------------------------------------------------------------------------------------
// Builds the font for a pixel size only when that size changed (a DPI change, or a font shared with a window of
// another DPI): text controls ask for their font on every paint.
static TFontInfo* RealizeFont(TFontInfo* fi, int pixelSize) {
    // Qt refuses a pixel size of zero or less, so the smallest font is 1 pixel.
    pixelSize = std::max(1, pixelSize);
    // One record holds one realized font. A shared font of size 12 used by windows at 96 and 144
    // DPI is rebuilt between 12 and 18 pixels as they take turns, so a TFontInfo pointer describes
    // the font as last asked for. Get it again for each use.
    if (fi->realizedPixelSize == pixelSize) return fi;
    QFont f;
    // Without a face name the QFont keeps the application's default family.
    if (!fi->sFontName.IsEmpty()) f.setFamily(QString::fromUtf8(fi->sFontName.GetData()));
    f.setPixelSize(pixelSize);
    f.setBold(fi->bBold);
    f.setUnderline(fi->bUnderline);
    f.setItalic(fi->bItalic);
    fi->font = f;
    fi->tmHeight = QFontMetrics(f).height();
    fi->realizedPixelSize = pixelSize;
    return fi;
}

// Records the request and builds no QFont; RealizeFont does that when the font is first asked for,
// at the DPI of the manager asking.
static TFontInfo MakeFont(LPCTSTR face, int size, bool bold, bool underline, bool italic) {
    TFontInfo fi;
    fi.sFontName = face ? face : "";
    fi.iSize = size;
    fi.bBold = bold;
    fi.bUnderline = underline;
    fi.bItalic = italic;
    return fi;
}

// Looks for this manager's default, then the shared one, then a built-in font of size 12 without a
// face name, so the result is not null.
TFontInfo* CPaintManagerUI::GetDefaultFontInfo() {
    TFontInfo* fi = nullptr;
    if (m_bHasDefaultFont) fi = &m_DefaultFont;
    else if (Shared().hasDefaultFont) fi = &Shared().defaultFont;
    else {
        // One record for the whole process, realized again when managers of different DPI use it
        // in turn.
        static TFontInfo sys = MakeFont("", 12, false, false, false);
        fi = &sys;
    }
    return RealizeFont(fi, m_dpi.Scale(fi->iSize));
}

// Replaces the whole record, so the font is realized again on next use. This window alone is asked
// to repaint, also when bShared is true; other windows pick a new shared font up at their next
// paint.
void CPaintManagerUI::SetDefaultFont(LPCTSTR face, int nSize, bool bBold, bool bUnderline, bool bItalic, bool bShared) {
    TFontInfo fi = MakeFont(face, nSize, bBold, bUnderline, bItalic);
    if (bShared) { Shared().defaultFont = fi; Shared().hasDefaultFont = true; }
    else { m_DefaultFont = fi; m_bHasDefaultFont = true; }
    Invalidate();
}

DWORD CPaintManagerUI::GetCustomFontCount(bool bShared) const { return (DWORD)(bShared ? Shared().fonts.size() : m_mFonts.size()); }

bool CPaintManagerUI::AddFont(int id, LPCTSTR face, int nSize, bool bBold, bool bUnderline, bool bItalic, bool bShared) {
    // An id already in the table is overwritten in place: pointers from GetFontInfo stay valid and
    // show the new font, which is not realized until GetFontInfo is called again.
    auto& map = bShared ? Shared().fonts : m_mFonts;
    map[id] = MakeFont(face, nSize, bBold, bUnderline, bItalic);
    Invalidate();
    return true;
}

// The manager's own id hides the same id in the shared table, and an unknown id gives the default
// font. The result is therefore not null, which GetFont relies on. The pointer is into the table
// and ends with RemoveFont or RemoveAllFonts.
TFontInfo* CPaintManagerUI::GetFontInfo(int id) {
    TFontInfo* fi = nullptr;
    auto it = m_mFonts.find(id);
    if (it != m_mFonts.end()) fi = &it->second;
    else {
        auto sit = Shared().fonts.find(id);
        if (sit != Shared().fonts.end()) fi = &sit->second;
    }
    if (!fi) return GetDefaultFontInfo();
    return RealizeFont(fi, m_dpi.Scale(fi->iSize));
}

QFont CPaintManagerUI::GetFont(int id) { return GetFontInfo(id)->font; }

bool CPaintManagerUI::RemoveFont(int id, bool bShared) {
    auto& map = bShared ? Shared().fonts : m_mFonts;
    return map.erase(id) > 0;
}

// Also forgets the default font of the chosen scope, so GetDefaultFontInfo falls through to its
// next choice.
void CPaintManagerUI::RemoveAllFonts(bool bShared) {
    if (bShared) { Shared().fonts.clear(); Shared().hasDefaultFont = false; }
    else { m_mFonts.clear(); m_bHasDefaultFont = false; }
}

// The bytes are copied into the QByteArray, so the caller may free data on return. The handle is
// Qt's font id plus one: ids start at 0, which as a handle would look like the null that means
// failure.
HANDLE CPaintManagerUI::AddFontMemResource(const void* data, DWORD size) {
    if (!data || size == 0) return nullptr;
    if (!QCoreApplication::instance()) return nullptr;
    int id = QFontDatabase::addApplicationFontFromData(QByteArray(static_cast<const char*>(data), (qsizetype)size));
    if (id < 0) return nullptr;
    return reinterpret_cast<HANDLE>((intptr_t)id + 1);
}

// The file is mapped, not read. Adding it reads most of its pages once; they are dropped after, so only
// the pages a face in use draws from come back (from the file). A font engine still held by a QFont may
// read the bytes after the font was removed, so the mapping is kept until the process ends.
HANDLE CPaintManagerUI::AddFontFileResource(const char* path) {
    if (!path || !QCoreApplication::instance()) return nullptr;
    // Close-on-exec keeps the descriptor out of programs this process starts. The mapping does not
    // need it and outlives the close below.
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    // Starts out as the failure value, so a failed fstat, something other than a regular file and
    // an empty file leave by the same test as a failed mmap.
    void* view = MAP_FAILED;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        view = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED) return nullptr;
    const auto size = static_cast<qsizetype>(st.st_size);
    // fromRawData wraps the mapped bytes without copying them, so the pages must stay mapped while
    // Qt may use the font.
    int id = QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(static_cast<const char*>(view), size));
    if (id < 0) {
        ::munmap(view, static_cast<std::size_t>(st.st_size));  // Qt keeps nothing of a file it refused
        return nullptr;
    }
    ::madvise(view, static_cast<std::size_t>(st.st_size), MADV_DONTNEED);
    // The same form of handle as AddFontMemResource gives, so RemoveFontMemResource takes both
    // kinds.
    return reinterpret_cast<HANDLE>((intptr_t)id + 1);
}

// Takes off the one added when the handle was made: handle 1 stands for font id 0.
bool CPaintManagerUI::RemoveFontMemResource(HANDLE h) {
    if (!h) return false;
    return QFontDatabase::removeApplicationFont((int)(reinterpret_cast<intptr_t>(h) - 1));
}

// ---------------------------------------------------------------------------------------------
// An image's key in the maps: its name case-folded, "|", the mask. Written into `key`, whose buffer stays,
// for the lookups of every paint.
static void SetImageKey(std::string& key, LPCTSTR bitmap, DWORD mask) {
    // "Bg.PNG" with mask 255 becomes "bg.png|255". Letters A to Z are folded and other bytes, such
    // as those of UTF-8 names, are left alone. RemoveImage builds its prefix with FoldCase, so the
    // two ways of folding must agree.
    key.assign(bitmap ? bitmap : "");
    for (auto& c : key)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    key += '|';
    char digits[16];
    // to_chars writes no terminator, so the digits are appended as a range. A 32-bit value has at
    // most ten.
    const auto end = std::to_chars(digits, digits + sizeof digits, mask).ptr;
    key.append(digits, end);
}

static std::string ImageKey(LPCTSTR bitmap, DWORD mask) {
    std::string key;
    SetImageKey(key, bitmap, mask);
    return key;
}

// A lookup that loads nothing. It asks for mask 0, so an image stored under another mask is not
// found here.
const TImageInfo* CPaintManagerUI::GetImage(LPCTSTR bitmap) {
    auto it = m_mImageHash.find(ImageKey(bitmap, 0));
    if (it != m_mImageHash.end()) return it->second.get();
    auto sit = Shared().images.find(ImageKey(bitmap, 0));
    return sit != Shared().images.end() ? sit->second.get() : nullptr;
}

// For callers that need the source pixels. GetImageScaled may have released them from a cached
// entry; in that case they are loaded again into the same entry, so pointers to it stay good.
const TImageInfo* CPaintManagerUI::GetImageEx(LPCTSTR bitmap, LPCTSTR type, DWORD mask, bool bUseHSL) {
    const TImageInfo* info = GetImageKept(bitmap, type, mask, bUseHSL);
    if (!info || !info->image.isNull()) return info;
    auto* own = const_cast<TImageInfo*>(info);  // released only in this manager's own map
    // Stops GetImageScaled from releasing the pixels a second time, which would have the two
    // methods reload and drop them in turn. If the load below fails, the entry is returned with a
    // null image, so callers still have to test it.
    own->bKeepPixels = true;
    if (std::unique_ptr<TImageInfo> again{CRenderEngine::LoadImage(bitmap, type, mask)}) own->image = std::move(again->image);
    return info;
}

// Keeps one scaled copy per image and gives up the source for it. An image first asked for at 50
// by 25 is served at that size from then on, while a later request for 60 by 30 gets null and the
// caller must draw from GetImageEx. Shared images are refused, as other windows may need their
// pixels.
const QImage* CPaintManagerUI::GetImageScaled(const TImageInfo* image, int w, int h) {
    if (!image || image->bShared) return nullptr;
    auto* own = const_cast<TImageInfo*>(image);  // this manager's own map holds it, not const
    // Comes before the bKeepPixels test, so a copy made earlier is still used after GetImageEx
    // brought the source back.
    if (own->scaled.width() == w && own->scaled.height() == h) return &own->scaled;
    if (!own->scaled.isNull() || own->bKeepPixels || own->image.isNull()) return nullptr;
    own->scaled = ScaleImagePart(own->image, RECT{0, 0, own->nX, own->nY}, w, h);
    // Frees the source pixels; nX and nY go on telling the size of the source.
    own->image = QImage();
    return &own->scaled;
}

// May return an entry whose pixels were released; GetImageEx is the call that brings them back. A
// failed load is not remembered, so a missing file is tried again on each call.
const TImageInfo* CPaintManagerUI::GetImageKept(LPCTSTR bitmap, LPCTSTR type, DWORD mask, bool bUseHSL) {
    // This buffer is shared with GetDrawInfo, so the key must not be relied on after a call that
    // may look something else up.
    std::string& key = m_sLookupKey;
    SetImageKey(key, bitmap, mask);
    auto it = m_mImageHash.find(key);
    if (it != m_mImageHash.end()) return it->second.get();
    auto sit = Shared().images.find(key);
    if (sit != Shared().images.end()) return sit->second.get();
    return AddImage(bitmap, type, mask, bUseHSL, false);
}

const TImageInfo* CPaintManagerUI::AddImage(LPCTSTR bitmap, LPCTSTR type, DWORD mask, bool, bool bShared) {
    if (!bitmap || !*bitmap) return nullptr;
    TImageInfo* info = CRenderEngine::LoadImage(bitmap, type, mask);
    if (!info) return nullptr;
    info->bShared = bShared;
    auto& map = bShared ? Shared().images : m_mImageHash;
    auto& slot = map[ImageKey(bitmap, mask)];
    // The table takes ownership of the loaded image. An image already stored under this name and
    // mask is destroyed, and pointers to it end here.
    slot.reset(info);
    return info;
}

// Removes the image under whatever masks it was stored with. The closing "|" in the prefix makes
// "bg.png" match "bg.png|0" and "bg.png|255" but not "bg.png2|0".
bool CPaintManagerUI::RemoveImage(LPCTSTR bitmap, bool bShared) {
    auto& map = bShared ? Shared().images : m_mImageHash;
    bool any = false;
    std::string prefix = FoldCase(bitmap) + "|";
    for (auto it = map.begin(); it != map.end();) {
        if (it->first.compare(0, prefix.size(), prefix) == 0) { it = map.erase(it); any = true; }
        else ++it;
    }
    return any;
}

void CPaintManagerUI::RemoveAllImages(bool bShared) {
    if (bShared) Shared().images.clear();
    else m_mImageHash.clear();
}

// Loads nothing itself: the emptied table makes the next paint fetch its images again. Shared
// images keep their old pixels.
void CPaintManagerUI::ReloadImages() {
    RemoveAllImages(false);
    Invalidate();
}

// Parses a description once for each pair of strings and hands out the same object afterwards,
// until RemoveAllDrawInfos. The \x01 between the parts keeps "ab" with "c" apart from "a" with
// "bc". A null pStrModify shares its entry with an empty one.
const TDrawInfo* CPaintManagerUI::GetDrawInfo(LPCTSTR pStrImage, LPCTSTR pStrModify) {
    std::string& key = m_sLookupKey;
    key.assign(pStrImage ? pStrImage : "");
    key += '\x01';
    if (pStrModify) key += pStrModify;
    auto it = m_mDrawInfo.find(key);
    if (it == m_mDrawInfo.end()) {
        it = m_mDrawInfo.emplace(key, std::make_unique<TDrawInfo>()).first;
        it->second->Parse(pStrImage, pStrModify);
    }
    return it->second.get();
}

void CPaintManagerUI::RemoveAllDrawInfos() { m_mDrawInfo.clear(); }

// ---------------------------------------------------------------------------------------------
void CPaintManagerUI::AddDefaultAttributeList(LPCTSTR name, LPCTSTR list, bool bShared) {
    (bShared ? Shared().defaultAttrs : m_mDefaultAttrHash)[FoldCase(name)] = list;
}

namespace {
// A window's own entry wins over the one shared by every window.
LPCTSTR FindOwnOrShared(const std::map<std::string, CDuiString>& own, const std::map<std::string, CDuiString>& shared,
                        LPCTSTR name) {
    // An own entry hides the shared one even when its text is empty. The pointer returned is into
    // the table's string, so it ends when that entry is replaced or removed.
    const std::string key = FoldCase(name);
    for (const auto* table : {&own, &shared}) {
        auto it = table->find(key);
        if (it != table->end()) return it->second.GetData();
    }
    return nullptr;
}
}  // namespace

LPCTSTR CPaintManagerUI::GetDefaultAttributeList(LPCTSTR name) const {
    return FindOwnOrShared(m_mDefaultAttrHash, Shared().defaultAttrs, name);
}

void CPaintManagerUI::RemoveAllDefaultAttributeList(bool bShared) {
    if (bShared) Shared().defaultAttrs.clear();
    else m_mDefaultAttrHash.clear();
}

// A style of the same name, compared without case, is replaced, and pointers from an earlier
// GetStyle must not be used after that.
void CPaintManagerUI::AddStyle(LPCTSTR pName, LPCTSTR pStyle, bool bShared) {
    (bShared ? Shared().styles : m_mStyleHash)[FoldCase(pName)] = pStyle;
}

LPCTSTR CPaintManagerUI::GetStyle(LPCTSTR pName) const { return FindOwnOrShared(m_mStyleHash, Shared().styles, pName); }

void CPaintManagerUI::RemoveAllStyle(bool bShared) {
    if (bShared) Shared().styles.clear();
    else m_mStyleHash.clear();
}

void CPaintManagerUI::AddWindowCustomAttribute(LPCTSTR pstrName, LPCTSTR pstrAttr) { m_mWindowCustomAttrHash[FoldCase(pstrName)] = pstrAttr; }

LPCTSTR CPaintManagerUI::GetWindowCustomAttribute(LPCTSTR pstrName) const {
    auto it = m_mWindowCustomAttrHash.find(FoldCase(pstrName));
    return it == m_mWindowCustomAttrHash.end() ? nullptr : it->second.GetData();
}

// Names are compared without case. One that is not known here is kept as a custom attribute for
// GetWindowCustomAttribute rather than dropped, so a misspelt name causes no error. A null name or
// value is ignored.
void CPaintManagerUI::SetWindowAttribute(LPCTSTR n, LPCTSTR v) {
    if (!n || !v) return;
    if (StrEqNoCase(n, "size")) { SIZE s = ParseSizeValue(v); SetInitSize(s.cx, s.cy); }
    else if (StrEqNoCase(n, "sizebox")) { m_rcSizeBox = ParseRectValue(v); }
    else if (StrEqNoCase(n, "caption")) { m_rcCaption = ParseRectValue(v); }
    else if (StrEqNoCase(n, "roundcorner")) { SIZE s = ParseSizeValue(v); SetRoundCorner(s.cx, s.cy); }
    else if (StrEqNoCase(n, "mininfo")) { SIZE s = ParseSizeValue(v); SetMinInfo(s.cx, s.cy); }
    else if (StrEqNoCase(n, "maxinfo")) { SIZE s = ParseSizeValue(v); SetMaxInfo(s.cx, s.cy); }
    else if (StrEqNoCase(n, "disabledfontcolor")) SetDefaultDisabledColor(ParseColorValue(v));
    else if (StrEqNoCase(n, "defaultfontcolor")) SetDefaultFontColor(ParseColorValue(v));
    else if (StrEqNoCase(n, "linkfontcolor")) SetDefaultLinkFontColor(ParseColorValue(v));
    else if (StrEqNoCase(n, "selectedcolor")) SetDefaultSelectedBkColor(ParseColorValue(v));
    else if (StrEqNoCase(n, "opacity") || StrEqNoCase(n, "alpha")) SetTransparent(atoi(v));
    else if (StrEqNoCase(n, "bktrans") || StrEqNoCase(n, "layered")) SetBackgroundTransparent(ParseBoolValue(v));
    else if (StrEqNoCase(n, "dpi")) SetDPI(atoi(v));
    else AddWindowCustomAttribute(n, v);
}

// ---------------------------------------------------------------------------------------------
bool CPaintManagerUI::AttachDialog(CControlUI* pControl) {
    if (!pControl) return false;
    // Done before the root changes, so the control losing the focus gets its event while its tree
    // is still the attached one.
    SetFocus(nullptr, false);
    m_pEventKey = m_pEventHover = m_pEventClick = nullptr;
    // Attaching the present root again does not queue it for deletion, but it does start a new
    // first layout, and with it another "windowinit".
    if (m_pRoot && m_pRoot != pControl) {
        CControlUI* old = m_pRoot;
        m_pRoot = nullptr;
        // Queued, not deleted on the spot: a handler of a control in the old tree may be the one
        // that is replacing it.
        AddDelayedCleanup(old);
    }
    m_pRoot = pControl;
    m_bUpdateNeeded = true;
    m_bFirstLayout = true;
    return InitControls(pControl);
}

// Returns null so that the walk covers the whole tree. emplace leaves an existing entry alone, so
// of two controls with one name FindControl gives the one registered first.
CControlUI* CPaintManagerUI::__FindControlFromName(CControlUI* pThis, LPVOID pData) {
    auto* pm = static_cast<CPaintManagerUI*>(pData);
    CDuiString name = pThis->GetName();
    if (!name.IsEmpty()) pm->m_mNameHash.emplace(FoldCase(name), pThis);
    return nullptr;
}

// Without pParent the control keeps the parent it has. The names are gathered after SetManager,
// and duplicates of names already known are passed over.
bool CPaintManagerUI::InitControls(CControlUI* pControl, CControlUI* pParent) {
    if (!pControl) return false;
    pControl->SetManager(this, pParent ? pParent : pControl->GetParent(), true);
    pControl->FindControl(__FindControlFromName, this, UIFIND_ALL);
    return true;
}

// Call it after the control has taken its new name, which is read from the control itself.
void CPaintManagerUI::RenameControl(CControlUI* pControl, LPCTSTR oldName) {
    if (oldName && *oldName) {
        auto it = m_mNameHash.find(FoldCase(oldName));
        // With duplicate names the entry may belong to another control, and that one must stay
        // findable.
        if (it != m_mNameHash.end() && it->second == pControl) m_mNameHash.erase(it);
    }
    CDuiString n = pControl->GetName();
    // A control outside the tree is left unregistered; InitControls enters its name when it joins.
    // A name already in use stays with its first holder.
    if (!n.IsEmpty() && (pControl == m_pRoot || IsInTree(m_pRoot, pControl))) m_mNameHash.emplace(FoldCase(n), pControl);
}

namespace {
CControlUI* CollectProc(CControlUI* pThis, LPVOID pData) {
    static_cast<std::set<CControlUI*>*>(pData)->insert(pThis);
    return nullptr;
}
}  // namespace

// Makes the manager forget a control and everything below it. The subtree must still be whole when
// this is called, since it is walked to find out what goes.
void CPaintManagerUI::ReapObjects(CControlUI* pControl) {
    if (!pControl) return;
    std::set<CControlUI*> gone;
    // Entered by hand, so the set holds the control itself whatever the walk reports.
    gone.insert(pControl);
    pControl->FindControl(CollectProc, &gone, UIFIND_ALL);
    auto dead = [&](CControlUI* p) { return p && gone.count(p) > 0; };
    if (dead(m_pEventKey)) m_pEventKey = nullptr;
    if (dead(m_pEventHover)) m_pEventHover = nullptr;
    if (dead(m_pEventClick)) m_pEventClick = nullptr;
    if (dead(m_pFocus)) m_pFocus = nullptr;
    if (dead(m_pRoot) && m_pRoot == pControl) m_pRoot = nullptr;
    for (auto it = m_aTimers.begin(); it != m_aTimers.end();) {
        if (dead(it->pSender)) {
            // The window's timer is stopped along with the record, so no tick comes in for a
            // control that is gone.
            if (m_pTimerSink) m_pTimerSink->DisarmTimer(it->uWinTimer);
            it = m_aTimers.erase(it);
        } else {
            ++it;
        }
    }
    // By the names of what goes, not by walking every name: a list of thousands of rows is emptied in time.
    for (CControlUI* p : gone) {
        const CDuiString name = p->GetName();
        if (name.IsEmpty()) continue;
        auto it = m_mNameHash.find(FoldCase(name));
        // The name may be registered to a control of the same name outside the subtree; that entry
        // is kept.
        if (it != m_mNameHash.end() && dead(it->second)) m_mNameHash.erase(it);
    }
    for (auto& g : m_mOptionGroup) {
        // Runs from the end, because Remove moves the later items down and a forward loop would
        // step over one.
        for (int i = g.second.GetSize() - 1; i >= 0; --i)
            if (dead(static_cast<CControlUI*>(g.second.GetAt(i)))) g.second.Remove(i);
    }
    // Drops queued notifications whose sender goes, as FlushAsyncNotify would hand notifiers a
    // dangling pointer. Those without a sender are kept.
    m_aAsyncNotify.erase(std::remove_if(m_aAsyncNotify.begin(), m_aAsyncNotify.end(),
                                        [&](const TNotifyUI& n) { return dead(n.pSender); }),
                         m_aAsyncNotify.end());
}

CControlUI* CPaintManagerUI::__FindControlFromPoint(CControlUI* pThis, LPVOID pData) {
    return PtInRect(&pThis->GetPos(), *static_cast<POINT*>(pData)) ? pThis : nullptr;
}

// Gives the topmost visible control that takes part in hit testing at a client point, or null.
CControlUI* CPaintManagerUI::FindControl(POINT pt) const {
    if (!m_pRoot) return nullptr;
    return m_pRoot->FindControl(__FindControlFromPoint, &pt, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}

// Looks in the name table, so it finds registered controls without walking the tree.
// FindSubControlByName walks a subtree instead and also finds controls that are not in the table.
CControlUI* CPaintManagerUI::FindControl(LPCTSTR pstrName) const {
    auto it = m_mNameHash.find(FoldCase(pstrName));
    return it == m_mNameHash.end() ? nullptr : it->second;
}

CControlUI* CPaintManagerUI::FindSubControlByPoint(CControlUI* pParent, POINT pt) const {
    if (!pParent) pParent = m_pRoot;
    if (!pParent) return nullptr;
    return pParent->FindControl(__FindControlFromPoint, &pt, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}

namespace {
struct NameQuery { const char* name; };
CControlUI* FindByNameProc(CControlUI* pThis, LPVOID pData) {
    return StrEqNoCase(pThis->GetName(), static_cast<NameQuery*>(pData)->name) ? pThis : nullptr;
}
// Serves two searches: with all set, matches are collected and the walk runs to its end; without
// it, index picks one match and ends the walk.
struct ClassQuery { const char* cls; int index; std::vector<CControlUI*>* all; };
CControlUI* FindByClassProc(CControlUI* pThis, LPVOID pData) {
    auto* q = static_cast<ClassQuery*>(pData);
    if (!StrEqNoCase(pThis->GetClass(), q->cls)) return nullptr;
    if (q->all) { q->all->push_back(pThis); return nullptr; }
    // Counts down over the matches: with index 1 the first match turns it to 0 and is passed over,
    // and the second is returned. A negative index matches nothing.
    return q->index-- == 0 ? pThis : nullptr;
}
}  // namespace

// A null pParent means the root. The starting control is itself a candidate, since the walk looks
// at it first.
CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* pParent, LPCTSTR pstrName) const {
    if (!pParent) pParent = m_pRoot;
    if (!pParent || !pstrName) return nullptr;
    NameQuery q{pstrName};
    return pParent->FindControl(FindByNameProc, &q, UIFIND_ALL | UIFIND_ME_FIRST);
}

CControlUI* CPaintManagerUI::FindSubControlByClass(CControlUI* pParent, LPCTSTR pstrClass, int iIndex) {
    if (!pParent) pParent = m_pRoot;
    if (!pParent) return nullptr;
    ClassQuery q{pstrClass, iIndex, nullptr};
    return pParent->FindControl(FindByClassProc, &q, UIFIND_ALL | UIFIND_ME_FIRST);
}

std::vector<CControlUI*> CPaintManagerUI::FindSubControlsByClass(CControlUI* pParent, LPCTSTR pstrClass) {
    std::vector<CControlUI*> all;
    if (!pParent) pParent = m_pRoot;
    if (!pParent) return all;
    ClassQuery q{pstrClass, 0, &all};
    pParent->FindControl(FindByClassProc, &q, UIFIND_ALL | UIFIND_ME_FIRST);
    return all;
}

// ---------------------------------------------------------------------------------------------
bool CPaintManagerUI::AddOptionGroup(LPCTSTR name, CControlUI* pControl) {
    // Creates the group with its first member. Group names keep their case, unlike control names:
    // "Tab" and "tab" are two groups.
    auto& g = m_mOptionGroup[std::string(name ? name : "")];
    if (g.Find(pControl) >= 0) return false;
    return g.Add(pControl);
}

// Hands out the live array, not a copy. It disappears when RemoveOptionGroup takes out the last
// member, so don't hold it across such a call.
CStdPtrArray* CPaintManagerUI::GetOptionGroup(LPCTSTR name) {
    auto it = m_mOptionGroup.find(std::string(name ? name : ""));
    return it == m_mOptionGroup.end() ? nullptr : &it->second;
}

void CPaintManagerUI::RemoveOptionGroup(LPCTSTR name, CControlUI* pControl) {
    auto it = m_mOptionGroup.find(std::string(name ? name : ""));
    if (it == m_mOptionGroup.end()) return;
    int i = it->second.Find(pControl);
    if (i >= 0) it->second.Remove(i);
    if (it->second.IsEmpty()) m_mOptionGroup.erase(it);
}

void CPaintManagerUI::RemoveAllOptionGroups() { m_mOptionGroup.clear(); }

// ---------------------------------------------------------------------------------------------
void CPaintManagerUI::SetFocus(CControlUI* pControl, bool) {
    if (pControl == m_pFocus) return;
    if (m_pFocus) {
        CControlUI* old = m_pFocus;
        // Cleared before the event, so a handler that asks for the focus does not see the control
        // that is just losing it.
        m_pFocus = nullptr;
        TEventUI event;
        event.Type = UIEVENT_KILLFOCUS;
        // In a kill-focus event the sender is the control about to get the focus, or null when the
        // focus is just dropped.
        event.pSender = pControl;
        old->Event(event);
        SendNotify(old, DUI_MSGTYPE_KILLFOCUS);
    }
    // A control of another manager, a hidden one or a disabled one is refused. The old control has
    // lost the focus by then, so the result is no focus at all.
    if (pControl && pControl->GetManager() == this && pControl->IsVisible() && pControl->IsEnabledInTree()) {
        m_pFocus = pControl;
        TEventUI event;
        event.Type = UIEVENT_SETFOCUS;
        event.pSender = pControl;
        m_pFocus->Event(event);
        SendNotify(m_pFocus, DUI_MSGTYPE_SETFOCUS);
    }
}

void CPaintManagerUI::SetFocusNeeded(CControlUI* pControl) {
    m_bFocusNeeded = true;
    SetFocus(pControl);
}

bool CPaintManagerUI::SetNextTabControl(bool) { return true; }

// Just a flag. What sends the moves of a drag to the pressed control is m_pEventClick in
// DispatchMouse.
void CPaintManagerUI::SetCapture() { m_bMouseCapture = true; }
void CPaintManagerUI::ReleaseCapture() { m_bMouseCapture = false; }

// ---------------------------------------------------------------------------------------------
bool CPaintManagerUI::SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse) {
    if (!pControl) return false;
    QObject* app = QCoreApplication::instance();
    if (!OnOwnerThread(app)) {
        // Worker threads ask the UI thread to arm the timer; a control that is gone by then is skipped.
        QMetaObject::invokeMethod(app, [this, serial = m_nSerial, pControl, nTimerID, uElapse]() {
            if (IsLiveManager(this, serial) && IsInTree(m_pRoot, pControl)) SetTimer(pControl, nTimerID, uElapse);
        }, Qt::QueuedConnection);
        // From another thread true means the request was queued, not that the timer runs.
        return true;
    }
    // A control has one timer per id: setting it again stops the old one first and starts the
    // interval anew.
    for (auto it = m_aTimers.begin(); it != m_aTimers.end(); ++it) {
        if (it->pSender == pControl && it->nLocalID == nTimerID) {
            if (m_pTimerSink) m_pTimerSink->DisarmTimer(it->uWinTimer);
            m_aTimers.erase(it);
            break;
        }
    }
    // Window timer ids come from a range of their own starting at kControlTimerIdBase, which is
    // how FireControlTimer tells them from other timers. The counter returns to the base near the
    // end of the range.
    UINT_PTR winId = m_uTimerNext++;
    if (m_uTimerNext >= kControlTimerIdBase + 0x00FFFFFF) m_uTimerNext = kControlTimerIdBase;
    m_aTimers.push_back(TimerInfo{pControl, nTimerID, winId, uElapse});
    // A refusal takes the new record back out. The previous timer of this id is already stopped,
    // so after false none is left. Without a sink the timer is just recorded and counts as set.
    if (m_pTimerSink && !m_pTimerSink->ArmTimer(winId, uElapse)) {
        m_aTimers.pop_back();
        return false;
    }
    return true;
}

// On the UI thread the result tells whether such a timer existed; from another thread true means
// the request was queued.
bool CPaintManagerUI::KillTimer(CControlUI* pControl, UINT nTimerID) {
    QObject* app = QCoreApplication::instance();
    if (!OnOwnerThread(app)) {
        QMetaObject::invokeMethod(app, [this, serial = m_nSerial, pControl, nTimerID]() {
            if (IsLiveManager(this, serial)) KillTimer(pControl, nTimerID);
        }, Qt::QueuedConnection);
        return true;
    }
    for (auto it = m_aTimers.begin(); it != m_aTimers.end(); ++it) {
        if (it->pSender == pControl && it->nLocalID == nTimerID) {
            if (m_pTimerSink) m_pTimerSink->DisarmTimer(it->uWinTimer);
            m_aTimers.erase(it);
            return true;
        }
    }
    return false;
}

void CPaintManagerUI::KillTimer(CControlUI* pControl) {
    for (auto it = m_aTimers.begin(); it != m_aTimers.end();) {
        if (it->pSender == pControl) {
            if (m_pTimerSink) m_pTimerSink->DisarmTimer(it->uWinTimer);
            it = m_aTimers.erase(it);
        } else {
            ++it;
        }
    }
}

void CPaintManagerUI::RemoveAllTimers() {
    if (m_pTimerSink)
        for (auto& t : m_aTimers) m_pTimerSink->DisarmTimer(t.uWinTimer);
    m_aTimers.clear();
}

bool CPaintManagerUI::HasTimer(CControlUI* pControl, UINT nTimerID) const {
    for (const auto& t : m_aTimers)
        if (t.pSender == pControl && t.nLocalID == nTimerID) return true;
    return false;
}

// Both output pointers are optional, and they are left untouched when the timer is not found.
bool CPaintManagerUI::GetTimerInfo(CControlUI* pControl, UINT nTimerID, UINT_PTR* pWindowId, UINT* pElapse) const {
    for (const auto& t : m_aTimers) {
        if (t.pSender != pControl || t.nLocalID != nTimerID) continue;
        if (pWindowId) *pWindowId = t.uWinTimer;
        if (pElapse) *pElapse = t.uElapse;
        return true;
    }
    return false;
}

bool CPaintManagerUI::FireControlTimer(UINT_PTR windowTimerId) {
    // False hands the tick back to the window: it belongs to a timer not made by SetTimer here.
    if (windowTimerId < kControlTimerIdBase) return false;
    for (auto it = m_aTimers.begin(); it != m_aTimers.end(); ++it) {
        if (it->uWinTimer != windowTimerId) continue;
        // Copied because the erase below ends the iterator, and the handler may add or remove
        // timers of its own.
        TimerInfo t = *it;
        // One tick per arming: the handler arms the timer again when it wants more.
        m_aTimers.erase(it);
        if (m_pTimerSink) m_pTimerSink->DisarmTimer(t.uWinTimer);
        TEventUI event;
        event.Type = UIEVENT_TIMER;
        event.pSender = t.pSender;
        event.wParam = t.nLocalID;
        event.dwTimestamp = 0;
        event.ptMouse = m_ptLastMousePos;
        t.pSender->Event(event);
        // Leaves without reading a member or going on with the loop: the handler may have changed
        // the list or destroyed the manager.
        return true;
    }
    // A tick of a timer that is no longer armed.
    if (m_pTimerSink) m_pTimerSink->DisarmTimer(windowTimerId);
    return true;
}

// ---------------------------------------------------------------------------------------------
bool CPaintManagerUI::AddNotifier(INotifyUI* p) {
    if (!p || std::find(m_aNotifiers.begin(), m_aNotifiers.end(), p) != m_aNotifiers.end()) return false;
    m_aNotifiers.push_back(p);
    return true;
}

bool CPaintManagerUI::RemoveNotifier(INotifyUI* p) {
    auto it = std::find(m_aNotifiers.begin(), m_aNotifiers.end(), p);
    if (it == m_aNotifiers.end()) return false;
    m_aNotifiers.erase(it);
    return true;
}

void CPaintManagerUI::SendNotify(TNotifyUI& Msg, bool bAsync) {
    Msg.ptMouse = m_ptLastMousePos;
    Msg.dwTimestamp = GetTickCount();
    if (Msg.sVirtualWnd.IsEmpty() && Msg.pSender) Msg.sVirtualWnd = Msg.pSender->GetVirtualWnd();
    if (bAsync) {
        m_aAsyncNotify.push_back(Msg);
        // The first message in the queue posts the flush and later ones go out with it. Without a
        // Qt application they wait until FlushAsyncNotify is called.
        if (m_aAsyncNotify.size() == 1 && QCoreApplication::instance()) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [this, serial = m_nSerial]() {
                if (IsLiveManager(this, serial)) FlushAsyncNotify();
            }, Qt::QueuedConnection);
        }
        return;
    }
    // A notifier may remove itself or others while handling.
    std::vector<INotifyUI*> notifiers = m_aNotifiers;
    for (INotifyUI* n : notifiers) {
        if (std::find(m_aNotifiers.begin(), m_aNotifiers.end(), n) == m_aNotifiers.end()) continue;
        n->Notify(Msg);
    }
}

void CPaintManagerUI::SendNotify(CControlUI* pControl, LPCTSTR pstrMessage, WPARAM wParam, LPARAM lParam, bool bAsync) {
    TNotifyUI Msg;
    Msg.pSender = pControl;
    Msg.sType = pstrMessage;
    Msg.wParam = wParam;
    Msg.lParam = lParam;
    SendNotify(Msg, bAsync);
}

// Delivers in the order of queuing. A message that a notifier queues meanwhile is sent by this
// same loop.
void CPaintManagerUI::FlushAsyncNotify() {
    while (!m_aAsyncNotify.empty()) {
        // Taken out before it is delivered, so a nested flush from a notifier does not send it
        // twice.
        TNotifyUI msg = m_aAsyncNotify.front();
        m_aAsyncNotify.erase(m_aAsyncNotify.begin());
        std::vector<INotifyUI*> notifiers = m_aNotifiers;
        for (INotifyUI* n : notifiers) {
            if (std::find(m_aNotifiers.begin(), m_aNotifiers.end(), n) == m_aNotifiers.end()) continue;
            n->Notify(msg);
        }
    }
}

// ---------------------------------------------------------------------------------------------
static bool AddUnique(std::vector<IMessageFilterUI*>& v, IMessageFilterUI* p) {
    if (!p || std::find(v.begin(), v.end(), p) != v.end()) return false;
    v.push_back(p);
    return true;
}

static bool RemoveOne(std::vector<IMessageFilterUI*>& v, IMessageFilterUI* p) {
    auto it = std::find(v.begin(), v.end(), p);
    if (it == v.end()) return false;
    v.erase(it);
    return true;
}

bool CPaintManagerUI::AddPreMessageFilter(IMessageFilterUI* p) { return AddUnique(m_aPreMessageFilters, p); }
bool CPaintManagerUI::RemovePreMessageFilter(IMessageFilterUI* p) { return RemoveOne(m_aPreMessageFilters, p); }
bool CPaintManagerUI::AddMessageFilter(IMessageFilterUI* p) { return AddUnique(m_aMessageFilters, p); }
bool CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* p) { return RemoveOne(m_aMessageFilters, p); }

bool CPaintManagerUI::AddTranslateAccelerator(ITranslateAccelerator* p) {
    if (!p || std::find(m_aTranslateAccelerator.begin(), m_aTranslateAccelerator.end(), p) != m_aTranslateAccelerator.end())
        return false;
    m_aTranslateAccelerator.push_back(p);
    return true;
}

bool CPaintManagerUI::RemoveTranslateAccelerator(ITranslateAccelerator* p) {
    auto it = std::find(m_aTranslateAccelerator.begin(), m_aTranslateAccelerator.end(), p);
    if (it == m_aTranslateAccelerator.end()) return false;
    m_aTranslateAccelerator.erase(it);
    return true;
}

// Filters run in the order they were added, and the first that reports the message handled ends
// the search; lRes is written just then. The loop works on a copy, so a filter may change the list
// without upsetting it.
bool CPaintManagerUI::PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
    std::vector<IMessageFilterUI*> filters = m_aPreMessageFilters;
    for (IMessageFilterUI* f : filters) {
        bool handled = false;
        LRESULT r = f->MessageHandler(uMsg, wParam, lParam, handled);
        if (handled) { lRes = r; return true; }
    }
    return false;
}

// Window message numbers the manager reacts to (the Windows values).
namespace msg {
constexpr UINT kSize = 0x0005, kTimer = 0x0113, kMouseMove = 0x0200, kLButtonDown = 0x0201, kLButtonUp = 0x0202,
               kLButtonDblClk = 0x0203, kRButtonDown = 0x0204, kRButtonUp = 0x0205, kMouseWheel = 0x020A,
               kMouseLeave = 0x02A3, kKeyDown = 0x0100, kKeyUp = 0x0101, kChar = 0x0102, kDpiChanged = 0x02E0,
               kContextMenu = 0x007B, kKillFocus = 0x0008;
}

void CPaintManagerUI::SetHover(CControlUI* pNew, POINT pt, WPARAM wParam) {
    if (pNew == m_pEventHover) return;
    CControlUI* old = m_pEventHover;
    // Set before the handlers run, so they see the new hover. The comparisons with pNew further
    // down notice a handler that moved the hover on, or removed the control, and skip what is then
    // out of date.
    m_pEventHover = pNew;
    if (old) {
        TEventUI event;
        event.Type = UIEVENT_MOUSELEAVE;
        // In a leave event the sender is the control being entered, null when the mouse goes to
        // none.
        event.pSender = pNew;
        event.ptMouse = pt;
        event.wParam = wParam;
        old->Event(event);
        if (m_pEventHover == pNew && old->IsEnabled()) SendNotify(old, DUI_MSGTYPE_MOUSELEAVE);
    }
    if (pNew && m_pEventHover == pNew) {
        TEventUI event;
        event.Type = UIEVENT_MOUSEENTER;
        event.pSender = pNew;
        event.ptMouse = pt;
        event.wParam = wParam;
        pNew->Event(event);
        if (m_pEventHover == pNew && pNew->IsEnabled()) SendNotify(pNew, DUI_MSGTYPE_MOUSEENTER);
    }
}

namespace {
// Kept per thread and set for the length of a mouse message. The scope object restores the former
// value, so when a handler runs a modal loop with mouse messages of its own, the outer message
// gets its key state back.
thread_local WPARAM t_mouseKeys = 0;
struct MouseKeysScope {
    WPARAM saved;
    explicit MouseKeysScope(WPARAM keys) : saved(t_mouseKeys) { t_mouseKeys = keys; }
    ~MouseKeysScope() { t_mouseKeys = saved; }
};
}  // namespace

WPARAM CPaintManagerUI::GetCurrentMouseKeyState() { return t_mouseKeys; }

void CPaintManagerUI::DispatchMouse(int type, UINT, WPARAM wParam, LPARAM lParam) {
    // GetKeyState answers from the message's own key state while controls handle it.
    MouseKeysScope keys(type == UIEVENT_SCROLLWHEEL ? LOWORD(wParam) : wParam);
    // The macros read signed values, so a drag to the left of or above the window gives negative
    // coordinates, not ones near 65535.
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // The wheel's point is in screen coordinates; the last mouse position stands for it.
    if (type == UIEVENT_SCROLLWHEEL) pt = m_ptLastMousePos;
    m_ptLastMousePos = pt;
    TEventUI event;
    event.Type = type;
    event.ptMouse = pt;
    event.wParam = wParam;
    event.lParam = lParam;
    event.wKeyState = (WORD)wParam;
    switch (type) {
    case UIEVENT_MOUSEMOVE: {
        CControlUI* target = FindControl(pt);
        // The tree may hold a control that belongs to another manager; this one sends it no
        // events.
        if (target && target->GetManager() != this) target = nullptr;
        // While a button is held the hover stays as it was and the moves go to the pressed
        // control, even outside its rectangle.
        if (!m_pEventClick) SetHover(target, pt, wParam);
        CControlUI* receiver = m_pEventClick ? m_pEventClick : m_pEventHover;
        if (receiver) {
            event.pSender = receiver;
            receiver->Event(event);
        }
        break;
    }
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
    case UIEVENT_RBUTTONDOWN: {
        CControlUI* target = FindControl(pt);
        if (!target || target->GetManager() != this) break;
        // Brings the hover up to date first, so a press without a move before it still sends the
        // enter event ahead of the press.
        SetHover(target, pt, wParam);
        if (!target->IsEnabledInTree()) break;
        // The right button starts no press: its release goes to whatever lies under the mouse
        // then.
        if (type != UIEVENT_RBUTTONDOWN) {
            m_pEventClick = target;
            SetCapture();
        }
        target->SetFocus();
        if (m_pFocus != target && m_pFocus && !target->IsKeyboardEnabled()) {}
        event.pSender = target;
        // The focus change above ran handlers that may have taken the target out of the tree; in
        // that case it gets no press.
        if (IsInTree(m_pRoot, target) || target == m_pRoot) target->Event(event);
        break;
    }
    case UIEVENT_BUTTONUP: {
        ReleaseCapture();
        CControlUI* target = m_pEventClick;
        // Cleared before the event, so a modal loop started by the click begins with no control
        // held.
        m_pEventClick = nullptr;
        if (!target) break;
        event.pSender = target;
        // A click may close the window, and its paint manager goes with it.
        const HWND window = m_hWndPaint;
        target->Event(event);
        // Nothing of the manager may be read once the window is gone, hence the local copy of the
        // handle. A manager without a window goes on.
        if (window && !::IsWindow(window)) break;
        // The hover follows the mouse again once the button is up.
        CControlUI* now = FindControl(pt);
        if (now && now->GetManager() == this) SetHover(now, pt, wParam);
        break;
    }
    case UIEVENT_RBUTTONUP: {
        CControlUI* target = FindControl(pt);
        if (!target || target->GetManager() != this || !target->IsEnabledInTree()) break;
        event.pSender = target;
        target->Event(event);
        // The release handler may have removed the control, and then no context menu is asked of
        // it.
        if (!IsInTree(m_pRoot, target) && target != m_pRoot) break;
        TEventUI menu = event;
        menu.Type = UIEVENT_CONTEXTMENU;
        target->Event(menu);
        break;
    }
    case UIEVENT_SCROLLWHEEL: {
        CControlUI* target = FindControl(m_ptLastMousePos);
        // A disabled control leaves the wheel to the nearest container that takes it.
        while (target && !target->IsEnabledInTree()) target = target->GetParent();
        if (!target) break;
        short delta = (short)HIWORD(wParam);
        // Recoded for controls: the low word is 0 for a turn up and 1 for a turn down, the high
        // word the signed distance. A turn of -120 gives 1 with -120 above it; the keys move to
        // wKeyState.
        event.wParam = (WPARAM)MAKELONG(delta > 0 ? 0 : 1, (WORD)delta);
        event.wKeyState = LOWORD(wParam);
        event.ptMouse = m_ptLastMousePos;
        event.pSender = target;
        target->Event(event);
        break;
    }
    default:
        break;
    }
}

void CPaintManagerUI::EndDispatch() {
    // The outermost message posts the flush, and just when there is something to free. Inner ones
    // merely lower the depth.
    if (--m_nDispatchDepth > 0 || m_aDelayedCleanup.empty() || !QCoreApplication::instance()) return;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [this, serial = m_nSerial]() {
        // The depth is tested again because the queued call may run in the modal loop of a later
        // message. It then does nothing, and the end of that message posts another.
        if (IsLiveManager(this, serial) && m_nDispatchDepth == 0) FlushDelayedCleanup();
    }, Qt::QueuedConnection);
}

// Offers the message to the filters, then acts on it. True means it was consumed, with lRes 0
// unless a filter set it; false leaves the window's own handling to go on, as for size, DPI and
// focus-loss messages.
bool CPaintManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
    // Removed controls wait until the outermost message is done: a handler may run a modal loop
    // while its control's event is still on the stack.
    ++m_nDispatchDepth;
    struct Leave {
        CPaintManagerUI* pm;
        std::uint64_t serial;
        // The message may have destroyed the manager. The guard holds its own copy of the pointer
        // and serial and touches the manager once the lookup finds it alive.
        ~Leave() {
            if (IsLiveManager(pm, serial)) pm->EndDispatch();
        }
    } leave{this, m_nSerial};
    {
        // Iterated as a copy, as in PreMessageHandler, so a filter may add or remove filters.
        std::vector<IMessageFilterUI*> filters = m_aMessageFilters;
        for (IMessageFilterUI* f : filters) {
            bool handled = false;
            LRESULT r = f->MessageHandler(uMsg, wParam, lParam, handled);
            if (handled) { lRes = r; return true; }
        }
    }
    lRes = 0;
    switch (uMsg) {
    case msg::kSize:
        SetClientSize(LOWORD(lParam), HIWORD(lParam));
        return false;
    case msg::kTimer:
        return FireControlTimer(wParam);
    case msg::kMouseMove:
        DispatchMouse(UIEVENT_MOUSEMOVE, uMsg, wParam, lParam);
        return true;
    case msg::kMouseLeave:
        // During a press the hover is left alone; the release works it out anew.
        if (!m_pEventClick) SetHover(nullptr, m_ptLastMousePos, 0);
        return true;
    case msg::kLButtonDown:
        DispatchMouse(UIEVENT_BUTTONDOWN, uMsg, wParam, lParam);
        return true;
    case msg::kLButtonDblClk:
        DispatchMouse(UIEVENT_DBLCLICK, uMsg, wParam, lParam);
        return true;
    case msg::kLButtonUp:
        DispatchMouse(UIEVENT_BUTTONUP, uMsg, wParam, lParam);
        return true;
    case msg::kRButtonDown:
    case 0x0206:  // a right double click is a press as well
        DispatchMouse(UIEVENT_RBUTTONDOWN, uMsg, wParam, lParam);
        return true;
    case msg::kRButtonUp:
        DispatchMouse(UIEVENT_RBUTTONUP, uMsg, wParam, lParam);
        return true;
    case msg::kMouseWheel:
        DispatchMouse(UIEVENT_SCROLLWHEEL, uMsg, wParam, lParam);
        return true;
    case msg::kKeyDown:
    case msg::kKeyUp:
    case msg::kChar: {
        CControlUI* target = m_pFocus;
        // A control disabled while it had the focus takes no keys.
        if (!target || !target->IsEnabledInTree()) return false;
        TEventUI event;
        event.Type = uMsg == msg::kKeyDown ? UIEVENT_KEYDOWN : (uMsg == msg::kKeyUp ? UIEVENT_KEYUP : UIEVENT_CHAR);
        event.pSender = target;
        event.chKey = (TCHAR)wParam;
        event.wParam = wParam;
        event.lParam = lParam;
        event.ptMouse = m_ptLastMousePos;
        target->Event(event);
        return true;
    }
    case msg::kKillFocus:
        // A press still held goes on to its release: the window manager's focus changes can come between
        // the two (the first click after a modal window closes), and the release comes here all the same.
        if (m_pEventClick && !(QGuiApplication::mouseButtons() & Qt::LeftButton)) {
            m_pEventClick = nullptr;
            ReleaseCapture();
        }
        return false;
    case msg::kDpiChanged:
        // SetDPI returns early when the value is unchanged, so the second call is what makes sure
        // that the images are dropped and a layout follows.
        SetDPI(LOWORD(wParam));
        ResetDPIAssets();
        return false;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
void CPaintManagerUI::NeedUpdate() {
    // Marks the layout as due without doing it; Render does it later. The empty rectangle calls on
    // the window without marking an area dirty.
    m_bUpdateNeeded = true;
    if (m_fnInvalidate) m_fnInvalidate(RECT{0, 0, 0, 0});
}

void CPaintManagerUI::Invalidate() { Invalidate(RECT{0, 0, m_szClient.cx, m_szClient.cy}); }

// Clips to the client area and drops what lies outside. The area is recorded as dirty at once,
// also in a batch; a batch puts off just the call to the window.
void CPaintManagerUI::Invalidate(const RECT& rcItem) {
    RECT client{0, 0, m_szClient.cx, m_szClient.cy};
    RECT rc;
    if (!IntersectRect(&rc, &rcItem, &client)) return;
    AddDirtyPart(rc);
    if (m_nInvalidateBatch > 0) {
        UnionRect(&m_rcBatch, &m_rcBatch, &rc);
        MergePart(m_batchParts, rc, m_rcBatch);
        return;
    }
    if (m_fnInvalidate) m_fnInvalidate(rc);
}

void CPaintManagerUI::BeginInvalidateBatch() { ++m_nInvalidateBatch; }

void CPaintManagerUI::EndInvalidateBatch() {
    // Batches nest, and the outermost end reports. An end without a begin is ignored.
    if (m_nInvalidateBatch == 0 || --m_nInvalidateBatch > 0) return;
    std::vector<RECT> parts;
    // Emptied before the callbacks run, so an Invalidate made from one of them does not alter the
    // list being read.
    parts.swap(m_batchParts);
    m_rcBatch = RECT{0, 0, 0, 0};
    if (m_fnInvalidate)
        for (const RECT& part : parts) m_fnInvalidate(part);
}

// Widened before multiplying: a rectangle of 100000 by 100000 has an area beyond 32 bits.
static long long AreaOf(const RECT& r) { return (long long)(r.right - r.left) * (r.bottom - r.top); }

void CPaintManagerUI::MergePart(std::vector<RECT>& parts, const RECT& rc, const RECT& all) {
    // Past this many separate parts one paint of their union costs less than the tree walks.
    constexpr std::size_t kMaxDirtyParts = 256;
    // The argument all must already include rc, as this one rectangle then replaces the list and
    // rc is not added. Both callers extend their union first.
    if (parts.size() >= kMaxDirtyParts) {
        parts.assign(1, all);
        return;
    }
    // A part merges with those whose union adds at most a quarter to the two: overlapping or abutting
    // ones, and neighbours a narrow gap apart (a run of keys), whose one walk costs less than a walk each.
    RECT add = rc;
    for (std::size_t i = 0; i < parts.size();) {
        RECT u;
        UnionRect(&u, &parts[i], &add);
        // Whole-number form of "the union is at most 1.25 times the two areas". Two 10 by 10
        // squares with a gap of 5 have a union of 250, and 1000 <= 1000 merges them; a gap of 6
        // gives 1040 and they stay apart.
        if (AreaOf(u) * 4 <= (AreaOf(parts[i]) + AreaOf(add)) * 5) {
            add = u;
            parts.erase(parts.begin() + (std::ptrdiff_t)i);
            // The grown rectangle may now suit a part refused before, so the search starts over.
            // It ends, because each restart follows the removal of a part.
            i = 0;
        } else {
            ++i;
        }
    }
    parts.push_back(add);
}

void CPaintManagerUI::AddDirtyPart(const RECT& rc) {
    // Extended before MergePart, which may fall back to this union.
    UnionRect(&m_rcDirty, &m_rcDirty, &rc);
    MergePart(m_dirtyParts, rc, m_rcDirty);
}

void CPaintManagerUI::SetAllDirty() {
    m_rcDirty = RECT{0, 0, m_szClient.cx, m_szClient.cy};
    m_dirtyParts.assign(1, m_rcDirty);
}

CControlUI* CPaintManagerUI::__FindControlFromUpdate(CControlUI* pThis, LPVOID) {
    return pThis->IsUpdateNeeded() ? pThis : nullptr;
}

CControlUI* CPaintManagerUI::__FindControlsFromUpdate(CControlUI* pThis, LPVOID pData) {
    if (pThis->IsUpdateNeeded()) static_cast<std::vector<CControlUI*>*>(pData)->push_back(pThis);
    return nullptr;
}

void CPaintManagerUI::UpdateLayout() {
    if (!m_pRoot) { m_bUpdateNeeded = false; return; }
    RECT client{0, 0, m_szClient.cx, m_szClient.cy};
    // A changed client size or a root marked for update lays out the whole tree; otherwise just
    // the marked controls are placed again, in the rectangles they have.
    if (m_pRoot->IsUpdateNeeded() || !EqualRect(&m_pRoot->GetPos(), &client)) {
        m_pRoot->SetPos(client, true);
    } else {
        std::vector<CControlUI*> pending;
        // Collected before the layout starts, since SetPos changes the marks the walk looks for.
        // Parents come ahead of their children, which lets the loop skip children a parent has
        // just laid out.
        m_pRoot->FindControl(__FindControlsFromUpdate, &pending, UIFIND_VISIBLE | UIFIND_ME_FIRST);
        for (CControlUI* p : pending) {
            if (!p->IsUpdateNeeded()) continue;  // laid out by an ancestor already
            if (p->IsFloat() && p->GetParent()) {
                // The parent places float children; keep its rectangle.
                p->GetParent()->SetPos(p->GetParent()->GetPos(), true);
            } else {
                p->SetPos(p->GetPos(), true);
            }
        }
    }
    m_bUpdateNeeded = false;
    if (m_bFirstLayout) {
        // Reset before the notification, so a handler that causes another layout does not set off
        // a second "windowinit". It is sent at once, with the positions already in place.
        m_bFirstLayout = false;
        SendNotify(m_pRoot, DUI_MSGTYPE_WINDOWINIT, 0, 0, false);
    }
}

void CPaintManagerUI::EnsureBuffer() {
    // A QImage of zero width or height is null and can't be painted on, so an empty client area
    // still gets one pixel.
    int w = std::max<LONG>(1, m_szClient.cx), h = std::max<LONG>(1, m_szClient.cy);
    if (!m_pBuffer || m_pBuffer->width() != w || m_pBuffer->height() != h) {
        m_pBuffer = std::make_unique<QImage>(w, h, QImage::Format_ARGB32_Premultiplied);
        m_pBuffer->fill(Qt::transparent);
        // A new buffer holds none of the old picture, so the whole client area has to be painted
        // again.
        SetAllDirty();
    }
}

// Lays out what is due, repaints the dirty parts and returns the rectangle around them, empty when
// nothing was painted. The limit of four passes keeps handlers that ask for a new layout each time
// from holding the loop; what remains is left to the next call.
RECT CPaintManagerUI::Render() {
    EnsureBuffer();
    // Layout may repeat when the first notification changes the tree.
    for (int pass = 0; pass < 4 && (m_bUpdateNeeded || (m_pRoot && m_pRoot->IsUpdateNeeded())); ++pass) UpdateLayout();
    // Taken over and reset before painting, so an Invalidate made by a control while it paints
    // counts for the next Render and is not lost.
    RECT dirty = m_rcDirty;
    std::vector<RECT> parts;
    parts.swap(m_dirtyParts);
    m_rcDirty = RECT{0, 0, 0, 0};
    if (IsRectEmpty(&dirty) || !m_pRoot) return RECT{0, 0, 0, 0};
    QPainter p(m_pBuffer.get());
    // Each part is painted on its own, so only the controls it meets draw (not all under the union).
    for (const RECT& part : parts) {
        QRect r(part.left, part.top, part.right - part.left, part.bottom - part.top);
        p.setClipRect(r);
        // Source mode replaces pixels, so the fill clears the part to transparent. With SourceOver
        // a transparent fill would change nothing and translucent controls would pile up on the
        // old picture.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(r, Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // Named so that it lives until the end of this part's Paint call.
        CPaintClipScope walk(&p, r);
        m_pRoot->Paint(&p, part, nullptr);
    }
    p.end();
    ++m_nPaintCount;
    return dirty;
}

// Before the first buffer exists this gives a shared empty image. Otherwise the reference is to
// the live buffer, which EnsureBuffer replaces when the size changes.
const QImage& CPaintManagerUI::GetBackBuffer() const {
    static QImage empty;
    return m_pBuffer ? *m_pBuffer : empty;
}

QImage CPaintManagerUI::Snapshot() {
    EnsureBuffer();
    // Forces a full repaint, so the picture does not depend on what was dirty before.
    SetAllDirty();
    Render();
    QImage out = m_pBuffer->copy();
    if (m_szRoundCorner.cx > 0 || m_szRoundCorner.cy > 0) {
        // Outside the window's rounded outline nothing shows.
        SIZE rc = m_dpi.Scale(m_szRoundCorner);
        QImage masked(out.size(), QImage::Format_ARGB32_Premultiplied);
        masked.fill(Qt::transparent);
        QPainter p(&masked);
        QPainterPath path;
        // The corner setting is the full width and height of the corner's ellipse, while Qt wants
        // radii: 20 at 120 DPI is 25 after scaling and a radius of 12.5.
        path.addRoundedRect(QRectF(0, 0, out.width(), out.height()), rc.cx / 2.0, rc.cy / 2.0);
        p.setClipPath(path);
        p.drawImage(0, 0, out);
        p.end();
        out = masked;
    }
    return out;
}

// False for a null path as well as for a picture that could not be written.
bool CPaintManagerUI::SaveSnapshot(LPCTSTR pstrPath) {
    if (!pstrPath) return false;
    return Snapshot().save(QString::fromUtf8(pstrPath), "PNG");
}

// Takes ownership: the command is freed by DeletePtr or with the manager. Handing in the same
// pointer twice makes one entry.
void CPaintManagerUI::AddDelayedCleanup(TMenuCmd* p) { if (p) m_sMenuCmds.insert(p); }

// Cuts the control from its parent but keeps this manager on it until it is deleted. A control
// must be handed in once, as the queue does not look for duplicates and the flush deletes each
// entry.
void CPaintManagerUI::AddDelayedCleanup(CControlUI* pControl) {
    if (!pControl) return;
    pControl->SetManager(this, nullptr, false);
    m_aDelayedCleanup.push_back(pControl);
    // The first entry posts the flush and later ones share it. If that flush comes while a message
    // is being handled it does nothing, and EndDispatch posts a new one.
    if (m_aDelayedCleanup.size() == 1 && QCoreApplication::instance()) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [this, serial = m_nSerial]() {
            if (IsLiveManager(this, serial) && m_nDispatchDepth == 0) FlushDelayedCleanup();
        }, Qt::QueuedConnection);
    }
}

void CPaintManagerUI::FlushDelayedCleanup() {
    while (!m_aDelayedCleanup.empty()) {
        std::vector<CControlUI*> batch;
        // Swapped out first, because deleting a control may queue more; the outer loop then takes
        // those in turn.
        batch.swap(m_aDelayedCleanup);
        for (CControlUI* p : batch) p->Delete();
    }
}

void CPaintManagerUI::DeletePtr(void* ptr) {
    auto* p = static_cast<TMenuCmd*>(ptr);
    // Looked up by address without being read, so a pointer that is unknown or was already
    // released is ignored.
    auto it = m_sMenuCmds.find(p);
    if (it == m_sMenuCmds.end()) return;
    m_sMenuCmds.erase(it);
    delete p;
}

// Gives other code the same folding as the name tables, so that keys made outside match them.
std::string CPaintManagerUI::FoldKey(LPCTSTR name) const { return FoldCase(name); }

}  // namespace DuiLib
