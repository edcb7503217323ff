/*
 * Gives combos no drop-down: opening returns nullptr and closing does nothing.
 */
#include "platform/duilib/UIList.h"

namespace DuiLib {
CComboWnd* OpenComboDropDown(CComboUI*) { return nullptr; }
void CloseComboDropDown(CComboWnd*) {}
}  // namespace DuiLib
