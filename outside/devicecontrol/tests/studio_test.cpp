// The Studio's features as the Studio components reach them: the feature list of the first active render
// endpoint's adapter, its slots, sources and MONITOR, their levels, sends and parts, the rate item, the effect
// types and the loaded effect's parameters, the console's and the effects' presets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "driver/interface/effect_fields.h"
#include "driver/interface/reverb_fields.h"
#include "outside/card/card_identity.h"
#include "outside/devicecontrol/preset_store.h"
#include "outside/devicecontrol/server_runtime.h"
#include "outside/devicecontrol/testing/feature_refs.h"
#include "outside/devicecontrol/testing/server_fixture.h"
#include "platform/com/com_ref.h"
#include "platform/coreaudio/card_audio.h"
#include "platform/coreaudio/core_audio_sim.h"
#include "platform/win32/registry_api.h"

namespace {

DWORD Word(float value)
{
    DWORD raw;
    std::memcpy(&raw, &value, sizeof raw);
    return raw;
}

float Real(DWORD raw)
{
    float value;
    std::memcpy(&value, &raw, sizeof value);
    return value;
}

// A 2079 as the panels read it: its parameter 2's low byte names the object's type, the next its id.
Heard FeatureChange(UINT p1, DWORD type, DWORD id) { return {KIVASPI_EVENT_FEATURE_CHANGE, p1, type | id << 8}; }

// Object positions in the list.
constexpr UINT kSlot0 = 0;
constexpr UINT kWave = 4;
constexpr UINT kLineIn = 5;
constexpr UINT kMidi1 = 8;
constexpr UINT kMonitor = 24;
constexpr UINT kObjectCount = 25;

// The ten types as the Studio's effects model knows them: type word, block and its size.
struct KnownType {
    GUID Id;
    const char16_t* Word;
    GUID Block;
    UINT BlockSize;
};
const KnownType kKnownTypes[] = {
    {KIVA_EFFECT_REVERB, u"Reverb", KIVA_BLOCK_REVERB, 124},
    {KIVA_EFFECT_CHORUS, u"Chorus", KIVA_BLOCK_CHORUS, 32},
    {KIVA_EFFECT_FLANGER, u"Flanger", KIVA_BLOCK_FLANGER, 32},
    {KIVA_EFFECT_PITCH, u"Pitch", KIVA_BLOCK_PITCH, 16},
    {KIVA_EFFECT_AUTOWAH, u"Auto Wah", KIVA_BLOCK_AUTOWAH, 24},
    {KIVA_EFFECT_VOCAL, u"Vocal", KIVA_BLOCK_VOCAL, 32},
    {KIVA_EFFECT_DISTORTION, u"Distortion", KIVA_BLOCK_DISTORTION, 28},
    {KIVA_EFFECT_BANDEQ, u"Band EQ", KIVA_BLOCK_BANDEQ, 48},
    {KIVA_EFFECT_ECHO, u"Echo", KIVA_BLOCK_ECHO, 24},
    {KIVA_EFFECT_COMPRESSOR, u"Compressor", KIVA_BLOCK_COMPRESSOR, 36},
};

class StudioTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        endpoints_ = ComRef<IKVEndpointEnum>(OpenEndpoints());
        list_ = OpenList();
        ASSERT_TRUE(list_);
    }
    void TearDown() override
    {
        list_.Reset();
        endpoints_.Reset();
        CoreAudioSim_Reset();
        ServerTest::TearDown();
    }
    // The Studio binds the first active render endpoint and reaches the list through its adapter.
    ComRef<IKVFeatureList> OpenList()
    {
        ComRef<IKVEndpoint> endpoint;
        EXPECT_EQ(endpoints_->GetEndpoint(0, 0, 1, endpoint.Out()), S_OK);
        if (!endpoint) return {};
        ComRef<IKVAdapter> adapter;
        EXPECT_EQ(endpoint->GetAdapter(adapter.Out()), S_OK);
        ComRef<IKVFeatureList> list;
        EXPECT_EQ(adapter->GetFeature(IID_IKVFeatureList, list.OutVoid()), S_OK);
        return list;
    }
    ComRef<IKVFeatureObject> Object(UINT index)
    {
        ComRef<IUnknown> object;
        EXPECT_EQ(list_->GetFeatureAt(index, object.Out()), S_OK);
        return object ? As<IKVFeatureObject>(object.Get(), IID_IKVSource) : ComRef<IKVFeatureObject>();
    }
    static ComRef<IKVChannelLevel> SubObject(IKVFeatureObject* object, UINT index)
    {
        ComRef<IUnknown> sub;
        EXPECT_EQ(object->GetSubObject(index, sub.Out()), S_OK);
        return sub ? As<IKVChannelLevel>(sub.Get(), IID_IKVChannelLevel) : ComRef<IKVChannelLevel>();
    }
    static ComRef<IKVEffect> Load(IKVFeatureObject* host, const GUID& type)
    {
        ComRef<IUnknown> effect;
        EXPECT_EQ(host->LoadEffect(0, type, effect.Out()), S_OK);
        return Take<IKVEffect>(effect);
    }

    // The device's preset object in the Studio's scope, for slot 1's effect of that type.
    static IKVEQPresetsW* SlotPresets(IKVApi* device, const GUID& type)
    {
        auto* presets = Feature<IKVEQPresetsW>(device, IID_IKVEQPresetsW);
        EXPECT_EQ(presets->SetPresetConfig(0, 1, &KIVA_MODE_STUDIO, 1, 0, 0), S_OK);
        EXPECT_EQ(presets->SetEffectScope(type, 22, 0, 1, u"Effect 2"), S_OK);
        return presets;
    }

    ComRef<IKVEndpointEnum> endpoints_;
    ComRef<IKVFeatureList> list_;
};

// The list in order, both index methods alike, with records whose texts end inside their fields; sorted the
// way the Studio device object sorts them.
TEST_F(StudioTest, TheListHoldsTheCardsObjectsInOrder)
{
    struct Expected {
        DWORD Type, Flags, Id;
        const char* Name;
        DWORD Count;
    };
    std::vector<Expected> expected;
    for (DWORD s = 0; s < 4; ++s) expected.push_back({22, 0, s, nullptr, 2});
    expected.push_back({11, 0x1, 0, "Wave", 3});
    expected.push_back({4, 0x10, 0, "Line In", 3});
    expected.push_back({4, 0x10, 1, "Microphone", 3});
    expected.push_back({4, 0x10, 2, "Digital In", 3});
    for (DWORD c = 0; c < 16; ++c) expected.push_back({5, 0x2, c, nullptr, 3});
    expected.push_back({6, 0, 0, "MONITOR", 2});  // stereo speakers by default

    std::vector<DWORD> slotsOrder, flag1, flag2, general;
    for (UINT i = 0; i < expected.size(); ++i) {
        ComRef<IUnknown> byThree, byFour;
        ASSERT_EQ(list_->GetFeatureAt(i, byThree.Out()), S_OK) << i;
        ASSERT_EQ(list_->FeatureAt(i, byFour.Out()), S_OK) << i;
        auto object = As<IKVFeatureObject>(byThree.Get(), IID_IKVSource);
        auto same = As<IKVFeatureObject>(byFour.Get(), IID_IKVSource);
        DWORD type = 0, flags = 0, count = 0, otherType = 0;
        ASSERT_EQ(object->GetType(&type), S_OK);
        ASSERT_EQ(same->GetType(&otherType), S_OK);
        ASSERT_EQ(object->GetFlags(&flags), S_OK);
        ASSERT_EQ(object->GetCount(&count), S_OK);
        FeatureInfo info;
        std::memset(&info, 0x7F, sizeof info);
        ASSERT_EQ(object->GetInfo(&info), S_OK);
        EXPECT_EQ(type, expected[i].Type) << i;
        EXPECT_EQ(otherType, type) << i;
        EXPECT_EQ(flags, expected[i].Flags) << i;
        EXPECT_EQ(count, expected[i].Count) << i;
        EXPECT_EQ(info.Order, expected[i].Id) << i;
        EXPECT_EQ(info.Active, 1u) << i;
        // Names never empty and ended inside their fields.
        ASSERT_NE(std::memchr(info.Name, 0, sizeof info.Name), nullptr) << i;
        ASSERT_NE(std::memchr(info.DisplayName, 0, sizeof info.DisplayName), nullptr) << i;
        EXPECT_GT(std::strlen(info.Name), 0u) << i;
        EXPECT_GT(std::strlen(info.DisplayName), 0u) << i;
        if (expected[i].Name) {
            EXPECT_STREQ(info.Name, expected[i].Name) << i;
        }
        // The Studio's sorting: flags 2, 4, 1 first, then type 11, 22, then the types it drops.
        if (flags & 0x2) flag2.push_back(info.Order);
        else if (flags & 0x1) flag1.push_back(type);
        else if (type == 22) slotsOrder.push_back(info.Order);
        else if (type == 4) general.push_back(info.Order);
    }
    ComRef<IUnknown> past;
    EXPECT_EQ(list_->GetFeatureAt(static_cast<UINT>(expected.size()), past.Out()), KIVA_E_NO_MORE_ITEMS);
    EXPECT_FALSE(past);
    EXPECT_EQ(slotsOrder, (std::vector<DWORD>{0, 1, 2, 3}));
    EXPECT_EQ(flag1, (std::vector<DWORD>{11}));
    EXPECT_EQ(flag2.size(), 16u);
    EXPECT_EQ(*std::max_element(flag2.begin(), flag2.end()), 15u);  // MIDI ids 0 to 15
    EXPECT_EQ(general.size(), 3u);

    // A source's sub-objects: its two channels, then its own control, which answers both level IIDs.
    auto lineIn = Object(kLineIn);
    auto left = SubObject(lineIn.Get(), 0);
    auto right = SubObject(lineIn.Get(), 1);
    DWORD channel = 9;
    EXPECT_EQ(left->GetChannel(&channel), S_OK);
    EXPECT_EQ(channel, 0u);
    EXPECT_EQ(right->GetChannel(&channel), S_OK);
    EXPECT_EQ(channel, 1u);
    ComRef<IUnknown> third;
    ASSERT_EQ(lineIn->GetSubObject(2, third.Out()), S_OK);
    auto control = As<IKVSourceControl>(third.Get(), IID_IKVSourceControl);
    auto asLevel = As<IKVChannelLevel>(third.Get(), IID_IKVChannelLevel);
    EXPECT_TRUE(control && asLevel);
    ComRef<IKVSourceControl> notAControl;
    EXPECT_EQ(left->QueryInterface(IID_IKVSourceControl, notAControl.OutVoid()), E_NOINTERFACE);
    ComRef<IUnknown> fourth;
    EXPECT_EQ(lineIn->GetSubObject(3, fourth.Out()), KIVA_E_NO_MORE_ITEMS);
    // A slot has its two channels only.
    ComRef<IUnknown> slotThird;
    EXPECT_EQ(Object(kSlot0)->GetSubObject(2, slotThird.Out()), KIVA_E_NO_MORE_ITEMS);
}

