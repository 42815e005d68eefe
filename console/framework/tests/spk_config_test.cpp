/*
 * Checks CSpkConfig2, which presents the server's speaker configurations as a list sorted by name
 * and translates between sorted indexes and the server's raw ids. The fixture starts the simulated
 * device server, finds the speaker endpoint through the adapter manager and hands it to Init,
 * which has to succeed before the other calls can answer. Tests change the endpoint's format, the
 * registry or the server's replies, then look at what the list, the default and the current
 * configuration become.
 */
#include "console/framework/spk_config.h"

#include "console/framework/console_adapter_mgr.h"
#include "console/framework/reg_api.h"
#include "console/framework/testing/server/device_server_fixture.h"
#include "outside/devicecontrol/dcs_test.h"
#include "platform/ks/ks_guids.h"
#include "platform/ks/wave_format.h"

using namespace cardaudio;

namespace {

class SpkConfigTest : public DeviceServerFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first, because the manager is initialised against the server it
        // sets up.
        DeviceServerFixture::SetUp();
        const std::u16string id = EndpointId(kSpeakers);
        ASSERT_TRUE(manager_.Init(id.c_str(), 0));
        speakers_ = manager_.FindEndpointByType(KSNODETYPE_SPEAKER);
        ASSERT_NE(speakers_, nullptr);
    }
    void SetFormat(WORD channels, DWORD mask)
    {
        // Channel count and mask are all that gets filled in; the other fields stay zero, and the
        // default configuration is chosen without them.
        WAVEFORMATEXTENSIBLE format{};
        format.Format.nChannels = channels;
        format.dwChannelMask = mask;
        CoreAudioSim_SetDeviceFormat(EndpointId(kSpeakers).c_str(), &format, mask, mask);
    }
    // Gives the names as std::string, so that comparisons go by text.
    static std::string Name(const SpeakerConfigInfo& info) { return info.name; }

    CConsoleAdapterMgr manager_{nullptr};
    // Obtained from manager_ and not released by the fixture.
    IKVEndpoint* speakers_ = nullptr;
};

TEST_F(SpkConfigTest, ConfigurationsAreSortedByNameAndClassified)
{
    CSpkConfig2 config;
    ASSERT_TRUE(config.Init(nullptr, speakers_));
    EXPECT_TRUE(config.Init(nullptr, speakers_));  // a second Init changes nothing
    UINT count = 0;
    ASSERT_EQ(config.GetShownConfigCount(&count), S_OK);
    ASSERT_EQ(count, 9u);
    std::vector<std::string> names;
    for (UINT i = 0; i < count; ++i) {
        SpeakerConfigInfo info{};
        ASSERT_EQ(config.GetConfigInfoAt(i, &info), S_OK);
        names.push_back(Name(info));
    }
    // Plain character order puts "Side Speakers" before "Speakers", since 'i' precedes 'p', and
    // digits before letters, so "Headphones" comes last at index 8.
    EXPECT_EQ(names, (std::vector<std::string>{"2/2.1 Speakers", "4/4.1 Side Speakers", "4/4.1 Speakers", "5.1 Side Speakers",
                                               "5.1 Speakers", "6.1 Side Speakers", "6.1 Speakers", "7.1 Speakers",
                                               "Headphones"}));
    EXPECT_EQ(config.HeadphoneIndex(), 8);
    EXPECT_TRUE(config.HasQuadSide() && config.HasFiveOneSide() && config.HasSixOneSide());
    // Sorted index and raw id map both ways; the current (stereo, raw 0) is at sorted index 0.
    EXPECT_EQ(config.ConfigIdAt(8), 1u);
    EXPECT_EQ(config.IndexOfConfigId(1), 8u);
    UINT current = 99;
    ASSERT_EQ(config.GetCurrentIndex(&current), S_OK);
    EXPECT_EQ(current, 0u);
    ASSERT_EQ(config.SetCurrentIndex(4, 0), S_OK);  // "5.1 Speakers"
    // Sorted index 4 reaches the server as raw id 3, so the index must be translated before it is
    // sent.
    EXPECT_EQ(CurrentSpeakerConfig(), 3u);
    EXPECT_EQ(config.GetFeatureState(), S_OK);
}

