/*
 * Tests the client wrappers around server features: registering for events, walking devices and
 * modes, cloning, reading names, and turning levels into positions counted in steps. An event test
 * acts on a feature, calls DcsTest::Drain so that delivery is finished, and then takes what Record
 * gathered; the store is locked because events arrive on the server's thread. The fixture
 * registers the server's classes before it walks to the card and lets go of the device before it
 * revokes them. The level and sink tests work without the server.
 */
#include "console/framework/kiva_base.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/framework/kiva_advise.h"
#include "console/framework/tests/feature_doubles.h"
#include "outside/card/card_identity.h"
#include "outside/devicecontrol/card_source.h"
#include "outside/devicecontrol/dcs_test.h"
#include "platform/com/com_runtime.h"
#include "platform/registry/temp_registry.h"
#include "platform/wdm/virtual_clock.h"

namespace {

// One call of the callback, with the thread it came on, so that a test can check where delivery
// happens.
struct Event {
    ULONG Code, P1, P2;
    void* Context;
    std::thread::id Thread;
};

std::mutex g_lock;
std::vector<Event> g_events;

HRESULT Record(ULONG event, ULONG p1, ULONG p2, void* context)
{
    std::lock_guard lock(g_lock);
    g_events.push_back({event, p1, p2, context, std::this_thread::get_id()});
    return 0;
}

// Hands over the events so far and empties the store in one step under the lock, so each call sees
// only what came after the one before.
std::vector<Event> TakeEvents()
{
    std::lock_guard lock(g_lock);
    return std::exchange(g_events, {});
}

// A wrapper as the feature Parts build them: its own pointer to the feature, stored in the base too.
class TestWrapper : public CKIVABase {
public:
    TestWrapper(const IID& iid, FeatureRule rule) : iid_(iid), rule_(rule) {}
    // A virtual call made in a destructor does not reach a derived class; the qualified name says
    // so openly. The feature is let go while the base is still whole.
    ~TestWrapper() override { TestWrapper::Detach(); }
    BOOL Init(IKVApi* device, IKVEndpoint* endpoint) override
    {
        // The rule decides which of device, endpoint and adapter is asked for the feature. If none
        // gives it, Init fails before the base is touched.
        if (!ObtainFeature(rule_, device, endpoint, iid_, m_pOwn.OutVoid())) return FALSE;
        m_pFeature = m_pOwn.Get();
        return CKIVABase::Init(device, endpoint);
    }
    void Detach() override { DetachFeature(); }
    IUnknown* Own() const { return m_pOwn.Get(); }

private:
    // Held by reference, so the id given to the constructor must outlive the wrapper; the tests
    // pass constants.
    const IID& iid_;
    const FeatureRule rule_;
};

// The registry and the manual clock are members, so they are in place before SetUp starts the
// server and go away only after TearDown.
class FrameworkServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        ASSERT_EQ(DcsRegisterClassObjects(), S_OK);
        ASSERT_TRUE(device_.Create());
        // Create only makes the list; First moves to the card, and Current is used by the tests
        // from then on.
        ASSERT_TRUE(device_.First());
        // Discards events left in the file-wide store, so a test counts only its own.
        TakeEvents();
    }
    void TearDown() override
    {
        // The device's interfaces are released while the server's classes and COM are still up.
        device_.Detach();
        DcsTest::Reset();
        DcsRevokeClassObjects();
        CoUninitialize();
    }

    TempRegistry registry_;
    kernel_host::ManualClockScope manual_;
    CKIVADevice device_;
};

} // namespace

