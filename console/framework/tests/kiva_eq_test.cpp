/*
 * Checks the equalizer wrapper and the preset wrapper against the device-control server. Levels
 * are sent as decibels in floats, while screens use whole positions, decibels divided by a step;
 * reading a range is what fills in that step, so the range comes before the level. Presets go
 * through a wide or an 8-bit interface, picked in Init, and keys and buffer sizes must fit the one
 * picked. Both wrappers act on the same card, so a band moved through one changes what the other
 * reports as active.
 */
#include "console/framework/kiva_eq.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "console/framework/reg_api.h"
#include "console/framework/tests/kiva_wrapper_fixture.h"
#include "outside/card/card_identity.h"
#include "outside/devicecontrol/server_runtime.h"

namespace {

class EqTest : public KivaWrapperTest {};

}  // namespace

// A screen moves band 3 to +6.0 dB as the positions of its range; the value reads back as 600 mB.
TEST_F(EqTest, ABandSetByPositionReadsBackInMillibels)
{
    CKIVAEQ eq;
    EXPECT_FALSE(eq.Init(nullptr, nullptr));
    ASSERT_TRUE(eq.Init(nullptr, speakers_));
    EXPECT_TRUE(eq.Init(Device(), nullptr));  // attached already
    int min = 0, max = 0;
    ASSERT_EQ(eq.GetBandRange(3, &min, &max), S_OK);
    float step = 0;
    ASSERT_EQ(eq.GetBandStep(3, &step), S_OK);
    ASSERT_GT(step, 0.0f);
    // Positions are decibels over the step. With a step of 0.5, for example, -12.0 to 12.0 dB
    // becomes -24 to 24, and +6.0 dB is position 12, sent as 12 * 0.5 = 6.0.
    EXPECT_EQ(min, static_cast<int>(std::lround(-12.0 / step)));
    EXPECT_EQ(max, static_cast<int>(std::lround(12.0 / step)));
    const int position = static_cast<int>(std::lround(6.0 / step));
    ASSERT_EQ(eq.CallFeature6x2(3u, static_cast<float>(position) * step), S_OK);
    EXPECT_EQ(Hundredths(eq, 5, 3u), 600);
    int read = 0;
    ASSERT_EQ(eq.GetBandLevel(3, &read), S_OK);
    EXPECT_EQ(read, position);
    EXPECT_EQ(Hundredths(eq, 5, 2u), 0);  // its neighbour is untouched
}

TEST_F(EqTest, ThePreAmpHasNoPositionsUntilItsRangeIsRead)
{
    CKIVAEQ eq;
    ASSERT_TRUE(eq.Init(Device(), nullptr));
    float step = 7;
    // The pre-amp's step starts at 0, unlike a band's, and the call succeeds all the same, so a
    // caller must look at the value before dividing by it.
    ASSERT_EQ(eq.GetPreAmpStep(&step), S_OK);
    EXPECT_EQ(step, 0.0f);
    int position = 42;
    EXPECT_EQ(eq.GetPreAmpLevel(&position), E_FAIL);  // a step of 0 never divides
    EXPECT_EQ(position, 42);
    int min = 0, max = 0;
    ASSERT_EQ(eq.GetPreAmpRange(&min, &max), S_OK);
    ASSERT_EQ(eq.GetPreAmpStep(&step), S_OK);
    ASSERT_GT(step, 0.0f);
    EXPECT_LT(min, 0);
    const int wanted = static_cast<int>(std::lround(-6.0 / step));
    ASSERT_EQ(eq.CallFeature9(static_cast<float>(wanted) * step), S_OK);
    float value = 0;
    ASSERT_EQ(eq.CallFeature8(&value), S_OK);
    EXPECT_EQ(std::lround(value * 100), -600);
    ASSERT_EQ(eq.GetPreAmpLevel(&position), S_OK);
    EXPECT_EQ(position, wanted);
    float raw[4] = {};
    ASSERT_EQ(eq.GetPreAmpRangeRaw(&raw[0], &raw[1], &raw[2], &raw[3]), S_OK);
    EXPECT_EQ(raw[2], step);
}

