// CSynchroLightWnd: the light-synchronisation dialog, which the main window keeps while it is open. The
// dialog's window and its effect list come with the editor dialogs; what the device list tells it is kept
// here until then.
#pragma once

class CSynchroLightWnd {
public:
    // A non-zero flag takes the third effect (flash) off the list.
    void SetEffectRestriction(int flag) {
        effectRestriction = flag;
        EnableThirdEffect(flag == 0);
    }
    void EnableThirdEffect(bool enable) { thirdEffectEnabled = enable; }

    int GetEffectRestriction() const { return effectRestriction; }
    bool IsThirdEffectEnabled() const { return thirdEffectEnabled; }

private:
    int effectRestriction = 0;
    bool thirdEffectEnabled = true;
};
