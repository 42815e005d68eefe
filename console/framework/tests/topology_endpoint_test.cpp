/*
 * Checks how a device endpoint's topology is walked and how each branch of the walk becomes a path
 * of parts. The fixture supplies the devices. The first test walks a bare connector into a tree,
 * and the others build a CTopologyEndpoint from a device and read its paths, comparing parts by
 * name and order. The last test takes a part from such a path and follows its change messages to
 * the fixture's window.
 */
#include "console/framework/topology_endpoint.h"

#include <unistd.h>

#include "console/framework/mm_device.h"
#include "console/framework/testing/server/core_audio_fixture.h"
#include "platform/com/com_runtime.h"
#include "platform/ks/ks_guids.h"

using namespace cardaudio;

namespace {

using TopologyTest = CoreAudioFixture;

// GetName hands over a string the caller must free, so the text is copied before CoTaskMemFree. A
// part that yields no name gives an empty text, and CoTaskMemFree accepts the null pointer.
std::u16string NameOf(IPart* part)
{
    LPWSTR name = nullptr;
    part->GetName(&name);
    std::u16string copy = name ? name : u"";
    CoTaskMemFree(name);
    return copy;
}

std::vector<std::u16string> Names(const CTopologyPath* path)
{
    std::vector<std::u16string> names;
    for (CTopologyPart* part : path->Parts()) names.push_back(NameOf(part->part.Get()));
    return names;
}

using List = std::vector<std::u16string>;

// The speaker endpoint's walk in tree form: the chain to the mix, then one branch per source.
TEST_F(TopologyTest, SpeakerWalkFindsTheCardsPartsInPreOrderAndPostOrder)
{
    IMMDevice* speakers = Endpoint(kSpeakers);
    IPart* connected = MMGetConnectedPart(speakers);
    // Released before the assertion, which would otherwise leave the test with the reference still
    // held.
    speakers->Release();
    ASSERT_NE(connected, nullptr);
    EXPECT_EQ(NameOf(connected), u"Speakers");
    PartTree tree;
    CTopologyEndpoint::WalkConnector(connected, TRUE, tree, nullptr, TRUE, TRUE);
    connected->Release();

    List pre, post;
    tree.PreOrder([&](const PartTree::Node* n) { pre.push_back(NameOf(n->value.Get())); });
    tree.PostOrder([&](const PartTree::Node* n) { post.push_back(NameOf(n->value.Get())); });
    const List chain{u"Digital Input Switch", u"Master Volume", u"Master Mute", u"Bass", u"Treble", u"Playback Mix"};
    List expectedPre = chain;
    List expectedPost;
    // The walk starts at the endpoint, so it meets the mute first and the source last: pre-order
    // gives Wave Mute, Wave Volume, Wave, and post-order the reverse. With the six parts of the
    // chain, each list has 6 + 5 * 3 = 21 names.
    for (const char16_t* source : {u"Wave", u"Line In", u"Microphone", u"CD", u"SPDIF In"}) {
        const std::u16string s = source;
        for (const std::u16string& part : {s + u" Mute", s + u" Volume", s}) expectedPre.push_back(part);
        for (const std::u16string& part : {s, s + u" Volume", s + u" Mute"}) expectedPost.push_back(part);
    }
    // In post-order a part follows all its children, so the chain comes after every source branch
    // and backwards, from Playback Mix to Digital Input Switch.
    expectedPost.insert(expectedPost.end(), chain.rbegin(), chain.rend());
    EXPECT_EQ(pre, expectedPre);
    EXPECT_EQ(post, expectedPost);
}

TEST_F(TopologyTest, RenderPathsRunFromTheSourceConnectorToThePartNextToTheEndpoint)
{
    IMMDevice* speakers = Endpoint(kSpeakers);
    CTopologyEndpoint endpoint;
    ASSERT_TRUE(endpoint.Create(speakers, eRender, TRUE));
    ASSERT_EQ(endpoint.paths.GetCount(), 5u);
    const CTopologyPath* wave = endpoint.paths.GetAt(0);
    // A path is stored against the direction of the walk: the same nine parts that lie between
    // endpoint and source, but with the source first.
    EXPECT_EQ(Names(wave), (List{u"Wave", u"Wave Volume", u"Wave Mute", u"Playback Mix", u"Treble", u"Bass", u"Master Mute",
                                 u"Master Volume", u"Digital Input Switch"}));
    EXPECT_EQ(wave->pathKind, 2u);
    EXPECT_EQ(wave->walkUpstream, 1u);
    EXPECT_EQ(std::u16string(wave->name), u"Speakers");
    EXPECT_EQ(std::u16string(endpoint.deviceDesc), u"Speakers");
    EXPECT_EQ(std::u16string(endpoint.endpointId), EndpointId(kSpeakers));

    // The controls of each part are activated: the last part with a volume is the master volume.
    CTopologyPart* volume = FindPartMatching(wave, IID_IAudioVolumeLevel);
    // Wave Volume stands at index 1 and Master Volume at index 7, so the expected name settles
    // which of the two the search returns.
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(NameOf(volume->part.Get()), u"Master Volume");
    EXPECT_NE(FindPartMatching(wave, IID_IAudioBass)->FindControl(IID_IAudioBass), nullptr);
    EXPECT_NE(FindPartBySubType(wave, KSNODETYPE_AGC), nullptr);

    // Without walking through mixers the mix ends the one branch; a rebuild without reset doubles the paths.
    endpoint.Reset();
    // The device is still needed here and below, which is why this test releases it at its end.
    // The nine names of the wave path shrink to the six of the chain.
    ASSERT_TRUE(endpoint.Rebuild(speakers, eRender, FALSE));
    ASSERT_EQ(endpoint.paths.GetCount(), 1u);
    EXPECT_EQ(Names(endpoint.paths.GetAt(0)),
              (List{u"Playback Mix", u"Treble", u"Bass", u"Master Mute", u"Master Volume", u"Digital Input Switch"}));
    // Rebuild adds to the paths already there: 1 + 1 = 2.
    ASSERT_TRUE(endpoint.Rebuild(speakers, eRender, FALSE));
    EXPECT_EQ(endpoint.paths.GetCount(), 2u);
    speakers->Release();
}

TEST_F(TopologyTest, CapturePathWithoutAConnectorTypeIsKindOne)
{
    IMMDevice* lineIn = Endpoint(kLineIn);
    CTopologyEndpoint endpoint;
    ASSERT_TRUE(endpoint.Create(lineIn, eCapture, TRUE));
    // The paths are read after this release, so the endpoint must not rely on the caller's
    // reference to the device.
    lineIn->Release();
    ASSERT_EQ(endpoint.paths.GetCount(), 1u);
    const CTopologyPath* path = endpoint.paths.GetAt(0);
    EXPECT_EQ(Names(path), (List{u"Recording", u"Input Select", u"Line In Record Mute", u"Line In Record Volume"}));
    // The render path above gave walkUpstream 1 and kind 2; the capture path gives 0 and 1.
    EXPECT_EQ(path->walkUpstream, 0u);
    EXPECT_EQ(path->pathKind, 1u);
}

TEST_F(TopologyTest, PartSinkPostsOthersChangesWithItsLocalId)
{
    IMMDevice* speakers = Endpoint(kSpeakers);
    CTopologyEndpoint endpoint;
    ASSERT_TRUE(endpoint.Create(speakers, eRender, FALSE));
    speakers->Release();
    CTopologyPart* bass = FindPartMatching(endpoint.paths.GetAt(0), IID_IAudioBass);
    ASSERT_NE(bass, nullptr);
    constexpr UINT kPartMessage = WM_APP + 910;
    constexpr GUID kOwn{0xB0B0B0B0, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}};
    bass->SetNotifyTarget(window_, kPartMessage);
    // Changes made with this context count as the part's own. It is set before registering, so the
    // first notice already finds it.
    bass->ownEventContext = kOwn;
    bass->RegisterNotify(TRUE);
    auto* level = static_cast<IAudioBass*>(bass->FindControl(IID_IAudioBass)->control.Get());

    // Each call sets a new level, 3, 4 and then 5, so silence can't be put down to an unchanged
    // value.
    level->SetLevel(0, 3.0f, &kOwn);
    EXPECT_TRUE(Posted().empty());
    level->SetLevel(0, 4.0f, nullptr);
    auto posted = Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].wParam, bass->localId);
    // The message carries the part's bare address, so the part has to live as long as messages for
    // it may be waiting.
    EXPECT_EQ(posted[0].lParam, reinterpret_cast<LPARAM>(bass));
    // The same kind of call, with a null context, was posted a moment ago; with this flag it is
    // dropped because it comes from this process.
    bass->ignoreOwnProcess = TRUE;
    level->SetLevel(0, 5.0f, nullptr);
    EXPECT_TRUE(Posted().empty());  // this process's own change

    // Three places hold two characters and the terminator, so "Bass" becomes "Ba" and the FALSE
    // reports the cut.
    WCHAR shortName[3];
    EXPECT_FALSE(bass->GetName(shortName, 3));
    EXPECT_EQ(std::u16string(shortName), u"Ba");
    // Ends the registration while the endpoint that the part was found in still exists.
    bass->RegisterNotify(FALSE);
}

}  // namespace
