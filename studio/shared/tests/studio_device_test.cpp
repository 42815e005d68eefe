// The Studio device object over the device-control server in this process: binding by endpoint id or by
// device name, the feature lists, the slot order and the sample rates.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include "outside/card/card_identity.h"
#include "outside/devicecontrol/dcs_test.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_runtime.h"
#include "platform/com/guid_string.h"
#include "platform/mfc/module_state.h"
#include "platform/win32/module.h"
#include "platform/win32/path_map.h"
#include "platform/wdm/virtual_clock.h"
#include "console/framework/reg_api.h"
#include "studio/shared/device_event_sink.h"
#include "studio/shared/effect_types.h"
#include "studio/shared/kiva_switch.h"
#include "studio/shared/message_forwarder.h"
#include "studio/shared/source_levels.h"
#include "studio/shared/spdif_status.h"
#include "studio/shared/studio_device.h"
#include "studio/shared/tests/studio_fixture.h"

using namespace cardaudio;

namespace {

KVMODECREATEW Record(const std::u16string& name, const std::u16string* id)
{
    KVMODECREATEW record{};
    record.cbSize = sizeof record;
    WideCopyBounded(record.szDevice, std::size(record.szDevice), name.c_str());
    if (id) {
        record.pszDeviceId = id->c_str();
        record.cchDeviceId = static_cast<UINT>(id->size());
    }
    return record;
}

DWORD Order(IUnknown* feature)
{
    FeatureInfo info{};
    EXPECT_EQ(CallMethod(feature, 3, &info), S_OK);
    return info.Order;
}

DWORD Type(IUnknown* feature)
{
    DWORD type = 0;
    EXPECT_EQ(CallMethod(feature, 4, &type), S_OK);
    return type;
}

std::string Name(IUnknown* feature)
{
    FeatureInfo info{};
    EXPECT_EQ(CallMethod(feature, 3, &info), S_OK);
    return info.Name;
}

// What the feature list's registration heard, on the server's thread.
struct Heard {
    std::mutex Lock;
    std::vector<ULONG> Events;
};

HRESULT Record(ULONG event, ULONG, ULONG, void* context)
{
    auto* heard = static_cast<Heard*>(context);
    std::lock_guard lock(heard->Lock);
    heard->Events.push_back(event);
    return S_OK;
}

// A feature that only answers its record, to sort lists the card does not offer.
class OrderedFeature : public IUnknown {
public:
    explicit OrderedFeature(DWORD order) : order_(order) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (!left) delete this;
        return left;
    }
    virtual HRESULT GetInfo(FeatureInfo* info)
    {
        *info = FeatureInfo{};
        info->Order = order_;
        return S_OK;
    }

private:
    virtual ~OrderedFeature() = default;
    DWORD order_;
    ULONG refs_ = 1;
};

class StudioDeviceTest : public StudioFixture {
protected:
    void Begin(bool coreAudio)
    {
        CoInitialize(nullptr);
        ASSERT_EQ(DcsRegisterClassObjects(), S_OK);
        registered_ = true;
        Start(coreAudio);
    }
    void TearDown() override
    {
        device_.Release();
        DcsTest::Reset();
        if (registered_) DcsRevokeClassObjects();
        StudioFixture::TearDown();
        CoUninitialize();
    }
    std::vector<std::string> CallsSince(size_t from)
    {
        const std::vector<std::string> log = DcsTest::CallLog();
        return std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(std::min(from, log.size())), log.end());
    }

    kernel_host::ManualClockScope manual_;
    bool registered_ = false;
    CStudioDevice device_;
};

class StudioDeviceEndpointTest : public StudioDeviceTest {
protected:
    void SetUp() override { Begin(true); }
};

// The card with the Studio's display strings as the resource module.
class StudioEffectsTest : public StudioDeviceTest {
protected:
    void SetUp() override
    {
        Begin(true);
        resources_ = LoadLibraryW(LinuxPathToWindows(TEST_RESOURCES_PATH).c_str());
        ASSERT_NE(resources_, nullptr);
        previous_ = AfxGetResourceHandle();
        AfxSetResourceHandle(resources_);
        // The server's runtime lives while one of its objects does: the test hooks are set on it.
        ASSERT_EQ(CoCreateInstance(CLSID_KIVAServer, nullptr, CLSCTX_INPROC_SERVER, IID_IKVDeviceEnum,
                                   server_.OutVoid()),
                  S_OK);
    }
    void TearDown() override
    {
        AfxSetResourceHandle(previous_);
        if (resources_) FreeLibrary(resources_);
        device_.Release();
        server_.Reset();
        StudioDeviceTest::TearDown();
    }
    void OpenCard()
    {
        const KVMODECREATEW record = Record(u"", nullptr);
        ASSERT_EQ(device_.Open(&record), S_OK);
    }
    HMODULE resources_ = nullptr;
    HINSTANCE previous_ = nullptr;
    ComRef<IKVDeviceEnum> server_;
};

EffectTypeInfo TypeRecord(const GUID& id, const std::u16string& display, const std::u16string& type, DWORD flags)
{
    EffectTypeInfo info{};
    info.Id = id;
    std::copy(display.begin(), display.end(), info.DisplayName);
    std::copy(type.begin(), type.end(), info.TypeName);
    info.Flags = flags;
    return info;
}

std::vector<std::u16string> Names(const std::vector<EffectTypeEntry>& list)
{
    std::vector<std::u16string> names;
    for (const EffectTypeEntry& e : list) names.push_back(e.DisplayName);
    return names;
}

// An effect-info object that answers its record and, as told, the option property.
class FakeEffectInfo : public IUnknown {
public:
    FakeEffectInfo(EffectTypeInfo info, HRESULT optionResult, DWORD option)
        : info_(info), optionResult_(optionResult), option_(option) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (!left) delete this;
        return left;
    }
    virtual HRESULT GetTypeInfo(EffectTypeInfo* info)
    {
        *info = info_;
        return S_OK;
    }
    virtual HRESULT GetProperty(GUID property, UINT size, void* value)
    {
        if (property != KIVA_PROPERTY_EFFECT_OPTION || size != sizeof(DWORD)) return E_INVALIDARG;
        if (SUCCEEDED(optionResult_)) *static_cast<DWORD*>(value) = option_;
        return optionResult_;
    }

private:
    virtual ~FakeEffectInfo() = default;
    EffectTypeInfo info_;
    HRESULT optionResult_;
    DWORD option_;
    ULONG refs_ = 1;
};

