// The Studio device object over the device-control server in this process: binding by endpoint id or by
// device name, the feature lists, the slot order and the sample rates.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "outside/card/card_identity.h"
#include "outside/devicecontrol/dcs_test.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_runtime.h"
#include "platform/wdm/virtual_clock.h"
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
