/*
 * Supplies the UI code with strings, pointer containers, rectangle arithmetic and parsers for
 * attribute text. The string class keeps its text in a std::string and shares its ASCII case
 * folding with the free comparison functions. In the string helpers a null C string counts as
 * empty text or as nothing found. The value parsers take what they can read from the front of the
 * text and leave the rest at zero, without reporting an error. ForEachAttributePair splits a list
 * into names and values and passes them to a callback.
 */
#include "platform/duilib/UIBase.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace DuiLib {

// Folds A to Z alone, whatever the locale, so the bytes of multibyte characters stay as they are.
static char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

int StrCmpNoCase(const char* a, const char* b) {
    if (!a) a = "";
    if (!b) b = "";
    for (;; ++a, ++b) {
        char ca = FoldAscii(*a), cb = FoldAscii(*b);
        // Compared as unsigned, so bytes from 0x80 up sort after ASCII even where char is signed.
        if (ca != cb) return (unsigned char)ca < (unsigned char)cb ? -1 : 1;
        if (!ca) return 0;
    }
}

bool StrEqNoCase(const char* a, const char* b) { return StrCmpNoCase(a, b) == 0; }

// Folds as StrCmpNoCase does: two strings it calls equal give the same result here.
std::string FoldCase(const char* s) {
    std::string r(s ? s : "");
    for (auto& c : r)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return r;
}

CDuiString::CDuiString(const char* s, int len) { Assign(s, len); }

// A negative length copies up to the terminator. Otherwise at most len bytes are taken, fewer if a
// terminator comes first, so "abc" with length 10 gives "abc".
void CDuiString::Assign(const char* s, int len) {
    if (!s) { m_s.clear(); return; }
    if (len < 0) m_s = s;
    else m_s.assign(s, strnlen(s, (size_t)len));
}

int CDuiString::Compare(const char* s) const { int r = strcmp(m_s.c_str(), s ? s : ""); return r < 0 ? -1 : (r > 0 ? 1 : 0); }
int CDuiString::CompareNoCase(const char* s) const { return StrCmpNoCase(m_s.c_str(), s); }
void CDuiString::MakeUpper() { for (auto& c : m_s) if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A'); }
void CDuiString::MakeLower() { for (auto& c : m_s) c = FoldAscii(c); }

CDuiString CDuiString::Left(int n) const {
    if (n < 0) n = 0;
    return CDuiString(m_s.substr(0, std::min<size_t>((size_t)n, m_s.size())));
}

CDuiString CDuiString::Mid(int pos, int n) const {
    if (pos < 0) pos = 0;
    // substr throws for a position past the end, so such a position gives an empty string here. A
    // negative count means the rest: in "abcdef", position 2 gives "cde" for a count of 3 and
    // "cdef" for -1.
    if ((size_t)pos >= m_s.size()) return CDuiString();
    if (n < 0) return CDuiString(m_s.substr((size_t)pos));
    return CDuiString(m_s.substr((size_t)pos, (size_t)n));
}

CDuiString CDuiString::Right(int n) const {
    if (n < 0) n = 0;
    size_t k = std::min<size_t>((size_t)n, m_s.size());
    return CDuiString(m_s.substr(m_s.size() - k));
}

int CDuiString::Find(char ch, int start) const {
    if (start < 0 || (size_t)start > m_s.size()) return -1;
    size_t p = m_s.find(ch, (size_t)start);
    return p == std::string::npos ? -1 : (int)p;
}

// A start equal to the length is accepted, as there is still an empty rest to search.
int CDuiString::Find(const char* s, int start) const {
    if (!s || start < 0 || (size_t)start > m_s.size()) return -1;
    size_t p = m_s.find(s, (size_t)start);
    return p == std::string::npos ? -1 : (int)p;
}

int CDuiString::ReverseFind(char ch) const {
    size_t p = m_s.rfind(ch);
    return p == std::string::npos ? -1 : (int)p;
}

int CDuiString::Replace(const char* from, const char* to) {
    // An empty search text would match at every position and the loop would not end.
    if (!from || !*from) return 0;
    if (!to) to = "";
    int count = 0;
    size_t lf = strlen(from), lt = strlen(to), pos = 0;
    while ((pos = m_s.find(from, pos)) != std::string::npos) {
        m_s.replace(pos, lf, to);
        // Continues after the inserted text, which is therefore not searched again: replacing "a"
        // by "aa" in "aba" gives "aabaa" and a count of 2.
        pos += lt;
        ++count;
    }
    return count;
}

void CDuiString::TrimLeft() {
    size_t i = 0;
    while (i < m_s.size() && isspace((unsigned char)m_s[i])) ++i;
    m_s.erase(0, i);
}

// The cast matters for bytes from 0x80 up: isspace is undefined for negative values other than
// EOF.
void CDuiString::TrimRight() {
    while (!m_s.empty() && isspace((unsigned char)m_s.back())) m_s.pop_back();
}

// Formats twice, first to measure and then to write. The measuring pass uses up its argument list,
// hence the copy.
int CDuiString::FormatV(const char* fmt, va_list ap) {
    if (!fmt) { m_s.clear(); return 0; }
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n < 0) { m_s.clear(); return 0; }
    // Written to a separate buffer and swapped in at the end, so an argument may point into this
    // string's own text. The extra byte takes the terminator and is cut off again.
    std::string out((size_t)n + 1, '\0');
    vsnprintf(out.data(), out.size(), fmt, ap);
    out.resize((size_t)n);
    m_s.swap(out);
    return n;
}

