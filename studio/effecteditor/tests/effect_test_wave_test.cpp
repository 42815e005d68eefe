// The editor's test wave over the effects driver: played through the filter graph to the card, heard
// through the edited effect (the wave source's send to the slot full, or the edited effect on the wave
// source itself) while it plays and put back after; a wave that cannot be opened, and the file chosen
// instead kept per effect type.
#include "studio/effecteditor/tests/editor_fixture.h"

#include <algorithm>
#include <optional>

#include "console/framework/testing/heard_card.h"
#include "outside/dshow/filter_graph.h"
#include "platform/com/guid_string.h"
#include "platform/win32/file_dialog.h"
#include "studio/shared/kiva_feature_list.h"

namespace {

class EffectTestWaveTest : public EditorFixture {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        if (HasFatalFailure()) return;
        card_.Start();
        graphCookie_ = FilterGraph_Register();
        ASSERT_NE(graphCookie_, 0u);
    }
    void TearDown() override
    {
        // The panel's playback goes with the editor, before the card stops.
        if (editor_) card_.Stepping([&] { editor_->Show(FALSE); });
        wave_.Reset();
        EditorFixture::TearDown();
        if (graphCookie_) CoRevokeClassObject(graphCookie_);
        card_.Stop();
    }
    // The other client's wave source (type 11) and the level of its first channel sub-object.
    IUnknown* WaveSource()
    {
        if (wave_) return wave_.Get();
        CKIVAFeatureList features;
        if (!features.Init(other_.GetDevice(), other_.GetEndpoint()) || !features.List()) return nullptr;
        for (UINT index = 0;; ++index) {
            ComRef<IUnknown> object;
            if (FAILED(object.Received(features.List()->GetFeatureAt(index, object.Out()))) || !object) break;
            DWORD type = 0;
            if (SUCCEEDED(CallMethod(object.Get(), 4, &type)) && type == KIVA_FEATURE_WAVE) {
                wave_ = std::move(object);
                break;
            }
        }
        return wave_.Get();
    }
    ComRef<IKVChannelLevel> WaveLevel()
    {
        ComRef<IKVChannelLevel> level;
        IUnknown* wave = WaveSource();
        DWORD count = 0;
        if (!wave) return level;
        CallMethod(wave, 7, &count);
        for (UINT i = 0; i < count && !level; ++i) {
            ComRef<IUnknown> sub;
            DWORD type = 9;
            if (SUCCEEDED(sub.Received(CallMethod(wave, 8, i, sub.Out()))) && sub && SUCCEEDED(CallMethod(sub.Get(), 4, &type)) &&
                (type == 0 || type == 1))
                sub->QueryInterface(IID_IKVChannelLevel, level.OutVoid());
        }
        return level;
    }
    float WaveSend(size_t slot)
    {
        float value = -1000;
        ComRef<IKVChannelLevel> level = WaveLevel();
        EXPECT_TRUE(level);
        if (level) {
            EXPECT_EQ(level->GetIndexed(static_cast<UINT>(slot + 1), &value), S_OK);
        }
        return value;
    }
    GUID WaveEffect()
    {
        ComRef<IUnknown> effect;
        EffectTypeInfo info{};
        if (SUCCEEDED(effect.Received(CallMethod(WaveSource(), 11, 0u, effect.Out()))) && effect) CallMethod(effect.Get(), 3, &info);
        return info.Id;
    }
    void ClickPlay()
    {
        card_.Stepping([&] { EXPECT_TRUE(driver_.Click(panel_, 28010)); });
        Settle();
    }
    // The card's periods of that many milliseconds, as long as the driver gives the card a stream.
    void PlayCard(ULONG milliseconds)
    {
        for (ULONG i = 0; i < card_.Periods(milliseconds) && card_.Image().Filter()->OutputStream() && !HasFatalFailure(); ++i)
            card_.Streams().RunPeriods(1);
    }

    HeardCard card_;
    DWORD graphCookie_ = 0;
    ComRef<IUnknown> wave_;
};

