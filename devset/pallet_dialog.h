// CPalletDialog: a small modal colour picker. It shows a colour palette, a preview of the colour its
// opener started with and a row of 14 swatches kept in the colour option file. A palette pick paints the
// selected swatch; OK ends with 1 and the selected swatch's colour, "closebtn" with 2 and no colour.
// The dialog builds and runs its window on a paint manager of its own and handles its frame itself.
#pragma once

#include <cstdint>
#include <string>

#include "device_io/json_file.h"
#include "platform/duilib/UIlib.h"

class CPalletDialog : public WindowImplBase {
public:
    // skinFile: a skin file of the skin folder (or skin XML text); initialColor: ARGB.
    CPalletDialog(LPCTSTR skinFile, DWORD initialColor);
    ~CPalletDialog() override;
    CPalletDialog(const CPalletDialog&) = delete;
    CPalletDialog& operator=(const CPalletDialog&) = delete;

    LPCTSTR GetWindowClassName() const override { return _T("UIPalletDialog"); }
    UINT GetClassStyle() const override { return CS_DBLCLKS; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    // The opener owns the object.
    void OnFinalMessage(HWND) override {}
    CDuiString GetSkinFile() override { return skinFile; }
    void Notify(TNotifyUI& msg) override;
    CControlUI* CreateControl(LPCTSTR) override { return nullptr; }

    // 48, 72, 96, 120, 144, 168 or 192; anything else counts as 96. The window grows with its content.
    void SetDPI(int newDpi);
    int GetDPI() const { return dpi; }
    // The colour the opener started with, or the one chosen by OK.
    DWORD GetColor() const { return color; }
    // The selected swatch's colour; without such a swatch the palette's colour, opaque.
    DWORD GetSelectedSwatchColor() const;
    void ShowInitialColor();
    void LoadColorOptions();
    void SaveColorOptions();
    int SelectedSwatch() const { return selectedSwatch; }
    // The paint manager the dialog draws with (the base class's stays unused).
    CPaintManagerUI& DialogPaintManager() { return paintManager; }

protected:
    LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnNcActivate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnNcCalcSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnNcPaint(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnNcHitTest(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnGetMinMaxInfo(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

private:
    CControlUI* Swatch(int index) const;

    CPaintManagerUI paintManager;
    CDuiString skinFile;
    CColorPaletteUI* palette = nullptr;
    DWORD color;
    int selectedSwatch = 4;
    CJsonFile jsonFile;
    int dpi = 96;
    // Loading the swatches selects the file's own choice: nothing to write back then.
    bool loadingSwatches = false;
    std::string colorOptionPath;
};
