/*
 * Exercises the endpoint list, the property readers and the endpoint-volume sink against simulated
 * Core Audio devices. A test changes an endpoint through the simulator, and the change travels by
 * notification to the list or the sink, which posts a window message that the test collects.
 * Device pointers obtained here carry a reference that the test releases.
 */
#include "console/framework/mm_device.h"

#include <atomic>
#include <thread>

#include "console/framework/ep_volume.h"
#include "console/framework/testing/server/core_audio_fixture.h"
#include "outside/card/card_identity.h"
#include "platform/ks/ks_guids.h"
#include "platform/winmm/mmsystem.h"

using namespace cardaudio;

namespace {

using MMDeviceTest = CoreAudioFixture;

// Tags volume changes made by the console itself, so the sink can tell them from changes made
// elsewhere.
constexpr GUID kOwnContext{0xC0C0C0C0, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr UINT kVolumeMessage = WM_APP + 901;

TEST_F(MMDeviceTest, CaptureListOfActiveEndpointsDropsAnUnpluggedOne)
{
    CMMDevice list(eCapture, DEVICE_STATE_ACTIVE);
    ASSERT_EQ(list.GetCount(), 2u);
    WCHAR name[64];
    IMMDevice* first = list.Item(0);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(MMGetDeviceDesc(first, name, 64));
    EXPECT_EQ(std::u16string(name), u"Line In");
    // Item hands out its own reference, so the caller releases it and the list may refresh
    // meanwhile.
    first->Release();
    // Two endpoints take indexes 0 and 1; an index equal to the count gives null.
    EXPECT_EQ(list.Item(2), nullptr);

    CoreAudioSim_SetEndpointState(kLineIn, DEVICE_STATE_UNPLUGGED);
    CoreAudioSim_Flush();  // the list refreshes itself on the notification thread
    ASSERT_EQ(list.GetCount(), 1u);
    IMMDevice* left = list.Item(0);
    MMGetDeviceDesc(left, name, 64);
    EXPECT_EQ(std::u16string(name), u"Digital Input");
    EDataFlow flow = eAll;
    EXPECT_TRUE(MMGetDataFlow(left, &flow));
    EXPECT_EQ(flow, eCapture);
    left->Release();
}

TEST_F(MMDeviceTest, EndpointTextsAreCutToTheBufferAndOnlyTextPropertiesReadAsText)
{
    IMMDevice* speakers = Endpoint(kSpeakers);
    ASSERT_NE(speakers, nullptr);
    // Ten WCHARs hold nine characters of the id and the terminator.
    WCHAR id[10];
    ASSERT_TRUE(MMGetDeviceId(speakers, id, 10));
    EXPECT_EQ(std::u16string(id), EndpointId(kSpeakers).substr(0, 9));

    WCHAR text[260] = u"untouched";
    // The form factor is a number, not text, so the read fails and must not touch the buffer.
    EXPECT_FALSE(MMGetStringProperty(speakers, PKEY_AudioEndpoint_FormFactor, text, 260));
    EXPECT_EQ(std::u16string(text), u"untouched");
    ASSERT_TRUE(MMGetDeviceInstanceId(speakers, text, 260));
    EXPECT_EQ(std::u16string(text), std::u16string(kSimCardInstanceId));
    DWORD formFactor = 0;
    ASSERT_TRUE(MMGetFormFactor(speakers, &formFactor));
    EXPECT_EQ(formFactor, static_cast<DWORD>(Speakers));
    // Starts as TRUE so that the FALSE below must come from the property.
    BOOL knob = TRUE;
    ASSERT_TRUE(MMGetBoolProperty(speakers, PKEY_Endpoint_JackKnob, &knob));
    EXPECT_FALSE(knob);
    GUID guid = GUID_NULL;
    EXPECT_TRUE(MMGetEndpointGuid(speakers, &guid));
    EXPECT_NE(guid, GUID_NULL);
    EXPECT_TRUE(MMIsActive(speakers));
    GUID subType;
    ASSERT_TRUE(MMGetConnectedPartSubType(speakers, &subType));
    EXPECT_EQ(subType, KSNODETYPE_SPEAKER);
    speakers->Release();
}

// A refresh on the notification thread never frees a list that the UI thread is reading.
TEST_F(MMDeviceTest, RefreshWhileReadingNeverFreesTheListInUse)
{
    CMMDevice list(eRender, DEVICE_STATE_ACTIVE);
    std::atomic<bool> stop{false};
    std::thread plugger([&] {
        // Even rounds unplug the headphones and odd rounds plug them back in, without a pause, so
        // refreshes keep overlapping with the reads below.
        for (int i = 0; !stop; ++i) CoreAudioSim_SetEndpointState(kHeadphones, i % 2 ? DEVICE_STATE_ACTIVE : DEVICE_STATE_UNPLUGGED);
    });
    for (int i = 0; i < 2000; ++i) {
        const UINT count = list.GetCount();
        // Three endpoints with the headphones, two without; anything else would be a half-built
        // list.
        EXPECT_TRUE(count == 2 || count == 3);
        // The list may shrink between the two calls: after a count of 3, Item(2) gives null once
        // the headphones are gone.
        if (IMMDevice* device = list.Item(count - 1)) device->Release();
    }
    stop = true;
    plugger.join();
}

TEST_F(MMDeviceTest, EndpointVolumeSinkPostsOthersChangesOnlyWhileItsWindowLives)
{
    IMMDevice* speakers = Endpoint(kSpeakers);
    // Reference counted: creation gives the test one reference, and the last Release below must
    // bring it to 0.
    auto* volume = new CEPVolume(kOwnContext);
    ASSERT_EQ(volume->Init(speakers, 1, 0), S_OK);
    // The sink has to hold what it needs after Init, because the device reference goes here.
    speakers->Release();
    EXPECT_EQ(volume->rangeMin, -64.0f);
    EXPECT_FLOAT_EQ(volume->linearMax, 1.0f);
    // The window and message are set before registering, so the first notification already has a
    // target.
    volume->SetTarget(window_, kVolumeMessage);
    volume->Register(TRUE);
    ASSERT_TRUE(volume->registered);

    volume->endpointVolume->SetMasterVolumeLevelScalar(0.5f, &kOwnContext);
    EXPECT_TRUE(Posted().empty());  // its users' own change
    // A change with GUID_NULL as its context does not match the sink's own and is therefore
    // posted.
    CoreAudioSim_SetVolumeElsewhere(kSpeakers, 0.25f, GUID_NULL);
    auto posted = Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, kVolumeMessage);
    // The message carries the sink's address, which tells the receiver which sink it came from.
    EXPECT_EQ(posted[0].lParam, reinterpret_cast<LPARAM>(volume));

    // The sink is still registered here, so it must notice by itself that its window is gone and
    // post nothing.
    DestroyWindow(window_);
    CoreAudioSim_SetVolumeElsewhere(kSpeakers, 0.75f, GUID_NULL);
    EXPECT_TRUE(Posted().empty());

    // Close unregisters and drops the interface before the last reference goes; the 0 from Release
    // then shows that the registration kept none.
    volume->Close();
    EXPECT_FALSE(volume->registered);
    EXPECT_FALSE(volume->endpointVolume);
    EXPECT_EQ(volume->Release(), 0u);
}

}  // namespace

