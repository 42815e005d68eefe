#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "outside/devicecontrol/tests/server_fixture.h"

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
