/*
 * Compares the filter the driver builds over the simulated card with the card itself. Opening a
 * client handle creates the filter; the tests then read its descriptor, or send requests through
 * the handle and look at what the card recorded. Pins, ranges, nodes and connections must mirror
 * the card's topology, while property requests, pin creates and writes must arrive on the lower
 * handles the driver holds. The card's records grow with every request, so the latest one is read
 * straight after the call it belongs to.
 */
#include "driver/core/streams/ks_filter.h"

#include <gtest/gtest.h>

#include <cstring>

#include "driver/core/streams/pass_through_pin.h"
#include "rig/core/tests/card_stack.h"

namespace {

using namespace card_test;

// Returns null when the table does not have the set, which the callers use to test for presence.
const PropertySet* FindSet(const RuntimeAutomationTable& table, const GUID& set)
{
    return FindPropertySet(table.PropertySets, table.PropertySetCount, set);
}

TEST(KsFilter, MirrorsTheCardsPinsRangesNodesConnectionsAndCategories)
{
    // The whole comparison runs twice, because ranges of odd sizes would expose a copy that
    // assumes a fixed size or spacing.
    for (bool odd : {false, true}) {
        SCOPED_TRACE(odd);
        CardConfig config;
        config.OddRangeSizes = odd;
        CardStack stack(config);
        ASSERT_EQ(stack.Start(), STATUS_SUCCESS);
        ASSERT_NE(stack.Open(u"Wave"), nullptr);
        CKsFilter* filter = stack.Filter();
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(filter->OpenStatus(), STATUS_SUCCESS);
        EXPECT_TRUE(CUnicodeString::EqualsNoCase(filter->Name(), CUnicodeString(u"\\Wave", CUnicodeString::kMeasure)));

        CFilterDescriptor& d = filter->Descriptor();
        const CCardTopology& card = stack.rig.Card().Topology();
        // Has to be an ASSERT: the loop below uses the same id to index both the descriptor and
        // the card.
        ASSERT_EQ(d.PinCount, card.PinCount());
        for (ULONG id = 0; id < d.PinCount; ++id) {
            SCOPED_TRACE(id);
            const PinDescriptor& pin = d.Pins[id];
            const CardPinDescription& own = card.Pin(id);
            EXPECT_EQ(pin.DataFlow, own.DataFlow);
            EXPECT_EQ(pin.Communication, own.Communication);
            EXPECT_EQ(pin.Category, own.Category);
            EXPECT_EQ(pin.InstancesPossible, own.InstancesPossible);
            EXPECT_EQ(std::u16string(pin.Name.Buffer, pin.Name.Length / 2), own.Name);
            EXPECT_EQ(pin.PhysicalConnection.Length, 0u);  // the card does not answer it
            ASSERT_EQ(pin.InterfaceCount, 1u);
            EXPECT_EQ(pin.Interfaces[0].Set, KSINTERFACESETID_Standard);
            ASSERT_EQ(pin.MediumCount, 1u);
            ASSERT_EQ(pin.DataRangeCount, own.Ranges.size());
            // Compares the card's full range size byte for byte, so anything after the common
            // header must have been copied too.
            for (ULONG r = 0; r < pin.DataRangeCount; ++r)
                EXPECT_EQ(std::memcmp(pin.DataRanges[r], own.Ranges[r].data(), own.Ranges[r].size()), 0);
        }
        ASSERT_EQ(d.NodeCount, 3u);
        EXPECT_EQ(d.Nodes[0].Type, KSNODETYPE_VOLUME);
        EXPECT_EQ(d.Nodes[2].Type, KSNODETYPE_DAC);
        EXPECT_EQ(std::u16string(d.Nodes[1].Name.Buffer, d.Nodes[1].Name.Length / 2), u"DAC");
        EXPECT_NE(FindSet(d.Nodes[0].Automation, KSPROPSETID_Audio), nullptr);
        ASSERT_EQ(d.ConnectionCount, card.Connections().size());
        // A connection is four ULONGs, a node and a pin at either end, hence 16 bytes each.
        EXPECT_EQ(std::memcmp(d.Connections, card.Connections().data(), d.ConnectionCount * 16), 0);
        ASSERT_EQ(d.CategoryCount, 2u);
        EXPECT_EQ(d.Categories[1], KSCATEGORY_RENDER);

        // The card's own set is known without items; the sets the driver serves keep the driver's items.
        const PropertySet* control = FindSet(d.Automation, kSimCardControlSet);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->ItemCount, 0u);
        const PropertySet* pinSet = FindSet(d.Automation, KSPROPSETID_Pin);
        ASSERT_NE(pinSet, nullptr);
        EXPECT_GT(pinSet->ItemCount, 0u);
    }
}

