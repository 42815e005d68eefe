// The pane's settings as the "Source" document: written in window order and read back, refused for
// another version, kept through hiding a page; and the once-only offer to level the mixer lines.
#include "studio/inputs/tests/sources_fixture.h"

#include <cstdio>
#include <fstream>

#include "outside/card/card_identity.h"
#include "platform/win32/temp_folder.h"
#include "platform/win32/user32/standard_controls.h"
#include "studio/inputs/inputs_settings.h"

namespace {

// Checks the pane's settings text through the plug-in's own GetState and SetState. State takes the
// current document, Replace edits it as plain text and Apply hands it back; the tests then look at
// tabs, strips and stored settings. Because edits match literal text, attribute order, spacing and
// quoting are part of what the tests depend on. Host has to run before State or Apply, and Settle
// after an applied document, before strips are examined.
class SourceDocumentTest : public SourcesFixture {
protected:
    // The count includes the terminating null, so a text of 5 characters must report 6. The checks
    // are EXPECT rather than ASSERT because a fatal assertion cannot be used in a function that
    // returns a value.
    std::u16string State()
    {
        KVSDSTATE state{0, CString()};
        EXPECT_EQ(plugin_->GetState(&state), S_OK);
        EXPECT_EQ(state.cchText, static_cast<UINT>(state.text.GetLength()) + 1);
        return state.text.Str();
    }
    // Hands back the raw HRESULT so that a test can expect refusal as well as success. The count
    // follows the same rule as State: length plus one for the terminator.
    HRESULT Apply(const std::u16string& text)
    {
        return plugin_->SetState(KVSDSTATE{static_cast<UINT>(text.size()) + 1, CString(text)});
    }
    // Changes the first match only. When nothing matches, the text comes back unchanged and no
    // failure is raised, so a caller that depends on the edit has to check for it.
    static std::u16string Replace(std::u16string text, const std::u16string& from, const std::u16string& to)
    {
        const size_t at = text.find(from);
        if (at != std::u16string::npos) text.replace(at, from.size(), to);
        return text;
    }
    // ReadDword's result is ignored, so a value that was never written shows up as the fallback.
    // Tests pass 7 because the choices are stored as 0 or 1, which keeps "not stored" apart from
    // both.
    DWORD Stored(LPCWSTR name, DWORD fallback)
    {
        DWORD value = fallback;
        SourcesSettings().ReadDword(name, &value);
        return value;
    }
};

TEST_F(SourceDocumentTest, TheDocumentListsThePagesInOrderAndIsWellFormed)
{
    Host();
    // The pages are visited as MCW, MIDI, MCW, so the last choice is not the last page in window
    // order. ActiveTab must follow the choice while the elements keep window order.
    SelectTab(CSourcesDlg::kMcwPage);
    SelectTab(CSourcesDlg::kMidiPage);
    SelectTab(CSourcesDlg::kMcwPage);
    const std::u16string text = State();
    // Searching backwards from position 0 can match only at the very start, so this is a "starts
    // with" test.
    EXPECT_EQ(text.rfind(u"<Source Version=\"1\" ActiveTab=\"1\">", 0), 0u) << std::string(text.begin(), text.end());
    const size_t inputs = text.find(u"<Inputs>"), mcw = text.find(u"<MCW>"), midi = text.find(u"<MIDI>");
    ASSERT_NE(inputs, std::u16string::npos);
    ASSERT_NE(mcw, std::u16string::npos);
    ASSERT_NE(midi, std::u16string::npos);
    EXPECT_LT(inputs, mcw);
    EXPECT_LT(mcw, midi);
    // The tag is left open in the search so that an element with attributes would be found too.
    EXPECT_EQ(text.find(u"<ASIO"), std::u16string::npos);
    // The stored order names the wave source and the wave line alike: the source, found first, comes back
    // first. The line's strip keeps its mute, volume and balance as the mixer reads them.
    EXPECT_NE(text.find(u"<S N=\"Wave\" P=\"0\" So=\"0\"/>"), std::u16string::npos) << std::string(text.begin(), text.end());
    // The expected levels are read through a separate mixer rather than written into the test, so
    // they follow whatever the simulated card starts with. Vol carries the left reading and Bal
    // the right: readings of 10 and 20 would give Vol="10" Bal="20".
    CSourceMixer check;
    ASSERT_TRUE(check.Open(kSimCardName, nullptr));
    DWORD left = 0, right = 0;
    ASSERT_TRUE(check.GetLeft(1, &left));
    ASSERT_TRUE(check.GetRight(1, &right));
    const std::string line = "<S N=\"Wave\" P=\"1\" So=\"0\" Mute=\"0\" Vol=\"" + std::to_string(left) + "\" Bal=\"" + std::to_string(right) + "\"/>";
    EXPECT_NE(text.find(std::u16string(line.begin(), line.end())), std::u16string::npos) << std::string(text.begin(), text.end());

    TempFolder folder;
    const std::string path = (folder.Path() / "source.xml").string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before xmllint opens it. The check needs xmllint on the path; without it the command returns
    // non-zero and the test fails.
    std::ofstream(path) << std::string(text.begin(), text.end());
    EXPECT_EQ(std::system(("xmllint --noout " + path).c_str()), 0);
}

TEST_F(SourceDocumentTest, AnotherVersionIsRefusedAndChangesNothing)
{
    Host();
    SelectTab(CSourcesDlg::kMcwPage);
    const std::u16string text = State();
    // The tab is changed along with the version, so a document that was refused only after being
    // partly applied would show up as a move to tab 2.
    const std::u16string other = Replace(Replace(text, u"Version=\"1\"", u"Version=\"2\""), u"ActiveTab=\"1\"", u"ActiveTab=\"2\"");
    EXPECT_EQ(Apply(other), E_FAIL);
    EXPECT_EQ(Pane()->Tabs().GetCurSel(), 1);
    EXPECT_EQ(State(), text);
    // Here the version is right and the root element is wrong, so the root's name has to be
    // checked as well.
    EXPECT_EQ(Apply(u"<Mixer Version=\"1\"/>"), E_FAIL);
    EXPECT_EQ(Apply(u"not a document"), E_FAIL);
}

TEST_F(SourceDocumentTest, SwappedPlacesComeBackInThatOrderAndSurviveHidingThePage)
{
    Host();
    SelectTab(CSourcesDlg::kMcwPage);
    const std::u16string text = State();
    // The wave line and the wave source change places; the line's solo is set.
    std::u16string swapped = Replace(text, u"<S N=\"Wave\" P=\"0\" So=\"0\"/>", u"<S N=\"Wave\" P=\"9\" So=\"0\"/>");
    swapped = Replace(swapped, u"<S N=\"Wave\" P=\"1\" So=\"0\"/>", u"<S N=\"Wave\" P=\"0\" So=\"0\"/>");
    swapped = Replace(swapped, u"<S N=\"Wave\" P=\"9\" So=\"0\"/>", u"<S N=\"Wave\" P=\"1\" So=\"0\"/>");
    ASSERT_NE(swapped, text);
    ASSERT_EQ(Apply(swapped), S_OK);
    Settle();
    ASSERT_EQ(Window(CSourcesDlg::kMcwPage)->Panels().size(), 2u);
    EXPECT_EQ(Strip(CSourcesDlg::kMcwPage, 0)->PanelType(), CSourcePanelDlg::kMcw);
    EXPECT_EQ(Strip(CSourcesDlg::kMcwPage, 1)->PanelType(), CSourcePanelDlg::kLevel);

    // Leaving the page destroys its strips, so the order cannot survive in them. It has to come
    // back from the stored MCW text when the page is selected again.
    SelectTab(CSourcesDlg::kInputPage);
    EXPECT_TRUE(Window(CSourcesDlg::kMcwPage)->Panels().empty());
    CString stored;
    SourcesSettings().ReadString(u"MCW", &stored);
    EXPECT_EQ(stored.Str().rfind(u"<MCW>", 0), 0u);
    SelectTab(CSourcesDlg::kMcwPage);
    ASSERT_EQ(Window(CSourcesDlg::kMcwPage)->Panels().size(), 2u);
    EXPECT_EQ(Strip(CSourcesDlg::kMcwPage, 0)->PanelType(), CSourcePanelDlg::kMcw);
}

TEST_F(SourceDocumentTest, PlacesOutsideTheWindowAndTabsOutsideTheStripAreIgnored)
{
    Host();
    const std::u16string text = State();
    // The stray entries go in directly after the opening tag, ahead of any others. Unlike a wrong
    // version, a bad place or tab does not refuse the document: Apply still returns S_OK, the tab
    // stays at 0 and the level line stays first.
    const std::u16string bad = Replace(Replace(text, u"ActiveTab=\"0\"", u"ActiveTab=\"7\""), u"<MCW>",
                                       u"<MCW><S N=\"Wave\" P=\"-3\" So=\"1\"/><S N=\"Wave\" P=\"4000000\" So=\"1\"/>");
    ASSERT_EQ(Apply(bad), S_OK);
    Settle();
    EXPECT_EQ(Pane()->Tabs().GetCurSel(), 0);
    SelectTab(CSourcesDlg::kMcwPage);
    ASSERT_EQ(Window(CSourcesDlg::kMcwPage)->Panels().size(), 2u);
    EXPECT_EQ(Strip(CSourcesDlg::kMcwPage, 0)->PanelType(), CSourcePanelDlg::kLevel);
}

TEST_F(SourceDocumentTest, AStripNameWithQuotesAndMarkupRoundTrips)
{
    Host();
    SelectTab(CSourcesDlg::kMcwPage);
    CSourceWnd* wave = Window(CSourcesDlg::kMcwPage);
    const std::u16string odd = u"<MCW><S N=\"O'Neil &amp; &lt;Mic&gt;\" P=\"0\" So=\"1\"/><S N=\"Wave\" P=\"1\" So=\"1\"/></MCW>";
    const std::u16string document = u"<Source Version=\"1\" ActiveTab=\"1\">" + odd + u"</Source>";
    ASSERT_EQ(Apply(document), S_OK);
    Settle();
    // Only the strip of that name takes the solo; the odd name matches nothing and breaks nothing. The wave
    // line shares the name, but a line of this page has no solo.
    int solos = 0;
    // GetSolo gives 0 or 1 here, so the sum counts soloed strips; the loop below then shows which
    // strip holds the solo.
    for (const auto& panel : wave->Panels()) solos += panel->GetSolo();
    EXPECT_EQ(solos, 1);
    for (const auto& panel : wave->Panels()) {
        if (panel->PanelType() == CSourcePanelDlg::kMcw) {
            EXPECT_EQ(panel->GetSolo(), 1);
        }
    }
    std::vector<CString> names;
    // Reads the same fragment directly, without any strips. Names come back in place order with
    // their entities decoded, including the one that matches no strip.
    ASSERT_EQ(wave->GetStoredOrder(&names, CString(odd)), 1);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].Str(), u"O'Neil & <Mic>");
}

