#include "driver/core/streams/client_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/wdm/testing/send_irp.h"
#include "platform/wdm/testing/thread_waits.h"
#include "rig/core/tests/card_stack.h"

namespace {

using namespace card_test;

struct TestWrite {
    KSSTREAM_HEADER Header{};
    std::vector<BYTE> Data;
    PIRP Irp = nullptr;
    wdm_testing::IrpCompletion Completion;
};

// A client stream on the driver's filter over the simulated card, fed write IRPs as the device hands
// them to a pin, and pulled one period at a time as the render thread pulls it.
class ClientStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(stack_.Start(), STATUS_SUCCESS);
        ASSERT_NE(stack_.Open(u"Wave"), nullptr);
        filter_ = stack_.Filter();
        ASSERT_NE(filter_, nullptr);
    }
    void TearDown() override
    {
        // As the pin handle closes: its events go, the filter releases the pin and the handle's reference.
        if (stream_) filter_->Close(&file_);
        for (auto& write : writes_) IoFreeIrp(write->Irp);
    }

    void MakeStream(const void* format, ULONG slots = 4, NTSTATUS expected = STATUS_SUCCESS)
    {
        NTSTATUS status = STATUS_PENDING;
        stream_ = new (NonPagedPool)
            CClientStream(&status, filter_, 0, false, static_cast<const KSDATAFORMAT*>(format), slots);
        stream_->AddRef();
        filter_->AddRef();  // the pin handle's reference, as a create takes it
        EXPECT_EQ(status, expected);
        file_.FsContext = filter_;
        file_.FsContext2 = stream_;
    }
    void MakeStream() { MakeStream(&pcm_, 4); }

    TestWrite* Write(ULONG bytes, ULONG options = 0, ULONG frameExtent = 0, NTSTATUS expected = STATUS_PENDING)
    {
        auto write = std::make_unique<TestWrite>();
        write->Data.resize(bytes);
        for (ULONG i = 0; i < bytes; ++i) write->Data[i] = static_cast<BYTE>(i);
        write->Header.Size = sizeof(KSSTREAM_HEADER);
        write->Header.Data = write->Data.data();
        write->Header.DataUsed = bytes;
        write->Header.FrameExtent = frameExtent ? frameExtent : bytes;
        write->Header.OptionsFlags = options;
        PDEVICE_OBJECT device = stack_.Device()->DeviceObject();
        PIRP irp = IoAllocateIrp(static_cast<CCHAR>(device->StackSize + 1), FALSE);
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = IRP_MJ_DEVICE_CONTROL;
        next->Parameters.DeviceIoControl.IoControlCode = IOCTL_KS_WRITE_STREAM;
        next->Parameters.DeviceIoControl.OutputBufferLength = sizeof(KSSTREAM_HEADER);
        next->FileObject = &file_;
        write->Completion.Attach(irp);
        IoSetNextIrpStackLocation(irp);
        IoGetCurrentIrpStackLocation(irp)->DeviceObject = device;
        irp->UserBuffer = &write->Header;
        irp->RequestorMode = UserMode;
        // As the device hands an IRP to a pin: holding the remove lock, carrying the device's cancel routine.
        stack_.Device()->GetRemoveLock().Acquire();
        IoSetCancelRoutine(irp, DeviceCancelRoutine);
        write->Irp = irp;
        NTSTATUS status = stream_->WriteStream(irp, filter_);
        EXPECT_EQ(status, expected);
        if (status != STATUS_PENDING) {
            IoSetCancelRoutine(irp, nullptr);
            stack_.Device()->GetRemoveLock().Release();
        }
        writes_.push_back(std::move(write));
        return writes_.back().get();
    }

    // One period of the render thread: commit the period's slot, then read up to `bytes`.
    ULONG Period(ULONG bytes)
    {
        stream_->Lock().Lock();
        stream_->CommitPeriod(period_++ % 4);
        ULONG read = 0;
        const BYTE* data = nullptr;
        ULONG length = 0;
        while (read < bytes && NT_SUCCESS(stream_->GetData(&data, &length))) {
            const ULONG take = std::min(length, bytes - read);
            played_.insert(played_.end(), data, data + take);
            stream_->Consume(take);
            read += take;
        }
        stream_->Lock().Unlock();
        return read;
    }

    // Offers the client pin's position event on the stream's pin, as the client pin table does.
    void OfferPositionEvent()
    {
        static const PropertyItem events[] = {
            {&KSEVENTSETID_LoopedStreaming, KSEVENT_LOOPEDSTREAMING_POSITION, 0x203, CClientStream::PositionEventHandler}};
        const AutomationTable table{0, nullptr, 0, nullptr, 1, events};
        RuntimeAutomationTable runtime{};
        ASSERT_EQ(runtime.BuildSets(&table), STATUS_SUCCESS);
        ASSERT_EQ(filter_->Descriptor().Pins[0].Automation.MergeSets(runtime), STATUS_SUCCESS);
        runtime.FreeSets();
    }

    // Enables a position event on the pin's handle (so the handle's close takes it away again) that sets
    // a kernel event of its own; *signal is referenced until the test drops it.
    void EnablePositionEvent(ULONGLONG position, ULONG flags, HANDLE* handle, PKEVENT* signal)
    {
        ASSERT_EQ(kernel_host::CreateEventHandle(NotificationEvent, FALSE, KernelMode, handle), STATUS_SUCCESS);
        PVOID object = nullptr;
        ASSERT_EQ(ObReferenceObjectByHandle(*handle, 0, *ExEventObjectType, KernelMode, &object, nullptr), STATUS_SUCCESS);
        *signal = static_cast<PKEVENT>(object);
        LOOPEDSTREAMING_POSITION_EVENT_DATA data{};
        data.KsEventData.NotificationType = KSEVENTF_EVENT_HANDLE;
        data.KsEventData.EventHandle.Event = *handle;
        data.Position = position;
        KSEVENT event{KSEVENTSETID_LoopedStreaming, KSEVENT_LOOPEDSTREAMING_POSITION, flags};
        PIRP irp = IoAllocateIrp(1, FALSE);
        IoSetNextIrpStackLocation(irp);
        IoGetCurrentIrpStackLocation(irp)->FileObject = &file_;
        irp->UserBuffer = &data;
        irp->RequestorMode = KernelMode;
        PropertyRequest request{filter_, stream_, 0xFFFFFFFF, nullptr, flags, sizeof(event), &event,
                                sizeof(data), &data, irp};
        NTSTATUS status = filter_->EventRequestDispatch(&request);
        IoFreeIrp(irp);
        ASSERT_EQ(status, STATUS_SUCCESS);
    }

    template <size_t N>
    static void DropPositionEvents(HANDLE (&handles)[N], PKEVENT (&signals)[N])
    {
        for (size_t i = 0; i < N; ++i) {
            ObDereferenceObject(signals[i]);
            ObCloseHandle(handles[i], KernelMode);
        }
    }

    NTSTATUS Connection(ULONG id, ULONG flags, void* value, ULONG* length)
    {
        KSPROPERTY property{KSPROPSETID_Connection, id, flags};
        PropertyRequest request{filter_, stream_, 0xFFFFFFFF, nullptr, flags, sizeof(property), &property, *length, value,
                                nullptr};
        NTSTATUS status = CClientStream::ConnectionPropertyHandler(&request);
        *length = request.ValueLength;
        return status;
    }
    NTSTATUS SetState(KSSTATE state)
    {
        ULONG value = state, length = 4;
        return Connection(KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET, &value, &length);
    }
    NTSTATUS Seek(ULONGLONG offset)
    {
        KSPROPERTY property{KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION, KSPROPERTY_TYPE_SET};
        KSAUDIO_POSITION position{offset, 0};
        PropertyRequest request{filter_, stream_, 0xFFFFFFFF, nullptr, KSPROPERTY_TYPE_SET, sizeof(property), &property,
                                sizeof(position), &position, nullptr};
        return CClientStream::StreamPositionHandler(&request);
    }

    CardStack stack_;
    CKsFilter* filter_ = nullptr;
    CClientStream* stream_ = nullptr;
    FILE_OBJECT file_{};  // the pin handle's file object: the filter and this stream
    KSDATAFORMAT_WAVEFORMATEX pcm_ = PcmFormat(2, 48000, 16);
    std::vector<std::unique_ptr<TestWrite>> writes_;
    std::vector<BYTE> played_;
    ULONG period_ = 0;
};

