/*
 * Translates a speaker configuration number into the set of pictures that stand for its speakers,
 * and drives those pictures' frames and visibility. The engine is set first, then the pictures are
 * attached, hidden, to their control ids. ShowConfiguration records the configuration and shows
 * its set, and SetSpeakerState relies on that record to accept only speakers of the current set.
 */
#include "console/leisure/speaker_layout_pictures.h"

#include <span>

namespace {

constexpr UINT kStereoPictures[] = {kPictureFrontLeft, kPictureFrontRight};
constexpr UINT kHeadphonePictures[] = {kPictureHeadphoneLeft, kPictureHeadphoneRight};
constexpr UINT kQuadPictures[] = {kPictureFrontLeft, kPictureFrontRight, kPictureRearLeft, kPictureRearRight};
constexpr UINT kSideQuadPictures[] = {kPictureFrontLeft, kPictureFrontRight, kPictureSideLeft, kPictureSideRight};
constexpr UINT kFiveOnePictures[] = {kPictureFrontLeft, kPictureFrontCentre, kPictureFrontRight,
                                     kPictureRearLeft,  kPictureRearRight,   kPictureSubwoofer};
constexpr UINT kSideFiveOnePictures[] = {kPictureFrontLeft, kPictureFrontCentre, kPictureFrontRight,
                                         kPictureSideLeft,  kPictureSideRight,   kPictureSubwoofer};
constexpr UINT kSixOnePictures[] = {kPictureFrontLeft,  kPictureFrontCentre, kPictureFrontRight, kPictureRearLeft,
                                    kPictureRearCentre, kPictureRearRight,   kPictureSubwoofer};
constexpr UINT kSideSixOnePictures[] = {kPictureFrontLeft,  kPictureFrontCentre, kPictureFrontRight, kPictureSideLeft,
                                        kPictureRearCentre, kPictureSideRight,   kPictureSubwoofer};
constexpr UINT kSevenOnePictures[] = {kPictureFrontLeft, kPictureFrontCentre, kPictureFrontRight, kPictureRearLeft,
                                      kPictureRearRight, kPictureSideLeft,    kPictureSideRight,  kPictureSubwoofer};
// The virtual speakers around the listener: every place but the subwoofer.
constexpr UINT kAroundPictures[] = {kPictureFrontLeft,  kPictureFrontCentre, kPictureFrontRight, kPictureRearLeft,
                                    kPictureRearCentre, kPictureRearRight,   kPictureSideLeft,   kPictureSideRight};

}  // namespace

// The spans refer to constant arrays of static lifetime, so callers may keep them. A number
// without a case, such as 6, gives an empty span, and a loop over it shows nothing.
std::span<const UINT> SpeakerPicturesOf(UINT configuration)
{
    switch (configuration) {
    case 0: return kStereoPictures;
    case 1: return kQuadPictures;
    case 2: return kFiveOnePictures;
    case 3: return kSixOnePictures;
    case 4: case 14: return kSevenOnePictures;
    case 5: case 20: return kHeadphonePictures;
    case 7: return kSideQuadPictures;
    case 8: return kSideFiveOnePictures;
    case 9: return kSideSixOnePictures;
    case 11: case 12: return kAroundPictures;
    default: return {};
    }
}

namespace {

// In these configurations the speakers beside the front pair stand out: their frames are two further on.
bool Highlighted(UINT configuration) { return configuration == 12 || configuration == 14; }

// Configuration 12 uses this to start the front pair at frame 0 and its other speakers at frame 2.
bool IsFrontPair(UINT index) { return index == kPictureFrontLeft || index == kPictureFrontRight; }

}  // namespace

BOOL CSpeakerLayoutPictures::SetTheme(ThemeEngineWP* engine)
{
    m_engine = engine;
    m_theme.SetEngine(engine);
    return engine ? TRUE : FALSE;
}

// The two arrays run in parallel: ids[i] is the control for picture indices[i]. An index beyond
// the picture table is skipped, and the result is still TRUE.
BOOL CSpeakerLayoutPictures::AttachPictures(const UINT* indices, const UINT* ids, UINT count)
{
    for (UINT i = 0; i < count; ++i) {
        if (indices[i] >= kSpeakerPictures) continue;
        ThmPictureCtrlWP& picture = m_pictures[indices[i]];
        m_theme.AttachPicture(picture, ids[i]);
        picture.SetFrame(0);
        picture.Show(FALSE);
    }
    return TRUE;
}

void CSpeakerLayoutPictures::ShowConfiguration(UINT configuration, BOOL)
{
    m_configuration = configuration;
    // Hiding all of them first removes speakers the new layout lacks: going from configuration 2
    // to 0 leaves only the front pair visible.
    for (ThmPictureCtrlWP& picture : m_pictures) picture.Show(FALSE);
    for (UINT index : SpeakerPicturesOf(configuration)) {
        m_pictures[index].SetFrame(configuration == 12 && !IsFrontPair(index) ? 2 : 0);
        m_pictures[index].Show(TRUE);
    }
}

void CSpeakerLayoutPictures::SetSpeakerState(UINT index, UINT state)
{
    if (index >= kSpeakerPictures) return;
    bool member = false;
    // Showing a picture is part of setting its state, so without this test a state for a speaker
    // outside the layout would bring up a picture that does not belong there.
    for (UINT speaker : SpeakerPicturesOf(m_configuration)) member = member || speaker == index;
    if (!member) return;
    // State 1 becomes frame 3 in configurations 12 and 14 and frame 1 in the others.
    m_pictures[index].SetFrame(static_cast<int>(Highlighted(m_configuration) ? state + 2 : state));
    m_pictures[index].Show(TRUE);
}

// Kept apart from the picture lists, so a new configuration needs an entry in both. A number not
// listed counts as 2, so the result is never 0.
UINT CSpeakerLayoutPictures::SpeakerCountOfConfiguration(UINT configuration)
{
    switch (configuration) {
    case 1: case 7: return 4;
    case 2: case 8: return 6;
    case 3: case 9: return 7;
    case 4: case 11: case 12: return 8;
    default: return 2;
    }
}