// A slot whose place 0 holds the fake effect (or nothing).
class FakeEffectHost : public IUnknown {
public:
    explicit FakeEffectHost(FakeEffectInfo* effect) : effect_(effect) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (!left) delete this;
        return left;
    }
    virtual HRESULT Slot3() { return E_NOTIMPL; }
    virtual HRESULT Slot4() { return E_NOTIMPL; }
    virtual HRESULT Slot5() { return E_NOTIMPL; }
    virtual HRESULT Slot6() { return E_NOTIMPL; }
    virtual HRESULT Slot7() { return E_NOTIMPL; }
    virtual HRESULT Slot8() { return E_NOTIMPL; }
    virtual HRESULT Slot9() { return E_NOTIMPL; }
    virtual HRESULT Slot10() { return E_NOTIMPL; }
    virtual HRESULT GetEffect(UINT place, IUnknown** effect)
    {
        *effect = nullptr;
        if (place != 0 || !effect_) return E_FAIL;
        effect_->AddRef();
        *effect = effect_.Get();
        return S_OK;
    }

private:
    virtual ~FakeEffectHost() = default;
    ComRef<FakeEffectInfo> effect_;
    ULONG refs_ = 1;
};

// What a registration heard: the first parameters.
struct HeardP1 {
    std::mutex Lock;
    std::vector<ULONG> P1;
    std::vector<ULONG> Take()
    {
        std::lock_guard lock(Lock);
        return std::exchange(P1, {});
    }
};

HRESULT RecordP1(ULONG, ULONG p1, ULONG, void* context)
{
    auto* heard = static_cast<HeardP1*>(context);
    std::lock_guard lock(heard->Lock);
    heard->P1.push_back(p1);
    return S_OK;
}

IUnknown* Named(const std::vector<ComRef<IUnknown>>& list, const std::string& name)
{
    for (const auto& feature : list)
        if (Name(feature.Get()) == name) return feature.Get();
    return nullptr;
}

class StudioDeviceClassicTest : public StudioDeviceTest {
protected:
    void SetUp() override { Begin(false); }
};

std::u16string OtherCase(const std::u16string& text) { return WideLowerAscii(text); }

} // namespace

// The endpoint's id in other letter case binds that endpoint, remembers the card's instance id, and a
// rebind finds the same endpoint again by it.
TEST_F(StudioDeviceEndpointTest, OpensTheEndpointOfItsIdInAnyCase)
{
    const std::u16string speakers = EndpointId(kSpeakers);
    const std::u16string wanted = OtherCase(speakers);
    ASSERT_NE(wanted, speakers);
    const KVMODECREATEW record = Record(u"", &wanted);
    ASSERT_EQ(device_.Open(&record), S_OK);
    ASSERT_NE(device_.GetEndpoint(), nullptr);
    EXPECT_EQ(device_.GetDevice(), nullptr);
    EXPECT_EQ(device_.GetEndpointId(), speakers);
    EXPECT_EQ(device_.GetIdOrName(), speakers);
    EXPECT_EQ(device_.BoundDeviceId(), std::u16string(kSimCardInstanceId));

    EXPECT_TRUE(device_.RebindEndpoint());
    ASSERT_NE(device_.GetEndpoint(), nullptr);
    LPWSTR id = nullptr;
    DWORD unused = 0;
    ASSERT_EQ(device_.GetEndpoint()->GetId(&unused, &id), S_OK);
    EXPECT_EQ(std::u16string(id), speakers);  // the first render endpoint of the card
    CoTaskMemFree(id);
}

// Without an id the first active render endpoint is taken; an id that matches nothing takes it too, but
// remembers no card, so a rebind changes nothing.
TEST_F(StudioDeviceEndpointTest, AnEmptyOrUnknownIdTakesTheFirstRenderEndpoint)
{
    const std::u16string first = EndpointId(kSpeakers);
    const KVMODECREATEW empty = Record(u"no such card", nullptr);
    ASSERT_EQ(device_.Open(&empty), S_OK);
    EXPECT_EQ(device_.GetEndpointId(), first);
    EXPECT_TRUE(device_.BoundDeviceId().empty());

    const std::u16string unknown = u"{0.0.0.00000000}.{no-such-endpoint}";
    const KVMODECREATEW record = Record(u"", &unknown);
    ASSERT_EQ(device_.Open(&record), S_OK);
    IKVEndpoint* held = device_.GetEndpoint();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(device_.GetEndpointId(), first);
    EXPECT_TRUE(device_.BoundDeviceId().empty());
    EXPECT_FALSE(device_.RebindEndpoint());
    EXPECT_EQ(device_.GetEndpoint(), held);
}

// A second Open leaves only what that Open found: one set of lists and rates, the new ids.
TEST_F(StudioDeviceEndpointTest, ASecondOpenKeepsOnlyTheNewDevice)
{
    const std::u16string speakers = EndpointId(kSpeakers);
    const KVMODECREATEW byId = Record(u"", &speakers);
    ASSERT_EQ(device_.Open(&byId), S_OK);
    ASSERT_FALSE(device_.BoundDeviceId().empty());
    const std::u16string unknown = u"unknown";
    const KVMODECREATEW other = Record(u"", &unknown);
    ASSERT_EQ(device_.Open(&other), S_OK);
    EXPECT_TRUE(device_.BoundDeviceId().empty());
    EXPECT_EQ(device_.EffectSlots().size(), 4u);
    EXPECT_EQ(device_.Items().size(), 4u);
    EXPECT_EQ(device_.Flag2List().size(), 16u);

    EXPECT_EQ(device_.Release(), 1);
    EXPECT_EQ(device_.GetEndpoint(), nullptr);
    EXPECT_TRUE(device_.EffectSlots().empty());
    EXPECT_TRUE(device_.Items().empty());
    EXPECT_TRUE(device_.GetEndpointId().empty());
    EXPECT_EQ(device_.GetItemInterface(), nullptr);
    EXPECT_EQ(device_.Open(nullptr), E_FAIL);
}

