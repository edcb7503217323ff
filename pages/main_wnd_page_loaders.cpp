// What an opened host channel and a language switch load into the host pages beyond their settings and
// lights: the mouse's key information list and the keyboard's marks of changed keys. They come with the
// pages' key lists.
#include "app/main_wnd.h"

void CMainWnd::BuildMouseKeyInfoList(int) {}
void CMainWnd::UpdateKeyboardKeyMarks(int) {}