TEST_F(ClientStreamTest, AWriteCompletesOnlyWhenItsSlotComesRoundAgain)
{
    MakeStream();
    TestWrite* first = Write(512);
    TestWrite* second = Write(256);
    EXPECT_EQ(Period(512), 512u);  // period 0 reads all of the first write
    for (int period = 1; period <= 3; ++period) {
        Period(period == 1 ? 256 : 0);
        EXPECT_FALSE(first->Completion.Completed()) << period;
    }
    Period(0);  // slot 0 comes round: what it read is played
    ASSERT_TRUE(first->Completion.Completed());
    EXPECT_EQ(first->Completion.Final.Status, STATUS_SUCCESS);
    EXPECT_EQ(first->Completion.Final.Information, 512u);
    EXPECT_FALSE(second->Completion.Completed());
    Period(0);
    EXPECT_TRUE(second->Completion.Completed());
    EXPECT_EQ(stream_->PlayOffset(), 768u);
    EXPECT_EQ(played_.size(), 768u);
    EXPECT_EQ(played_[512], 0);  // the second write's data from its start
}

TEST_F(ClientStreamTest, StopCompletesQueuedWritesCancelledWithTheBytesRead)
{
    MakeStream();
    ASSERT_EQ(SetState(KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_EQ(stream_->State(), KSSTATE_RUN);
    TestWrite* writes[3] = {Write(512), Write(512), Write(512)};
    Period(512 + 200);
    ASSERT_EQ(SetState(KSSTATE_STOP), STATUS_SUCCESS);
    const ULONG_PTR expected[3] = {512, 200, 0};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(writes[i]->Completion.Completed()) << i;
        EXPECT_EQ(writes[i]->Completion.Final.Status, STATUS_CANCELLED) << i;
        EXPECT_EQ(writes[i]->Completion.Final.Information, expected[i]) << i;
    }
    EXPECT_EQ(stream_->ReadOffset(), 0u);
    EXPECT_EQ(stack_.Device()->GetRemoveLock().Count, 1);  // every write gave its hold back
}

TEST_F(ClientStreamTest, ALoopedHeaderReplaysAndRefiresItsPositionEventsInOrder)
{
    OfferPositionEvent();
    MakeStream();

    // Enabled out of order: 300, 100, 200.
    const ULONGLONG positions[3] = {300, 100, 200};
    HANDLE handles[3];
    PKEVENT signals[3];
    for (int i = 0; i < 3; ++i) EnablePositionEvent(positions[i], KSEVENT_TYPE_ENABLE, &handles[i], &signals[i]);
    auto fired = [&] {
        std::string text;
        for (int i : {1, 2, 0}) text += KeReadStateEvent(signals[i]) ? '1' : '0';  // in position order
        return text;
    };

    TestWrite* loop = Write(400, KSSTREAM_HEADER_OPTIONSF_LOOPEDDATA);
    // 150 bytes a period; each period's bytes are played four periods later.
    std::vector<std::string> seen;
    for (int period = 0; period < 12; ++period) {
        Period(150);
        seen.push_back(fired());
        if (fired() == "111")
            for (PKEVENT signal : signals) KeClearEvent(signal);  // ready to see the next pass
    }
    // Play offsets after periods 4..11: 150, 300, 400 -> wrap ... the events go 100, 200+300, then again.
    EXPECT_EQ(seen[3], "000");
    EXPECT_EQ(seen[4], "100");
    EXPECT_EQ(seen[5], "111");
    EXPECT_EQ(seen[6], "000");  // 450 bytes played: the loop wrapped at 400 and 50 are into the next pass
    EXPECT_EQ(seen[7], "110");  // 200 into the second pass
    EXPECT_EQ(seen[8], "111");
    EXPECT_FALSE(loop->Completion.Completed());  // a looped buffer is never done
    EXPECT_EQ(played_.size(), 12u * 150);
    EXPECT_EQ(played_[400], 0);  // the data again from its start
    EXPECT_EQ(played_[401], 1);
    DropPositionEvents(handles, signals);
    ASSERT_EQ(SetState(KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_EQ(SetState(KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(loop->Completion.Final.Status, STATUS_CANCELLED);
}

// A one-shot event removes itself while it fires, from inside the period that holds the stream's mutex:
// its removal takes that mutex again and unlinks the node under the cursor.
TEST_F(ClientStreamTest, AOneShotPositionEventFiresOnceAndRemovesItself)
{
    OfferPositionEvent();
    MakeStream();
    HANDLE handles[3];
    PKEVENT signals[3];
    EnablePositionEvent(100, KSEVENT_TYPE_ENABLE | KSEVENT_TYPE_ONESHOT, &handles[0], &signals[0]);
    EnablePositionEvent(200, KSEVENT_TYPE_ENABLE, &handles[1], &signals[1]);
    EnablePositionEvent(300, KSEVENT_TYPE_ENABLE | KSEVENT_TYPE_ONESHOT, &handles[2], &signals[2]);
    auto fired = [&] {
        std::string text;
        for (PKEVENT signal : signals) text += KeReadStateEvent(signal) ? '1' : '0';
        return text;
    };

    TestWrite* loop = Write(400, KSSTREAM_HEADER_OPTIONSF_LOOPEDDATA);
    std::vector<std::string> seen;
    for (int period = 0; period < 12; ++period) {
        Period(150);
        EXPECT_FALSE(stream_->Lock().IsOwnedByCurrentThread()) << period; // the re-entry gave the mutex back
        seen.push_back(fired());
        for (PKEVENT signal : signals) KeClearEvent(signal);
    }
    // Play offsets after periods 4..10: 150, 300, 50 and 200 into the second pass, 350, then 100 and 250
    // into the third.
    EXPECT_EQ(seen[4], "100");
    EXPECT_EQ(seen[5], "011");
    EXPECT_EQ(seen[6], "000");
    EXPECT_EQ(seen[7], "010");  // the second pass: only the event that stays
    EXPECT_EQ(seen[8], "000");  // the one-shot at 300 is gone
    EXPECT_EQ(seen[10], "010"); // and the pass after that
    DropPositionEvents(handles, signals);
    ASSERT_EQ(SetState(KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_EQ(SetState(KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(loop->Completion.Final.Status, STATUS_CANCELLED);
}

TEST_F(ClientStreamTest, DataFormatGetAnswersTheSizesForEachBufferLength)
{
    struct {
        KSDATAFORMAT Header;
        WAVEFORMATEXTENSIBLE Wave;
    } extensible{};
    extensible.Header = {sizeof(extensible), 0, 4, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM,
                         KSDATAFORMAT_SPECIFIER_WAVEFORMATEX};
    extensible.Wave.Format = {WAVE_FORMAT_EXTENSIBLE, 2, 48000, 192000, 4, 16, 22};
    extensible.Wave.Samples.wValidBitsPerSample = 16;
    extensible.Wave.dwChannelMask = 3;
    extensible.Wave.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    MakeStream(&extensible);
    struct Row {
        ULONG Length;
        NTSTATUS Status;
        ULONG Size;
    };
    const Row rows[] = {{0, STATUS_BUFFER_OVERFLOW, 104}, {200, STATUS_SUCCESS, 104}, {104, STATUS_SUCCESS, 104},
                        {103, STATUS_SUCCESS, 82},         {81, STATUS_SUCCESS, 81},   {80, STATUS_SUCCESS, 80},
                        {79, STATUS_SUCCESS, 64},          {64, STATUS_SUCCESS, 64},   {63, STATUS_UNSUCCESSFUL, 63}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Length);
        std::vector<BYTE> value(row.Length + 1, 0xEE);
        ULONG length = row.Length;
        EXPECT_EQ(Connection(KSPROPERTY_CONNECTION_DATAFORMAT, KSPROPERTY_TYPE_GET, row.Length ? value.data() : nullptr,
                             &length),
                  row.Status);
        EXPECT_EQ(length, row.Size);
        if (row.Status != STATUS_SUCCESS) continue;
        KSDATAFORMAT header;
        std::memcpy(&header, value.data(), sizeof(header));
        EXPECT_EQ(header.FormatSize, row.Size);
        EXPECT_EQ(header.SampleSize, 2u);
        EXPECT_EQ(header.Specifier, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX);
        // Nothing is written past what the answer says it holds (a short one carries 16 bytes of the wave).
        const ULONG written = row.Size == 104 ? 104 : row.Size >= 80 ? 80 : 64;
        EXPECT_EQ(value[written], 0xEE);
    }
}

TEST_F(ClientStreamTest, TheClientsFormatIsTakenOnlyAsFarAsItsSizesAllow)
{
    KSDATAFORMAT_WAVEFORMATEX claimsMore = PcmFormat(2, 48000, 16);
    claimsMore.WaveFormatEx.cbSize = 22;  // but FormatSize says 82
    MakeStream(&claimsMore, 4, STATUS_UNSUCCESSFUL);
    filter_->Close(&file_);
    file_ = FILE_OBJECT{};

    struct {
        KSDATAFORMAT Header;
        KSDSOUND_BUFFERDESC Desc;
    } dsound{};
    dsound.Header = {sizeof(dsound), 0, 4, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM, KSDATAFORMAT_SPECIFIER_DSOUND};
    dsound.Desc = {0, KSDSOUND_BUFFER_CTRL_3D, {WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0}};
    MakeStream(&dsound);
    EXPECT_EQ(stream_->WaveFormat().nSamplesPerSec, 22050u);

    // A format set must fit the value it came in.
    KSDATAFORMAT_WAVEFORMATEX next = PcmFormat(6, 96000, 16);
    ULONG length = 80;
    EXPECT_EQ(Connection(KSPROPERTY_CONNECTION_DATAFORMAT, KSPROPERTY_TYPE_SET, &next, &length), STATUS_UNSUCCESSFUL);
    length = sizeof(next);
    EXPECT_EQ(Connection(KSPROPERTY_CONNECTION_DATAFORMAT, KSPROPERTY_TYPE_SET, &next, &length), STATUS_SUCCESS);
    EXPECT_EQ(stream_->WaveFormat().nChannels, 6);
}

TEST_F(ClientStreamTest, WritesAreCheckedAndRefusedDuringAReset)
{
    MakeStream();
    Write(512, 0, 256, STATUS_INVALID_PARAMETER);  // DataUsed beyond FrameExtent
    TestWrite* queued = Write(512);
    EXPECT_EQ(stream_->ResetState(KSRESET_END, filter_), STATUS_UNSUCCESSFUL);  // no reset in force
    EXPECT_FALSE(queued->Completion.Completed());
    EXPECT_EQ(stream_->ResetState(KSRESET_BEGIN, filter_), STATUS_SUCCESS);
    EXPECT_TRUE(queued->Completion.Completed());
    EXPECT_EQ(queued->Completion.Final.Status, STATUS_CANCELLED);
    Write(512, 0, 0, STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(stream_->ResetState(KSRESET_END, filter_), STATUS_SUCCESS);
    Write(512);
}

TEST_F(ClientStreamTest, CancelTakesTheWriteOutOfTheQueue)
{
    MakeStream();
    TestWrite* first = Write(512);
    TestWrite* second = Write(512);
    Period(100);
    IoCancelIrp(first->Irp);
    ASSERT_TRUE(first->Completion.Completed());
    EXPECT_EQ(first->Completion.Final.Status, STATUS_CANCELLED);
    EXPECT_EQ(first->Completion.Final.Information, 100u);
    Period(512);  // the next run is the second write's, from its start
    EXPECT_EQ(played_.size(), 612u);
    EXPECT_EQ(played_[100], 0);
    EXPECT_FALSE(second->Completion.Completed());
}

// The render thread holds the stream as a cancel takes the write's cancel routine, and completes the write
// before the cancel reaches the stream: the cancel routine owns the write, which ends cancelled, once.
TEST_F(ClientStreamTest, AWriteTheRenderThreadCompletesAsItIsCancelledEndsCancelledOnce)
{
    MakeStream();
    TestWrite* write = Write(512);
    Period(512);
    for (int i = 0; i < 3; ++i) Period(0);  // the next period's commit plays it to its end
    stream_->Lock().Lock();
    wdm_testing::Waiter canceller([&] { return IoCancelIrp(write->Irp) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL; });
    ASSERT_TRUE(canceller.Blocked()) << "the cancel waits for the stream";
    stream_->CommitPeriod(period_++ % 4);
    EXPECT_FALSE(write->Completion.Completed()) << "the render thread lost the write to the cancel";
    stream_->Lock().Unlock();
    EXPECT_EQ(canceller.Join(), STATUS_SUCCESS);
    ASSERT_TRUE(write->Completion.Completed());
    EXPECT_EQ(write->Completion.Count, 1);
    EXPECT_EQ(write->Completion.Final.Status, STATUS_CANCELLED);
}

TEST_F(ClientStreamTest, SeekingBackInsideTheCurrentWriteReplaysIt)
{
    MakeStream();
    TestWrite* first = Write(512);
    TestWrite* second = Write(512);
    for (int i = 0; i < 3; ++i) Period(256);  // all of the first write and half of the second read
    for (int i = 0; i < 4; ++i) Period(0);    // and played
    EXPECT_TRUE(first->Completion.Completed());
    EXPECT_EQ(stream_->PlayOffset(), 768u);
    // Back into the second write (it starts at 512): it plays again from there.
    EXPECT_EQ(Seek(600), STATUS_SUCCESS);
    EXPECT_EQ(stream_->PlayOffset(), 600u);
    EXPECT_EQ(stream_->ReadOffset(), 600u);
    played_.clear();
    Period(16);
    ASSERT_EQ(played_.size(), 16u);
    EXPECT_EQ(played_[0], static_cast<BYTE>(600 - 512));
    // Before the current write's start: refused.
    EXPECT_EQ(Seek(100), STATUS_INVALID_PARAMETER);
    EXPECT_FALSE(second->Completion.Completed());
}

} // namespace