// The card's objects sorted: the slots in slot order, the wave source alone in the flag-1 list, the MIDI
// channels in the flag-2 list, the inputs in the general list, and MONITOR nowhere.
TEST_F(StudioDeviceEndpointTest, SortsTheCardsFeaturesIntoTheirLists)
{
    const std::u16string speakers = EndpointId(kSpeakers);
    const KVMODECREATEW record = Record(u"", &speakers);
    ASSERT_EQ(device_.Open(&record), S_OK);

    std::vector<DWORD> slots;
    for (const auto& slot : device_.EffectSlots()) {
        EXPECT_EQ(Type(slot.Get()), 22u);
        slots.push_back(Order(slot.Get()));
    }
    EXPECT_EQ(slots, (std::vector<DWORD>{0, 1, 2, 3}));
    ASSERT_EQ(device_.Flag1List().size(), 1u);
    EXPECT_EQ(Name(device_.Flag1List()[0].Get()), "Wave");
    ASSERT_EQ(device_.Flag2List().size(), 16u);
    for (size_t c = 0; c < 16; ++c) EXPECT_EQ(Order(device_.Flag2List()[c].Get()), c);
    std::vector<std::string> inputs;
    for (const auto& input : device_.GeneralList()) inputs.push_back(Name(input.Get()));
    EXPECT_EQ(inputs, (std::vector<std::string>{"Line In", "Microphone", "Digital In"}));
    EXPECT_TRUE(device_.Flag4List().empty());
    for (const auto* list : {&device_.GeneralList(), &device_.Flag1List(), &device_.Flag2List(), &device_.EffectSlots()})
        for (const auto& feature : *list) EXPECT_NE(Name(feature.Get()), "MONITOR");
}

// The slot order comes from the records' values; equal values keep the list's order, and nothing moves
// while no card is bound.
TEST_F(StudioDeviceEndpointTest, TheSlotSortIsStable)
{
    const DWORD orders[] = {3, 1, 2, 1, 0};
    auto make = [&] {
        std::vector<ComRef<IUnknown>> list;
        for (DWORD order : orders) list.emplace_back(new OrderedFeature(order));
        return list;
    };
    std::vector<ComRef<IUnknown>> unbound = make();
    std::vector<IUnknown*> before;
    for (const auto& f : unbound) before.push_back(f.Get());
    device_.SortTypeList(unbound);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(unbound[i].Get(), before[i]);

    const KVMODECREATEW record = Record(u"", nullptr);
    ASSERT_EQ(device_.Open(&record), S_OK);
    std::vector<ComRef<IUnknown>> list = make();
    IUnknown* firstOne = list[1].Get();
    IUnknown* secondOne = list[3].Get();
    device_.SortTypeList(list);
    std::vector<DWORD> sorted;
    for (const auto& f : list) sorted.push_back(Order(f.Get()));
    EXPECT_EQ(sorted, (std::vector<DWORD>{0, 1, 1, 2, 3}));
    EXPECT_EQ(list[1].Get(), firstOne);
    EXPECT_EQ(list[2].Get(), secondOne);
}

// The rates, the one in use, a selection that reaches the server and announces itself, and an index out of
// range that re-sends the current rate.
TEST_F(StudioDeviceEndpointTest, ListsAndChangesTheSampleRate)
{
    const KVMODECREATEW record = Record(u"", nullptr);
    ASSERT_EQ(device_.Open(&record), S_OK);
    EXPECT_EQ(device_.Items(), (std::vector<DWORD>{44100, 48000, 96000, 192000}));
    ASSERT_NE(device_.GetItemInterface(), nullptr);
    int index = -1;
    ASSERT_TRUE(device_.GetSelectedIndex(&index));
    EXPECT_EQ(index, 1);

    Heard heard;
    ASSERT_NE(device_.AdviseFeatureList(Record, &heard), 0u);
    size_t mark = DcsTest::CallLog().size();
    device_.SelectIndex(-1);
    DcsTest::Drain();
    std::vector<std::string> calls = CallsSince(mark);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].find(" m6"), std::string::npos) << calls[0];
    EXPECT_NE(calls[0].find("48000"), std::string::npos) << calls[0];
    {
        std::lock_guard lock(heard.Lock);
        EXPECT_TRUE(heard.Events.empty());
    }

    device_.SelectIndex(2);
    DcsTest::Drain();
    DWORD rate = 0;
    ASSERT_TRUE(device_.GetCurrentItem(&rate));
    EXPECT_EQ(rate, 96000u);
    ASSERT_TRUE(device_.GetSelectedIndex(&index));
    EXPECT_EQ(index, 2);
    {
        std::lock_guard lock(heard.Lock);
        EXPECT_EQ(heard.Events, (std::vector<ULONG>{KIVASPI_EVENT_SAMPLE_RATE, KIVASPI_EVENT_SAMPLE_RATE}));
    }

    // A rate the card does not offer is refused and leaves the selection.
    EXPECT_FALSE(device_.SetCurrentItem(22050));
    ASSERT_TRUE(device_.GetSelectedIndex(&index));
    EXPECT_EQ(index, 2);
    ASSERT_TRUE(device_.SetCurrentItem(44100));
    ASSERT_TRUE(device_.GetSelectedIndex(&index));
    EXPECT_EQ(index, 0);
    // The server tells that change on its own thread: the advice ends before `heard` goes.
    DcsTest::Drain();
    device_.Release();
}

// Without core audio the device list is walked: the card's name in any letter case binds it, and a name
// that matches nothing still binds the card the list prefers.
TEST_F(StudioDeviceClassicTest, OpensTheDeviceOfItsNameWithoutEndpoints)
{
    const std::u16string none = u"ignored without endpoints";
    KVMODECREATEW record = Record(u"", &none);
    ASSERT_EQ(device_.Open(&record), S_OK);
    ASSERT_NE(device_.GetDevice(), nullptr);
    EXPECT_EQ(device_.GetEndpoint(), nullptr);
    const std::u16string name = device_.GetIdOrName();
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(device_.GetEndpointId().empty());
    GUID type{1, 2, 3, {4}};
    EXPECT_EQ(*device_.GetEndpointGuid(&type), GUID{});
    EXPECT_EQ(device_.EffectSlots().size(), 4u);
    EXPECT_EQ(device_.Items().size(), 4u);
    EXPECT_FALSE(device_.RebindEndpoint());

    record = Record(WideLowerAscii(name), nullptr);
    ASSERT_EQ(device_.Open(&record), S_OK);
    ASSERT_NE(device_.GetDevice(), nullptr);
    EXPECT_EQ(device_.GetIdOrName(), name);
}

// Without the server its CoCreateInstance error is the answer.
TEST_F(StudioDeviceClassicTest, AMissingServerGivesItsCreationError)
{
    DcsRevokeClassObjects();
    registered_ = false;
    IUnknown* probe = nullptr;
    const HRESULT expected = CoCreateInstance(CLSID_KIVAServer, nullptr, CLSCTX_INPROC_SERVER, IID_IKVDeviceEnum,
                                              reinterpret_cast<void**>(&probe));
    ASSERT_TRUE(FAILED(expected));
    const KVMODECREATEW record = Record(u"", nullptr);
    EXPECT_EQ(device_.Open(&record), expected);
    EXPECT_EQ(device_.GetDevice(), nullptr);
}

