/*
 * Checks the Dolby, DTS and digital input and output wrappers, mostly by writing a value through
 * one numbered feature method and reading it back through another. A wrapper has to be attached
 * first, by Init or by a Bind function, to a feature taken from the device or an endpoint; test
 * doubles show which source is asked. Events reach the fixture's Record callback and are collected
 * with Take, while return codes and the server's call log show what a detached wrapper does.
 */
#include "console/framework/kiva_decoder.h"

#include "console/framework/device_utilities.h"
#include "console/framework/tests/feature_doubles.h"
#include "console/framework/tests/kiva_wrapper_fixture.h"

namespace {

class DecoderTest : public KivaWrapperTest {
protected:
    IUnknown* ServerFeature(const IID& iid)
    {
        // The caller owns the reference handed out and has to release it. A refusal is recorded
        // without stopping the test.
        IUnknown* feature = nullptr;
        EXPECT_EQ(Device()->GetFeature(iid, reinterpret_cast<void**>(&feature)), S_OK);
        return feature;
    }
};

}  // namespace

TEST_F(DecoderTest, TheAdapterIsAskedFirst)
{
    IUnknown* dolby = ServerFeature(IID_KIVADolby);
    DoubleAdapter adapter;
    adapter.features.Offer(IID_KIVADolby, dolby);
    DoubleEndpoint endpoint(nullptr, &adapter);
    // Adapter and endpoint offer the same object, so a successful Init cannot tell which one
    // supplied it; only Asked can.
    endpoint.features.Offer(IID_KIVADolby, dolby);
    {
        CKIVADolby wrapper;
        ASSERT_TRUE(wrapper.Init(nullptr, &endpoint));
        EXPECT_TRUE(adapter.features.Asked(IID_KIVADolby));
        EXPECT_FALSE(endpoint.features.Asked(IID_KIVADolby));
        EXPECT_TRUE(wrapper.Init(nullptr, &endpoint));  // attached already
    }
    // An adapter that refuses: the endpoint's own feature.
    DoubleAdapter refusing;
    DoubleEndpoint second(nullptr, &refusing);
    IUnknown* dtsFeature = ServerFeature(IID_KIVADTS);
    second.features.Offer(IID_KIVADTS, dtsFeature);
    CKIVADTS dts;
    // Refused with neither a device nor an endpoint; the same wrapper can still be attached
    // afterwards.
    EXPECT_FALSE(dts.Init(nullptr, nullptr));
    ASSERT_TRUE(dts.Init(nullptr, &second));
    EXPECT_TRUE(refusing.features.Asked(IID_KIVADTS));
    EXPECT_TRUE(second.features.Asked(IID_KIVADTS));
    // dts lives to the end of the test, so it lets go of the feature before the test's own
    // reference is released.
    dts.Detach();
    CKIVADTS none;
    EXPECT_FALSE(none.Init(nullptr, &endpoint));  // offered by neither
    dtsFeature->Release();
    dolby->Release();
}

TEST_F(DecoderTest, DolbySettingsAsTheScreensSendThem)
{
    CKIVADolby dolby;
    ASSERT_TRUE(dolby.Init(Device(), speakers_));
    int context = 0;
    ASSERT_NE(dolby.Advise(Record, &context), 0u);
    DWORD value = 9;
    // 0 is decoding on.
    ASSERT_EQ(dolby.CallFeature4(DWORD(1)), S_OK);
    ASSERT_EQ(dolby.CallFeature4(DWORD(0)), S_OK);
    ASSERT_EQ(dolby.CallFeature3(&value), S_OK);
    EXPECT_EQ(value, 0u);
    // Each row sends Map(Choice) through method Set and reads it back through method Get. Row one:
    // choice 3 is neither 0 nor 1, so MapValue01Else2 gives 2, method 6 writes it and method 5
    // returns 2. MapValue012Else0 turns the same 3 into 0.
    const struct {
        UINT Get, Set, Choice;
        UINT (*Map)(UINT);
        DWORD Expected;
    } settings[] = {
        {5, 6, 3, MapValue01Else2, 2},  {5, 6, 1, MapValue01Else2, 1},  {7, 8, 0, MapValue01Else2, 0},
        {9, 10, 3, MapValue012Else0, 0}, {9, 10, 2, MapValue012Else0, 2}, {11, 12, 2, MapValue2To0, 0},
    };
    for (const auto& s : settings) {
        ASSERT_EQ(dolby.CallFeature(s.Set, DWORD(s.Map(s.Choice))), S_OK) << s.Set;
        ASSERT_EQ(dolby.CallFeature(s.Get, &value), S_OK);
        EXPECT_EQ(value, s.Expected) << s.Get;
    }
    bool stateHeard = false;
    // The match may stand anywhere in the list. P2 equals the 0 written last through CallFeature4,
    // and context must be the pointer given to Advise.
    for (const Delivered& d : Take()) stateHeard |= d.Event == 2054 && d.P1 == 0xC0000B01 && d.P2 == 0 && d.Context == &context;
    EXPECT_TRUE(stateHeard);
}

