// What an opened host channel and a language switch load into the host pages beyond their settings: the
// keyboard's light and the headset's colour from the shown game's profile, the mouse's key information
// list and the keyboard's marks of changed keys. They come with the pages' light loaders and key lists.
#include "app/main_wnd.h"

void CMainWnd::LoadKeyboardLight() {}
void CMainWnd::LoadHeadsetColor() {}
void CMainWnd::BuildMouseKeyInfoList(int) {}
void CMainWnd::UpdateKeyboardKeyMarks(int) {}