// The type words in the table's order: the first found names the type, inside the field's own length.
TEST(EffectTypeCodes, TheFirstTypeWordOfTheTableNamesTheType)
{
    const struct {
        std::u16string Name;
        int Code;
    } cases[] = {
        {u"Reverb", EFFECT_TYPE_REVERB},       {u"Echo Chorus", EFFECT_TYPE_CHORUS},
        {u"Echo", EFFECT_TYPE_ECHO},           {u"Pitch Flanger", EFFECT_TYPE_FLANGER},
        {u"Auto Wah Pitch", EFFECT_TYPE_PITCH}, {u"Studio Band EQ", EFFECT_TYPE_BANDEQ},
        {u"Compressor", EFFECT_TYPE_COMPRESSOR}, {u"Vocal Morph", EFFECT_TYPE_VOCAL},
        {u"Distortion", EFFECT_TYPE_DISTORTION}, {u"Auto Wah", EFFECT_TYPE_AUTOWAH},
        {u"reverb", 0},                         {u"Equaliser", 0},
        {u"", 0},
    };
    for (const auto& c : cases) {
        WCHAR field[64] = {};
        std::copy(c.Name.begin(), c.Name.end(), field);
        EXPECT_EQ(EffectTypeCodeOfName(field, std::size(field)), c.Code) << std::string(c.Name.begin(), c.Name.end());
    }
    // A full field without a terminator is read to its end and not beyond.
    WCHAR full[64 + 6];
    std::fill(std::begin(full), std::end(full), u'x');
    std::copy_n(u"Reverb", 6, full + 64);
    EXPECT_EQ(EffectTypeCodeOfName(full, 64), 0);
    std::copy_n(u"Chorus", 6, full + 58);
    EXPECT_EQ(EffectTypeCodeOfName(full, 64), EFFECT_TYPE_CHORUS);
    EXPECT_EQ(EffectTypeCodeOfName(nullptr, 64), 0);
    for (const EffectTypeDescription& type : kEffectTypeTable) EXPECT_EQ(FindEffectType(type.Code), &type);
    EXPECT_EQ(FindEffectType(4095), nullptr);
}

// The card's ten types for an effect slot, by display name in ordinal order; the list is loaded once.
TEST_F(StudioEffectsTest, ListsTheCardsTypesByDisplayName)
{
    OpenCard();
    ASSERT_EQ(device_.EffectSlots().size(), 4u);
    std::vector<EffectTypeEntry> list{{GUID{}, u"stale", u"stale", 0}};
    ASSERT_TRUE(device_.GetEffectTypes(&list, device_.EffectSlots()[0].Get(), KIVA_EFFECT_FOR_SLOTS));
    EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"Auto Wah", u"Band EQ", u"Chorus", u"Compressor", u"Distortion",
                                                        u"Echo", u"Flanger", u"Pitch Shifter", u"Reverb",
                                                        u"Vocal Morpher"}));
    EXPECT_EQ(list[0].Id, KIVA_EFFECT_AUTOWAH);
    EXPECT_EQ(list[0].TypeName, u"Auto Wah");
    EXPECT_EQ(list[0].Flags, KIVA_EFFECT_FOR_SOURCES | KIVA_EFFECT_FOR_SLOTS);
    EXPECT_EQ(device_.EffectTypeList().size(), 10u);

    const size_t mark = DcsTest::CallLog().size();
    ASSERT_TRUE(device_.GetEffectTypes(&list, device_.EffectSlots()[1].Get(), KIVA_EFFECT_FOR_SLOTS));
    for (const std::string& call : CallsSince(mark)) EXPECT_EQ(call.find(" m4 "), std::string::npos) << call;
    EXPECT_FALSE(device_.GetEffectTypes(nullptr, device_.EffectSlots()[0].Get(), 0));
    EXPECT_FALSE(device_.GetEffectTypes(&list, nullptr, 0));

    // A second Open starts the list afresh.
    device_.Release();
    EXPECT_TRUE(device_.EffectTypeList().empty());
}

// The catalogue's edge cases: a null GUID first and a repeat next to its twin are dropped, a repeat further
// on is kept; a name without a type word and a type lacking a bit of the mask are left out.
TEST_F(StudioEffectsTest, FiltersTheCatalogueAndKeepsSeparatedRepeats)
{
    constexpr DWORD both = KIVA_EFFECT_FOR_SOURCES | KIVA_EFFECT_FOR_SLOTS;
    DcsTest::SetEffectTypeRecords({
        TypeRecord(GUID_NULL, u"Nothing", u"Reverb", both),
        TypeRecord(KIVA_EFFECT_REVERB, u"Hall", u"Reverb", both),
        TypeRecord(KIVA_EFFECT_REVERB, u"Hall again", u"Reverb", both),
        TypeRecord(KIVA_EFFECT_ECHO, u"Echoes", u"Echo Chorus", both),
        TypeRecord(KIVA_EFFECT_PITCH, u"Plain", u"Plain", both),
        TypeRecord(KIVA_EFFECT_FLANGER, u"Sources only", u"Flanger", KIVA_EFFECT_FOR_SOURCES),
        TypeRecord(KIVA_EFFECT_REVERB, u"Hall later", u"Reverb", both),
    });
    OpenCard();
    std::vector<EffectTypeEntry> list;
    ASSERT_TRUE(device_.GetEffectTypes(&list, device_.EffectSlots()[0].Get(), KIVA_EFFECT_FOR_SLOTS));
    ASSERT_EQ(device_.EffectTypeList().size(), 5u);
    EXPECT_EQ(device_.EffectTypeList()[0]->Id, KIVA_EFFECT_REVERB);
    EXPECT_EQ(std::u16string(device_.EffectTypeList()[4]->DisplayName), u"Hall later");
    // "Echo Chorus" shows as a chorus; both reverbs stay, in their order.
    EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"Chorus", u"Reverb", u"Reverb"}));
    EXPECT_EQ(list[0].Id, KIVA_EFFECT_ECHO);
    EXPECT_EQ(list[0].TypeName, u"Echo Chorus");

    ASSERT_TRUE(device_.GetEffectTypes(&list, device_.EffectSlots()[0].Get(), KIVA_EFFECT_FOR_SOURCES));
    EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"Chorus", u"Flanger", u"Reverb", u"Reverb"}));
}

