// The Arcade console's two Glintizer screens: the framework's, in dialog 110 with the Arcade skin, ids and
// strings, on the manager's endpoint 0; each tells the main window what the switch left the feature holding.
#include "console/arcade/arcade_mode_wnd.h"
#include "console/arcade/arcade_screens.h"

namespace arcade {

const PremiumStyle kPremiumStyle{
    u"VYR Premium", u"ArXPre", u"Arcade\\ArXPre", TRUE,
    31000, 31001, 40,          // switch, its text
    35000, 72, 35001, 73,      // the amount's two labels
    35002, 35003,              // the amount, the centre button
    0, 0, 0, 0,                // no title, no heading
    FALSE, TRUE, WM_ARCADE_NOTIFYSCREEN55,
};

const PremiumStyle kEnhancementEndpointStyle{
    u"VYR HOLO3D Headphone Endpoint", u"ArXPre", u"Arcade\\ArXPre", FALSE,
    31000, 31001, 40,
    35000, 72, 35001, 73,
    35002, 35003,
    0, 0, 0, 0,
    FALSE, TRUE, WM_ARCADE_NOTIFYSCREEN55,
};

}  // namespace arcade