TEST_F(EqTest, BandsOutsideSixteenAreRefusedAndStepsStay)
{
    CKIVAEQ eq;
    int min = 5, max = 5, position = 5;
    float step = 0;
    EXPECT_EQ(eq.GetBandRange(0, &min, &max), E_FAIL);  // detached
    EXPECT_EQ(eq.SetEnabled(TRUE), E_FAIL);
    ASSERT_TRUE(eq.Init(Device(), nullptr));
    DcsTest::CallLog();
    // 16 is the first index past the wrapper's kBands slots. The refusal is E_FAIL, and the
    // variables checked below keep their 5.
    EXPECT_EQ(eq.GetBandRange(16, &min, &max), E_FAIL);
    EXPECT_EQ(eq.GetBandLevel(16, &position), E_FAIL);
    EXPECT_EQ(eq.GetBandStep(16, &step), E_FAIL);
    float raw = 0;
    EXPECT_EQ(eq.GetBandRangeRaw(16, &raw, &raw, &raw, &raw), E_FAIL);
    EXPECT_EQ(min, 5);
    EXPECT_EQ(position, 5);
    for (UINT band = 0; band < CKIVAEQ::kBands; ++band) {
        // With no range read yet, each slot still has its initial step of 1, so a position would
        // equal a whole decibel.
        ASSERT_EQ(eq.GetBandStep(band, &step), S_OK);
        EXPECT_EQ(step, 1.0f) << band;
    }
    // The card has ten bands: the eleventh fails at the server.
    EXPECT_EQ(eq.GetBandRange(10, &min, &max), E_INVALIDARG);
    // Index 10 is within the wrapper's limit of 16, so the refusal above is the server's, and a
    // failed range read must not replace the step of 1.
    ASSERT_EQ(eq.GetBandStep(10, &step), S_OK);
    EXPECT_EQ(step, 1.0f);
}

TEST_F(EqTest, BandNamesAreWalkedUntilTheServerRefuses)
{
    CKIVAEQ eq;
    ASSERT_TRUE(eq.Init(Device(), nullptr));
    std::vector<std::string> names;
    char name[128], unit[64];
    // Sizes are in bytes, and the first refusal ends the walk, so the number of bands need not be
    // known beforehand.
    for (UINT band = 0; eq.GetBandName(band, name, sizeof name, unit, sizeof unit) == S_OK; ++band) {
        names.push_back(name);
        EXPECT_STREQ(unit, "Hz");
    }
    EXPECT_EQ(names, (std::vector<std::string>{"31", "62", "125", "250", "500", "1k", "2k", "4k", "8k", "16k"}));
    char small[16];
    // A minimum size is demanded, whatever the text needs: "31" with its terminator takes 3 bytes,
    // yet 16 are refused while 128 are accepted. The unit buffer is treated alike, 16 refused and
    // 64 accepted.
    EXPECT_EQ(eq.GetBandName(0, small, sizeof small, unit, sizeof unit), E_INVALIDARG);
    EXPECT_EQ(eq.GetBandName(0, name, sizeof name, small, sizeof small), E_INVALIDARG);
}

TEST_F(EqTest, SwitchingIsHeardAndReadBack)
{
    CKIVAEQ eq;
    ASSERT_TRUE(eq.Init(Device(), nullptr));
    int context = 0;
    ASSERT_NE(eq.Advise(Record, &context), 0u);
    ASSERT_EQ(eq.SetEnabled(TRUE), S_OK);
    DWORD state = 9;
    ASSERT_EQ(eq.CallFeature12(&state), S_OK);
    EXPECT_EQ(state, 1u);
    ASSERT_EQ(eq.SetEnabled(FALSE), S_OK);
    ASSERT_EQ(eq.CallFeature12(&state), S_OK);
    EXPECT_EQ(state, 0u);
    const std::vector<Delivered> heard = Take();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front(), (Delivered{2064, 0x80000100, 0x80000101, &context}));
    eq.Detach();
    EXPECT_EQ(eq.CallFeature12(&state), E_FAIL);
}

