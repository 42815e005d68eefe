#include "driver/control/listener_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "driver/control/effect_slot_host.h"
#include "driver/control/tests/test_slot_effects.h"
#include "driver/control/voice_params.h"
#include "driver/core/device/startup.h"
#include "driver/engine/period_buffer.h"
#include "driver/engine/render_engine.h"
#include "driver/engine/testing/test_nodes.h"
#include "platform/wdm/pool.h"

namespace {

constexpr ULONG kEnginePeriod = 30000;

// Slots on an engine with test effects, and the list on the slots, as the engine's per-period model.
class ListenerContextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitOrb4SlotDefaults();
        InitOrb5SlotDefaults();
        ASSERT_EQ(status, STATUS_SUCCESS);
        SampleFormat format{48000, SampleTypeFloat, 2, 0x3};
        ASSERT_EQ(engine.RequestFormat(format), STATUS_SUCCESS);
        host = std::make_unique<CEffectSlotHost>(engine);
        list = std::make_unique<CListenerContextList>(host.get());
        engine.Settings.AttachModel(list.get());
    }
    void TearDown() override
    {
        engine.Settings.DetachModel(list.get());
        list.reset();
        host.reset();
        EXPECT_EQ(TestSlotEffect::Live.load(), 0);
    }
    CEffectSlot& Slot(ULONG i) { return *host->GetSlot(i); }
    TestSlotEffect* EffectIn(ULONG i) { return static_cast<TestSlotEffect*>(Slot(i).Effect); }
    // The context of the id, its reference dropped at once (the list or a voice keeps it).
    CListenerContext* Context(LONGLONG id)
    {
        CListenerContext* context = list->Find(id);
        if (context != nullptr) {
            context->Release();
        }
        return context;
    }
    // One period of the engine, which runs the list's update.
    void RenderPeriod()
    {
        CPeriodBuffer output;
        ASSERT_EQ(output.Allocate(144 * 2, 48), STATUS_SUCCESS);
        RenderBuffer buffer = output.Buffer;
        buffer.Frames = 144;
        ASSERT_EQ(engine.Render(buffer, PeriodContext(0)), STATUS_SUCCESS);
    }
    void TakeSlotChanges()
    {
        for (ULONG i = 0; i < CEffectSlotHost::SlotCount; ++i) {
            Slot(i).ChangeMask.TakeChanges();
        }
    }
    ULONG ChangedSlots()
    {
        ULONG mask = 0;
        for (ULONG i = 0; i < CEffectSlotHost::SlotCount; ++i) {
            mask |= (Slot(i).ChangeMask.Pending() & 1) << i;
        }
        return mask;
    }

    TestEffectClasses classes;
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    CRenderEngine engine{kEnginePeriod, false, &status};
    CTestSinkNode sink{&engine};
    std::unique_ptr<CEffectSlotHost> host;
    std::unique_ptr<CListenerContextList> list;
};

TEST_F(ListenerContextTest, AddFindRemove)
{
    EXPECT_EQ(list->Find(5), nullptr);
    EXPECT_EQ(list->Remove(5), 0);
    ASSERT_EQ(list->Add(5), 1);
    ASSERT_EQ(list->Add(-7), 1);
    CListenerContext* five = list->Find(5);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->GetListenerId(), 5);
    EXPECT_EQ(five->GetApiVersion(), ApiVersionNone);
    EXPECT_EQ(five->ChangeMask.Pending(), 3u) << "listener and version changed at start";
    EXPECT_EQ(Context(-7)->GetListenerId(), -7);
    five->Release();
    EXPECT_EQ(list->Remove(5), 1);
    EXPECT_EQ(list->Find(5), nullptr) << "the freed listener has no context";
    EXPECT_EQ(list->Remove(5), 0);
    EXPECT_NE(Context(-7), nullptr);
    EXPECT_EQ(list->GetCount(), 1u);
}

TEST_F(ListenerContextTest, AFailedAllocationChangesNothing)
{
    kernel_host::FailNextPoolAllocations(1);
    EXPECT_EQ(list->Add(5), 0);
    EXPECT_EQ(kernel_host::PendingPoolFailures(), 0u);
    EXPECT_EQ(list->Find(5), nullptr);
    EXPECT_EQ(list->GetCount(), 0u);
    EXPECT_EQ(list->Add(5), 1);
    EXPECT_NE(Context(5), nullptr);
}

