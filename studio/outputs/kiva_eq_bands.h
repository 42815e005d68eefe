#pragma once
// The card's graphic equaliser as the EQ page shows it: band names, band and pre-amp levels as integer
// slider positions (one step per band), and the switch. Band indexes are checked against the bands read.
#include <vector>

#include "console/framework/kiva_base.h"
#include "platform/mfc/string.h"

class CKIVAEQBands : public CKIVABase {
public:
    CKIVAEQBands() = default;
    ~CKIVAEQBands() override { CKIVAEQBands::Detach(); }

    // Endpoint, else device; TRUE at once when a feature is held.
    BOOL Init(IKVApi* device, IKVEndpoint* endpoint) override;
    void Detach() override;

    // Without a feature both answer the last value given to SetEnabled.
    BOOL HasEnabledState();
    BOOL GetEnabled();
    BOOL SetEnabled(BOOL on);
    // Flag 0: the count read last time; else the names read again and their count.
    int LoadBandNames(int flag);
    BOOL GetBandRange(UINT band, int* min, int* max);
    BOOL GetBandLevel(UINT band, int* position);
    BOOL SetBandLevel(UINT band, int position);
    BOOL GetPreAmpRange(int* min, int* max);
    BOOL GetPreAmpLevel(int* position);
    BOOL SetPreAmpLevel(int position);

    UINT BandCount() const { return static_cast<UINT>(names_.size()); }
    // The band's name, empty for a band not read.
    CString BandName(UINT band) const { return band < names_.size() ? names_[band] : CString(); }
    // The band's step; 0 until its range was read.
    float BandStep(UINT band) const { return band < steps_.size() ? steps_[band] : 0.0f; }
    float PreAmpStep() const { return preAmpStep_; }

private:
    bool KnownBand(UINT band) const { return m_pFeature && band < steps_.size(); }

    std::vector<CString> names_;
    std::vector<float> steps_;  // one per band read, empty before
    float preAmpStep_ = 1.0f;
    BOOL enabled_ = FALSE;
};