// ---- presets ----

namespace {

class EqPresetTest : public KivaWrapperTest {
protected:
    // Every preset key and kind as the wrapper lists them.
    static std::vector<std::pair<std::u16string, UINT>> List(const CKIVAEQPresetU& presets)
    {
        // The interface decides the key type: the wide one fills 160 WCHARs, 320 bytes, the 8-bit
        // one 128 chars. EnumPreset takes the size in bytes. The index loop has no bound of its
        // own and stops at the first failure, so an error midway looks like a short list.
        std::vector<std::pair<std::u16string, UINT>> all;
        BOOL wide = FALSE;
        presets.IsUnicode(&wide);
        for (UINT i = 0;; ++i) {
            UINT kind = 0;
            if (wide) {
                WCHAR key[160] = {};
                if (FAILED(presets.EnumPreset(i, key, sizeof key, &kind))) break;
                all.push_back({key, kind});
            } else {
                char key[128] = {};
                if (FAILED(presets.EnumPreset(i, key, sizeof key, &kind))) break;
                // Widened char by char, so the lists of both interfaces can be compared; this is
                // right for ASCII keys only.
                all.push_back({std::u16string(key, key + std::strlen(key)), kind});
            }
        }
        return all;
    }
    static std::vector<long> Bands(IKVApi* device)
    {
        // A fresh wrapper reads the ten bands, so the result owes nothing to a wrapper under test.
        // Values are returned in hundredths, 3.0 dB as 300. Return codes are not checked: a failed
        // read that leaves v alone counts as 0.
        CKIVAEQ eq;
        eq.Init(device, nullptr);
        std::vector<long> bands;
        for (UINT b = 0; b < 10; ++b) {
            float v = 0;
            eq.CallFeature5x2(b, &v);
            bands.push_back(std::lround(v * 100));
        }
        return bands;
    }
};

}  // namespace

TEST_F(EqPresetTest, TheWideInterfaceFirstAndTheEightBitOneWhenAsked)
{
    CKIVAEQPresetU presets;
    BOOL wide = 7;
    EXPECT_EQ(presets.IsUnicode(&wide), E_FAIL);
    EXPECT_FALSE(presets.IsAttached());
    EXPECT_FALSE(presets.Init(nullptr, FALSE, nullptr));
    EXPECT_FALSE(presets.Init(nullptr, TRUE, speakers_));  // the 8-bit interface comes from a device only
    ASSERT_TRUE(presets.Init(Device(), FALSE, nullptr));
    ASSERT_EQ(presets.IsUnicode(&wide), S_OK);
    EXPECT_TRUE(wide);
    CKIVAEQPresetU endpoint;
    ASSERT_TRUE(endpoint.Init(Device(), FALSE, speakers_));
    ASSERT_EQ(endpoint.IsUnicode(&wide), S_OK);
    EXPECT_TRUE(wide);
    CKIVAEQPresetU narrow;
    ASSERT_TRUE(narrow.Init(Device(), TRUE, nullptr));
    ASSERT_EQ(narrow.IsUnicode(&wide), S_OK);
    EXPECT_FALSE(wide);
    // Both list the same presets.
    EXPECT_EQ(List(presets), List(narrow));
    ASSERT_GE(List(presets).size(), 8u);
    // Index 3 is the fourth entry. Kind 1 marks the factory presets here; presets saved by these
    // tests are listed with the 2 given to SavePreset.
    EXPECT_EQ(List(presets)[3], (std::pair<std::u16string, UINT>{u"EQ.Jazz", 1}));
}

