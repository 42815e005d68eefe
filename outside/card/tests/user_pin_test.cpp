// A user-mode client opens a pin with the user-mode library's KsCreatePin, as an application does.
#include "platform/ks/user/ks_user.h"

#include <gtest/gtest.h>

#include <cstring>

#include "outside/card/card_rig.h"
#include "outside/card/testing/card_client.h"

namespace {

using namespace card_test;

// KsCreatePin is given only a pointer to Connect and expects the data format directly behind it in
// memory, so Format has to stay the next member.
struct PinRequest {
    KSPIN_CONNECT Connect;
    KSDATAFORMAT_WAVEFORMATEX Format;
};

PinRequest RenderRequest(ULONG pinId, const KSDATAFORMAT_WAVEFORMATEX& format)
{
    // Zeroing leaves PinToHandle null, so the request names no other pin to connect to.
    PinRequest request{};
    request.Connect.Interface = {KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0};
    request.Connect.Medium = {KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0};
    request.Connect.PinId = pinId;
    request.Connect.Priority = {KSPRIORITY_NORMAL, 1};
    request.Format = format;
    return request;
}

class UserPinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig_ = std::make_unique<CCardRig>(CardConfig{});
        ASSERT_EQ(rig_->Start(), STATUS_SUCCESS);
        filter_ = CreateFileW(reinterpret_cast<LPCWSTR>(rig_->InterfacePath(u"Wave").c_str()),
                              GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(filter_, INVALID_HANDLE_VALUE);
    }
    void TearDown() override
    {
        // googletest runs TearDown even when an assertion in SetUp failed, so filter_ may still be
        // INVALID_HANDLE_VALUE here. The handle is closed while the rig behind it still exists.
        if (filter_ != INVALID_HANDLE_VALUE) CloseHandle(filter_);
        rig_.reset();
    }

    std::unique_ptr<CCardRig> rig_;
    HANDLE filter_ = INVALID_HANDLE_VALUE;
};

TEST_F(UserPinTest, OpensARenderPinAndStreamsABlockThroughIt)
{
    kernel_host::ManualClockScope manual;
    PinRequest request = RenderRequest(kRenderPin, PcmFormat(2, 48000, 16));
    HANDLE pin = nullptr;
    ASSERT_EQ(KsCreatePin(filter_, &request.Connect, GENERIC_WRITE | GENERIC_READ, &pin),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(pin, nullptr);

    // The card saw a pin create relative to the filter, named as the kernel side writes it.
    std::vector<CardCreateRecord> creates = rig_->Card().Creates();
    ASSERT_FALSE(creates.empty());
    const CardCreateRecord& create = creates.back();
    EXPECT_TRUE(create.Pin);
    EXPECT_EQ(create.Status, STATUS_SUCCESS);
    const std::u16string expected = KsPinCreateName(request.Connect, request.Format.DataFormat);
    // Name.size() counts bytes and expected.size() counts char16_t units, hence the factor. The
    // sizes must match before memcmp, which would read past the end of expected if Name were
    // longer.
    ASSERT_EQ(create.Name.size(), expected.size() * sizeof(char16_t));
    EXPECT_EQ(std::memcmp(create.Name.data(), expected.data(), create.Name.size()), 0);
    KSPIN_CINSTANCES instances{};
    ASSERT_TRUE(PinProperty(filter_, kRenderPin, KSPROPERTY_PIN_CINSTANCES, &instances, 8).Ok);
    EXPECT_EQ(instances.CurrentCount, 1u);

    ASSERT_TRUE(SetState(pin, KSSTATE_RUN).Ok);
    const LONGLONG start = kernel_host::VirtualClock::Now();
    Writer block(pin, Ramp16(128, 2, 100));
    // The clock is moved only once the card has the write, so the block is there when its time
    // passes.
    ASSERT_TRUE(rig_->Card().WaitForWrites(kRenderPin, 1));
    // 128 frames at 48000 Hz last 128 * 10000000 / 48000 = 26666 units of 100 ns after integer
    // division. Subtracting Now() from the target leaves out any time already passed since start.
    kernel_host::VirtualClock::Advance(start + 128 * 10000000LL / 48000 - kernel_host::VirtualClock::Now());
    Reply written = block.Join();
    EXPECT_TRUE(written.Ok) << written.Error;

    CMemorySink* sink = rig_->Card().MemorySink(kRenderPin);
    std::vector<double> left = sink->Channel(0), right = sink->Channel(1);
    ASSERT_EQ(left.size(), 128u);
    for (size_t f = 0; f < left.size(); ++f) {
        // The ramp counts up across the interleaved samples from 100: frame 0 is 100 and 101,
        // frame 127 is 354 and 355. Dividing by 32768, a power of two, is exact in a double, so
        // the comparison needs no tolerance.
        EXPECT_EQ(left[f], (100.0 + 2 * f) / 32768.0) << f;
        EXPECT_EQ(right[f], (101.0 + 2 * f) / 32768.0) << f;
    }
    EXPECT_TRUE(CloseHandle(pin));
    ASSERT_TRUE(PinProperty(filter_, kRenderPin, KSPROPERTY_PIN_CINSTANCES, &instances, 8).Ok);
    EXPECT_EQ(instances.CurrentCount, 0u);
}

TEST_F(UserPinTest, FailuresComeBackAsWin32ErrorsWithNoHandle)
{
    PinRequest good = RenderRequest(kRenderPin, PcmFormat(2, 48000, 16));
    PinRequest pastCount = RenderRequest(4, PcmFormat(2, 48000, 16));
    PinRequest tenChannels = RenderRequest(kRenderPin, PcmFormat(10, 48000, 16));
    HANDLE notAFilter = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(0x7FF0));
    struct Row {
        const char* Name;
        HANDLE Filter;
        PinRequest* Request;
        bool GiveHandle;
        DWORD Error;
    };
    const Row rows[] = {
        {"no connect record", filter_, nullptr, true, ERROR_INVALID_PARAMETER},
        {"no place for the handle", filter_, &good, false, ERROR_INVALID_PARAMETER},
        {"not an open handle", notAFilter, &good, true, ERROR_INVALID_HANDLE},
        {"pin id past the count", filter_, &pastCount, true, ERROR_INVALID_PARAMETER},
        {"format the pin cannot take", filter_, &tenChannels, true, ERROR_MR_MID_NOT_FOUND},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        // The non-null start value lets the check below tell a handle cleared by KsCreatePin from
        // one it left untouched.
        HANDLE pin = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(1));
        DWORD error = KsCreatePin(row.Filter, row.Request ? &row.Request->Connect : nullptr, GENERIC_WRITE,
                                  row.GiveHandle ? &pin : nullptr);
        EXPECT_EQ(error, row.Error);
        // Without a handle pointer, pin never reaches the call and keeps its 1; the row without a
        // connect record is left out as well.
        if (row.GiveHandle && row.Request) {
            EXPECT_EQ(pin, nullptr);
        }
    }
    KSPIN_CINSTANCES instances{};
    // None of the five failed calls may leave an instance counted on the render pin.
    ASSERT_TRUE(PinProperty(filter_, kRenderPin, KSPROPERTY_PIN_CINSTANCES, &instances, 8).Ok);
    EXPECT_EQ(instances.CurrentCount, 0u);
}

} // namespace
