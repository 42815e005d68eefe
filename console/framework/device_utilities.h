#pragma once
// Device utility functions shared by the console managers and screens.
#include "console/framework/kiva_interfaces.h"
#include "platform/win32/win32_types.h"

// TRUE when the core-audio device enumerator can be created (it is released at once).
BOOL IsCoreAudioPresent();

UINT MapValue4To3(UINT v);
UINT MapValue3To4(UINT v);
UINT MapValue01Else2(UINT v);
UINT MapValue0To2Else3(UINT v);
UINT MapValue2To0(UINT v);
UINT MapValue012Else0(UINT v);
BOOL IsValueOne(UINT v);
BOOL IsNonZero(UINT v);
UINT SampleRateFromIndex(UINT index);
UINT BitDepthFromIndex(UINT index);
UINT SampleRateFromIndex5(UINT index);

// The consoles' configuration number of a speaker-configuration GUID; E_FAIL (config unchanged) for others.
HRESULT SpeakerConfigFromGuid(const GUID* guid, int* config);
// Counts the device's modes whose flag is nonzero; 0 without a device or mode interface, else 1.
BOOL CountFlaggedEntries(IKVApi* device, UINT* count);
BOOL CountFlaggedEntriesOfParent(IKVEndpoint* endpoint, UINT* count);
BOOL QueryDeviceFeature(IKVApi* device, GUID key, DWORD* out);
BOOL QueryParentFeature(IKVEndpoint* endpoint, GUID key, DWORD* out);
// Works for a device and for an endpoint alike: GetFeature is method 9 of both.
BOOL GetSpeakerConfig(IKVApi* device, int* config);
BOOL GetSpeakerConfig(IKVEndpoint* endpoint, int* config);
BOOL GetDolbyState(IKVApi* device, BOOL* on);
BOOL GetDtsState(IKVApi* device, BOOL* on);
BOOL GetDolbyState(IKVEndpoint* endpoint, BOOL* on);
BOOL GetDtsState(IKVEndpoint* endpoint, BOOL* on);

// A feature whose methods 11 to 14 are a pair of flags (get with a DWORD*, set with a DWORD).
struct IKVFlagPair : IUnknown {
    virtual HRESULT Slot3() = 0;
    virtual HRESULT Slot4() = 0;
    virtual HRESULT Slot5() = 0;
    virtual HRESULT Slot6() = 0;
    virtual HRESULT Slot7() = 0;
    virtual HRESULT Slot8() = 0;
    virtual HRESULT Slot9() = 0;
    virtual HRESULT Slot10() = 0;
    virtual HRESULT GetFlagA(DWORD* value) = 0;  // 11
    virtual HRESULT SetFlagA(DWORD value) = 0;   // 12
    virtual HRESULT GetFlagB(DWORD* value) = 0;  // 13
    virtual HRESULT SetFlagB(DWORD value) = 0;   // 14

protected:
    ~IKVFlagPair() = default;
};
BOOL GetFeatureFlagA(IKVFlagPair* feature, BOOL* on);
BOOL GetFeatureFlagB(IKVFlagPair* feature, BOOL* on);
BOOL SetFeatureFlagA(IKVFlagPair* feature, BOOL on);
BOOL SetFeatureFlagB(IKVFlagPair* feature, BOOL on);

BOOL ComGetTypeGuid(IKVEndpoint* endpoint, GUID* out);
// The endpoint's id into at most chars characters (terminated). FALSE also when nothing could be copied.
BOOL GetComObjectIdString(IKVEndpoint* object, LPWSTR buffer, UINT chars);

// The system's preferred device: kind 0 wave out, 1 wave in, 2 MIDI out (no MIDI devices here: 2). Its index
// and its capabilities name (at most 32 characters with the terminator; name may be NULL). 0 success,
// 2 failure, 3 unknown kind.
int GetPreferredWaveDevice(UINT kind, UINT* index, LPWSTR name);

// TRUE when name holds "[xxxx]" (four characters between the brackets) and text contains name from '['.
BOOL MatchBracketTag(LPCWSTR name, LPCWSTR text);
