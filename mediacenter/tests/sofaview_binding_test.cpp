// The control bound to the card through the device-control server registered in the test's process: the
// page menu, the equaliser bands, and another client's change heard as an event on the page's thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "console/framework/kiva_eq.h"
#include "console/framework/kiva_mixer.h"
#include "console/framework/kiva_orb.h"
#include "console/framework/kiva_upmix.h"
#include "console/framework/spk_config.h"
#include "mediacenter/tests/sofaview_page.h"
#include "platform/com/com_runtime.h"

using namespace sofaview_test;

TEST_F(SofaviewBinding, BindsTheSpeakerEndpointAndListsTheCardsPages)
{
    EXPECT_EQ(Long(control_, u"IsSupported"), 4);
    ASSERT_EQ(Long(control_, u"InitDriver"), S_OK);
    EXPECT_EQ(Long(control_, u"IsSupported"), 0);
    EXPECT_EQ(Long(control_, u"IsKIVA"), 1);
    EXPECT_EQ(Long(control_, u"GetMode"), 2);  // the card starts in the Leisure mode
    EXPECT_EQ(Text(control_, u"GetMenu", {ArgShort(3)}), u"4~@@~2~@@~1~@@~3~@@~0");
    // The equaliser page's wrapper stays: the bands are read from it.
    EXPECT_EQ(Long(control_, u"EnumEQBands"), S_OK);
    EXPECT_EQ(Long(control_, u"GetEQNofBands"), 10);

    // Page 0 lists the pages again and lets the card go: the feature calls fail until the next binding.
    EXPECT_EQ(Text(control_, u"GetMenu", {ArgShort(0)}), u"4~@@~2~@@~1~@@~3~@@~0");
    EXPECT_EQ(Long(control_, u"EnumEQBands"), E_FAIL);
    EXPECT_EQ(Long(control_, u"GetMode"), 0);
    ASSERT_EQ(Long(control_, u"InitDriver"), S_OK);
    EXPECT_EQ(Long(control_, u"EnumEQBands"), S_OK);
}

TEST_F(SofaviewBinding, SetsEqualiserBandsClampedToTheirRange)
{
    // Before the bands are read the range is 0 to 0.
    ASSERT_EQ(Long(control_, u"InitDriver"), S_OK);
    Text(control_, u"GetMenu", {ArgShort(3)});
    ASSERT_EQ(Long(control_, u"EnumEQBands"), S_OK);
    const float max = Float(control_, u"GetEQBandMax");
    EXPECT_EQ(max, 12.0f);
    EXPECT_EQ(Float(control_, u"GetEQBandMin"), -max);
    struct Case {
        LONG Band;
        float Set, Read;
    };
    for (const Case& c : {Case{2, 3.0f, 3.0f}, Case{2, 40.0f, max}, Case{9, -40.0f, -max}, Case{0, -1.5f, -1.5f}}) {
        EXPECT_EQ(Long(control_, u"SetEQBandVal", {Arg(c.Band), ArgFloat(c.Set)}), S_OK);
        EXPECT_FLOAT_EQ(Float(control_, u"GetEQBandVal", {Arg(c.Band)}), c.Read) << c.Band << " " << c.Set;
    }
    EXPECT_EQ(Text(control_, u"GetEQBandName", {Arg(99)}), u"");
}

TEST_F(SofaviewBinding, AnotherClientsBandWriteFiresTheEqualiserEventOnThisThread)
{
    ASSERT_EQ(Long(control_, u"InitDriver"), S_OK);
    Text(control_, u"GetMenu", {ArgShort(3)});
    ASSERT_EQ(Long(control_, u"EnumEQBands"), S_OK);
    Events();

    CKIVADevice server;
    ASSERT_TRUE(server.Create());
    ASSERT_TRUE(server.First());
    CKIVAEQ other;
    ASSERT_TRUE(other.Init(server.Current(), nullptr));
    ASSERT_EQ(other.CallFeature6x2(4u, 2.0f), S_OK);
    DcsTest::Drain();
    // Nothing fires until this thread pumps its messages.
    EXPECT_TRUE(sink_.heard.empty());
    const std::vector<Heard> heard = Events();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front().Id, 2);
    EXPECT_EQ(heard.front().Value, E_FAIL);  // no equaliser preset enumerated: none is active
    EXPECT_FLOAT_EQ(Float(control_, u"GetEQBandVal", {Arg(4)}), 2.0f);
    other.Detach();
    server.Detach();
}

