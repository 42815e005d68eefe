// The DirectSound 3D listener and buffer sets asked over DeviceIoControl on a 3D voice pin: every id as a
// client meets it, the listener's allocation and batching, the voice's binding to its listener, and where
// the card then puts a placed voice.
#include "driver/control/ds3d_properties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "driver/control/filter_context.h"
#include "driver/control/voice_pin.h"
#include "driver/engine/voice.h"
#include "driver/interface/driver_property_sets.h"
#include "platform/wdm/pool.h"
#include "rig/testing/ds3d_client.h"

namespace {

using namespace ds3d_client;

// The clock is made manual before the driver starts.
class Ds3dPropertiesTest : public ::testing::Test, protected ManualClock, protected Ds3dClient {};

// ---- every id as a client meets it ----

struct Ds3dIdCase {
    const char* Name;
    bool ListenerSet;
    ULONG Id;
    std::vector<BYTE> Default;
    std::vector<BYTE> Good;
    std::vector<BYTE> Refused;  // empty: the id refuses no value of its size
};

const std::vector<Ds3dIdCase> kIds = {
    {"listener all", true, 0,
     Floats({0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 1, 1}),
     Floats({1, 2, 3, 0.5f, 0, 0, 1, 0, 0, 0, 0, 1, 2, 3, 4}), {}},
    {"listener position", true, 1, Floats({0, 0, 0}), Floats({-4, 5, 6}), Floats({0, kInfinity, 0})},
    {"listener velocity", true, 2, Floats({0, 0, 0}), Floats({1, 0, -1}), Floats({kNotANumber, 0, 0})},
    {"listener orientation", true, 3, Floats({0, 0, 1, 0, 1, 0}), Floats({1, 0, 0, 0, 0, 2}), Floats({0, 0, 0, 0, 1, 0})},
    {"distance factor", true, 4, Floats({1}), Floats({0.5f}), Floats({0})},
    {"rolloff factor", true, 5, Floats({1}), Floats({10}), Floats({10.5f})},
    {"Doppler factor", true, 6, Floats({1}), Floats({0}), Floats({kNotANumber})},
    {"batch", true, kBatch, Ulongs({0}), Ulongs({0xABCD}), {}},
    {"buffer all", false, 0,
     Concat(Floats({0, 0, 0, 0, 0, 0}), Ulongs({360, 360}), Floats({0, 0, 1}), Ulongs({0}), Floats({1, 1e9f}), Ulongs({1})),
     Concat(Floats({1, 2, 3, 4, 5, 6}), Ulongs({90, 180}), Floats({1, 0, 0}), Ulongs({ULONG(-1000)}), Floats({2, 50}),
          Ulongs({0})),
     {}},
    {"buffer position", false, 1, Floats({0, 0, 0}), Floats({3, 0, -3}), Floats({kNotANumber, 0, 0})},
    {"buffer velocity", false, 2, Floats({0, 0, 0}), Floats({0, 7, 0}), Floats({0, 0, -kInfinity})},
    {"cone angles", false, 3, Ulongs({360, 360}), Ulongs({90, 180}), Ulongs({361, 0})},
    {"cone orientation", false, 4, Floats({0, 0, 1}), Floats({0, 1, 0}), Floats({0, 0, 0})},
    {"cone outside volume", false, 5, Ulongs({0}), Ulongs({ULONG(-1000)}), Ulongs({1})},
    {"minimum distance", false, 6, Floats({1}), Floats({2}), Floats({0})},
    {"maximum distance", false, 7, Floats({1e9f}), Floats({100}), Floats({kNotANumber})},
    {"mode", false, 8, Ulongs({1}), Ulongs({0}), Ulongs({3})},
};

TEST_F(Ds3dPropertiesTest, EveryIdAnswersBasicSupportGetAndSetAndRefusesBadRequestsWithoutAChange)
{
    HANDLE pin = streams.Open(DsoundMono(1, 48000));
    ASSERT_NE(pin, nullptr);
    HANDLE flat = streams.Open(DsoundMono(0, 48000));
    ASSERT_NE(flat, nullptr);
    Allocate(pin, kFirstListener);
    for (const Ds3dIdCase& c : kIds) {
        SCOPED_TRACE(c.Name);
        const GUID& set = c.ListenerSet ? KSPROPSETID_DirectSound3DListener : KSPROPSETID_DirectSound3DBuffer;
        const ULONG size = static_cast<ULONG>(c.Default.size());
        const auto ask = [&](ULONG flags, std::vector<BYTE> value, ULONG propertySize = 40, HANDLE on = nullptr) {
            return Ask(on ? on : pin, set, c.Id, flags, kFirstListener, value.data(),
                       static_cast<ULONG>(value.size()), propertySize);
        };

        // Basic support: the verbs at 4 bytes, the plain description at 40.
        std::vector<BYTE> answer(44, 0xEE);
        EXPECT_EQ(ask(KSPROPERTY_TYPE_BASICSUPPORT, std::vector<BYTE>(3)).Error, kRefused);
        Reply reply = Ask(pin, set, c.Id, KSPROPERTY_TYPE_BASICSUPPORT, kFirstListener, answer.data(), 4);
        ASSERT_EQ(reply.Error, 0u);
        EXPECT_EQ(reply.Bytes, 4u);
        ULONG access = 0;
        std::memcpy(&access, answer.data(), 4);
        EXPECT_EQ(access, kGetSet);
        reply = Ask(pin, set, c.Id, KSPROPERTY_TYPE_BASICSUPPORT, kFirstListener, answer.data(), 40);
        ASSERT_EQ(reply.Error, 0u);
        EXPECT_EQ(reply.Bytes, 40u);
        KSPROPERTY_DESCRIPTION d;
        std::memcpy(&d, answer.data(), sizeof(d));
        EXPECT_EQ(d.AccessFlags, kGetSet);
        EXPECT_EQ(d.DescriptionSize, 40u);
        EXPECT_EQ(d.MembersListCount, 0u);

        EXPECT_EQ(Get(pin, set, c.Id, size), c.Default);
        // Refused, and nothing changed: a short value, a short property, no verb, another pin kind, a bad value.
        std::vector<BYTE> shortValue(c.Good.begin(), c.Good.end() - 1);
        EXPECT_EQ(ask(KSPROPERTY_TYPE_SET, shortValue).Error, kRefused) << "short value";
        EXPECT_EQ(ask(KSPROPERTY_TYPE_GET, std::vector<BYTE>(size - 1)).Error, kRefused) << "short get";
        EXPECT_EQ(ask(KSPROPERTY_TYPE_SET, c.Good, 32).Error, kRefused) << "no listener id";
        EXPECT_EQ(ask(0, c.Good).Error, kRefused) << "no verb";
        EXPECT_EQ(ask(KSPROPERTY_TYPE_SET, c.Good, 40, flat).Error, kRefused) << "not a 3D buffer";
        EXPECT_EQ(ask(KSPROPERTY_TYPE_GET, c.Good, 40, flat).Error, kRefused) << "not a 3D buffer";
        std::vector<BYTE> whole(size);
        EXPECT_EQ(Ask(image.Handle(), set, c.Id, KSPROPERTY_TYPE_GET, kFirstListener, whole.data(), size).Error,
                  kRefused)
            << "no pin";
        if (!c.Refused.empty()) {
            EXPECT_EQ(ask(KSPROPERTY_TYPE_SET, c.Refused).Error, kRefused) << "refused value";
        }
        EXPECT_EQ(Get(pin, set, c.Id, size), c.Default) << "nothing changed";

        EXPECT_EQ(ask(KSPROPERTY_TYPE_SET, c.Good).Error, 0u);
        EXPECT_EQ(Get(pin, set, c.Id, size), c.Good);
        EXPECT_EQ(ask(KSPROPERTY_TYPE_SET, c.Default).Error, 0u);
        EXPECT_EQ(Get(pin, set, c.Id, size), c.Default);
    }
    // An id past either table routes like an unknown item.
    std::vector<BYTE> value(60);
    EXPECT_NE(Ask(pin, KSPROPSETID_DirectSound3DListener, 9, KSPROPERTY_TYPE_GET, kFirstListener, value.data(), 60).Error,
              0u);
    EXPECT_NE(Ask(pin, KSPROPSETID_DirectSound3DBuffer, 9, KSPROPERTY_TYPE_GET, kFirstListener, value.data(), 60).Error,
              0u);
}

// Bit 0 of the buffer's control word alone makes a 3D voice: the 3D sets serve it and its engine voice is
// placed; the next bit (frequency control) does not.
TEST_F(Ds3dPropertiesTest, OnlyTheControlWordsThreeDBitMakesAThreeDVoice)
{
    const struct {
        ULONG Control;
        bool ThreeD;
    } cases[] = {{0x1, true}, {0x2, false}, {0x3, true}, {0x0, false}};
    // The listener the buffer gets name lives on another 3D voice, opened first.
    HANDLE first = streams.Open(DsoundMono(KSDSOUND_BUFFER_CTRL_3D, 48000));
    ASSERT_NE(first, nullptr);
    Allocate(first, kFirstListener);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Control);
        HANDLE pin = streams.Open(DsoundMono(c.Control, 48000));
        ASSERT_NE(pin, nullptr);
        PVOID newest = nullptr;
        ASSERT_TRUE(filter->VoicePins().GetTail(&newest, nullptr));
        auto* voicePin = static_cast<CVoicePin*>(static_cast<CClientStream*>(newest));
        EXPECT_EQ(dynamic_cast<CPositionalVoice*>(voicePin->EngineVoice) != nullptr, c.ThreeD);
        std::vector<BYTE> mode(4);
        const Reply reply = Ask(pin, KSPROPSETID_DirectSound3DBuffer, 8, KSPROPERTY_TYPE_GET, kFirstListener,
                                mode.data(), 4);
        EXPECT_EQ(reply.Error == 0, c.ThreeD) << reply.Error;
        streams.Close(pin);
    }
}