// The adapter and the classic device offer the list; an endpoint does not.
TEST_F(StudioTest, TheListIsTheAdaptersAndTheDevices)
{
    IKVDeviceEnum* server = OpenServer();
    IKVApi* device = FirstDevice(server);
    ComRef<IKVFeatureList> fromDevice;
    EXPECT_EQ(device->GetFeature(IID_IKVFeatureList, fromDevice.OutVoid()), S_OK);
    ComRef<IKVEndpoint> endpoint;
    ASSERT_EQ(endpoints_->GetEndpoint(0, 0, 1, endpoint.Out()), S_OK);
    void* feature = nullptr;
    EXPECT_EQ(endpoint->GetFeature(IID_IKVFeatureList, &feature), E_NOINTERFACE);
    device->Release();
    server->Release();
}

// Design check 1: items 44100, 48000, 96000, 192000 with 48000 current; selecting 96000 raises 2068 begin and
// changed on the list and the item, the performance screen reads code 3, and a repeat raises nothing.
TEST_F(StudioTest, TheRateItemListsSelectsAndAnnounces)
{
    ComRef<IUnknown> listObject;
    ASSERT_EQ(list_->GetItemList(listObject.Out()), S_OK);
    auto items = Take<IKVItemList>(listObject);
    ComRef<IUnknown> itemObject;
    ASSERT_EQ(items->GetItem(0, itemObject.Out()), S_OK);
    auto item = Take<IKVItem>(itemObject);
    ComRef<IUnknown> none;
    EXPECT_EQ(items->GetItem(1, none.Out()), KIVA_E_NO_MORE_ITEMS);
    EXPECT_EQ(items->Activate(0), S_OK);
    EXPECT_EQ(items->Activate(1), E_INVALIDARG);
    DWORD state = 7;
    ASSERT_EQ(item->GetState(&state), S_OK);
    EXPECT_EQ(state, 0u);
    std::vector<DWORD> rates;
    DWORD value = 0;
    for (UINT i = 0; item->ValueAt(i, &value) == S_OK; ++i) rates.push_back(value);
    EXPECT_EQ(rates, (std::vector<DWORD>{44100, 48000, 96000, 192000}));
    EXPECT_EQ(item->ValueAt(4, &value), KIVA_E_NO_MORE_ITEMS);
    ASSERT_EQ(item->GetCurrent(&value), S_OK);
    EXPECT_EQ(value, 48000u);

    auto* onList = new RecordingSink;
    auto* onItem = new RecordingSink;
    Advise(list_.Get(), onList);
    Advise(item.Get(), onItem);
    ASSERT_EQ(item->SetCurrent(96000), S_OK);
    DcsTest::Drain();
    const std::vector<Heard> change{{KIVASPI_EVENT_SAMPLE_RATE, KIVA_P1_RATE_BEGIN, 0},
                                    {KIVASPI_EVENT_SAMPLE_RATE, KIVA_P1_ITEM, 0}};
    EXPECT_EQ(onItem->Events(), change);
    EXPECT_EQ(onList->Events(), change);
    IKVDeviceEnum* server = OpenServer();
    IKVApi* device = FirstDevice(server);
    auto* performance = Feature<IKVPerformance>(device, IID_IKVPerformance);
    UINT code = 0;
    ASSERT_EQ(performance->GetRate(&code), S_OK);
    EXPECT_EQ(code, 3u);

    onItem->Clear();
    onList->Clear();
    EXPECT_EQ(item->SetCurrent(96000), S_OK);
    EXPECT_EQ(item->SetCurrent(22050), E_INVALIDARG);
    DcsTest::Drain();
    EXPECT_TRUE(onItem->Events().empty());
    // The performance screen's own change is heard by the Studio's rate list as well.
    ASSERT_EQ(performance->SetRate(1), S_OK);
    DcsTest::Drain();
    EXPECT_EQ(onItem->Events(), change);
    ASSERT_EQ(item->GetCurrent(&value), S_OK);
    EXPECT_EQ(value, 44100u);
    performance->Release();
    device->Release();
    server->Release();
    onList->Release();
    onItem->Release();
}

// The effect types as the Studio's effects model reads them: ten records, the type words found in the order
// of the codes, offered to sources and slots alike.
TEST_F(StudioTest, TheEffectTypesCarryTheirWords)
{
    ComRef<IUnknown> enumerator;
    ASSERT_EQ(list_->GetEffectTypes(enumerator.Out()), S_OK);
    auto* types = reinterpret_cast<IKVEffectTypes*>(enumerator.Get());
    EffectTypeInfo info;
    UINT count = 0;
    for (; types->TypeAt(count, &info) == S_OK; ++count) {
        ASSERT_LT(count, std::size(kKnownTypes));
        EXPECT_EQ(info.Id, kKnownTypes[count].Id) << count;
        EXPECT_EQ(info.Flags, KIVA_EFFECT_FOR_SOURCES | KIVA_EFFECT_FOR_SLOTS);
        ASSERT_NE(std::find(std::begin(info.TypeName), std::end(info.TypeName), 0), std::end(info.TypeName));
        ASSERT_NE(std::find(std::begin(info.DisplayName), std::end(info.DisplayName), 0), std::end(info.DisplayName));
        // The first type word found (in code order) is this type's own.
        const std::u16string name(info.TypeName);
        size_t first = std::size(kKnownTypes);
        for (size_t w = 0; w < std::size(kKnownTypes) && first == std::size(kKnownTypes); ++w)
            if (name.find(kKnownTypes[w].Word) != std::u16string::npos) first = w;
        EXPECT_EQ(first, count) << count;
    }
    EXPECT_EQ(count, std::size(kKnownTypes));
    EXPECT_EQ(types->TypeAt(count, &info), KIVA_E_NO_MORE_ITEMS);
}

// Every type loads into slot 0, announced as the slot's load with the busy bracket; its block has the size the
// Studio expects and names only its parameters; every parameter's range is usable and holds its default; a
// value outside is refused and the old one kept; a write reads back and is heard; all values round trip.
// The driver's default routing: a reverb in the first slot, a chorus in the second, nothing in the others;
// each at its parameters' defaults.
TEST_F(StudioTest, TheFirstSlotsStartWithAReverbAndAChorus)
{
    const GUID expected[] = {KIVA_EFFECT_REVERB, KIVA_EFFECT_CHORUS};
    for (UINT s = 0; s < std::size(expected); ++s) {
        auto slot = Object(kSlot0 + s);
        ComRef<IUnknown> held;
        ASSERT_EQ(slot->GetEffect(0, held.Out()), S_OK) << s;
        auto effect = Take<IKVEffect>(held);
        ASSERT_TRUE(effect) << s;
        EffectTypeInfo info{};
        ASSERT_EQ(effect->GetTypeInfo(&info), S_OK);
        EXPECT_EQ(info.Id, expected[s]) << s;
        float mix = -1, minimum = 0, maximum = 0, step = 0, fallback = 0;
        ASSERT_EQ(effect->MixRange(&minimum, &maximum, &step, &fallback), S_OK);
        ASSERT_EQ(effect->GetMix(&mix), S_OK);
        EXPECT_EQ(mix, fallback) << s;
    }
    for (UINT s = 2; s < 4; ++s) {
        ComRef<IUnknown> none;
        EXPECT_EQ(Object(kSlot0 + s)->GetEffect(0, none.Out()), E_FAIL) << s;
    }
}

