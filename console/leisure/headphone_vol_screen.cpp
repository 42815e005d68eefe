/*
 * Holds the style values CHeadphoneVolScreen passes to its popup base.
 */
#include "console/leisure/headphone_vol_screen.h"

const HeadphoneVolStyle kLeisureHeadphoneVolStyle{kHeadphoneVolumeTemplate, kHeadphoneVolumeSkin, u"HpVol", FALSE, 79, TRUE};