TEST_F(Ds3dPropertiesTest, TheAllValuesSetsSkipInvalidGroupsAndStoreTheRest)
{
    HANDLE pin = streams.Open(DsoundMono(1, 48000));
    ASSERT_NE(pin, nullptr);
    Allocate(pin, kFirstListener);
    // Velocity NaN, front all zero, distance factor 0, Doppler 11: only position and rolloff are taken.
    EXPECT_EQ(Listener(pin, 0, KSPROPERTY_TYPE_SET, Floats({1, 2, 3, kNotANumber, 0, 0, 0, 0, 0, 0, 1, 0, 0, 5, 11})).Error,
              0u);
    EXPECT_EQ(Get(pin, KSPROPSETID_DirectSound3DListener, 0, 60),
              Floats({1, 2, 3, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 5, 1}));
    // Cone angle 400 and mode 5 skipped; the rest taken.
    EXPECT_EQ(Buffer(pin, 0, KSPROPERTY_TYPE_SET,
                     Concat(Floats({1, 2, 3, 4, 5, 6}), Ulongs({400, 180}), Floats({1, 0, 0}), Ulongs({ULONG(-500)}),
                          Floats({2, 50}), Ulongs({5})))
                  .Error,
              0u);
    EXPECT_EQ(Get(pin, KSPROPSETID_DirectSound3DBuffer, 0, 60),
              Concat(Floats({1, 2, 3, 4, 5, 6}), Ulongs({360, 360}), Floats({1, 0, 0}), Ulongs({ULONG(-500)}),
                   Floats({2, 50}), Ulongs({1})));
}

