#pragma once
// A page of the effects editor: a small child dialog of the panel that shows one parameter of the
// loaded effect (or its wet/dry mix, or the whole effect) and writes what the user changes.
#include <memory>

#include "platform/mfc/dialog.h"
#include "studio/effecteditor/effect_model.h"

// Panel to page: wParam the parameter index, lParam the event's low word; the page reads its values again.
constexpr UINT WM_PARAMPAGE_LOAD = WM_USER + 2;
// Panel to lock-managed pages: the reverb's lock state changed.
constexpr UINT WM_PARAMPAGE_LOCKSTATE = WM_USER + 19;
// Page to panel: FALSE before its own write (the panel stops hearing the effect), TRUE after.
constexpr UINT WM_PARAMPAGE_NOTIFY = WM_USER + 9;
// The page's own skin set-up.
constexpr UINT WM_PARAMPAGE_SKIN = WM_USER + 1;

class CParamPage : public CDialog {
public:
    explicit CParamPage(UINT templateId) : CDialog(templateId, nullptr) {}

    // isMix: the page shows the effect's wet/dry mix and paramIndex is not used.
    virtual BOOL Init(CEffectModel* model, BOOL isMix, int paramIndex) = 0;
    virtual BOOL Enable(BOOL enable) = 0;
    virtual void OnNumEditDone(UINT editId) = 0;
    virtual void SetSecondParam(int) {}
};

// One page of the panel's list: the parameter it shows (-1 for the mix) and the page window.
struct ParamPageEntry {
    EffectParamInfo info;
    int index = -1;
    std::unique_ptr<CParamPage> page;
};
