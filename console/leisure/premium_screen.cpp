#include "console/leisure/premium_screen.h"

const PremiumStyle kLeisurePremiumStyle{
    u"VYR Premium", u"Leisure\\LeiPre", u"LeiPre", TRUE,
    32001, 32002, 78,          // switch, its text
    28102, 107, 28103, 108,    // the amount's two labels
    28104, 28105,              // the amount, the centre button
    32050, 77, 28106, 105,     // title, heading
    TRUE, FALSE, 0,
};