// Two registrations on one wrapper: two cookies, each hears the feature's events on the server's thread with
// its context; suspended it hears nothing; withdrawn the other still hears.
TEST_F(FrameworkServerTest, AdviseDeliversOnTheServerThreadAndUnadviseKeepsTheOther)
{
    TestWrapper eq(IID_IKVEQ, FeatureRule::AdapterElseEndpointElseDevice);
    ASSERT_TRUE(eq.Init(device_.Current(), nullptr));
    int first = 1, second = 2;
    const UINT a = eq.Advise(Record, &first);
    const UINT b = eq.Advise(Record, &second);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    // Borrowed from the wrapper without a reference, so it may be used only until eq.Detach.
    auto* feature = static_cast<IKVEQ*>(eq.Own());
    ASSERT_EQ(feature->SetBand(2, 3.0f), S_OK);
    DcsTest::Drain();
    std::vector<Event> events = TakeEvents();
    ASSERT_EQ(events.size(), 4u);  // the band and the preset turning "<Custom>", to each registration
    EXPECT_EQ(events[0].Code, 2064u);
    EXPECT_EQ(events[0].P1, 0xC0000001u);
    EXPECT_EQ(events[0].P2, 2u);
    // The first two entries carry the two contexts in order of registration, so one registration
    // does not get both its events ahead of the other.
    EXPECT_EQ(events[0].Context, &first);
    EXPECT_EQ(events[1].Context, &second);
    for (const Event& e : events) EXPECT_NE(e.Thread, std::this_thread::get_id());

    EXPECT_EQ(eq.EnableNotify(FALSE, a), 0);
    feature->SetBand(2, 4.0f);
    DcsTest::Drain();
    events = TakeEvents();
    // One event and not two: the first registration is suspended, and the preset has already
    // turned custom, so only the band change is reported.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Context, &second);
    // Resumed before it is withdrawn, so the silence checked next comes from Unadvise and not from
    // the suspension.
    eq.EnableNotify(TRUE, a);
    EXPECT_TRUE(eq.Unadvise(a));
    // A cookie works once, and 0 never stands for a registration.
    EXPECT_FALSE(eq.Unadvise(a));
    EXPECT_FALSE(eq.Unadvise(0));
    feature->SetBand(2, 5.0f);
    DcsTest::Drain();
    events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Context, &second);
    eq.Detach();
    feature = nullptr;
    // A detached wrapper answers E_FAIL and does not reach for the feature it no longer holds.
    EXPECT_EQ(eq.GetFeatureState(), E_FAIL);
    EXPECT_EQ(eq.CallFeature3(0u), E_FAIL);
}

TEST_F(FrameworkServerTest, FeatureStateAndTheWrapperRules)
{
    TestWrapper management(IID_IKVBassManagement, FeatureRule::EndpointElseDevice);
    ASSERT_TRUE(management.Init(device_.Current(), nullptr));
    EXPECT_EQ(management.GetFeatureState(), E_ACCESSDENIED);  // stereo: no subwoofer
    TestWrapper mode(IID_IKVDeviceMode, FeatureRule::EndpointElseDevice);
    // With neither a device nor an endpoint there is nothing to ask, so Init must fail.
    EXPECT_FALSE(mode.Init(nullptr, nullptr));

    IKVEndpointEnum* endpoints = nullptr;
    // The endpoint model needs core audio; without it the enumerator is not available.
    EXPECT_EQ(CoCreateInstance(CLSID_KIVAEndpointEnum, nullptr, CLSCTX_INPROC_SERVER, IID_IKVEndpointEnum,
                               reinterpret_cast<void**>(&endpoints)),
              CLASS_E_CLASSNOTAVAILABLE);
}

