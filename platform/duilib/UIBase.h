#pragma once
// Basic types of the UI library: strings, rectangles, containers, events and notifications.
#include "platform/duilib/UIWinTypes.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QPainter;

// Key state bits of mouse messages (the Windows values).
inline constexpr WPARAM MK_LBUTTON = 0x0001;
inline constexpr WPARAM MK_RBUTTON = 0x0002;
inline constexpr WPARAM MK_SHIFT = 0x0004;
inline constexpr WPARAM MK_CONTROL = 0x0008;
inline constexpr WPARAM MK_MBUTTON = 0x0010;

// Virtual-key codes (the Windows values).
inline constexpr UINT VK_BACK = 0x08;
inline constexpr UINT VK_TAB = 0x09;
inline constexpr UINT VK_RETURN = 0x0D;
inline constexpr UINT VK_SHIFT = 0x10;
inline constexpr UINT VK_CONTROL = 0x11;
inline constexpr UINT VK_MENU = 0x12;
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_SPACE = 0x20;
inline constexpr UINT VK_PRIOR = 0x21;
inline constexpr UINT VK_NEXT = 0x22;
inline constexpr UINT VK_END = 0x23;
inline constexpr UINT VK_HOME = 0x24;
inline constexpr UINT VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27;
inline constexpr UINT VK_DOWN = 0x28;
inline constexpr UINT VK_DELETE = 0x2E;

// Drawing goes to a QPainter; HDC keeps the familiar signatures of paint overrides.
typedef QPainter* HDC;

#ifndef _T
#define _T(x) x
#endif
typedef char TCHAR;
typedef const char* LPCTSTR;
typedef char* LPTSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;


namespace DuiLib {

// UTF-8 text with the operations the windows' code uses.
class CDuiString {
public:
    CDuiString() = default;
    CDuiString(const char* s) : m_s(s ? s : "") {}
    CDuiString(const char* s, int len);
    CDuiString(const std::string& s) : m_s(s) {}
    CDuiString(char ch) : m_s(1, ch) {}

    int GetLength() const { return (int)m_s.size(); }
    bool IsEmpty() const { return m_s.empty(); }
    void Empty() { m_s.clear(); }
    const char* GetData() const { return m_s.c_str(); }
    operator const char*() const { return m_s.c_str(); }
    const std::string& str() const { return m_s; }
    std::string& str() { return m_s; }

    char GetAt(int i) const { return (i >= 0 && i < GetLength()) ? m_s[i] : '\0'; }
    void SetAt(int i, char ch) { if (i >= 0 && i < GetLength()) m_s[i] = ch; }
    char operator[](int i) const { return GetAt(i); }

    void Assign(const char* s, int len = -1);
    void Append(const char* s) { if (s) m_s += s; }

    CDuiString& operator=(const char* s) { m_s = s ? s : ""; return *this; }
    CDuiString& operator=(const std::string& s) { m_s = s; return *this; }
    CDuiString& operator=(char ch) { m_s.assign(1, ch); return *this; }
    CDuiString& operator+=(const char* s) { Append(s); return *this; }
    CDuiString& operator+=(const CDuiString& s) { m_s += s.m_s; return *this; }
    CDuiString& operator+=(char ch) { m_s += ch; return *this; }
    CDuiString operator+(const char* s) const { CDuiString r(*this); r += s; return r; }
    CDuiString operator+(const CDuiString& s) const { CDuiString r(*this); r += s; return r; }

    bool operator==(const char* s) const { return m_s == (s ? s : ""); }
    bool operator==(const CDuiString& s) const { return m_s == s.m_s; }
    bool operator!=(const char* s) const { return !(*this == s); }
    bool operator!=(const CDuiString& s) const { return !(*this == s); }
    bool operator<(const CDuiString& s) const { return m_s < s.m_s; }

    int Compare(const char* s) const;
    // ASCII letters fold; other bytes compare as they are.
    int CompareNoCase(const char* s) const;
    void MakeUpper();
    void MakeLower();