// Covers the offer to level the mixer lines. The flag is set in the constructor so that it is in
// place before a test body calls Host.
class NormaliseTest : public SourceDocumentTest {
protected:
    NormaliseTest() { offerLevelling_ = true; }
    // The wave line away from its reference before the pane opens.
    static bool SetWaveLine(DWORD value)
    {
        // A mixer of its own does the writing, since the pane's does not exist yet. The chain
        // stops at the first failure, and the caller's ASSERT reports it.
        CSourceMixer mixer;
        return mixer.Open(kSimCardName, nullptr) && mixer.SetLeft(1, value) && mixer.SetRight(1, value);
    }
    // Has to be called before Host, because the prompt appears and is answered while Host runs.
    // With no prompt on screen the callback returns without counting, so asked_ stays 0 and the
    // test's own check fails.
    void AnswerPrompt(bool tick, int answer)
    {
        driver_.WhenIdle([this, tick, answer] {
            HWND prompt = Pane() && Pane()->Prompt() ? Pane()->Prompt()->m_hWnd : nullptr;
            if (!prompt) return;
            ++asked_;
            if (tick) {
                EXPECT_TRUE(driver_.ClickAt(GetDlgItem(prompt, static_cast<int>(kDontShowAgainBox)), POINT{2, 2}));
            }
            EXPECT_TRUE(driver_.CloseDialog(prompt, answer));
        });
    }
    int asked_ = 0;
};

