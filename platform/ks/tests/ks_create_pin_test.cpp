/*
 * Checks pin creation from both ends: what a driver receives when KsCreatePin runs, and what
 * KsParsePinCreateName makes of a written name. The first test installs RecordingDispatch on a
 * fake device, which stores each create and counts closes in globals that the test then inspects.
 * The other tests need no device, as they end at an argument check or work on the name's bytes
 * alone.
 */
#include "platform/ks/ks_create_pin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/ks/ks_guids.h"
#include "platform/wdm/wdm.h"

namespace {

// What one create request carried. File and Related are kept for comparing addresses and hold no
// reference.
struct SeenCreate {
    PFILE_OBJECT File = nullptr;
    PFILE_OBJECT Related = nullptr;
    // Copied as bytes, because the name contains binary records and FileName.Length counts bytes,
    // not characters.
    std::vector<BYTE> Name;
    KPROCESSOR_MODE Mode = UserMode;
};
// Globals because a dispatch routine has a fixed signature with no room for test state; a test
// that uses them must reset them first.
std::vector<SeenCreate> g_creates;
int g_closes = 0;

NTSTATUS RecordingDispatch(PDEVICE_OBJECT, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->MajorFunction == IRP_MJ_CREATE) {
        PFILE_OBJECT file = stack->FileObject;
        const auto* bytes = reinterpret_cast<const BYTE*>(file->FileName.Buffer);
        // Everything is read before IoCompleteRequest, after which the IRP may no longer be
        // touched.
        g_creates.push_back({file, file->RelatedFileObject, std::vector<BYTE>(bytes, bytes + file->FileName.Length),
                             irp->RequestorMode});
    } else if (stack->MajorFunction == IRP_MJ_CLOSE) {
        ++g_closes;
    }
    // Requests other than create and close succeed as well, so the cleanup that precedes a close
    // passes through unrecorded.
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

// The connect record's 72 bytes are a multiple of the format's alignment, so no padding comes
// between the two and connect + 1 is the address of Format.
struct PinRequest {
    KSPIN_CONNECT Connect;
    KSDATAFORMAT_WAVEFORMATEX Format;
};

TEST(KsCreatePin, SendsARelativeCreateNamedLikeKs)
{
    g_creates.clear();
    g_closes = 0;
    PDRIVER_OBJECT driver = kernel_host::CreateDriverObject(u"\\Driver\\Card");
    // Fills every slot, so whichever request the file objects cause reaches the recorder.
    for (auto& entry : driver->MajorFunction) entry = RecordingDispatch;
    PDEVICE_OBJECT device = nullptr;
    ASSERT_EQ(IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_KS, 0, FALSE, &device), STATUS_SUCCESS);

    PFILE_OBJECT filter = nullptr;
    ASSERT_EQ(kernel_host::CreateFileObject(device, nullptr, u"\\Wave", GENERIC_READ, 0, KernelMode, &filter),
              STATUS_SUCCESS);
    HANDLE filterHandle = nullptr;
    ASSERT_EQ(kernel_host::CreateHandle(filter, GENERIC_READ, KernelMode, &filterHandle), STATUS_SUCCESS);
    // The handle keeps the file object alive from here, so the pointer can still be compared
    // further down.
    ObDereferenceObject(filter);

