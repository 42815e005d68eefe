/*
 * Runs the mixer-side feature wrappers against the simulated device: effect settings, the mixer's
 * registry path, gain control, and two controls with integer level positions. Each test attaches a
 * wrapper to a device or an endpoint, changes a value and reads it back, sometimes by a second
 * route. Notifications go through Record into a queue shared by the fixture, and Take empties it.
 * A test must therefore call Advise before the change it wants to hear. For the position controls
 * GetRange has to come before the level calls, since it supplies the step.
 */
#include "console/framework/kiva_mixer.h"

#include <cmath>
#include <string>

#include "console/framework/tests/feature_doubles.h"
#include "console/framework/tests/kiva_wrapper_fixture.h"
#include "outside/card/card_identity.h"

namespace {

class MixerWrapperTest : public KivaWrapperTest {};

}  // namespace

TEST_F(MixerWrapperTest, MixerEffectSettingsAreReadWrittenAndHeard)
{
    CKIVAMixerFx fx;
    EXPECT_FALSE(fx.Init(nullptr, nullptr));
    ASSERT_TRUE(fx.Init(Device(), speakers_));
    IUnknown* held = fx.Feature();
    // Attached already, so the arguments are not used for a new search; the pointer comparison
    // below shows the same feature is still held.
    EXPECT_TRUE(fx.Init(Device(), nullptr));  // keeps what it holds
    EXPECT_EQ(fx.Feature(), held);
    // Only the address matters: it comes back with each event and shows that the event belongs to
    // this subscription.
    int context = 0;
    ASSERT_NE(fx.Advise(Record, &context), 0u);
    for (UINT item : {3u, 4097u, 4098u}) {
        DWORD value = 0;
        ASSERT_EQ(fx.CallFeature4x2(item, &value), S_OK);
        EXPECT_EQ(value, 100u) << item;
        ASSERT_EQ(fx.CallFeature5x2(item, DWORD(40)), S_OK);
        ASSERT_EQ(fx.CallFeature4x2(item, &value), S_OK);
        EXPECT_EQ(value, 40u) << item;
    }
    bool heard = false;
    // Any matching event is enough, because three items were written and the order or number of
    // other events is not part of this check.
    for (const Delivered& d : Take()) heard |= d.Event == 2060 && d.Context == &context;
    EXPECT_TRUE(heard);

    // With an endpoint the device is never asked: an endpoint without the feature gives FALSE.
    DoubleEndpoint bare;
    CKIVAMixerFx none;
    // The device does offer this feature, as the first Init showed, so FALSE here proves there is
    // no fallback to it.
    EXPECT_FALSE(none.Init(Device(), &bare));
}

TEST_F(MixerWrapperTest, TheMixerPathComesFromTheAdapterOnly)
{
    CKIVAMixerRegPath path;
    EXPECT_FALSE(path.Init(nullptr, nullptr));
    ASSERT_TRUE(path.Init(nullptr, speakers_));
    // This wrapper answers FALSE when already attached, where the effect wrapper above answers
    // TRUE. Callers cannot treat the two alike.
    EXPECT_FALSE(path.Init(Device(), nullptr));  // attached already
    char text[128] = {};
    UINT needed = 0;
    ASSERT_EQ(path.GetPath(text, sizeof text, &needed), S_OK);
    const std::u16string key = kSimCardMixerKey;
    // The key is UTF-16 and is narrowed unit by unit for the comparison, which works only while it
    // is plain ASCII.
    EXPECT_EQ(std::string(text), "HKEY_LOCAL_MACHINE\\" + std::string(key.begin(), key.end()));
    // The reported size includes the terminating zero.
    EXPECT_EQ(needed, std::string(text).size() + 1);
    // Eight bytes cannot hold even the root key's name, and the call fails instead of giving a
    // shortened path.
    char small[8] = {};
    EXPECT_EQ(path.GetPath(small, sizeof small, &needed), E_INVALIDARG);

    // An endpoint whose adapter cannot be had gives FALSE even with a device.
    DoubleEndpoint orphan(speakers_);
    CKIVAMixerRegPath none;
    EXPECT_FALSE(none.Init(Device(), &orphan));
    CKIVAMixerRegPath device;
    ASSERT_TRUE(device.Init(Device(), nullptr));
}

TEST_F(MixerWrapperTest, AutomaticGainControl)
{
    CAGC agc;
    EXPECT_FALSE(agc.Init(nullptr, nullptr));
    ASSERT_TRUE(agc.Init(Device(), nullptr));
    IUnknown* first = agc.Feature();
    EXPECT_FALSE(agc.Init(nullptr, speakers_));  // attached: the first feature stays
    EXPECT_EQ(agc.Feature(), first);
    int context = 0;
    ASSERT_NE(agc.Advise(Record, &context), 0u);
    // Clears events queued so far, so that the count of two below covers just Enable and Disable.
    Take();
    DWORD state = 9;
    ASSERT_EQ(agc.Enable(), S_OK);
    ASSERT_EQ(agc.CallFeature5(&state), S_OK);
    EXPECT_EQ(state, 1u);
    ASSERT_EQ(agc.Disable(), S_OK);
    ASSERT_EQ(agc.CallFeature5(&state), S_OK);
    EXPECT_EQ(state, 0u);
    const std::vector<Delivered> heard = Take();
    ASSERT_EQ(heard.size(), 2u);
    // Both events share the first parameter; the second tells on (0x80000101) from off
    // (0x80000102).
    EXPECT_EQ(heard[0], (Delivered{2066, 0x80000100, 0x80000101, &context}));
    EXPECT_EQ(heard[1], (Delivered{2066, 0x80000100, 0x80000102, &context}));
    agc.Detach();
    EXPECT_EQ(agc.Enable(), E_FAIL);
}

