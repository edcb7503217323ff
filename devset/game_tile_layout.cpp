/*
 * Flows the visible tiles left to right, starts a new row when a tile would cross the right edge,
 * and reports the content height to the scroll bar.
 */
#include "devset/game_tile_layout.h"

#include <algorithm>

LPVOID CGameTileLayoutUI::GetInterface(LPCTSTR pstrName) {
    if (StrEqNoCase(pstrName, "GameTileLayout")) return this;
    return CContainerUI::GetInterface(pstrName);
}

void CGameTileLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    const RECT inner = InnerRect(m_rcItem);
    const int top = inner.top - m_szScrollPos.cy;
    int x = inner.left, y = top, rowHeight = 0;
    for (int i = 0; i < m_items.GetSize(); ++i) {
        CControlUI* tile = GetItemAt(i);
        if (!tile->IsVisible()) continue;
        if (tile->IsFloat()) {
            SetFloatPos(i);
            continue;
        }
        const int w = std::max(1, tile->GetFixedWidth()), h = std::max(1, tile->GetFixedHeight());
        // In an inner width of 300, the third tile of 100 ends exactly at the edge and stays; the
        // fourth wraps.
        if (x > inner.left && x + w > inner.right) {
            x = inner.left;
            y += rowHeight;
            rowHeight = 0;
        }
        tile->SetPos(RECT{x, y, x + w, y + h}, false);
        x += w;
        rowHeight = std::max(rowHeight, h);
    }
    // Subtracting top cancels the scroll offset contained in y.
    ProcessScrollBar(inner, inner.right - inner.left, y + rowHeight - top);
}
