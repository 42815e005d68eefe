#pragma once
// The Leisure console's equaliser screen: the framework's, in dialog 104 with the Leisure skin, texts and
// scales, on the speakers (else the headphones or the digital output), with the idle timer.
#include "console/framework/equalizer_screen.h"
#include "console/leisure/leisure_screens.h"

extern const EqualizerStyle kLeisureEqualizerStyle;

class CEqualizerScreen final : public CEqualizerScreenBase {
public:
    explicit CEqualizerScreen(CWnd* parent = nullptr) : CEqualizerScreenBase(kLeisureEqualizerStyle, kScreenTemplate, parent) {}
    BOOL CreateScreen(CWnd* parent) override { return CreateScreenDialog104(this, parent); }
};
