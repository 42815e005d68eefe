// The adapter's values that live in the effects driver: the probe, the cache kept from the driver, the
// writes with their shadows, and the change events' diff.
#include <algorithm>

#include "outside/devicecontrol/preset_store.h"
#include "outside/devicecontrol/server_runtime.h"

namespace dcs {

namespace {

struct Address {
    const GUID* Set;
    ULONG Id;
    std::optional<ULONG> Index;
};

constexpr ULONG kStereoMask = 0x3;
constexpr LONG kHeadphoneGeometry = -1;
constexpr LONG kWideGeometry = 20;

// The property of a value now: the upmix's follows the output mode the speakers select.
Address AddressOf(const DriverRow& row, bool duplicationOnly, DWORD speakerConfig)
{
    if (row.Kind == Backing::StereoMode) {
        const ULONG id = row.Id == kUpmixOn ? 0 : 1;
        if (duplicationOnly) return {&ORVPROPSETID_StereoDuplication, id, std::nullopt};
        return {&ORVPROPSETID_StereoUpmix, id, StereoOutputModeOf(speakerConfig)};
    }
    const SettingProperty& property = SettingPropertyOf(row.Value);
    return {property.Set, property.Id,
            property.Index == SettingProperty::kNoIndex ? std::nullopt : std::optional<ULONG>(property.Index)};
}

bool IsBass(const DriverRow& row) { return *row.Probe == ORVPROPSETID_BassBoost || *row.Probe == ORVPROPSETID_BassManagement; }

bool IsEqualiser(ValueId id) { return id >= kEqBand0 && id <= kEqPreAmp; }

} // namespace

CardDescription Adapter::Probe(CardDescription card, DriverLink* driver)
{
    if (!driver) return card;
    for (const DriverRow& row : DriverRows())
        if (const std::optional<size_t> byte = CapabilityOf(*row.Probe))
            card.Capabilities[*byte] = driver->Supports(*row.Probe, 0) ? 1 : 0;
    card.Capabilities[15] = driver->Supports(ORVPROPSETID_StereoDuplication, 0) ? 1 : 0;
    // The upmix set answers for duplication-only cards too (the list is offered); the modes say which item.
    LONG modes = 0;
    if (NT_SUCCESS(driver->Get(ORVPROPSETID_StereoModeCaps, 0, std::nullopt, &modes)))
        card.StereoModeCaps = modes == static_cast<LONG>(kStereoModesDuplication) ? kStereoModesDuplication : kStereoModesAll;
    return card;
}

void Adapter::BindDriver()
{
    if (!driver_) return;
    duplicationOnly_ = card_.StereoModeCaps == kStereoModesDuplication;
    for (const DriverRow& row : DriverRows()) {
        if (!driver_->Supports(*row.Probe, 0)) continue;
        backed_[row.Id] = &row;
        // The speakers come first in the rows, so the upmix reads the mode they select.
        ReadBacked(row.Id, &values_[row.Id]);
    }
    // One event per list: the bands share one, the upmix's any-mode lists serve every mode, the speakers'
    // mask and geometry both give the configuration.
    const auto enable = [&](const GUID& set, ULONG id, std::optional<ULONG> index, std::vector<ValueId> values) {
        if (HANDLE event = driver_->EnableEvent(set, id, index)) lists_.push_back({event, std::move(values)});
    };
    for (const DriverRow& row : DriverRows()) {
        if (backed_[row.Id] != &row) continue;
        if (row.Id >= kEqBand0 && row.Id <= kEqBand9) {
            if (row.Id != kEqBand0) continue;
            std::vector<ValueId> bands;
            for (ValueId band = kEqBand0; band <= kEqBand9; band = static_cast<ValueId>(band + 1)) bands.push_back(band);
            enable(ORVPROPSETID_Equaliser, 1, std::nullopt, bands);
        } else if (row.Kind == Backing::Speakers) {
            enable(ORVPROPSETID_Speakers, 0, std::nullopt, {kSpeakerConfig});
            enable(ORVPROPSETID_Speakers, 1, std::nullopt, {kSpeakerConfig});
        } else {
            const Address at = AddressOf(row, duplicationOnly_, values_[kSpeakerConfig]);
            enable(*at.Set, at.Id, row.Kind == Backing::StereoMode ? std::nullopt : at.Index, {row.Id});
        }
    }
}

std::vector<HANDLE> Adapter::DriverEvents() const
{
    std::lock_guard lock(lock_);
    std::vector<HANDLE> events;
    for (const DriverList& list : lists_) events.push_back(list.Event);
    return events;
}

HRESULT Adapter::ReadBacked(ValueId id, DWORD* raw)
{
    const DriverRow& row = *backed_[id];
    // What the driver does not answer (a stage off, the sub gain off) reads as the cache, the shadow.
    *raw = values_[id];
    if (row.Kind == Backing::SubGain && !values_[kSubGainOn]) return S_OK;
    if (row.Kind == Backing::Speakers) {
        LONG mask = 0, geometry = 0;
        if (NT_SUCCESS(driver_->Get(ORVPROPSETID_Speakers, 0, std::nullopt, &mask)) &&
            NT_SUCCESS(driver_->Get(ORVPROPSETID_Speakers, 1, std::nullopt, &geometry)))
            *raw = SpeakerConfigOf(static_cast<ULONG>(mask), geometry);
        return S_OK;
    }
    const Address at = AddressOf(row, duplicationOnly_, values_[kSpeakerConfig]);
    LONG value = 0;
    if (NT_SUCCESS(driver_->Get(*at.Set, at.Id, at.Index, &value))) *raw = FromDriver(row, value);
    return S_OK;
}

NTSTATUS Adapter::SendPlain(const DriverRow& row, DWORD raw)
{
    const Address at = AddressOf(row, duplicationOnly_, values_[kSpeakerConfig]);
    return driver_->Set(*at.Set, at.Id, at.Index, ToDriver(row, raw));
}

HRESULT Adapter::SendSpeakers(DWORD config)
{
    const ULONG mask = kSpeakerConfigs[config].Mask;
    NTSTATUS status;
    if (mask == kStereoMask) {
        status = driver_->Set(ORVPROPSETID_Speakers, 0, std::nullopt, static_cast<LONG>(mask));
        if (NT_SUCCESS(status))
            status = driver_->Set(ORVPROPSETID_Speakers, 1, std::nullopt,
                                  config == kHeadphonesConfig ? kHeadphoneGeometry : kWideGeometry);
    } else {
        // The geometry is taken only while the mask is stereo: it goes first.
        LONG current = 0;
        if (NT_SUCCESS(driver_->Get(ORVPROPSETID_Speakers, 0, std::nullopt, &current)) &&
            current == static_cast<LONG>(kStereoMask))
            driver_->Set(ORVPROPSETID_Speakers, 1, std::nullopt, kWideGeometry);
        status = driver_->Set(ORVPROPSETID_Speakers, 0, std::nullopt, static_cast<LONG>(mask));
    }
    return NT_SUCCESS(status) ? S_OK : status == STATUS_INVALID_PARAMETER ? E_INVALIDARG : E_FAIL;
}

void Adapter::SendShadows(ValueId enabled)
{
    // What was set while the stage was off reaches the driver once it is on.
    std::vector<ValueId> held;
    if (enabled == kBassBoostOn) held = {kBassBoostLevel, kBassBoostFrequency};
    if (enabled == kBassManagementOn) held = {kCrossover, kSubGainLevel};
    for (ValueId id : held) {
        if (!backed_[id]) continue;
        if (backed_[id]->Kind == Backing::SubGain && !values_[kSubGainOn]) continue;
        SendPlain(*backed_[id], values_[id]);
    }
}

HRESULT Adapter::WriteBacked(ValueId id, DWORD raw)
{
    const DriverRow& row = *backed_[id];
    if (row.Kind == Backing::Speakers) return SendSpeakers(raw);
    if (row.Kind == Backing::SubGain) {
        // Off sends 0 mB and keeps the level; on sends the level (a store of the sub gain's switch sends
        // the level again). Refused while bass management is off: the level waits in its shadow.
        KeepShadow(id, raw);
        const NTSTATUS status = SendPlain(row, values_[kSubGainOn] ? raw : Bits(0.0f));
        if (NT_SUCCESS(status) || status == STATUS_UNSUCCESSFUL) return S_OK;
        return status == STATUS_INVALID_PARAMETER ? E_INVALIDARG : E_FAIL;
    }
    const NTSTATUS status = SendPlain(row, raw);
    if (NT_SUCCESS(status)) {
        if (row.Shadowed) KeepShadow(id, raw);
        if (row.How == Conversion::Switch && raw) SendShadows(id);
        return S_OK;
    }
    // A stage that is off keeps the value for later.
    if (row.Shadowed && status == STATUS_UNSUCCESSFUL) {
        KeepShadow(id, raw);
        return S_OK;
    }
    if (status == STATUS_INVALID_PARAMETER) return E_INVALIDARG;
    return status == STATUS_UNSUCCESSFUL && IsBass(row) ? E_ACCESSDENIED : E_FAIL;
}

// Another layout selects another upmix mode: its values become the cache, quietly (the layout change
// already tells the screens to read again).
void Adapter::ReadStereoMode()
{
    for (ValueId upmix : {kUpmixOn, kUpmixLevel})
        if (backed_[upmix]) ReadBacked(upmix, &values_[upmix]);
}

void Adapter::DriverChanged(size_t list)
{
    bool equaliser = false;
    {
        std::lock_guard lock(lock_);
        if (list >= lists_.size() || removed_) return;
        for (ValueId id : lists_[list].Values) {
            DWORD raw = 0;
            ReadBacked(id, &raw);
            if (raw == values_[id]) continue;
            values_[id] = raw;
            if (backed_[id]->Shadowed) KeepShadow(id, raw);
            RaiseValue(id, raw);
            equaliser = equaliser || IsEqualiser(id);
            if (id == kSpeakerConfig) ReadStereoMode();
        }
    }
    if (!equaliser) return;
    if (std::shared_ptr<Runtime> runtime = runtime_.weak_from_this().lock()) CheckCustom(runtime, *this);
}

} // namespace dcs