TEST_F(StudioTest, EveryTypeLoadsIntoASlotWithItsParameters)
{
    auto slot = Object(kSlot0);
    auto* onSlot = new RecordingSink;
    auto* onList = new RecordingSink;
    Advise(slot.Get(), onSlot);
    Advise(list_.Get(), onList);
    for (const KnownType& known : kKnownTypes) {
        SCOPED_TRACE(std::string(known.Word, known.Word + std::char_traits<char16_t>::length(known.Word)));
        DWORD accepted = 0;
        ASSERT_EQ(slot->Accepts(0, known.Id, &accepted), S_OK);
        EXPECT_EQ(accepted, 1u);
        onSlot->Clear();
        onList->Clear();
        auto effect = Load(slot.Get(), known.Id);
        ASSERT_TRUE(effect);
        DcsTest::Drain();
        EXPECT_EQ(onSlot->Events(), (std::vector<Heard>{FeatureChange(KIVA_P1_EFFECT_LOADED, 22, 0)}));
        EXPECT_EQ(onList->Events(), (std::vector<Heard>{{KIVASPI_EVENT_BUSY, KIVA_P1_BUSY, 0},
                                                        FeatureChange(KIVA_P1_EFFECT_LOADED, 22, 0),
                                                        {KIVASPI_EVENT_BUSY, KIVA_P1_DONE, 0}}));
        EffectTypeInfo info{};
        ASSERT_EQ(effect->GetTypeInfo(&info), S_OK);
        EXPECT_EQ(info.Id, known.Id);
        DWORD count = 0;
        ASSERT_EQ(effect->GetCount(&count), S_OK);
        ASSERT_GT(count, 1u);

        std::vector<DWORD> block(known.BlockSize / 4 + 1, 0xCDCDCDCD);
        EXPECT_EQ(effect->GetBlock(known.Block, known.BlockSize - 1, block.data()), E_INVALIDARG);
        EXPECT_EQ(effect->GetBlock(KIVA_BLOCK_ECHO == known.Block ? KIVA_BLOCK_REVERB : KIVA_BLOCK_ECHO,
                                   known.BlockSize, block.data()),
                  E_INVALIDARG);
        ASSERT_EQ(effect->GetBlock(known.Block, known.BlockSize, block.data()), S_OK);
        EXPECT_EQ(block[0], known.BlockSize);
        for (size_t w = 1; w < known.BlockSize / 4; ++w) EXPECT_LT(block[w], count) << w;
        EXPECT_EQ(block.back(), 0xCDCDCDCDu) << "nothing past the block";

        // The mix is the last parameter.
        float min = 0, max = 0, step = 0, def = 0;
        ASSERT_EQ(effect->MixRange(&min, &max, &step, &def), S_OK);
        char name[128];
        ASSERT_EQ(effect->GetName(count - 1, name), S_OK);
        EXPECT_STREQ(name, "Mix");

        for (UINT index = 0; index < count; ++index) {
            SCOPED_TRACE(index);
            KVParamRange range{};
            ASSERT_EQ(effect->GetRange(index, &range), S_OK);
            DWORD value = 0, type = 9, hidden = 9;
            ASSERT_EQ(effect->GetDefault(index, &value, &type, 0), S_OK);
            EXPECT_EQ(type, range.Type);
            ASSERT_EQ(effect->IsHidden(index, &hidden), S_OK);
            EXPECT_EQ(hidden, 0u);
            ASSERT_EQ(effect->GetName(index, name), S_OK);
            ASSERT_NE(std::memchr(name, 0, sizeof name), nullptr);
            EXPECT_GT(std::strlen(name), 0u);
            DWORD current = 0;
            ASSERT_EQ(effect->GetValue(index, &current, &type, 0), S_OK);
            EXPECT_EQ(current, value) << "a fresh load holds the defaults";
            // Usable ranges: a positive step and distinct ends, the default inside.
            if (range.Type == KIVA_PARAM_REAL) {
                EXPECT_GT(Real(range.Step), 0.0f);
                EXPECT_LT(Real(range.Min), Real(range.Max));
                EXPECT_GE(Real(value), Real(range.Min));
                EXPECT_LE(Real(value), Real(range.Max));
            } else {
                EXPECT_GT(LONG(range.Step), 0);
                EXPECT_LT(LONG(range.Min), LONG(range.Max));
                EXPECT_GE(LONG(value), LONG(range.Min));
                EXPECT_LE(LONG(value), LONG(range.Max));
            }
            const DWORD outside = range.Type == KIVA_PARAM_REAL ? Word(Real(range.Max) + (Real(range.Max) - Real(range.Min)))
                                                                : range.Max + 1;
            EXPECT_EQ(effect->SetValue(index, outside, range.Type), E_INVALIDARG);
            EXPECT_EQ(effect->SetValue(index, range.Min, range.Type == KIVA_PARAM_REAL ? KIVA_PARAM_INTEGER
                                                                                        : KIVA_PARAM_REAL),
                      E_INVALIDARG)
                << "a value of another type";
            ASSERT_EQ(effect->GetValue(index, &current, &type, 0), S_OK);
            EXPECT_EQ(current, value) << "kept";
        }

        // A write reads back and is heard with its index.
        auto* onEffect = new RecordingSink;
        Advise(effect.Get(), onEffect);
        KVParamRange range{};
        ASSERT_EQ(effect->GetRange(0, &range), S_OK);
        DWORD first = 0, type = 0;
        effect->GetValue(0, &first, &type, 0);
        const DWORD other = first == range.Min ? range.Max : range.Min;
        ASSERT_EQ(effect->SetValue(0, other, range.Type), S_OK);
        ASSERT_EQ(effect->SetMix(25.0f), S_OK);
        DWORD back = 0;
        ASSERT_EQ(effect->GetValue(0, &back, &type, 0), S_OK);
        EXPECT_EQ(back, other);
        float mix = 0;
        ASSERT_EQ(effect->GetMix(&mix), S_OK);
        EXPECT_EQ(mix, 25.0f);
        DcsTest::Drain();
        EXPECT_EQ(onEffect->Events(),
                  (std::vector<Heard>{{KIVASPI_EVENT_EFFECT_PARAMETER, KIVA_P1_PARAMETER, 0},
                                      {KIVASPI_EVENT_EFFECT_PARAMETER, KIVA_P1_PARAMETER, (count - 1) << 16}}));

        // All values out and back: the record is checked whole, then written with one reload event.
        DWORD firstIndex = 9;
        ASSERT_EQ(effect->FirstIndex(&firstIndex), S_OK);
        const UINT n = count - firstIndex;
        std::vector<BYTE> snapshot(4 + 12 * n);
        UINT written = 0;
        EXPECT_EQ(effect->ReadAll(n, static_cast<UINT>(snapshot.size()) - 1, snapshot.data(), &written), E_INVALIDARG);
        EXPECT_EQ(effect->ReadAll(n + 1, static_cast<UINT>(snapshot.size()) + 12, snapshot.data(), &written),
                  E_INVALIDARG);
        ASSERT_EQ(effect->ReadAll(n, static_cast<UINT>(snapshot.size()), snapshot.data(), &written), S_OK);
        EXPECT_EQ(written, snapshot.size());
        ASSERT_EQ(effect->SetValue(0, first, range.Type), S_OK);
        ASSERT_EQ(effect->SetMix(75.0f), S_OK);
        DcsTest::Drain();
        onEffect->Clear();
        std::vector<BYTE> broken = snapshot;
        const DWORD wrongType = 7;
        std::memcpy(broken.data() + 4 + 8, &wrongType, 4);
        EXPECT_EQ(effect->WriteAll(n, static_cast<UINT>(broken.size()), broken.data()), E_INVALIDARG);
        EXPECT_EQ(effect->WriteAll(n, static_cast<UINT>(snapshot.size()) - 1, snapshot.data()), E_INVALIDARG);
        EXPECT_EQ(effect->WriteAll(n - 1, static_cast<UINT>(snapshot.size()), snapshot.data()), E_INVALIDARG);
        ASSERT_EQ(effect->GetValue(0, &back, &type, 0), S_OK);
        EXPECT_EQ(back, first) << "a refused record writes nothing";
        ASSERT_EQ(effect->WriteAll(n, static_cast<UINT>(snapshot.size()), snapshot.data()), S_OK);
        ASSERT_EQ(effect->GetValue(0, &back, &type, 0), S_OK);
        EXPECT_EQ(back, other);
        ASSERT_EQ(effect->GetMix(&mix), S_OK);
        EXPECT_EQ(mix, 25.0f);
        DcsTest::Drain();
        EXPECT_EQ(onEffect->Events(),
                  (std::vector<Heard>{{KIVASPI_EVENT_EFFECT_PARAMETER, KIVA_P1_PARAMETERS_RELOADED, 0}}));
        onEffect->Release();
    }
    // Unloading: the old effect object is gone; the slot has none.
    auto last = Load(slot.Get(), KIVA_EFFECT_ECHO);
    ASSERT_EQ(slot->UnloadEffect(0), S_OK);
    DWORD count = 0;
    EXPECT_EQ(last->GetCount(&count), E_FAIL);
    ComRef<IUnknown> none;
    EXPECT_EQ(slot->GetEffect(0, none.Out()), E_FAIL);
    EXPECT_EQ(slot->LoadEffect(0, KIVA_BLOCK_ECHO, none.Out()), E_INVALIDARG);
    EXPECT_EQ(slot->LoadEffect(1, KIVA_EFFECT_ECHO, none.Out()), E_INVALIDARG);
    onSlot->Release();
    onList->Release();
}