    CDuiString Left(int n) const;
    CDuiString Mid(int pos, int n = -1) const;
    CDuiString Right(int n) const;
    int Find(char ch, int start = 0) const;
    int Find(const char* s, int start = 0) const;
    int ReverseFind(char ch) const;
    int Replace(const char* from, const char* to);
    void TrimLeft();
    void TrimRight();

    int __attribute__((format(printf, 2, 3))) Format(const char* fmt, ...);
    int __attribute__((format(printf, 2, 3))) SmallFormat(const char* fmt, ...);
    int FormatV(const char* fmt, va_list ap);

private:
    std::string m_s;
};

inline CDuiString operator+(const char* a, const CDuiString& b) { return CDuiString(a) + b; }
inline bool operator==(const char* a, const CDuiString& b) { return b == a; }
inline bool operator!=(const char* a, const CDuiString& b) { return !(b == a); }

// ASCII case folding comparisons of C strings (control and element names).
int StrCmpNoCase(const char* a, const char* b);
bool StrEqNoCase(const char* a, const char* b);
// The key under which names compared without regard to (ASCII) case are stored.
std::string FoldCase(const char* s);

// Walks the name='value' (or name="value") pairs of an attribute list or an image string, in order.
// A backslash escapes a quote or a backslash inside a value; parsing stops at the first malformed pair.
void ForEachAttributePair(const char* list, const std::function<void(const std::string&, const std::string&)>& fn);

// A growable array of pointers (not owning).
class CStdPtrArray {
public:
    explicit CStdPtrArray(int preallocSize = 0) { m_v.reserve(preallocSize > 0 ? preallocSize : 0); }
    void Empty() { m_v.clear(); }
    void Resize(int size) { m_v.assign(size > 0 ? size : 0, nullptr); }
    bool IsEmpty() const { return m_v.empty(); }
    int Find(LPVOID p) const;
    bool Add(LPVOID p) { m_v.push_back(p); return true; }
    bool SetAt(int i, LPVOID p);
    bool InsertAt(int i, LPVOID p);
    bool Remove(int i);
    int GetSize() const { return (int)m_v.size(); }
    LPVOID* GetData() { return m_v.data(); }
    LPVOID GetAt(int i) const { return (i >= 0 && i < GetSize()) ? m_v[i] : nullptr; }
    LPVOID operator[](int i) const { return GetAt(i); }

private:
    std::vector<LPVOID> m_v;
};

// Text-keyed map of pointers (not owning).
class CStdStringPtrMap {
public:
    explicit CStdStringPtrMap(int = 83) {}
    void Resize(int = 83) {}
    LPVOID Find(LPCTSTR key, bool optimize = true) const;
    bool Insert(LPCTSTR key, LPVOID data);
    LPVOID Set(LPCTSTR key, LPVOID data);
    bool Remove(LPCTSTR key);
    void RemoveAll() { m_map.clear(); }
    int GetSize() const { return (int)m_map.size(); }
    LPCTSTR GetAt(int i) const;
    LPCTSTR operator[](int i) const { return GetAt(i); }

private:
    std::map<std::string, LPVOID> m_map;
};

// Either a resource name or a numeric id (numeric ids name resources through res.xml too).
class STRINGorID {
public:
    STRINGorID(LPCTSTR s) : m_lpstr(s ? s : "") {}
    STRINGorID(UINT id);
    LPCTSTR m_lpstr;

private:
    std::string m_buf;
};

class CDuiRect : public RECT {
public:
    CDuiRect() { left = top = right = bottom = 0; }
    CDuiRect(const RECT& r) { left = r.left; top = r.top; right = r.right; bottom = r.bottom; }
    CDuiRect(int l, int t, int r, int b) { left = l; top = t; right = r; bottom = b; }
    int GetWidth() const { return right - left; }
    int GetHeight() const { return bottom - top; }
    bool IsNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    void Empty() { left = top = right = bottom = 0; }
    void Offset(int cx, int cy) { left += cx; right += cx; top += cy; bottom += cy; }
    void Inflate(int cx, int cy) { left -= cx; right += cx; top -= cy; bottom += cy; }
    void Deflate(int cx, int cy) { Inflate(-cx, -cy); }
    bool Contains(POINT pt) const { return pt.x >= left && pt.x < right && pt.y >= top && pt.y < bottom; }
};

// Inline: the paint walk tests every child of a container against each part it paints.
inline bool IntersectRect(RECT* out, const RECT* a, const RECT* b) {
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right), std::min(a->bottom, b->bottom)};
    if (r.right <= r.left || r.bottom <= r.top) { *out = RECT{0, 0, 0, 0}; return false; }
    *out = r;
    return true;
}
bool UnionRect(RECT* out, const RECT* a, const RECT* b);
bool PtInRect(const RECT* r, POINT pt);
bool IsRectEmpty(const RECT* r);
bool EqualRect(const RECT* a, const RECT* b);
void OffsetRect(RECT* r, int dx, int dy);
void InflateRect(RECT* r, int dx, int dy);
void SetRect(RECT* r, int l, int t, int rr, int b);

