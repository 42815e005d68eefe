// The MONITOR page inside the hosted mixer pane: its meters follow the speaker layout and the card's
// per-channel levels on the virtual clock, the recording source shows the stereo pair, and the choice is
// kept in the property store. The meter proxy's messages are checked on the page's own meter windows.
#include <chrono>

#include "console/framework/spk_config.h"
#include "studio/outputs/monitor_tab_page.h"
#include "studio/outputs/tests/outputs_fixture.h"
#include "studio/outputs/thm_meter_ctrl_wp.h"
#include "studio/shared/component_settings.h"

namespace {

// Hosts the mixer pane at a chosen speaker layout and checks which meters the page shows, what
// they are called and where they stand. HostAt finds page_, and the lookups go through that
// window, so each test of the fixture calls it first. Levels go in at the card in decibels, the
// virtual clock is moved on, and positions are read from the meter windows. The last two tests
// drive the meter proxy directly, the final one without a pane.
class MonitorPageTest : public OutputsFixture {
protected:
    // The card's layout set by another client before the pane binds.
    void HostAt(const GUID& configuration)
    {
        OpenDevices();
        CSpkConfig2 speakers;
        ASSERT_TRUE(speakers.Init(other_.GetDevice(), other_.GetEndpoint()));
        ASSERT_EQ(speakers.SetConfigByGuid(&configuration, 0, 0, 1), S_OK);
        speakers.Detach();
        // Delivers what the layout change queued before the plug-in exists, so the pane finds the
        // layout in place instead of hearing of it as a change.
        DcsTest::Drain();
        Create();
        ASSERT_EQ(plugin_->Initialise(&GUID_NULL, ClientName(), 1), S_OK);
        ASSERT_EQ(plugin_->CreateWindow(TRUE, &host_), S_OK);
        ASSERT_EQ(plugin_->SetRect(0, 0, 300, 320), S_OK);
        ASSERT_EQ(plugin_->SetDevice(&device_), S_OK);
        ASSERT_EQ(plugin_->Show(TRUE), S_OK);
        pane_ = GetWindow(host_.m_hWnd, GW_CHILD);
        ASSERT_NE(pane_, nullptr);
        Settle();
        page_ = driver_.FindControlOwner(pane_, kMonitorMeterFirst);
        ASSERT_NE(page_, nullptr);
    }
    SkinWindowData* MeterData(UINT k) { return driver_.WindowControl(page_, kMonitorMeterFirst + k); }
    // A meter that has no window counts as hidden, so the layout checks need no null test of their
    // own.
    bool MeterShown(UINT k) { return MeterData(k) && IsWindowVisible(MeterData(k)->window); }
    SkinControlData* PageControl(UINT id) { return driver_.Control(page_, id); }
    // A missing name control gives "?", which fails the comparison instead of dereferencing null.
    std::u16string NameOf(UINT k) { return PageControl(kMonitorNameFirst + k) ? PageControl(kMonitorNameFirst + k)->text : u"?"; }
    // Linear over 72 dB: 0 percent is -72 dB, 80 percent is -14.4 dB and 100 percent is 0 dB.
    static float DbOfPercent(int percent) { return -72.0f + 72.0f * static_cast<float>(percent) / 100.0f; }
    DWORD StoredMonitor()
    {
        CComponentSettings settings;
        settings.clsid = CLSID_StudioOutputs;
        // Starts at 99, which is neither the 1 expected for playback nor the 2 expected for
        // recording.
        DWORD value = 99;
        settings.ReadDword(u"Monitor", &value);
        return value;
    }