// The parameters are the driver's published fields, read from its tables: the same kinds, ranges and
// defaults, in record order.
TEST_F(StudioTest, ParametersAreTheDriversFields)
{
    struct Case {
        GUID Type;
        const EffectField* Fields;
        size_t Count;
    };
    const Case cases[] = {
        {KIVA_EFFECT_CHORUS, ChorusTraits::Fields, std::size(ChorusTraits::Fields)},
        {KIVA_EFFECT_FLANGER, FlangerTraits::Fields, std::size(FlangerTraits::Fields)},
        {KIVA_EFFECT_PITCH, PitchShifterTraits::Fields, std::size(PitchShifterTraits::Fields)},
        {KIVA_EFFECT_AUTOWAH, AutoWahTraits::Fields, std::size(AutoWahTraits::Fields)},
        {KIVA_EFFECT_VOCAL, VocalMorpherTraits::Fields, std::size(VocalMorpherTraits::Fields)},
        {KIVA_EFFECT_DISTORTION, DistortionTraits::Fields, std::size(DistortionTraits::Fields)},
        {KIVA_EFFECT_BANDEQ, EqualizerTraits::Fields, std::size(EqualizerTraits::Fields)},
        {KIVA_EFFECT_ECHO, EchoTraits::Fields, std::size(EchoTraits::Fields)},
    };
    auto wave = Object(kWave);
    for (const Case& c : cases) {
        auto effect = Load(wave.Get(), c.Type);
        DWORD count = 0;
        ASSERT_EQ(effect->GetCount(&count), S_OK);
        ASSERT_EQ(count, c.Count + 1);
        for (UINT n = 0; n < c.Count; ++n) {
            const EffectField& field = c.Fields[n];
            KVParamRange range{};
            DWORD def = 0, type = 0;
            ASSERT_EQ(effect->GetRange(n, &range), S_OK);
            ASSERT_EQ(effect->GetDefault(n, &def, &type, 0), S_OK);
            if (field.Kind == EffectFieldKind::Float) {
                EXPECT_EQ(range.Type, KIVA_PARAM_REAL) << n;
                EXPECT_EQ(Real(range.Min), field.Low) << n;
                EXPECT_EQ(Real(range.Max), field.High) << n;
                EXPECT_EQ(Real(def), field.Default) << n;
            } else {
                EXPECT_NE(range.Type, KIVA_PARAM_REAL) << n;
                EXPECT_EQ(LONG(range.Min), LONG(field.Low)) << n;
                EXPECT_EQ(LONG(range.Max), LONG(field.High)) << n;
                EXPECT_EQ(LONG(def), LONG(field.Default)) << n;
            }
        }
    }
    // The reverb's: its scalar fields (the room's and the decay's among them) and its lock switches, which
    // start as preset 0's flags.
    auto effect = Load(wave.Get(), KIVA_EFFECT_REVERB);
    KVParamRange range{};
    DWORD def = 0, type = 0;
    char name[128];
    ASSERT_EQ(effect->GetName(3, name), S_OK);
    EXPECT_STREQ(name, "Room");
    ASSERT_EQ(effect->GetRange(3, &range), S_OK);
    EXPECT_EQ(LONG(range.Min), LONG(ReverbRecordFields[ReverbFieldRoom].Low));
    EXPECT_EQ(LONG(range.Max), LONG(ReverbRecordFields[ReverbFieldRoom].High));
    ASSERT_EQ(effect->GetName(6, name), S_OK);
    EXPECT_STREQ(name, "Decay Time");
    ASSERT_EQ(effect->GetRange(6, &range), S_OK);
    EXPECT_EQ(Real(range.Min), ReverbRecordFields[ReverbFieldDecayTime].Low);
    ASSERT_EQ(effect->GetDefault(6, &def, &type, 0), S_OK);
    EXPECT_EQ(Real(def), ReverbRecordFields[ReverbFieldDecayTime].Default);
    for (UINT n = 22; n <= 26; ++n) {
        ASSERT_EQ(effect->GetDefault(n, &def, &type, 0), S_OK);
        EXPECT_EQ(type, KIVA_PARAM_SWITCH);
        EXPECT_EQ(def, 1u) << n;
    }
}

// The reverb's block as the editor reads it: the size and the five scaled values on the advanced slots 0 to 5
// (the locked group, with the size first), the five lock switches at bytes 56 to 72, the basic group of three.
TEST_F(StudioTest, TheReverbBlockPlacesTheLockedGroup)
{
    auto slot = Object(kSlot0);
    auto effect = Load(slot.Get(), KIVA_EFFECT_REVERB);
    DWORD block[31] = {};
    ASSERT_EQ(effect->GetBlock(KIVA_BLOCK_REVERB, sizeof block, block), S_OK);
    auto nameAt = [&](UINT offset) {
        char name[128] = {};
        EXPECT_EQ(effect->GetName(block[offset / 4], name), S_OK);
        return std::string(name);
    };
    EXPECT_EQ(nameAt(32), "Environment Size");
    const std::vector<std::string> locked{nameAt(8), nameAt(20), nameAt(16), nameAt(28), nameAt(24)};
    for (const char* scaled : {"Decay Time", "Reverb", "Reflections", "Reverb Delay", "Reflections Delay"})
        EXPECT_NE(std::find(locked.begin(), locked.end(), scaled), locked.end()) << scaled;
    for (UINT offset = 56; offset <= 72; offset += 4) {
        KVParamRange range{};
        ASSERT_EQ(effect->GetRange(block[offset / 4], &range), S_OK);
        EXPECT_EQ(range.Type, KIVA_PARAM_SWITCH) << offset;
        EXPECT_EQ(nameAt(offset).rfind("Lock ", 0), 0u) << offset;
    }
    // The 22 advanced slots name 22 different parameters.
    const UINT advanced[] = {32, 8, 20, 16, 28, 24, 116, 112, 120, 44, 4, 12, 36, 80, 84, 52, 48, 40, 92, 88, 100, 96};
    std::vector<DWORD> indices;
    for (UINT offset : advanced) indices.push_back(block[offset / 4]);
    std::sort(indices.begin(), indices.end());
    EXPECT_EQ(std::unique(indices.begin(), indices.end()), indices.end());
}

// The vocal morpher names its phonemes from the morpher's own table: value 2 reads "I", and the five vowels
// are found in order as the morpher page searches them.
TEST_F(StudioTest, ThePhonemesAreNamedFromTheMorphersTable)
{
    auto effect = Load(Object(kSlot0).Get(), KIVA_EFFECT_VOCAL);
    DWORD block[8] = {};
    ASSERT_EQ(effect->GetBlock(KIVA_BLOCK_VOCAL, sizeof block, block), S_OK);
    for (UINT offset : {4u, 12u}) {
        const UINT phoneme = block[offset / 4];
        KVParamRange range{};
        ASSERT_EQ(effect->GetRange(phoneme, &range), S_OK);
        ASSERT_EQ(range.Type, KIVA_PARAM_INTEGER);
        std::vector<std::u16string> texts;
        for (DWORD v = range.Min; v <= range.Max; ++v) {
            WCHAR text[256];
            std::fill(std::begin(text), std::end(text), u'#');
            ASSERT_EQ(effect->ValueText(phoneme, v, range.Type, text), S_OK);
            ASSERT_NE(std::find(std::begin(text), std::end(text), 0), std::end(text));
            texts.push_back(text);
        }
        EXPECT_EQ(texts[2], u"I");
        const std::vector<std::u16string> vowels(texts.begin(), texts.begin() + 5);
        EXPECT_EQ(vowels, (std::vector<std::u16string>{u"A", u"E", u"I", u"O", u"U"}));
        WCHAR text[256];
        EXPECT_EQ(effect->ValueText(phoneme, range.Max + 1, range.Type, text), E_INVALIDARG);
    }
    // The mix sits at byte 28 and is the last parameter.
    DWORD count = 0;
    effect->GetCount(&count);
    EXPECT_EQ(block[28 / 4] + 1, count);
}

// Levels, mutes, pans and sends of a source, each heard by the source as its 2079; a send also by the slot it
// feeds; a registration for 0xC0000604 only hears sends. Refused values change nothing.
TEST_F(StudioTest, SourceLevelsSendsAndTheirEvents)
{
    auto lineIn = Object(kLineIn);
    auto left = SubObject(lineIn.Get(), 0);
    auto* all = new RecordingSink;
    auto* sendsOnly = new RecordingSink;
    auto* slotOne = new RecordingSink;
    auto* slotZero = new RecordingSink;
    Advise(lineIn.Get(), all);
    UINT cookie = 0;
    ASSERT_EQ(Source(lineIn.Get(), [&](INotifySource* s) { return s->AdviseEvent(KIVA_P1_SEND, nullptr, &cookie, sendsOnly); }),
              S_OK);
    ASSERT_EQ(Source(Object(1).Get(), [&](INotifySource* s) { return s->AdviseEvent(KIVA_P1_SEND, nullptr, &cookie, slotOne); }),
              S_OK);
    ASSERT_EQ(Source(Object(0).Get(), [&](INotifySource* s) { return s->AdviseEvent(KIVA_P1_SEND, nullptr, &cookie, slotZero); }),
              S_OK);

    float min = 0, max = 0, step = 0, def = 0;
    ASSERT_EQ(left->LevelRange(&min, &max, &step, &def), S_OK);
    EXPECT_GT(step, 0.0f);
    EXPECT_LT(min, max);
    ASSERT_EQ(left->SetLevel(-6.0f), S_OK);
    ASSERT_EQ(left->SetMute(TRUE), S_OK);
    ASSERT_EQ(left->SetPan(-50.0f), S_OK);
    // Sends are indexed from 1; 0 is no send.
    EXPECT_EQ(left->IndexedRange(0, &min, &max, &step, &def), E_INVALIDARG);
    EXPECT_EQ(left->IndexedRange(5, &min, &max, &step, &def), E_INVALIDARG);
    ASSERT_EQ(left->IndexedRange(2, &min, &max, &step, &def), S_OK);
    ASSERT_EQ(left->SetIndexed(2, -10.0f), S_OK);
    // The same write again is silent; values outside their range or not numbers are refused.
    EXPECT_EQ(left->SetIndexed(2, -10.0f), S_OK);
    EXPECT_EQ(left->SetLevel(max + 1), E_INVALIDARG);
    EXPECT_EQ(left->SetLevel(std::nanf("")), E_INVALIDARG);
    EXPECT_EQ(left->SetPan(101.0f), E_INVALIDARG);
    float value = 0;
    ASSERT_EQ(left->GetLevel(&value), S_OK);
    EXPECT_EQ(value, -6.0f);
    BOOL mute = FALSE;
    ASSERT_EQ(left->GetMute(&mute), S_OK);
    EXPECT_TRUE(mute);
    // Both channels and the source's control read one send.
    auto right = SubObject(lineIn.Get(), 1);
    ASSERT_EQ(right->GetIndexed(2, &value), S_OK);
    EXPECT_EQ(value, -10.0f);
    DcsTest::Drain();
    EXPECT_EQ(all->Events(), (std::vector<Heard>{FeatureChange(KIVA_P1_LEVEL, 4, 0), FeatureChange(KIVA_P1_MUTE, 4, 0),
                                                 FeatureChange(KIVA_P1_PAN, 4, 0), FeatureChange(KIVA_P1_SEND, 4, 1)}));
    EXPECT_EQ(sendsOnly->Events(), (std::vector<Heard>{FeatureChange(KIVA_P1_SEND, 4, 1)}));
    EXPECT_EQ(slotOne->Events(), (std::vector<Heard>{FeatureChange(KIVA_P1_SEND, 4, 1)}));
    EXPECT_TRUE(slotZero->Events().empty());
    // Another source's write is not this source's.
    all->Clear();
    ASSERT_EQ(SubObject(Object(kWave).Get(), 0)->SetLevel(-3.0f), S_OK);
    DcsTest::Drain();
    EXPECT_TRUE(all->Events().empty());
    // A slot sends nowhere.
    EXPECT_EQ(SubObject(Object(kSlot0).Get(), 0)->SetIndexed(1, -10.0f), E_INVALIDARG);
    for (RecordingSink* sink : {all, sendsOnly, slotOne, slotZero}) sink->Release();
}