// Control states (bits of the button state).
enum {
    UISTATE_FOCUSED = 0x00000001,
    UISTATE_SELECTED = 0x00000002,
    UISTATE_DISABLED = 0x00000004,
    UISTATE_HOT = 0x00000008,
    UISTATE_PUSHED = 0x00000010,
    UISTATE_READONLY = 0x00000020,
    UISTATE_CAPTURED = 0x00000040,
};

// Control flags.
enum { UIFLAG_TABSTOP = 0x00000001, UIFLAG_SETCURSOR = 0x00000002, UIFLAG_WANTRETURN = 0x00000004 };

// FindControl flags.
enum {
    UIFIND_ALL = 0x00000000,
    UIFIND_VISIBLE = 0x00000001,
    UIFIND_ENABLED = 0x00000002,
    UIFIND_HITTEST = 0x00000004,
    UIFIND_UPDATETEST = 0x00000008,
    UIFIND_TOP_FIRST = 0x00000010,
    UIFIND_ME_FIRST = 0x80000000,
};

// Text styles (the values of the Windows DT_ flags).
#ifndef DT_TOP
enum : UINT {
    DT_TOP = 0x00000000,
    DT_LEFT = 0x00000000,
    DT_CENTER = 0x00000001,
    DT_RIGHT = 0x00000002,
    DT_VCENTER = 0x00000004,
    DT_BOTTOM = 0x00000008,
    DT_WORDBREAK = 0x00000010,
    DT_SINGLELINE = 0x00000020,
    DT_EXPANDTABS = 0x00000040,
    DT_NOCLIP = 0x00000100,
    DT_CALCRECT = 0x00000400,
    DT_NOPREFIX = 0x00000800,
    DT_PATH_ELLIPSIS = 0x00004000,
    DT_END_ELLIPSIS = 0x00008000,
    DT_WORD_ELLIPSIS = 0x00040000,
};
#endif

// Events delivered to controls (DoEvent).
enum {
    UIEVENT__FIRST = 1,
    UIEVENT__KEYBEGIN,
    UIEVENT_KEYDOWN,
    UIEVENT_KEYUP,
    UIEVENT_CHAR,
    UIEVENT_SYSKEY,
    UIEVENT__KEYEND,
    UIEVENT__MOUSEBEGIN,
    UIEVENT_MOUSEMOVE,
    UIEVENT_MOUSELEAVE,
    UIEVENT_MOUSEENTER,
    UIEVENT_MOUSEHOVER,
    UIEVENT_BUTTONDOWN,
    UIEVENT_BUTTONUP,
    UIEVENT_RBUTTONDOWN,
    UIEVENT_RBUTTONUP,
    UIEVENT_DBLCLICK,
    UIEVENT_CONTEXTMENU,
    UIEVENT_SCROLLWHEEL,
    UIEVENT__MOUSEEND,
    UIEVENT_KILLFOCUS,
    UIEVENT_SETFOCUS,
    UIEVENT_WINDOWSIZE,
    UIEVENT_SETCURSOR,
    UIEVENT_TIMER,
    UIEVENT__LAST,
};

