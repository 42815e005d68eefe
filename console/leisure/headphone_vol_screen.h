#pragma once
// The classic headphone-volume popup of the Leisure console: its dialog 117, its skin section, the speakers'
// (else the headphones') mixer effects and its label.
#include "console/framework/headphone_vol_popup.h"
#include "console/leisure/leisure_screens.h"

extern const HeadphoneVolStyle kLeisureHeadphoneVolStyle;

class CHeadphoneVolScreen final : public CHeadphoneVolPopup {
public:
    explicit CHeadphoneVolScreen(CWnd* parent = nullptr) : CHeadphoneVolPopup(kLeisureHeadphoneVolStyle, parent) {}
};