// Play: the graph runs, the wave is heard at the card through the slot, the wave source's send to the slot
// full while it plays; Stop silences the card and puts the send back.
TEST_F(EffectTestWaveTest, TheWaveIsHeardAndTheSlotsSendIsFullWhilePlaying)
{
    Open();
    ComRef<IKVChannelLevel> level = WaveLevel();
    ASSERT_TRUE(level);
    float min = 0, max = 0, step = 0, def = 0;
    ASSERT_EQ(level->IndexedRange(1, &min, &max, &step, &def), S_OK);
    const float before = min + (0.0f - min) / 2;
    ASSERT_EQ(level->SetIndexed(1, before), S_OK);
    Settle();
    EXPECT_EQ(Control(28010)->text, u"Play");

    driver_.MessageBoxes();
    const size_t pressed = card_.Played();
    ClickPlay();
    EXPECT_TRUE(driver_.MessageBoxes().empty());
    EXPECT_EQ(Control(28010)->text, u"Stop");
    EXPECT_EQ(WaveSend(0), 0.0f);

    // The wave's noise is at the card on both sides within a few periods of the press, louder than the wave
    // alone by the slot's chorus; with the send turned down by the other client, the wave's own level.
    ASSERT_NE(card_.Image().Filter()->OutputStream(), nullptr) << "the driver gives the card a stream";
    PlayCard(1000);
    const std::optional<size_t> sound = card_.SoundFrom(pressed);
    ASSERT_TRUE(sound.has_value()) << "the wave reaches the card";
    EXPECT_LT(*sound, pressed + 4800);
    const auto levels = [&](size_t from) {
        EXPECT_GE(card_.Played(), from + 24000);
        return std::pair{card_.LevelDb(0, from + 4800, from + 24000), card_.LevelDb(1, from + 4800, from + 24000)};
    };
    const auto [wetLeft, wetRight] = levels(*sound);
    for (double heard : {wetLeft, wetRight}) {
        EXPECT_GT(heard, chanwav::kToneRmsDb + 2.0);
        EXPECT_LT(heard, chanwav::kToneRmsDb + 6.5);
    }
    ASSERT_EQ(level->SetIndexed(1, min), S_OK);
    Settle();
    const size_t dry = card_.Played();
    PlayCard(600);
    const auto [dryLeft, dryRight] = levels(dry);
    for (double heard : {dryLeft, dryRight}) {
        EXPECT_NEAR(heard, chanwav::kToneRmsDb, 0.5);
    }

    const size_t stopped = card_.Played();
    ClickPlay();
    EXPECT_EQ(Control(28010)->text, u"Play");
    EXPECT_FLOAT_EQ(WaveSend(0), before);
    // From 100 ms after Stop on the card is silent, and then given nothing more.
    PlayCard(500);
    const size_t quiet = stopped + 4800;
    EXPECT_LT(std::max(card_.PeakDb(0, quiet, card_.Played()), card_.PeakDb(1, quiet, card_.Played())), -90.0);
    EXPECT_EQ(card_.Image().Filter()->OutputStream(), nullptr);
}

