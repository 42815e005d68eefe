#include "studio/shared/topology_finder.h"

#include <gtest/gtest.h>

#include "platform/coreaudio/card_audio.h"
#include "studio/shared/tests/studio_fixture.h"

using namespace cardaudio;

namespace {

class TopologyFinderTest : public EndpointModelTest {
protected:
    static ControlState Control(int index)
    {
        ControlState state{};
        EXPECT_TRUE(CardAudio::Get().Control(index, &state));
        return state;
    }
    static const NamedControls& Named() { return CardAudio::Get().Named(); }
    // The index-th control of the card's part of that name.
    static int PartControl(const std::u16string& name, size_t index)
    {
        for (UINT id : CardAudio::Get().PartIds()) {
            PartInfo part;
            if (CardAudio::Get().Part(id, &part) && part.Name == name && index < part.Controls.size()) return part.Controls[index];
        }
        ADD_FAILURE() << "no such part";
        return -1;
    }
    // The recording input winmm's selector has chosen, by its item's name.
    std::u16string WinmmSelection()
    {
        const DWORD id = WinmmControl(u"Recording", MIXERCONTROL_CONTROLTYPE_MUX, 1);
        // Line In, Microphone, Digital In and Stereo Mix.
        constexpr DWORD kItems = 4;
        MIXERCONTROLDETAILS_BOOLEAN chosen[kItems] = {};
        MIXERCONTROLDETAILS_LISTTEXTW names[kItems] = {};
        MIXERCONTROLDETAILS details{sizeof details, id, 1, {}, sizeof chosen[0], chosen};
        details.cMultipleItems = kItems;
        const HMIXEROBJ object = reinterpret_cast<HMIXEROBJ>(mixer_);
        EXPECT_EQ(mixerGetControlDetailsW(object, &details, MIXER_OBJECTF_HMIXER), MMSYSERR_NOERROR);
        details.cbDetails = sizeof names[0];
        details.paDetails = names;
        EXPECT_EQ(mixerGetControlDetailsW(object, &details, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_LISTTEXT),
                  MMSYSERR_NOERROR);
        for (DWORD i = 0; i < kItems; ++i)
            if (chosen[i].fValue) return names[i].szName;
        return u"";
    }
};

// Each capture endpoint's lookup leaves the selector on that endpoint's own input.
TEST_F(TopologyFinderTest, TheInputSelectorIsSwitchedToTheEndpointsInput)
{
    struct Case {
        EndpointIndex endpoint;
        UINT input;
        const char16_t* winmm;
    } cases[] = {
        {kDigitalInput, Named().RecordDigitalInput, u"Digital In"},
        {kLineIn, Named().RecordLineInput, u"Line In"},
        {kMicrophone, Named().RecordMicInput, u"Microphone"},
    };
    for (const Case& c : cases) {
        IAudioInputSelector* selector = nullptr;
        ASSERT_TRUE(FindEndpointInputSelector(EndpointId(c.endpoint).c_str(), &selector));
        UINT selected = 0;
        ASSERT_EQ(selector->GetSelection(&selected), S_OK);
        EXPECT_EQ(selected, c.input);
        EXPECT_EQ(Control(Named().RecordSelect).Selection, c.input);
        EXPECT_EQ(WinmmSelection(), c.winmm);
        selector->Release();
    }
}

// Walked from the speakers (against the data), the switch before the speaker jack is the AGC part of
// that name, and winmm's switch is the same control.
TEST_F(TopologyFinderTest, TheNamedAgcIsTheDigitalInputSwitch)
{
    IAudioAutoGainControl* agc = nullptr;
    ASSERT_TRUE(FindEndpointAgc(EndpointId(kSpeakers).c_str(), u"digital input switch", &agc));
    const DWORD winmmSwitch = WinmmControl(u"Speakers", MIXERCONTROL_CONTROLTYPE_ONOFF);
    for (BOOL on : {TRUE, FALSE, TRUE}) {
        ASSERT_EQ(agc->SetEnabled(on, nullptr), S_OK);
        EXPECT_EQ(RawSwitch(winmmSwitch), on);
        EXPECT_EQ(Control(Named().DigitalSwitch).On, on);
    }
    agc->Release();
    // Walked from the microphone (with the data), its boost is the AGC on the way to the mixer.
    ASSERT_TRUE(FindEndpointAgc(EndpointId(kMicrophone).c_str(), u"Input Select", &agc));
    ASSERT_EQ(agc->SetEnabled(TRUE, nullptr), S_OK);
    EXPECT_TRUE(Control(PartControl(u"Mic Boost", 0)).On);
    agc->Release();
    EXPECT_FALSE(FindEndpointAgc(EndpointId(kLineIn).c_str(), u"Input Select", &agc));  // no AGC on that way
}

TEST_F(TopologyFinderTest, TheMuteOnTheWay)
{
    IAudioMute* mute = nullptr;
    ASSERT_TRUE(FindEndpointMute(EndpointId(kLineIn).c_str(), u"", &mute));
    EndpointInfo lineIn;
    ASSERT_TRUE(CardAudio::Get().Endpoint(kLineIn, &lineIn));
    ASSERT_EQ(mute->SetMute(TRUE, nullptr), S_OK);
    EXPECT_TRUE(Control(lineIn.Mute).On);
    mute->Release();
    // With a name: the mute closest to the endpoint on the way to that part.
    ASSERT_TRUE(FindEndpointMute(EndpointId(kSpeakers).c_str(), u"Wave", &mute));
    ASSERT_EQ(mute->SetMute(TRUE, nullptr), S_OK);
    EXPECT_TRUE(Control(Named().MasterMute).On);
    EXPECT_FALSE(Control(Named().WaveMute).On);
    mute->Release();
    EXPECT_FALSE(FindEndpointMute(EndpointId(kSpeakers).c_str(), u"Microphone Record Mute", &mute));  // not that way
}

TEST_F(TopologyFinderTest, TheFinderKeepsThePartItStoppedAt)
{
    IMMDeviceEnumerator* enumerator = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator,
                               reinterpret_cast<void**>(&enumerator)),
              S_OK);
    IMMDevice* device = nullptr;
    ASSERT_EQ(enumerator->GetDevice(EndpointId(kSpeakers).c_str(), &device), S_OK);
    enumerator->Release();
    CTopologyFinder finder;
    IUnknown* control = finder.FindTopologyControl(device, u"Digital Input Switch", IID_IAudioAutoGainControl);
    ASSERT_NE(control, nullptr);
    control->Release();
    ASSERT_NE(finder.Part(), nullptr);
    LPWSTR name = nullptr;
    ASSERT_EQ(finder.Part()->GetName(&name), S_OK);
    EXPECT_EQ(std::u16string(name), u"Digital Input Switch");
    CoTaskMemFree(name);
    EXPECT_EQ(finder.FindTopologyControl(nullptr, u"", IID_IAudioMute), nullptr);
}