// The source's answer: a refusal of access stops the walk with FALSE keeping what was taken; acceptance
// with a failure other than E_FAIL is taken; E_FAIL or no acceptance leaves the type out.
TEST_F(StudioEffectsTest, TheSourcesAnswerDecides)
{
    OpenCard();
    IUnknown* slot = device_.EffectSlots()[0].Get();
    std::vector<EffectTypeEntry> list;
    DcsTest::SetEffectAcceptance("Effect Slot 1", KIVA_EFFECT_CHORUS, E_INVALIDARG, 1);
    DcsTest::SetEffectAcceptance("Effect Slot 1", KIVA_EFFECT_FLANGER, E_FAIL, 1);
    DcsTest::SetEffectAcceptance("Effect Slot 1", KIVA_EFFECT_PITCH, S_OK, 0);
    DcsTest::SetEffectAcceptance("Effect Slot 1", KIVA_EFFECT_VOCAL, E_ACCESSDENIED, 1);
    EXPECT_FALSE(device_.GetEffectTypes(&list, slot, KIVA_EFFECT_FOR_SLOTS));
    // Taken before the refused vocal, in the catalogue's order (a stopped walk sorts nothing).
    EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"Reverb", u"Chorus", u"Auto Wah"}));

    // Another slot takes them all; a source that accepts nothing gives an empty list and TRUE.
    ASSERT_TRUE(device_.GetEffectTypes(&list, device_.EffectSlots()[1].Get(), KIVA_EFFECT_FOR_SLOTS));
    EXPECT_EQ(list.size(), 10u);
    for (const auto& record : device_.EffectTypeList())
        DcsTest::SetEffectAcceptance("Effect Slot 3", record->Id, S_OK, 0);
    EXPECT_TRUE(device_.GetEffectTypes(&list, device_.EffectSlots()[2].Get(), KIVA_EFFECT_FOR_SLOTS));
    EXPECT_TRUE(list.empty());
}

// Slots found by their order value, in a list the server gives shuffled and on a card of two slots.
TEST_F(StudioEffectsTest, FindsASlotByItsOrder)
{
    DcsTest::SetFeatureOrder({"Effect Slot 3", "Wave", "Effect Slot 1", "Effect Slot 4", "Line In", "Effect Slot 2"});
    OpenCard();
    std::vector<DWORD> orders;
    for (const auto& slot : device_.EffectSlots()) orders.push_back(Order(slot.Get()));
    EXPECT_EQ(orders, (std::vector<DWORD>{0, 1, 2, 3}));
    ASSERT_EQ(device_.GeneralList().size(), 1u);  // only what the server served
    EXPECT_EQ(Name(device_.GeneralList()[0].Get()), "Line In");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(device_.FindEffectSlotIndex(device_.EffectSlots()[i].Get()), i);
    EXPECT_EQ(device_.FindEffectSlotIndex(nullptr), -1);

    CStudioDevice twoSlots;
    DcsTest::SetFeatureOrder({"Effect Slot 4", "Effect Slot 2"});
    const KVMODECREATEW record = Record(u"", nullptr);
    ASSERT_EQ(twoSlots.Open(&record), S_OK);
    ASSERT_EQ(twoSlots.EffectSlots().size(), 2u);
    EXPECT_EQ(Name(twoSlots.EffectSlots()[0].Get()), "Effect Slot 2");
    EXPECT_EQ(twoSlots.FindEffectSlotIndex(device_.EffectSlots()[1].Get()), 0);
    EXPECT_EQ(twoSlots.FindEffectSlotIndex(device_.EffectSlots()[3].Get()), 1);
    EXPECT_EQ(twoSlots.FindEffectSlotIndex(device_.EffectSlots()[2].Get()), -1);
}

// A loaded effect's code, display name, option flag and GUID text; a slot without an effect and a null one.
TEST_F(StudioEffectsTest, DescribesALoadedEffect)
{
    OpenCard();
    IUnknown* slot = device_.EffectSlots()[0].Get();
    ComRef<IUnknown> loaded;
    ASSERT_EQ(CallMethod(slot, 14, 0u, KIVA_EFFECT_REVERB, loaded.Out()), S_OK);
    EXPECT_EQ(GetEffectTypeCode(slot), EFFECT_TYPE_REVERB);
    EXPECT_EQ(GetEffectDisplayName(slot), u"Reverb");
    EXPECT_EQ(GetEffectOptionFlag(slot), 1u);
    const std::string text = GetEffectGuidText(slot);
    ASSERT_EQ(text.size(), 38u);
    EXPECT_EQ(text, "{5C1A0E00-0D0D-4E5E-8002-444353000000}");

    ASSERT_EQ(CallMethod(slot, 15, 0u), S_OK);  // unloaded
    EXPECT_EQ(GetEffectTypeCode(slot), -1);
    EXPECT_TRUE(GetEffectDisplayName(slot).empty());
    EXPECT_TRUE(GetEffectGuidText(slot).empty());
    EXPECT_EQ(GetEffectOptionFlag(slot), 1u);
    EXPECT_EQ(GetEffectTypeCode(nullptr), -1);
    EXPECT_EQ(GetEffectOptionFlag(nullptr), 0u);
}

// An effect of a type without a type word shows its own name and has code 0; the option flag is the
// property's value, and 1 when the effect has no such property.
TEST_F(StudioEffectsTest, AnEffectWithoutATypeWordAndTheOptionProperty)
{
    const EffectTypeInfo plain = TypeRecord(KIVA_EFFECT_PITCH, u"My Own", u"Plain", KIVA_EFFECT_FOR_SLOTS);
    ComRef<IUnknown> withFlag0(new FakeEffectHost(new FakeEffectInfo(plain, S_OK, 0)));
    ComRef<IUnknown> without(new FakeEffectHost(new FakeEffectInfo(plain, E_INVALIDARG, 0)));
    ComRef<IUnknown> empty(new FakeEffectHost(nullptr));
    EXPECT_EQ(GetEffectTypeCode(withFlag0.Get()), 0);
    EXPECT_EQ(GetEffectDisplayName(withFlag0.Get()), u"My Own");
    EXPECT_EQ(GetEffectOptionFlag(withFlag0.Get()), 0u);
    EXPECT_EQ(GetEffectOptionFlag(without.Get()), 1u);
    EXPECT_EQ(GetEffectOptionFlag(empty.Get()), 1u);
    EXPECT_EQ(GetEffectTypeCode(empty.Get()), -1);
}