    HWND page_ = nullptr;
};

TEST_F(MonitorPageTest, AtFiveOneEachSpeakerHasItsMeterAndTheLevelsAreMapped)
{
    HostAt(KIVA_SPKCFG_FIVE_ONE);
    ASSERT_TRUE(PageControl(kMonitorPlaybackId) && PageControl(kMonitorPlaybackId)->checked);
    // Five-one leaves meters 0 and 7 hidden and uses 1 to 6, hence names[k - 1] below.
    EXPECT_FALSE(MeterShown(0));
    EXPECT_FALSE(MeterShown(7));
    const std::u16string names[] = {u"Front L", u"Center", u"Front R", u"Rear L", u"Rear R", u"Sub"};
    for (UINT k = 1; k <= 6; ++k) {
        EXPECT_TRUE(MeterShown(k)) << k;
        EXPECT_EQ(NameOf(k), names[k - 1]) << k;
    }

    // Channel 2 (centre) is meter 2, channel 3 (sub) meter 6, channel 0 meter 1, channel 5 meter 5.
    const std::pair<int, int> cases[] = {{67, 20}, {68, 22}, {80, 51}, {100, 100}};
    // Runs parallel to cases and meters: channel 0 gets 80 percent, -14.4 dB, and meter 1 must
    // then stand at 51, not at 80.
    const unsigned channels[] = {2, 3, 0, 5};
    const UINT meters[] = {2, 6, 1, 5};
    for (size_t i = 0; i < std::size(cases); ++i) DcsTest::SetMeter(0, "MONITOR", channels[i], DbOfPercent(cases[i].first));
    // One timer period has to pass before the meters take up the new levels.
    driver_.AdvanceClock(std::chrono::milliseconds(kMonitorTimerMs));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(MeterData(meters[i])->position, cases[i].second) << cases[i].first;
        EXPECT_EQ(MeterData(meters[i])->minimum, 0);
        EXPECT_EQ(MeterData(meters[i])->maximum, 100);
    }
    EXPECT_EQ(StoredMonitor(), 1u);
}

TEST_F(MonitorPageTest, TheRecordingSourceShowsTheStereoPairAndIsKept)
{
    HostAt(KIVA_SPKCFG_SEVEN_ONE);
    for (UINT k = 0; k < kMonitorMeters; ++k) EXPECT_TRUE(MeterShown(k)) << k;
    ASSERT_TRUE(driver_.Click(page_, kMonitorRecordingId));
    // Seven-one showed every meter; recording leaves just the middle pair, 3 and 4, which now
    // carry the front names.
    for (UINT k = 0; k < kMonitorMeters; ++k) EXPECT_EQ(MeterShown(k), k == 3 || k == 4) << k;
    EXPECT_EQ(NameOf(3), u"Front L");
    EXPECT_EQ(NameOf(4), u"Front R");
    EXPECT_EQ(StoredMonitor(), 2u);
    // The playback meters no longer run.
    DcsTest::SetMeter(0, "MONITOR", 0, 0.0f);
    // Channel 0 is at 0 dB, full scale in the test above, yet two timer periods leave meter 3 at
    // zero.
    driver_.AdvanceClock(std::chrono::milliseconds(kMonitorTimerMs * 2));
    EXPECT_EQ(MeterData(3)->position, 0);
}

TEST_F(MonitorPageTest, TheMeterProxyPacksRangeAndValueIntoTheMessage)
{
    HostAt(KIVA_SPKCFG_STEREO);
    SkinWindowData* meter = MeterData(0);
    ASSERT_NE(meter, nullptr);
    ThmMeterCtrlWP proxy;
    // Without a window attached the call returns 0.
    EXPECT_EQ(proxy.SetRange(0, 100), 0);
    ASSERT_EQ(proxy.Attach(1, 2, meter->window, 3), TRUE);
    // Drops the requests recorded so far, so that the two calls below are the only ones counted.
    meter->requests.clear();
    proxy.SetRange(0, 100);
    proxy.SetValue(-1);
    ASSERT_EQ(meter->requests.size(), 2u);
    EXPECT_EQ(meter->requests[0].p1, 1);
    // The minimum is in the low word and the maximum in the high word: 100 * 65536 + 0 = 6553600.
    // The first number given to Attach comes back as p1 here, the second as p1 of the value
    // message.
    EXPECT_EQ(meter->requests[0].p2, 6553600);
    EXPECT_EQ(meter->requests[1].p1, 2);
    // Only the low 16 bits of -1 are sent, 0xFFFF, with nothing carried into the high word.
    EXPECT_EQ(meter->requests[1].p2, 65535);

    // A window of another class is kept though Attach says no.
    ThmMeterCtrlWP other;
    EXPECT_EQ(other.Attach(0, 0, host_.m_hWnd, 0), FALSE);
    EXPECT_EQ(other.Window(), host_.m_hWnd);
    EXPECT_EQ(other.Attach(0, 0, nullptr, 0), FALSE);
}

TEST(ThmMeterCtrlWP, TheClassNameIsComparedWithoutLetterCase)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"THEME_METERCTRL_CLASS";
    RegisterClassExW(&wc);
    HWND window = CreateWindowExW(0, u"THEME_METERCTRL_CLASS", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ThmMeterCtrlWP proxy;
    EXPECT_EQ(proxy.Attach(0, 0, window, 0), TRUE);
    DestroyWindow(window);
}

}  // namespace