TEST(KsFilter, ACardSetWithNoItemsAnswersSetSupportAndItsRequestsReachTheCard)
{
    CardStack stack;
    ASSERT_EQ(stack.Start(), STATUS_SUCCESS);
    HANDLE filter = stack.Open(u"Wave");
    ASSERT_NE(filter, nullptr);
    // A null set GUID with the set support flag asks for the list of supported sets, which comes
    // back as an array of 16-byte GUIDs.
    KSPROPERTY support{GUID_NULL, 0, KSPROPERTY_TYPE_SETSUPPORT};
    std::vector<BYTE> sets = Fetch(filter, &support, sizeof(support));
    ASSERT_EQ(sets.size() % 16, 0u);
    bool listed = false;
    // Accepts the set at any position, since the order of the list is not part of the check.
    for (size_t i = 0; i < sets.size(); i += 16) listed |= std::memcmp(sets.data() + i, &kSimCardControlSet, 16) == 0;
    EXPECT_TRUE(listed);

    ULONG value = 42;
    // The driver has no item for this set, so the value can reach the card only if the request is
    // forwarded.
    ASSERT_TRUE(Property(filter, kSimCardControlSet, 0, KSPROPERTY_TYPE_SET, &value, 4).Ok);
    EXPECT_EQ(stack.rig.Card().ControlValue(), 42u);
    const CardRequestRecord seen = stack.rig.Card().Requests().back();
    EXPECT_EQ(seen.Set, kSimCardControlSet);
    EXPECT_EQ(seen.File, stack.Filter()->LowerFileObject());  // on the card's own filter handle
}