// The two switches through one-call services: the state read back, and a refused change reported as
// refused; the wrapper takes its feature once until detached.
TEST_F(StudioEffectsTest, TheSwitchesReportTheirOwnResult)
{
    EXPECT_FALSE(device_.SetBitAccurate(TRUE));  // nothing bound
    EXPECT_EQ(device_.GetBitAccurate(), 0u);
    OpenCard();
    ASSERT_TRUE(device_.SetBitAccurate(TRUE));
    EXPECT_EQ(device_.GetBitAccurate(), 1u);
    DcsTest::FailNext(IID_IKVBitAccurate, 4, E_ACCESSDENIED);
    EXPECT_FALSE(device_.SetBitAccurate(FALSE));
    EXPECT_EQ(device_.GetBitAccurate(), 1u);
    ASSERT_TRUE(device_.SetBitAccurate(FALSE));
    EXPECT_EQ(device_.GetBitAccurate(), 0u);

    DWORD state = 7;
    ASSERT_TRUE(device_.SetToggle(TRUE));
    ASSERT_TRUE(device_.GetToggleState(&state));
    EXPECT_EQ(state, 1u);
    DcsTest::FailNext(IID_IKVBitMatchToggle, 4, E_FAIL);
    EXPECT_FALSE(device_.SetToggle(FALSE));
    ASSERT_TRUE(device_.GetToggleState(&state));
    EXPECT_EQ(state, 1u);

    CKIVABitAccurate feature;
    EXPECT_FALSE(feature.Init(nullptr, nullptr));
    ASSERT_TRUE(feature.Init(nullptr, device_.GetEndpoint()));
    EXPECT_FALSE(feature.Init(nullptr, device_.GetEndpoint()));  // held already
    feature.Detach();
    EXPECT_FALSE(feature.TurnOn());
    ASSERT_TRUE(feature.Init(nullptr, device_.GetEndpoint()));
    EXPECT_TRUE(feature.TurnOn());
}

// A source attached as an object: an event-filtered registration hears the send written and not the mute,
// while the plain one hears both; nothing is advised before the first plain advise. The server's
// enumerators are no features to attach.
TEST_F(StudioEffectsTest, AnEventRegistrationOnASourceHearsOnlyItsCode)
{
    OpenCard();
    IUnknown* lineIn = Named(device_.GeneralList(), "Line In");
    ASSERT_NE(lineIn, nullptr);
    CKIVAObject object;
    EXPECT_FALSE(object.AttachInterface(nullptr));
    EXPECT_FALSE(object.AttachInterface(server_.Get()));
    ComRef<IKVEndpointEnum> endpoints;
    ASSERT_EQ(CoCreateInstance(CLSID_KIVAEndpointEnum, nullptr, CLSCTX_INPROC_SERVER, IID_IKVEndpointEnum,
                               endpoints.OutVoid()),
              S_OK);
    EXPECT_FALSE(object.AttachInterface(endpoints.Get()));
    EXPECT_EQ(object.Feature(), nullptr);
    ASSERT_TRUE(object.AttachInterface(lineIn));
    EXPECT_EQ(object.Feature(), lineIn);

    HeardP1 all, sends;
    EXPECT_EQ(object.AdviseEvent(KIVA_P1_SEND, RecordP1, &sends), 0u);  // no notification source yet
    ASSERT_NE(object.Advise(RecordP1, &all), 0u);
    ASSERT_NE(object.AdviseEvent(KIVA_P1_SEND, RecordP1, &sends), 0u);

    ComRef<IUnknown> control;
    ASSERT_EQ(CallMethod(lineIn, 8, 2u, control.Out()), S_OK);  // the source's own control
    auto* level = reinterpret_cast<IKVChannelLevel*>(control.Get());
    float min = 0, max = 0, step = 0, def = 0;
    ASSERT_EQ(level->IndexedRange(1, &min, &max, &step, &def), S_OK);
    float now = 0;
    ASSERT_EQ(level->GetIndexed(1, &now), S_OK);
    ASSERT_EQ(level->SetIndexed(1, now == min ? max : min), S_OK);
    BOOL mute = FALSE;
    ASSERT_EQ(level->GetMute(&mute), S_OK);
    ASSERT_EQ(level->SetMute(!mute), S_OK);
    DcsTest::Drain();
    EXPECT_EQ(sends.Take(), (std::vector<ULONG>{KIVA_P1_SEND}));
    const std::vector<ULONG> heard = all.Take();
    EXPECT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard.front(), static_cast<ULONG>(KIVA_P1_SEND));

    object.Detach();  // withdraws both
    ASSERT_EQ(level->SetIndexed(1, now), S_OK);
    DcsTest::Drain();
    EXPECT_TRUE(sends.Take().empty());
    EXPECT_TRUE(all.Take().empty());
}

// The mixer key's values and their names, and the mixer access call with a translated line name; the
// S/PDIF input whose name stands inside a longer text.
TEST_F(StudioEffectsTest, MixerKeyAccessAndTheInputByName)
{
    const CRegApi machine(HKEY_LOCAL_MACHINE);
    for (const SimCardMixerRole& r : kSimCardMixerRoles) machine.SetString(kSimCardMixerKey, r.Name, r.Role);
    float db = 1.0f;
    EXPECT_FALSE(device_.CallMixerAccess(1, u"Wave", &db, TRUE));  // nothing bound
    EXPECT_TRUE(device_.ReadMixerRegString(u"Wave").empty());
    OpenCard();

    EXPECT_EQ(device_.ReadMixerRegList(u"Digital IO"), u"Digital Input Switch");
    EXPECT_EQ(device_.ReadMixerRegList(u"dIGITAL io"), u"Digital Input Switch");
    EXPECT_TRUE(device_.ReadMixerRegList(u"No such role").empty());
    EXPECT_EQ(device_.ReadMixerRegString(u"SPDIF In"), u"Tapin");
    EXPECT_TRUE(device_.ReadMixerRegString(u"").empty());
    EXPECT_TRUE(device_.ReadMixerRegString(u"Nothing").empty());

    // The first value picks the mixer's side: 0 playback, 1 recording, where the wave line is not.
    db = 1.0f;
    EXPECT_TRUE(device_.CallMixerAccess(0, u"Wave", &db, TRUE));
    EXPECT_LE(db, 0.0f);
    db = 1.0f;
    EXPECT_TRUE(device_.CallMixerAccess(1, u"Line In", &db, TRUE));
    EXPECT_LE(db, 0.0f);
    EXPECT_FALSE(device_.CallMixerAccess(1, u"Wave", &db, TRUE));
    EXPECT_FALSE(device_.CallMixerAccess(1, u"Nothing", &db, TRUE));  // no such line

    ComRef<IUnknown> input = device_.FindFeatureByName(u"Recording from Digital In 2 (coaxial)");
    ASSERT_TRUE(input);
    char name[128] = {};
    ASSERT_EQ(CallMethod(input.Get(), 10, name), S_OK);
    EXPECT_STREQ(name, "Digital In 2");
    EXPECT_FALSE(device_.FindFeatureByName(u"Digital Out"));
    EXPECT_FALSE(device_.FindFeatureByName(u""));

    // An input without a name is found in no text, though an empty name occurs in every one.
    DcsTest::SetSpdifInputName(0, "");
    input = device_.FindFeatureByName(u"Recording from Digital In 2 (coaxial)");
    ASSERT_TRUE(input);
    ASSERT_EQ(CallMethod(input.Get(), 10, name), S_OK);
    EXPECT_STREQ(name, "Digital In 2");
    EXPECT_FALSE(device_.FindFeatureByName(u"Any text at all"));
}

