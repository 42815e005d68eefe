#pragma once
// The driver's own room reverb for applications that never use the environmental interfaces: while it is
// active, effect slot 0 holds a reverb driven by the persisted global reverb record, the slot returns at the
// stored level and every voice sends to it at -900 mB. Its settings are the maker's enable and level and the
// version-3 listener ids addressed to the filter; the enable and level ride on the control sets' common
// handling, the record's ids are answered here.
#include "driver/control/reverb_params.h"
#include "driver/core/ks/runtime_automation_table.h"

class CFilterContext;

constexpr ULONG GlobalReverbPresetCount = 15;
// The Environment a record has once any single field was set.
constexpr ULONG GlobalReverbCustomEnvironment = 15;
// Entry 0 is the default record.
extern const ReverbValues GlobalReverbPresetTable[GlobalReverbPresetCount];

// The send level of every voice to slot 0 while the global reverb is active, and while it is not.
constexpr LONG GlobalReverbSendLevel = -900;
constexpr LONG GlobalReverbSilentSend = -10000;

// Ids of the version-3 listener set on the filter: 1 the whole record, 2 the environment, 3 to 25 a field each.
constexpr ULONG GlobalReverbRecordId = 1;
constexpr ULONG GlobalReverbEnvironmentId = 2;
constexpr ULONG GlobalReverbLastId = 25;

// The global reverb switched as its stored enable says (a voice pin came or went).
void ReevaluateGlobalReverb(CFilterContext& filter);

// Get or set of ids 1 to 25 on the filter, after the set's gate was checked (basic support excluded).
NTSTATUS GlobalReverbRecordRequest(PropertyRequest* request, CFilterContext& filter);

// The stored level as slot 0's return gain on all twelve channels, when the global reverb is active.
void ApplyGlobalReverbLevel(CFilterContext& filter);

// The stored record into slot 0's reverb, when the global reverb is active and slot 0 holds a reverb.
void ApplyGlobalReverbRecord(CFilterContext& filter);