TEST_F(Ds3dPropertiesTest, AListenerIsUsableFromItsAllocationToItsRelease)
{
    HANDLE pin = streams.Open(DsoundMono(1, 48000));
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(Listener(pin, 1, KSPROPERTY_TYPE_GET, std::vector<BYTE>(12)).Error, kRefused) << "never allocated";
    EXPECT_EQ(Get(pin, KSPROPSETID_DirectSound3DListener, kAllocation, 4), Ulongs({0}));
    Allocate(pin, kFirstListener);
    EXPECT_EQ(Get(pin, KSPROPSETID_DirectSound3DListener, kAllocation, 4), Ulongs({1}));
    EXPECT_EQ(Get(pin, KSPROPSETID_DirectSound3DListener, 1, 12), Floats({0, 0, 0}));
    EXPECT_EQ(Get(pin, KSPROPSETID_DirectSound3DListener, kAllocation, 4, kSecondListener), Ulongs({0}));
    // A second allocation keeps the one context.
    Allocate(pin, kFirstListener);
    EXPECT_EQ(filter->ListenerContexts().GetCount(), 1u);

    EXPECT_EQ(Listener(pin, kAllocation, KSPROPERTY_TYPE_SET, Ulongs({0})).Error, 0u);
    EXPECT_EQ(Get(pin, KSPROPSETID_DirectSound3DListener, kAllocation, 4), Ulongs({0}));
    EXPECT_EQ(Listener(pin, 1, KSPROPERTY_TYPE_GET, std::vector<BYTE>(12)).Error, kRefused) << "released";
    EXPECT_EQ(Listener(pin, kAllocation, KSPROPERTY_TYPE_SET, Ulongs({0})).Error, kRefused) << "nothing to release";
    EXPECT_EQ(filter->ListenerContexts().GetCount(), 0u);
}

TEST_F(Ds3dPropertiesTest, WhileBatchingChangesReadBackAtOnceButAreAnnouncedOnlyWhenTheBatchEnds)
{
    HANDLE pin = streams.Open(DsoundMono(1, 48000));
    ASSERT_NE(pin, nullptr);
    Allocate(pin, kFirstListener);
    CListenerContext* context = filter->ListenerContexts().Find(kFirstListener);
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(Buffer(pin, 1, KSPROPERTY_TYPE_GET, std::vector<BYTE>(12)).Error, 0u) << "binds the voice";
    context->ChangeMask.TakeChanges();

    ASSERT_EQ(Listener(pin, kBatch, KSPROPERTY_TYPE_SET, Ulongs({1})).Error, 0u);
    EXPECT_FALSE(ContextMarked(kFirstListener)) << "a batch start announces nothing";
    ASSERT_EQ(Listener(pin, 1, KSPROPERTY_TYPE_SET, Floats({1, 2, 3})).Error, 0u);
    ASSERT_EQ(Buffer(pin, 1, KSPROPERTY_TYPE_SET, Floats({4, 5, 6})).Error, 0u);
    EXPECT_EQ(Get(pin, KSPROPSETID_DirectSound3DListener, 1, 12), Floats({1, 2, 3}));
    EXPECT_EQ(Get(pin, KSPROPSETID_DirectSound3DBuffer, 1, 12), Floats({4, 5, 6}));
    EXPECT_FALSE(ContextMarked(kFirstListener));
    // The stored changes wait in the records' own masks.
    EXPECT_NE(context->Listener.ChangeMask.Pending() & Ds3dListenerParams::PositionBit, 0u);

    ASSERT_EQ(Listener(pin, kBatch, KSPROPERTY_TYPE_SET, Ulongs({0})).Error, 0u);
    EXPECT_TRUE(ContextMarked(kFirstListener));
    // The render thread's pass latches the listener's changes with the context's bit.
    context->TakeChanges();
    EXPECT_NE(context->Listener.Latched() & Ds3dListenerParams::PositionBit, 0u);
    EXPECT_EQ(context->Listener.ChangeMask.Pending(), 0u);
    context->Release();
}

