#pragma once
// The effect classes the slots load: each effect type's processor with the parameter records of the API
// versions that drive it, one line per type (the reverb, with records of six versions, has a file of its
// own).
#include "driver/control/recorded_slot_effect.h"
#include "driver/control/reverb_slot_effect.h"
#include "driver/effects/agc_compressor_effect.h"
#include "driver/effects/auto_wah_effect.h"
#include "driver/effects/chorus_effect.h"
#include "driver/effects/distortion_effect.h"
#include "driver/effects/echo_effect.h"
#include "driver/effects/equalizer_effect.h"
#include "driver/effects/flanger_effect.h"
#include "driver/effects/frequency_shifter_effect.h"
#include "driver/interface/phoneme_table.h"
#include "driver/effects/pitch_shifter_effect.h"
#include "driver/effects/ring_modulator_effect.h"
#include "driver/effects/vocal_morpher_effect.h"

using CAgcCompressorSlotEffect =
    CRecordedSlotEffect<CAgcCompressorEffect, AgcCompressorParams, &CAgcCompressorProcessor::SetOnOff>;
using CAutoWahSlotEffect =
    CRecordedSlotEffect<CAutoWahEffect, AutoWahParams, &CAutoWahProcessor::SetAttackTime,
                        &CAutoWahProcessor::SetReleaseTime, &CAutoWahProcessor::SetResonance,
                        &CAutoWahProcessor::SetPeakLevel>;
using CChorusSlotEffect =
    CRecordedSlotEffect<CChorusEffect, ChorusParams, &CChorusProcessor::SetWaveform, &CChorusProcessor::SetPhase,
                        &CChorusProcessor::SetRate, &CChorusProcessor::SetDepth, &CChorusProcessor::SetFeedback,
                        &CChorusProcessor::SetDelay>;
using CDistortionSlotEffect =
    CRecordedSlotEffect<CDistortionEffect, DistortionParams, &CDistortionProcessor::SetEdge,
                        &CDistortionProcessor::SetGainMb, &CDistortionProcessor::SetLowPassCutOff,
                        &CDistortionProcessor::SetEqCenter, &CDistortionProcessor::SetEqBandwidth>;
using CEchoSlotEffect = CRecordedSlotEffect<CEchoEffect, EchoParams, &CEchoProcessor::SetDelay, &CEchoProcessor::SetLRDelay,
                                            &CEchoProcessor::SetDamping, &CEchoProcessor::SetFeedback,
                                            &CEchoProcessor::SetSpread>;
using CEqualizerSlotEffect =
    CRecordedSlotEffect<CEqualizerEffect, EqualizerParams, &CEqualizerProcessor::SetLowGain,
                        &CEqualizerProcessor::SetLowCutOff, &CEqualizerProcessor::SetMid1Gain,
                        &CEqualizerProcessor::SetMid1Center, &CEqualizerProcessor::SetMid1Width,
                        &CEqualizerProcessor::SetMid2Gain, &CEqualizerProcessor::SetMid2Center,
                        &CEqualizerProcessor::SetMid2Width, &CEqualizerProcessor::SetHighGain,
                        &CEqualizerProcessor::SetHighCutOff>;
using CFlangerSlotEffect =
    CRecordedSlotEffect<CFlangerEffect, FlangerParams, &CFlangerProcessor::SetWaveform, &CFlangerProcessor::SetPhase,
                        &CFlangerProcessor::SetRate, &CFlangerProcessor::SetDepth, &CFlangerProcessor::SetFeedback,
                        &CFlangerProcessor::SetDelay>;
using CFrequencyShifterSlotEffect =
    CRecordedSlotEffect<CFrequencyShifterEffect, FrequencyShifterParams, &CFrequencyShifterProcessor::SetFrequency,
                        &CFrequencyShifterProcessor::SetLeftDirection, &CFrequencyShifterProcessor::SetRightDirection>;
using CPitchShifterSlotEffect = CRecordedSlotEffect<CPitchShifterEffect, PitchShifterParams,
                                                    &CPitchShifterProcessor::SetCoarseTune, &CPitchShifterProcessor::SetFineTune>;
using CRingModulatorSlotEffect =
    CRecordedSlotEffect<CRingModulatorEffect, RingModulatorParams, &CRingModulatorProcessor::SetFrequency,
                        &CRingModulatorProcessor::SetHighPassCutOff, &CRingModulatorProcessor::SetWaveform>;
using CVocalMorpherSlotEffect =
    CRecordedSlotEffect<CVocalMorpherEffect, VocalMorpherParams, &CVocalMorpherProcessor::SetPhonemeA,
                        &CVocalMorpherProcessor::SetPhonemeACoarseTuning, &CVocalMorpherProcessor::SetPhonemeB,
                        &CVocalMorpherProcessor::SetPhonemeBCoarseTuning, &CVocalMorpherProcessor::SetWaveform,
                        &CVocalMorpherProcessor::SetRate>;

// The phoneme properties index the one phoneme table.
static_assert(VocalMorpherTraits::Fields[0].High == PhonemeCount - 1 && VocalMorpherTraits::Fields[2].High == PhonemeCount - 1);

// The effect classes the control surface builds, into the slot factory (at driver entry).
void InstallSlotEffectClasses();