TEST_F(SpkConfigTest, DefaultConfigurationFollowsTheEndpointFormat)
{
    CSpkConfig2 config;
    ASSERT_TRUE(config.Init(nullptr, speakers_));
    // The mask decides between side and back speakers. 0x60F holds the side pair 0x200 and 0x400
    // and gives kFiveOneSide; 0x3F holds the back pair 0x10 and 0x20 and gives kFiveOne. Both
    // carry the name "5.1 Speakers", so the guid is what tells them apart. A lone centre channel,
    // 0x4, falls to stereo.
    const struct {
        WORD Channels;
        DWORD Mask;
        SpeakerConfigPos Expected;
        const char* Name;
    } cases[] = {
        {6, 0x60F, kFiveOneSide, "5.1 Speakers"}, {6, 0x3F, kFiveOne, "5.1 Speakers"}, {4, 0x603, kQuadSide, "4/4.1 Speakers"},
        {4, 0x33, kQuad, "4/4.1 Speakers"},       {7, 0x70F, kSixOneSide, "6.1 Speakers"}, {8, 0x63F, kSevenOne, "7.1 Speakers"},
        {1, 0x4, kStereo, "2/2.1 Speakers"},
    };
    for (const auto& c : cases) {
        // The format changes after Init, so the default has to be worked out at the call and not
        // remembered from Init.
        SetFormat(c.Channels, c.Mask);
        SpeakerConfigInfo info{};
        ASSERT_EQ(config.GetDefaultConfigInfo(&info), S_OK);
        EXPECT_EQ(info.guid, SpeakerConfigTable[c.Expected].guid) << c.Channels << " " << c.Mask;
        EXPECT_EQ(Name(info), c.Name);
    }
}