namespace {

// winmm's master volume is the same control: a change there reaches the console's endpoint-volume sink.
TEST_F(MMDeviceTest, WinmmMasterVolumeChangeNotifiesTheEndpointVolumeSink)
{
    IMMDevice* speakers = Endpoint(kSpeakers);
    auto* volume = new CEPVolume(kOwnContext);
    ASSERT_EQ(volume->Init(speakers, 0, 0), S_OK);
    speakers->Release();
    volume->SetTarget(window_, kVolumeMessage);
    volume->Register(TRUE);

    MIXERLINEW line{};
    line.cbStruct = sizeof line;
    // The line is looked up by its component type, so the test does not depend on line numbering.
    line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    ASSERT_EQ(mixerGetLineInfoW(nullptr, &line, MIXER_OBJECTF_MIXER | MIXER_GETLINEINFOF_COMPONENTTYPE), MMSYSERR_NOERROR);
    MIXERCONTROLW control{};
    MIXERLINECONTROLSW request{sizeof request, line.dwLineID, {MIXERCONTROL_CONTROLTYPE_VOLUME}, 1, sizeof control, &control};
    ASSERT_EQ(mixerGetLineControlsW(nullptr, &request, MIXER_OBJECTF_MIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE), MMSYSERR_NOERROR);
    // 32768 of 65535 is about 0.50001, within the tolerance of the 0.5 expected below.
    MIXERCONTROLDETAILS_UNSIGNED value{32768};
    MIXERCONTROLDETAILS details{};
    details.cbStruct = sizeof details;
    details.dwControlID = control.dwControlID;
    // One channel means that winmm applies the single value to the whole line.
    details.cChannels = 1;
    details.cbDetails = sizeof value;
    details.paDetails = &value;
    ASSERT_EQ(mixerSetControlDetails(nullptr, &details, MIXER_OBJECTF_MIXER), MMSYSERR_NOERROR);

    auto posted = Posted();
    // The change did not come with the sink's own context, so it is posted, and only once.
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].lParam, reinterpret_cast<LPARAM>(volume));
    float scalar = 0;
    volume->endpointVolume->GetMasterVolumeLevelScalar(&scalar);
    EXPECT_NEAR(scalar, 0.5f, 0.001f);
    volume->Close();
    volume->Release();
}

}  // namespace
