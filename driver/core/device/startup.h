#pragma once
// The driver's globals and the start-up initialisers that fill them once per load, before any device
// exists; afterwards they are only read.
#include "driver/core/base/unicode_string.h"
#include "platform/base/guid.h"
#include "platform/wdm/wdm.h"

// 5 until ProbeWdmLevel sets 0..4 (it stays 5 when no version is available).
extern LONG g_WdmLevel;
// Digits of the DirectX "Version" value, 0 until probed.
extern ULONGLONG g_DirectXNumber;
extern CUnicodeString g_DriverRegistryPath;

// Read by the signal-kernel table's choice: packed single-precision SIMD (SSE) and packed integer
// SIMD (SSE2).
struct ProcessorFeatureFlags {
    BOOLEAN HasPackedIntegerSimd;
    BOOLEAN HasPackedSingleSimd;
};
extern ProcessorFeatureFlags g_ProcessorFeatures;

// Default parameter records of the effect slots' ORB version-4 and version-5 blocks.
struct Orb4SlotDefaultRecord {
    GUID EffectGuid;
    LONG Volume;
    LONG Lock;
    ULONG Flags;
};
struct Orb5SlotDefaultRecord {
    GUID EffectGuid;
    LONG Volume;
    LONG Lock;
    ULONG Flags;
    LONG Occlusion;
    float OcclusionLFRatio;
};
extern Orb4SlotDefaultRecord Orb4SlotDefaults;
extern Orb5SlotDefaultRecord Orb5SlotDefaults;

class CFilterDevice;
class CKsFilter;
struct WmiRequest;

// What the subsystems above the core supply, installed by the driver image before it loads: the
// initialisers of the render engine and of the Glintizer node (one not installed is skipped), the
// control surface's filter and the statistics block's WMI handler (without them the device builds the
// plain mirror filter and the block has no handler).
struct StartupHooks {
    void (*SelectSignalKernels)();
    void (*InitGlintizerParameterSets)();
    CKsFilter* (*ConstructFilter)(CFilterDevice* device, PDEVICE_OBJECT lowerDevice, const UNICODE_STRING& interfacePath);
    NTSTATUS (*StatisticsBlockHandler)(WmiRequest* request);
};
extern StartupHooks g_StartupHooks;

// The flags of the processor this build is for: x86-64 has packed integer SIMD as part of the
// architecture; nothing is probed. InitProcessorFeatureFlags stores them in g_ProcessorFeatures.
ProcessorFeatureFlags ProcessorFeaturesOfThisBuild();
void InitProcessorFeatureFlags();
void ProbeWdmLevel();
void ProbeDirectXVersion();
// The driver registry path starts empty and its release is registered to run at unload.
void InitDriverRegistryPath();
void InitOrb4SlotDefaults();
void InitOrb5SlotDefaults();

// The ten initialisers, in their order.
void RunStartupInitialisers();
// Every global back to its value in the driver image, as a fresh load finds them.
void ResetDriverGlobals();

// Routines run at unload, the most recently registered first. False when the node cannot be allocated.
bool RegisterAtExit(void (*routine)());
void RunAtExit();

// DirectX "Version" text to its number: each decimal digit shifts in, anything else is skipped; the
// walk stops at the first 0 or after maxChars. The number saturates instead of wrapping.
ULONGLONG AccumulateVersionDigits(ULONGLONG number, PCWSTR text, ULONG maxChars);