// Cancel still records a choice: Normalise is written as 0, not left missing, and the ticked box
// writes NormaliseMsg as 1. The wave line stays at 10, so the lines remain uneven.
TEST_F(NormaliseTest, CancelWithTheBoxTickedStoresTheChoiceAndLevelsNothing)
{
    AnswerPrompt(true, IDCANCEL);
    Host([] { ASSERT_TRUE(SetWaveLine(10)); });
    EXPECT_EQ(asked_, 1);
    EXPECT_EQ(Stored(u"NormaliseMsg", 7), 1u);
    EXPECT_EQ(Stored(u"Normalise", 7), 0u);
    ASSERT_NE(Pane()->Mixer(), nullptr);
    EXPECT_FALSE(Pane()->Mixer()->IsUniform());
}

}  // namespace

namespace {

TEST_F(NormaliseTest, OkLevelsTheLinesAndAStoredNoAsksNoMore)
{
    AnswerPrompt(false, IDOK);
    Host([] { ASSERT_TRUE(SetWaveLine(10)); });
    EXPECT_EQ(asked_, 1);
    EXPECT_EQ(Stored(u"Normalise", 7), 1u);
    EXPECT_EQ(Stored(u"NormaliseMsg", 7), 7u);  // the box was never clicked
    // A freshly opened mixer shows that the levels reached the card and not just the pane's own
    // object.
    CSourceMixer check;
    ASSERT_TRUE(check.Open(kSimCardName, nullptr));
    EXPECT_TRUE(check.IsUniform());
}

TEST_F(NormaliseTest, TenQueuedChangesOfOneControlReachTheVisibleWindowOnce)
{
    AnswerPrompt(false, IDOK);
    Host([] { ASSERT_TRUE(SetWaveLine(10)); });
    SelectTab(CSourcesDlg::kMcwPage);
    // The cast is unchecked, so the panel type is asserted below before any member of CLevelPanel
    // is used.
    auto* line = static_cast<CLevelPanel*>(Strip(CSourcesDlg::kMcwPage, 0));
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->PanelType(), CSourcePanelDlg::kLevel);
    MixerCtrlInfo control{};
    DWORD id = 0;
    // Zero doubles as "not found", and the loop stops at the first id that matches.
    for (DWORD candidate = 0; candidate < 0x10000 && !id; ++candidate)
        if (Pane()->Mixer()->IsControlOfType(candidate, 1) && Pane()->Mixer()->IsMasterControl(candidate)) id = candidate;
    ASSERT_NE(id, 0u);
    (void)control;
    // Opening and levelling may already have been counted, so only the increase matters.
    const int before = line->MixerChangesHeard();
    // Posting puts ten messages in the queue before Settle handles any. Sent messages would be
    // handled one by one, leaving nothing to merge. The count must go up by 1, not 10.
    for (int i = 0; i < 10; ++i) ::PostMessageW(pane_, MM_MIXM_CONTROL_CHANGE, 0, static_cast<LPARAM>(id));
    Settle();
    EXPECT_EQ(line->MixerChangesHeard(), before + 1);
}

}  // namespace