// Bad arguments and unknown endpoints fail before any walk: the selector is left where it was.
TEST_F(TopologyFinderTest, UnknownEndpointsAndMissingArgumentsFailAtOnce)
{
    ASSERT_EQ(CardAudio::Get().SetSelection(Named().RecordSelect, Named().RecordMicInput, OwnChange(nullptr)), S_OK);
    IAudioInputSelector* selector = nullptr;
    IAudioAutoGainControl* agc = nullptr;
    IAudioMute* mute = nullptr;
    const std::u16string lineIn = EndpointId(kLineIn);
    EXPECT_FALSE(FindEndpointInputSelector(u"{0.0.1.00000000}.{unknown}", &selector));
    EXPECT_FALSE(FindEndpointInputSelector(nullptr, &selector));
    EXPECT_FALSE(FindEndpointInputSelector(lineIn.c_str(), nullptr));
    EXPECT_FALSE(FindEndpointAgc(EndpointId(kSpeakers).c_str(), u"", &agc));
    EXPECT_FALSE(FindEndpointAgc(EndpointId(kSpeakers).c_str(), nullptr, &agc));
    EXPECT_FALSE(FindEndpointAgc(nullptr, u"Digital Input Switch", &agc));
    EXPECT_FALSE(FindEndpointMute(u"{unknown}", u"", &mute));
    EXPECT_FALSE(FindEndpointMute(lineIn.c_str(), u"", nullptr));
    EXPECT_EQ(selector, nullptr);
    EXPECT_EQ(agc, nullptr);
    EXPECT_EQ(mute, nullptr);
    EXPECT_EQ(Control(Named().RecordSelect).Selection, Named().RecordMicInput);
}

}  // namespace