// A second allocation of a listener keeps its context, with its state and voices.
TEST_F(ListenerContextTest, AllocatingAnExistingIdAgainKeepsItsContext)
{
    ASSERT_EQ(list->Add(9), 1);
    CListenerContext* first = Context(9);
    first->SetApiVersion(ApiVersionOrb4);
    CVoiceParams voice;
    ASSERT_TRUE(first->AddVoice(voice));
    EXPECT_EQ(list->Add(9), 1);
    EXPECT_EQ(list->GetCount(), 1u);
    EXPECT_EQ(Context(9), first);
    EXPECT_EQ(first->GetApiVersion(), ApiVersionOrb4);
    EXPECT_EQ(first->GetVoiceCount(), 1u);
    // One release of the listener frees it.
    EXPECT_EQ(list->Remove(9), 1);
    EXPECT_EQ(list->Find(9), nullptr);
    EXPECT_EQ(voice.GetContext(), nullptr);
}

// The list's reference keeps a context through its voices coming and going.
TEST_F(ListenerContextTest, AContextOutlivesItsLastVoiceWhileTheListenerIsHeld)
{
    ASSERT_EQ(list->Add(1), 1);
    CListenerContext* context = Context(1);
    {
        CVoiceParams voice;
        ASSERT_TRUE(context->AddVoice(voice));
        CListenerContext* held = voice.GetContext();
        EXPECT_EQ(held, context);
        held->Release();
        EXPECT_EQ(context->GetVoiceCount(), 1u);
    }
    EXPECT_EQ(Context(1), context) << "still found after its only voice went";
    EXPECT_EQ(context->GetVoiceCount(), 0u);
    CVoiceParams again;
    EXPECT_TRUE(context->AddVoice(again));
    EXPECT_EQ(list->Remove(1), 1);
}

TEST_F(ListenerContextTest, VoicesAttachOnceAndLeaveWhenTheListenerIsFreed)
{
    ASSERT_EQ(list->Add(1), 1);
    ASSERT_EQ(list->Add(2), 1);
    CListenerContext* one = Context(1);
    CListenerContext* two = Context(2);
    CVoiceParams a;
    CVoiceParams b;
    EXPECT_EQ(a.ChangeMask.Pending(), 0u);
    ASSERT_TRUE(one->AddVoice(a));
    EXPECT_EQ(a.ChangeMask.Pending(), CVoiceParams::ReevaluateBit) << "attaching re-evaluates the voice";
    EXPECT_FALSE(two->AddVoice(a)) << "a voice never moves to another context";
    EXPECT_FALSE(one->AddVoice(a)) << "nor joins its own twice";
    ASSERT_TRUE(one->AddVoice(b));
    EXPECT_EQ(one->GetVoiceCount(), 2u);
    EXPECT_EQ(two->GetVoiceCount(), 0u);

    // A voice that leaves is detached; the other stays.
    one->RemoveVoice(a);
    EXPECT_EQ(a.GetContext(), nullptr);
    EXPECT_EQ(one->GetVoiceCount(), 1u);
    one->RemoveVoice(a); // no longer here: nothing happens
    EXPECT_EQ(one->GetVoiceCount(), 1u);
    ASSERT_TRUE(two->AddVoice(a)) << "a detached voice may attach again";

    // The freed listener detaches its voices and takes no new one through a reference found before.
    CListenerContext* found = list->Find(1);
    ASSERT_EQ(list->Remove(1), 1);
    EXPECT_EQ(b.GetContext(), nullptr);
    CVoiceParams late;
    EXPECT_FALSE(found->AddVoice(late));
    EXPECT_EQ(late.GetContext(), nullptr);
    found->Release();
    EXPECT_EQ(list->Find(1), nullptr);
}

