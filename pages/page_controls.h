// Small lookups of the host pages' controls by name, for the page members of the main window.
#pragma once

#include <cstdio>
#include <string>

#include "platform/duilib/UIlib.h"

namespace pages {

inline std::string Indexed(const char* prefix, int index) { return prefix + std::to_string(index); }

template <class T>
T* Find(CPaintManagerUI& pm, const std::string& name, const char* iface) {
    CControlUI* c = pm.FindControl(name.c_str());
    return c ? static_cast<T*>(c->GetInterface(iface)) : nullptr;
}

inline CSliderUI* Slider(CPaintManagerUI& pm, const std::string& name) { return Find<CSliderUI>(pm, name, DUI_CTR_SLIDER); }
inline COptionUI* Option(CPaintManagerUI& pm, const std::string& name) { return Find<COptionUI>(pm, name, DUI_CTR_OPTION); }
inline CEditUI* Edit(CPaintManagerUI& pm, const std::string& name) { return Find<CEditUI>(pm, name, DUI_CTR_EDIT); }

// Selects or clears an option without a notification.
inline void Select(CPaintManagerUI& pm, const std::string& name, bool selected) {
    if (COptionUI* o = Option(pm, name)) o->Selected(selected, false);
}

inline void SetSliderValue(CPaintManagerUI& pm, const std::string& name, int value) {
    if (CSliderUI* s = Slider(pm, name)) s->SetValue(value);
}

}  // namespace pages