TEST_F(EqPresetTest, SelectingJazzPutsItsBandsOnTheCard)
{
    CKIVAEQPresetU presets;
    ASSERT_TRUE(presets.Init(Device(), FALSE, nullptr));
    ASSERT_EQ(presets.SetPresetConfig(1, 0, nullptr, 1, 0, 0), S_OK);
    // 320 is the size in bytes of a wide key buffer of 160 characters, not the length of this key.
    ASSERT_EQ(presets.SetActivePreset(u"EQ.Jazz", 320), S_OK);
    EXPECT_EQ(Bands(Device()), (std::vector<long>{300, 200, 100, 200, -100, -100, 0, 100, 200, 300}));
    WCHAR active[160] = {};
    ASSERT_EQ(presets.GetActivePreset(active, sizeof active), S_OK);
    EXPECT_EQ(std::u16string(active), u"EQ.Jazz");
    BOOL notCustom = FALSE;
    ASSERT_EQ(presets.IsCustomActive(&notCustom), S_OK);
    // The result runs against the method's name: TRUE means that a named preset is active, FALSE
    // that the setting is custom.
    EXPECT_TRUE(notCustom);

    // One band moved: the setting is no longer Jazz.
    CKIVAEQ eq;
    ASSERT_TRUE(eq.Init(Device(), nullptr));
    // Band 0 goes from 3.0 to 1.0 dB, which is enough to leave the preset even though the other
    // nine still match it.
    ASSERT_EQ(eq.CallFeature6x2(0u, 1.0f), S_OK);
    ASSERT_EQ(presets.IsCustomActive(&notCustom), S_OK);
    EXPECT_FALSE(notCustom);

    // The 8-bit interface sees the same.
    CKIVAEQPresetU narrow;
    ASSERT_TRUE(narrow.Init(Device(), TRUE, nullptr));
    notCustom = TRUE;
    ASSERT_EQ(narrow.IsCustomActive(&notCustom), S_OK);
    EXPECT_FALSE(notCustom);
    ASSERT_EQ(narrow.SetActivePreset("EQ.Rock", 128), S_OK);
    ASSERT_EQ(narrow.IsCustomActive(&notCustom), S_OK);
    EXPECT_TRUE(notCustom);
    char key[128] = {};
    ASSERT_EQ(narrow.GetActivePreset(key, sizeof key), S_OK);
    EXPECT_STREQ(key, "EQ.Rock");
    ASSERT_EQ(narrow.SelectCustom(FALSE), S_OK);
    ASSERT_EQ(narrow.IsCustomActive(&notCustom), S_OK);
    EXPECT_FALSE(notCustom);
}

// A card kept on the legacy preset profile offers its classic device the 8-bit presets only: the wrapper falls
// back to them, lists the factory presets, saves "My Mix" and puts Jazz's bands on the card; an endpoint's
// wrapper still reads the same store through the wide interface.
TEST_F(EqPresetTest, TheLegacyProfileFallsBackToTheEightBitPresets)
{
    // The value has to be in the store before Init, because Init chooses the interface.
    ASSERT_TRUE(CRegApi(HKEY_LOCAL_MACHINE).SetDword(dcs::DeviceStoreKey(kSimCardInstanceId).c_str(), u"LegacyPresets", 1));
    CKIVAEQPresetU presets;
    ASSERT_TRUE(presets.Init(Device(), FALSE, nullptr));
    BOOL wide = TRUE;
    ASSERT_EQ(presets.IsUnicode(&wide), S_OK);
    EXPECT_FALSE(wide);
    ASSERT_EQ(presets.SetPresetConfig(1, 0, nullptr, 1, 0, 0), S_OK);
    ASSERT_EQ(List(presets).size(), 8u);
    EXPECT_EQ(List(presets)[3], (std::pair<std::u16string, UINT>{u"EQ.Jazz", 1}));

    char key[128] = {};
    // The name goes in wide on either interface, but the key comes back in the type of the
    // interface in use, here 8-bit.
    ASSERT_EQ(presets.SavePreset(u"My Mix", 0, 2, nullptr, 0, key, sizeof key), S_OK);
    EXPECT_STREQ(key, "My Mix");
    EXPECT_EQ(List(presets).back(), (std::pair<std::u16string, UINT>{u"My Mix", 2}));
    ASSERT_EQ(presets.SetActivePreset("EQ.Jazz", 128), S_OK);
    EXPECT_EQ(Bands(Device()), (std::vector<long>{300, 200, 100, 200, -100, -100, 0, 100, 200, 300}));

    CKIVAEQPresetU endpoint;
    ASSERT_TRUE(endpoint.Init(Device(), FALSE, speakers_));
    ASSERT_EQ(endpoint.IsUnicode(&wide), S_OK);
    EXPECT_TRUE(wide);
    ASSERT_EQ(endpoint.SetPresetConfig(1, 0, nullptr, 1, 0, 0), S_OK);
    EXPECT_EQ(List(endpoint), List(presets));
    WCHAR active[160] = {};
    ASSERT_EQ(endpoint.GetActivePreset(active, sizeof active), S_OK);
    EXPECT_EQ(std::u16string(active), u"EQ.Jazz");
}

