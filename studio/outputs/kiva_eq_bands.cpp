/*
 * Presents the equaliser feature's float values as whole slider positions, each one step apart,
 * through numbered feature calls. The order matters: LoadBandNames with a nonzero flag finds the
 * bands, then GetBandRange stores the step by which that band's levels are converted.
 * GetPreAmpRange does the same for the pre-amp. The switch state is also remembered locally and
 * answers while no feature is held.
 */
#include "studio/outputs/kiva_eq_bands.h"

#include <cstring>

#include "platform/win32/text.h"

namespace {

constexpr UINT kNameBytes = 128;
constexpr UINT kUnitBytes = 64;

}  // namespace

BOOL CKIVAEQBands::Init(IKVApi* device, IKVEndpoint* endpoint)
{
    return InitFeature(device, endpoint, FeatureRule::EndpointElseDevice, IID_IKVEQ, TRUE);
}

void CKIVAEQBands::Detach()
{
    // Names and steps describe the bands of the feature being let go, so they must be loaded again
    // after another Init.
    names_.clear();
    steps_.clear();
    DetachFeature();
}

BOOL CKIVAEQBands::HasEnabledState()
{
    if (!m_pFeature) return enabled_;
    DWORD on = 0;
    // With a feature held, success of the read is the answer; whether the equaliser is on is
    // ignored.
    return SUCCEEDED(CallFeature(12, &on)) ? TRUE : FALSE;
}

BOOL CKIVAEQBands::GetEnabled()
{
    if (!m_pFeature) return enabled_;
    DWORD on = 0;
    // A switch that cannot be read counts as off.
    if (FAILED(CallFeature(12, &on))) return FALSE;
    return on ? TRUE : FALSE;
}

BOOL CKIVAEQBands::SetEnabled(BOOL on)
{
    // Remembered even without a feature, although the call then returns FALSE.
    enabled_ = on;
    if (!m_pFeature) return FALSE;
    return SUCCEEDED(on ? CallFeature(10) : CallFeature(11)) ? TRUE : FALSE;
}

int CKIVAEQBands::LoadBandNames(int flag)
{
    if (!m_pFeature) return 0;
    if (!flag) return static_cast<int>(names_.size());
    names_.clear();
    steps_.clear();
    // The band count comes from the first failure: with ten bands, calls 0 to 9 succeed, band 10
    // fails and the result is 10.
    for (UINT band = 0;; ++band) {
        char name[kNameBytes] = {};
        char unit[kUnitBytes] = {};
        if (FAILED(CallFeature(3, band, name, unit))) break;
        // The server's text may fill the buffer without its end.
        const size_t length = strnlen(name, sizeof name);
        WCHAR wide[kNameBytes] = {};
        const int written =
            length ? MultiByteToWideChar(CP_ACP, 0, name, static_cast<int>(length), wide, kNameBytes) : 0;
        // An empty or unconvertible name is still added, as an empty string, so that index and
        // band number stay equal.
        names_.emplace_back(wide, written > 0 ? written : 0);
    }
    // Zero is only a placeholder until GetBandRange stores the real step.
    steps_.assign(names_.size(), 0.0f);
    return static_cast<int>(names_.size());
}

BOOL CKIVAEQBands::GetBandRange(UINT band, int* min, int* max)
{
    if (!KnownBand(band)) return FALSE;
    float low = 0, high = 0, step = 1.0f, def = 0;
    if (FAILED(CallFeature(4, band, &low, &high, &step, &def)) || step == 0.0f) return FALSE;
    int first = 0, last = 0;
    if (FAILED(ValueToPosition(low, step, &first)) || FAILED(ValueToPosition(high, step, &last))) return FALSE;
    // Stored only once both ends have converted, so a failed call leaves the earlier step in
    // place.
    steps_[band] = step;
    if (min) *min = first;
    if (max) *max = last;
    return TRUE;
}

BOOL CKIVAEQBands::GetBandLevel(UINT band, int* position)
{
    if (!KnownBand(band)) return FALSE;
    return SUCCEEDED(LevelAt(5, steps_[band], position, band)) ? TRUE : FALSE;
}

BOOL CKIVAEQBands::SetBandLevel(UINT band, int position)
{
    if (!KnownBand(band)) return FALSE;
    return SUCCEEDED(SetLevelAt(6, steps_[band], position, band)) ? TRUE : FALSE;
}

BOOL CKIVAEQBands::GetPreAmpRange(int* min, int* max)
{
    if (!m_pFeature) return FALSE;
    float low = 0, high = 0, step = 1.0f, def = 0;
    if (FAILED(CallFeature(7, &low, &high, &step, &def))) return FALSE;
    preAmpStep_ = step;
    int first = 0, last = 0;
    if (FAILED(ValueToPosition(low, step, &first)) || FAILED(ValueToPosition(high, step, &last))) return FALSE;
    if (min) *min = first;
    if (max) *max = last;
    return TRUE;
}

BOOL CKIVAEQBands::GetPreAmpLevel(int* position)
{
    return SUCCEEDED(LevelAt(8, preAmpStep_, position)) ? TRUE : FALSE;
}

BOOL CKIVAEQBands::SetPreAmpLevel(int position)
{
    if (!m_pFeature) return FALSE;
    // With a step of 0.5, position -6 is sent as -3.0.
    return SUCCEEDED(CallFeature(9, static_cast<float>(position) * preAmpStep_)) ? TRUE : FALSE;
}