    PinRequest request{};
    request.Connect.Interface = {KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0};
    request.Connect.Medium = {KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0};
    request.Connect.PinId = 3;
    request.Connect.Priority = {KSPRIORITY_NORMAL, 1};
    // States 82 bytes, not the padded 88 of the struct, so the name must end with the last byte of
    // the wave format.
    request.Format.DataFormat = {KSDATAFORMAT_WAVEFORMATEX_SIZE, 0, 4, 0, KSDATAFORMAT_TYPE_AUDIO,
                                 KSDATAFORMAT_SUBTYPE_PCM, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX};
    // The fields agree with each other: 2 channels of 16 bits make 4 bytes a frame, and 48000
    // frames make 192000 bytes a second.
    request.Format.WaveFormatEx = {WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
    HANDLE pin = nullptr;
    ASSERT_EQ(KsCreatePin(filterHandle, &request.Connect, GENERIC_WRITE, &pin), STATUS_SUCCESS);
    ASSERT_NE(pin, nullptr);

    // Entry 0 is the filter's own create and entry 1 is the pin's.
    ASSERT_EQ(g_creates.size(), 2u);
    const SeenCreate& seen = g_creates[1];
    EXPECT_EQ(seen.Related, filter);
    EXPECT_EQ(seen.Mode, KernelMode);
    // 150 + 82 = 232 is even, so no pad byte is expected.
    ASSERT_EQ(seen.Name.size(), 150u + KSDATAFORMAT_WAVEFORMATEX_SIZE);
    EXPECT_EQ(std::memcmp(seen.Name.data(), KSSTRING_Pin, 76), 0);
    EXPECT_EQ(seen.Name[76], '\\');
    EXPECT_EQ(seen.Name[77], 0);
    ULONG pinId = 0;
    // PinId lies 48 bytes into the connect record, which starts at 78, hence 126.
    std::memcpy(&pinId, seen.Name.data() + 126, sizeof(pinId));
    EXPECT_EQ(pinId, 3u);
    EXPECT_EQ(std::memcmp(seen.Name.data() + 78, &request.Connect, sizeof(KSPIN_CONNECT)), 0);
    EXPECT_EQ(std::memcmp(seen.Name.data() + 150, &request.Format, KSDATAFORMAT_WAVEFORMATEX_SIZE), 0);

    EXPECT_EQ(ObCloseHandle(pin, KernelMode), STATUS_SUCCESS);
    EXPECT_EQ(ObCloseHandle(filterHandle, KernelMode), STATUS_SUCCESS);
    // One close for the pin and one for the filter. A reference left behind by KsCreatePin would
    // keep a file object alive and its close would not arrive.
    EXPECT_EQ(g_closes, 2);
    IoDeleteDevice(device);
    kernel_host::DeleteDriverObject(driver);
}

TEST(KsCreatePin, RefusesAFormatShorterThanItsHeader)
{
    PinRequest request{};
    request.Format.DataFormat.FormatSize = 10;
    // Starts as a non-null value, so the null check below proves that the output is cleared on
    // failure. The null filter handle shows that the format is judged before the handle is looked
    // up.
    HANDLE pin = reinterpret_cast<HANDLE>(1);
    EXPECT_EQ(KsCreatePin(nullptr, &request.Connect, GENERIC_WRITE, &pin), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(pin, nullptr);
}

// The parser reads what the writer wrote; KSNAME_Pin is matched in any case, as the kernel matches names.
TEST(KsPinCreateName, ParsesWhatTheWriterWroteAndRefusesOtherNames)
{
    PinRequest request{};
    request.Connect.PinId = 5;
    request.Format.DataFormat = {KSDATAFORMAT_WAVEFORMATEX_SIZE, 0, 4, 0, KSDATAFORMAT_TYPE_AUDIO,
                                 KSDATAFORMAT_SUBTYPE_PCM, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX};
    const std::u16string written = KsPinCreateName(request.Connect, request.Format.DataFormat);
    // Changes only the 38 characters of the GUID string; the records behind them are binary and
    // must stay as written.
    auto lower = [](std::u16string name) {
        for (size_t i = 0; i < 38; ++i)
            if (name[i] >= u'A' && name[i] <= u'Z') name[i] = static_cast<char16_t>(name[i] + 32);
        return name;
    };
    auto replaced = [](std::u16string name, size_t at, char16_t c) {
        name[at] = c;
        return name;
    };
    // Position 1 is the first digit after the brace and position 38 is the backslash. The format
    // starts at character 75, so the last case ends after 75 + 32 - 1 = 106 characters, or 212
    // bytes, just under the 214 the parser needs.
    struct Case {
        const char* what;
        std::u16string name;
        NTSTATUS expected;
    } cases[] = {
        {"as written", written, STATUS_SUCCESS},
        {"KSNAME_Pin in lower case", lower(written), STATUS_SUCCESS},
        {"another object's name", replaced(written, 1, u'2'), STATUS_OBJECT_NAME_NOT_FOUND},
        {"no backslash after the name", replaced(written, 38, u'/'), STATUS_OBJECT_NAME_NOT_FOUND},
        {"KSNAME_Pin alone", written.substr(0, 38), STATUS_INVALID_PARAMETER},
        {"the name and its backslash only", written.substr(0, 39), STATUS_INVALID_PARAMETER},
        {"a format cut short", written.substr(0, 75 + sizeof(KSDATAFORMAT) / 2 - 1), STATUS_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        KsPinCreateRequest parsed{};
        const auto* bytes = reinterpret_cast<const BYTE*>(c.name.data());
        const ULONG length = static_cast<ULONG>(c.name.size() * sizeof(char16_t));
        EXPECT_EQ(KsParsePinCreateName(bytes, length, &parsed), c.expected) << c.what;
        // The parser leaves the request unfilled when it refuses a name, so there is nothing more
        // to compare.
        if (c.expected != STATUS_SUCCESS) continue;
        EXPECT_EQ(parsed.Connect.PinId, 5u) << c.what;
        // Equal addresses show that the format is pointed to inside the name and not copied, so
        // the name must outlive the parsed request.
        EXPECT_EQ(parsed.Format, bytes + 150) << c.what;
        EXPECT_EQ(parsed.FormatLength, length - 150) << c.what;
        EXPECT_EQ(std::memcmp(parsed.Format, &request.Format, KSDATAFORMAT_WAVEFORMATEX_SIZE), 0) << c.what;
    }
}

}  // namespace
