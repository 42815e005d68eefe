// The mixer pane's recording format words on its format button and in the property store, and its
// "Mixer" document: what it writes, and what a document read back restores or refuses.
#include <cstdlib>
#include <fstream>

#include "outside/codecprobe/codecprobe_api.h"
#include "platform/coreaudio/endpointvolume.h"
#include "platform/coreaudio/mmdeviceapi.h"
#include "platform/win32/temp_folder.h"
#include "studio/outputs/mixer_document.h"
#include "studio/outputs/record_settings.h"
#include "studio/outputs/tests/outputs_fixture.h"
#include "studio/outputs/tests/studio_resources.h"
#include "studio/shared/component_settings.h"
#include "studio/shared/master_volume.h"

namespace {

using namespace cardaudio;

// Follows the recording format words and the "Mixer" document into and out of the pane. Words are
// stored before the pane is hosted and then read off its format button, or a document is handed to
// the plug-in and its effect read from the button, from a second client of the endpoint and from
// the property store. Documents the pane writes are parsed back with ReadMixerDocument, so most
// checks compare fields rather than text. The closing tests call the volume arithmetic and the
// check of the words directly, with no pane.
class OutputsStateTest : public OutputsFixture {
protected:
    void TearDown() override
    {
        // Cleared here and not in the test that sets it, since a failed ASSERT leaves the test
        // early and the variable would reach later tests in the same process.
        unsetenv(kCodecprobeWithoutVariable);
        OutputsFixture::TearDown();
    }
    static CComponentSettings Store()
    {
        CComponentSettings settings;
        settings.clsid = CLSID_StudioOutputs;
        return settings;
    }
    // The question mark tells a missing button from one with an empty caption.
    std::u16string FormatCaption() { return Control(kRecordFormatId) ? Control(kRecordFormatId)->text : u"?"; }
    std::u16string FormatTooltip() { return Control(kRecordFormatId) ? Control(kRecordFormatId)->secondaryText : u"?"; }
    std::u16string Document()
    {
        KVSDSTATE state{0, CString()};
        EXPECT_EQ(plugin_->GetState(&state), S_OK);
        // The count includes the terminating null, and Apply passes its size by the same rule.
        EXPECT_EQ(state.cchText, static_cast<UINT>(state.text.GetLength()) + 1);
        return state.text.Str();
    }
    HRESULT Apply(const std::u16string& text)
    {
        const HRESULT hr = plugin_->SetState(KVSDSTATE{static_cast<UINT>(text.size() + 1), CString(text)});
        // The result is taken before settling, so it is the answer of SetState itself, while the
        // effects may be looked at once Apply returns.
        Settle();
        return hr;
    }
    MixerDocument Read(const std::u16string& text)
    {
        MixerDocument document;
        EXPECT_EQ(ReadMixerDocument(nullptr, text.c_str(), &document), S_OK) << std::string(text.begin(), text.end());
        return document;
    }

