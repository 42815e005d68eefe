#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "outside/devicecontrol/testing/server_fixture.h"
#include "platform/com/com_ref.h"

namespace {

// A sink that must never be called once its owner has withdrawn and released it.
class GuardedSink final : public TestSink {
public:
    HRESULT Notify(ULONG, ULONG, ULONG, void*) override
    {
        if (withdrawn_) ++lateCalls;
        ++calls;
        return S_OK;
    }
    void Withdraw() { withdrawn_ = true; }
    static inline std::atomic<int> lateCalls{0};
    static inline std::atomic<int> calls{0};

private:
    std::atomic<bool> withdrawn_{false};
};

} // namespace

// Eight threads write features while others advise and unadvise; no sink hears anything after its
// Unadvise has returned, and the run is clean under ThreadSanitizer.
TEST_F(ServerTest, EightWritersWhileSinksComeAndGo)
{
    IKVDeviceEnum* server = OpenServer();
    IKVApi* device = FirstDevice(server);
    constexpr int kWriters = 8;
    constexpr int kWrites = 12;  // every write is a committed store write
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kWriters; ++t)
        threads.emplace_back([&, t] {
            auto* eq = Feature<IKVEQ>(device, IID_IKVEQ);
            auto* boost = Feature<IKVBassBoost>(device, IID_IKVBassBoost);
            for (int i = 0; i < kWrites; ++i) {
                if (FAILED(eq->SetBand(static_cast<UINT>(t) % 10, static_cast<float>((i + t) % 24 - 12)))) ++failures;
                if (FAILED(boost->SetLevel(static_cast<float>(i % 25) * 0.5f))) ++failures;
                float level = 0;
                if (FAILED(eq->GetBand(static_cast<UINT>(i) % 10, &level))) ++failures;
            }
            boost->Release();
            eq->Release();
        });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            auto* eq = Feature<IKVEQ>(device, IID_IKVEQ);
            for (int i = 0; i < 40; ++i) {
                auto* sink = new GuardedSink;
                const UINT cookie = Advise(eq, sink);
                if (i % 3 == 0) Source(eq, [&](INotifySource* s) { return s->Suspend(cookie); });
                if (Source(eq, [&](INotifySource* s) { return s->Unadvise(cookie); }) != S_OK) ++failures;
                sink->Withdraw();
                sink->Release();
            }
            eq->Release();
        });
    auto* steady = new GuardedSink;
    auto* eq = Feature<IKVEQ>(device, IID_IKVEQ);
    const UINT cookie = Advise(eq, steady);
    for (std::thread& thread : threads) thread.join();
    DcsTest::Drain();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(GuardedSink::lateCalls.load(), 0);
    EXPECT_GT(GuardedSink::calls.load(), 0);
    Source(eq, [&](INotifySource* s) { return s->Unadvise(cookie); });
    steady->Release();
    eq->Release();
    device->Release();
    server->Release();
}

// Unadvise from another thread waits for a delivery to that registration that has already started, and
// a registration withdrawn while its event is queued is never called.
TEST_F(ServerTest, UnadviseWaitsForADeliveryUnderWayAndDropsQueuedOnes)
{
    IKVDeviceEnum* server = OpenServer();
    IKVApi* device = FirstDevice(server);
    auto* eq = Feature<IKVEQ>(device, IID_IKVEQ);
    auto* slow = new RecordingSink;
    auto* queued = new GuardedSink;
    std::atomic<bool> inside{false}, release{false}, finished{false};
    slow->OnNotify = [&](ULONG, ULONG, ULONG) {
        inside = true;
        while (!release) std::this_thread::yield();
        finished = true;
    };
    const UINT slowCookie = Advise(eq, slow);
    const UINT queuedCookie = Advise(eq, queued);
    eq->SetBand(0, 1.0f);  // slow first, then queued
    while (!inside) std::this_thread::yield();
    // The queued one is withdrawn while the slow one runs: it must never be called.
    EXPECT_EQ(Source(eq, [&](INotifySource* s) { return s->Unadvise(queuedCookie); }), S_OK);
    queued->Withdraw();
    queued->Release();
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release = true;
    });
    EXPECT_EQ(Source(eq, [&](INotifySource* s) { return s->Unadvise(slowCookie); }), S_OK);
    EXPECT_TRUE(finished.load());  // Unadvise returned only after the delivery ended
    releaser.join();
    DcsTest::Drain();
    EXPECT_EQ(GuardedSink::lateCalls.load(), 0);
    slow->Release();
    eq->Release();
    device->Release();
    server->Release();
}

