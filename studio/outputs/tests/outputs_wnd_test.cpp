// The mixer pane as the console hosts it: the plug-in's description, the Play strip against another client
// of the speaker endpoint, the speaker menu against the driver's channel mask, and the feature tabs.
#include <cmath>

#include "console/framework/spk_config.h"
#include "platform/coreaudio/endpointvolume.h"
#include "platform/coreaudio/mmdeviceapi.h"
#include "studio/outputs/monitor_tab_page.h"
#include "studio/outputs/tests/outputs_fixture.h"
#include "studio/outputs/thm_meter_ctrl_wp.h"

namespace {

using namespace cardaudio;

struct Description {
    std::u16string text;
    RECT rect{-1, -1, -1, -1};
    CLSID clsid{};
};

HRESULT KeepDescription(UINT, const KVPLUGINDESC* d, void* context)
{
    auto* out = static_cast<Description*>(context);
    out->text = d->pszDescription ? d->pszDescription : u"";
    if (d->pDefaultRect) out->rect = *d->pDefaultRect;
    out->clsid = d->clsid;
    return S_OK;
}

class OutputsWndTest : public OutputsFixture {
protected:
    ComRef<IAudioEndpointVolume> SecondClient()
    {
        ComRef<IMMDeviceEnumerator> enumerator;
        EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator, enumerator.OutVoid()), S_OK);
        ComRef<IMMDevice> device;
        ComRef<IAudioEndpointVolume> volume;
        if (enumerator && SUCCEEDED(enumerator->GetDevice(EndpointId(kSpeakers).c_str(), device.Out())))
            device->Activate(IID_IAudioEndpointVolume, CLSCTX_ALL, nullptr, volume.OutVoid());
        EXPECT_TRUE(volume);
        return volume;
    }
    std::vector<std::u16string> TabTexts()
    {
        std::vector<std::u16string> texts;
        if (SkinWindowData* tabs = driver_.WindowControl(pane_, kTabControlId))
            for (const SkinTabItem& tab : tabs->tabs) texts.push_back(tab.text);
        return texts;
    }
};

TEST_F(OutputsWndTest, DescribesItselfAsTheMixer)
{
    Create();
    Description d;
    EXPECT_EQ(plugin_->Describe(KeepDescription, &d), S_OK);
    EXPECT_EQ(d.text, u"Studio Mode Mixer Plugin");
    EXPECT_EQ(d.clsid, CLSID_StudioOutputs);
    EXPECT_EQ(d.rect.left, 0);
    EXPECT_EQ(d.rect.top, 0);
    EXPECT_EQ(d.rect.right, 300);
    EXPECT_EQ(d.rect.bottom, 320);
}

TEST_F(OutputsWndTest, TheDialSetsTheSpeakerVolumeAndFollowsOtherPrograms)
{
    Host();
    ASSERT_NE(Dial(kVolumeDialId), nullptr);
    auto other = SecondClient();
    ASSERT_TRUE(other);
    ASSERT_TRUE(driver_.TurnDial(pane_, kVolumeDialId, 50));
    float scalar = 0;
    ASSERT_EQ(other->GetMasterVolumeLevelScalar(&scalar), S_OK);
    EXPECT_NEAR(scalar, 0.5f, 0.01f);
    Settle();
    EXPECT_EQ(Dial(kVolumeDialId)->position, 50);

    // Another program's change moves the dial and the mute button once the pane is in sync.
    ASSERT_EQ(plugin_->Command(KVSDCMD_BRACKET1, 1, 0), S_OK);
    ASSERT_EQ(other->SetMasterVolumeLevelScalar(0.25f, nullptr), S_OK);
    ASSERT_EQ(other->SetMute(TRUE, nullptr), S_OK);
    Settle();
    EXPECT_EQ(Dial(kVolumeDialId)->position, 25);
    EXPECT_TRUE(Checked(kMuteButtonId));

    // During a device change the pane ignores changes; the bracket's end reads them again.
    ASSERT_EQ(plugin_->Command(KVSDCMD_BRACKET1, 0, 0), S_OK);
    ASSERT_EQ(other->SetMasterVolumeLevelScalar(0.75f, nullptr), S_OK);
    Settle();
    EXPECT_EQ(Dial(kVolumeDialId)->position, 25);
    ASSERT_EQ(plugin_->Command(KVSDCMD_BRACKET1, 1, 0), S_OK);
    EXPECT_EQ(Dial(kVolumeDialId)->position, 75);
}

TEST_F(OutputsWndTest, QueryCommandsAnswerWhetherThePaneMayGo)
{
    Host();
    UINT answer = 7;
    ASSERT_EQ(plugin_->Command(KVSDCMD_QUERY_CLOSE, reinterpret_cast<UINT_PTR>(&answer), 0), S_OK);
    EXPECT_EQ(answer, 1u);
}

TEST_F(OutputsWndTest, TheSpeakerMenuListsTheShownConfigurationsAndSetsTheChosenOne)
{
    Host();
    CSpkConfig2 speakers;
    ASSERT_TRUE(speakers.Init(other_.GetDevice(), other_.GetEndpoint()));
    UINT count = 0;
    ASSERT_EQ(speakers.GetShownConfigCount(&count), S_OK);
    ASSERT_GT(count, 0u);
    UINT fiveOne = count;
    for (UINT i = 0; i < count; ++i) {
        SpeakerConfigInfo info{};
        ASSERT_EQ(speakers.GetConfigInfoAt(i, &info), S_OK);
        if (info.guid == KIVA_SPKCFG_FIVE_ONE) fiveOne = i;
    }
    ASSERT_LT(fiveOne, count);
    driver_.PickMenuItem(kSpeakerMenuFirst + fiveOne);
    ASSERT_TRUE(driver_.Click(pane_, kSpeakerButtonId));
    Settle();
    SpeakerConfigInfo current{};
    BOOL headphones = FALSE;
    ASSERT_EQ(speakers.GetCurrentConfigInfo(&headphones, &current), S_OK);
    EXPECT_EQ(current.guid, KIVA_SPKCFG_FIVE_ONE);
    EXPECT_EQ(SpeakerConfigGuidToMask(current.guid), 0x3Fu);
    EXPECT_EQ(Control(kSpeakerButtonId)->text, std::u16string(u"5.1 Speakers"));
}

TEST_F(OutputsWndTest, TabsFollowTheCardsFeaturesWithMonitorFirst)
{
    Host();
    const auto texts = TabTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), u"MONITOR");
    // The rest in the table's order, each only for a feature the card has.
    const std::u16string order[] = {u"MONITOR", u"ORB", u"Glintizer", u"RLA", u"EQ"};
    size_t at = 0;
    for (const std::u16string& text : texts) {
        while (at < std::size(order) && order[at] != text) ++at;
        EXPECT_LT(at, std::size(order)) << "unexpected or out of order";
    }
}

TEST(MonitorMeterValue, TheUpperThirdOfThePercentsFillsFourFifths)
{
    const std::pair<int, int> cases[] = {{0, 0}, {67, 20}, {68, 22}, {80, 51}, {100, 100}};
    for (auto [percent, shown] : cases) EXPECT_EQ(MonitorMeterValue(percent), shown) << percent;
}

}  // namespace