TEST_F(EqPresetTest, SelectCustomWithKeepCallsNothing)
{
    CKIVAEQPresetU presets;
    EXPECT_EQ(presets.SelectCustom(TRUE), E_FAIL);
    ASSERT_TRUE(presets.Init(Device(), FALSE, nullptr));
    const size_t before = DcsTest::CallLog().size();
    // 1 is the value of S_FALSE: a success code, so SUCCEEDED accepts it and a comparison with
    // S_OK does not.
    EXPECT_EQ(presets.SelectCustom(TRUE), 1);
    EXPECT_EQ(DcsTest::CallLog().size(), before);
    BOOL notCustom = 7;
    // IsCustomActive depends on this server call; when it fails, the caller's variable must stay
    // as it was.
    DcsTest::FailNext(IID_IKVEQPresetsW, 8, E_FAIL);
    EXPECT_EQ(presets.IsCustomActive(&notCustom), E_FAIL);
    EXPECT_EQ(notCustom, 7);  // untouched when the read fails
}

// "My Rock" saved through either interface lists as a user preset with its name, also after a restart.
TEST_F(EqPresetTest, ASavedPresetIsListedWithItsNameAfterARestart)
{
    for (BOOL narrowOnly : {FALSE, TRUE}) {
        SCOPED_TRACE(narrowOnly ? "8-bit" : "wide");
        // Saved presets outlive the restart, so the second pass uses a name that the first has not
        // put in the store.
        const std::u16string name = narrowOnly ? u"My Rock 8" : u"My Rock";
        {
            CKIVAEQPresetU presets;
            ASSERT_TRUE(presets.Init(Device(), narrowOnly, nullptr));
            int context = 0;
            ASSERT_NE(presets.Advise(Record, &context), 0u);
            WCHAR wideKey[160] = {};
            char narrowKey[128] = {};
            void* key = narrowOnly ? static_cast<void*>(narrowKey) : static_cast<void*>(wideKey);
            const UINT keySize = narrowOnly ? sizeof narrowKey : sizeof wideKey;
            ASSERT_EQ(presets.SavePreset(name.c_str(), 0, 2, nullptr, 0, key, keySize), S_OK);
            const std::u16string saved = narrowOnly ? std::u16string(narrowKey, narrowKey + std::strlen(narrowKey)) : std::u16string(wideKey);
            EXPECT_EQ(saved, name);
            bool added = false;
            for (const Delivered& d : Take()) added |= d.Event == 4097 && d.P1 == 0x80000001;
            EXPECT_TRUE(added);
        }
        Restart();
        CKIVAEQPresetU wide, narrow;
        ASSERT_TRUE(wide.Init(Device(), FALSE, nullptr));
        ASSERT_TRUE(narrow.Init(Device(), TRUE, nullptr));
        const auto listed = List(wide);
        EXPECT_NE(std::find(listed.begin(), listed.end(), std::pair<std::u16string, UINT>{name, 2}), listed.end());
        WCHAR shown[128] = {};
        // Two units in one call: 320 is the key's size in bytes, 128 the room for the name in
        // characters.
        ASSERT_EQ(wide.GetPresetName(name.c_str(), 320, shown, 128), S_OK);
        EXPECT_EQ(std::u16string(shown), name);
        const std::string narrowName(name.begin(), name.end());
        // Five characters leave room for four and the terminator: "My Rock" comes back as "My R",
        // and the cut is still S_OK.
        WCHAR cut[5] = {};
        ASSERT_EQ(narrow.GetPresetName(narrowName.c_str(), 128, cut, 5), S_OK);
        EXPECT_EQ(std::u16string(cut), name.substr(0, 4));
    }
}

