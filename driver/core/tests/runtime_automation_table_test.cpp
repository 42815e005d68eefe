/*
 * Checks how a flat AutomationTable of items becomes a RuntimeAutomationTable grouped into sets by
 * GUID, and how such tables are searched, merged and copied. BuildSets fills a table, MergeSets
 * lays a second one over it, AssignSets makes a separate copy and FreeSets gives the arrays back.
 * Order is part of the contract, since lookups take the first match. The tables own their arrays,
 * so each one has to be freed on its own.
 */
#include <gtest/gtest.h>

#include "driver/core/base/descriptor_pool.h"
#include "driver/core/ks/runtime_automation_table.h"

namespace {

constexpr GUID kSetA{0xA, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr GUID kSetB{0xB, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
constexpr GUID kSetC{0xC, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}};

// The handlers are told apart by address and are not called here. Their different return values
// keep a linker that folds identical functions from giving both one address.
NTSTATUS HandlerOne(PropertyRequest*) { return 1; }
NTSTATUS HandlerTwo(PropertyRequest*) { return 2; }

// The destructor frees both tables even when an ASSERT ends a test early. FreeSets must therefore
// accept a table that was not filled, as source is in the first test, and one that was already
// freed, as target is in the copy test.
struct TableFixture : ::testing::Test {
    ~TableFixture() override
    {
        target.FreeSets();
        source.FreeSets();
    }
    RuntimeAutomationTable target{};
    RuntimeAutomationTable source{};
};

TEST_F(TableFixture, BuildSetsGroupsItemsBySetInOrderOfFirstAppearance)
{
    // The sets alternate, so grouping has to gather items that are not adjacent. B appears first
    // and becomes set 0 with ids 7 and 3; A becomes set 1 with ids 1 and 0. Neither sets nor ids
    // are sorted.
    const PropertyItem items[] = {
        {&kSetB, 7, 1, HandlerOne}, {&kSetA, 1, 3, HandlerOne}, {&kSetB, 3, 2, HandlerTwo}, {&kSetA, 0, 1, HandlerTwo}};
    const PropertyItem events[] = {{&kSetC, 4, 0x203, HandlerTwo}};
    // Three pairs of count and array: properties, methods, events. Each kind is grouped into its
    // own list of sets.
    const AutomationTable table{4, items, 0, nullptr, 1, events};
    ASSERT_EQ(target.BuildSets(&table), STATUS_SUCCESS);

    ASSERT_EQ(target.PropertySetCount, 2u);
    EXPECT_EQ(target.PropertySets[0].Set, kSetB);
    ASSERT_EQ(target.PropertySets[0].ItemCount, 2u);
    EXPECT_EQ(target.PropertySets[0].Items[0].Id, 7u);
    EXPECT_EQ(target.PropertySets[0].Items[1].Id, 3u);
    EXPECT_EQ(target.PropertySets[0].Items[1].Handler, HandlerTwo);
    EXPECT_EQ(target.PropertySets[1].Set, kSetA);
    EXPECT_EQ(target.PropertySets[1].Items[0].Id, 1u);
    EXPECT_EQ(target.PropertySets[1].Items[1].Id, 0u);
    EXPECT_EQ(target.MethodSetCount, 0u);
    // A kind without items gets a null pointer, not a zero-length array.
    EXPECT_EQ(target.MethodSets, nullptr);
    ASSERT_EQ(target.EventSetCount, 1u);
    EXPECT_EQ(target.EventSets[0].Items[0].Flags, 0x203u);
}

TEST_F(TableFixture, LookupNeedsTheIdAndASharedVerb)
{
    // The same id appears twice with different verb bits, and both items are kept as separate
    // entries.
    const PropertyItem items[] = {{&kSetA, 5, 2, HandlerOne}, {&kSetA, 5, 1, HandlerTwo}};
    const AutomationTable table{2, items, 0, nullptr, 0, nullptr};
    ASSERT_EQ(target.BuildSets(&table), STATUS_SUCCESS);
    const PropertySet* set = FindPropertySet(target.PropertySets, target.PropertySetCount, kSetA);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(FindPropertySet(target.PropertySets, target.PropertySetCount, kSetB), nullptr);
    EXPECT_EQ(FindRuntimeItem(*set, 5, 1)->Handler, HandlerTwo);  // a get skips the set-only item
    // Verbs 3 share a bit with both items, so the first in order is returned.
    EXPECT_EQ(FindRuntimeItem(*set, 5, 3)->Handler, HandlerOne);
    // The id matches, but 0x200 shares no bit with flags 2 or 1.
    EXPECT_EQ(FindRuntimeItem(*set, 5, 0x200), nullptr);
    EXPECT_EQ(FindRuntimeItem(*set, 6, 1), nullptr);
}

TEST_F(TableFixture, MergeReplacesEqualIdsAppendsNewOnesAndNewSets)
{
    const PropertyItem live[] = {{&kSetA, 1, 1, HandlerOne}, {&kSetA, 2, 1, HandlerOne}, {&kSetB, 0, 1, HandlerOne}};
    // C comes first in the overlay, yet the merged order is A, B, C: sets already in the target
    // keep their place and new ones go to the end. Inside A, id 1 is replaced where it stands and
    // id 3 is appended, giving 1, 2, 3.
    const PropertyItem overlay[] = {{&kSetC, 9, 1, HandlerTwo}, {&kSetA, 3, 1, HandlerTwo}, {&kSetA, 1, 2, HandlerTwo}};
    const AutomationTable liveTable{3, live, 0, nullptr, 0, nullptr};
    const AutomationTable overlayTable{3, overlay, 0, nullptr, 0, nullptr};
    ASSERT_EQ(target.BuildSets(&liveTable), STATUS_SUCCESS);
    ASSERT_EQ(source.BuildSets(&overlayTable), STATUS_SUCCESS);
    ASSERT_EQ(target.MergeSets(source), STATUS_SUCCESS);

    ASSERT_EQ(target.PropertySetCount, 3u);
    const PropertySet& a = target.PropertySets[0];
    ASSERT_EQ(a.ItemCount, 3u);
    EXPECT_EQ(a.Items[0].Id, 1u);
    EXPECT_EQ(a.Items[0].Handler, HandlerTwo);  // the overlay wins
    // The whole item is replaced. Combining the flags of both would have given 3.
    EXPECT_EQ(a.Items[0].Flags, 2u);
    EXPECT_EQ(a.Items[1].Id, 2u);
    EXPECT_EQ(a.Items[2].Id, 3u);
    EXPECT_EQ(target.PropertySets[1].Set, kSetB);
    EXPECT_EQ(target.PropertySets[2].Set, kSetC);
    EXPECT_EQ(target.PropertySets[2].Items[0].Handler, HandlerTwo);
}

TEST_F(TableFixture, MergeIntoAnEmptyTableCopiesAndAssignIsDeep)
{
    const PropertyItem overlay[] = {{&kSetC, 9, 1, HandlerTwo}};
    const AutomationTable overlayTable{1, overlay, 0, nullptr, 1, overlay};
    ASSERT_EQ(source.BuildSets(&overlayTable), STATUS_SUCCESS);
    ASSERT_EQ(target.MergeSets(source), STATUS_SUCCESS);
    ASSERT_EQ(target.PropertySetCount, 1u);
    // The merge into an empty table must make its own arrays. Shared ones would be freed twice by
    // the fixture, once for each table.
    EXPECT_NE(target.PropertySets, source.PropertySets);
    EXPECT_EQ(target.EventSetCount, 1u);

    RuntimeAutomationTable copy{};
    ASSERT_EQ(copy.AssignSets(target), STATUS_SUCCESS);
    // Freed before the copy is read, so a copy that still pointed into target's arrays would not
    // go unnoticed.
    target.FreeSets();
    ASSERT_EQ(copy.PropertySetCount, 1u);
    EXPECT_EQ(copy.PropertySets[0].Items[0].Id, 9u);
    // This table is local and not covered by the fixture's destructor, so it has to be freed here.
    copy.FreeSets();
    EXPECT_TRUE(copy.IsEmpty());
}

TEST_F(TableFixture, AnItemlessSetMergesWithoutChangingItems)
{
    const PropertyItem live[] = {{&kSetA, 1, 1, HandlerOne}};
    const AutomationTable liveTable{1, live, 0, nullptr, 0, nullptr};
    ASSERT_EQ(target.BuildSets(&liveTable), STATUS_SUCCESS);
    // BuildSets derives its sets from items, so a set without items is put together by hand. The
    // array comes from the descriptor allocator because the fixture hands it to FreeSets. Only the
    // GUIDs are filled in below: the test relies on the item counts and pointers starting at zero.
    source.PropertySets = AllocDescriptorArray<PropertySet>(2);
    source.PropertySetCount = 2;
    source.PropertySets[0].Set = kSetA;
    source.PropertySets[1].Set = kSetB;
    ASSERT_EQ(target.MergeSets(source), STATUS_SUCCESS);
    ASSERT_EQ(target.PropertySetCount, 2u);
    EXPECT_EQ(target.PropertySets[0].ItemCount, 1u);
    // A set unknown to the target is added even though it brings no items.
    EXPECT_EQ(target.PropertySets[1].ItemCount, 0u);
    EXPECT_EQ(target.PropertySets[1].Items, nullptr);
}

}  // namespace
