#pragma once
// The eleven speaker pictures of a 3D screen as a test sees them: which are shown, and which show a frame.
#include <set>

#include "console/framework/speaker_layout_pictures.h"
#include "outside/skinwork/ui_driver.h"

namespace leisure_test {

class SpeakerPicturesProbe {
public:
    // The screen is read when asked: a test may open it later.
    SpeakerPicturesProbe(UiDriver& driver, const HWND& screen) : driver_(driver), screen_(screen) {}

    SkinWindowData* Picture(UINT index) const { return driver_.WindowControl(screen_, kSpeakerPictureIds[index]); }
    bool Shown(UINT index) const { return Picture(index) && IsWindowVisible(Picture(index)->window); }
    std::set<UINT> ShownPictures() const
    {
        std::set<UINT> shown;
        for (UINT i = 0; i < kSpeakerPictures; ++i)
            if (Shown(i)) shown.insert(i);
        return shown;
    }
    // The pictures shown on that frame.
    std::set<UINT> Lit(LPARAM frame = 1) const
    {
        std::set<UINT> on;
        for (UINT i = 0; i < kSpeakerPictures; ++i)
            if (Shown(i) && Picture(i)->frame == frame) on.insert(i);
        return on;
    }

private:
    UiDriver& driver_;
    const HWND& screen_;
};

}  // namespace leisure_test
