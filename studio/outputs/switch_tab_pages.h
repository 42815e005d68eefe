#pragma once
// The RLA, ORB and Glintizer tabs of the mixer pane: each switches one feature of the card and, for the
// ORB reverb and the Glintizer, sets its level with a slider that shows the level as text. Each follows
// its feature's change event while shown; the event is handled on the window's thread.
#include <atomic>
#include <memory>

#include "console/framework/kiva_base.h"
#include "console/framework/zon_control_wp.h"
#include "studio/outputs/outputs_page.h"
#include "studio/shared/theme_host.h"

// Control ids of the three pages.
enum : UINT {
    kSwitchPageButtonId = 28100,
    kSwitchPageTitleId = 28101,
    kSwitchPageLowLabelId = 28102,
    kSwitchPageHighLabelId = 28103,
    kSwitchPageSliderId = 28104,
    kSwitchPageCentreId = 28105,
};

struct SwitchPageRow {
    LPCWSTR section;
    UINT titleString;
    UINT changeEvent;
    bool hasLevel;
};

class CSwitchTabPage : public COutputsPage {
public:
    ~CSwitchTabPage() override;

    BOOL Attach(CStudioDevice* device) override;
    BOOL Detach() override;

    BOOL IsSkinned() const { return skinned_; }
    CKIVABase* Wrapper() const { return wrapper_.get(); }

protected:
    explicit CSwitchTabPage(const SwitchPageRow& row) : row_(row) {}

    // The feature's wrapper, not yet bound.
    virtual std::unique_ptr<CKIVABase> MakeWrapper() const = 0;
    virtual HRESULT ReadState(DWORD* on) = 0;
    virtual HRESULT Switch(BOOL on) = 0;
    // The level as slider positions; only pages with a level answer.
    virtual HRESULT ReadRange(int* /*min*/, int* /*max*/) { return E_NOTIMPL; }
    virtual HRESULT ReadLevel(int* /*position*/) { return E_NOTIMPL; }
    virtual HRESULT WriteLevel(int /*position*/) { return E_NOTIMPL; }
    virtual CString LevelText(int position, int min, int max) = 0;
    virtual void AfterSkin() {}

    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnShowWindow(BOOL show, UINT status);
    void OnDestroy();
    LRESULT OnSkinSetup(WPARAM, LPARAM);
    LRESULT OnRefresh(WPARAM, LPARAM);
    void OnSwitchButton();
    void OnTitle();
    void OnCentre();
    DECLARE_MESSAGE_MAP()

    ZonButtonWP switch_, centre_;
    ZonLabelWP title_, low_, high_;
    ZonScrollBarWP slider_;

private:
    static HRESULT OnChange(ULONG event, ULONG, ULONG, void* context);
    void ApplyCheck();
    // Reads range and level into the slider; FALSE when the range cannot be read.
    BOOL ShowLevel();
    void EnableLevel(BOOL on);
    void ReleaseWrapper();

    const SwitchPageRow& row_;
    std::unique_ptr<CKIVABase> wrapper_;
    std::unique_ptr<CThemeHost> theme_;
    BOOL skinned_ = FALSE;
    UINT cookie_ = 0;
    // Read by the change callback on the server's thread.
    std::atomic<HWND> window_{nullptr};
};

class CRlaPage : public CSwitchTabPage {
public:
    CRlaPage();

protected:
    std::unique_ptr<CKIVABase> MakeWrapper() const override;
    HRESULT ReadState(DWORD* on) override;
    HRESULT Switch(BOOL on) override;
    CString LevelText(int, int, int) override { return CString(); }
};

class COrbPage : public CSwitchTabPage {
public:
    COrbPage();

protected:
    std::unique_ptr<CKIVABase> MakeWrapper() const override;
    HRESULT ReadState(DWORD* on) override;
    HRESULT Switch(BOOL on) override;
    HRESULT ReadRange(int* min, int* max) override;
    HRESULT ReadLevel(int* position) override;
    HRESULT WriteLevel(int position) override;
    // "%.1fdB" of the position times the step.
    CString LevelText(int position, int min, int max) override;
    void AfterSkin() override;
};

class CGlintizerPage : public CSwitchTabPage {
public:
    CGlintizerPage();

protected:
    std::unique_ptr<CKIVABase> MakeWrapper() const override;
    HRESULT ReadState(DWORD* on) override;
    HRESULT Switch(BOOL on) override;
    HRESULT ReadRange(int* min, int* max) override;
    HRESULT ReadLevel(int* position) override;
    HRESULT WriteLevel(int position) override;
    // The percent of the range.
    CString LevelText(int position, int min, int max) override;

private:
    // The feature's step; 0 from the feature counts as 1.
    float step_ = 1.0f;
};