    StudioResources resources_;
};

TEST_F(OutputsStateTest, TheFormatButtonShowsTheStoredWords)
{
    CComponentSettings store = Store();
    // The extra parentheses keep the macro from splitting the braced words at their commas.
    ASSERT_TRUE((RecordSettings{kRecordWav, 2, 44100, 16}.Save(store)));
    Host();
    // The resource text is cut before its colon to get the bare word. If it had no colon, find
    // would give npos and substr would keep the whole text.
    const std::u16string bits = StudioResources::Text(128).substr(0, StudioResources::Text(128).find(u':'));
    const std::u16string text = u"WAV, " + StudioResources::Text(131) + u", 44.100 kHz, 16 " + bits;
    EXPECT_EQ(FormatCaption(), text);
    EXPECT_EQ(FormatTooltip(), text);
}

TEST_F(OutputsStateTest, Mp3WithoutItsEncoderBecomesWmaOnTheButton)
{
    CComponentSettings store = Store();
    ASSERT_TRUE((RecordSettings{kRecordMp3, 2, 0, 128000}.Save(store)));
    // Has to come before Host, so that the encoder is already absent when the pane takes up the
    // stored words.
    setenv(kCodecprobeWithoutVariable, "mp3", 1);
    Host();
    EXPECT_EQ(FormatCaption(), u"WMA, " + StudioResources::Text(131) + u", 128 kbps");
    // The caption alone could be a substitution made for display, so the word is also read from
    // the document the pane writes.
    const MixerDocument document = Read(Document());
    ASSERT_TRUE(document.words);
    EXPECT_EQ(document.words->format, static_cast<DWORD>(kRecordWma)) << "the word itself is WMA now";
}

TEST_F(OutputsStateTest, TheDocumentHoldsVersionMonitorFormatAndBothStripsAndIsWellFormed)
{
    Host();
    auto other = SecondClient();
    ASSERT_TRUE(other);
    // The other client's level and mute have to arrive in the pane before it writes: 0.25 becomes
    // Vol 25 and TRUE becomes Mute 1 in the Play element below.
    ASSERT_EQ(other->SetMasterVolumeLevelScalar(0.25f, nullptr), S_OK);
    ASSERT_EQ(other->SetMute(TRUE, nullptr), S_OK);
    Settle();
    const std::u16string text = Document();
    EXPECT_EQ(text.rfind(u"<Mixer Version=\"1\">", 0), 0u) << std::string(text.begin(), text.end());
    EXPECT_NE(text.find(u"<Monitor Val=\"1\"/>"), std::u16string::npos);
    // This test stores no words, so these are the ones the pane takes by default.
    EXPECT_NE(text.find(u"<RecFmt Format=\"1\" Channel=\"2\" Quality=\"128000\" Type=\"0\"/>"), std::u16string::npos);
    EXPECT_NE(text.find(u"<Mixer><Play Vol=\"25\" Mute=\"1\"/><Rec/></Mixer>"), std::u16string::npos)
        << std::string(text.begin(), text.end());

    TempFolder folder;
    const std::string file = (folder.Path() / "mixer.xml").string();
    // The stream closes at the end of the statement, so xmllint finds the whole file. The
    // narrowing copy is enough because the expected markup is plain ASCII.
    std::ofstream(file) << std::string(text.begin(), text.end());
    // xmllint exits with 0 for a well-formed document; the test also fails where the tool is not
    // installed.
    EXPECT_EQ(std::system(("xmllint --noout '" + file + "'").c_str()), 0);
}

TEST_F(OutputsStateTest, ADocumentReadBackRestoresWordsVolumeAndMonitorAndTheWordsAreStoredOnClose)
{
    Host();
    auto other = SecondClient();
    ASSERT_TRUE(other);
    // For a wave recording Type is the sample rate and Quality the bits per sample, so 48000 and
    // 24 appear on the button as 48.000 kHz and 24.
    ASSERT_EQ(Apply(u"<Mixer Version=\"1\"><Monitor Val=\"0\"/><RecFmt Format=\"2\" Channel=\"1\" Quality=\"24\" Type=\"48000\"/>"
                    u"<Mixer><Play Vol=\"40\" Mute=\"1\"/><Rec/></Mixer></Mixer>"),
              S_OK);
    float scalar = 0;
    ASSERT_EQ(other->GetMasterVolumeLevelScalar(&scalar), S_OK);
    EXPECT_NEAR(scalar, 0.40f, 0.01f);
    BOOL muted = FALSE;
    ASSERT_EQ(other->GetMute(&muted), S_OK);
    EXPECT_TRUE(muted);
    EXPECT_EQ(FormatCaption().rfind(u"WAV, " + StudioResources::Text(130) + u", 48.000 kHz, 24 ", 0), 0u);

    const MixerDocument back = Read(Document());
    ASSERT_TRUE(back.words);
    EXPECT_EQ(back.words->format, static_cast<DWORD>(kRecordWav));
    EXPECT_EQ(back.words->channel, 1u);
    EXPECT_EQ(back.words->type, 48000u);
    EXPECT_EQ(back.words->quality, 24u);
    EXPECT_EQ(back.monitor, std::optional<int>(0));
    EXPECT_EQ(back.playVolume, std::optional<DWORD>(40));
    EXPECT_EQ(back.playMute, std::optional<BOOL>(TRUE));

    // Closes the pane, which is when its words go to the store. The document has to be read before
    // this, and the store only after it.
    plugin_->CreateWindow(FALSE, nullptr);
    RecordSettings stored;
    CComponentSettings store = Store();
    EXPECT_TRUE(stored.Load(store));
    EXPECT_EQ(stored.format, static_cast<DWORD>(kRecordWav));
    EXPECT_EQ(stored.type, 48000u);
}

TEST_F(OutputsStateTest, AWrongVersionOrRootAppliesNothingAndUnsoundPartsAreSkipped)
{
    Host();
    auto other = SecondClient();
    ASSERT_TRUE(other);
    ASSERT_EQ(other->SetMasterVolumeLevelScalar(0.6f, nullptr), S_OK);
    const std::u16string before = FormatCaption();
    // In turn: another version, no version, another root, an attribute in the wrong case (XML
    // names are case-sensitive) and an element never closed. The first holds usable words and a
    // volume of 10, so a reader that applied parts before refusing would change the caption or the
    // level checked below.
    const std::u16string refused[] = {
        u"<Mixer Version=\"2\"><RecFmt Format=\"2\" Channel=\"2\" Quality=\"16\" Type=\"44100\"/><Mixer><Play Vol=\"10\"/></Mixer></Mixer>",
        u"<Mixer><RecFmt Format=\"2\" Channel=\"2\" Quality=\"16\" Type=\"44100\"/></Mixer>",
        u"<Source Version=\"1\"/>",
        u"<Mixer version=\"1\"/>",
        u"<Mixer Version=\"1\">",
    };
    for (const std::u16string& text : refused) EXPECT_EQ(Apply(text), E_FAIL) << std::string(text.begin(), text.end());
    EXPECT_EQ(FormatCaption(), before);
    float scalar = 0;
    ASSERT_EQ(other->GetMasterVolumeLevelScalar(&scalar), S_OK);
    EXPECT_NEAR(scalar, 0.6f, 0.01f);

    // A "Mixer" below another root is found; an unknown format word, a missing one and a volume over 100
    // are left out, the rest applies.
    EXPECT_EQ(Apply(u"<Preset><Mixer Version=\"1\"><RecFmt Format=\"7\" Channel=\"2\" Quality=\"16\" Type=\"44100\"/>"
                    u"<Mixer><Play Vol=\"30\"/></Mixer></Mixer></Preset>"),
              S_OK);
    ASSERT_EQ(other->GetMasterVolumeLevelScalar(&scalar), S_OK);
    EXPECT_NEAR(scalar, 0.3f, 0.01f);
    EXPECT_EQ(FormatCaption(), before);
    EXPECT_EQ(Apply(u"<Mixer Version=\"1\"><RecFmt Format=\"2\" Channel=\"2\" Quality=\"16\"/>"
                    u"<Mixer><Play Vol=\"101\" Mute=\"0\"/></Mixer></Mixer>"),
              S_OK);
    // The level is still the 0.3 of the previous document, which shows that 101 was left out and
    // not clamped to 100.
    ASSERT_EQ(other->GetMasterVolumeLevelScalar(&scalar), S_OK);
    EXPECT_NEAR(scalar, 0.3f, 0.01f);
    EXPECT_EQ(FormatCaption(), before);
}

TEST(MixerDocumentVolume, PercentOfTheRangesSpanBothWays)
{
    // Half of 65535 is 32767.5 and the fraction is dropped. The way back drops one too: 32767 of
    // 65535 is 49.998 percent and gives 49, so a round trip can lose one.
    EXPECT_EQ(VolumeOfPercent(50, 0, 65535), 32767u);
    EXPECT_EQ(VolumeOfPercent(50, 0, 100), 50u);
    EXPECT_EQ(VolumeOfPercent(100, 10, 20), 20u);
    EXPECT_EQ(VolumeOfPercent(0, 10, 20), 10u);
    EXPECT_EQ(VolumePercent(32767, 0, 65535), std::optional<DWORD>(49));
    EXPECT_EQ(VolumePercent(15, 10, 20), std::optional<DWORD>(150)) << "the minimum is not taken away";
    // A range without a span gives no value, since there is nothing to divide by.
    EXPECT_EQ(VolumePercent(5, 5, 5), std::nullopt);
}

TEST(RecordSettingsKnown, OnlyWordsTheDialogCouldWrite)
{
    // The words stand in the order format, channel, type, quality. What quality may be depends on
    // the others: 320000 is known for MP3 in stereo but not in mono, and 48000 for WMA in mono but
    // not in stereo. MP3 with type 1 takes a small number instead of a bit rate, where 60 is known
    // and 101 is not.
    struct Case {
        RecordSettings words;
        bool known;
    } cases[] = {
        {{kRecordWav, 2, 44100, 16}, true},  {{kRecordWav, 6, 48000, 0}, true},   {{kRecordWav, 2, 44101, 16}, false},
        {{kRecordWav, 2, 44100, 12}, false}, {{kRecordWav, 9, 48000, 16}, false}, {{kRecordWav, 0, 44100, 16}, false},
        {{kRecordMp3, 2, 0, 320000}, true},  {{kRecordMp3, 1, 0, 320000}, false}, {{kRecordMp3, 1, 1, 60}, true},
        {{kRecordMp3, 2, 1, 101}, false},    {{kRecordMp3, 3, 0, 128000}, false}, {{kRecordWma, 1, 0, 48000}, true},
        {{kRecordWma, 2, 0, 48000}, false},  {{kRecordWma, 2, 2, 128000}, false}, {{3, 2, 0, 128000}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsKnownRecordSettings(c.words), c.known) << c.words.format << " " << c.words.channel << " " << c.words.type << " " << c.words.quality;
}

}  // namespace