TEST_F(SofaviewBinding, ANeverBoundControlGoesCleanly)
{
    EXPECT_EQ(Long(control_, u"InitDecoder"), E_FAIL);
    EXPECT_EQ(Long(control_, u"EnumEQBands"), E_FAIL);
    EXPECT_EQ(Long(control_, u"SetEQBandVal", {Arg(1), ArgFloat(1.0f)}), E_FAIL);
    EXPECT_EQ(Float(control_, u"GetEQBandVal", {Arg(1)}), 0.0f);
    EXPECT_TRUE(Events().empty());
}

TEST_F(SofaviewBinding, EachServerEventFiresItsEventWithItsValue)
{
    ASSERT_EQ(Long(control_, u"InitDriver"), S_OK);
    // The page a case needs: its wrapper is the one that hears the event (the mode and the speakers are
    // heard on every page).
    struct Case {
        short Page;
        UINT Event, P1, P2;
        std::vector<std::pair<DISPID, LONG>> Fired;
    };
    const Case cases[] = {
        {5, 2054, 0xC0000B02, 2, {{9, 2}}},   // Pro Logic
        {5, 2054, 0xC0000B03, 3, {{10, 0}}},  // Digital EX: only 1 and 2 pass
        {5, 2054, 0xC0000B04, 1, {{8, 1}}},   // dynamic range
        {5, 2054, 0xC0000B06, 1, {{11, 1}}},  // digital boost
        {5, 2054, 0xC0000B01, 0, {{7, 1}}},   // decoding on
        {5, 2054, 0xC0000B05, 1, {}},         // not one of the Dolby settings
        {5, 2057, 0, 0, {{5, 0}}},
        {6, 2055, 0xC0000C01, 1, {{7, 0}}},
        {6, 2055, 0xC0000C02, 2, {{12, 2}}},
        {6, 2055, 0xC0000C03, 2, {}},
        {6, 2059, 7, 7, {{6, 0}}},
        {3, 4097, 0, 0, {{2, E_FAIL}}},  // no equaliser preset enumerated: none is active
        {3, 1234, 0, 0, {}},
        // Heard by the upmix and by its active item, both registered; the upmix off: the type read again is -1.
        {2, 2053, 0, 0, {{3, -1}, {3, -1}}},
    };
    short page = -1;
    for (const Case& c : cases) {
        if (c.Page != page) {
            page = c.Page;
            Text(control_, u"GetMenu", {ArgShort(page)});
            ASSERT_EQ(Long(control_, page == 3 ? u"EnumEQBands" : page == 2 ? u"EnumHOLO" : u"InitDecoder"), 0) << page;
            Events();
        }
        DcsTest::Inject(0, c.Event, c.P1, c.P2);
        std::vector<std::pair<DISPID, LONG>> fired;
        for (const Heard& h : Events()) fired.emplace_back(h.Id, h.Value);
        EXPECT_EQ(fired, c.Fired) << c.Event << " " << std::hex << c.P1;
    }
}

