/*
 * Sets up and tears down the simulated sound machine that tests run on, and gives them a second
 * winmm client to compare against. Start resets the simulation, registers the engine folder and,
 * when asked, the core-audio class, then opens the message window and a mixer handle. The helpers
 * read and write controls through that handle, so they see the card independently of the code
 * under test. TearDown undoes these steps and also copes with a Start that stopped halfway.
 */
#include "studio/shared/tests/studio_fixture.h"

#include "outside/skinwork/ui_driver.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_runtime.h"

using namespace cardaudio;

void StudioFixture::Start(bool coreAudio)
{
    CoreAudioSim_Reset();
    ASSERT_TRUE(UiDriver::RegisterEngineFolder());
    // The cookie stays 0 without core audio, which is how TearDown knows there is no class to
    // revoke.
    if (coreAudio) cookie_ = CoreAudioSim_Register();
    recorder_ = std::make_unique<MessageRecorder>(MM_MIXM_LINE_CHANGE, 0xFFFF);
    window_ = recorder_->Window();
    ASSERT_EQ(mixerOpen(&mixer_, 0, 0, 0, 0), MMSYSERR_NOERROR);
}

void StudioFixture::TearDown()
{
    CoreAudioSim_Flush();
    // TearDown also runs after a failed assertion in Start, so the handle may still be null here.
    if (mixer_) mixerClose(mixer_);
    recorder_.reset();
    if (cookie_) CoRevokeClassObject(cookie_);
    CoreAudioSim_Reset();
}

std::vector<MSG> StudioFixture::Posted()
{
    // Flushing first turns queued notifications into posted messages; taken earlier, the list
    // would miss them.
    CoreAudioSim_Flush();
    return recorder_->Take();
}

std::u16string StudioFixture::EndpointId(EndpointIndex index)
{
    EndpointInfo info;
    CardAudio::Get().Endpoint(index, &info);
    return info.Id;
}

std::vector<DWORD> StudioFixture::Raw(DWORD controlId)
{
    std::vector<DWORD> values(2);
    MIXERCONTROLDETAILS details{sizeof details, controlId, 2, {}, sizeof(DWORD), values.data()};
    EXPECT_EQ(mixerGetControlDetailsW(reinterpret_cast<HMIXEROBJ>(mixer_), &details, MIXER_OBJECTF_HMIXER), MMSYSERR_NOERROR);
    return values;
}

void StudioFixture::SetRaw(DWORD controlId, std::vector<DWORD> values)
{
    // The call reads two DWORDs from the buffer, so values must hold at least two elements.
    MIXERCONTROLDETAILS details{sizeof details, controlId, 2, {}, sizeof(DWORD), values.data()};
    ASSERT_EQ(mixerSetControlDetails(reinterpret_cast<HMIXEROBJ>(mixer_), &details, MIXER_OBJECTF_HMIXER), MMSYSERR_NOERROR);
}

BOOL StudioFixture::RawSwitch(DWORD controlId)
{
    MIXERCONTROLDETAILS_BOOLEAN value{};
    MIXERCONTROLDETAILS details{sizeof details, controlId, 1, {}, sizeof value, &value};
    EXPECT_EQ(mixerGetControlDetailsW(reinterpret_cast<HMIXEROBJ>(mixer_), &details, MIXER_OBJECTF_HMIXER), MMSYSERR_NOERROR);
    return value.fValue;
}

DWORD StudioFixture::WinmmControl(const std::u16string& name, DWORD type, DWORD destination)
{
    const HMIXEROBJ object = reinterpret_cast<HMIXEROBJ>(mixer_);
    MIXERLINEW dest{};
    dest.cbStruct = sizeof dest;
    dest.dwDestination = destination;
    if (mixerGetLineInfoW(object, &dest, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_DESTINATION) != MMSYSERR_NOERROR) return 0;
    // Pass 0 tests the destination line itself and pass n tests source n - 1, hence the <=. With 3
    // connections the passes are 0 to 3, covering sources 0 to 2.
    for (DWORD source = 0; source <= dest.cConnections; ++source) {
        MIXERLINEW line = dest;
        if (source > 0) {
            line = MIXERLINEW{};
            line.cbStruct = sizeof line;
            line.dwDestination = destination;
            line.dwSource = source - 1;
            if (mixerGetLineInfoW(object, &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE) != MMSYSERR_NOERROR) return 0;
        }
        if (name != line.szName) continue;
        MIXERCONTROLW control{};
        MIXERLINECONTROLSW request{};
        request.cbStruct = sizeof request;
        request.dwLineID = line.dwLineID;
        request.dwControlType = type;
        request.cControls = 1;
        request.cbmxctrl = sizeof control;
        request.pamxctrl = &control;
        // The first line with a matching name decides: if it lacks a control of this type the
        // result is 0, and later lines are not tried.
        if (mixerGetLineControlsW(object, &request, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE) != MMSYSERR_NOERROR)
            return 0;
        return control.dwControlID;
    }
    return 0;
}
