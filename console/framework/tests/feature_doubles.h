/*
 * Supplies server objects whose answers a test sets through constructors and public fields, and
 * some of which record what they were sent. References are counted, but reaching zero frees
 * nothing, so the objects can live on the stack and must outlast whoever holds them. An endpoint
 * looks in its own feature table first and then asks the real endpoint if it has one; an adapter
 * has only its table. Strings and jack records that these objects make go out in task memory,
 * which the caller frees.
 */
#pragma once
// Server objects of the tests' own, for what the simulated card cannot show: an endpoint whose adapter or
// features are chosen by the test (the rest answered by a real endpoint), jacks with any description, and
// a speaker feature with any configuration list. Counted references; the test owns every object.
#include <atomic>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "outside/devicecontrol/kiva_interfaces.h"
#include "platform/com/com_runtime.h"

// Release only lowers the count. A test can compare Refs with the starting value of 1 to see
// whether the client gave back every reference it took.
template <class I>
class CountedDouble : public I {
public:
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; }
    ULONG Refs() const { return refs_; }

protected:
    std::atomic<ULONG> refs_{1};
};

// The slots 3-6 no client calls, on the interfaces that reserve them.
template <class I>
class ReservedDouble : public CountedDouble<I> {
public:
    HRESULT UnusedSlot3() override { return E_NOTIMPL; }
    HRESULT UnusedSlot4() override { return E_NOTIMPL; }
    HRESULT UnusedSlot5() override { return E_NOTIMPL; }
    HRESULT UnusedSlot6() override { return E_NOTIMPL; }
};

// Features by IID; every request is logged.
class FeatureTable {
public:
    // Stores the plain pointer without taking a reference, so the feature must outlive the table.
    void Offer(const IID& iid, IUnknown* feature) { features_.push_back({iid, feature}); }
    HRESULT Get(REFIID iid, void** feature)
    {
        // Logged before the lookup, so Asked is also true for an id that was refused.
        asked_.push_back(iid);
        *feature = nullptr;
        // The first entry with the id wins; offering the same id again does not replace it.
        for (auto& [id, object] : features_)
            if (id == iid) {
                // The reference belongs to the caller. The object is passed on as it was offered,
                // with no QueryInterface, so it must have been offered as a pointer that fits the
                // id.
                object->AddRef();
                *feature = object;
                return S_OK;
            }
        return E_NOINTERFACE;
    }
    bool Asked(const IID& iid) const
    {
        for (const IID& a : asked_)
            if (a == iid) return true;
        return false;
    }

private:
    std::vector<std::pair<IID, IUnknown*>> features_;
    std::vector<IID> asked_;
};

class DoubleAdapter final : public ReservedDouble<IKVAdapter> {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    HRESULT GetBusInfo(KivaBusInfo*) override { return E_NOTIMPL; }
    HRESULT GetFeature(REFIID iid, void** feature) override { return features.Get(iid, feature); }
    HRESULT GetId(DWORD*, LPWSTR*) override { return E_NOTIMPL; }
    FeatureTable features;
};

// Answers with the test's features first, then the real endpoint's (when given).
class DoubleEndpoint final : public ReservedDouble<IKVEndpoint> {
public:
    explicit DoubleEndpoint(IKVEndpoint* real = nullptr, DoubleAdapter* adapter = nullptr) : real_(real), adapter_(adapter) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    HRESULT GetId(DWORD* unused, LPWSTR* id) override
    {
        // With a real endpoint the id comes from there, and the public id field is not used.
        if (real_) return real_->GetId(unused, id);
        *id = static_cast<LPWSTR>(CoTaskMemAlloc((this->id.size() + 1) * sizeof(WCHAR)));
        std::memcpy(*id, this->id.c_str(), (this->id.size() + 1) * sizeof(WCHAR));
        return S_OK;
    }
    HRESULT GetType(GUID* type) override
    {
        // The type field counts only after SetType when there is a real endpoint; writing the
        // field directly leaves the real type in force.
        if (real_ && !typeSet) return real_->GetType(type);
        *type = this->type;
        return S_OK;
    }
    HRESULT GetFeature(REFIID iid, void** feature) override
    {
        const HRESULT hr = features.Get(iid, feature);
        // A failure of the table is final only without a real endpoint; otherwise the real one
        // decides. A test can thus replace a feature but not hide one the real endpoint has.
        if (SUCCEEDED(hr) || !real_) return hr;
        return real_->GetFeature(iid, feature);
    }
    HRESULT GetAdapter(IKVAdapter** adapter) override
    {
        *adapter = adapter_;
        // Without an adapter the caller gets null and E_FAIL, and no reference is taken.
        if (!adapter_) return E_FAIL;
        adapter_->AddRef();
        return S_OK;
    }
    void SetType(const GUID& t)
    {
        type = t;
        typeSet = true;
    }
    FeatureTable features;
    std::u16string id = u"{0.0.0.00000000}.{double}";
    GUID type{};
    bool typeSet = false;

private:
    IKVEndpoint* real_;
    DoubleAdapter* adapter_;
};