// The level parts of a channel: one per output channel (its mute there, a channel index below 18) and, for a
// source, one per slot (its FeatureInfo id the slot) holding the pair of sends.
TEST_F(StudioTest, LevelPartsCarryChannelMutesAndSendPairs)
{
    auto lineIn = Object(kLineIn);
    auto left = SubObject(lineIn.Get(), 0);
    auto* sink = new RecordingSink;
    Advise(lineIn.Get(), sink);
    std::vector<DWORD> channels, slots;
    for (UINT index = 0;; ++index) {
        ComRef<IUnknown> partObject;
        DWORD value = 0;
        const HRESULT hr = left->GetPart(index, partObject.Out(), &value);
        if (hr == KIVA_E_NO_MORE_ITEMS) break;
        ASSERT_EQ(hr, S_OK);
        auto* part = reinterpret_cast<IKVFeatureObject*>(partObject.Get());
        DWORD type = 0, flags = 0;
        ASSERT_EQ(part->GetFlags(&flags), S_OK);
        EXPECT_EQ(flags, KIVA_FEATURE_FLAG_PART);
        ASSERT_EQ(part->GetType(&type), S_OK);
        if (type == KIVA_FEATURE_CHANNEL_LEVELS) {
            ComRef<IUnknown> levelObject;
            ASSERT_EQ(part->GetSubObject(value, levelObject.Out()), S_OK);
            auto level = As<IKVChannelLevel>(levelObject.Get(), IID_IKVChannelLevel);
            DWORD channel = 99;
            ASSERT_EQ(level->GetChannel(&channel), S_OK);
            EXPECT_EQ(channel, value);
            EXPECT_LT(channel, 18u);
            channels.push_back(channel);
            ComRef<IKVPairList> notPairs;
            EXPECT_EQ(part->QueryInterface(IID_IKVPairList, notPairs.OutVoid()), E_NOINTERFACE);
        } else {
            ASSERT_EQ(type, KIVA_FEATURE_SEND_PAIRS);
            FeatureInfo info{};
            ASSERT_EQ(part->GetInfo(&info), S_OK);
            EXPECT_EQ(info.Order, value);
            slots.push_back(info.Order);
            auto pairs = As<IKVPairList>(partObject.Get(), IID_IKVPairList);
            DWORD count = 0;
            ASSERT_EQ(pairs->GetCount(&count), S_OK);
            ASSERT_EQ(count, 2u);
            for (UINT c = 0; c < 2; ++c) {
                ComRef<IUnknown> itemObject;
                ASSERT_EQ(pairs->GetItem(c, itemObject.Out()), S_OK);
                auto item = As<IKVChannelLevel>(itemObject.Get(), IID_IKVChannelLevel);
                DWORD channel = 9;
                ASSERT_EQ(item->GetChannel(&channel), S_OK);
                EXPECT_EQ(channel, c);
                // The pair's level is the source's send to that slot.
                ASSERT_EQ(item->SetLevel(-20.0f - static_cast<float>(info.Order)), S_OK);
                float send = 0;
                ASSERT_EQ(left->GetIndexed(info.Order + 1, &send), S_OK);
                EXPECT_EQ(send, -20.0f - static_cast<float>(info.Order));
            }
            ComRef<IUnknown> third;
            EXPECT_EQ(pairs->GetItem(2, third.Out()), KIVA_E_NO_MORE_ITEMS);
        }
    }
    // The card's speaker positions; the Studio's channel pairs (0, 1), (4, 5), (2, 3) and (9, 10) among them.
    EXPECT_EQ(channels, (std::vector<DWORD>{0, 1, 2, 3, 4, 5, 9, 10}));
    EXPECT_EQ(slots, (std::vector<DWORD>{0, 1, 2, 3}));

    // A channel mute through the output-channel level.
    ComRef<IUnknown> partObject;
    DWORD value = 0;
    ASSERT_EQ(left->GetPart(4, partObject.Out(), &value), S_OK);
    ComRef<IUnknown> levelObject;
    auto* part = reinterpret_cast<IKVFeatureObject*>(partObject.Get());
    EXPECT_EQ(part->GetSubObject(value + 1, levelObject.Out()), E_INVALIDARG);
    ASSERT_EQ(part->GetSubObject(value, levelObject.Out()), S_OK);
    auto level = As<IKVChannelLevel>(levelObject.Get(), IID_IKVChannelLevel);
    DcsTest::Drain();  // the sends' events are heard before the sink forgets them
    sink->Clear();
    ASSERT_EQ(level->SetMute(TRUE), S_OK);
    BOOL mute = FALSE;
    ASSERT_EQ(level->GetMute(&mute), S_OK);
    EXPECT_TRUE(mute);
    DcsTest::Drain();
    EXPECT_EQ(sink->Events(), (std::vector<Heard>{FeatureChange(KIVA_P1_CHANNEL_MUTE, 4, 0)}));
    // A slot's channel has the output channels only.
    auto slotLeft = SubObject(Object(kSlot0).Get(), 0);
    ComRef<IUnknown> beyond;
    EXPECT_EQ(slotLeft->GetPart(8, beyond.Out(), &value), KIVA_E_NO_MORE_ITEMS);
    sink->Release();
}

// A MIDI channel's control: its volume through the level slots, its 3D place with the position events that
// name what moved, and the instrument names of its source.
TEST_F(StudioTest, AMidiChannelsControlAndPlace)
{
    auto midi = Object(kMidi1 + 2);
    ComRef<IUnknown> third;
    ASSERT_EQ(midi->GetSubObject(2, third.Out()), S_OK);
    auto control = As<IKVSourceControl>(third.Get(), IID_IKVSourceControl);
    auto* sink = new RecordingSink;
    Advise(midi.Get(), sink);
    ASSERT_EQ(control->SetLevel(-12.0f), S_OK);
    float value = 0;
    ASSERT_EQ(control->SourceValue(&value), S_OK);
    EXPECT_EQ(value, -12.0f);
    BOOL placed = FALSE;
    ASSERT_EQ(control->Has3D(&placed), S_OK);
    EXPECT_TRUE(placed);
    SourcePosition min{}, max{}, step{}, def{};
    ASSERT_EQ(control->PositionRanges(&min, &max, &step, &def), S_OK);
    EXPECT_LT(min.Azimuth, max.Azimuth);
    EXPECT_GT(step.Spread, 0.0f);
    SourcePosition place{};
    place.Mask = KIVA_POSITION_AZIMUTH | KIVA_POSITION_ELEVATION | KIVA_POSITION_DISTANCE;
    place.Azimuth = 90.0f;
    place.Elevation = 10.0f;
    place.Distance = 2.0f;
    place.Spread = 170.0f;  // not in the mask
    ASSERT_EQ(control->SetPosition(place), S_OK);
    SourcePosition spread{};
    spread.Mask = KIVA_POSITION_SPREAD;
    spread.Spread = 45.0f;
    ASSERT_EQ(control->SetPosition(spread), S_OK);
    SourcePosition bad = place;
    bad.Azimuth = std::nanf("");
    EXPECT_EQ(control->SetPosition(bad), E_INVALIDARG);
    SourcePosition now{};
    now.Mask = KIVA_POSITION_ALL;
    ASSERT_EQ(control->GetPosition(&now), S_OK);
    EXPECT_EQ(now.Azimuth, 90.0f);
    EXPECT_EQ(now.Elevation, 10.0f);
    EXPECT_EQ(now.Distance, 2.0f);
    EXPECT_EQ(now.Spread, 45.0f);
    EXPECT_GT(now.Reference, 0.0f);
    DcsTest::Drain();
    EXPECT_EQ(sink->Events(),
              (std::vector<Heard>{FeatureChange(KIVA_P1_LEVEL, 5, 2), {KIVASPI_EVENT_FEATURE_CHANGE, KIVA_P1_POSITION, 5 | 2 << 8 | 3 << 24},
                                  {KIVASPI_EVENT_FEATURE_CHANGE, KIVA_P1_POSITION, 5 | 2 << 8 | 10 << 24}}));

    // Instrument names, one per channel, each ending inside its 20 bytes.
    KVMidiInfo info;
    std::memset(&info, 0x7F, sizeof info);
    EXPECT_EQ(midi->ReadProperty(KIVA_PROPERTY_MIDI_INFO, sizeof info - 1, &info), E_INVALIDARG);
    ASSERT_EQ(midi->ReadProperty(KIVA_PROPERTY_MIDI_INFO, sizeof info, &info), S_OK);
    EXPECT_NE(info.Valid, 0u);
    for (const auto& name : info.Names) {
        ASSERT_NE(std::memchr(name, 0, sizeof name), nullptr);
        EXPECT_GT(std::strlen(name), 0u);
    }
    // A line input has no 3D place and no instrument names.
    ComRef<IUnknown> lineControl;
    ASSERT_EQ(Object(kLineIn)->GetSubObject(2, lineControl.Out()), S_OK);
    ASSERT_EQ(As<IKVSourceControl>(lineControl.Get(), IID_IKVSourceControl)->Has3D(&placed), S_OK);
    EXPECT_FALSE(placed);
    EXPECT_EQ(Object(kLineIn)->ReadProperty(KIVA_PROPERTY_MIDI_INFO, sizeof info, &info), E_INVALIDARG);
    sink->Release();
}