// Eight threads write sources' sends, a slot effect's parameters and the sample rate while two others advise and
// withdraw sinks on the list, a source and the effect: every write answers, no sink hears anything after its
// Unadvise, and the run is clean under ThreadSanitizer.
TEST_F(ServerTest, StudioWritersWhileSinksComeAndGo)
{
    IKVDeviceEnum* server = OpenServer();
    IKVApi* device = FirstDevice(server);
    ComRef<IKVFeatureList> list;
    ASSERT_EQ(device->GetFeature(IID_IKVFeatureList, list.OutVoid()), S_OK);
    auto object = [&](UINT index) {
        ComRef<IUnknown> unknown;
        EXPECT_EQ(list->GetFeatureAt(index, unknown.Out()), S_OK);
        return ComRef<IKVFeatureObject>(reinterpret_cast<IKVFeatureObject*>(unknown.Detach()));
    };
    constexpr UINT kSlot = 0, kFirstSource = 4;
    ComRef<IUnknown> loaded;
    ASSERT_EQ(object(kSlot)->LoadEffect(0, KIVA_EFFECT_CHORUS, loaded.Out()), S_OK);
    ComRef<IUnknown> itemsObject, itemObject;
    ASSERT_EQ(list->GetItemList(itemsObject.Out()), S_OK);
    ASSERT_EQ(reinterpret_cast<IKVItemList*>(itemsObject.Get())->GetItem(0, itemObject.Out()), S_OK);
    auto* rate = reinterpret_cast<IKVItem*>(itemObject.Get());

    constexpr int kWriters = 8;
    constexpr int kWrites = 4;  // every write is a committed store write (two, with the generation)
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kWriters; ++t)
        threads.emplace_back([&, t] {
            auto source = object(kFirstSource + static_cast<UINT>(t));
            ComRef<IUnknown> leftObject, effectObject;
            if (source->GetSubObject(0, leftObject.Out()) != S_OK) ++failures;
            if (object(kSlot)->GetEffect(0, effectObject.Out()) != S_OK) ++failures;
            auto* left = reinterpret_cast<IKVChannelLevel*>(leftObject.Get());
            auto* effect = reinterpret_cast<IKVEffect*>(effectObject.Get());
            const DWORD rates[] = {44100, 48000, 96000, 192000};
            for (int i = 0; i < kWrites; ++i) {
                if (FAILED(left->SetIndexed(1 + static_cast<UINT>(i % 4), -static_cast<float>((i * 7 + t) % 90))))
                    ++failures;
                float rateValue = static_cast<float>((i + t) % 10);
                DWORD word;
                std::memcpy(&word, &rateValue, sizeof word);
                if (FAILED(effect->SetValue(2, word, KIVA_PARAM_REAL))) ++failures;
                if (FAILED(effect->SetMix(static_cast<float>((i * 13 + t) % 101)))) ++failures;
                if (t % 4 == 0 && FAILED(rate->SetCurrent(rates[(i + t) % 4]))) ++failures;
                DWORD value = 0, type = 0;
                if (FAILED(effect->GetValue(2, &value, &type, 0))) ++failures;
            }
        });
    IUnknown* heard[] = {list.Get(), object(kFirstSource).Detach(), loaded.Get()};
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 30; ++i) {
                IUnknown* target = heard[(i + t) % 3];
                auto* sink = new GuardedSink;
                const UINT cookie = Advise(target, sink);
                if (i % 4 == 1) Source(target, [&](INotifySource* s) { return s->Suspend(cookie); });
                if (Source(target, [&](INotifySource* s) { return s->Unadvise(cookie); }) != S_OK) ++failures;
                sink->Withdraw();
                sink->Release();
            }
        });
    auto* steady = new GuardedSink;
    const UINT cookie = Advise(list.Get(), steady);
    for (std::thread& thread : threads) thread.join();
    DcsTest::Drain();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(GuardedSink::lateCalls.load(), 0);
    EXPECT_GT(GuardedSink::calls.load(), 0);
    Source(list.Get(), [&](INotifySource* s) { return s->Unadvise(cookie); });
    steady->Release();
    heard[1]->Release();
    itemObject.Reset();
    itemsObject.Reset();
    loaded.Reset();
    list.Reset();
    device->Release();
    server->Release();
}
