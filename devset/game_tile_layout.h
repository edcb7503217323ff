// The game-mode page's grid: its tiles in rows, as many to a row as their fixed widths allow, the rows
// scrolled when there are more than the layout shows.
#pragma once

#include "platform/duilib/UIlib.h"

class CGameTileLayoutUI : public CContainerUI {
public:
    LPCTSTR GetClass() const override { return _T("GameTileLayoutUI"); }
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
};
