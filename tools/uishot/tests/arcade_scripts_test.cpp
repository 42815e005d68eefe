// The Arcade console's picture scripts (console/arcade/uishot) run as they are kept, over the launcher with
// the card in the Arcade mode, on both device models.
#include <utility>

#include "tools/uishot/tests/kept_scripts.h"

namespace {

class ArcadeScripts : public KeptScripts {
protected:
    ArcadeScripts() : KeptScripts("console/arcade/uishot") {}
};

// The title in capitals and the speakers tab, selected, on both models; the volume label names the speakers' volume on
// the endpoint model and the master volume on the classic one.
TEST_F(ArcadeScripts, TheLauncherHostsTheArcadeConsoleOnBothModels)
{
    const std::pair<const char*, const char*> kModels[] = {{"start", "Speakers volume"}, {"classic", "Master volume"}};
    for (const auto& [name, volumeText] : kModels) {
        const std::string script = std::string(name) + ".txt";
        const std::string picture = std::string("arcade-") + name;
        ASSERT_EQ(Run(script), 0) << script << ": " << err_;
        EXPECT_TRUE(Pictured(picture)) << picture;
        const std::string dump = Dump(picture);
        EXPECT_EQ(dump.find("window \"#32770\" at 0,0 640x500 popup \"Arcade Mode Console\""), dump.find("window "))
            << dump;
        // The two panes and their transitions are the skin's.
        EXPECT_NE(dump.find("control 28005 label"), std::string::npos) << dump;
        EXPECT_NE(dump.find("control 28006 label"), std::string::npos) << dump;
        EXPECT_NE(dump.find("id 55555 at 10,68 620x262 child is transition"), std::string::npos) << dump;
        EXPECT_NE(dump.find("id 55556 at 10,366 460x124 child is transition"), std::string::npos) << dump;
        EXPECT_NE(dump.find("control 20015 label at 34,6 186x22 \"ARCADE MODE CONSOLE\""), std::string::npos) << dump;
        EXPECT_NE(dump.find("control 28003 button at 10,338 150x24 \"Speakers\" checked second \"Speaker configuration\""),
                  std::string::npos)
            << dump;
        EXPECT_NE(dump.find(std::string("control 20009 label at 480,380 56x20 \"") + volumeText + "\""), std::string::npos)
            << dump;
    }
}

} // namespace

namespace {

TEST_F(ArcadeScripts, TheBassTabShowsBassBoostOnStereoSpeakersInOneTransition)
{
    ASSERT_EQ(Run("bass_tab.txt"), 0) << err_;
    const std::string dump = Dump("arcade-bass-tab");
    EXPECT_NE(dump.find("control 28003 button at 10,338 150x24 \"Speakers\" second"), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 28004 button at 164,338 150x24 \"Bass\" checked"), std::string::npos) << dump;
    EXPECT_NE(dump.find("id 55556 at 10,366 460x124 child is transition transitions 1"), std::string::npos) << dump;
    EXPECT_NE(dump.find("window \"#32770\" id 8 at 10,366 460x124 child \"Screen\""), std::string::npos) << dump;
    EXPECT_EQ(dump.find("window \"#32770\" id 3 "), std::string::npos) << dump;
}

} // namespace