int CDuiString::Format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = FormatV(fmt, ap);
    va_end(ap);
    return n;
}

// Does the same as Format, with no smaller limit on the length.
int CDuiString::SmallFormat(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = FormatV(fmt, ap);
    va_end(ap);
    return n;
}

int CStdPtrArray::Find(LPVOID p) const {
    for (int i = 0; i < GetSize(); ++i)
        if (m_v[i] == p) return i;
    return -1;
}

bool CStdPtrArray::SetAt(int i, LPVOID p) {
    if (i < 0 || i >= GetSize()) return false;
    m_v[i] = p;
    return true;
}

// An index equal to the size appends; anything beyond is refused, so no gaps arise. Later items
// move up by one.
bool CStdPtrArray::InsertAt(int i, LPVOID p) {
    if (i == GetSize()) return Add(p);
    if (i < 0 || i > GetSize()) return false;
    m_v.insert(m_v.begin() + i, p);
    return true;
}

bool CStdPtrArray::Remove(int i) {
    if (i < 0 || i >= GetSize()) return false;
    // Drops the pointer from the list without freeing what it points to.
    m_v.erase(m_v.begin() + i);
    return true;
}

// The second argument has no effect. A null result can also mean that null was stored under the
// key.
LPVOID CStdStringPtrMap::Find(LPCTSTR key, bool) const {
    auto it = m_map.find(key ? key : "");
    return it == m_map.end() ? nullptr : it->second;
}

// Leaves an existing entry untouched and returns false, whereas Set overwrites it and returns the
// old pointer, or null for a new key.
bool CStdStringPtrMap::Insert(LPCTSTR key, LPVOID data) {
    return m_map.emplace(key ? key : "", data).second;
}

LPVOID CStdStringPtrMap::Set(LPCTSTR key, LPVOID data) {
    auto& slot = m_map[key ? key : ""];
    LPVOID old = slot;
    slot = data;
    return old;
}

bool CStdStringPtrMap::Remove(LPCTSTR key) { return m_map.erase(key ? key : "") > 0; }

// Walks from the start in the map's own order, so a loop over all indices costs quadratic time.
// The result points into the stored key and is good only while that entry remains.
LPCTSTR CStdStringPtrMap::GetAt(int i) const {
    if (i < 0 || i >= GetSize()) return nullptr;
    auto it = m_map.begin();
    std::advance(it, i);
    return it->first.c_str();
}

STRINGorID::STRINGorID(UINT id) : m_buf(std::to_string(id)) { m_lpstr = m_buf.c_str(); }

