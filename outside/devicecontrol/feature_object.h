#pragma once
// The base of every feature object: its notification source (the events of the feature on its adapter),
// its state, and the entry check of every method (removed card, a failure a test asked for, the call log).
#include <optional>
#include <string>
#include <vector>

#include "outside/devicecontrol/com_object.h"
#include "platform/base/wide_string.h"

namespace dcs {

#define DCS_ENTER(...)                                                                                                 \
    if (auto entered_ = this->Enter(__VA_ARGS__)) return *entered_

template <class Primary, class... Extra>
class FeatureObject : public ComObject<Primary, INotifySource, IFeatureState, Extra...> {
    using Base = ComObject<Primary, INotifySource, IFeatureState, Extra...>;

public:
    FeatureObject(std::shared_ptr<Runtime> runtime, std::shared_ptr<Adapter> adapter, std::vector<UINT> events)
        : Base(std::move(runtime), std::move(adapter)), events_(std::move(events))
    {}

    HRESULT Advise(void* context, UINT* cookie, INotifySink* sink) override
    {
        return AdviseEvent(0, context, cookie, sink);
    }
    HRESULT AdviseEvent(UINT code, void* context, UINT* cookie, INotifySink* sink) override
    {
        return this->runtime_->Advise(Hears(), code, context, cookie, sink);
    }
    HRESULT Unadvise(UINT cookie) override { return this->runtime_->Unadvise(cookie); }
    HRESULT Resume(UINT cookie) override { return this->runtime_->Suspend(cookie, false); }
    HRESULT Suspend(UINT cookie) override { return this->runtime_->Suspend(cookie, true); }

    HRESULT GetState() override
    {
        if (this->adapter_->Removed()) return KIVA_E_DEVICE_NOT_CONNECTED;
        return Availability();
    }

protected:
    // E_ACCESSDENIED when the feature is present but unusable in the current layout.
    virtual HRESULT Availability() { return S_OK; }
    // What a registration on the object hears: its events on its adapter.
    virtual Audience Hears() { return {Audience::FeatureEvents, this->adapter_.get(), events_}; }

    // What every method does first: a removed card answers 0x8007048F, a failure set by a test is taken.
    std::optional<HRESULT> Enter(UINT slot, std::string arguments = {})
    {
        const IID& iid = com::IidOf<Primary>::Value;
        this->runtime_->LogCall(iid, slot, std::move(arguments));
        if (this->adapter_->Removed()) return KIVA_E_DEVICE_NOT_CONNECTED;
        const HRESULT failure = this->runtime_->TakeFailure(iid, slot);
        if (failure != S_OK) return failure;
        return std::nullopt;
    }

    Adapter& Card() { return *this->adapter_; }

    HRESULT RangeOf(ValueId id, float* min, float* max, float* step, float* def)
    {
        if (!min || !max || !step || !def) return E_POINTER;
        const ValueSpec& entry = Spec(id);
        *min = entry.Min;
        *max = entry.Max;
        *step = entry.Step;
        *def = entry.Default;
        this->runtime_->LevelRange(id, min, max, step);
        return S_OK;
    }
    HRESULT State(ValueId id, DWORD* on) { return Card().GetDword(id, on); }
    HRESULT Switch(ValueId id, bool on) { return Card().SetDword(id, on ? 1 : 0); }

    // A method that is only a simulated value, entered as every method is.
    HRESULT RangeAt(UINT slot, ValueId id, float* min, float* max, float* step, float* def)
    {
        DCS_ENTER(slot);
        return RangeOf(id, min, max, step, def);
    }
    HRESULT GetFloatAt(UINT slot, ValueId id, float* v)
    {
        DCS_ENTER(slot);
        return Card().GetFloat(id, v);
    }
    HRESULT SetFloatAt(UINT slot, ValueId id, float v)
    {
        DCS_ENTER(slot, std::to_string(v));
        return Card().SetFloat(id, v);
    }
    HRESULT GetDwordAt(UINT slot, ValueId id, DWORD* v)
    {
        DCS_ENTER(slot);
        return Card().GetDword(id, v);
    }
    HRESULT SetDwordAt(UINT slot, ValueId id, DWORD v)
    {
        DCS_ENTER(slot, std::to_string(v));
        return Card().SetDword(id, v);
    }
    HRESULT SwitchAt(UINT slot, ValueId id, bool on)
    {
        DCS_ENTER(slot);
        return Switch(id, on);
    }
    HRESULT StateAt(UINT slot, ValueId id, DWORD* on)
    {
        DCS_ENTER(slot);
        return State(id, on);
    }

    DWORD SpeakerMask()
    {
        DWORD config = 0;
        Card().GetDword(kSpeakerConfig, &config);
        return kSpeakerConfigs[config].Mask;
    }

private:
    std::vector<UINT> events_;
};

inline std::string Arg(float v) { return std::to_string(v); }
inline std::string Arg(DWORD v) { return std::to_string(v); }

// Texts in the ANSI code page, as the 8-bit interfaces take and give them.
std::u16string FromAnsi(const char* text);
std::string ToAnsi(const std::u16string& text);

// The card's mixer key under HKEY_LOCAL_MACHINE, whose values name the mixer's parts and lines.
std::string MixerKeyPath(USHORT deviceId);

// Features built in their own files, for the feature table.
IUnknown* CreateEqPresetsA(std::shared_ptr<Runtime> runtime, std::shared_ptr<Adapter> adapter);
IUnknown* CreateEqPresetsW(std::shared_ptr<Runtime> runtime, std::shared_ptr<Adapter> adapter);
IUnknown* CreateOrbPresetList(std::shared_ptr<Runtime> runtime, std::shared_ptr<Adapter> adapter);
IUnknown* CreateOrbPresetsA(std::shared_ptr<Runtime> runtime, std::shared_ptr<Adapter> adapter);
IUnknown* CreateUpmixList(std::shared_ptr<Runtime> runtime, std::shared_ptr<Adapter> adapter);
IUnknown* CreatePn3d(std::shared_ptr<Runtime> runtime, std::shared_ptr<Adapter> adapter);
IUnknown* CreateJackList(std::shared_ptr<Runtime> runtime, std::shared_ptr<Adapter> adapter);
IUnknown* CreateSpdif(std::shared_ptr<Runtime> runtime, std::shared_ptr<Adapter> adapter);
IUnknown* CreateMixerAccess(std::shared_ptr<Runtime> runtime, std::shared_ptr<Adapter> adapter);
IUnknown* CreateFeatureList(std::shared_ptr<Runtime> runtime, std::shared_ptr<Adapter> adapter);

} // namespace dcs