// Each version's default routing is applied once in a context's life; a switch back applies nothing.
TEST_F(ListenerContextTest, EachVersionsRoutingIsAppliedOnce)
{
    ASSERT_EQ(list->Add(1), 1);
    CListenerContext* context = Context(1);
    context->ChangeMask.TakeChanges();
    context->SetApiVersion(ApiVersionOrb4);
    ASSERT_NE(EffectIn(0), nullptr);
    TestSlotEffect* reverb = EffectIn(0);
    EXPECT_EQ(reverb->TakeResets(), std::vector<LONG>{4});
    EXPECT_EQ(EffectIn(1)->TakeResets(), std::vector<LONG>{4});
    EXPECT_EQ(context->ChangeMask.Pending(), CListenerContext::ApiVersionChanged);
    context->SetApiVersion(ApiVersionOrb3);
    EXPECT_EQ(reverb->TakeResets(), std::vector<LONG>{3});
    context->ChangeMask.TakeChanges();
    context->SetApiVersion(ApiVersionOrb4);
    context->SetApiVersion(ApiVersionOrb3);
    context->SetApiVersion(ApiVersionOrb3);
    EXPECT_TRUE(reverb->TakeResets().empty());
    EXPECT_TRUE(EffectIn(1)->TakeResets().empty());
    EXPECT_EQ(context->GetApiVersion(), ApiVersionOrb3);
    EXPECT_EQ(context->GetVersionsUsed(), (1u << 4) | (1u << 3));
    EXPECT_EQ(context->ChangeMask.Pending(), CListenerContext::ApiVersionChanged);

    // Another context has its own history, but joins a version in use without resetting the slots that
    // the other's clients set up; a version no other context uses is applied at its first use.
    ASSERT_EQ(list->Add(2), 1);
    Context(2)->SetApiVersion(ApiVersionOrb3);
    EXPECT_TRUE(reverb->TakeResets().empty());
    EXPECT_EQ(Context(2)->GetVersionsUsed(), 1u << 3);
    ASSERT_EQ(list->Remove(1), 1);
    Context(2)->SetApiVersion(ApiVersionOrb4);
    EXPECT_EQ(reverb->TakeResets(), std::vector<LONG>{4});
    EXPECT_EQ(EffectIn(1)->TakeResets(), std::vector<LONG>{4});
}

// A listener change marks slot 0 under versions 1 to 3 and 6, all four under 4 and 5, none under 0.
TEST_F(ListenerContextTest, APeriodMarksTheSlotsOfTheActiveVersion)
{
    ASSERT_EQ(list->Add(1), 1);
    CListenerContext* context = Context(1);
    struct Case {
        ULONG version;
        ULONG slots;
    };
    for (const Case& c :
         {Case{0, 0}, Case{1, 1}, Case{2, 1}, Case{3, 1}, Case{4, 0xF}, Case{5, 0xF}, Case{6, 1}, Case{7, 0}}) {
        SCOPED_TRACE(c.version);
        context->SetApiVersion(c.version);
        context->MarkChanged(CListenerContext::ListenerChanged);
        TakeSlotChanges();
        list->UpdateAll();
        EXPECT_EQ(ChangedSlots(), c.slots);
        EXPECT_EQ(context->ChangeMask.Pending(), 0u);
        EXPECT_EQ(context->ChangeMask.Latched() & CListenerContext::ListenerChanged, 1u);

        // A version change alone marks no slot.
        TakeSlotChanges();
        context->SetApiVersion(c.version == 4 ? 5 : 4);
        context->ChangeMask.TakeChanges();
        context->SetApiVersion(c.version);
        list->UpdateAll();
        EXPECT_EQ(context->ChangeMask.Latched(), CListenerContext::ApiVersionChanged);
        EXPECT_EQ(ChangedSlots(), 0u);
    }
}

// The engine's period runs the pass before the slots update, so a listener change reaches slot 0's effect
// in the same period.
TEST_F(ListenerContextTest, TheEnginesPeriodTakesTheContextsChanges)
{
    ASSERT_EQ(list->Add(1), 1);
    CListenerContext* context = Context(1);
    context->SetApiVersion(ApiVersionI3dl2);
    ASSERT_NE(EffectIn(0), nullptr);
    RenderPeriod();
    const int applied = EffectIn(0)->Applied.load();
    EXPECT_EQ(context->ChangeMask.Pending(), 0u);
    RenderPeriod();
    EXPECT_EQ(EffectIn(0)->Applied.load(), applied) << "nothing changed";
    context->MarkChanged(CListenerContext::ListenerChanged);
    RenderPeriod();
    EXPECT_EQ(EffectIn(0)->Applied.load(), applied + 1);
    EXPECT_EQ(context->ChangeMask.Latched(), CListenerContext::ListenerChanged);
}

TEST_F(ListenerContextTest, TheLastVersionedContextToGoReturnsTheSlotsToVersionZero)
{
    ASSERT_EQ(list->Add(1), 1);
    ASSERT_EQ(list->Add(2), 1);
    Context(1)->SetApiVersion(ApiVersionOrb4);
    ASSERT_EQ(Slot(0).GetOwner(), DefaultRoutingOwner);
    // The remaining context uses no version: the routing goes back to version 0.
    ASSERT_EQ(list->Remove(1), 1);
    for (ULONG i = 0; i < CEffectSlotHost::SlotCount; ++i) {
        EXPECT_EQ(Slot(i).GetOwner(), 0) << i;
    }

    // While another context uses a version, its routing stays.
    Context(2)->SetApiVersion(ApiVersionOrb3);
    ASSERT_EQ(list->Add(3), 1);
    Context(3)->SetApiVersion(ApiVersionOrb4);
    ASSERT_EQ(list->Remove(3), 1);
    EXPECT_EQ(Slot(0).GetOwner(), DefaultRoutingOwner);
    EXPECT_EQ(Slot(1).GetOwner(), DefaultRoutingOwner);
    // The only context going empties the list: version 0 again.
    ASSERT_EQ(list->Remove(2), 1);
    EXPECT_EQ(Slot(0).GetOwner(), 0);
    EXPECT_EQ(Slot(1).GetOwner(), 0);
}