TEST_F(Ds3dPropertiesTest, AVoiceIsBoundToItsFirstListenerAndKeepsIt)
{
    HANDLE pin = streams.Open(DsoundMono(1, 48000));
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(Buffer(pin, 1, KSPROPERTY_TYPE_SET, Floats({1, 0, 0})).Error, kRefused) << "no listener yet";
    Allocate(pin, kFirstListener);
    Allocate(pin, kSecondListener);
    ASSERT_EQ(Buffer(pin, 1, KSPROPERTY_TYPE_SET, Floats({1, 0, 0})).Error, 0u);
    CListenerContext* first = filter->ListenerContexts().Find(kFirstListener);
    CListenerContext* second = filter->ListenerContexts().Find(kSecondListener);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetVoiceCount(), 1u);

    // Another listener id acts on the bound context, and announces there.
    first->ChangeMask.TakeChanges();
    second->ChangeMask.TakeChanges();
    EXPECT_EQ(Buffer(pin, 1, KSPROPERTY_TYPE_SET, Floats({0, 0, 2}), kSecondListener).Error, 0u);
    EXPECT_EQ(Get(pin, KSPROPSETID_DirectSound3DBuffer, 1, 12, kSecondListener), Floats({0, 0, 2}));
    EXPECT_TRUE(ContextMarked(kFirstListener));
    EXPECT_FALSE(ContextMarked(kSecondListener));
    EXPECT_EQ(first->GetVoiceCount(), 1u);
    EXPECT_EQ(second->GetVoiceCount(), 0u);
    first->Release();
    second->Release();

    // A voice of a released listener is detached: its next request binds it afresh.
    EXPECT_EQ(Listener(pin, kAllocation, KSPROPERTY_TYPE_SET, Ulongs({0})).Error, 0u);
    EXPECT_EQ(Buffer(pin, 1, KSPROPERTY_TYPE_GET, std::vector<BYTE>(12), kFirstListener).Error, kRefused);
    EXPECT_EQ(Buffer(pin, 1, KSPROPERTY_TYPE_GET, std::vector<BYTE>(12), kSecondListener).Error, 0u);
}

// ---- the source extent ----

// A driver whose card row has the capability bytes given, and one 3D voice and one plain voice on it; the
// extent needs no listener.
class ExtentClient : private CapabilityTable, public Ds3dClient {
public:
    explicit ExtentClient(const CapabilityRecord& record) : CapabilityTable(record)
    {
        pin = streams.Open(DsoundMono(1, 48000));
        flat = streams.Open(DsoundMono(0, 48000));
    }
    // The node property without a listener id: the extent reads nothing past the id.
    Reply Extent(ULONG id, ULONG flags, std::vector<BYTE> value, HANDLE on = nullptr)
    {
        return Ask(on != nullptr ? on : pin, DSPROPSETID_SourceExtent, id, flags, kFirstListener,
                   value.empty() ? nullptr : value.data(), static_cast<ULONG>(value.size()), 32);
    }
    std::vector<BYTE> ExtentGet(ULONG id, ULONG size) { return Get(pin, DSPROPSETID_SourceExtent, id, size); }

    HANDLE pin = nullptr;
    HANDLE flat = nullptr;
};

CapabilityRecord ExtentRow(bool mode, bool extent)
{
    CapabilityRecord record = AllOn();
    record.SourceExtentMode = mode ? 1 : 0;
    record.SourceExtent = extent ? 1 : 0;
    return record;
}

const std::vector<BYTE> kDefaultExtent =
    Concat(Floats({0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0}), Ulongs({100}));

class SourceExtentTest : public ::testing::Test, protected ManualClock {};