// MONITOR has a channel object per speaker of the current configuration, each with a meter the test hook
// feeds.
TEST_F(StudioTest, MonitorChannelsFollowTheSpeakers)
{
    auto monitor = Object(kMonitor);
    auto channelsOf = [&] {
        std::vector<DWORD> channels;
        for (UINT i = 0;; ++i) {
            ComRef<IUnknown> object;
            if (monitor->GetSubObject(i, object.Out()) != S_OK) break;
            auto channel = As<IKVMonitorChannel>(object.Get(), IID_IKVMonitorChannel);
            DWORD index = 99, present = 0;
            EXPECT_EQ(channel->GetChannel(&index), S_OK);
            EXPECT_EQ(channel->HasMeter(&present), S_OK);
            EXPECT_NE(present, 0u);
            EXPECT_LT(index, 18u);
            channels.push_back(index);
        }
        return channels;
    };
    EXPECT_EQ(channelsOf(), (std::vector<DWORD>{0, 1}));
    IKVDeviceEnum* server = OpenServer();
    IKVApi* device = FirstDevice(server);
    auto* speakers = Feature<IKVSpkConfig2>(device, IID_KIVASpkConfig2);
    ASSERT_EQ(speakers->SetCurrentConfig(3, 0), S_OK);  // 5.1
    EXPECT_EQ(channelsOf(), (std::vector<DWORD>{0, 1, 2, 3, 4, 5}));

    DcsTest::SetMeter(0, "MONITOR", 2, -18.5f);
    ComRef<IUnknown> object;
    ASSERT_EQ(monitor->GetSubObject(2, object.Out()), S_OK);
    auto center = As<IKVMonitorChannel>(object.Get(), IID_IKVMonitorChannel);
    float min = 0, max = 0, db = 0;
    ASSERT_EQ(center->MeterRange(&min, &max), S_OK);
    EXPECT_LT(min, max);
    ASSERT_EQ(center->MeterValue(&db), S_OK);
    EXPECT_EQ(db, -18.5f);
    // A source channel's meter is the level control itself.
    DcsTest::SetMeter(0, "Line In", 1, -6.0f);
    auto right = SubObject(Object(kLineIn).Get(), 1);
    ComRef<IUnknown> meter;
    ASSERT_EQ(right->GetMeter(meter.Out()), S_OK);
    ASSERT_EQ(As<IKVChannelLevel>(meter.Get(), IID_IKVChannelLevel)->MeterValue(&db), S_OK);
    EXPECT_EQ(db, -6.0f);
    speakers->Release();
    device->Release();
    server->Release();
}

// The list's "Digital In" is S/PDIF input 0: without a signal its status reads 0xFFFFFFFF with no valid bits;
// with one, the words and rate as received, every bit valid, and 2061 0xC0000F01 heard.
TEST_F(StudioTest, DigitalInputStatusAndMasks)
{
    IKVDeviceEnum* server = OpenServer();
    IKVApi* device = FirstDevice(server);
    auto* spdif = Feature<IKVSpdif>(device, IID_KIVASpdif);
    ComRef<IUnknown> inputObject;
    ASSERT_EQ(spdif->GetInput(0, inputObject.Out()), S_OK);
    auto* input = reinterpret_cast<IKVSpdifInput*>(inputObject.Get());
    char name[128] = {};
    ASSERT_EQ(input->Name(name), S_OK);
    EXPECT_STREQ(name, "Digital In 1");
    auto* sink = new RecordingSink;
    Advise(input, sink);
    DWORD a = 0, b = 7, rate = 9;
    ASSERT_EQ(input->Status(&a, &b), S_OK);
    EXPECT_EQ(a, 0xFFFFFFFFu);
    ASSERT_EQ(input->Masks(&a, &b), S_OK);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 0u);
    ASSERT_EQ(input->Rate(&rate), S_OK);
    EXPECT_EQ(rate, 0u);

    DcsTest::SetSpdifSignal(0, 0, 0x02000000, 0x0B, 48000);
    ASSERT_EQ(input->Status(&a, &b), S_OK);
    EXPECT_EQ(a, 0x02000000u);
    EXPECT_EQ(b, 0x0Bu);
    ASSERT_EQ(input->Masks(&a, &b), S_OK);
    EXPECT_EQ(a, 0xFFFFFFFFu);
    EXPECT_EQ(b, 0xFFFFFFFFu);
    ASSERT_EQ(input->Rate(&rate), S_OK);
    EXPECT_EQ(rate, 48000u);
    EXPECT_EQ(input->Masks(nullptr, &b), E_POINTER);
    DcsTest::Drain();
    EXPECT_EQ(sink->Events(), (std::vector<Heard>{{KIVASPI_EVENT_SPDIF_IN, KIVA_P1_SPDIF_IN, 0}}));
    DcsTest::NoSpdifSignal(0, 0);
    ASSERT_EQ(input->Masks(&a, &b), S_OK);
    EXPECT_EQ(a, 0u);
    sink->Release();
    spdif->Release();
    device->Release();
    server->Release();
}

// Design check 2: a console preset keeps its XML byte for byte, listed as a user preset and heard as the
// console's; a short buffer gets nothing; the bytes come back after a restart; selecting it restores the
// equaliser it was saved with.
TEST_F(StudioTest, AConsolePresetKeepsItsDocument)
{
    IKVDeviceEnum* server = OpenServer();
    IKVApi* device = FirstDevice(server);
    auto* presets = Feature<IKVEQPresetsW>(device, IID_IKVEQPresetsW);
    auto* eq = Feature<IKVEQ>(device, IID_IKVEQ);
    auto* sink = new RecordingSink;
    Advise(presets, sink);
    ASSERT_EQ(presets->SetPresetConfig(0, 1, &KIVA_MODE_STUDIO, 1, 0, 0), S_OK);
    const std::u16string xml = u"<Stdo Version=\"1\"><Source Version=\"1\" ActiveTab=\"0\"/></Stdo>";
    const UINT bytes = static_cast<UINT>(2 * xml.size() + 2);
    ASSERT_EQ(eq->SetBand(3, 5.0f), S_OK);
    WCHAR key[160] = {};
    ASSERT_EQ(presets->Save(xml.c_str(), bytes, 2, u"Mix A", key), S_OK);
    EXPECT_EQ(std::u16string(key), u"Mix A");
    DcsTest::Drain();
    const std::vector<Heard> heard = sink->Events();
    EXPECT_NE(std::find(heard.begin(), heard.end(), Heard{KIVASPI_EVENT_CONSOLE_PRESET, KIVA_P1_PRESET_ADDED, 0}),
              heard.end());
    UINT kind = 0;
    bool listed = false;
    WCHAR entry[160];
    for (UINT i = 0; presets->Enum(i, &kind, entry) == S_OK; ++i)
        if (std::u16string(entry) == u"Mix A") listed = kind == 2;
    EXPECT_TRUE(listed);

    auto readBack = [&](IKVEQPresetsW* from) {
        UINT needed = 0;
        EXPECT_EQ(from->GetData(0, nullptr, &needed, 2, u"Mix A"), S_OK);
        EXPECT_EQ(needed, bytes);
        std::vector<BYTE> data(needed + 1, 0xEE);
        EXPECT_EQ(from->GetData(needed - 1, data.data(), &needed, 2, u"Mix A"), E_INVALIDARG);
        EXPECT_EQ(data[0], 0xEE) << "a short buffer is not written";
        EXPECT_EQ(from->GetData(needed, data.data(), &needed, 2, u"Mix A"), S_OK);
        EXPECT_EQ(data[needed], 0xEE) << "nothing past the size";
        EXPECT_EQ(std::memcmp(data.data(), xml.c_str(), bytes), 0);
    };
    readBack(presets);
    // A factory entry of the same list carries no document.
    UINT needed = 99;
    ASSERT_EQ(presets->GetData(0, nullptr, &needed, 1, u"EQ.Rock"), S_OK);
    EXPECT_EQ(needed, 0u);
    // Selecting it restores the bands it was saved with.
    ASSERT_EQ(eq->SetBand(3, 0.0f), S_OK);
    ASSERT_EQ(presets->SetActive(u"Mix A"), S_OK);
    float band = 0;
    eq->GetBand(3, &band);
    EXPECT_EQ(band, 5.0f);
    // An odd byte count is kept as it is.
    const BYTE odd[7] = {1, 2, 3, 4, 5, 6, 7};
    ASSERT_EQ(presets->Save(odd, sizeof odd, 2, u"Odd", key), S_OK);
    BYTE back[8] = {};
    ASSERT_EQ(presets->GetData(sizeof back, back, &needed, 2, u"Odd"), S_OK);
    EXPECT_EQ(needed, sizeof odd);
    EXPECT_EQ(std::memcmp(back, odd, sizeof odd), 0);

    sink->Release();
    eq->Release();
    presets->Release();
    device->Release();
    server->Release();
    list_.Reset();
    endpoints_.Reset();
    ASSERT_EQ(dcs::Runtime::Current(), nullptr) << "every object released: the runtime ends";
    server = OpenServer();
    device = FirstDevice(server);
    presets = Feature<IKVEQPresetsW>(device, IID_IKVEQPresetsW);
    ASSERT_EQ(presets->SetPresetConfig(0, 1, &KIVA_MODE_STUDIO, 1, 0, 0), S_OK);
    readBack(presets);
    presets->Release();
    device->Release();
    server->Release();
}

