/*
 * Checks the hand-written constants against independent forms of the same values. The control
 * codes are split back into device type, function, method and access, and the GUIDs are turned
 * into text and compared with their registry strings. The last test ties the pin name string to
 * its GUID, since the create name's offsets depend on that string's length.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/ks/ks_guids.h"
#include "platform/ks/ks_ids.h"
#include "platform/ks/ks_types.h"

namespace {

TEST(KsIoctl, CodesDecomposeIntoTheKsFunctions)
{
    // Ordered by function number, so a code's index is the function it must decode to; a new entry
    // has to keep that order.
    const ULONG codes[] = {IOCTL_KS_PROPERTY,     IOCTL_KS_ENABLE_EVENT, IOCTL_KS_DISABLE_EVENT,
                           IOCTL_KS_METHOD,       IOCTL_KS_WRITE_STREAM, IOCTL_KS_READ_STREAM,
                           IOCTL_KS_RESET_STATE,  IOCTL_KS_HANDSHAKE};
    for (ULONG function = 0; function < 8; ++function) {
        EXPECT_EQ(KsIoctlDeviceType(codes[function]), KS_DEVICE_TYPE);
        EXPECT_EQ(KsIoctlFunction(codes[function]), function);
        EXPECT_EQ(codes[function] & 3u, 3u) << "METHOD_NEITHER";
    }
    // Bits 14 and 15 are dropped by KsIoctlFunction, so the loop above would not notice a wrong
    // access value.
    EXPECT_EQ((IOCTL_KS_WRITE_STREAM >> 14) & 3u, 2u) << "write access";
    EXPECT_EQ((IOCTL_KS_READ_STREAM >> 14) & 3u, 1u) << "read access";
}

struct GuidRow {
    const GUID* guid;
    const char* text;
};

// Registry forms as published; a slip in one of the hand-written byte lists shows here.
TEST(KsGuids, MatchTheirPublishedRegistryForm)
{
    // The text must have braces and upper-case digits, exactly as GuidToString prints it.
    const GuidRow rows[] = {
        {&KSPROPSETID_Pin, "{8C134960-51AD-11CF-878A-94F801C10000}"},
        {&KSPROPSETID_Topology, "{720D4AC0-7533-11D0-A5D6-28DB04C10000}"},
        {&KSPROPSETID_General, "{1464EDA5-6A8F-11D1-9AA7-00A0C9223196}"},
        {&KSPROPSETID_Connection, "{1D58C920-AC9B-11CF-A5D6-28DB04C10000}"},
        {&KSPROPSETID_Audio, "{45FFAAA0-6E1B-11D0-BCF2-444553540000}"},
        {&KSPROPSETID_StreamInterface, "{1FDD8EE1-9CD3-11D0-82AA-0000F822FE8A}"},
        {&KSPROPSETID_DrmAudioStream, "{2F2C8DDD-4198-4FAC-BA29-61BB05B7DE06}"},
        {&KSPROPSETID_DirectSound3DBuffer, "{437B3411-D060-11D0-8583-00C04FD9BAF3}"},
        {&KSPROPSETID_DirectSound3DListener, "{437B3414-D060-11D0-8583-00C04FD9BAF3}"},
        {&KSEVENTSETID_Connection, "{7F4BCBE0-9EA5-11CF-A5D6-28DB04C10000}"},
        {&KSEVENTSETID_LoopedStreaming, "{4682B940-C6EF-11D0-96D8-00AA0051E51D}"},
        {&KSNAME_Pin, "{146F1A80-4791-11D0-A5D6-28DB04C10000}"},
        {&KSCATEGORY_RENDER, "{65E8773E-8F56-11D0-A3B9-00A0C9223196}"},
        {&KSCATEGORY_AUDIO, "{6994AD04-93EF-11D0-A3CC-00A0C9223196}"},
        {&KSNODETYPE_ANALOG_CONNECTOR, "{DFF21FE1-F70F-11D0-B917-00A0C9223196}"},
        {&KSDATAFORMAT_TYPE_AUDIO, "{73647561-0000-0010-8000-00AA00389B71}"},
        {&KSDATAFORMAT_SUBTYPE_PCM, "{00000001-0000-0010-8000-00AA00389B71}"},
        {&KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF, "{00000092-0000-0010-8000-00AA00389B71}"},
        {&KSDATAFORMAT_SUBTYPE_EXTENSIBLE, "{0000FFFE-0000-0010-8000-00AA00389B71}"},
        {&KSDATAFORMAT_SPECIFIER_WAVEFORMATEX, "{05589F81-C356-11CE-BF01-00AA0055595A}"},
        {&KSDATAFORMAT_SPECIFIER_NONE, "{0F6417D6-C318-11D0-A43F-00A0C9223196}"},
    };
    for (const auto& row : rows) EXPECT_EQ(GuidToString(*row.guid), row.text);
}

TEST(KsGuids, PinNameStringIsTheRegistryFormOfKsnamePin)
{
    // The string and the GUID are separate definitions, and this is what keeps them from drifting
    // apart.
    EXPECT_EQ(std::u16string(KSSTRING_Pin), GuidToWideString(KSNAME_Pin));
    // 38 characters are 76 bytes; with the backslash after them the connect record starts at byte
    // 78.
    EXPECT_EQ(std::u16string(KSSTRING_Pin).size(), 38u);
}

}  // namespace
