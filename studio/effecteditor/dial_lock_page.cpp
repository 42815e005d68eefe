/*
 * Adds a lock button and a lock picture to the parameter dial page. OnInitDialog attaches both
 * controls once the base page has its skin, and Init then loads the dial and the lock state in one
 * go. A click goes through OnLock to the model's SetLockGroup, while WM_PARAMPAGE_LOCKSTATE makes
 * the page read the state again.
 */
#include "studio/effecteditor/dial_lock_page.h"

#include "studio/effecteditor/editor_resources.h"

BEGIN_MESSAGE_MAP(CDialLockPage, CParamDialPage)
    ON_COMMAND(kDialLockButton, OnLock)
    ON_MESSAGE(WM_PARAMPAGE_LOAD, OnLockLoad)
    ON_MESSAGE(WM_PARAMPAGE_LOCKSTATE, OnLockState)
END_MESSAGE_MAP()

CDialLockPage::CDialLockPage() { skinSection_ = kDialLockSkinSection; }

BOOL CDialLockPage::OnInitDialog()
{
    CParamDialPage::OnInitDialog();
    if (!skinned_) return TRUE;
    theme_.AttachButton(&lock_, kDialLockButton);
    theme_.SetButtonTextRes(&lock_, kLockButtonString);
    picture_.Attach(theme_.Engine().GetControl(kDialLockPicture));
    return TRUE;
}

BOOL CDialLockPage::Init(CEffectModel* model, BOOL, int paramIndex)
{
    model_ = model;
    isMix_ = FALSE;
    index_ = paramIndex;
    OnLockLoad(static_cast<WPARAM>(paramIndex), 0);
    return TRUE;
}

BOOL CDialLockPage::Enable(BOOL enable)
{
    CParamDialPage::Enable(enable);
    lock_.SetStateFlag4(enable, TRUE);
    picture_.Show(enable);
    return TRUE;
}

LRESULT CDialLockPage::OnLockLoad(WPARAM index, LPARAM low)
{
    OnLoad(index, low);
    return OnLockState(index, low);
}

// GetLockState's result is not tested because it also fails for a parameter that is not itself a
// lock state, with locked and first already filled in. If it stops earlier, first stays -1.
LRESULT CDialLockPage::OnLockState(WPARAM index, LPARAM)
{
    if (!skinned_ || !model_) return 0;
    BOOL locked = FALSE;
    int first = -1;
    model_->GetLockState(static_cast<int>(index), &locked, &first);
    const BOOL owner = first == index_ ? TRUE : FALSE;
    lock_.SetStateFlag1(owner, TRUE);
    lock_.SetStateFlag4(owner, TRUE);
    lock_.SetCheck(locked);
    picture_.Show(owner ? FALSE : TRUE);
    picture_.SetFrame(locked ? 1 : 0);
    return 0;
}

// The button changes only after the model has accepted the new value, so a failed write leaves it
// as it was.
void CDialLockPage::OnLock()
{
    const BOOL checked = lock_.GetCheck() ? TRUE : FALSE;
    if (!model_) return;
    if (SUCCEEDED(model_->SetLockGroup(checked ? 0 : 1))) lock_.SetCheck(checked ? FALSE : TRUE);
}