// An empty rectangle is left out, as its coordinates would otherwise stretch the result: joining
// {0,0,0,0} with {50,50,60,60} gives the latter. If both are empty the result is all zero and the
// return value false.
bool UnionRect(RECT* out, const RECT* a, const RECT* b) {
    bool ea = IsRectEmpty(a), eb = IsRectEmpty(b);
    if (ea && eb) { *out = RECT{0, 0, 0, 0}; return false; }
    if (ea) { *out = *b; return true; }
    if (eb) { *out = *a; return true; }
    *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right), std::max(a->bottom, b->bottom)};
    return true;
}

// Left and top belong to the rectangle, right and bottom do not: from 0 to 10 it holds 0 to 9, so
// adjoining rectangles share no point.
bool PtInRect(const RECT* r, POINT pt) { return pt.x >= r->left && pt.x < r->right && pt.y >= r->top && pt.y < r->bottom; }
bool IsRectEmpty(const RECT* r) { return r->right <= r->left || r->bottom <= r->top; }
bool EqualRect(const RECT* a, const RECT* b) { return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom; }
void OffsetRect(RECT* r, int dx, int dy) { r->left += dx; r->right += dx; r->top += dy; r->bottom += dy; }
// Moves each side outwards, so the width grows by twice dx; negative amounts shrink it.
void InflateRect(RECT* r, int dx, int dy) { r->left -= dx; r->right += dx; r->top -= dy; r->bottom += dy; }
void SetRect(RECT* r, int l, int t, int rr, int b) { *r = RECT{l, t, rr, b}; }

// The prefix is skipped before counting, so the digits alone decide about alpha: "#102030" gives
// 0xFF102030, while "#80102030" is kept as it is. Other lengths get no alpha added.
DWORD ParseColorValue(LPCTSTR value) {
    if (!value) return 0;
    while (*value == ' ') ++value;
    if (*value == '#') ++value;
    else if (value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) value += 2;
    char* end = nullptr;
    unsigned long v = strtoul(value, &end, 16);
    size_t digits = (size_t)(end - value);
    // Six digits give an opaque colour; eight carry their own alpha.
    if (digits == 6) v |= 0xFF000000ul;
    return (DWORD)v;
}

RECT ParseRectValue(LPCTSTR value) {
    RECT r{0, 0, 0, 0};
    if (!value) return r;
    LONG* parts[4] = {&r.left, &r.top, &r.right, &r.bottom};
    const char* p = value;
    for (int i = 0; i < 4 && *p; ++i) {
        char* end = nullptr;
        long v = strtol(p, &end, 10);
        // Stops at the first part that is not a number and keeps those read so far: "4,8,x" gives
        // {4,8,0,0}.
        if (end == p) break;
        *parts[i] = (LONG)v;
        p = end;
        while (*p == ' ') ++p;
        if (*p != ',') break;
        ++p;
    }
    return r;
}

SIZE ParseSizeValue(LPCTSTR value) {
    RECT r = ParseRectValue(value);
    return SIZE{r.left, r.top};
}

// Accepts "1" and "true" in any case. Surrounding spaces or other words make it false.
bool ParseBoolValue(LPCTSTR value) { return value && (strcmp(value, "true") == 0 || strcmp(value, "1") == 0 || StrEqNoCase(value, "true")); }

void ForEachAttributePair(const char* list, const std::function<void(const std::string&, const std::string&)>& fn) {
    const char* p = list ? list : "";
    while (*p) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
        if (!*p) break;
        std::string name;
        while (*p && *p != '=' && *p != ' ') name += *p++;
        while (*p == ' ') ++p;
        // A name without a value ends the whole list, but pairs already passed to fn stand.
        if (*p != '=') return;
        ++p;
        while (*p == ' ') ++p;
        // The value ends at the same kind of quote that opened it, so the other kind can stand
        // inside unescaped.
        char quote = *p;
        if (quote != '\'' && quote != '"') return;
        ++p;
        std::string value;
        while (*p && *p != quote) {
            // A backslash is dropped only before another backslash or a quote. 'it\'s' gives it's,
            // while the one in C:\new stays.
            if (*p == '\\' && (p[1] == '\\' || p[1] == '\'' || p[1] == '"')) ++p;
            value += *p++;
        }
        if (*p != quote) return;  // unterminated value: the rest is ignored
        ++p;
        fn(name, value);
    }
}

}  // namespace DuiLib