// The words of a value as floats, so a stored -0 reads as the 0 it is; mode words are picked so that none
// reads as NaN.
std::vector<float> AsFloats(const std::vector<BYTE>& bytes)
{
    std::vector<float> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

TEST_F(SourceExtentTest, TheIdsAnswerOnA3DVoiceWithoutAListener)
{
    ExtentClient rig(ExtentRow(true, true));
    ASSERT_NE(rig.pin, nullptr);
    struct Case {
        const char* what;
        ULONG id;
        std::vector<BYTE> stored, good, read;
    };
    const Case cases[] = {
        {"all", 0, kDefaultExtent, Concat(Floats({-1, -1, -1, 1, 1, 1, 0, 0, 0, 0, 0, 0}), Ulongs({3})),
         Concat(Floats({-1, -1, -1, 1, 1, 1, 0, 1, 0, 0, 0, 1}), Ulongs({3}))},
        {"box", 1, Floats({0, 0, 0, 0, 0, 0}), Floats({1, 2, 3, -4, -5, -6}), Floats({1, 2, 3, -4, -5, -6})},
        {"orientation", 2, Floats({0, 0, 1, 0, 1, 0}), Floats({3, 0, 0, 1, 0, 2}), Floats({1, 0, 0, 0, 0, 1})},
        {"mode", 3, Ulongs({100}), Ulongs({0x12345678}), Ulongs({0x12345678})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ULONG size = static_cast<ULONG>(c.stored.size());
        Reply reply = rig.Extent(c.id, KSPROPERTY_TYPE_BASICSUPPORT, std::vector<BYTE>(40));
        EXPECT_EQ(reply.Error, 0u);
        EXPECT_EQ(reply.Bytes, 40u);
        EXPECT_EQ(rig.Extent(c.id, KSPROPERTY_TYPE_BASICSUPPORT, std::vector<BYTE>(4)).Bytes, 4u);
        EXPECT_EQ(AsFloats(rig.ExtentGet(c.id, size)), AsFloats(c.stored));
        EXPECT_EQ(rig.Extent(c.id, KSPROPERTY_TYPE_SET, std::vector<BYTE>(c.good.begin(), c.good.end() - 1)).Error,
                  kRefused);
        EXPECT_EQ(rig.Extent(c.id, KSPROPERTY_TYPE_GET, std::vector<BYTE>(size - 1)).Error, kRefused);
        EXPECT_EQ(rig.Extent(c.id, KSPROPERTY_TYPE_SET, c.good, rig.flat).Error, kRefused) << "not a 3D buffer";
        std::vector<BYTE> onFilter(size);
        EXPECT_EQ(rig.Ask(rig.image.Handle(), DSPROPSETID_SourceExtent, c.id, KSPROPERTY_TYPE_GET, 0,
                          onFilter.data(), size, 32)
                      .Error,
                  kRefused)
            << "no pin";
        EXPECT_EQ(AsFloats(rig.ExtentGet(c.id, size)), AsFloats(c.stored)) << "nothing changed";
        EXPECT_EQ(rig.Extent(c.id, KSPROPERTY_TYPE_SET, c.good).Error, 0u);
        EXPECT_EQ(AsFloats(rig.ExtentGet(c.id, size)), AsFloats(c.read));
        ASSERT_EQ(rig.Extent(0, KSPROPERTY_TYPE_SET, kDefaultExtent).Error, 0u);
    }
    EXPECT_EQ(rig.Extent(2, KSPROPERTY_TYPE_SET, Floats({0, 0, kNotANumber, 0, 1, 0})).Error, kRefused);
    EXPECT_EQ(AsFloats(rig.ExtentGet(2, 24)), AsFloats(Floats({0, 0, 1, 0, 1, 0})));
    EXPECT_EQ(rig.filter->ListenerContexts().GetCount(), 0u) << "no listener was needed";
}

TEST_F(SourceExtentTest, WithoutTheModeByteTheAllValuesSetStoresMode0AndLeavesTheClientsBufferAlone)
{
    ExtentClient rig(ExtentRow(false, true));
    ASSERT_NE(rig.pin, nullptr);
    std::vector<BYTE> value = Concat(Floats({1, 1, 1, 2, 2, 2, 0, 0, 1, 0, 1, 0}), Ulongs({5}));
    const std::vector<BYTE> sent = value;
    ASSERT_EQ(rig.Ask(rig.pin, DSPROPSETID_SourceExtent, 0, KSPROPERTY_TYPE_SET, 0, value.data(), 52, 32).Error, 0u);
    EXPECT_EQ(value, sent) << "the client's value is not written";
    EXPECT_EQ(rig.ExtentGet(0, 52), Concat(Floats({1, 1, 1, 2, 2, 2, 0, 0, 1, 0, 1, 0}), Ulongs({0})));
    EXPECT_EQ(rig.Extent(3, KSPROPERTY_TYPE_GET, std::vector<BYTE>(4)).Error, kRefused);
    EXPECT_EQ(rig.Extent(3, KSPROPERTY_TYPE_SET, Ulongs({5})).Error, kRefused);
    EXPECT_EQ(rig.Extent(3, KSPROPERTY_TYPE_BASICSUPPORT, std::vector<BYTE>(4)).Error, kRefused);
}

TEST_F(Ds3dPropertiesTest, WithoutTheExtentByteOnlyTheExtentModeIsServed)
{
    // The shipped rows have the mode byte and not the extent byte.
    HANDLE pin = streams.Open(DsoundMono(1, 48000));
    ASSERT_NE(pin, nullptr);
    for (ULONG id : {0u, 1u, 2u}) {
        std::vector<BYTE> value(52);
        EXPECT_EQ(Ask(pin, DSPROPSETID_SourceExtent, id, KSPROPERTY_TYPE_GET, 0, value.data(), 52, 32).Error, kRefused)
            << id;
        EXPECT_EQ(Ask(pin, DSPROPSETID_SourceExtent, id, KSPROPERTY_TYPE_BASICSUPPORT, 0, value.data(), 40, 32).Error,
                  kRefused)
            << id;
    }
    EXPECT_EQ(Get(pin, DSPROPSETID_SourceExtent, 3, 4), Ulongs({100}));
}

// ---- where the card puts a placed voice ----

// Seeded white noise, mono 16-bit.
std::vector<BYTE> Noise16(ULONG frames)
{
    uint32_t state = 12345;
    return Frames16(frames, 1, [&](ULONG, ULONG) {
        state = state * 1664525u + 1013904223u;
        return static_cast<int16_t>(static_cast<int32_t>(state >> 16) / 4 - 8192);
    });
}

struct Played {
    std::vector<double> Left;
    std::vector<double> Right;
};

using PlacementSets = std::vector<std::pair<ULONG, std::vector<BYTE>>>;

// Starts a driver of its own, opens a 3D voice, sends the listener's then the voice's sets and plays the
// input (the noise unless given) through them.
Played Place(const PlacementSets& listenerSets, const PlacementSets& bufferSets, std::vector<BYTE> input = {})
{
    if (input.empty()) {
        input = Noise16(9600);
    }
    Ds3dClient rig;
    HANDLE pin = rig.streams.Open(DsoundMono(1, 48000));
    EXPECT_NE(pin, nullptr);
    if (pin == nullptr) {
        return {};
    }
    rig.Allocate(pin, kFirstListener);
    for (const auto& [id, value] : listenerSets) {
        EXPECT_EQ(rig.Listener(pin, id, KSPROPERTY_TYPE_SET, value).Error, 0u) << "listener id " << id;
    }
    for (const auto& [id, value] : bufferSets) {
        EXPECT_EQ(rig.Buffer(pin, id, KSPROPERTY_TYPE_SET, value).Error, 0u) << "buffer id " << id;
    }
    QueuedWrite write(pin, std::move(input));
    rig.streams.Run(pin);
    rig.streams.RunPeriods(40);
    Played played{rig.streams.Sink()->Channel(0), rig.streams.Sink()->Channel(1)};
    rig.streams.Close(pin);
    write.Join();
    return played;
}

class Ds3dPlacementTest : public ::testing::Test {
protected:
    kernel_host::ManualClockScope manual;
};

double Rms(const std::vector<double>& v)
{
    double sum = 0;
    for (double x : v) sum += x * x;
    return v.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(v.size()));
}

TEST_F(Ds3dPlacementTest, OppositeSidesPlayChannelSwappedAndTheListenersFrameTurnsTheScene)
{
    const Played right = Place({}, {{8, Ulongs({0})}, {1, Floats({1, 0, 0})}});
    const Played left = Place({}, {{8, Ulongs({0})}, {1, Floats({-1, 0, 0})}});
    ASSERT_FALSE(right.Left.empty());
    ASSERT_EQ(right.Left.size(), left.Right.size());
    EXPECT_GT(Rms(right.Right), 0.01) << "the voice is heard";
    EXPECT_GT(Rms(right.Right), Rms(right.Left)) << "louder at the ear it is placed at";
    EXPECT_EQ(right.Left, left.Right);
    EXPECT_EQ(right.Right, left.Left);

    // A listener facing +x hears a source at +z on its left, as a source at -x with the default frame.
    const Played turned = Place({{3, Floats({1, 0, 0, 0, 1, 0})}}, {{8, Ulongs({0})}, {1, Floats({0, 0, 1})}});
    EXPECT_EQ(turned.Left, left.Left);
    EXPECT_EQ(turned.Right, left.Right);
}

// A cone of 90 and 180 degrees with -1000 mB outside: the source turned away from the listener is 10 dB
// quieter than turned towards it.
TEST_F(Ds3dPlacementTest, AConeTurnedAwayPlaysItsOutsideVolume)
{
    const PlacementSets cone = {{8, Ulongs({0})}, {1, Floats({0, 0, 1})}, {3, Ulongs({90, 180})},
                                {5, Ulongs({static_cast<ULONG>(-1000)})}};
    PlacementSets toward = cone, away = cone;
    toward.push_back({4, Floats({0, 0, -1})});
    away.push_back({4, Floats({0, 0, 1})});
    const Played heard = Place({}, toward);
    const Played turned = Place({}, away);
    ASSERT_GT(Rms(heard.Left), 0.01);
    EXPECT_NEAR(20 * std::log10(Rms(turned.Left) / Rms(heard.Left)), -10.0, 0.1);
    EXPECT_NEAR(20 * std::log10(Rms(turned.Right) / Rms(heard.Right)), -10.0, 0.1);
}

// A source at (1, 0, 0) reaches the right ear first: the lag, in samples, at which the left channel best
// matches the right one.
long EarLag(const Played& played, long most)
{
    long best = 0;
    double bestSum = -1e300;
    for (long lag = -most; lag <= most; ++lag) {
        double sum = 0;
        for (size_t i = static_cast<size_t>(most); i + static_cast<size_t>(most) < played.Left.size(); ++i)
            sum += played.Left[i] * played.Right[static_cast<size_t>(static_cast<long>(i) - lag)];
        if (sum > bestSum) {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}

TEST_F(Ds3dPlacementTest, TheRightEarLeadsForASourceOnTheRight)
{
    const Played right = Place({}, {{8, Ulongs({0})}, {1, Floats({1, 0, 0})}});
    const double ms = 1000.0 * static_cast<double>(EarLag(right, 96)) / 48000.0;
    EXPECT_GE(ms, 0.55);
    EXPECT_LE(ms, 0.75);
}

// The frequency of a played tone from its rising zero crossings over the middle half of where it is heard.
double ToneFrequency(const std::vector<double>& played, double rate)
{
    size_t first = 0, last = played.size();
    while (first < last && std::fabs(played[first]) < 0.01) ++first;
    while (last > first && std::fabs(played[last - 1]) < 0.01) --last;
    const size_t begin = first + (last - first) / 4, end = last - (last - first) / 4;
    double firstCrossing = -1, lastCrossing = -1;
    int cycles = -1;
    for (size_t i = begin + 1; i < end; ++i) {
        if (played[i - 1] < 0 && played[i] >= 0) {
            const double at = static_cast<double>(i - 1) + played[i - 1] / (played[i - 1] - played[i]);
            if (firstCrossing < 0) firstCrossing = at;
            lastCrossing = at;
            ++cycles;
        }
    }
    return cycles > 0 ? cycles * rate / (lastCrossing - firstCrossing) : 0.0;
}

// 1 kHz from (0, 0, 10) coming at a tenth of the speed of sound, heard with the listener's Doppler factor 2:
// 1 kHz x 342.38 / (342.38 - 2 x 34.238) = 1250 Hz.
TEST_F(Ds3dPlacementTest, AnApproachingSourceIsHeardAtItsDopplerPitch)
{
    const std::vector<BYTE> tone = Frames16(9600, 1, [](ULONG, ULONG i) {
        return static_cast<int16_t>(std::lround(12000 * std::sin(2 * M_PI * 1000.0 * i / 48000.0)));
    });
    const Played still = Place({}, {{8, Ulongs({0})}, {1, Floats({0, 0, 10})}}, tone);
    EXPECT_NEAR(ToneFrequency(still.Left, 48000), 1000.0, 0.5);
    const Played coming = Place({{6, Floats({2})}}, {{8, Ulongs({0})}, {1, Floats({0, 0, 10})}, {2, Floats({0, 0, -34.238f})}},
                                tone);
    EXPECT_NEAR(ToneFrequency(coming.Left, 48000), 1250.0, 0.5);
    EXPECT_NEAR(ToneFrequency(coming.Right, 48000), 1250.0, 0.5);
}

// Listeners still allocated and slots a listener claimed when the filter goes: nothing of them stays in the
// pool.
TEST_F(Ds3dPlacementTest, AFilterClosedWithListenersAndBoundVoicesLeavesNoPoolBlock)
{
    const auto session = [] {
        CapabilityTable table(AllOn());
        Ds3dClient rig;
        HANDLE first = rig.streams.Open(DsoundMono(1, 48000));
        HANDLE second = rig.streams.Open(DsoundMono(1, 48000));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        rig.Allocate(first, kFirstListener);
        rig.Allocate(first, kSecondListener);
        ASSERT_EQ(rig.Buffer(first, 1, KSPROPERTY_TYPE_SET, Floats({1, 0, 0})).Error, 0u);
        ASSERT_EQ(rig.Buffer(second, 1, KSPROPERTY_TYPE_SET, Floats({-1, 0, 0}), kSecondListener).Error, 0u);
        // Listener 2 claims slot 2 through the version-4 set, which also moves it to version 4.
        LONG claim = 1;
        ASSERT_EQ(rig.Ask(rig.image.Handle(), ORBPROPERTYID_ORB40_FXSlot2, 0x10004, KSPROPERTY_TYPE_SET, kSecondListener,
                          &claim, 4)
                      .Error,
                  0u);
        CListenerContext* context = rig.filter->ListenerContexts().Find(kSecondListener);
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context->GetVoiceCount(), 1u);
        context->Release();
        QueuedWrite write(first, Noise16(4800));
        rig.streams.Run(first);
        rig.streams.RunPeriods(4);
        rig.streams.CloseAll();
        write.Join();
    };
    session();  // whatever the first driver of the process keeps for good
    const SIZE_T before = kernel_host::OutstandingPoolBlocks();
    session();
    EXPECT_EQ(kernel_host::OutstandingPoolBlocks(), before);
}

TEST_F(Ds3dPlacementTest, TheListenersRolloffFactorScalesTheDistanceLaw)
{
    // Rolloff 2 at distance 2: 20 log10(1 / (1 + 2 (2 - 1))) = -9.54 dB against distance 1.
    const Played near = Place({}, {{8, Ulongs({0})}, {1, Floats({0, 0, 1})}});
    const Played far = Place({{5, Floats({2})}}, {{8, Ulongs({0})}, {1, Floats({0, 0, 2})}});
    const double db = 20 * std::log10(Rms(far.Left) / Rms(near.Left));
    EXPECT_NEAR(db, -9.54, 0.1);
}

// ---- a batch as the card hears it ----

constexpr ULONG kBatchPeriods = 60;
constexpr ULONG kBatchStart = 20;
constexpr ULONG kBatchCommit = 35;

using BetweenPeriods = std::function<void(Ds3dClient&, HANDLE, ULONG)>;

// Plays the noise on a voice at (1, 0, 0) for kBatchPeriods periods; `between` runs before each period
// with its number. The sink's length when it ran at kBatchCommit is kept in `atCommit`.
Played PlayPeriods(const BetweenPeriods& between, size_t* atCommit = nullptr)
{
    Ds3dClient rig;
    HANDLE pin = rig.streams.Open(DsoundMono(KSDSOUND_BUFFER_CTRL_3D, 48000));
    EXPECT_NE(pin, nullptr);
    if (pin == nullptr) {
        return {};
    }
    rig.Allocate(pin, kFirstListener);
    EXPECT_EQ(rig.Buffer(pin, 8, KSPROPERTY_TYPE_SET, Ulongs({0})).Error, 0u);
    EXPECT_EQ(rig.Buffer(pin, 1, KSPROPERTY_TYPE_SET, Floats({1, 0, 0})).Error, 0u);
    QueuedWrite write(pin, Noise16(9600));
    rig.streams.Run(pin);
    for (ULONG period = 0; period < kBatchPeriods; ++period) {
        if (period == kBatchCommit && atCommit != nullptr) {
            *atCommit = rig.streams.Sink()->Frames();
        }
        between(rig, pin, period);
        rig.streams.RunPeriods(1);
    }
    Played played{rig.streams.Sink()->Channel(0), rig.streams.Sink()->Channel(1)};
    rig.streams.Close(pin);
    write.Join();
    return played;
}

// The listener moved to (2, 0, 0) and the voice to (1, 0, 2): it is heard on the left, further away.
void MoveListenerAndVoice(Ds3dClient& rig, HANDLE pin)
{
    EXPECT_EQ(rig.Listener(pin, 1, KSPROPERTY_TYPE_SET, Floats({2, 0, 0})).Error, 0u);
    EXPECT_EQ(rig.Buffer(pin, 1, KSPROPERTY_TYPE_SET, Floats({1, 0, 2})).Error, 0u);
}

// Under a batch the listener's and the voice's changes read back at once but the card hears none of them;
// when the batch ends it hears all of them in the same period, exactly as if they had been made then.
TEST_F(Ds3dPlacementTest, ABatchIsHeardWholeOnlyOnceItEnds)
{
    const Played still = PlayPeriods([](Ds3dClient&, HANDLE, ULONG) {});
    size_t atCommit = 0;
    const Played batched = PlayPeriods(
        [](Ds3dClient& rig, HANDLE pin, ULONG period) {
            if (period == kBatchStart) {
                ASSERT_EQ(rig.Listener(pin, kBatch, KSPROPERTY_TYPE_SET, Ulongs({1})).Error, 0u);
                MoveListenerAndVoice(rig, pin);
                EXPECT_EQ(rig.Get(pin, KSPROPSETID_DirectSound3DListener, 1, 12), Floats({2, 0, 0}));
                EXPECT_EQ(rig.Get(pin, KSPROPSETID_DirectSound3DBuffer, 1, 12), Floats({1, 0, 2}));
            } else if (period == kBatchCommit) {
                ASSERT_EQ(rig.Listener(pin, kBatch, KSPROPERTY_TYPE_SET, Ulongs({0})).Error, 0u);
            }
        },
        &atCommit);
    const Played atOnce = PlayPeriods([](Ds3dClient& rig, HANDLE pin, ULONG period) {
        if (period == kBatchCommit) {
            MoveListenerAndVoice(rig, pin);
        }
    });
    ASSERT_GT(atCommit, 0u);
    ASSERT_EQ(batched.Left.size(), still.Left.size());
    ASSERT_GT(batched.Left.size(), atCommit);
    // Nothing before the commit: what the card had played by then is the unmoved scene's.
    EXPECT_TRUE(std::equal(still.Left.begin(), still.Left.begin() + atCommit, batched.Left.begin()));
    EXPECT_TRUE(std::equal(still.Right.begin(), still.Right.begin() + atCommit, batched.Right.begin()));
    // Everything after: the same as both changes made at the commit, sample for sample, and not the
    // unmoved scene.
    EXPECT_EQ(batched.Left, atOnce.Left);
    EXPECT_EQ(batched.Right, atOnce.Right);
    EXPECT_NE(batched.Left, still.Left);
    // The voice is now on the listener's left.
    const std::vector<double> tailLeft(batched.Left.end() - 2048, batched.Left.end());
    const std::vector<double> tailRight(batched.Right.end() - 2048, batched.Right.end());
    EXPECT_GT(Rms(tailLeft), Rms(tailRight));
}

}  // namespace