// Key state bits of TEventUI::wKeyState.
enum { MK_ALT = 0x0020 };

class CControlUI;
class CPaintManagerUI;

struct TEventUI {
    int Type = 0;
    CControlUI* pSender = nullptr;
    DWORD dwTimestamp = 0;
    POINT ptMouse = {0, 0};
    TCHAR chKey = 0;
    WORD wKeyState = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

struct TNotifyUI {
    CDuiString sType;
    CDuiString sVirtualWnd;
    CControlUI* pSender = nullptr;
    DWORD dwTimestamp = 0;
    POINT ptMouse = {0, 0};
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// Notification types raised by the library's controls.
#define DUI_MSGTYPE_WINDOWINIT _T("windowinit")
#define DUI_MSGTYPE_CLICK _T("click")
#define DUI_MSGTYPE_DBCLICK _T("dbclick")
#define DUI_MSGTYPE_SELECTCHANGED _T("selectchanged")
#define DUI_MSGTYPE_ITEMSELECT _T("itemselect")
#define DUI_MSGTYPE_ITEMCLICK _T("itemclick")
#define DUI_MSGTYPE_ITEMACTIVATE _T("itemactivate")
#define DUI_MSGTYPE_VALUECHANGED _T("valuechanged")
#define DUI_MSGTYPE_VALUECHANGED_MOVE _T("movevaluechanged")
#define DUI_MSGTYPE_TEXTCHANGED _T("textchanged")
#define DUI_MSGTYPE_RETURN _T("return")
#define DUI_MSGTYPE_KILLFOCUS _T("killfocus")
#define DUI_MSGTYPE_SETFOCUS _T("setfocus")
#define DUI_MSGTYPE_MENU _T("menu")
#define DUI_MSGTYPE_DROPDOWN _T("dropdown")
#define DUI_MSGTYPE_TIMER _T("timer")
#define DUI_MSGTYPE_COLORCHANGED _T("colorchanged")
#define DUI_MSGTYPE_WINDOWSIZE _T("windowsize")
#define DUI_MSGTYPE_CHECKCLICK _T("checkclick")
#define DUI_MSGTYPE_ITEMEDITRETURN _T("itemeditreturn")
#define DUI_MSGTYPE_MOUSEENTER _T("mouseenter")
#define DUI_MSGTYPE_MOUSELEAVE _T("mouseleave")
#define DUI_MSGTYPE_HEADERCLICK _T("headerclick")
#define DUI_MSGTYPE_SCROLL _T("scroll")

class INotifyUI {
public:
    virtual ~INotifyUI() = default;
    virtual void Notify(TNotifyUI& msg) = 0;
};

class IMessageFilterUI {
public:
    virtual ~IMessageFilterUI() = default;
    virtual LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) = 0;
};

class ITranslateAccelerator {
public:
    virtual ~ITranslateAccelerator() = default;
    virtual LRESULT TranslateAccelerator(UINT uMsg, WPARAM wParam, LPARAM lParam) = 0;
};

// Answers text ids that the current language file lacks; null leaves the id as the text.
class IQueryControlText {
public:
    virtual ~IQueryControlText() = default;
    virtual LPCTSTR QueryControlText(LPCTSTR lpstrId, LPCTSTR lpstrType) = 0;
};

// Parses "#AARRGGBB", "#RRGGBB" (opaque), "0x..." or bare hex digits.
DWORD ParseColorValue(LPCTSTR value);
// Parses "a,b,c,d" into a rectangle; missing parts stay 0.
RECT ParseRectValue(LPCTSTR value);
SIZE ParseSizeValue(LPCTSTR value);
bool ParseBoolValue(LPCTSTR value);

}  // namespace DuiLib
