#pragma once
// The Leisure screens of the card's two decoders: its state (1 is decoding off), the option groups of
// exclusive buttons and the output choice on a drop-down, following other clients' changes. Both screens
// are one implementation over a table of what each decoder offers.
#include <memory>

#include "console/framework/theme_engine_wp.h"
#include "console/framework/theme_util.h"
#include "console/framework/thm_button_combo.h"
#include "console/leisure/leisure_screens.h"

// An option of exclusive values 0, 1 and 2: its methods and each value's button and its label.
struct DecoderOption {
    UINT get;
    UINT set;
    UINT buttons[3];
    UINT labels[3];
    // A value read past 2 shows as 2 (else as 0).
    bool highIsTwo;
};

// The value whose button shows a value read.
DWORD DecoderOptionShown(const DecoderOption& option, DWORD value);
// The Dolby screen's options: dynamic range, Pro Logic, Digital EX.
const DecoderOption* DolbyOptions();

struct DecoderScreenTraits {
    UINT id;
    const char16_t* name;
    const char16_t* section;
    const char16_t* plainSection;
    UINT message;
    ULONG event;
    // Texts of the labels: {control, string}.
    const UINT (*labels)[2];
    size_t labelCount;
    const DecoderOption* options;
    size_t optionCount;
    UINT outputGet;
    UINT outputSet;
    // Enabled while decoding is on; switched with the screen's showing.
    const UINT* optionControls;
    size_t optionControlCount;
    const UINT* shownControls;
    size_t shownControlCount;
    // A new wrapper of the decoder's feature.
    std::unique_ptr<CKIVABase> (*makeFeature)();
};

class CDecoderScreen : public CConsoleControlScreen {
public:
    CDecoderScreen(const DecoderScreenTraits& traits, CWnd* parent);
    ~CDecoderScreen() override;

    UINT GetScreenId() override { return traits_.id; }
    void GetScreenName(CString& name) override { name = traits_.name; }
    BOOL CreateScreen(CWnd* parent) override { return CreateScreenDialog104(this, parent); }
    BOOL Initialize(CConsoleMgrBase* manager) override { return ForwardScreenInitialize(this, manager); }
    BOOL ShowScreen(BOOL show) override;
    void Uninitialize() override { ReleaseFeature(); }

    // The decoder's callback (server thread): posts the screen's message for the decoder's event only.
    static HRESULT OnFeatureNotify(ULONG event, ULONG param1, ULONG param2, void* context);

protected:
    BOOL OnInitDialog() override;
    void OnDestroy();
    void OnControl(UINT id);
    LRESULT OnDecoderEvent(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    BOOL BindFeature();
    void ReleaseFeature();
    void RefreshControls();
    void ShowOption(const DecoderOption& option, DWORD value);
    void ShowOutput(DWORD value);
    void ShowState(BOOL off);
    void EnableOptions(BOOL enable);
    void OnOption(const DecoderOption& option, DWORD value);
    void OnState(DWORD value);
    void OnOutputButton();
    // The options taken back (and following the decoder's state) or laid down.
    void LayDownOptions(BOOL layDown);

    const DecoderScreenTraits& traits_;
    ThemeEngineWP m_engine;
    CThemeUtil m_theme{&m_engine};
    CThmButtonCombo m_output;
    std::unique_ptr<CKIVABase> m_pFeature;
    UINT m_cookie = 0;
    BOOL m_active = TRUE;
};

class CDolbyScreen final : public CDecoderScreen {
public:
    static constexpr UINT kId = 40;
    explicit CDolbyScreen(CWnd* parent = nullptr);
};

class CDTSScreen final : public CDecoderScreen {
public:
    static constexpr UINT kId = 45;
    explicit CDTSScreen(CWnd* parent = nullptr);
};