TEST_F(FrameworkServerTest, DeviceInfoAndTheDeviceWalk)
{
    KivaDeviceInfo info{};
    EXPECT_FALSE(GetKivaDeviceInfo(nullptr, &info));
    // The size is filled in even though the call failed for want of a device.
    EXPECT_EQ(info.cbSize, 516u);
    ASSERT_TRUE(GetKivaDeviceInfo(device_.Current(), &info));
    // Widens the name byte by byte, which is right only for plain ASCII names.
    EXPECT_EQ(std::u16string(info.name, info.name + std::strlen(info.name)), kSimCardName);
    EXPECT_FALSE(device_.Next());  // one card

    CKIVADeviceApi api;
    EXPECT_FALSE(api.Attach(nullptr));
    ASSERT_TRUE(api.Attach(device_.Current()));
    EXPECT_EQ(api.GetFeatureState(), S_OK);
    EXPECT_NE(api.Advise(Record, nullptr), 0u);
    // The same event is sent before and after Detach; the first proves that it would be heard, so
    // the second result means something.
    DcsTest::Inject(0, 2057, 0xC0001101, 1);
    DcsTest::Drain();
    EXPECT_EQ(TakeEvents().size(), 1u);
    api.Detach();
    DcsTest::Inject(0, 2057, 0xC0001101, 1);
    DcsTest::Drain();
    EXPECT_TRUE(TakeEvents().empty());  // Detach withdrew the registration

    dcs::SetCardSourceForTests([] { return std::vector<dcs::CardDescription>{}; });
    // The old walk is dropped and a new one made, because the empty card list is to be seen from
    // the start. TearDown calls Detach again, so a second call has to be harmless.
    device_.Detach();
    CKIVADevice empty;
    ASSERT_TRUE(empty.Create());
    // Create succeeds without any card; it is First that reports the empty list, and Current stays
    // null.
    EXPECT_FALSE(empty.First());
    EXPECT_EQ(empty.Current(), nullptr);
}

TEST_F(FrameworkServerTest, KivaAdviseAndUnadvise)
{
    CKIVADeviceApi api;
    ASSERT_TRUE(api.Attach(device_.Current()));
    IKVDeviceMode* mode = nullptr;
    ASSERT_EQ(device_.Current()->GetFeature(IID_IKVDeviceMode, reinterpret_cast<void**>(&mode)), S_OK);
    // 0 is the answer for failure, given here for a null sink and on the next line for a null
    // feature.
    EXPECT_EQ(KivaAdvise(mode, nullptr, nullptr), 0u);
    EXPECT_EQ(KivaAdvise(nullptr, nullptr, nullptr), 0u);
    // The new sink starts with one reference, which belongs to the test until the Release at the
    // end.
    auto* sink = new CNotifySink(Record);
    UINT cookie = KivaAdvise(mode, sink, &cookie);
    ASSERT_NE(cookie, 0u);
    mode->SetMode(KIVA_MODE_STUDIO);
    DcsTest::Drain();
    // A single change of mode is heard as two events.
    EXPECT_EQ(TakeEvents().size(), 2u);
    KivaUnadvise(mode, &cookie);
    EXPECT_EQ(cookie, 0u);
    mode->SetMode(KIVA_MODE_LEISURE);
    DcsTest::Drain();
    EXPECT_TRUE(TakeEvents().empty());
    UINT zero = 0;
    KivaUnadvise(nullptr, &zero);  // a cookie of 0: the feature is never asked
    UINT stray = 42;
    IUnknown* noSource = sink;  // answers no INotifySource
    // The cookie is cleared even though the object has no notification source to withdraw it from.
    KivaUnadvise(noSource, &stray);
    EXPECT_EQ(stray, 0u);
    sink->Release();
    mode->Release();
}

namespace {

// Puts a given feature straight into the base, with no device or endpoint to look it up from, so
// the conversions can be tested on a FixedLevel.
class LevelWrapper : public CKIVABase {
public:
    explicit LevelWrapper(IUnknown* feature)
    {
        m_pFeature = feature;
        CKIVABase::Init(nullptr, nullptr);
    }
};

} // namespace