TEST(KsFilter, LowerDataIntersectionAsksTheCardAndLearnsTheSize)
{
    CardConfig config;
    config.Preferred = {KSDATAFORMAT_SUBTYPE_PCM, 6, 0x3F, 16, 16, 48000, true};
    CardStack stack(config);
    ASSERT_EQ(stack.Start(), STATUS_SUCCESS);
    ASSERT_NE(stack.Open(u"Wave"), nullptr);
    // Up to 8 channels, 16 to 32 bits and 44100 to 192000 Hz, so the card's preferred six channels
    // at 16 bits and 48000 Hz lie inside the range.
    KSDATARANGE_AUDIO range{{sizeof(KSDATARANGE_AUDIO), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM,
                             KSDATAFORMAT_SPECIFIER_WAVEFORMATEX},
                            8, 16, 32, 44100, 192000};
    const KSDATARANGE* ranges[] = {&range.DataRange};
    ULONG_PTR size = 0;
    // A null buffer of length 0 is the size query. The answer of 104 is the 64-byte KSDATAFORMAT
    // plus the 40-byte WAVEFORMATEXTENSIBLE.
    EXPECT_EQ(stack.Filter()->LowerDataIntersection(kRenderPin, ranges, 1, nullptr, 0, &size), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(size, 104u);
    BYTE answer[104];
    ASSERT_EQ(stack.Filter()->LowerDataIntersection(kRenderPin, ranges, 1, answer, sizeof(answer), &size), STATUS_SUCCESS);
    CardFormat chosen;
    ASSERT_EQ(ParseWaveDataFormat(reinterpret_cast<KSDATAFORMAT*>(answer), 104, &chosen), STATUS_SUCCESS);
    // 0x3F has six bits set, one for each preferred channel, so the format came from the card and
    // was not made up from the range.
    EXPECT_EQ(chosen.ChannelMask, 0x3Fu);
}

TEST(KsFilter, PassThroughPinReplaysTheCreateAndForwardsWrites)
{
    // Declared before the stack so that it outlives it. Time moves only when the test advances it,
    // which makes the end of the write exact.
    kernel_host::ManualClockScope manual;
    CardStack stack;
    ASSERT_EQ(stack.Start(), STATUS_SUCCESS);
    HANDLE filter = stack.Open(u"Wave");
    ASSERT_NE(filter, nullptr);
    KSDATAFORMAT_WAVEFORMATEX format = PcmFormat(2, 48000, 16);
    DWORD error = 0;
    HANDLE pin = CreatePin(filter, kRenderPin, &format, sizeof(format), &error);
    ASSERT_NE(pin, nullptr) << error;
    stack.Keep(pin);

    // The card saw the client's own create name, on the filter the driver opened.
    KSPIN_CONNECT connect{};
    connect.Interface = {KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0};
    connect.Medium = {KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0};
    connect.PinId = kRenderPin;
    connect.Priority = {KSPRIORITY_NORMAL, 1};
    std::u16string name = KsPinCreateName(connect, format.DataFormat);
    const CardCreateRecord created = stack.rig.Card().Creates().back();
    ASSERT_TRUE(created.Pin);
    EXPECT_EQ(created.Status, STATUS_SUCCESS);
    // The recorded name is in bytes and the expected one in UTF-16 units, hence the factor of two.
    ASSERT_EQ(created.Name.size(), name.size() * 2);
    EXPECT_EQ(std::memcmp(created.Name.data(), name.data(), created.Name.size()), 0);
    EXPECT_EQ(created.File->RelatedFileObject, stack.Filter()->LowerFileObject());

    // Its state, format and writes go to the card's pin.
    ASSERT_TRUE(SetState(pin, KSSTATE_RUN).Ok);
    auto cardPin = stack.rig.Card().LatestPin(kRenderPin);
    EXPECT_EQ(cardPin->State(), KSSTATE_RUN);
    const LONGLONG start = kernel_host::VirtualClock::Now();
    Writer write(pin, Ramp16(128, 2, 5));
    // The write runs alongside the test until Join, so the clock may move only once the card holds
    // the data; otherwise the period could pass before there was anything to play.
    ASSERT_TRUE(stack.rig.Card().WaitForWrites(kRenderPin, 1));
    // Advance takes a distance, so the current time is subtracted from the target. 128 frames at
    // 48000 Hz are 128 * 10000000 / 48000 = 26666 units of 100 ns, about 2.7 ms.
    kernel_host::VirtualClock::Advance(start + 128 * 10000000LL / 48000 - kernel_host::VirtualClock::Now());
    EXPECT_TRUE(write.Join().Ok);
    std::vector<double> right = stack.rig.Card().MemorySink(kRenderPin)->Channel(1);
    ASSERT_EQ(right.size(), 128u);
    // The ramp starts at 5 and runs across the interleaved channels, so the first frame holds 5
    // and 6 and the right channel starts with 6, scaled by 32768.
    EXPECT_EQ(right[0], 6 / 32768.0);

    ULONG reset = KSRESET_BEGIN;
    EXPECT_TRUE(Ioctl(pin, IOCTL_KS_RESET_STATE, &reset, 4, nullptr, 0).Ok);
    ASSERT_FALSE(stack.rig.Card().Resets().empty());
    EXPECT_EQ(stack.rig.Card().Resets().back().Value, static_cast<ULONG>(KSRESET_BEGIN));
}

TEST(KsFilter, OnlyTheFirstPinOfAnIdLearnsTheCardPinsSets)
{
    CardStack stack;
    ASSERT_EQ(stack.Start(), STATUS_SUCCESS);
    HANDLE filter = stack.Open(u"Wave");
    ASSERT_NE(filter, nullptr);
    KSDATAFORMAT_WAVEFORMATEX format = PcmFormat(2, 48000, 16);
    // Counts over the card's whole history, not since the last call, so an unchanged result means
    // no new set support request reached a pin.
    auto pinSetSupports = [&] {
        int count = 0;
        for (const CardRequestRecord& seen : stack.rig.Card().Requests())
            count += seen.OnPin && (seen.Flags & KSPROPERTY_TYPE_SETSUPPORT) ? 1 : 0;
        return count;
    };
    for (int i = 0; i < 2; ++i) {
        DWORD error = 0;
        HANDLE pin = CreatePin(filter, kRenderPin, &format, sizeof(format), &error);
        ASSERT_NE(pin, nullptr) << error;
        stack.Keep(pin);
        // Stays at 2 in the second round: the second pin uses the sets already stored with the pin
        // id.
        EXPECT_EQ(pinSetSupports(), 2);  // the size probe and the fetch, both for the first pin
    }
    const RuntimeAutomationTable& learned = stack.Filter()->Descriptor().Pins[kRenderPin].Automation;
    EXPECT_NE(FindSet(learned, KSPROPSETID_Connection), nullptr);
    EXPECT_NE(FindSet(learned, kSimCardControlSet), nullptr);
}

TEST(KsFilter, AFailedLowerPinCreateFailsTheClientsCreateWithTheCardsStatus)
{
    CardStack stack;
    ASSERT_EQ(stack.Start(), STATUS_SUCCESS);
    HANDLE filter = stack.Open(u"Wave");
    ASSERT_NE(filter, nullptr);
    // The format is well formed, so the refusal comes from the card and not from a check of the
    // structure.
    KSDATAFORMAT_WAVEFORMATEX format = PcmFormat(2, 22050, 16);  // below the card's rates
    DWORD error = 0;
    EXPECT_EQ(CreatePin(filter, kRenderPin, &format, sizeof(format), &error), nullptr);
    // The handle is opened through the Win32 layer, which reports the card's NTSTATUS as its DOS
    // error.
    EXPECT_EQ(error, RtlNtStatusToDosError(STATUS_NO_MATCH));
    // A failed create must not leave an instance counted, or it would use up one of the pin's
    // possible instances.
    EXPECT_EQ(stack.Filter()->InstanceCount(kRenderPin), 0u);
}

} // namespace