TEST_F(MixerWrapperTest, GlintizerAmountNinetyReadsNinety)
{
    CKIVAPdp pdp;
    int position = 5;
    EXPECT_EQ(pdp.GetRange(&position, &position), E_FAIL);
    ASSERT_TRUE(pdp.Init(nullptr, speakers_));
    EXPECT_TRUE(pdp.Init(Device(), nullptr));
    // Positions are converted with the step learned from GetRange, so until then both reading and
    // writing a level fail, even though the feature is attached.
    EXPECT_EQ(pdp.GetLevel(&position), E_FAIL);  // no step before the range
    EXPECT_EQ(pdp.SetLevel(90), E_FAIL);
    int min = -1, max = -1;
    ASSERT_EQ(pdp.GetRange(&min, &max), S_OK);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 100);
    ASSERT_EQ(pdp.SetLevel(90), S_OK);
    ASSERT_EQ(pdp.GetLevel(&position), S_OK);
    EXPECT_EQ(position, 90);
    float raw = 0;
    ASSERT_EQ(pdp.CallFeature7(&raw), S_OK);
    // The raw value equals the position, so the step is 1.0 here: position 90 is sent as 90.0.
    EXPECT_EQ(raw, 90.0f);
    ASSERT_EQ(pdp.SetEnabled(TRUE), S_OK);
    DWORD state = 0;
    ASSERT_EQ(pdp.CallFeature5(&state), S_OK);
    EXPECT_EQ(state, 1u);
    ASSERT_EQ(pdp.SetEnabled(FALSE), S_OK);
    ASSERT_EQ(pdp.CallFeature5(&state), S_OK);
    EXPECT_EQ(state, 0u);
}

// The 3D level is the current mode's up-mix focus, as the processing list's item reads it too.
TEST_F(MixerWrapperTest, ThreeDLevelIsTheUpmixFocus)
{
    CKIVAPN3D pn3d;
    EXPECT_FALSE(pn3d.Attach(nullptr));
    ASSERT_TRUE(pn3d.Attach(speakers_));
    // Already attached, so the call succeeds and the feature from the endpoint stays.
    EXPECT_TRUE(pn3d.Attach(Device()));
    int min = 0, max = 0, position = 0;
    ASSERT_EQ(pn3d.GetRange(&min, &max), S_OK);
    ASSERT_EQ(pn3d.SetLevel(max / 2), S_OK);
    ASSERT_EQ(pn3d.GetLevel(&position), S_OK);
    EXPECT_EQ(position, max / 2);

    // Opens a second route to the same state, to compare the wrapper's level with what the list's
    // first item reports.
    IKVUpmixList* list = nullptr;
    ASSERT_EQ(Device()->GetFeature(IID_KIVAUpmixList, reinterpret_cast<void**>(&list)), S_OK);
    IUnknown* item = nullptr;
    ASSERT_EQ(list->GetItem(0, &item), S_OK);
    float focus = 0, step = 0;
    ASSERT_EQ(pn3d.GetStep(&step), S_OK);
    // The casts only change the pointer's type and take no reference, so the one Release below
    // balances GetItem.
    ASSERT_EQ(static_cast<IKVStereoWidening*>(static_cast<IKVUpmixItem*>(item))->GetLevel(&focus), S_OK);
    // The item reports the raw level, so the position is multiplied by the step before comparing.
    EXPECT_EQ(focus, static_cast<float>(max / 2) * step);
    item->Release();

    int context = 0;
    ASSERT_NE(pn3d.Advise(Record, &context), 0u);
    Take();
    BOOL on = 7;
    ASSERT_EQ(pn3d.SetEnabled(5), S_OK);  // any nonzero value is on
    ASSERT_EQ(pn3d.IsEnabled(&on), S_OK);
    EXPECT_TRUE(on);
    DWORD listOn = 0;
    ASSERT_EQ(list->State(&listOn), S_OK);
    EXPECT_EQ(listOn, 1u);  // one state behind both
    list->Release();
    bool heard = false;
    for (const Delivered& d : Take()) heard |= d.Event == 2053 && d.P1 == 0xC0000901 && d.Context == &context;
    EXPECT_TRUE(heard);

    ASSERT_EQ(pn3d.SetMode13(TRUE), S_OK);
    ASSERT_EQ(pn3d.GetMode12(&on), S_OK);
    EXPECT_TRUE(on);
    DWORD mode = 0;
    ASSERT_EQ(pn3d.CallMethod16(DWORD(4)), S_OK);
    ASSERT_EQ(pn3d.CallMethod15(&mode), S_OK);
    EXPECT_EQ(mode, 4u);

    on = 7;
    // The forced S_FALSE counts as success for SUCCEEDED, yet the wrapper passes it on and does
    // not write the result. The 7 would otherwise have become TRUE or FALSE.
    DcsTest::FailNext(IID_KIVAPN3D, 3, S_FALSE);
    EXPECT_EQ(pn3d.IsEnabled(&on), S_FALSE);
    EXPECT_EQ(on, 7);  // untouched
    DcsTest::FailNext(IID_KIVAPN3D, 12, E_FAIL);
    EXPECT_EQ(pn3d.GetMode12(&on), E_FAIL);
    EXPECT_EQ(on, 7);
}