namespace {

// The upper pane opens on HOLO 3D (endpoint model) or the 3D screen (classic), with all four feature tabs.
TEST_F(ArcadeScripts, TheUpperPaneShowsTheFirstFeatureOnBothModels)
{
    const std::pair<const char*, int> kModels[] = {{"start", 250}, {"classic", 21}};
    for (const auto& [name, screen] : kModels) {
        ASSERT_EQ(Run(std::string(name) + ".txt"), 0) << name << ": " << err_;
        const std::string dump = Dump(std::string("arcade-") + name);
        EXPECT_NE(dump.find("control 28000 button at 10,40 150x24 \"3D\" checked second \"3D\""), std::string::npos) << dump;
        EXPECT_NE(dump.find("control 28010 button at 164,40 150x24 \"Premium\" second \"Enhancement\""), std::string::npos)
            << dump;
        EXPECT_NE(dump.find("control 28001 button at 318,40 150x24 \"Equalizer\" second \"Equalizer\""), std::string::npos)
            << dump;
        EXPECT_NE(dump.find("control 28002 button at 472,40 150x24 \"Mixer\" second \"Mixer\""), std::string::npos) << dump;
        EXPECT_NE(dump.find("window \"#32770\" id " + std::to_string(screen) + " at 10,68 620x262 child \"Screen\""),
                  std::string::npos)
            << dump;
    }
}

TEST_F(ArcadeScripts, TheEqualizerTabTakesTheUpperPaneInOneTransition)
{
    ASSERT_EQ(Run("upper_tabs.txt"), 0) << err_;
    const std::string dump = Dump("arcade-equalizer-tab");
    EXPECT_NE(dump.find("control 28000 button at 10,40 150x24 \"3D\" second"), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 28001 button at 318,40 150x24 \"Equalizer\" checked"), std::string::npos) << dump;
    EXPECT_NE(dump.find("id 55555 at 10,68 620x262 child is transition transitions 1"), std::string::npos) << dump;
    EXPECT_NE(dump.find("window \"#32770\" id 30 at 10,68 620x262 child \"Screen\""), std::string::npos) << dump;
    EXPECT_EQ(dump.find("window \"#32770\" id 250 "), std::string::npos) << dump;
}

// goto reaches the console as a screen's request: the upper pane shows the 3D headphone endpoint screen, the 3D
// tab still selected.
TEST_F(ArcadeScripts, GotoAsksThePaneThatHasTheScreen)
{
    ASSERT_EQ(Run("goto.txt"), 0) << err_;
    const std::string dump = Dump("arcade-goto-255");
    EXPECT_NE(dump.find("window \"#32770\" id 255 at 10,68 620x262 child \"Screen\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 28000 button at 10,40 150x24 \"3D\" checked"), std::string::npos) << dump;
}

} // namespace

namespace {

// The headphone button's popup is drawn over the window it belongs to, with its volume dial.
TEST_F(ArcadeScripts, TheHeadphonePopupIsPicturedOverTheWindow)
{
    ASSERT_EQ(Run("headphone_popup.txt"), 0) << err_;
    const std::string dump = Dump("arcade-headphone-popup");
    EXPECT_EQ(dump.find("window \"#32770\" at 0,0 640x500 popup \"Arcade Mode Console\""), dump.find("window ")) << dump;
    EXPECT_NE(dump.find("popup \"Headphone volume\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 55001 label"), std::string::npos) << dump;
    EXPECT_NE(dump.find("id 55002 "), std::string::npos) << dump;
}

// The settings dialog and its two pages, each pictured on its own: the card's switch, options and decoders on the
// endpoint model, the mixer's switch on the classic one.
TEST_F(ArcadeScripts, TheSettingsDialogAndItsPagesArePictured)
{
    ASSERT_EQ(Run("settings.txt"), 0) << err_;
    const std::string dialog = Dump("arcade-settings");
    EXPECT_EQ(dialog.find("window \"#32770\" at 0,0 320x330 popup framed \"Settings\""), dialog.find("window ")) << dialog;
    for (const char* line : {"window \"Static\" id 1006 at 16,12 280x20 child \"Digital IO\"",
                             "window \"Button\" id 1015 at 160,172 130x20 child \"Pass through\" checked",
                             "window \"Button\" id 1017 at 20,238 130x26 child \"Dolby...\"",
                             "window \"Button\" id 1018 at 160,238 130x26 child \"DTS...\"",
                             "items *\"Analog outputs\" \"Digital output\" \"Analog and digital outputs\""})
        EXPECT_NE(dialog.find(line), std::string::npos) << line << "\n" << dialog;
    EXPECT_EQ(dialog.find("disabled"), std::string::npos) << dialog;
    const std::string dolby = Dump("arcade-settings-dolby");
    EXPECT_EQ(dolby.find("window \"#32770\" at 0,0 320x230 popup framed \"Dolby settings\""), dolby.find("window ")) << dolby;
    EXPECT_NE(dolby.find("window \"Button\" id 2054 at 20,34 90x20 child \"Off\" checked"), std::string::npos) << dolby;
    const std::string dts = Dump("arcade-settings-dts");
    EXPECT_EQ(dts.find("window \"#32770\" at 0,0 320x120 popup framed \"DTS settings\""), dts.find("window ")) << dts;

    ASSERT_EQ(Run("settings_classic.txt"), 0) << err_;
    const std::string classic = Dump("arcade-settings-classic");
    EXPECT_NE(classic.find("window \"Button\" id 1002 at 20,38 130x20 child \"Digital\""), std::string::npos) << classic;
    EXPECT_EQ(classic.find("id 1002 at 20,38 130x20 child \"Digital\" unchecked disabled"), std::string::npos) << classic;
    EXPECT_EQ(classic.find("id 1003 at 160,38 130x20 child \"Analog\" checked disabled"), std::string::npos) << classic;
}

} // namespace

