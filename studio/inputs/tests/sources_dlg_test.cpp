// The sources pane over the simulated card: its tabs by the kinds of sources the card has, the strips of
// each page in their order, the solo group, the strip menu and the effect place.
#include "studio/inputs/tests/sources_fixture.h"

#include "outside/faderkit/faderkit_api.h"
#include "outside/skinwork/snapshot_painter.h"
#include "platform/win32/user32/gdi.h"

namespace {

using SourcesPaneTest = SourcesFixture;

// Reads the order from the pane's dump and the pages by kind. The simulated card has no ASIO
// sources here, so that page is never created and Window gives null for it.
TEST_F(SourcesPaneTest, OneTabPerKindOfSourceTheCardHas)
{
    Host();
    const std::string dump = driver_.Dump(pane_);
    // The three tabs must stand side by side in the dump, so a further tab between them would fail
    // this too.
    EXPECT_NE(dump.find("tab \"Input\" tab \"Wave\" tab \"MIDI\""), std::string::npos) << dump;
    EXPECT_NE(Window(CSourcesDlg::kInputPage), nullptr);
    EXPECT_NE(Window(CSourcesDlg::kMcwPage), nullptr);
    EXPECT_NE(Window(CSourcesDlg::kMidiPage), nullptr);
    EXPECT_EQ(Window(CSourcesDlg::kAsioPage), nullptr);
    EXPECT_EQ(Pane()->Tabs().GetCurSel(), 0);
}

TEST_F(SourcesPaneTest, TheWavePageShowsTheWaveLineThenTheWaveSource)
{
    Host();
    SelectTab(1);
    CSourceWnd* wave = Window(CSourcesDlg::kMcwPage);
    ASSERT_NE(wave, nullptr);
    // Asserted, because Strip gives null past the end and the lines below use its result
    // unchecked.
    ASSERT_EQ(wave->Panels().size(), 2u);
    EXPECT_EQ(Strip(1, 0)->PanelType(), CSourcePanelDlg::kLevel);
    EXPECT_EQ(DisplayName(Strip(1, 0)), u"Wave (Playback)");
    EXPECT_EQ(Strip(1, 1)->PanelType(), CSourcePanelDlg::kMcw);
    EXPECT_TRUE(Strip(1, 1)->IsSkinned());
}

TEST_F(SourcesPaneTest, TheMidiPageShowsItsLineThenSixteenChannels)
{
    Host();
    SelectTab(2);
    CSourceWnd* midi = Window(CSourcesDlg::kMidiPage);
    ASSERT_NE(midi, nullptr);
    // One line strip and sixteen channels; the loop needs all of them to exist.
    ASSERT_EQ(midi->Panels().size(), 17u);
    EXPECT_EQ(Strip(2, 0)->PanelType(), CSourcePanelDlg::kLevel);
    EXPECT_EQ(DisplayName(Strip(2, 0)), u"MIDI (Playback)");
    for (size_t i = 1; i < 17; ++i) {
        EXPECT_EQ(Strip(2, i)->PanelType(), CSourcePanelDlg::kMidiChannel);
        // Strip 0 is the line, so strip 1 carries channel 0 and strip 16 channel 15.
        EXPECT_EQ(Strip(2, i)->GetFeatureId(), static_cast<int>(i - 1));
    }
}

TEST_F(SourcesPaneTest, APageIsPaintedAsSevenBandsOfGreyLightestAtTheTop)
{
    Host();
    SelectTab(1);
    CSourceWnd* wave = Window(CSourcesDlg::kMcwPage);
    ASSERT_NE(wave, nullptr);
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(GetWindowCanvas(wave->m_hWnd, &pixels, &width, &height));
    CRect client;
    wave->GetClientRect(&client);
    ASSERT_EQ(width, client.Width());
    const int h = client.Height() + 1;
    for (int i = 0; i < 7; ++i) {
        // The middle row of band i: with h = 420 the bands are 60 rows high and the rows read are
        // 30, 90 and so on to 390.
        const int y = h * i / 7 + h / 14;
        // From 240 (0xF0) at the top down to 222 (0xDE) in the seventh band.
        const std::uint32_t g = static_cast<std::uint32_t>(240 - 3 * i);
        EXPECT_EQ(pixels[static_cast<size_t>(y * width + width / 2)], 0xFF000000u | g << 16 | g << 8 | g) << "band " << i;
    }
    // Right of the strips the bands show in the pane's picture.
    POINT corner{width - 3, h / 14};
    // The picture is taken of the pane, so the point moves from the page's coordinates to the
    // pane's.
    MapWindowPoints(wave->m_hWnd, pane_, &corner, 1);
    const SnapshotImage image = PaintSnapshot(ReadSnapshotTree(pane_, driver_.Engine(), 0));
    EXPECT_EQ(image.At(corner.x, corner.y), 0xF0F0F0u);
}

}  // namespace