TEST_F(DecoderTest, DtsSettings)
{
    CKIVADTS dts;
    ASSERT_TRUE(dts.Init(Device(), nullptr));
    DWORD value = 9;
    ASSERT_EQ(dts.CallFeature4(DWORD(0)), S_OK);
    ASSERT_EQ(dts.CallFeature3(&value), S_OK);
    EXPECT_EQ(value, 0u);
    ASSERT_EQ(dts.CallFeature6(DWORD(MapValue01Else2(5))), S_OK);
    ASSERT_EQ(dts.CallFeature5(&value), S_OK);
    EXPECT_EQ(value, 2u);
    ASSERT_EQ(dts.CallFeature10(DWORD(MapValue2To0(2))), S_OK);
    ASSERT_EQ(dts.CallFeature9(&value), S_OK);
    EXPECT_EQ(value, 0u);
}

TEST_F(DecoderTest, ADetachedWrapperCallsNothing)
{
    CKIVADolby dolby;
    ASSERT_TRUE(dolby.Init(Device(), nullptr));
    dolby.Detach();
    // Counted after Detach, so whatever attaching and detaching sent is left out of the
    // comparison.
    const size_t before = DcsTest::CallLog().size();
    DWORD value = 0;
    EXPECT_EQ(dolby.CallFeature3(&value), E_FAIL);
    EXPECT_EQ(dolby.CallFeature4(DWORD(1)), E_FAIL);
    EXPECT_EQ(dolby.CallFeature12(DWORD(1)), E_FAIL);
    EXPECT_EQ(dolby.GetFeatureState(), E_FAIL);
    // Advise returns a cookie and no HRESULT, so 0 is its failure.
    EXPECT_EQ(dolby.Advise(Record, nullptr), 0u);
    CKIVASpdifOut out;
    EXPECT_EQ(out.CallFeature4(&value), E_FAIL);
    EXPECT_FALSE(out.Attach(nullptr));
    EXPECT_EQ(DcsTest::CallLog().size(), before);
}

TEST_F(DecoderTest, TheDigitalOutputAndInputAreBoundAndHeard)
{
    int context = 0;
    std::unique_ptr<CKIVASpdifOut> out(BindSpdifOutput(Device(), speakers_, Record, &context));
    ASSERT_NE(out, nullptr);
    DWORD code = 0;
    ASSERT_EQ(out->CallFeature3x2(0u, &code), S_OK);
    EXPECT_EQ(code, 6u);
    ASSERT_EQ(out->CallFeature4(&code), S_OK);
    EXPECT_EQ(code, 7u);
    ASSERT_EQ(out->CallFeature5(DWORD(8)), S_OK);
    ASSERT_EQ(out->CallFeature4(&code), S_OK);
    EXPECT_EQ(code, 8u);
    std::vector<Delivered> heard = Take();
    ASSERT_FALSE(heard.empty());
    // The write of 8 is the first thing delivered; the binding and the reads put nothing ahead of
    // it, and P2 carries the new value.
    EXPECT_EQ(heard.front(), (Delivered{2052, 0xC0000E01, 8, &context}));

    std::unique_ptr<CKIVASpdifIn> in(BindSpdifInput(Device(), nullptr, Record, &context));
    ASSERT_NE(in, nullptr);
    DWORD status = 0, more = 0;
    ASSERT_EQ(in->CallFeature3x2(&status, &more), S_OK);
    EXPECT_EQ(status, 0xFFFFFFFFu);  // no signal
    ASSERT_EQ(in->CallFeature7(DWORD(1)), S_OK);
    ASSERT_EQ(in->CallFeature6(&code), S_OK);
    EXPECT_EQ(code, 1u);
    bool inputHeard = false;
    for (const Delivered& d : Take()) inputHeard |= d.Event == 2061 && d.Context == &context;
    EXPECT_TRUE(inputHeard);

    // A feature that hands out no output: no wrapper, nothing left behind.
    DcsTest::FailNext(IID_KIVASpdif, 3, E_FAIL);
    EXPECT_EQ(BindSpdifOutput(Device(), nullptr, Record, &context), nullptr);
    EXPECT_EQ(BindSpdifOutput(nullptr, nullptr, Record, &context), nullptr);
}