TEST_F(SofaviewBinding, EqualiserPresetsPutTheirBandsOnTheCardAndFollowItsChanges)
{
    ASSERT_EQ(Long(control_, u"InitDriver"), S_OK);
    ASSERT_EQ(Long(control_, u"EnumEQ"), S_OK);
    const std::vector<std::u16string> names = Split(Text(control_, u"GetEQPresetList"));
    const LONG count = static_cast<LONG>(names.size());
    const auto jazz = std::find(names.begin(), names.end(), u"Jazz");
    ASSERT_NE(jazz, names.end());
    const LONG index = static_cast<LONG>(jazz - names.begin());

    ASSERT_EQ(Long(control_, u"SetEQPreset", {Arg(index)}), S_OK);
    std::vector<long> bands;
    for (LONG band = 0; band < 10; ++band)
        bands.push_back(std::lround(Float(control_, u"GetEQBandVal", {Arg(band)}) * 100));
    EXPECT_EQ(bands, (std::vector<long>{300, 200, 100, 200, -100, -100, 0, 100, 200, 300}));
    EXPECT_EQ(Long(control_, u"GetEQActPreset"), index);
    Events();

    // Another client moves a band: the setting matches no preset.
    CKIVADevice server;
    ASSERT_TRUE(server.Create());
    ASSERT_TRUE(server.First());
    CKIVAEQ other;
    ASSERT_TRUE(other.Init(server.Current(), nullptr));
    ASSERT_EQ(other.CallFeature6x2(0u, 1.0f), S_OK);
    const std::vector<Heard> heard = Events();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front().Id, 2);
    EXPECT_EQ(heard.front().Value, count);
    other.Detach();
    server.Detach();

    // The index past the list is refused; -1 switches the equaliser off.
    EXPECT_EQ(Long(control_, u"SetEQPreset", {Arg(count)}), E_FAIL);
    EXPECT_EQ(Long(control_, u"SetEQPreset", {Arg(-1)}), S_OK);
    EXPECT_EQ(Long(control_, u"GetEQActPreset"), -1);

    // A second enumeration lists the presets once.
    ASSERT_EQ(Long(control_, u"EnumEQ"), S_OK);
    EXPECT_EQ(Split(Text(control_, u"GetEQPresetList")), names);

    // The pre-amplifier is clamped to its range.
    const float min = Float(control_, u"GetEQPreAmpMin"), max = Float(control_, u"GetEQPreAmpMax");
    ASSERT_LT(min, max);
    EXPECT_EQ(Long(control_, u"SetEQPreAmp", {ArgFloat(max + 50)}), S_OK);
    EXPECT_FLOAT_EQ(Float(control_, u"GetEQPreAmp"), max);
    EXPECT_EQ(Long(control_, u"SetEQPreAmp", {ArgFloat(min - 50)}), S_OK);
    EXPECT_FLOAT_EQ(Float(control_, u"GetEQPreAmp"), min);
}

TEST_F(SofaviewBinding, OrbPresetsSwitchTheReverbAndMinusOneTurnsItOff)
{
    ASSERT_EQ(Long(control_, u"InitDriver"), S_OK);
    ASSERT_EQ(Long(control_, u"EnumORB"), S_OK);
    const std::vector<std::u16string> names = Split(Text(control_, u"GetORBPresetList"));
    ASSERT_GE(names.size(), 2u);
    const LONG count = static_cast<LONG>(names.size());

    CKIVADevice server;
    ASSERT_TRUE(server.Create());
    ASSERT_TRUE(server.First());
    CKIVAORBEnvironment reverb;
    ASSERT_TRUE(reverb.Init(server.Current(), nullptr));
    DWORD on = 0;

    ASSERT_EQ(Long(control_, u"SetORBPreset", {Arg(1)}), S_OK);
    EXPECT_EQ(Long(control_, u"GetORBActPreset"), 1);
    ASSERT_EQ(reverb.CallFeature8(&on), S_OK);
    EXPECT_EQ(on, 1u);
    // Past the list: refused, the reverb left as it was.
    EXPECT_EQ(Long(control_, u"SetORBPreset", {Arg(count)}), E_FAIL);
    EXPECT_EQ(Long(control_, u"GetORBActPreset"), 1);

    ASSERT_EQ(Long(control_, u"SetORBPreset", {Arg(-1)}), S_OK);
    ASSERT_EQ(reverb.CallFeature8(&on), S_OK);
    EXPECT_EQ(on, 0u);
    EXPECT_EQ(Long(control_, u"GetORBActPreset"), -1);

    // The level is clamped to the range EnumORB read.
    const float max = Float(control_, u"GetORBLevelMax");
    ASSERT_LT(Float(control_, u"GetORBLevelMin"), max);
    EXPECT_EQ(Long(control_, u"SetORBLevel", {ArgFloat(max + 10)}), S_OK);
    EXPECT_FLOAT_EQ(Float(control_, u"GetORBLevel"), max);

    // A second enumeration lists the presets once.
    ASSERT_EQ(Long(control_, u"EnumORB"), S_OK);
    EXPECT_EQ(Split(Text(control_, u"GetORBPresetList")), names);
    reverb.Detach();
    server.Detach();
}

