// A MIDI channel's strip drives the channel through its source control (volume, mute) and opens the popup
// that places the channel in space: the popup's pad, typed values, sliders, the wheel, the device's
// defaults and another client's changes. Values are read back by another client.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "studio/inputs/tests/sources_fixture.h"

#include "outside/devicecontrol/dcs_test.h"
#include "platform/base/guid.h"
#include "platform/win32/user32/bitmap.h"
#include "studio/inputs/midi_channel_panel.h"
#include "studio/shared/source_levels.h"

namespace {

class MidiChannelTest : public SourcesFixture {
protected:
    // Channel k's strip (1 to 16) on the shown MIDI page.
    CMidiChannelPanel* Channel(int k)
    {
        SelectTab(CSourcesDlg::kMidiPage);
        CSourcePanelDlg* strip = Strip(CSourcesDlg::kMidiPage, static_cast<size_t>(k));
        EXPECT_NE(strip, nullptr);
        EXPECT_EQ(strip ? strip->PanelType() : -1, CSourcePanelDlg::kMidiChannel);
        return static_cast<CMidiChannelPanel*>(strip);
    }
    // The other client's source control of MIDI channel k.
    ComRef<IKVSourceControl> OtherControl(int k)
    {
        const std::string name = "MIDI " + std::to_string(k);
        ComRef<IKVSourceControl> control;
        for (const auto* list : {&other_.GeneralList(), &other_.Flag1List(), &other_.Flag2List()})
            for (const ComRef<IUnknown>& feature : *list) {
                FeatureInfo info{};
                if (SUCCEEDED(CallMethod(feature.Get(), 3, &info)) && name == info.Name) {
                    FindSourceControl(feature.Get(), control.Out());
                }
            }
        EXPECT_TRUE(control) << name;
        return control;
    }
    SourcePosition OtherPosition(int k)
    {
        SourcePosition position{};
        position.Mask = KIVA_POSITION_ALL;
        if (ComRef<IKVSourceControl> control = OtherControl(k)) {
            EXPECT_EQ(control->GetPosition(&position), S_OK);
        }
        return position;
    }
    // Opens channel k's popup.
    CMidiPanDlg* OpenPan(CMidiChannelPanel* strip)
    {
        EXPECT_TRUE(Enabled(strip, kMidiPanButton));
        EXPECT_TRUE(driver_.Click(strip->m_hWnd, kMidiPanButton));
        Settle();
        return strip->PanPopup();
    }
    SkinControlData* PanControl(CMidiPanDlg* pan, UINT id) { return driver_.Control(pan->m_hWnd, id); }
    std::u16string PanText(CMidiPanDlg* pan, UINT id) { return PanControl(pan, id) ? PanControl(pan, id)->text : u"?"; }
    POINT CentreOf(CMidiPanDlg* pan, UINT id)
    {
        const RECT r = PanControl(pan, id)->rect;
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // The mask of the last position write a channel's level control heard, as the server logged it.
    static std::string LastPlaceMask()
    {
        const std::string level = GuidToString(IID_IKVChannelLevel) + " m27 ";
        std::string mask;
        for (const std::string& call : DcsTest::CallLog())
            if (call.rfind(level, 0) == 0) mask = call.substr(level.size());
        return mask;
    }
    // Types a value into a label of the popup, as a person would: a click opens the edit over it.
    void Type(CMidiPanDlg* pan, UINT id, const std::u16string& text)
    {
        ASSERT_TRUE(driver_.Click(pan->m_hWnd, id));
        const HWND edit = GetDlgItem(pan->m_hWnd, static_cast<int>(id));
        ASSERT_NE(edit, nullptr);
        ASSERT_TRUE(driver_.TypeText(edit, text));
        ASSERT_TRUE(driver_.PressKey(edit, VK_RETURN));
        Settle();
    }
};

TEST_F(MidiChannelTest, VolumeAndMuteReachTheChannelsSourceControl)
{
    Host();
    CMidiChannelPanel* strip = Channel(3);
    ASSERT_NE(strip, nullptr);
    ComRef<IKVSourceControl> control = OtherControl(3);
    ASSERT_TRUE(control);
    ASSERT_TRUE(Enabled(strip, kStripVolumeSlider));
    float before = 0;
    ASSERT_EQ(control->GetLevel(&before), S_OK);
    ASSERT_TRUE(driver_.DragSlider(strip->m_hWnd, kStripVolumeSlider, Control(strip, kStripVolumeSlider)->minimum / 2));
    Settle();
    float after = 0;
    ASSERT_EQ(control->GetLevel(&after), S_OK);
    EXPECT_LT(after, before - 1.0f);

    ASSERT_TRUE(driver_.Click(strip->m_hWnd, kStripMute));
    Settle();
    BOOL muted = FALSE;
    ASSERT_EQ(control->GetMute(&muted), S_OK);
    EXPECT_TRUE(muted);
    // Another client's mute and volume reach the strip.
    ASSERT_EQ(control->SetMute(FALSE), S_OK);
    ASSERT_EQ(control->SetLevel(0.0f), S_OK);
    Settle();
    EXPECT_FALSE(Checked(strip, kStripMute));
    EXPECT_EQ(Control(strip, kStripVolumeSlider)->position, Control(strip, kStripVolumeSlider)->maximum);
    // The channel can be placed in space.
    EXPECT_TRUE(Enabled(strip, kMidiPanButton));
}

TEST(MidiPanPlacementTest, ThePopupStaysInsideTheScreensRightEdge)
{
    struct Case {
        RECT strip;
        int width;
        POINT corner;
    } const cases[] = {
        {{100, 20, 206, 600}, 1024, {153, 68}},
        {{900, 20, 1006, 600}, 1024, {1024 - 552, 68}},
        // Exactly fitting: the centre is kept.
        {{419, 0, 525, 484}, 1024, {472, 0}},
        {{420, 0, 526, 484}, 1024, {472, 0}},
    };
    for (const Case& c : cases) {
        const POINT corner = CMidiChannelPanel::PopupCorner(c.strip, c.width);
        EXPECT_EQ(corner.x, c.corner.x) << c.strip.left;
        EXPECT_EQ(corner.y, c.corner.y) << c.strip.left;
    }
}

TEST_F(MidiChannelTest, PressingTwiceLeavesOnePopupWhichClosesThroughItsStrip)
{
    Host();
    CMidiChannelPanel* strip = Channel(1);
    ASSERT_NE(strip, nullptr);
    CMidiPanDlg* first = OpenPan(strip);
    ASSERT_NE(first, nullptr);
    const HWND firstWindow = first->m_hWnd;
    ASSERT_TRUE(IsWindowVisible(firstWindow));
    CMidiPanDlg* second = OpenPan(strip);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(IsWindow(firstWindow));
    EXPECT_TRUE(IsWindowVisible(second->m_hWnd));
    EXPECT_EQ(PanText(second, kPanTitle), u"3D Position - Channel 1");

    const HWND secondWindow = second->m_hWnd;
    ASSERT_TRUE(driver_.Click(secondWindow, kPanClose));
    Settle();
    EXPECT_EQ(strip->PanPopup(), nullptr);
    EXPECT_FALSE(IsWindow(secondWindow));
}

TEST_F(MidiChannelTest, ATypedDirectionPlacesThePuckAndTheChannel)
{
    Host();
    CMidiChannelPanel* strip = Channel(2);
    CMidiPanDlg* pan = OpenPan(strip);
    ASSERT_NE(pan, nullptr);
    ASSERT_TRUE(pan->Interactive());
    Type(pan, kPanDistanceText, u"100");
    Type(pan, kPanAzimuthText, u"90");
    EXPECT_EQ(PanText(pan, kPanAzimuthText), u"90.0");
    EXPECT_EQ(PanText(pan, kPanDistanceText), u"100.0");
    // A quarter of the pad's radius right of its centre.
    const PanPad& pad = pan->Pad();
    const POINT centre = pan->PuckCentre();
    EXPECT_NEAR(centre.x, pad.pad.left + pad.C() + pad.C() / 4, 1);
    EXPECT_NEAR(centre.y, pad.pad.top + pad.C(), 1);
    const SourcePosition placed = OtherPosition(2);
    EXPECT_NEAR(placed.Azimuth, 90.0f, 0.05f);
    EXPECT_NEAR(placed.Elevation, 0.0f, 0.05f);
    EXPECT_NEAR(placed.Distance, placed.Reference, 0.01f);

    // 999 % is beyond the pad's edge: the edge is shown and written.
    Type(pan, kPanDistanceText, u"999");
    EXPECT_EQ(PanText(pan, kPanDistanceText), u"400.0");
    EXPECT_NEAR(OtherPosition(2).Distance, 4.0f * placed.Reference, 0.01f);

    // Height 0 at the centre: straight above the listener's ears is how the pad's geometry reads it. The
    // write names azimuth, elevation and distance (1 | 2 | 64).
    Type(pan, kPanDistanceText, u"0");
    const SourcePosition centred = OtherPosition(2);
    EXPECT_NEAR(centred.Elevation, 90.0f, 0.05f);
    EXPECT_NEAR(centred.Distance, 0.0f, 0.01f);
    EXPECT_EQ(LastPlaceMask(), "67");
}

TEST_F(MidiChannelTest, TheSpreadArcSpansTwiceTheSpreadThroughTheDirection)
{
    Host();
    CMidiChannelPanel* strip = Channel(3);
    CMidiPanDlg* pan = OpenPan(strip);
    ASSERT_NE(pan, nullptr);
    Type(pan, kPanDistanceText, u"200");
    Type(pan, kPanAzimuthText, u"0");
    ASSERT_TRUE(driver_.DragSlider(pan->m_hWnd, kPanSpreadSlider, 300));
    Settle();
    EXPECT_EQ(LastPlaceMask(), "4");
    EXPECT_NEAR(OtherPosition(3).Spread, 90.0f, 0.05f);

    // The pad's picture with a circle about its centre at the puck's distance, 90 degrees each side of
    // straight ahead: the upper half drawn, the lower half not.
    SkinControlData* pad = PanControl(pan, kPanPad);
    ASSERT_NE(pad, nullptr);
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(ReadBitmapPixels(pad->image, &pixels, &width, &height));
    const int a = static_cast<int>(pad->rect.right - pad->rect.left) / 2;
    const int radius = (a - pan->Pad().puck.cx / 2) * 200 / 400 + 2;
    // Whether the arc passes the circle's point in that direction (degrees clockwise from straight
    // ahead), within two pixels.
    const int centre = a + 1;
    const auto arcAt = [&](double degrees) {
        const int x = centre + static_cast<int>(std::lround(radius * std::sin(degrees * 0.017453292)));
        const int y = centre - static_cast<int>(std::lround(radius * std::cos(degrees * 0.017453292)));
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (x + dx >= 0 && x + dx < width && y + dy >= 0 && y + dy < height &&
                    pixels[static_cast<size_t>((y + dy) * width + x + dx)] == 0x00FFFFu)
                    return true;
        return false;
    };
    for (double inside : {-80.0, -45.0, 0.0, 45.0, 80.0}) EXPECT_TRUE(arcAt(inside)) << inside;
    for (double outside : {-135.0, 180.0, 135.0}) EXPECT_FALSE(arcAt(outside)) << outside;

    // No spread, no arc.
    ASSERT_TRUE(driver_.DragSlider(pan->m_hWnd, kPanSpreadSlider, 0));
    Settle();
    ASSERT_TRUE(ReadBitmapPixels(PanControl(pan, kPanPad)->image, &pixels, &width, &height));
    EXPECT_FALSE(arcAt(0.0));
}

TEST_F(MidiChannelTest, SpreadHeightWheelAndDefaults)
{
    Host();
    CMidiChannelPanel* strip = Channel(4);
    CMidiPanDlg* pan = OpenPan(strip);
    ASSERT_NE(pan, nullptr);
    // Spread 300 of 600 is 90 degrees.
    ASSERT_TRUE(driver_.DragSlider(pan->m_hWnd, kPanSpreadSlider, 300));
    Settle();
    EXPECT_NEAR(OtherPosition(4).Spread, 90.0f, 0.05f);
    Type(pan, kPanSpreadText, u"900");
    EXPECT_EQ(PanText(pan, kPanSpreadText), u"600");
    EXPECT_NEAR(OtherPosition(4).Spread, 180.0f, 0.05f);

    // The wheel with the middle button held climbs by 25 every 150 ms and stops at the top by itself.
    pan->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(MK_MBUTTON, 120), 0);
    for (int tick = 0; tick < 20; ++tick) {
        driver_.AdvanceClock(std::chrono::milliseconds(150));
        Settle();
    }
    EXPECT_EQ(pan->HeightLink().GetPos(), 400);
    pan->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(MK_MBUTTON, static_cast<WORD>(-120)), 0);
    for (int tick = 0; tick < 20; ++tick) {
        driver_.AdvanceClock(std::chrono::milliseconds(150));
        Settle();
    }
    EXPECT_EQ(pan->HeightLink().GetPos(), 0);