// A level feature with a fixed range: slot 3 range, 4 get, 5 set (the microphone mix's layout). A feature
// may leave the step untouched or fail its read.
class FixedLevel final : public CountedDouble<IKVMicMix> {
public:
    FixedLevel(float min, float max, float step, float level) : min_(min), max_(max), step_(step), level_(level) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    HRESULT Range(float* min, float* max, float* step, float* def) override
    {
        *min = min_;
        *max = max_;
        // When the step is not reported, the caller's variable keeps its old value although the
        // call succeeds.
        if (reportsStep) *step = step_;
        *def = 0;
        return S_OK;
    }
    HRESULT GetLevel(float* v) override
    {
        if (FAILED(readResult)) return readResult;
        *v = level_;
        return S_OK;
    }
    // Records the value and leaves level_ alone, so GetLevel goes on returning the constructor's
    // level.
    HRESULT SetLevel(float v) override
    {
        sent_ = v;
        return S_OK;
    }
    // The last level sent; it stays at -999 until SetLevel is called.
    float sent_ = -999;
    bool reportsStep = true;
    HRESULT readResult = S_OK;

private:
    float min_, max_, step_, level_;
};

// One jack: its description, the endpoint it belongs to, and what its information interface reads.
class DoubleJack final : public CountedDouble<IKVJack>, public IKVJackInfo {
public:
    DoubleJack(std::u16string endpoint, DWORD flags, DWORD mask, DWORD sensed = 1)
        : endpoint_(std::move(endpoint)), flags_(flags), mask_(mask), sensed_(sensed)
    {}
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        // infoOffered set to false makes a jack without the information interface. The result
        // pointer is not written on refusal, so the caller must go by the return code.
        if (iid == IID_KIVAJackInfo && infoOffered) {
            *object = static_cast<IKVJackInfo*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // Both bases declare the reference methods. Overriding them here makes either interface work
    // on the one count.
    ULONG AddRef() override { return CountedDouble::AddRef(); }
    ULONG Release() override { return CountedDouble::Release(); }
    HRESULT Describe(DWORD*, JackDescription** description) override
    {
        auto* record = static_cast<JackDescription*>(CoTaskMemAlloc(sizeof(JackDescription)));
        std::memset(record, 0, sizeof *record);
        record->Flags = flags_;
        // A mask of 0 is reported as not valid, so a jack without channel data is made by passing
        // 0.
        record->MaskValid = mask_ ? 1 : 0;
        record->ChannelMask = mask_;
        *description = record;
        return S_OK;
    }
    HRESULT EndpointId(DWORD*, LPWSTR* id) override
    {
        *id = static_cast<LPWSTR>(CoTaskMemAlloc((endpoint_.size() + 1) * sizeof(WCHAR)));
        std::memcpy(*id, endpoint_.c_str(), (endpoint_.size() + 1) * sizeof(WCHAR));
        return S_OK;
    }
    HRESULT GetSensedState(DWORD* connected) override
    {
        *connected = sensed_;
        return S_OK;
    }
    bool infoOffered = true;

private:
    std::u16string endpoint_;
    DWORD flags_, mask_, sensed_;
};

class DoubleJackList final : public CountedDouble<IKVJackEnum> {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    HRESULT GetJack(UINT index, IUnknown** jack) override
    {
        *jack = nullptr;
        if (index >= jacks.size()) return KIVA_E_NO_MORE_ITEMS;
        // The reference is for the caller. The cast through IKVJack settles which of the jack's
        // two interfaces is handed out as IUnknown.
        jacks[index]->AddRef();
        *jack = static_cast<IKVJack*>(jacks[index]);
        return S_OK;
    }
    // Plain pointers in list order; the test keeps the jacks alive.
    std::vector<DoubleJack*> jacks;
};

// A speaker feature with the test's configurations; records what is applied.
class DoubleSpeakers final : public CountedDouble<IKVSpkConfig2> {
public:
    explicit DoubleSpeakers(std::vector<GUID> configs) : configs_(std::move(configs)) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    HRESULT GetConfigCount(UINT* count) override
    {
        *count = static_cast<UINT>(configs_.size());
        return S_OK;
    }
    HRESULT GetConfigInfo(UINT id, SpeakerConfigInfo* info) override
    {
        if (id >= configs_.size()) return E_INVALIDARG;
        std::memset(info, 0, sizeof *info);
        info->guid = configs_[id];
        return S_OK;
    }
    HRESULT UnusedSlot5() override { return E_NOTIMPL; }
    // Always names position 0, whatever was set before and even when the list is empty.
    HRESULT GetCurrentConfig(UINT* id) override
    {
        *id = 0;
        return S_OK;
    }
    HRESULT SetCurrentConfig(UINT id, UINT) override
    {
        // Any id is accepted, also one outside the list; -1 in setIndex means that no call came.
        setIndex = static_cast<int>(id);
        return S_OK;
    }
    HRESULT GetSpeakerLayout(GUID*, DWORD*, DWORD*) override { return E_NOTIMPL; }
    HRESULT SetConfigByGuid(const GUID* config, UINT mask, UINT, UINT) override
    {
        // The arguments are stored even when the call is then refused, so a test with refuseByGuid
        // can check both this attempt and a following SetCurrentConfig.
        setGuid = *config;
        setMask = mask;
        return refuseByGuid ? E_FAIL : S_OK;
    }
    GUID setGuid{};
    UINT setMask = 0;
    int setIndex = -1;
    bool refuseByGuid = false;

private:
    std::vector<GUID> configs_;
};