TEST_F(SofaviewBinding, TheGlintizerIsOnForAnyValueButMinusOneAndItsAmountIsClamped)
{
    EXPECT_EQ(Long(control_, u"SetGlintOnOff", {Arg(0)}), E_FAIL);
    EXPECT_EQ(Long(control_, u"GetGlintOnOff"), -1);
    ASSERT_EQ(Long(control_, u"InitDriver"), S_OK);
    ASSERT_EQ(Long(control_, u"EnumGlint"), 0);
    EXPECT_EQ(Long(control_, u"SetGlintOnOff", {Arg(-1)}), 0);
    EXPECT_EQ(Long(control_, u"GetGlintOnOff"), -1);
    EXPECT_EQ(Long(control_, u"SetGlintOnOff", {Arg(0)}), 0);
    EXPECT_EQ(Long(control_, u"GetGlintOnOff"), 0);
    EXPECT_EQ(Float(control_, u"GetGlintAmtMax"), 100.0f);
    EXPECT_EQ(Long(control_, u"SetGlintAmount", {ArgFloat(150.0f)}), S_OK);
    EXPECT_FLOAT_EQ(Float(control_, u"GetGlintAmount"), 100.0f);
    Events();
    // Another client switches it off: the event carries the state read again.
    CKIVADevice server;
    ASSERT_TRUE(server.Create());
    ASSERT_TRUE(server.First());
    CKIVAPdp other;
    ASSERT_TRUE(other.Init(server.Current(), nullptr));
    ASSERT_EQ(other.SetEnabled(FALSE), S_OK);
    const std::vector<Heard> heard = Events();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front().Id, 4);
    EXPECT_EQ(heard.front().Value, -1);
    other.Detach();
    server.Detach();
}

TEST_F(SofaviewBinding, DecoderSettingsGoToTheDecoderOfTheirPage)
{
    ASSERT_EQ(Long(control_, u"InitDriver"), S_OK);
    // Without a decoder the getters read 0 and the setters answer 1.
    EXPECT_EQ(Long(control_, u"GetProLogic"), 0);
    EXPECT_EQ(Long(control_, u"SetProLogic", {Arg(2)}), 1);
    EXPECT_EQ(Long(control_, u"SetDecoderOnOff", {Arg(1)}), 1);
    EXPECT_EQ(Long(control_, u"InitDolbyBoost"), E_FAIL);

    Text(control_, u"GetMenu", {ArgShort(5)});
    ASSERT_EQ(Long(control_, u"InitDecoder"), 0);
    EXPECT_EQ(Long(control_, u"SetProLogic", {Arg(2)}), S_OK);
    EXPECT_EQ(Long(control_, u"GetProLogic"), 2);
    EXPECT_EQ(Long(control_, u"SetDynRange", {Arg(1)}), S_OK);
    EXPECT_EQ(Long(control_, u"GetDynRange"), 1);
    EXPECT_EQ(Long(control_, u"SetDecoderOnOff", {Arg(1)}), S_OK);
    EXPECT_EQ(Long(control_, u"GetDecoderOnOff"), 1);
    ASSERT_EQ(Long(control_, u"InitDolbyBoost"), S_OK);
    EXPECT_EQ(Long(control_, u"SetDigitalBoost", {Arg(5)}), S_OK);
    EXPECT_EQ(Long(control_, u"GetDigitalBoost"), 1);

    // Decoding off: the decoder's state reads 1 and its page is offered.
    EXPECT_EQ(Long(control_, u"SetDecoderOnOff", {Arg(0)}), S_OK);
    EXPECT_EQ(Long(control_, u"GetDecoderOnOff"), 0);
    EXPECT_EQ(Text(control_, u"GetMenu", {ArgShort(5)}), u"4~@@~2~@@~1~@@~3~@@~5~@@~0");
}