// A source's own effect: the wave source carries the edited effect while the wave plays, and its own one
// again after.
TEST_F(EffectTestWaveTest, ASourcesEffectIsCarriedByTheWaveSourceWhilePlaying)
{
    OpenDevices([&] {
        IUnknown* wave = WaveSource();
        ASSERT_NE(wave, nullptr);
        CallMethod(wave, 15, 0u);
        ComRef<IUnknown> loaded;
        ASSERT_EQ(loaded.Received(CallMethod(wave, 14, 0u, KIVA_EFFECT_ECHO, loaded.Out())), S_OK);
    });
    IUnknown* source = nullptr;
    for (const auto& object : device_.GeneralList()) {
        DWORD type = 0;
        ComRef<IUnknown> loaded;
        if (SUCCEEDED(CallMethod(object.Get(), 4, &type)) && type != KIVA_FEATURE_WAVE && type != KIVA_FEATURE_EFFECT_SLOT &&
            SUCCEEDED(loaded.Received(CallMethod(object.Get(), 14, 0u, KIVA_EFFECT_CHORUS, loaded.Out()))) && loaded) {
            source = object.Get();
            break;
        }
    }
    ASSERT_NE(source, nullptr) << "no source takes an effect of its own";
    CreateEditor();
    source->AddRef();
    IKVEndpoint* endpoint = device_.GetEndpoint();
    endpoint->AddRef();
    ASSERT_EQ(editor_->SetEndpoint(endpoint, source), S_OK);
    ASSERT_EQ(editor_->Show(TRUE), S_OK);
    Settle();
    panel_ = FindPanel();
    ASSERT_NE(panel_, nullptr);
    EXPECT_EQ(Control(28001)->text, u"Source effect:");
    ASSERT_EQ(WaveEffect(), KIVA_EFFECT_ECHO);

    ClickPlay();
    EXPECT_EQ(Control(28010)->text, u"Stop");
    EXPECT_EQ(WaveEffect(), KIVA_EFFECT_CHORUS);
    ClickPlay();
    EXPECT_EQ(WaveEffect(), KIVA_EFFECT_ECHO);
}

// A wave that cannot be opened: message 466, then the file dialog in the folder of the path, or in the
// library's "Media" when the path is empty; the file chosen is kept for the effect type.
TEST_F(EffectTestWaveTest, AMissingWaveIsReportedAndTheChosenFileIsKeptForTheType)
{
    WCHAR guid[64] = {};
    StringFromGUID2(KIVA_EFFECT_CHORUS, guid, 64);
    const CString key = CString(guid) + u"\\Test";
    struct Case {
        const char16_t* stored;
        std::u16string folder;  // the dialog's initial folder, from the end
    };
    for (const Case& c : {Case{u"C:\\nowhere\\gone.wav", u"C:\\nowhere"}, Case{u"", u"\\studio\\Media"}}) {
        SCOPED_TRACE(std::string(c.folder.begin(), c.folder.end()));
        ASSERT_EQ(settings_.SaveString(key, c.stored), 0);
        if (!editor_) Open();
        else {
            Bind();
            ASSERT_EQ(editor_->Show(TRUE), S_OK);
            Settle();
        }
        TakeOpenFileNameRecords();
        ScriptOpenFileNameAnswer(u"");
        driver_.MessageBoxes();
        driver_.AnswerNextMessageBox(IDOK);
        ClickPlay();
        const std::vector<MessageBoxRecord> boxes = driver_.MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, u"The test wave cannot be opened. Please choose a wave file.");
        EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONEXCLAMATION));
        const std::vector<OpenFileNameRecord> dialogs = TakeOpenFileNameRecords();
        ASSERT_EQ(dialogs.size(), 1u);
        const std::u16string& folder = dialogs[0].initialDir;
        ASSERT_GE(folder.size(), c.folder.size());
        EXPECT_EQ(folder.substr(folder.size() - c.folder.size()), c.folder);
        EXPECT_EQ(dialogs[0].initialFile, c.stored);
        EXPECT_EQ(dialogs[0].flags, OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST);
        EXPECT_EQ(Control(28010)->text, u"Play");
    }

    // The browse button's choice is kept under the type's GUID and played from then on.
    const std::u16string chosen = u"C:\\waves\\mine.wav";
    ScriptOpenFileNameAnswer(chosen);
    ASSERT_TRUE(driver_.Click(panel_, 28011));
    Settle();
    CString stored;
    ASSERT_EQ(settings_.ReadString(key, &stored), 0);
    EXPECT_EQ(std::u16string(static_cast<LPCWSTR>(stored)), chosen);
    const std::vector<OpenFileNameRecord> dialogs = TakeOpenFileNameRecords();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].initialFile, u"");
    EXPECT_EQ(dialogs[0].filter, (std::vector<std::u16string>{u"Wave files (*.wav)", u"*.wav", u"All files (*.*)", u"*.*"}));
}

}  // namespace