// The card's digital input fed a 48 kHz, 24-bit signal: the width of the words, the rate the input reports
// (kept when it differs from the words'), and nothing without a signal.
TEST_F(StudioEffectsTest, ReadsTheDigitalInputsFormat)
{
    OpenCard();
    ComRef<IUnknown> input = device_.FindFeatureByName(u"Digital In 1");
    ASSERT_TRUE(input);
    DcsTest::SetSpdifSignal(0, 0, 0x02000000, 0x0B, 48000);
    DcsTest::Drain();
    DWORD width = 0, rate = 0;
    ASSERT_TRUE(GetSpdifInFormat(input.Get(), &width, &rate));
    EXPECT_EQ(width, 24u);
    EXPECT_EQ(rate, 48000u);

    // The words: 48 kHz, 18 bits of at most 20; the input itself reports 44.1 kHz.
    DcsTest::SetSpdifSignal(0, 0, 0x02000000, 0x04, 44100);
    DcsTest::Drain();
    ASSERT_TRUE(GetSpdifInFormat(input.Get(), &width, &rate));
    EXPECT_EQ(width, 18u);
    EXPECT_EQ(rate, 44100u);

    DcsTest::NoSpdifSignal(0, 0);
    DcsTest::Drain();
    EXPECT_FALSE(GetSpdifInFormat(input.Get(), &width, &rate));
    EXPECT_FALSE(GetSpdifInFormat(nullptr, &width, &rate));
    EXPECT_FALSE(GetSpdifInFormat(input.Get(), nullptr, &rate));
}