// An effect scope makes a preset object the presets of one effect type for one slot's effect, with events of
// its own; the equaliser page's object stays the equaliser's.
TEST_F(StudioTest, EffectPresetsFollowTheEffectScope)
{
    auto slot = Object(kSlot0 + 1);
    auto effect = Load(slot.Get(), KIVA_EFFECT_CHORUS);
    IKVDeviceEnum* server = OpenServer();
    IKVApi* device = FirstDevice(server);
    auto* editor = Feature<IKVEQPresetsW>(device, IID_IKVEQPresetsW);
    auto* page = Feature<IKVEQPresetsW>(device, IID_IKVEQPresetsW);
    for (auto* presets : {editor, page}) ASSERT_EQ(presets->SetPresetConfig(0, 1, &KIVA_MODE_STUDIO, 1, 0, 0), S_OK);
    EXPECT_EQ(editor->SetEffectScope(KIVA_BLOCK_CHORUS, 22, 0, 1, u"Effect 2"), E_INVALIDARG);
    EXPECT_EQ(editor->SetEffectScope(KIVA_EFFECT_CHORUS, 22, 0, 9, u"Effect 10"), E_INVALIDARG);
    EXPECT_EQ(editor->SetEffectScope(KIVA_EFFECT_CHORUS, 6, 0, 0, u"MONITOR"), E_INVALIDARG);
    ASSERT_EQ(editor->SetEffectScope(KIVA_EFFECT_CHORUS, 22, 0, 1, u"Effect 2"), S_OK);
    auto* onEditor = new RecordingSink;
    auto* onPage = new RecordingSink;
    auto* onEffect = new RecordingSink;
    Advise(editor, onEditor);
    Advise(page, onPage);
    Advise(effect.Get(), onEffect);

    ASSERT_EQ(effect->SetValue(2, Word(4.0f), KIVA_PARAM_REAL), S_OK);  // the rate
    WCHAR key[160] = {};
    ASSERT_EQ(editor->Save(nullptr, 0, 2, u"Wide", key), S_OK);
    UINT kind = 0;
    std::vector<std::u16string> keys;
    for (UINT i = 0; editor->Enum(i, &kind, key) == S_OK; ++i)
        if (kind == 2) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"Wide"}));
    bool pageHasFactory = page->Enum(0, &kind, key) == S_OK && std::u16string(key) == u"EQ.Flat";
    EXPECT_TRUE(pageHasFactory);
    UINT needed = 0;
    ASSERT_EQ(editor->GetData(0, nullptr, &needed, 2, u"Wide"), S_OK);
    EXPECT_EQ(needed, 7 * sizeof(DWORD));

    ASSERT_EQ(effect->SetValue(2, Word(1.0f), KIVA_PARAM_REAL), S_OK);
    DcsTest::Drain();
    onEffect->Clear();
    ASSERT_EQ(editor->SetActive(u"Wide"), S_OK);
    DWORD rate = 0, type = 0;
    ASSERT_EQ(effect->GetValue(2, &rate, &type, 0), S_OK);
    EXPECT_EQ(Real(rate), 4.0f);
    DcsTest::Drain();
    EXPECT_EQ(onEffect->Events(),
              (std::vector<Heard>{{KIVASPI_EVENT_EFFECT_PARAMETER, KIVA_P1_PARAMETERS_RELOADED, 0}}));
    EXPECT_EQ(onEditor->Events(), (std::vector<Heard>{{KIVASPI_EVENT_EFFECT_PRESET, KIVA_P1_PRESET_ADDED, 0},
                                                      {KIVASPI_EVENT_EFFECT_PRESET, KIVA_P1_PRESET_ACTIVE, 0}}));
    EXPECT_TRUE(onPage->Events().empty());
    // A record that is not a whole, valid set of the type's values is refused.
    const DWORD shortRecord[3] = {};
    EXPECT_EQ(editor->Save(shortRecord, sizeof shortRecord, 2, u"Short", key), E_INVALIDARG);
    // With another type in the slot, the preset cannot be recalled into it.
    Load(slot.Get(), KIVA_EFFECT_ECHO);
    EXPECT_EQ(editor->SetActive(u"Wide"), E_FAIL);
    for (RecordingSink* sink : {onEditor, onPage, onEffect}) sink->Release();
    page->Release();
    editor->Release();
    device->Release();
    server->Release();
}

// Every effect type has factory presets of its own, listed before the user's: each is a whole, valid set of
// the type's values that selecting puts on the effect, and none can be saved over or deleted.
TEST_F(StudioTest, EachEffectTypesFactoryPresetsSetTheEffectsValues)
{
    EXPECT_EQ(dcs::FactoryEffectPresetFaults(), std::vector<std::u16string>{});
    auto slot = Object(kSlot0 + 1);
    IKVDeviceEnum* server = OpenServer();
    IKVApi* device = FirstDevice(server);
    auto* presets = SlotPresets(device, KIVA_EFFECT_REVERB);
    for (const KnownType& known : kKnownTypes) {
        SCOPED_TRACE(std::string(known.Word, known.Word + std::char_traits<char16_t>::length(known.Word)));
        auto effect = Load(slot.Get(), known.Id);
        ASSERT_TRUE(effect);
        ASSERT_EQ(presets->SetEffectScope(known.Id, 22, 0, 1, u"Effect 2"), S_OK);
        DWORD count = 0;
        ASSERT_EQ(effect->GetCount(&count), S_OK);
        std::vector<DWORD> defaults(count);
        for (UINT i = 0; i < count; ++i) {
            DWORD type = 0;
            ASSERT_EQ(effect->GetDefault(i, &defaults[i], &type, 0), S_OK);
        }
        WCHAR key[160] = {};
        UINT kind = 0;
        std::vector<std::u16string> factory;
        for (UINT i = 0; presets->Enum(i, &kind, key) == S_OK; ++i) {
            ASSERT_EQ(kind, 1u) << "factory presets come first";
            factory.push_back(key);
        }
        ASSERT_GE(factory.size(), 2u);
        for (const std::u16string& entry : factory) {
            SCOPED_TRACE(std::string(entry.begin(), entry.end()));
            WCHAR name[128] = {};
            ASSERT_EQ(presets->GetName(entry.c_str(), name), S_OK);
            EXPECT_EQ(u"FX." + std::u16string(name), entry);
            UINT needed = 0;
            ASSERT_EQ(presets->GetData(0, nullptr, &needed, 1, entry.c_str()), S_OK);
            ASSERT_EQ(needed, count * sizeof(DWORD));
            std::vector<DWORD> record(count);
            ASSERT_EQ(presets->GetData(needed, record.data(), &needed, 1, entry.c_str()), S_OK);
            EXPECT_NE(record, defaults) << "a preset changes something";

            ASSERT_EQ(presets->SetActive(entry.c_str()), S_OK);
            for (UINT i = 0; i < count; ++i) {
                DWORD value = 0, type = 0;
                ASSERT_EQ(effect->GetValue(i, &value, &type, 0), S_OK);
                EXPECT_EQ(value, record[i]) << "parameter " << i;
            }
            WCHAR active[160] = {};
            ASSERT_EQ(presets->GetActive(active), S_OK);
            EXPECT_EQ(std::u16string(active), entry);

            EXPECT_EQ(presets->Delete(entry.c_str()), E_ACCESSDENIED);
            WCHAR stored[160] = {};
            EXPECT_EQ(presets->Save(nullptr, 0, 2, name, stored), E_ACCESSDENIED);
            EXPECT_EQ(presets->Save(nullptr, 0, 2, (u"  " + entry + u" ").c_str(), stored), E_ACCESSDENIED);
        }
        // Still all listed, and a user preset follows them.
        WCHAR stored[160] = {};
        ASSERT_EQ(presets->Save(nullptr, 0, 2, u"Own", stored), S_OK);
        std::vector<std::u16string> after;
        std::vector<UINT> kinds;
        for (UINT i = 0; presets->Enum(i, &kind, key) == S_OK; ++i) {
            after.push_back(key);
            kinds.push_back(kind);
        }
        std::vector<std::u16string> expected = factory;
        expected.push_back(u"Own");
        EXPECT_EQ(after, expected);
        EXPECT_EQ(kinds.back(), 2u);
    }
    // A factory preset of another type is no preset of this one.
    Load(slot.Get(), KIVA_EFFECT_CHORUS);
    ASSERT_EQ(presets->SetEffectScope(KIVA_EFFECT_CHORUS, 22, 0, 1, u"Effect 2"), S_OK);
    EXPECT_EQ(presets->SetActive(u"FX.Hall"), E_INVALIDARG);
    presets->Release();
    device->Release();
    server->Release();
}

