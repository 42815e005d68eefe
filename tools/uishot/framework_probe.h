#pragma once
// The framework's probe section "Probe\Screen" (one control of each kind) in a 640 x 500 window,
// skinned through the framework's theme utility and answering its controls as a small screen would:
// the button drops a menu whose last item asks before it resets the volume, the slider writes the
// volume into the label, the dial picks the picture's frame.
#include <memory>
#include <string>

#include "tools/uishot/uishot_target.h"

int OpenFrameworkProbe(const UiShotContinuation& rest, std::string* error);