// Events forwarded from another thread arrive as posted messages in the application range, each with a
// record of its own that stays readable however many follow; a post that fails frees its record.
TEST_F(StudioEffectsTest, TheForwarderPostsRecordsTheWindowOwns)
{
    auto* forwarder = new CMessageForwarder(window_, 77);
    std::thread server([&] {
        for (DWORD i = 0; i < 25; ++i) forwarder->OnEvent(0xC0000604, i);
    });
    server.join();
    const std::vector<MSG> posted = Posted();
    std::vector<DWORD> parameters;
    for (const MSG& msg : posted) {
        ASSERT_EQ(msg.message, WM_KVSD_DEVICEEVENT);
        ASSERT_GE(msg.message, WM_APP);
        EXPECT_EQ(msg.wParam, 77u);
        const std::unique_ptr<DeviceEventRecord> record = CMessageForwarder::TakeRecord(msg.lParam);
        EXPECT_EQ(record->Value, 0xC0000604u);
        parameters.push_back(record->Parameter);
    }
    ASSERT_EQ(parameters.size(), 25u);
    for (DWORD i = 0; i < 25; ++i) EXPECT_EQ(parameters[i], i);

    IUnknown* unknown = nullptr;
    ASSERT_EQ(forwarder->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(unknown->Release(), 1u);
    EXPECT_EQ(forwarder->QueryInterface(IID_INotifySink, reinterpret_cast<void**>(&unknown)), E_NOINTERFACE);
    ASSERT_EQ(forwarder->QueryInterface(IID_IKVDeviceEventSink, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(unknown, static_cast<IKVDeviceEventSink*>(forwarder));
    unknown->Release();
    forwarder->Release();
    // No window to post to: the record is freed at once (the leak check of the sanitizer build sees it).
    auto* orphan = new CMessageForwarder(reinterpret_cast<HWND>(static_cast<UINT_PTR>(0xBAD0)), 1);
    EXPECT_EQ(orphan->OnEvent(1, 2), S_OK);
    orphan->Release();
    EXPECT_TRUE(Posted().empty());
}

std::vector<DeviceEventRecord> Records(const std::vector<MSG>& posted, UINT_PTR cookie)
{
    std::vector<DeviceEventRecord> records;
    for (const MSG& msg : posted) {
        EXPECT_EQ(msg.message, WM_KVSD_DEVICEEVENT);
        EXPECT_EQ(msg.wParam, cookie);
        records.push_back(*CMessageForwarder::TakeRecord(msg.lParam));
    }
    return records;
}

// A registered sink posts the card's events to the window with its cookie; a second Register replaces the
// forwarder, so each event comes once; after Unregister, and after the sink's end, nothing is posted; an
// empty sink registers nothing.
TEST_F(StudioEffectsTest, TheDeviceEventSinkPostsTheCardsEvents)
{
    ComRef<IKVApi> card;
    server_->Reset();
    ASSERT_EQ(server_->Next(), S_OK);
    ASSERT_EQ(server_->GetCurrent(card.Out()), S_OK);
    ComRef<IKVDeviceEvents> events;
    ASSERT_EQ(card->GetFeature(IID_IKVDeviceEvents, events.OutVoid()), S_OK);
    ComRef<IKVDeviceMode> mode;
    ASSERT_EQ(card->GetFeature(IID_IKVDeviceMode, mode.OutVoid()), S_OK);

    CDeviceEventSink empty;
    EXPECT_FALSE(empty.Register(window_, 0, 1));
    EXPECT_FALSE(empty.HasForwarder());
    {
        CDeviceEventSink sink(events.Get());
        ASSERT_TRUE(sink.Register(window_, 0, 5));
        ASSERT_TRUE(sink.Register(window_, 0, 9));
        ASSERT_EQ(mode->SetMode(KIVA_MODE_STUDIO), S_OK);
        DcsTest::Drain();
        const std::vector<DeviceEventRecord> heard = Records(Posted(), 9);
        ASSERT_EQ(heard.size(), 2u);
        EXPECT_EQ(heard[0].Value, 2057u);
        EXPECT_EQ(heard[0].Parameter, 0xC0001100u);
        EXPECT_EQ(heard[1].Value, 2057u);
        EXPECT_EQ(heard[1].Parameter, 0xC0001101u);

        EXPECT_EQ(sink.Unregister(), 0);
        EXPECT_FALSE(sink.HasForwarder());
        ASSERT_EQ(mode->SetMode(KIVA_MODE_LEISURE), S_OK);
        DcsTest::Drain();
        EXPECT_TRUE(Posted().empty());
        ASSERT_TRUE(sink.Register(window_, 0, 3));
    }
    ASSERT_EQ(mode->SetMode(KIVA_MODE_STUDIO), S_OK);
    DcsTest::Drain();
    EXPECT_TRUE(Posted().empty());
}

// The card's event interface refuses a class it does not offer, a sink twice and a sink it does not hold;
// a failed class query leaves GUID_NULL, so the registration fails and the sink keeps its forwarder until
// it unregisters.
TEST_F(StudioEffectsTest, TheCardsEventInterfaceRefusals)
{
    ComRef<IKVApi> card;
    server_->Reset();
    ASSERT_EQ(server_->Next(), S_OK);
    ASSERT_EQ(server_->GetCurrent(card.Out()), S_OK);
    ComRef<IKVDeviceEvents> events;
    ASSERT_EQ(card->GetFeature(IID_IKVDeviceEvents, events.OutVoid()), S_OK);
    ComRef<IKVEventClass> eventClass;
    EXPECT_EQ(events->GetEventClass(1, eventClass.Out()), KIVA_E_NO_MORE_ITEMS);
    ASSERT_EQ(events->GetEventClass(0, eventClass.Out()), S_OK);
    GUID id{};
    ASSERT_EQ(eventClass->GetId(&id), S_OK);
    EXPECT_EQ(id, KIVA_EVENT_CLASS_CARD);

    auto* forwarder = new CMessageForwarder(window_, 1);
    EXPECT_EQ(events->Register(GUID_NULL, forwarder), E_INVALIDARG);
    EXPECT_EQ(events->Unregister(forwarder), E_INVALIDARG);
    ASSERT_EQ(events->Register(KIVA_EVENT_CLASS_CARD, forwarder), S_OK);
    EXPECT_EQ(events->Register(KIVA_EVENT_CLASS_CARD, forwarder), E_INVALIDARG);
    EXPECT_EQ(events->Unregister(forwarder), S_OK);
    EXPECT_EQ(events->Unregister(forwarder), E_INVALIDARG);
    EXPECT_EQ(forwarder->Release(), 0u);

    DcsTest::FailNext(IID_IKVDeviceEvents, 9, E_FAIL);
    CDeviceEventSink sink(events.Get());
    EXPECT_FALSE(sink.Register(window_, 0, 2));
    EXPECT_TRUE(sink.HasForwarder());
    sink.Unregister();
    EXPECT_FALSE(sink.HasForwarder());
    ASSERT_TRUE(sink.Register(window_, 0, 2));
}

// Line In's levels found and set through the shared conversions: balance 0 puts position x step on both
// channels, which the server then reports; arrays smaller than what the server offers are never written
// past their end; a slot of no channels gives nothing.
TEST_F(StudioEffectsTest, TheSourceLevelsOfTheCard)
{
    OpenCard();
    IUnknown* lineIn = Named(device_.GeneralList(), "Line In");
    ASSERT_NE(lineIn, nullptr);
    ComRef<IKVChannelLevel> left, right;
    ASSERT_TRUE(GetStereoLevels(lineIn, &left, &right));
    ASSERT_TRUE(left);
    ASSERT_TRUE(right);
    ValueRange range{};
    int position = 0, minPosition = 0, maxPosition = 0;
    ASSERT_TRUE(GetLevelRange(left.Get(), &range, &position, &minPosition, &maxPosition));
    ASSERT_NE(range.Step, 0.0f);
    const int wanted = (minPosition + maxPosition) / 2;
    ASSERT_TRUE(SetStereoVolumeBalance(left.Get(), right.Get(), range.Min, range.Max, range.Step, 0, wanted));
    float l = 0, r = 0;
    ASSERT_EQ(left->GetLevel(&l), S_OK);
    ASSERT_EQ(right->GetLevel(&r), S_OK);
    EXPECT_EQ(l, static_cast<float>(wanted) * range.Step);
    EXPECT_EQ(r, l);
    ASSERT_TRUE(GetLevelPos(right.Get(), range, &position));
    EXPECT_EQ(position, wanted);

    ComRef<IKVSourceControl> control;
    ASSERT_TRUE(FindSourceControl(lineIn, control.Out()));
    EXPECT_TRUE(GetPanRange(control.Get(), &range, &position, &minPosition, &maxPosition));

    // The source has three sub-objects; an array of one gets only entry 0.
    ComRef<IKVChannelLevel> one[2];
    ASSERT_TRUE(GetChannelLevels(lineIn, one, 1));
    EXPECT_TRUE(one[0]);
    EXPECT_FALSE(one[1]);

    ComRef<IKVChannelLevel> channels[2];
    ComRef<IUnknown> pairs[2];
    // The parts hang off the source's control.
    ASSERT_TRUE(CollectLevelControls(control.Get(), channels, 1, pairs, 1));
    EXPECT_TRUE(channels[0]);
    EXPECT_TRUE(pairs[0]);
    EXPECT_FALSE(channels[1]);
    EXPECT_FALSE(pairs[1]);
    // With room for them, the entries skipped above are there.
    ComRef<IKVChannelLevel> both[2];
    ComRef<IUnknown> bothPairs[2];
    ASSERT_TRUE(CollectLevelControls(control.Get(), both, 2, bothPairs, 2));
    EXPECT_TRUE(both[1]);
    EXPECT_TRUE(bothPairs[1]);
    ComRef<IKVChannelLevel> three[3];
    ASSERT_TRUE(GetChannelLevels(lineIn, three, 3));
    EXPECT_TRUE(three[1]);

    DcsTest::SetObjectCount("Effect Slot 2", 0);
    ComRef<IKVChannelLevel> none[2];
    EXPECT_TRUE(GetChannelLevels(device_.EffectSlots()[1].Get(), none, 2));
    EXPECT_FALSE(none[0]);
    EXPECT_FALSE(none[1]);
    EXPECT_TRUE(IsFeatureActive(lineIn));
}
