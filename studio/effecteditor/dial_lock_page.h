#pragma once
// The dial page of one of the reverb's lock-managed parameters: the page of the first of them carries the
// lock button, which switches the reverb's five lock states together; the others show the lock's state
// as a picture.
#include "studio/effecteditor/param_dial_page.h"

constexpr UINT kDialLockPicture = 29088;
constexpr UINT kDialLockButton = 29099;

class CDialLockPage : public CParamDialPage {
public:
    CDialLockPage();

    // Always a parameter's page: isMix is not kept.
    BOOL Init(CEffectModel* model, BOOL isMix, int paramIndex) override;
    BOOL Enable(BOOL enable) override;
    BOOL OnInitDialog() override;

protected:
    LRESULT OnLockLoad(WPARAM index, LPARAM low);
    LRESULT OnLockState(WPARAM index, LPARAM low);
    void OnLock();
    DECLARE_MESSAGE_MAP()

private:
    ZonButtonWP lock_;
    ThmPictureCtrlWP picture_;
};