namespace {

// Bass boost switched on with its level and frequency on the card's stereo speakers; bass management reached by
// its own request, its scroll bar hidden.
TEST_F(ArcadeScripts, TheBassScreensArePictured)
{
    ASSERT_EQ(Run("bass_boost.txt"), 0) << err_;
    const std::string boost = Dump("arcade-bass-boost");
    EXPECT_NE(boost.find("\"Bass boost\""), std::string::npos) << boost;
    EXPECT_NE(boost.find("\"6.0 dB\""), std::string::npos) << boost;
    EXPECT_NE(boost.find("\"150 Hz\""), std::string::npos) << boost;
    ASSERT_EQ(Run("bass_management.txt"), 0) << err_;
    const std::string management = Dump("arcade-bass-management");
    EXPECT_NE(management.find("window \"#32770\" id 7 "), std::string::npos) << management;
    EXPECT_NE(management.find("\"Bass management\""), std::string::npos) << management;
    EXPECT_NE(management.find("\"Subwoofer gain (20 dB)\""), std::string::npos) << management;
}

} // namespace

namespace {

// The Glintizer screens' pictures, a suite of their own.
class ArcadeGlintizerScripts : public ArcadeScripts {};

// The classic model's Glintizer screen under the enhancement tab at 30 per cent, and the endpoint model's
// enhancement screen reached by a request, its amount centred; both switched on.
TEST_F(ArcadeGlintizerScripts, TheGlintizerScreensArePictured)
{
    ASSERT_EQ(Run("premium.txt"), 0) << err_;
    const std::string premium = Dump("arcade-premium");
    EXPECT_NE(premium.find("window \"#32770\" id 55 "), std::string::npos) << premium;
    EXPECT_NE(premium.find("\"Premium on\""), std::string::npos) << premium;
    EXPECT_NE(premium.find("\"30%\""), std::string::npos) << premium;
    ASSERT_EQ(Run("enhancement_endpoint.txt"), 0) << err_;
    const std::string endpoint = Dump("arcade-enhancement-endpoint");
    EXPECT_NE(endpoint.find("window \"#32770\" id 201 "), std::string::npos) << endpoint;
    EXPECT_NE(endpoint.find("\"50%\""), std::string::npos) << endpoint;
}

} // namespace