TEST_F(ListenerContextTest, AContextReleasesOnlyTheSlotsItClaimed)
{
    ASSERT_EQ(list->Add(11), 1);
    ASSERT_EQ(list->Add(12), 1);
    Context(12)->SetApiVersion(ApiVersionOrb5); // keeps the routing from going back to 0
    ASSERT_TRUE(Slot(2).SetOwner(11, 1));
    ASSERT_TRUE(Slot(3).SetOwner(12, 1));
    ASSERT_EQ(list->Remove(11), 1);
    EXPECT_EQ(Slot(2).GetOwner(), 0);
    EXPECT_EQ(Slot(3).GetOwner(), 12);
}

// A context that a request thread found stays usable until it lets go, even when the listener is freed
// meanwhile; the slots are released only then.
TEST_F(ListenerContextTest, AFoundContextLivesUntilReleased)
{
    ASSERT_EQ(list->Add(4), 1);
    CListenerContext* found = list->Find(4);
    ASSERT_NE(found, nullptr);
    ASSERT_TRUE(Slot(0).SetOwner(4, 1));
    ASSERT_EQ(list->Remove(4), 1);
    EXPECT_EQ(list->Find(4), nullptr);
    EXPECT_EQ(Slot(0).GetOwner(), 4) << "not destroyed yet";
    found->SetApiVersion(ApiVersionOrb1);
    EXPECT_EQ(found->GetApiVersion(), ApiVersionOrb1);
    found->Release();
    EXPECT_EQ(Slot(0).GetOwner(), 0);
}

// Contexts left at the list's end are closed: their voices detached, their slots released.
TEST_F(ListenerContextTest, TheListsEndClosesItsContexts)
{
    CVoiceParams voice;
    ASSERT_EQ(list->Add(3), 1);
    ASSERT_TRUE(Context(3)->AddVoice(voice));
    ASSERT_TRUE(Slot(1).SetOwner(3, 1));
    engine.Settings.DetachModel(list.get());
    list.reset();
    EXPECT_EQ(voice.GetContext(), nullptr);
    EXPECT_EQ(Slot(1).GetOwner(), 0);
}

// Request threads allocate, find, use and free listeners and attach and drop voices while the render thread
// runs periods: no context is used after it is freed (run under the address and thread sanitizers).
TEST_F(ListenerContextTest, RequestThreadsAndThePeriodNeverMeetAFreedContext)
{
    constexpr int Rounds = 300;
    std::atomic<bool> running{true};
    std::atomic<int> periods{0};
    std::thread render([&] {
        while (running.load()) {
            list->UpdateAll();
            ++periods;
        }
    });
    auto client = [&](LONGLONG id) {
        // Start once the render thread runs, so the two overlap.
        while (periods.load() == 0) {
            std::this_thread::yield();
        }
        for (int i = 0; i < Rounds; ++i) {
            list->Add(id);
            if (CListenerContext* context = list->Find(id)) {
                context->SetApiVersion(static_cast<ULONG>(i % 7));
                context->MarkChanged(CListenerContext::ListenerChanged);
                auto voice = std::make_unique<CVoiceParams>();
                context->AddVoice(*voice);
                context->Release();
                if (i % 3 == 0) {
                    voice.reset(); // the pin goes first
                } else {
                    list->Remove(id); // the listener goes first
                }
            }
        }
    };
    // Two threads share id 1, so one frees the listener the other just found.
    std::vector<std::thread> clients;
    clients.emplace_back(client, 1);
    clients.emplace_back(client, 1);
    clients.emplace_back(client, 2);
    for (std::thread& t : clients) {
        t.join();
    }
    running = false;
    render.join();
    EXPECT_GT(periods.load(), 0);
    list->Remove(1);
    list->Remove(2);
    EXPECT_EQ(list->GetCount(), 0u);
    for (ULONG i = 0; i < CEffectSlotHost::SlotCount; ++i) {
        EXPECT_EQ(Slot(i).GetOwner(), 0) << "every context gone: version-0 routing";
    }
}

} // namespace
