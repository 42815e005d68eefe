#pragma once
// The vocal morpher's single page: its mix, its two phonemes offered as the five vowels, each phoneme's
// coarse tuning on a slider, and its rate. The page hears the effect's changes itself.
#include <array>
#include <memory>

#include "console/framework/kiva_base.h"
#include "studio/effecteditor/effect_advise.h"
#include "console/framework/thm_control_wp.h"
#include "console/framework/zon_control_wp.h"
#include "studio/effecteditor/param_page.h"
#include "studio/shared/theme_host.h"
#include "studio/shared/thm_value_link.h"

constexpr UINT kVoxMorphTemplate = 1002;
constexpr UINT kVoxMixName = 28300;
constexpr UINT kVoxPhonemeName = 28301;  // A; B is 28303
constexpr UINT kVoxRateName = 28302;
constexpr UINT kVoxMixDial = 28304;
constexpr UINT kVoxPhonemeADial = 28305;
constexpr UINT kVoxRateDial = 28306;
constexpr UINT kVoxPhonemeBDial = 28307;
constexpr UINT kVoxMixLow = 28308;
constexpr UINT kVoxMixHigh = 28309;
constexpr UINT kVoxRateLow = 28310;
constexpr UINT kVoxRateHigh = 28311;
constexpr UINT kVoxMixValue = 28312;
constexpr UINT kVoxPhonemeValue = 28313;  // A; B is 28315
constexpr UINT kVoxRateValue = 28314;
constexpr UINT kVoxCoarseName = 28316;    // + phoneme
constexpr UINT kVoxCoarseSlider = 28318;  // + phoneme
constexpr UINT kVoxCoarseLow = 28320;     // + 2 phoneme
constexpr UINT kVoxCoarseHigh = 28321;    // + 2 phoneme
constexpr UINT kVoxCoarseValue = 28324;   // + phoneme
// The vowels a phoneme dial offers, in the order of its positions.
constexpr int kVoxVowels = 5;

class CVoxMorphPage : public CParamPage {
public:
    CVoxMorphPage() : CParamPage(kVoxMorphTemplate) {}
    ~CVoxMorphPage() override;

    // Only the model is used.
    BOOL Init(CEffectModel* model, BOOL isMix, int paramIndex) override;
    BOOL Enable(BOOL enable) override;
    void OnNumEditDone(UINT editId) override;
    BOOL OnInitDialog() override;
    BOOL DestroyWindow() override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    static HRESULT VoxEventCallback(ULONG code, ULONG data1, ULONG data2, void* page);

protected:
    LRESULT OnSkin(WPARAM, LPARAM);
    LRESULT OnLoad(WPARAM, LPARAM);
    LRESULT OnEditDone(WPARAM id, LPARAM);
    LRESULT OnChanged(WPARAM code, LPARAM data);
    LRESULT OnKnob(WPARAM id, LPARAM request);
    void OnButtonDown(UINT flags, POINT point);
    DECLARE_MESSAGE_MAP()

private:
    // setDefault: a phoneme that is no vowel is moved to the first vowel the engine has.
    void LoadPhoneme(int phoneme, BOOL setDefault);
    void LoadCoarse(int phoneme);
    void LoadRate();
    void LoadMix();
    // Reads the parameter's range into link (position = value / step, truncated), its position and its text.
    BOOL LoadRanged(int index, CThmValueLink& link, ZonLabelWP& name, EffectParamInfo* info);
    // The position written with the page's own notifications off; the engine's text on the link's label.
    void WriteParam(int index, CThmValueLink& link, int position);

    ZonLabelWP& Label(UINT id) { return labels_[id - kVoxMixName]; }
    std::array<ZonLabelWP, 26> labels_;
    std::array<ZonScrollBarWP, 2> sliders_;
    std::array<ThmDialCtrlWP, 4> dials_;  // by id - kVoxMixDial
    CThmValueLink mixLink_;
    CThmValueLink rateLink_;
    std::array<CThmValueLink, 2> phonemeLinks_;
    std::array<CThmValueLink, 2> coarseLinks_;
    CThemeHost theme_;
    CEffectModel* model_ = nullptr;
    BOOL skinned_ = FALSE;
    CEffectAdvise advise_;
    // Per phoneme the engine values of A, E, I, O, U; -1: the engine has no such vowel.
    std::array<std::array<int, kVoxVowels>, 2> vowels_{{{-1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1}}};
    std::array<int, 2> phoneme_{-1, -1};
    std::array<int, 2> coarse_{-1, -1};
    int rate_ = -1;
    int mix_ = -1;
    BOOL loading_ = FALSE;
};