namespace {

// The mixers and the dial, a suite of their own so that each stays short under the sanitizers.
class ArcadeMixerScripts : public ArcadeScripts {};

// The classic mixer's four faders and its microphone section with the reverb on.
TEST_F(ArcadeMixerScripts, TheClassicMixerIsPictured)
{
    ASSERT_EQ(Run("mixer_classic.txt"), 0) << err_;
    const std::string dump = Dump("arcade-mixer-classic");
    EXPECT_NE(dump.find("window \"#32770\" id 35 at 10,68 620x262 child \"Screen\""), std::string::npos) << dump;
    for (const char* text : {"\"Wave\"", "\"MIDI\"", "\"CD\"", "\"Line In\"", "\"Environment\"", "\"-6.0 dB\"", "\"60%\"",
                             "\"Microphone mix\"", "\"Volume levelling\""})
        EXPECT_NE(dump.find(text), std::string::npos) << text << "\n" << dump;
}


// The endpoint model's mixer: the four strips, the recording strip and the microphone section; then the
// recording strip's options menu over the microphone's boost part.
TEST_F(ArcadeMixerScripts, TheTopologyMixerIsPicturedWithAnOptionsMenuOpen)
{
    ASSERT_EQ(Run("mixer_topology.txt"), 0) << err_;
    const std::string dump = Dump("arcade-mixer-topology");
    EXPECT_NE(dump.find("window \"#32770\" id 36 at 10,68 620x262 child \"Screen\""), std::string::npos) << dump;
    for (const char* text : {"\"SPDIF In\"", "\"CD\"", "\"Microphone\"", "\"Line In\"", "\"Environment\"", "\"60%\"",
                             "\"Microphone mix\"", "\"Volume levelling\""})
        EXPECT_NE(dump.find(text), std::string::npos) << text << "\n" << dump;
    const std::string options = Dump("arcade-mixer-topology-options");
    EXPECT_NE(options.find("\"Mic Boost\""), std::string::npos) << options;
}

// The headphone-volume dial reached as a screen: its label and its dial at the turned value.
TEST_F(ArcadeMixerScripts, TheHeadphoneDialScreenIsPictured)
{
    ASSERT_EQ(Run("headphone_dial.txt"), 0) << err_;
    const std::string dump = Dump("arcade-headphone-dial");
    EXPECT_NE(dump.find("\"Headphone volume\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("id 55002 "), std::string::npos) << dump;
}
} // namespace

namespace {

// The classic 3D screens' pictures, a suite of their own.
class ArcadeClassic3DScripts : public ArcadeScripts {};

// The classic 3D screens: headphones, stereo and quad in the middle of their demonstration (the sprite shown
// beside the listener's picture, the button saying it stops), the multi-speaker screen with HOLO's controls.
TEST_F(ArcadeClassic3DScripts, TheClassic3DScreensArePicturedMidDemonstration)
{
    struct Case {
        const char* script;
        const char* picture;
        int screen;
        const char* text;
    };
    for (const Case& c : {Case{"classic_3d_headphones.txt", "arcade-3d-headphones-classic", 20, "\"3D headphones\""},
                          Case{"classic_3d_stereo.txt", "arcade-3d-stereo-classic", 21, "\"3D virtual speakers\""},
                          Case{"classic_3d_quad.txt", "arcade-3d-quad-classic", 22, "\"HOLO surround\""}}) {
        ASSERT_EQ(Run(c.script), 0) << c.script << ": " << err_;
        EXPECT_TRUE(Pictured(c.picture)) << c.picture;
        const std::string dump = Dump(c.picture);
        EXPECT_NE(dump.find("window \"#32770\" id " + std::to_string(c.screen) + " "), std::string::npos) << dump;
        EXPECT_NE(dump.find(c.text), std::string::npos) << dump;
        EXPECT_NE(dump.find("control 34008 button"), std::string::npos) << dump;
        EXPECT_NE(dump.find("\"Stop demo\""), std::string::npos) << dump;
        EXPECT_EQ(dump.find("control 34009 button at 0,0"), std::string::npos) << dump;
    }
    // At 7.1: the seven speakers' picture.
    ASSERT_EQ(Run("classic_3d_multi.txt"), 0) << err_;
    const std::string multi = Dump("arcade-3d-multi-classic");
    EXPECT_NE(multi.find("window \"#32770\" id 23 "), std::string::npos) << multi;
    EXPECT_NE(multi.find("\"Surround mode\""), std::string::npos) << multi;
    EXPECT_NE(multi.find("Sprite_PN7spk.bmp"), std::string::npos) << multi;
}

} // namespace

namespace {

// The endpoint model's 3D settings and surround screens' pictures, a suite of their own.
class ArcadeEndpoint3DScripts : public ArcadeScripts {};

// The 3D settings at 4.0 with side speakers, switched on, offer the headphone screen and both speaker
// screens; the 3D surround screen is pictured with its mode menu dropped.
TEST_F(ArcadeEndpoint3DScripts, TheSettingsAndSurroundScreensArePictured)
{
    ASSERT_EQ(Run("holo3d_settings_side.txt"), 0) << err_;
    EXPECT_TRUE(Pictured("arcade-3d-settings-side"));
    const std::string settings = Dump("arcade-3d-settings-side");
    EXPECT_NE(settings.find("window \"#32770\" id 250 "), std::string::npos) << settings;
    for (const char* button : {"control 33017 button at 20,264 190x40 \"Headphone 3D...\"\n",
                               "control 33018 button at 225,264 190x40 \"Stereo 3D...\"\n",
                               "control 33019 button at 430,264 190x40 \"Surround 3D...\"\n"})
        EXPECT_NE(settings.find(button), std::string::npos) << button << "\n" << settings;

    ASSERT_EQ(Run("holo3d_surround_menu.txt"), 0) << err_;
    EXPECT_TRUE(Pictured("arcade-3d-surround-menu"));
    const std::string surround = Dump("arcade-3d-surround-menu");
    EXPECT_NE(surround.find("window \"#32770\" id 257 "), std::string::npos) << surround;
    EXPECT_NE(surround.find("    item 3 \"Wide surround\"\n"), std::string::npos) << surround;
    EXPECT_NE(surround.find("    item 4 \"Focused surround\"\n"), std::string::npos) << surround;
}

} // namespace

namespace {

// The endpoint 3D screens' pictures, a suite of their own.
class ArcadeHolo3DScripts : public ArcadeScripts {};

// The headphone endpoint screen 90 ticks into its demonstration (the sprite below the listener's picture,
// the button saying it stops); the virtual endpoint screen with its first setting's menu over it.
TEST_F(ArcadeHolo3DScripts, TheEndpoint3DScreensArePicturedMidDemonstrationAndWithAMenu)
{
    ASSERT_EQ(Run("holo3d_headphones_90.txt"), 0) << err_;
    EXPECT_TRUE(Pictured("arcade-3d-headphones-90"));
    const std::string headphones = Dump("arcade-3d-headphones-90");
    EXPECT_NE(headphones.find("window \"#32770\" id 255 "), std::string::npos) << headphones;
    EXPECT_NE(headphones.find("\"Stop demo\""), std::string::npos) << headphones;
    EXPECT_EQ(headphones.find("control 34009 button at 0,0"), std::string::npos) << headphones;

    ASSERT_EQ(Run("holo3d_virtual_menu.txt"), 0) << err_;
    EXPECT_TRUE(Pictured("arcade-3d-virtual-menu"));
    const std::string virtualScreen = Dump("arcade-3d-virtual-menu");
    EXPECT_NE(virtualScreen.find("window \"#32770\" id 256 "), std::string::npos) << virtualScreen;
    EXPECT_NE(virtualScreen.find("\"3D stereo speakers\""), std::string::npos) << virtualScreen;
    const size_t over = virtualScreen.find("over\n");
    ASSERT_NE(over, std::string::npos) << virtualScreen;
    for (const char* item : {"\"High\"", "\"Medium\"", "\"Low\""})
        EXPECT_NE(virtualScreen.find(item, over), std::string::npos) << item << "\n" << virtualScreen;
}

} // namespace

namespace {

// Another program changes the card's mode while the settings dialog is open: the console's box refuses it over
// the window, whose controls are off, the dialog still open.
TEST_F(ArcadeScripts, ARefusedModeChangeShowsItsBoxOverTheWindow)
{
    ASSERT_EQ(Run("refused.txt"), 0) << err_;
    EXPECT_TRUE(Pictured("arcade-refused"));
    const std::string dump = Dump("arcade-refused");
    EXPECT_NE(dump.find("messagebox at 80,184 480x132 \"Arcade Mode Console\" \"The console cannot change the mode while one of "
                        "its dialogs is open.\" buttons OK"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("popup framed \"Settings\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 28013 button at 350,6 22x22 \"Settings\" disabled"), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 28000 button at 10,40 150x24 \"3D\" checked second \"3D\" disabled"), std::string::npos) << dump;
}

}  // namespace
