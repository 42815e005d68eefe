#pragma once
// The speaker pictures of the 3D demonstration screens: eleven themed pictures, one per speaker place, of
// which a speaker configuration shows its own; a lit speaker shows another frame.
#include <span>

#include "console/framework/theme_util.h"

// Picture indices: the two headphone sides, then the speakers.
enum SpeakerPicture : UINT {
    kPictureHeadphoneLeft, kPictureHeadphoneRight, kPictureFrontLeft, kPictureFrontRight, kPictureFrontCentre,
    kPictureRearLeft, kPictureRearCentre, kPictureRearRight, kPictureSubwoofer, kPictureSideLeft, kPictureSideRight,
    kSpeakerPictures
};
constexpr UINT kNoSpeakerConfiguration = 65535;
// The pictures' control ids in the order of their indices.
inline constexpr UINT kSpeakerPictureIds[kSpeakerPictures] = {38029, 38030, 38022, 38023, 38021, 38024,
                                                              38028, 38025, 38031, 38026, 38027};
// Each picture's speaker bit in a KSAUDIO channel mask; 0 for the places every layout has.
inline constexpr DWORD kSpeakerPictureMaskBits[kSpeakerPictures] = {0, 0, 0, 0, 0x4, 0x10, 0x100, 0x20, 0x8, 0x200, 0x400};

// The picture indices of a speaker configuration's places; empty for one without pictures.
std::span<const UINT> SpeakerPicturesOf(UINT configuration);

class CSpeakerLayoutPictures {
public:
    CSpeakerLayoutPictures() = default;
    CSpeakerLayoutPictures(const CSpeakerLayoutPictures&) = delete;
    CSpeakerLayoutPictures& operator=(const CSpeakerLayoutPictures&) = delete;

    BOOL SetTheme(ThemeEngineWP* engine);
    // Picture index[i] is control id[i]; each starts on frame 0, hidden.
    BOOL AttachPictures(const UINT* indices, const UINT* ids, UINT count);
    // Hides all, then shows the speakers of the configuration.
    void ShowConfiguration(UINT configuration, BOOL flag);
    // Lights (state 1) or darkens (0) a speaker of the current configuration.
    void SetSpeakerState(UINT index, UINT state);
    UINT Configuration() const { return m_configuration; }

    static UINT SpeakerCountOfConfiguration(UINT configuration);

private:
    ThemeEngineWP* m_engine = nullptr;
    CThemeUtil m_theme;
    ThmPictureCtrlWP m_pictures[kSpeakerPictures];
    UINT m_configuration = kNoSpeakerConfiguration;
};
