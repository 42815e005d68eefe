/*
 * Checks the WMI layer of the filter device by sending system control requests through a simulated
 * device stack and reading back both the reply buffer and the final status. A request travels from
 * the fixture's Call through FillWmi into the stack location. The layer then either answers it,
 * calling a registered handler for data, or passes it down to the card, whose log shows it. The
 * MOF data, the handler log and the registration status are global, so the fixture sets them up
 * before the stack exists and puts the MOF data and status back after it is gone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/core/device/startup.h"
#include "driver/core/tests/recording_card.h"
#include "driver/core/device/wmi_device.h"

namespace {

// Not registered by any test, so requests naming it must end in STATUS_WMI_GUID_NOT_FOUND.
constexpr GUID kUnknownGuid{0x01020304, 0x0506, 0x0708, {1, 2, 3, 4, 5, 6, 7, 8}};

// Global because the handler is a plain function with no access to the fixture. SetUp empties it
// before each fixture test.
struct HandlerLog {
    std::vector<ULONG> Verbs;
    PVOID Context = nullptr;
} g_handlerLog;

// A 12-byte statistics block, as the filter context produces it.
NTSTATUS StatisticsHandler(WmiRequest* request)
{
    // Logged before any check, so calls that only ask for the size are recorded too.
    g_handlerLog.Verbs.push_back(request->Verb);
    g_handlerLog.Context = request->Context;
    if (request->Verb != kWmiVerbQuery) return STATUS_SUCCESS;
    // BufferSize goes both ways: room on entry, bytes needed or written on return. With no buffer
    // or fewer than 12 bytes the handler writes nothing and reports 12, from which the layer can
    // work out the size of the whole reply.
    if (!request->Buffer || request->BufferSize < 12) {
        request->BufferSize = 12;
        return STATUS_BUFFER_TOO_SMALL;
    }
    const ULONG values[3] = {7, 8, 9};
    std::memcpy(request->Buffer, values, sizeof values);
    request->BufferSize = 12;
    return STATUS_SUCCESS;
}

struct WmiCall {
    UCHAR Minor;
    ULONG_PTR ProviderId;
    ULONG_PTR DataPath;
    ULONG BufferSize;
    PVOID Buffer;
};

// Send is given this function together with a WmiCall, which arrives here as the untyped context.
// DataPath is kept as an integer because for registration requests the pointer field carries a
// code such as WMIREGISTER, not an address.
void FillWmi(PIO_STACK_LOCATION stack, PVOID context)
{
    auto* call = static_cast<WmiCall*>(context);
    stack->Parameters.WMI.ProviderId = call->ProviderId;
    stack->Parameters.WMI.DataPath = reinterpret_cast<PVOID>(call->DataPath);
    stack->Parameters.WMI.BufferSize = call->BufferSize;
    stack->Parameters.WMI.Buffer = call->Buffer;
}

// Reads a counted string: a 16-bit byte length, then the characters without a terminator. For
// example, a length of 32 yields the 16 characters of "Simulated Card #". Copying with memcpy
// avoids any demand on the alignment of the offset.
std::u16string CountedAt(const BYTE* buffer, ULONG offset)
{
    USHORT length;
    std::memcpy(&length, buffer + offset, sizeof length);
    std::u16string text(length / 2, u'\0');
    std::memcpy(text.data(), buffer + offset + 2, length);
    return text;
}

// A device stack whose WMI layer serves a test MOF (the driver's own MOF data is empty).
class WmiDevice : public ::testing::Test {
protected:
    static constexpr BYTE kMof[6] = {'F', 'O', 'M', 'B', 1, 2};
    void SetUp() override
    {
        // Has to be in place before the stack is built, because the start registers with WMI only
        // when there is MOF data. The call log is cleared first as well, so it holds just the
        // calls of this stack.
        g_WmiMofData = {kMof, sizeof kMof};
        kernel_host::ClearWmiRegistrationCalls();
        g_handlerLog = {};
        stack_ = std::make_unique<SpatifexStack>();
        statistics_ = {{0x16F15197, 0xF045, 0x4EA6, {0x8F, 0x7B, 0xAF, 0x25, 0x0D, 0xBD, 0xCC, 0xD5}}, 0x31, StatisticsHandler};
    }
    void TearDown() override
    {
        // The stack goes first, so the device is taken down while the MOF data it was started with
        // is still there.
        stack_.reset();
        g_WmiMofData = {nullptr, 0};
        // Undoes a failure status that a test may have left set, since it would affect the stacks
        // of later tests.
        kernel_host::SetWmiRegistrationStatus(STATUS_SUCCESS);
    }
    CWmiDevice* Device() { return stack_->FilterObject(); }
    // Requests name their provider by the address of the filter's device object. Any other value
    // makes the layer pass the request on.
    ULONG_PTR Provider() { return reinterpret_cast<ULONG_PTR>(stack_->Filter()); }
    // The data path matters to the registration requests. The data requests in these tests keep
    // the default, because their GUID is read from the node header in the buffer.
    SpatifexStack::Result Call(UCHAR minor, void* buffer, ULONG size, ULONG_PTR dataPath = WMIREGISTER)
    {
        WmiCall call{minor, Provider(), dataPath, size, buffer};
        return stack_->Send(IRP_MJ_SYSTEM_CONTROL, minor, nullptr, 0, FillWmi, &call);
    }

    std::unique_ptr<SpatifexStack> stack_;
    WmiRegistration statistics_{};
};

} // namespace

// Does not use the fixture, so the MOF data is empty when the stack starts. The layer then has no
// instances, refuses new ones, and hands even a request addressed to its own provider down to the
// card.
TEST(WmiEmptyMof, TheLayerStaysInertAndSystemControlReachesTheCard)
{
    kernel_host::ClearWmiRegistrationCalls();
    SpatifexStack stack;
    CFilterDevice* device = stack.FilterObject();
    EXPECT_EQ(device->WmiInstanceCount(), 0u);
    EXPECT_EQ(device->AddWmiInstance(&g_WmiDataBlockRegistration, CUnicodeString(u"Stats", CUnicodeString::kMeasure),
                                     nullptr),
              STATUS_UNSUCCESSFUL);
    BYTE buffer[256] = {};
    WmiCall call{IRP_MN_REGINFO_EX, reinterpret_cast<ULONG_PTR>(stack.Filter()), WMIREGISTER, sizeof buffer, buffer};
    auto result = stack.Send(IRP_MJ_SYSTEM_CONTROL, IRP_MN_REGINFO_EX, nullptr, 0, FillWmi, &call);
    std::vector<SeenIrp> seen = TheCard().Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Major, IRP_MJ_SYSTEM_CONTROL);
    EXPECT_EQ(seen[0].Minor, IRP_MN_REGINFO_EX);
    EXPECT_EQ(seen[0].Parameters.WMI.ProviderId, reinterpret_cast<ULONG_PTR>(stack.Filter()));
    // The same buffer pointer and size reach the card, so the request was forwarded as it came and
    // not answered on the way.
    EXPECT_EQ(seen[0].Parameters.WMI.Buffer, buffer);
    EXPECT_EQ(seen[0].Parameters.WMI.BufferSize, sizeof buffer);
    EXPECT_EQ(result.Final.Status, STATUS_SUCCESS);
    EXPECT_TRUE(kernel_host::WmiRegistrationCalls().empty()); // start registered nothing
}

TEST_F(WmiDevice, StartRegistersAndInstancesReregister)
{
    // The one instance present after the start is the MOF data itself.
    ASSERT_EQ(Device()->WmiInstanceCount(), 1u);
    auto calls = kernel_host::WmiRegistrationCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Device, stack_->Filter());
    EXPECT_EQ(calls[0].Action, WMIREG_ACTION_REGISTER);

    int context = 0;
    EXPECT_EQ(Device()->AddWmiInstance(&statistics_, CUnicodeString(u"Stats", CUnicodeString::kMeasure), &context),
              STATUS_SUCCESS);
    // The provider is already registered by now, so a new instance makes the kernel ask again for
    // the list instead of registering a second time.
    EXPECT_EQ(kernel_host::WmiRegistrationCalls().back().Action, WMIREG_ACTION_REREGISTER);
    // Instance names match without regard to case. The second removal, in the original spelling,
    // finds nothing, so it was the same instance.
    EXPECT_EQ(Device()->RemoveWmiInstance(&statistics_, CUnicodeString(u"STATS", CUnicodeString::kMeasure)),
              STATUS_SUCCESS);
    EXPECT_EQ(Device()->RemoveWmiInstance(&statistics_, CUnicodeString(u"Stats", CUnicodeString::kMeasure)),
              STATUS_NOT_FOUND);

    // From here on the kernel refuses registration calls, which AddWmiInstance must report to its
    // caller.
    kernel_host::SetWmiRegistrationStatus(STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(Device()->AddWmiInstance(&statistics_, CUnicodeString(u"Stats", CUnicodeString::kMeasure), &context),
              STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(Device()->WmiInstanceCount(), 1u); // the failed registration took the instance back
    kernel_host::SetWmiRegistrationStatus(STATUS_SUCCESS);

    // Removing the device is what ends the registration; no separate call is made for it.
    EXPECT_EQ(stack_->Pnp.RemoveDevice(stack_->Pdo), STATUS_SUCCESS);
    EXPECT_EQ(kernel_host::WmiRegistrationCalls().back().Action, WMIREG_ACTION_DEREGISTER);
}

TEST_F(WmiDevice, RegInfoListsEveryInstanceWithItsBaseName)
{
    int context = 0;
    ASSERT_EQ(Device()->AddWmiInstance(&statistics_, CUnicodeString(u"Stats", CUnicodeString::kMeasure), &context),
              STATUS_SUCCESS);
    const std::u16string path = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Spatifex";
    const std::u16string description = u"Simulated Card";
    // 24 bytes of fixed part, 32 for each of two GUID entries, then counted strings with 2 bytes
    // of length each. The path takes 60 * 2 + 2 = 122. A base name is the description, the
    // instance name and " #" (4 bytes): 34 with the empty name of the MOF instance, 44 with the 10
    // bytes of "Stats". The sum is 288.
    const ULONG size = 24 + 32 * 2 + (ULONG(path.size()) * 2 + 2) + (ULONG(description.size()) * 2 + 2 + 0 + 4) +
                       (ULONG(description.size()) * 2 + 2 + 10 + 4);

    // One byte short. The reply fails, but Information still carries the full size so that the
    // caller can retry.
    std::vector<BYTE> small(size - 1);
    auto result = Call(IRP_MN_REGINFO, small.data(), ULONG(small.size()));
    EXPECT_EQ(result.Final.Status, STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(result.Final.Information, size);

    // Eight spare bytes make sure that the sizes reported are those used, not those offered.
    std::vector<BYTE> buffer(size + 8);
    result = Call(IRP_MN_REGINFO_EX, buffer.data(), ULONG(buffer.size()));
    ASSERT_EQ(result.Final.Status, STATUS_SUCCESS);
    EXPECT_EQ(result.Final.Information, size);
    auto* info = reinterpret_cast<WMIREGINFOW*>(buffer.data());
    EXPECT_EQ(info->BufferSize, size);
    EXPECT_EQ(info->NextWmiRegInfo, 0u);
    // The path comes straight after the two GUID entries, at offset 88.
    EXPECT_EQ(info->RegistryPath, 24u + 64u);
    EXPECT_EQ(info->MofResourceName, 0u);
    ASSERT_EQ(info->GuidCount, 2u);
    EXPECT_EQ(CountedAt(buffer.data(), info->RegistryPath), path);
    EXPECT_TRUE(info->WmiRegGuid[0].Guid == g_WmiMofRegistration.Guid);
    EXPECT_EQ(info->WmiRegGuid[0].Flags, WMIREG_FLAG_INSTANCE_BASENAME);
    EXPECT_EQ(info->WmiRegGuid[0].InstanceCount, 1u);
    EXPECT_EQ(CountedAt(buffer.data(), info->WmiRegGuid[0].BaseNameOffset), u"Simulated Card #");
    EXPECT_TRUE(info->WmiRegGuid[1].Guid == statistics_.Guid);
    EXPECT_EQ(info->WmiRegGuid[1].Flags, WMIREG_FLAG_INSTANCE_BASENAME | WMIREG_FLAG_EXPENSIVE);
    // The instance name follows the description with no separator.
    EXPECT_EQ(CountedAt(buffer.data(), info->WmiRegGuid[1].BaseNameOffset), u"Simulated CardStats #");

    // An update request and a request for another provider are not this layer's.
    TheCard().ClearSeen();
    Call(IRP_MN_REGINFO, buffer.data(), ULONG(buffer.size()), WMIUPDATE);
    WmiCall other{IRP_MN_REGINFO, Provider() + 1, WMIREGISTER, ULONG(buffer.size()), buffer.data()};
    stack_->Send(IRP_MJ_SYSTEM_CONTROL, IRP_MN_REGINFO, nullptr, 0, FillWmi, &other);
    EXPECT_EQ(TheCard().Seen().size(), 2u);
}

TEST_F(WmiDevice, QueryAllDataAnswersTheSizeNeeded)
{
    int context = 0;
    ASSERT_EQ(Device()->AddWmiInstance(&statistics_, CUnicodeString(u"Stats", CUnicodeString::kMeasure), &context),
              STATUS_SUCCESS);
    // The fixed part with one instance entry takes 72 bytes and the data 12 more, so 84 is an
    // exact fit. With 71 the request fails outright. With 72 it succeeds but returns a small node
    // asking for 84. The MOF instance needs 72 + 6 = 78 bytes.
    struct Case {
        ULONG BufferSize;
        GUID Guid;
        NTSTATUS Status;
        ULONG_PTR Information;
    } cases[] = {
        {71, statistics_.Guid, STATUS_BUFFER_TOO_SMALL, 0},
        {72, statistics_.Guid, STATUS_SUCCESS, 56},  // a WNODE_TOO_SMALL asking for 84
        {84, statistics_.Guid, STATUS_SUCCESS, 84},
        {84, kUnknownGuid, STATUS_WMI_GUID_NOT_FOUND, 0},
        {100, g_WmiMofRegistration.Guid, STATUS_SUCCESS, 72 + sizeof kMof},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> buffer(c.BufferSize);
        // Request and reply share this buffer: the GUID is read from the header, and the answer is
        // then written over the same memory.
        auto* node = reinterpret_cast<WNODE_ALL_DATA*>(buffer.data());
        if (c.BufferSize >= sizeof(WNODE_HEADER)) {
            node->WnodeHeader.Guid = c.Guid;
            node->WnodeHeader.BufferSize = c.BufferSize;
        }
        auto result = Call(IRP_MN_QUERY_ALL_DATA, buffer.data(), c.BufferSize);
        EXPECT_EQ(result.Final.Status, c.Status) << c.BufferSize;
        EXPECT_EQ(result.Final.Information, c.Information) << c.BufferSize;
        if (c.BufferSize == 72) {
            // The request status is success here, so a consumer learns of the missing room from
            // the flag in the node and not from the status.
            auto* tooSmall = reinterpret_cast<WNODE_TOO_SMALL*>(buffer.data());
            EXPECT_EQ(tooSmall->WnodeHeader.BufferSize, 56u);
            EXPECT_EQ(tooSmall->WnodeHeader.Flags & WNODE_FLAG_TOO_SMALL, WNODE_FLAG_TOO_SMALL);
            EXPECT_EQ(tooSmall->SizeNeeded, 84u);
        }
        if (c.BufferSize == 84 && c.Status == STATUS_SUCCESS) {
            EXPECT_EQ(node->DataBlockOffset, 72u);
            EXPECT_EQ(node->InstanceCount, 1u);
            EXPECT_EQ(node->OffsetInstanceDataAndLength[0].OffsetInstanceData, 72u);
            EXPECT_EQ(node->OffsetInstanceDataAndLength[0].LengthInstanceData, 12u);
            EXPECT_EQ(node->WnodeHeader.BufferSize, 84u);
            ULONG values[3];
            std::memcpy(values, buffer.data() + 72, sizeof values);
            // The last of the three values, so all 12 bytes arrived behind the fixed part.
            EXPECT_EQ(values[2], 9u);
            // The handler gets back the pointer that was given to AddWmiInstance, which is how it
            // can find its own state.
            EXPECT_EQ(g_handlerLog.Context, &context);
        }
        if (c.BufferSize == 100) {
            EXPECT_EQ(std::memcmp(buffer.data() + 72, kMof, sizeof kMof), 0);
        }
    }
}

TEST_F(WmiDevice, QuerySingleInstanceKeepsTheDataInsideTheBuffer)
{
    int context = 0;
    ASSERT_EQ(Device()->AddWmiInstance(&statistics_, CUnicodeString(u"Stats", CUnicodeString::kMeasure), &context),
              STATUS_SUCCESS);
    // Here the caller chooses where the data goes. Offset 80 in 88 bytes leaves 8 for a 12-byte
    // block, so the reply asks for 80 + 12 = 92, and 92 bytes fit exactly. The offset must lie
    // between the fixed part of 64 bytes and the end of the buffer: 16 and 89 are refused.
    struct Case {
        ULONG BufferSize;
        ULONG DataBlockOffset;
        NTSTATUS Status;
        ULONG_PTR Information;
        ULONG SizeNeeded;
    } cases[] = {
        {63, 64, STATUS_BUFFER_TOO_SMALL, 0, 0},
        {88, 80, STATUS_SUCCESS, 56, 92},   // 8 bytes of room: too small
        {92, 80, STATUS_SUCCESS, 92, 0},
        {88, 89, STATUS_INVALID_PARAMETER, 0, 0},  // the data block would start past the buffer
        {88, 16, STATUS_INVALID_PARAMETER, 0, 0},  // or inside the fixed part
    };
    for (const Case& c : cases) {
        std::vector<BYTE> buffer(c.BufferSize);
        auto* node = reinterpret_cast<WNODE_SINGLE_INSTANCE*>(buffer.data());
        // The 63-byte buffer is left unfilled, since it must be refused for its size before its
        // fields count.
        if (c.BufferSize >= 64) {
            node->WnodeHeader.Guid = statistics_.Guid;
            node->DataBlockOffset = c.DataBlockOffset;
        }
        auto result = Call(IRP_MN_QUERY_SINGLE_INSTANCE, buffer.data(), c.BufferSize);
        EXPECT_EQ(result.Final.Status, c.Status) << c.BufferSize << "/" << c.DataBlockOffset;
        EXPECT_EQ(result.Final.Information, c.Information) << c.BufferSize << "/" << c.DataBlockOffset;
        // Zero marks the cases in which no WNODE_TOO_SMALL is expected.
        if (c.SizeNeeded) {
            EXPECT_EQ(reinterpret_cast<WNODE_TOO_SMALL*>(buffer.data())->SizeNeeded, c.SizeNeeded);
        }
        // Selects the one case that returns data; the block size is the one the handler reported.
        if (c.Information == 92) {
            EXPECT_EQ(node->SizeDataBlock, 12u);
        }
    }
}

TEST_F(WmiDevice, CollectionControlsReachEveryInstanceOfTheGuid)
{
    int context = 0;
    ASSERT_EQ(Device()->AddWmiInstance(&statistics_, CUnicodeString(u"Stats", CUnicodeString::kMeasure), &context),
              STATUS_SUCCESS);
    WNODE_HEADER header{};
    header.Guid = statistics_.Guid;
    EXPECT_EQ(Call(IRP_MN_ENABLE_COLLECTION, &header, sizeof header).Final.Status, STATUS_SUCCESS);
    EXPECT_EQ(Call(IRP_MN_DISABLE_COLLECTION, &header, sizeof header).Final.Status, STATUS_SUCCESS);
    // Comparing the whole list proves one call per request in the order sent, and also that adding
    // the instance did not query the handler.
    EXPECT_EQ(g_handlerLog.Verbs, (std::vector<ULONG>{kWmiVerbEnableCollection, kWmiVerbDisableCollection}));
    // The GUID sits at offset 24: a shorter buffer does not hold it.
    EXPECT_EQ(Call(IRP_MN_ENABLE_COLLECTION, &header, 16).Final.Status, STATUS_BUFFER_TOO_SMALL);
    header.Guid = kUnknownGuid;
    EXPECT_EQ(Call(IRP_MN_ENABLE_COLLECTION, &header, sizeof header).Final.Status, STATUS_WMI_GUID_NOT_FOUND);

    // Drops the requests the card has logged so far, so the single entry below can only be the
    // method request.
    TheCard().ClearSeen();
    Call(IRP_MN_EXECUTE_METHOD, &header, sizeof header); // not this layer's
    ASSERT_EQ(TheCard().Seen().size(), 1u);
    EXPECT_EQ(TheCard().Seen()[0].Minor, IRP_MN_EXECUTE_METHOD);
}

// Calls the handler directly, without a device stack, since it needs nothing but the global MOF
// data and the request.
TEST(WmiMofHandler, AnswersItsDataOrTheSizeNeeded)
{
    BYTE data[4] = {1, 2, 3, 4};
    g_WmiMofData = {data, sizeof data};
    BYTE buffer[8] = {};
    WmiRequest request{nullptr, &g_WmiMofRegistration, kWmiVerbQuery, sizeof buffer, buffer, nullptr};
    EXPECT_EQ(WmiMofHandler(&request), STATUS_SUCCESS);
    // The 8 bytes offered were replaced by the 4 bytes of data written.
    EXPECT_EQ(request.BufferSize, 4u);
    EXPECT_EQ(buffer[3], 4);
    // The request is built anew each time because the handler changes BufferSize in it.
    request = {nullptr, &g_WmiMofRegistration, kWmiVerbQuery, 2, buffer, nullptr};
    EXPECT_EQ(WmiMofHandler(&request), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(request.BufferSize, 4u);
    // Unlike the statistics handler above, this one refuses verbs other than the query, even with
    // enough room.
    request = {nullptr, &g_WmiMofRegistration, kWmiVerbEnableCollection, sizeof buffer, buffer, nullptr};
    EXPECT_EQ(WmiMofHandler(&request), STATUS_UNSUCCESSFUL);
    // Returns the global to the empty state that WmiEmptyMof depends on, and sets up the last
    // case: with no data a query reports a buffer too small with a needed size of 0, so a caller
    // must not retry on the status alone.
    g_WmiMofData = {nullptr, 0};
    request = {nullptr, &g_WmiMofRegistration, kWmiVerbQuery, 0, nullptr, nullptr};
    EXPECT_EQ(WmiMofHandler(&request), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(request.BufferSize, 0u);
}