// The mode walk gives the card's modes in dial order and then the server's end of list; it moves on even
// when a call fails, so a first call before the interface is held leaves the next at the second mode.
TEST_F(FrameworkServerTest, TheModeWalkAndTheModeOption)
{
    CKIVADeviceApi api;
    GUID mode{};
    EXPECT_EQ(api.GetFirstMode(&mode), E_FAIL);
    EXPECT_EQ(api.CallModeMethod5(3), E_FAIL);
    ASSERT_TRUE(api.Init(device_.Current(), nullptr));
    ASSERT_EQ(api.GetNextMode(&mode), S_OK);
    EXPECT_EQ(mode, KIVA_MODE_STUDIO);

    std::vector<GUID> walked;
    HRESULT hr = S_OK;
    for (hr = api.GetFirstMode(&mode); hr == S_OK; hr = api.GetNextMode(&mode)) walked.push_back(mode);
    EXPECT_EQ(hr, KIVA_E_NO_MORE_ITEMS);
    EXPECT_EQ(walked, (std::vector<GUID>{KIVA_MODE_LEISURE, KIVA_MODE_STUDIO, KIVA_MODE_ARCADE}));
    // Asking again after the end gives the end once more; the walk does not start over.
    EXPECT_EQ(api.GetNextMode(&mode), KIVA_E_NO_MORE_ITEMS);

    // The log's length is taken first, so the test can show that one call of the wrapper makes
    // exactly one call on the server.
    const size_t before = DcsTest::CallLog().size();
    EXPECT_EQ(api.CallModeMethod5(7), S_OK);
    const std::vector<std::string> log = DcsTest::CallLog();
    ASSERT_EQ(log.size(), before + 1);
    EXPECT_NE(log.back().find(" m5 7"), std::string::npos) << log.back();
    // Makes the next call of method 5 fail, to show that the wrapper passes the server's code on
    // unchanged.
    DcsTest::FailNext(IID_IKVDeviceMode, 5, E_ACCESSDENIED);
    EXPECT_EQ(api.CallModeMethod5(7), E_ACCESSDENIED);
}

// The feature's name comes through the ANSI code page; without a feature nothing is asked.
TEST_F(FrameworkServerTest, TheFeatureNameText)
{
    IKVSpdif* spdif = nullptr;
    ASSERT_EQ(device_.Current()->GetFeature(IID_KIVASpdif, reinterpret_cast<void**>(&spdif)), S_OK);
    IUnknown* input = nullptr;
    // Inputs are counted from 0 but named from 1, so input 1 is expected as "Digital In 2".
    ASSERT_EQ(spdif->GetInput(1, &input), S_OK);
    spdif->Release();
    CKIVABase wrapper;
    std::u16string text = u"old";
    EXPECT_EQ(wrapper.GetFeatureNameText(&text), E_FAIL);
    // A failed call leaves the caller's text as it was.
    EXPECT_EQ(text, u"old");
    ASSERT_TRUE(wrapper.AttachInterface(input));
    // The wrapper took a reference of its own in AttachInterface, so the local one can go before
    // the wrapper is used.
    input->Release();
    ASSERT_EQ(wrapper.GetFeatureNameText(&text), S_OK);
    EXPECT_EQ(text, u"Digital In 2");
    // The literal is split after \xa9 because the following e is a hexadecimal digit and would
    // otherwise be read as part of the escape.
    DcsTest::SetSpdifInputName(1, "Entr\xc3\xa9" "e \xe2\x80\x94 coax");
    ASSERT_EQ(wrapper.GetFeatureNameText(&text), S_OK);
    EXPECT_EQ(text, u"Entr\u00e9e \u2014 coax");
    DcsTest::SetSpdifInputName(1, "");
    // An empty name is a success with empty text, which differs from the E_FAIL of a wrapper
    // without a feature.
    ASSERT_EQ(wrapper.GetFeatureNameText(&text), S_OK);
    EXPECT_EQ(text, u"");
}

// A clone wraps the same feature with a reference of its own: it outlives the original's Detach and hears
// the feature's events; an empty wrapper and the server's device list give no clone.
TEST_F(FrameworkServerTest, ACloneWrapsTheSameFeature)
{
    CKIVABase empty;
    EXPECT_EQ(empty.CloneWrapped(), nullptr);
    EXPECT_EQ(device_.CloneWrapped(), nullptr);  // the device list is no feature

    TestWrapper eq(IID_IKVEQ, FeatureRule::AdapterElseEndpointElseDevice);
    ASSERT_TRUE(eq.Init(device_.Current(), nullptr));
    std::unique_ptr<CKIVABase> clone = eq.CloneWrapped();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->Feature(), eq.Feature());
    auto* feature = static_cast<IKVEQ*>(eq.Own());
    // Keeps the feature usable for the readback below, independently of both wrappers; the Release
    // at the end matches it.
    feature->AddRef();
    eq.Detach();
    int context = 0;
    ASSERT_NE(clone->Advise(Record, &context), 0u);
    // Slot 6 is called by number with the arguments of a band's set; reading band 2 back through
    // the typed interface proves that number and arguments fit.
    ASSERT_EQ(clone->CallFeature(6, 2u, 1.5f), S_OK);  // the band's set
    float level = 0;
    ASSERT_EQ(feature->GetBand(2, &level), S_OK);
    EXPECT_EQ(level, 1.5f);
    DcsTest::Drain();
    const std::vector<Event> events = TakeEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].Code, 2064u);
    EXPECT_EQ(events[0].Context, &context);
    clone.reset();
    feature->Release();
}

