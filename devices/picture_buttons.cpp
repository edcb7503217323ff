/*
 * Draws buttons that show pictures chosen at run time, and turns mouse events into notifications
 * or clicks. A picture is checked for being loadable before a button takes it, then drawn through
 * the paint manager from an image string. The buttons that handle the mouse themselves set a
 * captured flag on press and act, if at all, on release, keeping the base class out of both
 * events. Pointer moves swap normal and hot icons, or drag the visible part of a large picture.
 * One further button has no mouse handling of its own and fades its image by a timer.
 */
#include "devices/picture_buttons.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <memory>

namespace {

// Captured means that the press began on this control and lasts until the release; pushed is the
// visible state, which goes away while the pointer is dragged outside and returns with it.
constexpr UINT kHot = UISTATE_HOT;
constexpr UINT kPushed = UISTATE_PUSHED;
constexpr UINT kCaptured = UISTATE_CAPTURED;

// The second press of two quick clicks arrives as a double click. Without counting it, that press
// would set no captured flag and its release would be ignored.
bool IsButtonPress(int type) { return type == UIEVENT_BUTTONDOWN || type == UIEVENT_DBLCLICK; }

// Takes the digits with or without a leading '#': "#FF8040" gives 0x00FF8040, so without two more
// digits in front the top byte is 0. Null or empty text gives 0, and reading stops at the first
// character that is not a hex digit.
DWORD ParseHexColour(LPCTSTR value) {
    if (value && *value == '#') ++value;
    return static_cast<DWORD>(std::strtoul(value ? value : "", nullptr, 16));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
bool IsLoadablePicture(CPaintManagerUI* pm, LPCTSTR image) {
    // Works from the cheap tests to the costly one: the string must name a file, the file must
    // exist, and only then is it decoded. The name may first be mapped by the resource manager.
    if (!image || !*image) return false;
    TDrawInfo info;
    info.Parse(image);
    if (info.sImageName.IsEmpty()) return false;
    LPCTSTR mapped = CResourceManager::GetInstance()->GetImagePath(info.sImageName);
    const CDuiString path = CPaintManagerUI::ResolveResourceFile(mapped ? mapped : info.sImageName.GetData());
    struct stat st {};
    // The regular-file test turns away directories, which stat alone would accept.
    if (path.IsEmpty() || ::stat(path.GetData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // With a manager the picture is fetched through it, with the same mask the string asks for.
    // Without one it is decoded just for this test and freed on return.
    if (pm) return pm->GetImageEx(info.sImageName, info.sResType.IsEmpty() ? nullptr : info.sResType.GetData(), info.dwMask) != nullptr;
    std::unique_ptr<TImageInfo> loaded(CRenderEngine::LoadImage(info.sImageName.GetData(), nullptr, info.dwMask));
    return loaded != nullptr;
}

namespace {
// The file attribute of an image string with its opening quote.
const std::string kFileAttribute = std::string("file=") + '\'';
// Searching backwards from position 0 can match only at the very start, so a path that merely
// contains the attribute further on still counts as a plain path.
bool IsImageString(const std::string& stored) { return stored.rfind(kFileAttribute, 0) == 0; }
}  // namespace

// Accepts both stored forms: file='a.png' gives a.png, and a plain a.png comes back unchanged.
std::string GamePictureFile(const std::string& stored) {
    if (!IsImageString(stored)) return stored;
    TDrawInfo info;
    info.Parse(stored.c_str());
    return info.sImageName.str();
}

// The reverse of GamePictureFile: a.png becomes file='a.png', with the name escaped so that a
// quote in it does not end the value. Empty text stays empty rather than becoming an image string
// without a file, and a complete image string is not wrapped a second time.
std::string GamePictureImage(const std::string& stored) {
    if (stored.empty() || IsImageString(stored)) return stored;
    return kFileAttribute + EscapeImageValue(stored.c_str()).str() + '\'';
}

// The picture goes through the manager's image cache by its own name, whether it lies in the skin or
// anywhere else on disk; "dest" is relative to the part and cut to it, "source" cut to the picture.
bool DrawHandImage(HDC hDC, CPaintManagerUI* pm, const RECT& part, const RECT& paint, LPCTSTR image) {
    if (!hDC || !image || !*image) return false;
    // Uses the description the manager has for this string if there is one, else parses it here.
    // The parsed copy is declared outside the branch because info may point to it until the
    // drawing is done.
    const TDrawInfo* info = pm ? pm->GetDrawInfo(image) : nullptr;
    TDrawInfo parsed;
    if (!info) {
        parsed.Parse(image);
        info = &parsed;
    }
    return CRenderEngine::DrawImage(hDC, pm, part, paint, *info);
}

// ---------------------------------------------------------------------------------------------
CWPButton::CWPButton() = default;

// Turns the tile's rectangle into the areas used for both painting and hit tests. For a 222 by 300
// tile at the origin and a scale of 1, the picture is 10,40 to 212,220, the edit text 30,190 to
// 192,234 and the name 10,228 to 212,300. The edit text hangs from the top left corner, so it
// overlaps the lower part of the picture; hit tests depend on their order for that reason.
void CWPButton::ComputeParts() {
    const RECT& r = m_rcItem;
    auto S = [this](int n) { return Scale(n); };
    RECT& image = m_rcParts[kPartImage];
    image = {r.left + S(10), r.top + S(40), r.right - S(10), r.bottom - S(80)};
    m_rcParts[kPartSelection] = {r.left, r.top + S(30), r.right, r.bottom - S(70)};
    m_rcParts[kPartRemove] = {r.right - S(65), r.top + S(2), r.right - S(40), r.top + S(27)};
    m_rcParts[kPartEdit] = {r.right - S(35), r.top + S(2), r.right - S(10), r.top + S(27)};
    m_rcParts[kPartEditText] = {r.left + S(30), r.top + S(190), r.left + S(192), r.top + S(234)};
    m_rcParts[kPartName] = {image.left, image.bottom + S(8), image.right, r.bottom};
    m_rcParts[kPartMark] = {image.left, image.top, image.left + S(22), image.top + S(22)};
}

// Going to kTileNone both disables and hides the tile, while any other type only enables it.
// Visibility is not restored here, so a tile that was hidden this way has to be shown separately.
void CWPButton::SetTileType(int type) {
    m_nTileType = type;
    if (type == kTileNone) {
        SetEnabled(false);
        SetVisible(false);
    } else {
        SetEnabled(true);
    }
    Invalidate();
}

void CWPButton::SetWpImage(LPCTSTR image) {
    m_sWpImage = image;
    Invalidate();
}

// A picture that cannot be loaded is refused and the old one stays. Empty text skips the check,
// which is how the picture is taken away.
bool CWPButton::SetGmHandImage(LPCTSTR image) {
    if (image && *image && !IsLoadablePicture(m_pManager, image)) return false;
    m_sHandImage = image;
    Invalidate();
    return true;
}

void CWPButton::SetSelected(int selected) {
    // Setting the same value again costs no repaint.
    if (m_nSelected == selected) return;
    m_nSelected = selected;
    Invalidate();
}

void CWPButton::SetHighlight(int shown) {
    m_nMarkShown = shown;
    Invalidate();
}

void CWPButton::SetEditText(LPCTSTR text) {
    if (m_sEditText == text) return;
    m_sEditText = text;
    Invalidate();
}

// When the text is a resource, the stored string is its key and is looked up on every call, so the
// shown text follows the resource manager's current one.
CDuiString CWPButton::GetEditText() const {
    if (IsResourceText()) return CResourceManager::GetInstance()->GetText(m_sEditText);
    return m_sEditText;
}

void CWPButton::SetEditFont(int font) {
    m_nEditFont = font;
    Invalidate();
}

void CWPButton::SetAttribute(LPCTSTR name, LPCTSTR value) {
    struct Target {
        const char* name;
        CDuiString CWPButton::*field;
    };
    // Maps attribute names to the string members they fill, so a new image attribute needs just
    // one row. Names are compared without regard to case, which is why the mixed-case row matches
    // too. These images are stored unchecked, unlike the hand picture below.
    static const Target images[] = {
        {"wpfavimage", &CWPButton::m_sRemoveImage},
        {"wpsetimage", &CWPButton::m_sEditButtonImage},
        {"wpeditimage", &CWPButton::m_sEditTextImage},
        {"wpfavnormalimage", &CWPButton::m_sRemoveNormalImage},
        {"wpfavhotimage", &CWPButton::m_sRemoveHotImage},
        {"wpsetnormalimage", &CWPButton::m_sEditButtonNormalImage},
        {"wpsethotimage", &CWPButton::m_sEditButtonHotImage},
        {"wpeditnormalimage", &CWPButton::m_sEditTextNormalImage},
        {"wpedithotimage", &CWPButton::m_sEditTextHotImage},
        {"gmselectimage", &CWPButton::m_sSelectImage},
        {"gmaddimage", &CWPButton::m_sAddImage},
        {"gmaddhotimage", &CWPButton::m_sAddHotImage},
        {"gmaddPushimage", &CWPButton::m_sAddPushedImage},
    };
    if (StrEqNoCase(name, "wpimage")) return SetWpImage(value);
    for (const Target& t : images)
        if (StrEqNoCase(name, t.name)) {
            this->*t.field = value;
            return;
        }
    // The result is dropped: a picture that fails to load leaves the earlier one in place, and the
    // attribute still counts as handled.
    if (StrEqNoCase(name, "gmhandimage")) {
        SetGmHandImage(value);
        return;
    }
    if (StrEqNoCase(name, "gmnametextcolor")) return SetNameTextColor(ParseHexColour(value));
    if (StrEqNoCase(name, "edittext")) return SetEditText(value);
    if (StrEqNoCase(name, "editfont")) return SetEditFont(std::atoi(value ? value : "0"));
    CButtonUI::SetAttribute(name, value);
}

void CWPButton::PaintBkColor(HDC hDC) {
    // Only game and special tiles get a state background. A colour of 0 means none, and a pushed
    // tile without a pushed colour does not fall back to the hot one.
    if (m_nTileType != kTileGame && m_nTileType != kTileSpecial) return;
    DWORD colour = 0;
    if (m_uButtonState & kPushed) colour = m_dwPushedBkColor;
    else if (m_uButtonState & kHot) colour = m_dwHotBkColor;
    if (colour) CRenderEngine::DrawColor(hDC, m_rcPaint, GetAdjustColor(colour));
}

void CWPButton::PaintStatusImage(HDC hDC) {
    // The areas are worked out afresh, as the tile may have moved or changed size since the last
    // paint or mouse event.
    ComputeParts();
    const RECT& image = m_rcParts[kPartImage];
    auto draw = [&](const CDuiString& img, const RECT& rc) {
        if (!img.IsEmpty()) CRenderEngine::DrawImageString(hDC, m_pManager, rc, m_rcPaint, img);
    };
    const bool gameLike = m_nTileType == kTileGame || m_nTileType == kTileSpecial;
    if (m_nTileType == kTileNone) draw(m_sWpImage, image);
    if (gameLike) {
        // The order of drawing is the stacking order: picture, selection frame, hover parts, then
        // name and mark on top.
        DrawHandImage(hDC, m_pManager, image, m_rcPaint, m_sHandImage);
        if (m_nSelected) draw(m_sSelectImage, m_rcParts[kPartSelection]);
    } else if (m_nTileType == kTileAdd) {
        draw(m_sAddImage, image);
    }
    if (m_uButtonState & (kHot | kPushed)) {
        if (m_nTileType == kTileAdd) {
            draw((m_uButtonState & kPushed) ? m_sAddPushedImage : m_sAddHotImage, image);
        } else if (gameLike) {
            // The picture is painted a second time so that it covers the selection frame drawn
            // over it above; the hot image and the small buttons then go on top. A special tile
            // gets no remove button.
            DrawHandImage(hDC, m_pManager, image, m_rcPaint, m_sHandImage);
            draw(m_sHotImage, image);
            if (m_nTileType == kTileGame) draw(m_sRemoveImage, m_rcParts[kPartRemove]);
            draw(m_sEditButtonImage, m_rcParts[kPartEdit]);
            draw(m_sEditTextImage, m_rcParts[kPartEditText]);
            DrawEditText(hDC);
        }
    }
    if (gameLike) {
        DrawGameName(hDC);
        if (m_nMarkShown) CRenderEngine::DrawColor(hDC, m_rcParts[kPartMark], GetAdjustColor(m_dwMarkColor));
    }
}

void CWPButton::DrawEditText(HDC hDC) {
    const CDuiString text = GetEditText();
    if (text.IsEmpty()) return;
    RECT box = m_rcParts[kPartEditText];
    // Right alignment is taken out before centring is added, because the two flags contradict each
    // other.
    const UINT style = (m_uTextStyle & ~static_cast<UINT>(DT_RIGHT)) | DT_CENTER;
    const RECT pad = GetTextPadding();
    // A trial rectangle for measuring: its height of 9999 leaves room for text of many lines, and
    // DT_CALCRECT shrinks it to the real size without drawing.
    RECT measure = {0, 0, std::max<LONG>(box.right - box.left, GetFixedWidth() - pad.left - pad.right), 9999};
    int links = 0;
    if (m_bShowHtml)
        CRenderEngine::DrawHtmlText(hDC, m_pManager, measure, text, m_dwNameTextColor, nullptr, nullptr, links, m_nEditFont,
                                    style | DT_CALCRECT);
    else
        CRenderEngine::DrawText(hDC, m_pManager, measure, text, m_dwNameTextColor, m_nEditFont, style | DT_CALCRECT);
    // Centres the text by moving the top of the box down by half the free height: a 44 high box
    // with 20 high text moves 12. Text taller than the box starts at the top instead of above it.
    const int down = std::max<LONG>(0, ((box.bottom - box.top) - (measure.bottom - measure.top)) / 2);
    box.top += down;
    if (m_bShowHtml)
        CRenderEngine::DrawHtmlText(hDC, m_pManager, box, text, m_dwNameTextColor, nullptr, nullptr, links, m_nEditFont, style);
    else
        CRenderEngine::DrawText(hDC, m_pManager, box, text, m_dwNameTextColor, m_nEditFont, style);
}

void CWPButton::DrawGameName(HDC hDC) {
    if (m_sGameName.IsEmpty()) return;
    // Later choices apply only if their colour is set, with 0 standing for unset. A pushed tile
    // without a pushed colour therefore takes the hot colour if it is also hot, and a selected
    // tile uses the hot colour without being hovered.
    DWORD colour = IsEnabled() ? m_dwNameTextColor : m_dwDisabledTextColor;
    if ((m_uButtonState & kPushed) && m_dwPushedTextColor) colour = m_dwPushedTextColor;
    else if ((m_uButtonState & kHot) && m_dwHotTextColor) colour = m_dwHotTextColor;
    else if (m_nSelected && m_dwHotTextColor) colour = m_dwHotTextColor;
    RECT rc = m_rcParts[kPartName];
    CRenderEngine::DrawText(hDC, m_pManager, rc, m_sGameName, colour, m_iFont, m_uTextStyle);
}

void CWPButton::DoEvent(TEventUI& event) {
    if (IsButtonPress(event.Type)) {
        // A press outside the tile or on a disabled one is dropped here and does not reach the
        // base class; without the captured flag, its release does nothing either.
        if (!PtInRect(&m_rcItem, event.ptMouse) || !IsEnabled()) return;
        m_uButtonState |= kPushed | kCaptured;
        Invalidate();
        return;
    }
    if (event.Type == UIEVENT_BUTTONUP) {
        if (!(m_uButtonState & kCaptured)) return;
        // Needed before the hit tests, which would otherwise use the areas of an earlier position
        // or size.
        ComputeParts();
        const POINT pt = event.ptMouse;
        auto in = [&](Part p) { return PtInRect(&m_rcParts[p], pt); };
        // Cleared first: a click handler may remove or retype the tile.
        m_uButtonState &= ~(kPushed | kCaptured);
        Invalidate();
        if (m_nTileType != kTileNone && m_pManager) {
            // At most one branch runs, and no member is touched after it, since the handler may
            // have changed the tile. The edit text is tested before the picture because they
            // overlap: at a scale of 1, a release at 100,200 in the tile lies in both and must
            // count as the text.
            if (m_nTileType == kTileAdd && in(kPartImage)) m_pManager->SendNotify(this, "click_wpadd");
            else if (m_nTileType == kTileGame && in(kPartRemove)) m_pManager->SendNotify(this, "click_wpremove");
            else if (in(kPartEdit)) m_pManager->SendNotify(this, "click_wpedit");
            else if (in(kPartEditText)) Activate();
            else if (in(kPartImage)) m_pManager->SendNotify(this, "click_wpselect");
        }
        return;
    }
    if (event.Type == UIEVENT_MOUSEMOVE) {
        ComputeParts();
        const POINT pt = event.ptMouse;
        // Picks the icons that the next hover paint will use, each by its own area, so just the
        // one under the pointer looks hot.
        m_sRemoveImage = PtInRect(&m_rcParts[kPartRemove], pt) ? m_sRemoveHotImage : m_sRemoveNormalImage;
        m_sEditButtonImage = PtInRect(&m_rcParts[kPartEdit], pt) ? m_sEditButtonHotImage : m_sEditButtonNormalImage;
        m_sEditTextImage = PtInRect(&m_rcParts[kPartEditText], pt) ? m_sEditTextHotImage : m_sEditTextNormalImage;
        if (m_uButtonState & kCaptured) {
            if (PtInRect(&m_rcItem, pt)) m_uButtonState |= kPushed;
            else m_uButtonState &= ~kPushed;
        }
        Invalidate();
        return;
    }
    // The hot flag is set before the notification, so a handler already sees the new state. Enter
    // and leave then go on to the base class, unlike the events above.
    if (event.Type == UIEVENT_MOUSEENTER && IsEnabled()) {
        m_uButtonState |= kHot;
        if (m_pManager) m_pManager->SendNotify(this, "msenter");
    } else if (event.Type == UIEVENT_MOUSELEAVE && IsEnabled()) {
        m_uButtonState &= ~kHot;
        if (m_pManager) m_pManager->SendNotify(this, "msleave");
    }
    CButtonUI::DoEvent(event);
}

// ---------------------------------------------------------------------------------------------
DUI_IMPLEMENT_DYNCREATE(CHandImgButtonUI)

LPCTSTR CHandImgButtonUI::GetClass() const { return "HandImgButton"; }

LPVOID CHandImgButtonUI::GetInterface(LPCTSTR name) {
    if (StrEqNoCase(name, "HandImgButton")) return this;
    return CButtonUI::GetInterface(name);
}

// A 20 by 20 square at a scale of 1, set 10 in from the right edge and 9 up from the bottom.
// Painting and clicking both take it from here, so they cannot drift apart.
RECT CHandImgButtonUI::GetDeleteRect() const {
    const RECT& r = m_rcItem;
    return {r.right - Scale(30), r.bottom - Scale(29), r.right - Scale(10), r.bottom - Scale(9)};
}

bool CHandImgButtonUI::SetHandImage(LPCTSTR image) {
    // Follows the rule of the tile's picture: empty text is accepted without a check, an
    // unloadable picture is refused and the current one kept.
    if (image && *image && !IsLoadablePicture(m_pManager, image)) return false;
    m_sHandImage = image;
    Invalidate();
    return true;
}

void CHandImgButtonUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    if (StrEqNoCase(name, "handimage")) SetHandImage(value);
    else if (StrEqNoCase(name, "deletenormalimage")) m_sDeleteNormalImage = value;
    else if (StrEqNoCase(name, "deletehotimage")) m_sDeleteHotImage = value;
    else CButtonUI::SetAttribute(name, value);
}

void CHandImgButtonUI::PaintStatusImage(HDC hDC) {
    // The base paints its state images first, the hand picture covers them, and the delete icon
    // comes last so it stays visible. That icon is chosen by mouse moves.
    CButtonUI::PaintStatusImage(hDC);
    DrawHandImage(hDC, m_pManager, m_rcItem, m_rcPaint, m_sHandImage);
    if ((m_uButtonState & kHot) && !m_bNoImage && !m_sDeleteImage.IsEmpty())
        CRenderEngine::DrawImageString(hDC, m_pManager, GetDeleteRect(), m_rcPaint, m_sDeleteImage);
}

void CHandImgButtonUI::DoEvent(TEventUI& event) {
    if (IsButtonPress(event.Type)) {
        if (!PtInRect(&m_rcItem, event.ptMouse) || !IsEnabled()) return;
        m_uButtonState |= kPushed | kCaptured;
        Invalidate();
        return;
    }
    if (event.Type == UIEVENT_BUTTONUP) {
        if (!(m_uButtonState & kCaptured)) return;
        const RECT del = GetDeleteRect();
        m_uButtonState &= ~(kPushed | kCaptured);
        Invalidate();
        // The delete square lies inside the button, so it is tested first; otherwise deleting
        // would also count as a click. With m_bNoImage set the square is inactive and a release
        // there is an ordinary click. A release outside the button does nothing.
        if (!m_bNoImage && PtInRect(&del, event.ptMouse)) {
            if (m_pManager) m_pManager->SendNotify(this, "click_handdelete");
        } else if (PtInRect(&m_rcItem, event.ptMouse)) {
            Activate();
        }
        return;
    }
    if (event.Type == UIEVENT_MOUSEMOVE) {
        const RECT del = GetDeleteRect();
        m_sDeleteImage = PtInRect(&del, event.ptMouse) ? m_sDeleteHotImage : m_sDeleteNormalImage;
        if (m_uButtonState & kCaptured) {
            if (PtInRect(&m_rcItem, event.ptMouse)) m_uButtonState |= kPushed;
            else m_uButtonState &= ~kPushed;
        }
        Invalidate();
        return;
    }
    if (event.Type == UIEVENT_MOUSEENTER && IsEnabled()) {
        m_uButtonState |= kHot;
        if (m_pManager) m_pManager->SendNotify(this, "msenter");
    } else if (event.Type == UIEVENT_MOUSELEAVE && IsEnabled()) {
        m_uButtonState &= ~kHot;
        if (m_pManager) m_pManager->SendNotify(this, "msleave");
    }
    CButtonUI::DoEvent(event);
}

// ---------------------------------------------------------------------------------------------
DUI_IMPLEMENT_DYNCREATE(CHandImgSelectButtonUI)

LPCTSTR CHandImgSelectButtonUI::GetClass() const { return "HandImgSelectButton"; }

LPVOID CHandImgSelectButtonUI::GetInterface(LPCTSTR name) {
    if (StrEqNoCase(name, "HandImgSelectButton")) return this;
    return CButtonUI::GetInterface(name);
}

// Writes the visible part into the image string, for example file='a.png' source='10,0,210,150'.
// It has to be called after each change of m_rcSource, because painting reads only the string.
void CHandImgSelectButtonUI::UpdateDrawString() {
    m_sDrawString.Format("file='%s' source='%d,%d,%d,%d'", EscapeImageValue(m_sPath).GetData(), m_rcSource.left,
                         m_rcSource.top, m_rcSource.right, m_rcSource.bottom);
}

bool CHandImgSelectButtonUI::SetHandImage(LPCTSTR path) {
    // Empty text is refused here, so this button's picture can be replaced but not cleared. All
    // checks come before the first member is changed, and a failure leaves the old picture and its
    // visible part intact.
    if (!path || !*path) return false;
    CDuiString asImage;
    asImage.Format("file='%s'", EscapeImageValue(path).GetData());
    if (!IsLoadablePicture(m_pManager, asImage)) return false;
    const TImageInfo* info = nullptr;
    // Declared outside the branch so that the decoded picture lives until its size has been read;
    // after that only the path and size are kept.
    std::unique_ptr<TImageInfo> loaded;
    if (m_pManager) {
        info = m_pManager->GetImageEx(path);
    } else {
        loaded.reset(CRenderEngine::LoadImage(path));
        info = loaded.get();
    }
    if (!info) return false;
    m_sPath = path;
    m_nPictureWidth = info->nX;
    m_nPictureHeight = info->nY;
    // Before layout the rectangle is still empty, so the fixed size stands in for it.
    const int w = m_rcItem.right > m_rcItem.left ? m_rcItem.right - m_rcItem.left : GetFixedWidth();
    const int h = m_rcItem.bottom > m_rcItem.top ? m_rcItem.bottom - m_rcItem.top : GetFixedHeight();
    // The visible part starts at the top left corner with the button's own size. A 200 by 150
    // button with a 400 by 300 picture shows 0,0 to 200,150, while a picture that fits both ways
    // is drawn from its whole file.
    m_rcSource = {0, 0, w, h};
    if (w >= m_nPictureWidth && h >= m_nPictureHeight) m_sDrawString = asImage;
    else UpdateDrawString();
    Invalidate();
    return true;
}

void CHandImgSelectButtonUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    if (StrEqNoCase(name, "handimage")) {
        SetHandImage(value);
        return;
    }
    if (StrEqNoCase(name, "cursor") && value && *value) {
        static const struct {
            const char* name;
            int id;
        } cursors[] = {{"arrow", IDC_ARROW},       {"ibeam", IDC_IBEAM},     {"wait", IDC_WAIT},
                       {"cross", IDC_CROSS},       {"uparrow", IDC_UPARROW}, {"size", IDC_SIZE},
                       {"icon", IDC_ICON},         {"sizenwse", IDC_SIZENWSE}, {"sizenesw", IDC_SIZENESW},
                       {"sizewe", IDC_SIZEWE},     {"sizens", IDC_SIZENS},   {"sizeall", IDC_SIZEALL},
                       {"no", IDC_NO},             {"hand", IDC_HAND}};
        // The names must match exactly, in lower case. An unknown name leaves the cursor as it is
        // and is not passed to the base class.
        for (const auto& c : cursors)
            if (std::strcmp(value, c.name) == 0) SetCursor(c.id);
        return;
    }
    CButtonUI::SetAttribute(name, value);
}

void CHandImgSelectButtonUI::PaintStatusImage(HDC hDC) {
    CButtonUI::PaintStatusImage(hDC);
    if (!m_sDrawString.IsEmpty()) CRenderEngine::DrawImageString(hDC, m_pManager, m_rcItem, m_rcPaint, m_sDrawString);
}

void CHandImgSelectButtonUI::DoEvent(TEventUI& event) {
    const POINT pt = event.ptMouse;
    if (IsButtonPress(event.Type)) {
        m_bDragging = 1;
        if (PtInRect(&m_rcItem, pt) && IsEnabled()) {
            m_uButtonState |= kPushed | kCaptured;
            m_ptLast = pt;
            Invalidate();
        }
        return;
    }
    // A release ends the drag wherever it happens. No click is sent: pressing this button serves
    // only to move the picture.
    if (event.Type == UIEVENT_BUTTONUP) {
        m_bDragging = 0;
        if (m_uButtonState & kCaptured) {
            m_uButtonState &= ~(kPushed | kCaptured);
            Invalidate();
        }
        return;
    }
    if (event.Type == UIEVENT_MOUSEMOVE && m_bDragging) {
        // The visible part follows the mouse, never past the picture's edges.
        auto drag = [](LONG now, LONG last, LONG& nearEdge, LONG& farEdge, int size) {
            const LONG d = now > last ? now - last : last - now;
            if (now < last) {
                if (farEdge < size) {
                    const LONG step = std::min<LONG>(d, size - farEdge);
                    nearEdge += step;
                    farEdge += step;
                }
            } else if (nearEdge > 0) {
                if (d < nearEdge) {
                    nearEdge -= d;
                    farEdge -= d;
                } else {
                    farEdge -= nearEdge;
                    nearEdge = 0;
                }
            }
        };
        drag(pt.x, m_ptLast.x, m_rcSource.left, m_rcSource.right, m_nPictureWidth);
        drag(pt.y, m_ptLast.y, m_rcSource.top, m_rcSource.bottom, m_nPictureHeight);
        // Each move is measured from the last one, even if an edge stopped it, so the picture
        // follows at once when the pointer turns back.
        m_ptLast = pt;
        if (!m_sPath.IsEmpty()) UpdateDrawString();
        if (m_uButtonState & kCaptured) {
            if (PtInRect(&m_rcItem, pt)) m_uButtonState |= kPushed;
            else m_uButtonState &= ~kPushed;
        }
        Invalidate();
        return;
    }
    if (event.Type == UIEVENT_MOUSEENTER && IsEnabled()) {
        m_uButtonState |= kHot;
        if (m_pManager) m_pManager->SendNotify(this, "msenter");
    } else if (event.Type == UIEVENT_MOUSELEAVE && IsEnabled()) {
        m_uButtonState &= ~kHot;
        if (m_pManager) m_pManager->SendNotify(this, "msleave");
    }
    CButtonUI::DoEvent(event);
}

// ---------------------------------------------------------------------------------------------
DUI_IMPLEMENT_DYNCREATE(CRedioMacroButtonUI)

LPCTSTR CRedioMacroButtonUI::GetClass() const { return "RedioMacroButton"; }

LPVOID CRedioMacroButtonUI::GetInterface(LPCTSTR name) {
    if (StrEqNoCase(name, "RedioMacroButton")) return this;
    return CButtonUI::GetInterface(name);
}

void CRedioMacroButtonUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    if (StrEqNoCase(name, "redioimage")) m_sRecordImage = value;
    else CButtonUI::SetAttribute(name, value);
}

// Starts from full opacity with a longer first wait of 200 ms. Switching off does not stop a timer
// that is already running; PulseStep runs once more and then does not set it again.
void CRedioMacroButtonUI::SetBlinking(int on) {
    m_nBlinking = on;
    m_nAlpha = 255;
    if (on) SetTimer(kPulseTimer, 200);
}

// One step of the fade, which runs between 255 and 80 in steps of 20. Down it goes 255, 235 and so
// on to 95, then 75 is raised to 80; up it ends at 260 cut to 255. That is 9 steps each way, about
// 900 ms for a full pulse at 50 ms a step.
void CRedioMacroButtonUI::PulseStep() {
    KillTimer(kPulseTimer);
    if (!m_sRecordImage.IsEmpty()) {
        if (m_nRising) {
            m_nAlpha += 20;
            if (m_nAlpha >= 255) {
                m_nAlpha = 255;
                m_nRising = 0;
            }
        } else {
            m_nAlpha -= 20;
            if (m_nAlpha <= 80) {
                m_nAlpha = 80;
                m_nRising = 1;
            }
        }
        CDuiString image;
        image.Format("res='%s' fade='%d'", EscapeImageValue(m_sRecordImage).GetData(), m_nAlpha);
        SetNormalImage(image);
    }
    // The timer was stopped at the top and is set again only while blinking, which is what ends
    // the pulse and also changes the first 200 ms interval to 50.
    if (m_nBlinking) SetTimer(kPulseTimer, 50);
}

void CRedioMacroButtonUI::DoEvent(TEventUI& event) {
    // The event still goes on to the base class, so timers other than this one keep working.
    if (event.Type == UIEVENT_TIMER && event.wParam == kPulseTimer) PulseStep();
    CButtonUI::DoEvent(event);
}
