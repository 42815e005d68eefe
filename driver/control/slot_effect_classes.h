#pragma once
// The effect classes the slots load: each effect type's processor with the parameter records of the API
// versions that drive it, one line per type (the reverb, with records of six versions, has a file of its
// own).
#include "driver/control/recorded_slot_effect.h"
#include "driver/control/reverb_slot_effect.h"
#include "driver/effects/ring_modulator_effect.h"

using CRingModulatorSlotEffect =
    CRecordedSlotEffect<CRingModulatorEffect, RingModulatorParams, &CRingModulatorProcessor::SetFrequency,
                        &CRingModulatorProcessor::SetHighPassCutOff, &CRingModulatorProcessor::SetWaveform>;

// The effect classes the control surface builds, into the slot factory (at driver entry).
void InstallSlotEffectClasses();
