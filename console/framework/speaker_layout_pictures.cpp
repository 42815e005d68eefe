/*
 * Turns a speaker configuration number into the set of pictures to show, and keeps the attached
 * pictures in step with it. SetTheme has to come first, because AttachPictures reaches the
 * controls through the theme helper. ShowConfiguration then records the configuration, and
 * SetSpeakerState reads it to decide which pictures may light and on which frame; before that it
 * does nothing.
 */
#include "console/framework/speaker_layout_pictures.h"

#include <span>

namespace {

// SpeakerPicturesOf returns views of these arrays, so they need static storage; a local array
// would leave the caller's span dangling.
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

// Several numbers share a layout, such as 4 and 14. An unlisted one (6, 10, 13 or
// kNoSpeakerConfiguration) gives an empty span, so loops over it do nothing.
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

// Only the virtual surround over two speakers has virtual pictures: all but the front pair.
bool IsVirtual(UINT configuration, UINT index)
{
    return configuration == 12 && index != kPictureFrontLeft && index != kPictureFrontRight;
}

// The layouts of real speakers light only their own pictures; the others take every picture.
bool ChecksMembership(UINT configuration)
{
    // Leaves 11 and 12 unchecked, so there the subwoofer can be lit although it is not in
    // kAroundPictures.
    return configuration <= 5 || (configuration >= 7 && configuration <= 9) || configuration == 14 || configuration == 20;
}

}  // namespace

BOOL CSpeakerLayoutPictures::SetTheme(ThemeEngineWP* engine)
{
    if (!engine) return FALSE;
    m_engine = engine;
    m_theme.SetEngine(engine);
    return TRUE;
}

BOOL CSpeakerLayoutPictures::AttachPictures(const UINT* indices, const UINT* ids, UINT count)
{
    for (UINT i = 0; i < count; ++i) {
        // An index past the last picture would write outside m_pictures; the pair is skipped and
        // the rest still attach.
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
    // Hiding everything first removes pictures that belong only to the previous configuration.
    for (ThmPictureCtrlWP& picture : m_pictures) picture.Show(FALSE);
    for (UINT index : SpeakerPicturesOf(configuration)) {
        // Frames 0 and 1 are the dark and lit real speaker, 2 and 3 the same for a virtual one.
        m_pictures[index].SetFrame(IsVirtual(configuration, index) ? 2 : 0);
        m_pictures[index].Show(TRUE);
    }
}

void CSpeakerLayoutPictures::SetSpeakerState(UINT index, UINT state)
{
    // Until ShowConfiguration has run there is no layout to judge the index by.
    if (index >= kSpeakerPictures || m_configuration == kNoSpeakerConfiguration) return;
    if (ChecksMembership(m_configuration)) {
        bool member = false;
        for (UINT speaker : SpeakerPicturesOf(m_configuration)) member = member || speaker == index;
        if (!member) return;
    }
    // In configuration 12, state 1 puts the rear left picture on frame 1 + 2 = 3 but the front
    // left one on frame 1.
    m_pictures[index].SetFrame(static_cast<int>(IsVirtual(m_configuration, index) ? state + 2 : state));
    m_pictures[index].Show(TRUE);
}

// The subwoofer counts as a speaker, so configuration 2 gives 6. Stereo, headphones and unknown
// numbers fall to the default of 2.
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