TEST_F(SofaviewBinding, AnEndpointThatChangesItsStateFiresEndpointChanged)
{
    CoreAudioSim_SetEndpointState(cardaudio::kHeadphones, DEVICE_STATE_UNPLUGGED);
    EXPECT_TRUE(Events().empty());  // not registered before the binding
    ASSERT_EQ(Long(control_, u"InitDriver"), S_OK);
    Events();
    CoreAudioSim_SetEndpointState(cardaudio::kHeadphones, DEVICE_STATE_ACTIVE);
    const std::vector<Heard> heard = Events();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].Id, 14);
}

namespace {

// The card's HOLO3 item as another client sees it.
DWORD Holo3Mode(IKVApi* device)
{
    CKIVAUpmix upmix;
    if (!upmix.Init(device, nullptr)) return 99;
    for (UINT index = 0;; ++index) {
        IUnknown* item = nullptr;
        if (FAILED(upmix.CallFeature3x2(index, &item)) || !item) return 99;
        CKIVAHOLO3 holo3;
        const BOOL attached = holo3.AttachItem(item);
        item->Release();
        DWORD mode = 99;
        if (attached) return holo3.GetMode(&mode) == S_OK ? mode : 99;
    }
}

}  // namespace

TEST_F(SofaviewBinding, HoloTypesFollowTheSpeakersAndSetTheHolo3Mode)
{
    CKIVADevice server;
    ASSERT_TRUE(server.Create());
    ASSERT_TRUE(server.First());
    CSpkConfig2 speakers;
    ASSERT_TRUE(speakers.Init(server.Current(), nullptr));
    ASSERT_EQ(speakers.SetCurrentIndex(4, 0), S_OK);  // "5.1 Speakers"

    ASSERT_EQ(Long(control_, u"InitDriver"), S_OK);
    ASSERT_EQ(Long(control_, u"EnumHOLO"), S_OK);
    const std::u16string cinema = Text(control_, u"GetString", {Arg(22)}), music = Text(control_, u"GetString", {Arg(23)});
    ASSERT_FALSE(cinema.empty());
    EXPECT_EQ(Text(control_, u"GetHOLOTypeList"), cinema + u"~@~" + music);
    // A second enumeration names the types once.
    ASSERT_EQ(Long(control_, u"EnumHOLO"), S_OK);
    EXPECT_EQ(Text(control_, u"GetHOLOTypeList"), cinema + u"~@~" + music);

    ASSERT_EQ(Long(control_, u"SetHOLOType", {Arg(1)}), S_OK);
    EXPECT_EQ(Holo3Mode(server.Current()), 4u);
    EXPECT_EQ(Long(control_, u"GetHOLOCurrType"), 1);
    ASSERT_EQ(Long(control_, u"SetHOLOType", {Arg(0)}), S_OK);
    EXPECT_EQ(Holo3Mode(server.Current()), 2u);
    EXPECT_EQ(Long(control_, u"GetHOLOCurrType"), 0);
    // Below -1: nothing changes.
    EXPECT_EQ(Long(control_, u"SetHOLOType", {Arg(-2)}), 1);
    EXPECT_EQ(Holo3Mode(server.Current()), 2u);
    EXPECT_EQ(Long(control_, u"GetHOLOCurrType"), 0);
    ASSERT_EQ(Long(control_, u"SetHOLOType", {Arg(-1)}), S_OK);
    EXPECT_EQ(Long(control_, u"GetHOLOCurrType"), -1);

    // Stereo speakers: the one stereo type whatever the modes.
    ASSERT_EQ(speakers.SetCurrentIndex(0, 0), S_OK);  // "2/2.1 Speakers"
    ASSERT_EQ(Long(control_, u"EnumHOLO"), S_OK);
    EXPECT_EQ(Text(control_, u"GetHOLOTypeList"), Text(control_, u"GetString", {Arg(74)}));

    // The stereo level is clamped to the active item's range.
    const float max = Float(control_, u"GetHOLOStereoMax");
    ASSERT_LT(Float(control_, u"GetHOLOStereoMin"), max);
    EXPECT_EQ(Long(control_, u"IsMidbeam"), 1);
    EXPECT_EQ(Long(control_, u"SetHOLOStereo", {ArgFloat(max + 10)}), S_OK);
    EXPECT_FLOAT_EQ(Float(control_, u"GetHOLOStereo"), max);
    speakers.Detach();
    server.Detach();
}