TEST_F(SpkConfigTest, HiddenSelectionOffersOneEntryAndChangesNothing)
{
    // With NoShow set the list shrinks from nine entries to one.
    CRegApi(HKEY_LOCAL_MACHINE).SetDword(u"Software\\Tavrin Tech\\Speaker Selection\\", u"NoShow", 1);
    CSpkConfig2 config;
    ASSERT_TRUE(config.Init(nullptr, speakers_));
    // Starts as TRUE, so the FALSE expected below must come from the call.
    BOOL shown = TRUE;
    config.IsSelectionShown(&shown);
    EXPECT_FALSE(shown);
    UINT count = 0;
    ASSERT_EQ(config.GetShownConfigCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    SetFormat(6, 0x3F);
    SpeakerConfigInfo info{};
    ASSERT_EQ(config.GetConfigInfoAt(0, &info), S_OK);
    EXPECT_EQ(info.guid, SpeakerConfigTable[kFiveOne].guid);  // the default from the format
    // Index 3 would be valid in the full list; while the selection is hidden it is refused and the
    // server keeps raw id 0.
    EXPECT_EQ(config.SetCurrentIndex(3, 0), E_FAIL);
    EXPECT_EQ(CurrentSpeakerConfig(), 0u);

    // Headphones can still be switched while the selection is hidden, and the single entry then
    // follows them.
    ASSERT_EQ(config.SetHeadphones(TRUE), S_OK);
    ASSERT_EQ(config.GetConfigInfoAt(0, &info), S_OK);
    EXPECT_EQ(info.guid, SpeakerConfigTable[kHeadphoneConfig].guid);  // the current headphone record
    // Off again: the configuration the endpoint's format (now stereo) stands for.
    ASSERT_EQ(config.SetHeadphones(FALSE), S_OK);
    EXPECT_EQ(CurrentSpeakerConfig(), 0u);
}

// The server's speaker feature with its headphone configuration (raw id 1) taken out of the list, behind
// an endpoint that hands it out: a server of a card without headphone output.
class WithoutHeadphones final : public IKVSpkConfig2, public IKVEndpoint {
public:
    WithoutHeadphones(IKVEndpoint* endpoint) : endpoint_(endpoint)
    {
        // The feature pointer comes with a reference, which the destructor gives back; it stays
        // null if the endpoint has no such feature.
        endpoint_->GetFeature(IID_KIVASpkConfig2, reinterpret_cast<void**>(&server_));
    }
    ~WithoutHeadphones()
    {
        if (server_) server_->Release();
    }
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The object lives on the test's stack, so the counts are fixed numbers and Release never
    // deletes it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetConfigCount(UINT* count) override
    {
        const HRESULT hr = server_->GetConfigCount(count);
        if (SUCCEEDED(hr)) --*count;
        return hr;
    }
    HRESULT GetConfigInfo(UINT id, SpeakerConfigInfo* info) override { return server_->GetConfigInfo(Raw(id), info); }
    HRESULT UnusedSlot5() override { return E_NOTIMPL; }
    HRESULT GetCurrentConfig(UINT* id) override
    {
        // The way back from Raw: the ids above the removed one move down, so raw 3 is reported as
        // 2.
        const HRESULT hr = server_->GetCurrentConfig(id);
        if (SUCCEEDED(hr) && *id >= 1) --*id;
        return hr;
    }
    HRESULT SetCurrentConfig(UINT id, UINT flags) override { return server_->SetCurrentConfig(Raw(id), flags); }
    HRESULT GetSpeakerLayout(GUID* config, DWORD* physical, DWORD* fullRange) override
    {
        return server_->GetSpeakerLayout(config, physical, fullRange);
    }
    HRESULT SetConfigByGuid(const GUID* config, UINT mask, UINT a, UINT b) override
    {
        return server_->SetConfigByGuid(config, mask, a, b);
    }
    HRESULT UnusedSlot3() override { return E_NOTIMPL; }
    HRESULT UnusedSlot4() override { return E_NOTIMPL; }
    HRESULT UnusedSlot6() override { return E_NOTIMPL; }
    HRESULT GetId(DWORD* unused, LPWSTR* id) override { return endpoint_->GetId(unused, id); }
    HRESULT GetType(GUID* type) override { return endpoint_->GetType(type); }
    HRESULT GetFeature(REFIID iid, void** feature) override
    {
        // The speaker feature is replaced by this object, and other features are refused. The cast
        // matters because the class has two interface bases, and a void pointer must hold the
        // address of the right one.
        if (iid != IID_KIVASpkConfig2) return E_NOINTERFACE;
        *feature = static_cast<IKVSpkConfig2*>(this);
        return S_OK;
    }
    HRESULT GetAdapter(IKVAdapter** adapter) override { return endpoint_->GetAdapter(adapter); }

private:
    // Closes the gap left by raw id 1: 0 stays 0, 1 becomes 2, 2 becomes 3, so no id reaches the
    // headphone configuration.
    static UINT Raw(UINT id) { return id >= 1 ? id + 1 : id; }
    IKVEndpoint* endpoint_;
    IKVSpkConfig2* server_ = nullptr;
};

TEST_F(SpkConfigTest, WithoutHeadphoneConfigurationHeadphoneCallsFail)
{
    WithoutHeadphones card(speakers_);
    CSpkConfig2 config;
    ASSERT_TRUE(config.Init(nullptr, static_cast<IKVEndpoint*>(&card)));
    // -1 means that no headphone record was found, and the headphone calls must fail instead of
    // using it as an index.
    EXPECT_EQ(config.HeadphoneIndex(), -1);
    EXPECT_EQ(config.SetHeadphones(TRUE), E_FAIL);
    BOOL headphones = TRUE;
    EXPECT_EQ(config.GetCurrentConfigInfo(&headphones, nullptr), E_FAIL);
}

TEST_F(SpkConfigTest, LayoutFallsBackToTheEndpointsProperties)
{
    CSpkConfig2 config;
    ASSERT_TRUE(config.Init(nullptr, speakers_));
    // Puts the server into a known layout, so both the direct answer and the fallback can be
    // compared with quad.
    ASSERT_EQ(config.SetConfigByGuid(&SpeakerConfigTable[kQuad].guid, 0, 0, 1), S_OK);
    GUID layout = GUID_NULL;
    DWORD physical = 0, fullRange = 0;
    ASSERT_EQ(config.GetSpeakerLayout(&layout, &physical, &fullRange), S_OK);
    EXPECT_EQ(layout, SpeakerConfigTable[kQuad].guid);
    // When the server's method 8 does not answer, the current record and core audio's masks stand in.
    DcsTest::FailNext(IID_KIVASpkConfig2, 8, E_NOTIMPL);
    // Cleared so that the values of the first call cannot pass for an answer of the second.
    layout = GUID_NULL;
    physical = fullRange = 0;
    // S_FALSE tells the caller that the layout came from the fallback; 0x33 is the front pair 0x3
    // with the back pair 0x30.
    EXPECT_EQ(config.GetSpeakerLayout(&layout, &physical, &fullRange), S_FALSE);
    EXPECT_EQ(layout, SpeakerConfigTable[kQuad].guid);
    EXPECT_EQ(physical, 0x33u);
    EXPECT_EQ(fullRange, 0x33u);

    // An object without Init fails its calls, and Init itself refuses a null endpoint.
    CSpkConfig2 detached;
    UINT count = 0;
    EXPECT_EQ(detached.GetShownConfigCount(&count), E_FAIL);
    EXPECT_EQ(detached.GetConfigCount(&count), E_FAIL);
    EXPECT_FALSE(detached.Init(nullptr, nullptr));
}

}  // namespace