    // The device's defaults come back.
    Type(pan, kPanAzimuthText, u"-45");
    ASSERT_NEAR(OtherPosition(4).Azimuth, -45.0f, 0.05f);
    ASSERT_TRUE(driver_.Click(pan->m_hWnd, kPanReset));
    Settle();
    const SourcePosition reset = OtherPosition(4);
    EXPECT_NEAR(reset.Azimuth, 0.0f, 0.05f);
    EXPECT_NEAR(reset.Spread, 0.0f, 0.05f);
    EXPECT_EQ(PanText(pan, kPanAzimuthText), u"0.0");
}

TEST_F(MidiChannelTest, AnotherClientsPlaceMovesThePuckButNotDuringADrag)
{
    Host();
    CMidiChannelPanel* strip = Channel(5);
    CMidiPanDlg* pan = OpenPan(strip);
    ASSERT_NE(pan, nullptr);
    ComRef<IKVSourceControl> control = OtherControl(5);
    SourcePosition place{};
    place.Mask = KIVA_POSITION_AZIMUTH | KIVA_POSITION_ELEVATION | KIVA_POSITION_DISTANCE;
    place.Azimuth = 180.0f;
    place.Distance = 2.0f;
    ASSERT_EQ(control->SetPosition(place), S_OK);
    Settle();
    EXPECT_EQ(PanText(pan, kPanAzimuthText), u"180.0");
    EXPECT_EQ(PanText(pan, kPanDistanceText), u"200.0");
    const PanPad& pad = pan->Pad();
    EXPECT_NEAR(pan->PuckCentre().y, pad.pad.top + pad.C() + pad.C() / 2, 1);

    // Dragging the puck far beyond the pad keeps it on the edge in the mouse's direction; meanwhile
    // another client's place is not shown.
    const POINT puck = pan->PuckCentre();
    pan->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(puck.x, puck.y));
    const POINT far{pad.pad.left + pad.C() + 3000, pad.pad.top + pad.C()};
    pan->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(far.x, far.y));
    EXPECT_EQ(PanText(pan, kPanDistanceText), u"400.0");
    EXPECT_EQ(PanText(pan, kPanAzimuthText), u"90.0");
    place.Azimuth = -90.0f;
    ASSERT_EQ(control->SetPosition(place), S_OK);
    Settle();
    EXPECT_EQ(PanText(pan, kPanAzimuthText), u"90.0");
    pan->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(far.x, far.y));
    EXPECT_NEAR(OtherPosition(5).Azimuth, -90.0f, 0.05f) << "the other client's write came after the drag's";
}

TEST_F(MidiChannelTest, WithoutASourceControlThePopupOnlyShowsThePad)
{
    Host();
    CMidiChannelPanel* strip = Channel(6);
    ASSERT_NE(strip, nullptr);
    CMidiPanDlg pan;
    ASSERT_TRUE(pan.Create(kMidiPanTemplate, strip));
    ASSERT_TRUE(pan.Attach(&device_, strip->Source(), nullptr, strip->m_hWnd));
    pan.ShowWindow(SW_SHOW);
    Settle();
    EXPECT_FALSE(pan.Interactive());
    ASSERT_NE(PanControl(&pan, kPanAzimuthText), nullptr);
    EXPECT_FALSE(PanControl(&pan, kPanAzimuthText)->state & ZON_STATE_VISIBLE);
    EXPECT_FALSE(PanControl(&pan, kPanReset)->state & ZON_STATE_VISIBLE);
    EXPECT_TRUE(PanControl(&pan, kPanPad)->state & ZON_STATE_VISIBLE);
    EXPECT_TRUE(PanControl(&pan, kPanPuck)->state & ZON_STATE_VISIBLE);
    pan.DestroyWindow();
}

}  // namespace
