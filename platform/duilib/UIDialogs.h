#pragma once
// The open and save file dialog and the system message box (Qt), with hooks that answer them in
// tests instead of showing them.
#include "platform/duilib/UIBase.h"
#include "platform/duilib/UIWin32.h"

#include <functional>
#include <string>

namespace DuiLib {

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

struct TFileDialogRequest {
    bool bOpen = true;
    std::string defaultExt;
    std::string fileName;
    // Qt's filter form: "Images (*.png);;All files (*)".
    std::string qtFilter;
    DWORD flags = 0;
    // Where the dialog opens; empty: the dialog's own choice.
    std::string initialFolder;
};

class CFileDialog {
public:
    // lpszFilter in the form "(*.png) | *.png |(*.*)|*.*||": pairs of description and pattern.
    CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt = nullptr, LPCTSTR lpszFileName = nullptr,
                DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR lpszFilter = nullptr, HWND hParent = nullptr);
    // IDOK with a chosen file, IDCANCEL otherwise.
    int DoModal();
    CDuiString GetPathName() const { return m_sPath; }
    CDuiString GetFileName() const;
    CDuiString GetFileExt() const;
    const TFileDialogRequest& GetRequest() const { return m_req; }
    // The folder the dialog opens in (the initial folder of the dialog's options).
    void SetInitialFolder(const std::string& folder) { m_req.initialFolder = folder; }

    // Converts the filter form above to Qt's.
    static std::string ConvertFilter(const char* filter);
    // Tests answer the dialog: return true with a path to choose it, false to cancel.
    static void SetHandlerForTesting(std::function<bool(const TFileDialogRequest&, std::string&)> handler);

private:
    TFileDialogRequest m_req;
    HWND m_hParent;
    CDuiString m_sPath;
};

// The system message box; tests may answer it instead (the hook gets text, caption and type).
void SetMessageBoxHandlerForTesting(std::function<int(const char*, const char*, UINT)> handler);
int AfxMessageBox(LPCTSTR lpszText, UINT nType = MB_OK);

}  // namespace DuiLib
