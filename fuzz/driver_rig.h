#pragma once
// The whole driver loaded once above the simulated card on the virtual clock, for the fuzzers that drive it
// as a user-mode client does: pins opened on its filter, taken through their states and closed again with
// the clock stepped while the driver waits for the card, as the driver's tests step it. Requests run on
// kernel threads kept for the whole process: a thread started per request cost far more than the request.
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "outside/card/card_record.h"
#include "platform/ks/ks_types.h"
#include "platform/wdm/virtual_clock.h"
#include "platform/win32/device_io_in_process.h"
#include "rig/testing/driver_image.h"

namespace fuzz_driver {

// A kernel thread that runs one request at a time. Between requests it waits on a kernel event, so it
// counts as waiting whenever the clock is stepped, as an ended thread did.
class CRequestThread {
public:
    CRequestThread()
    {
        KeInitializeEvent(&wake_, SynchronizationEvent, FALSE);
        std::thread([this] {
            thread_ = KeGetCurrentThread();
            for (;;) {
                KeWaitForSingleObject(&wake_, Executive, KernelMode, FALSE, nullptr);
                result_ = body_();
                done_ = true;
            }
        }).detach();
        while (!thread_) std::this_thread::yield();
    }

    void Start(std::function<NTSTATUS()> body)
    {
        body_ = std::move(body);
        done_ = false;
        KeSetEvent(&wake_, 0, FALSE);
    }
    bool Done() const { return done_; }
    // Waiting inside the request: read after the wait, the flag tells the wait for the next request apart.
    bool WaitsInRequest() const { return kernel_host::IsThreadWaiting(thread_) && !done_; }
    // Sleeps while the request runs, until it waits or ends; only yields while it waits for another thread.
    void Pause() const
    {
        if (kernel_host::IsThreadWaiting(thread_))
            std::this_thread::yield();
        else
            kernel_host::WaitUntilThreadWaits(thread_, std::chrono::milliseconds(1));
    }
    // True once the request waits or has ended.
    bool Blocked() const
    {
        while (!done_ && !kernel_host::IsThreadWaiting(thread_)) kernel_host::WaitUntilThreadWaits(thread_);
        return true;
    }
    NTSTATUS Join() const
    {
        while (!done_) std::this_thread::yield();
        return result_;
    }

private:
    KEVENT wake_;
    std::atomic<PKTHREAD> thread_{nullptr};
    std::function<NTSTATUS()> body_;
    std::atomic<bool> done_{true};
    NTSTATUS result_ = STATUS_PENDING;  // read after done_
};

class CDriverRig {
public:
    // The one rig of the process, started on first use and kept to its end.
    static CDriverRig& Get()
    {
        static CDriverRig* rig = new CDriverRig;
        return *rig;
    }

    static constexpr size_t kMostWrites = 4;

    HANDLE Filter() const { return image_.Handle(); }

    // Runs a request that may wait for the card on the request thread, stepping the virtual clock while
    // it and every other kernel thread wait.
    static NTSTATUS StepWhile(std::function<NTSTATUS()> body)
    {
        CRequestThread& request = Get().request_;
        request.Start(std::move(body));
        while (!request.Done()) {
            if (kernel_host::AreOtherThreadsWaiting() && request.WaitsInRequest())
                kernel_host::VirtualClock::Advance(10000000);
            else
                request.Pause();
        }
        return request.Join();
    }

    // Queues a write-stream request of `header` on `pin` on writer thread `k`; it waits there for its
    // completion (Join).
    static CRequestThread& QueueWrite(size_t k, HANDLE pin, KSSTREAM_HEADER& header)
    {
        CRequestThread& writer = Get().writers_[k];
        writer.Start([pin, &header] {
            const card_test::Reply reply = card_test::Ioctl(pin, IOCTL_KS_WRITE_STREAM, nullptr, 0, &header, sizeof header);
            return reply.Ok ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
        });
        writer.Blocked();
        return writer;
    }
    CFilterContext* Context() { return image_.Filter(); }

    // The card keeps the requests it saw and every pin instance for tests to read; the fuzzers read none of
    // it, and kept for the whole process it grew with every input until the fuzzer ran out of memory. An
    // input that left more allocations than it freed also had libFuzzer run it again and search the whole
    // heap for a leak.
    static void ForgetPast() { Get().image_.Rig().Card().ForgetPast(); }

    // A state set that may wait for the card.
    static NTSTATUS SetState(HANDLE pin, KSSTATE state)
    {
        return StepWhile([pin, state] {
            ULONG value = state;
            KSPROPERTY property{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET};
            ULONG_PTR information = 0;
            return in_process::Control(pin, IOCTL_KS_PROPERTY, &property, sizeof property, &value, sizeof value,
                                       &information);
        });
    }
    // Through ACQUIRE even from STOP: the step back into STOP gives back every write the pin holds; then the
    // handle, the pin's last reference, goes.
    static void ClosePin(HANDLE pin)
    {
        for (KSSTATE state : {KSSTATE_ACQUIRE, KSSTATE_STOP}) SetState(pin, state);
        CloseHandle(pin);
        kernel_host::RunPendingDpcs();
    }

private:
    CDriverRig()
    {
        image_.Start();
        if (!image_.Filter()) __builtin_trap();
    }

    // The card plays into no sink: the fuzzers read nothing it played, and keeping it in memory decoded
    // was an eighth of each input's time.
    static CardConfig Unheard()
    {
        CardConfig config;
        config.Sink = CardSinkKind::None;
        return config;
    }

    kernel_host::ManualClockScope manual_;
    CapabilityTable capabilities_{AllOn()};
    DriverImage image_{Unheard()};
    CRequestThread request_;
    std::array<CRequestThread, kMostWrites> writers_;
};

}  // namespace fuzz_driver