TEST_F(EqPresetTest, PresetNamesCheckTheirBuffersFirst)
{
    CKIVAEQPresetU wide, narrow;
    ASSERT_TRUE(wide.Init(Device(), FALSE, nullptr));
    ASSERT_TRUE(narrow.Init(Device(), TRUE, nullptr));
    WCHAR name[260] = {};
    const size_t before = DcsTest::CallLog().size();
    // Room for more than 128 characters is refused with E_INVALIDARG on either interface; no
    // buffer or no room gives E_FAIL. The unchanged log shows that none of these calls reaches the
    // server.
    EXPECT_EQ(wide.GetPresetName(u"EQ.Rock", 320, name, 260), E_INVALIDARG);
    EXPECT_EQ(wide.GetPresetName(u"EQ.Rock", 320, nullptr, 128), E_FAIL);
    EXPECT_EQ(wide.GetPresetName(u"EQ.Rock", 320, name, 0), E_FAIL);
    EXPECT_EQ(narrow.GetPresetName("EQ.Rock", 128, name, 129), E_INVALIDARG);
    EXPECT_EQ(DcsTest::CallLog().size(), before);
    ASSERT_EQ(narrow.GetPresetName("EQ.Rock", 128, name, 128), S_OK);
    EXPECT_EQ(std::u16string(name), u"Rock");
    // An unknown key has no fixed result here; the two interfaces only have to agree on it.
    EXPECT_EQ(narrow.GetPresetName("EQ.None", 128, name, 128), wide.GetPresetName(u"EQ.None", 320, name, 128));
}

TEST_F(EqPresetTest, DeletingAndSavingAnOverlongEightBitName)
{
    CKIVAEQPresetU narrow;
    ASSERT_TRUE(narrow.Init(Device(), TRUE, nullptr));
    char key[128] = {};
    ASSERT_EQ(narrow.SavePreset(u"Short", 0, 2, nullptr, 0, key, sizeof key), S_OK);
    EXPECT_EQ(narrow.CallMethod10("EQ.Rock", 128), E_ACCESSDENIED);  // a factory preset stays
    EXPECT_EQ(narrow.CallMethod10(key, 128), S_OK);
    // A name without a terminator within 260 characters is not converted: the server gets no name.
    const std::u16string overlong(300, u'n');
    const HRESULT refused = narrow.SavePreset(overlong.c_str(), 0, 2, nullptr, 0, key, sizeof key);
    EXPECT_TRUE(FAILED(refused));
    size_t length = 9;
    // The 300 letters have no terminator within the first 260, so the search fails and length
    // drops from 9 to 0.
    EXPECT_EQ(SafeWideLength(overlong.c_str(), 260, &length), E_INVALIDARG);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(SafeWideLength(u"abc", 260, &length), S_OK);
    EXPECT_EQ(length, 3u);
    // The limit itself is checked: 0x80000000 is one more than the largest signed 32-bit value and
    // is refused although "abc" ends after three characters.
    EXPECT_EQ(SafeWideLength(u"abc", 0x80000000u, &length), E_INVALIDARG);
    EXPECT_EQ(SafeWideLength(nullptr, 4, &length), E_INVALIDARG);
    EXPECT_EQ(narrow.CallMethod15(1033), S_OK);
}