// A chorus preset sets the values it names and the type's defaults for the rest, as one reload of the effect,
// and the active preset's change is heard by the effect's preset listeners.
TEST_F(StudioTest, AFactoryPresetLoadsAsOneReloadAndBecomesActive)
{
    auto slot = Object(kSlot0 + 1);
    auto effect = Load(slot.Get(), KIVA_EFFECT_CHORUS);
    IKVDeviceEnum* server = OpenServer();
    IKVApi* device = FirstDevice(server);
    auto* presets = SlotPresets(device, KIVA_EFFECT_CHORUS);
    WCHAR key[160] = {};
    UINT kind = 0;
    std::vector<std::u16string> keys;
    for (UINT i = 0; presets->Enum(i, &kind, key) == S_OK; ++i) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"FX.Gentle", u"FX.Thick", u"FX.Spin"}));
    // The phase away from its default: the preset puts it back.
    ASSERT_EQ(effect->SetValue(1, static_cast<DWORD>(-45), KIVA_PARAM_INTEGER), S_OK);
    auto* onPresets = new RecordingSink;
    auto* onEffect = new RecordingSink;
    Advise(presets, onPresets);
    Advise(effect.Get(), onEffect);
    DcsTest::Drain();
    onEffect->Clear();

    ASSERT_EQ(presets->SetActive(u"FX.Thick"), S_OK);
    DcsTest::Drain();
    DWORD value = 0, type = 0;
    const std::pair<UINT, DWORD> expected[] = {{0, 0},          {1, 90},          {2, Word(1.8f)}, {3, Word(0.4f)},
                                               {4, Word(0.45f)}, {5, Word(0.014f)}, {6, Word(70.0f)}};
    for (const auto& [index, word] : expected) {
        ASSERT_EQ(effect->GetValue(index, &value, &type, 0), S_OK);
        EXPECT_EQ(value, word) << "parameter " << index;
    }
    float mix = 0;
    ASSERT_EQ(effect->GetMix(&mix), S_OK);
    EXPECT_EQ(mix, 70.0f);
    EXPECT_EQ(onEffect->Events(),
              (std::vector<Heard>{{KIVASPI_EVENT_EFFECT_PARAMETER, KIVA_P1_PARAMETERS_RELOADED, 0}}));
    EXPECT_EQ(onPresets->Events(), (std::vector<Heard>{{KIVASPI_EVENT_EFFECT_PRESET, KIVA_P1_PRESET_ACTIVE, 0}}));
    for (RecordingSink* sink : {onPresets, onEffect}) sink->Release();
    presets->Release();
    device->Release();
    server->Release();
}

// The mixer access also finds a line by the part name the mixer's key gives it, and a recording endpoint by
// its friendly name.
TEST_F(StudioTest, MixerAccessFindsPartNamesAndEndpoints)
{
    HKEY key = nullptr;
    // As the install step writes the card's mixer key.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSimCardMixerKey, 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string tapin = u"Tapin";
    RegSetValueExW(key, u"SPDIF In", 0, REG_SZ, reinterpret_cast<const BYTE*>(tapin.c_str()),
                   static_cast<DWORD>((tapin.size() + 1) * 2));
    RegCloseKey(key);
    IKVDeviceEnum* server = OpenServer();
    IKVApi* device = FirstDevice(server);
    auto* access = Feature<IKVMixerAccess>(device, IID_IKVMixerAccess);
    float line = 1, part = 2;
    ASSERT_EQ(access->GetLineLevel(0, "SPDIF In", &line), S_OK);
    ASSERT_EQ(access->GetLineLevel(0, "tapin", &part), S_OK);
    EXPECT_EQ(part, line);
    float db = 7;
    EXPECT_EQ(access->GetLineLevel(0, "Nothing", &db), E_INVALIDARG);
    EXPECT_EQ(db, 7.0f);

    cardaudio::CardAudio& audio = cardaudio::CardAudio::Get();
    cardaudio::EndpointInfo lineIn;
    ASSERT_TRUE(audio.Endpoint(cardaudio::kLineIn, &lineIn));
    ASSERT_EQ(audio.SetMaster(cardaudio::kLineIn, -12.0f, cardaudio::OwnChange(nullptr)), S_OK);
    char name[256] = {};
    const std::u16string friendly = cardaudio::EndpointFriendlyName(lineIn);
    for (size_t i = 0; i < friendly.size() && i + 1 < sizeof name; ++i) name[i] = static_cast<char>(friendly[i]);
    ASSERT_EQ(access->GetLineLevel(1, name, &db), S_OK);
    EXPECT_NEAR(db, audio.MasterDb(cardaudio::kLineIn), 1e-4);
    EXPECT_NEAR(db, -12.0f, 0.5f);
    EXPECT_EQ(access->GetLineLevel(0, name, &db), E_INVALIDARG) << "a recording endpoint is not a playback line";
    access->Release();
    device->Release();
    server->Release();
}

// Slots' effects and sources' values live in the store: another runtime (another program) sees them, and this
// one hears the other's change at its next poll.
TEST_F(StudioTest, StudioStateIsKeptAndSharedThroughTheStore)
{
    auto slot = Object(kSlot0 + 2);
    auto effect = Load(slot.Get(), KIVA_EFFECT_FLANGER);
    ASSERT_EQ(effect->SetMix(40.0f), S_OK);
    ASSERT_EQ(SubObject(Object(kLineIn).Get(), 0)->SetIndexed(3, -7.5f), S_OK);
    auto* sink = new RecordingSink;
    Advise(Object(kLineIn).Get(), sink);

    InstalledServer other;
    IKVDeviceEnum* otherServer = other.Open();
    ASSERT_NE(otherServer, nullptr);
    IKVApi* otherDevice = FirstDevice(otherServer);
    ComRef<IKVFeatureList> otherList;
    ASSERT_EQ(otherDevice->GetFeature(IID_IKVFeatureList, otherList.OutVoid()), S_OK);
    ComRef<IUnknown> otherSlotObject, otherLineObject;
    ASSERT_EQ(otherList->GetFeatureAt(kSlot0 + 2, otherSlotObject.Out()), S_OK);
    ASSERT_EQ(otherList->GetFeatureAt(kLineIn, otherLineObject.Out()), S_OK);
    auto otherSlot = As<IKVFeatureObject>(otherSlotObject.Get(), IID_IKVSource);
    ComRef<IUnknown> otherEffectObject;
    ASSERT_EQ(otherSlot->GetEffect(0, otherEffectObject.Out()), S_OK);
    auto* otherEffect = reinterpret_cast<IKVEffect*>(otherEffectObject.Get());
    EffectTypeInfo info{};
    ASSERT_EQ(otherEffect->GetTypeInfo(&info), S_OK);
    EXPECT_EQ(info.Id, KIVA_EFFECT_FLANGER);
    float mix = 0;
    ASSERT_EQ(otherEffect->GetMix(&mix), S_OK);
    EXPECT_EQ(mix, 40.0f);
    auto otherLine = As<IKVFeatureObject>(otherLineObject.Get(), IID_IKVSource);
    ComRef<IUnknown> otherLeftObject;
    ASSERT_EQ(otherLine->GetSubObject(0, otherLeftObject.Out()), S_OK);
    auto otherLeft = As<IKVChannelLevel>(otherLeftObject.Get(), IID_IKVChannelLevel);
    float send = 0;
    ASSERT_EQ(otherLeft->GetIndexed(3, &send), S_OK);
    EXPECT_EQ(send, -7.5f);
    ASSERT_EQ(otherLeft->SetMute(TRUE), S_OK);
    otherLeft.Reset();
    otherLine.Reset();
    otherEffectObject.Reset();
    otherSlot.Reset();
    otherSlotObject.Reset();
    otherLineObject.Reset();
    otherList.Reset();
    otherDevice->Release();
    otherServer->Release();

    DcsTest::Drain();
    EXPECT_TRUE(sink->Events().empty());
    DcsTest::AdvanceClock(100);
    DcsTest::Drain();
    EXPECT_EQ(sink->Events(), (std::vector<Heard>{FeatureChange(KIVA_P1_MUTE, 4, 0)}));
    BOOL mute = FALSE;
    ASSERT_EQ(SubObject(Object(kLineIn).Get(), 0)->GetMute(&mute), S_OK);
    EXPECT_TRUE(mute);
    sink->Release();
}

// A removed card's list hears 2058; the card back, it hears the re-bind (2057 0xC0001103, 0) as the device list
// does.
TEST_F(StudioTest, TheListHearsTheCardGoAndComeBack)
{
    auto* sink = new RecordingSink;
    Advise(list_.Get(), sink);
    dcs::SetCardSourceForTests([] { return std::vector<dcs::CardDescription>{}; });
    DcsTest::AdvanceClock(100);
    DcsTest::Drain();
    EXPECT_EQ(sink->Events(), (std::vector<Heard>{{KIVASPI_EVENT_DEVICE_REMOVED, KIVA_P1_REMOVED, 0}}));
    ComRef<IUnknown> object;
    EXPECT_EQ(list_->GetFeatureAt(0, object.Out()), KIVA_E_DEVICE_NOT_CONNECTED);
    dcs::SetCardSourceForTests(nullptr);
    DcsTest::AdvanceClock(100);
    DcsTest::Drain();
    EXPECT_EQ(sink->Events().back(), (Heard{KIVASPI_EVENT_ACTIVITY_MODE, KIVA_P1_REBIND, 0}));
    sink->Release();
}

} // namespace
