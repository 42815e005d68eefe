// A voice pin taken down while the render thread plays it, as the end of a client process takes it down:
// its writes cancelled from another thread as they play, then the pin closed without being stopped.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "platform/wdm/file_object.h"
#include "platform/wdm/object_manager.h"
#include "platform/wdm/probe.h"
#include "platform/wdm/testing/send_irp.h"
#include "rig/testing/driver_image.h"
#include "rig/testing/driver_streams.h"

namespace {

constexpr ULONG kPeriodBytes = 128 * 4;  // one card period of 16-bit stereo at the card's rate

// A write sent as a process's overlapped write: its completion routine keeps the IRP, so a cancel may
// name it until the test frees it.
class HeldWrite {
public:
    HeldWrite(HANDLE pin, ULONG bytes) : data_(bytes)
    {
        for (ULONG i = 0; i < bytes; ++i) data_[i] = static_cast<BYTE>(i * 7);
        header_.Size = sizeof header_;
        header_.FrameExtent = header_.DataUsed = bytes;
        header_.Data = data_.data();
        EXPECT_EQ(ObReferenceObjectByHandle(pin, 0, *IoFileObjectType, UserMode, &file_, nullptr), STATUS_SUCCESS);
        auto* file = static_cast<PFILE_OBJECT>(file_);
        PDEVICE_OBJECT device = kernel_host::RelatedDeviceObject(file);
        irp_ = kernel_host::BuildDeviceControlIrp(device, file, IOCTL_KS_WRITE_STREAM, nullptr, 0, &header_,
                                                  sizeof header_, UserMode, nullptr, nullptr);
        completion_.Attach(irp_);
        kernel_host::UserBufferScope header(&header_, sizeof header_, true);
        kernel_host::UserBufferScope data(data_.data(), data_.size(), false);
        EXPECT_EQ(IoCallDriver(device, irp_), STATUS_PENDING);
    }
    ~HeldWrite()
    {
        completion_.Wait();
        IoFreeIrp(irp_);
        ObDereferenceObject(file_);
    }
    HeldWrite(const HeldWrite&) = delete;
    HeldWrite& operator=(const HeldWrite&) = delete;

    void Cancel() { cancelled_ = IoCancelIrp(irp_); }
    // Once it has completed: exactly once, as its cancel said (cancelled, or played whole).
    void ExpectDone()
    {
        completion_.Wait();
        EXPECT_EQ(completion_.Count, 1);
        if (cancelled_) {
            EXPECT_EQ(completion_.Final.Status, STATUS_CANCELLED) << "the cancel routine ran: the write was cancelled";
            EXPECT_LE(completion_.Final.Information, data_.size());
        } else {
            EXPECT_EQ(completion_.Final.Status, STATUS_SUCCESS) << "nothing was cancelled: the write played";
            EXPECT_EQ(completion_.Final.Information, data_.size());
        }
    }

private:
    std::vector<BYTE> data_;
    KSSTREAM_HEADER header_{};
    PVOID file_ = nullptr;
    PIRP irp_ = nullptr;
    wdm_testing::IrpCompletion completion_;
    BOOLEAN cancelled_ = FALSE;
};

// Waits a random while of up to `most` microseconds, so a cancel lands anywhere in a write's play. A busy
// wait on the clock: a yield on a busy machine can give the processor away for a whole time slice, and a
// count of yields then takes minutes.
void PauseUpTo(std::minstd_rand& random, unsigned most)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(random() % most);
    while (std::chrono::steady_clock::now() < until) {
    }
}

// Card periods played one after another on a thread of their own, so the render thread runs while the
// test acts on the pins. Nothing reads what they play: the sink keeps none of it, since on a busy machine
// the player runs far ahead of the test and would fill the memory.
class Player {
public:
    explicit Player(driver_streams::Streams& streams)
        : thread_([this, &streams] {
              while (!stop_) {
                  streams.RunPeriods(1);
                  streams.Sink()->Clear();
              }
          })
    {
    }
    ~Player()
    {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The driver with one client that plays on throughout, as another process would.
class RunningPinTeardownTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        image.Start();
        survivor = streams.Open(pcm);
        ASSERT_NE(survivor, nullptr);
        streams.Run(survivor);
    }
    void TearDown() override { streams.CloseAll(); }

    kernel_host::ManualClockScope manual;
    CapabilityTable capabilities{AllOn()};
    DriverImage image;
    driver_streams::Streams streams{image};
    const KSDATAFORMAT_WAVEFORMATEX pcm = card_test::PcmFormat(2, 48000, 16);
    HANDLE survivor = nullptr;
};

// Each write is cancelled at some moment while it plays: whoever takes its cancel routine first (the
// cancel, or the render thread completing it) completes it, once, and the result says which.
TEST_F(RunningPinTeardownTest, AWriteCancelledAsItPlaysCompletesOnceAsItsCancelSays)
{
    Player player(streams);
    std::minstd_rand random(23);
    for (int round = 0; round < 60; ++round) {
        std::vector<std::unique_ptr<HeldWrite>> writes;
        for (int i = 0; i < 4; ++i) writes.push_back(std::make_unique<HeldWrite>(survivor, kPeriodBytes * (1 + random() % 3)));
        for (auto& write : writes) {
            PauseUpTo(random, 2000);
            write->Cancel();
        }
        for (auto& write : writes) write->ExpectDone();
        if (HasFailure()) break;
    }
}

// As a dead client is ended: the writes its running pin holds are cancelled while the pin plays, then
// the pin is closed as it is, running. The render thread must never reach the pin's voice as it goes.
TEST_F(RunningPinTeardownTest, APinClosedWhileItRunsGoesWithoutTheRenderThreadReachingIt)
{
    Player player(streams);
    std::minstd_rand random(23);
    for (int round = 0; round < 40; ++round) {
        DWORD error = 0;
        HANDLE doomed = card_test::CreatePin(image.Handle(), image.Filter()->PinIndexMap()[0], &pcm, sizeof pcm, &error);
        ASSERT_NE(doomed, nullptr) << error;
        ASSERT_TRUE(card_test::SetState(doomed, KSSTATE_RUN).Ok);
        {
            std::vector<std::unique_ptr<HeldWrite>> writes;
            for (int i = 0; i < 3; ++i) writes.push_back(std::make_unique<HeldWrite>(doomed, kPeriodBytes * 2));
            PauseUpTo(random, 2000);
            for (auto& write : writes) write->Cancel();
            for (auto& write : writes) write->ExpectDone();
        }
        PauseUpTo(random, 1000);
        EXPECT_TRUE(CloseHandle(doomed));
        if (HasFailure()) break;
    }
    EXPECT_EQ(image.Filter()->OpenVoicePins(), 1u) << "the survivor alone";
}

}  // namespace