TEST(LevelConversion, PositionsRoundHalvesAwayFromZero)
{
    FixedLevel feature(-12, 12, 0.5f, -0.25f);
    {
        // The inner block ends the wrapper's life before the reference count is checked.
        LevelWrapper wrapper(&feature);
        int min = 7, max = 7;
        // The number is the slot of the range call. The limits are divided by the step: -12 / 0.5
        // = -24 and 12 / 0.5 = 24.
        ASSERT_EQ(wrapper.GetRangePositions(3, &min, &max), S_OK);
        EXPECT_EQ(min, -24);
        EXPECT_EQ(max, 24);
        int position = 0;
        ASSERT_EQ(wrapper.GetLevelPosition(4, &position), S_OK);
        // The level -0.25 divided by 0.5 is -0.5, a half, which rounds away from zero to -1.
        EXPECT_EQ(position, -1);
        // Setting goes the other way: position 3 times the step 0.5 sends 1.5 to the feature.
        ASSERT_EQ(wrapper.SetLevelPosition(5, 3), S_OK);
        EXPECT_EQ(feature.sent_, 1.5f);
        ASSERT_EQ(wrapper.SetScaledValue5(-4), S_OK);
        EXPECT_EQ(feature.sent_, -2.0f);
        float step = 0;
        EXPECT_EQ(wrapper.GetStep(&step), S_OK);
        EXPECT_EQ(step, 0.5f);
    }
    EXPECT_EQ(feature.Refs(), 1u);  // the wrapper's reference went with it
    // Halves go outward on both sides, 2.5 to 3 and -1.5 to -2, while 1.49 stays at 1. A quotient
    // too large for an int, such as 1e12, gives the largest int.
    struct Case {
        double quotient;
        int position;
    } cases[] = {{0.5, 1}, {-0.5, -1}, {1.49, 1}, {-1.5, -2}, {0.0, 0}, {2.5, 3}, {1e12, 2147483647}};
    for (const Case& c : cases) EXPECT_EQ(RoundPosition(c.quotient), c.position) << c.quotient;
}

TEST(LevelConversion, AZeroStepLeavesThePositionsAlone)
{
    FixedLevel feature(-12, 12, 0.0f, 1.0f);
    LevelWrapper wrapper(&feature);
    int min = 7, max = 7;
    // Positions cannot be worked out with a step of 0, so the call fails, and the sevens show that
    // neither output was written.
    EXPECT_EQ(wrapper.GetRangePositions(3, &min, &max), E_FAIL);
    EXPECT_EQ(min, 7);
    EXPECT_EQ(max, 7);
}

TEST(NotifySink, CallsItsCallbackAndCountsReferences)
{
    auto* sink = new CNotifySink(Record);
    // The store is shared by the whole file and this test has no fixture to empty it.
    TakeEvents();
    // The sink does not sort events by code; it hands each one to its callback.
    EXPECT_EQ(sink->Notify(9999, 1, 2, nullptr), S_OK);  // an event nobody handles
    EXPECT_EQ(TakeEvents().size(), 1u);
    void* object = nullptr;
    EXPECT_EQ(sink->QueryInterface(IID_INotifySink, &object), S_OK);
    EXPECT_EQ(sink->QueryInterface(IID_IFeature, &object), E_NOINTERFACE);
    // The successful query added a reference and the refused one did not, so two releases bring
    // the count from 2 to 0.
    EXPECT_EQ(sink->Release(), 1u);
    EXPECT_EQ(sink->Release(), 0u);
}
