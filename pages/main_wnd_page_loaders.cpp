// What an opened host channel, a language switch and a game-mode change load into the host pages beyond
// their settings and lights: the mouse's key information list, the keyboard's marks of changed keys, the
// macro names and the light synchronisation. They come with the pages' key lists and the
// light-synchronisation window.
#include "app/main_wnd.h"

void CMainWnd::BuildMouseKeyInfoList(int) {}
void CMainWnd::UpdateKeyboardKeyMarks(int) {}
void CMainWnd::LoadMacroNames() {}
int CMainWnd::LoadLightSync() { return 0; }
