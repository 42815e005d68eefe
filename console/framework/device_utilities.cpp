/*
 * Answers the console's questions about a device: its modes, feature values, speaker set-up,
 * decoder states, flags and the preferred wave device. A typical device query asks GetFeature for
 * an interface, holds it in a ComRef, reads through it and turns a missing object or a failed call
 * into FALSE. Templates let the device and endpoint overloads share one body, while the parent
 * queries go through AdapterFeature to the endpoint's adapter. Nothing is kept between calls.
 */
#include "console/framework/device_utilities.h"

#include "console/framework/reg_api.h"
#include "console/framework/spk_config.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_ref.h"
#include "platform/com/com_runtime.h"
#include "platform/coreaudio/core_audio_present.h"
#include "platform/coreaudio/mmdeviceapi.h"
#include "platform/winmm/mmsystem.h"

BOOL IsCoreAudioPresent() { return CoreAudioEnumeratorCreatable() ? TRUE : FALSE; }

UINT MapValue4To3(UINT v) { return v == 4 ? 3 : 2; }
// Reverses MapValue4To3 for 4 and 2: 4 goes to 3 and back to 4, and 2 stays 2 both ways. Other
// inputs end up as 2.
UINT MapValue3To4(UINT v) { return v == 3 ? 4 : 2; }
UINT MapValue01Else2(UINT v) { return v <= 1 ? v : 2; }
UINT MapValue0To2Else3(UINT v) { return v == 0 ? 2 : v == 1 ? 1 : 3; }
// Reverses MapValue0To2Else3 for 0 to 2: 0 goes to 2 and back to 0, 1 stays 1, and 2 goes to 3 and
// back to 2.
UINT MapValue2To0(UINT v) { return v == 1 ? 1 : v == 2 ? 0 : 2; }
// Out-of-range values fall to 0 here but to 2 in MapValue01Else2: 7 gives 0 here and 2 there.
UINT MapValue012Else0(UINT v) { return v <= 2 ? v : 0; }
BOOL IsValueOne(UINT v) { return v == 1; }
BOOL IsNonZero(UINT v) { return v != 0; }

// 65535 is the answer for an index past the table, so callers must test for it before using the
// rate.
UINT SampleRateFromIndex(UINT index)
{
    static constexpr UINT kRates[] = {11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 96000, 192000};
    return index < std::size(kRates) ? kRates[index] : 65535;
}

UINT BitDepthFromIndex(UINT index) { return index == 0 ? 16 : index == 1 ? 24 : 65535; }

// This table has its own numbering: index 2 is 48000 here but 16000 in SampleRateFromIndex, so an
// index for one must not be passed to the other.
UINT SampleRateFromIndex5(UINT index)
{
    static constexpr UINT kRates[] = {22050, 44100, 48000, 96000, 192000};
    return index < std::size(kRates) ? kRates[index] : 65535;
}

// config is written only when a table row has exactly this GUID; on failure it keeps its old
// value.
HRESULT SpeakerConfigFromGuid(const GUID* guid, int* config)
{
    if (!guid || !config) return E_FAIL;
    for (const SpeakerConfigRow& row : SpeakerConfigTable)
        if (row.guid == *guid) {
            *config = row.consoleConfig;
            return S_OK;
        }
    return E_FAIL;
}

namespace {

// The first index that GetModeAt refuses ends the list. A mode whose flag cannot be read is passed
// over, and any flag other than 0 counts: flags 1, 0 and 5 give 2. The caller must pass a modes
// reference that is not empty.
BOOL CountModes(const ComRef<IKVDeviceMode>& modes, UINT* count)
{
    *count = 0;
    GUID mode;
    for (UINT i = 0; SUCCEEDED(modes->GetModeAt(i, &mode)); ++i) {
        DWORD flag = 0;
        if (SUCCEEDED(modes->QueryMode(mode, &flag)) && flag != 0) ++*count;
    }
    return TRUE;
}

// The feature from the endpoint's adapter; empty when the adapter or feature is missing.
template <class T>
ComRef<T> AdapterFeature(IKVEndpoint* endpoint, REFIID iid)
{
    ComRef<IKVAdapter> adapter;
    if (!endpoint || FAILED(adapter.Received(endpoint->GetAdapter(adapter.Out()))) || !adapter) return {};
    ComRef<T> feature;
    feature.Received(adapter->GetFeature(iid, feature.OutVoid()));
    return feature;
}

BOOL ReadFeatureValue(const ComRef<IFeature>& feature, GUID key, DWORD* out)
{
    // Takes an empty reference, so callers can pass on the result of a lookup that found nothing.
    if (!feature) return FALSE;
    return SUCCEEDED(feature->GetValue(key, out));
}

template <class Source>
BOOL SpeakerConfigOf(Source* source, int* config)
{
    ComRef<IKVSpeakerCtrl> speakers;
    if (!source || FAILED(speakers.Received(source->GetFeature(IID_KIVASpeakerCtrl, speakers.OutVoid()))) || !speakers)
        return FALSE;
    UINT current = 0;
    SpeakerConfigInfo info{};
    // The chain goes from the current index to its info and from the info's GUID to the console's
    // own number; config is written only if every step succeeds.
    return SUCCEEDED(speakers->GetCurrentConfig(&current)) && SUCCEEDED(speakers->GetConfigInfo(current, &info)) &&
           SUCCEEDED(SpeakerConfigFromGuid(&info.guid, config));
}

// The return value says whether the state could be read, and on says what it is: TRUE with *on
// FALSE is a decoder that is present but off. Only the value 1 counts as on, and on may be null.
template <class Source>
BOOL DecoderOn(Source* device, REFIID iid, BOOL* on)
{
    ComRef<IKVDecoderState> decoder;
    if (!device || FAILED(decoder.Received(device->GetFeature(iid, decoder.OutVoid()))) || !decoder) return FALSE;
    DWORD value = 0;
    const HRESULT hr = decoder->GetState(&value);
    if (FAILED(hr)) return FALSE;
    if (on) *on = value == 1;
    return TRUE;
}

}  // namespace

// On FALSE count is left untouched, which CConsoleDeviceMgr::ReadConfig relies on.
BOOL CountFlaggedEntries(IKVApi* device, UINT* count)
{
    ComRef<IKVDeviceMode> modes;
    if (!device || !count || FAILED(modes.Received(device->GetFeature(IID_IKVDeviceMode, modes.OutVoid()))) || !modes)
        return FALSE;
    return CountModes(modes, count);
}

BOOL CountFlaggedEntriesOfParent(IKVEndpoint* endpoint, UINT* count)
{
    const ComRef<IKVDeviceMode> modes = AdapterFeature<IKVDeviceMode>(endpoint, IID_IKVDeviceMode);
    if (!modes || !count) return FALSE;
    return CountModes(modes, count);
}

BOOL QueryDeviceFeature(IKVApi* device, GUID key, DWORD* out)
{
    ComRef<IFeature> feature;
    if (!device || FAILED(feature.Received(device->GetFeature(IID_IFeature, feature.OutVoid())))) return FALSE;
    return ReadFeatureValue(feature, key, out);
}

BOOL QueryParentFeature(IKVEndpoint* endpoint, GUID key, DWORD* out)
{
    if (!endpoint) return FALSE;
    ComRef<IFeature> feature = AdapterFeature<IFeature>(endpoint, IID_IFeature);
    // The endpoint's own feature is asked only when the adapter supplies none. If the adapter has
    // the feature but cannot read the key, the query fails without trying the endpoint.
    if (!feature && FAILED(feature.Received(endpoint->GetFeature(IID_IFeature, feature.OutVoid())))) return FALSE;
    return ReadFeatureValue(feature, key, out);
}

BOOL GetSpeakerConfig(IKVApi* device, int* config) { return SpeakerConfigOf(device, config); }
BOOL GetSpeakerConfig(IKVEndpoint* endpoint, int* config) { return SpeakerConfigOf(endpoint, config); }
BOOL GetDolbyState(IKVApi* device, BOOL* on) { return DecoderOn(device, IID_KIVADolby, on); }
BOOL GetDtsState(IKVApi* device, BOOL* on) { return DecoderOn(device, IID_KIVADTS, on); }
BOOL GetDolbyState(IKVEndpoint* endpoint, BOOL* on) { return DecoderOn(endpoint, IID_KIVADolby, on); }
BOOL GetDtsState(IKVEndpoint* endpoint, BOOL* on) { return DecoderOn(endpoint, IID_KIVADTS, on); }

namespace {
// second selects flag B over flag A. As with the decoders, only 1 reads as on, and on may be null.
BOOL ReadFlag(IKVFlagPair* feature, bool second, BOOL* on)
{
    if (!feature) return FALSE;
    DWORD value = 0;
    if (FAILED(second ? feature->GetFlagB(&value) : feature->GetFlagA(&value))) return FALSE;
    if (on) *on = value == 1;
    return TRUE;
}
}  // namespace

BOOL GetFeatureFlagA(IKVFlagPair* feature, BOOL* on) { return ReadFlag(feature, false, on); }
BOOL GetFeatureFlagB(IKVFlagPair* feature, BOOL* on) { return ReadFlag(feature, true, on); }
// Any nonzero BOOL is reduced to 1 first, because ReadFlag takes only 1 as on.
BOOL SetFeatureFlagA(IKVFlagPair* feature, BOOL on) { return feature && SUCCEEDED(feature->SetFlagA(on != 0)); }
BOOL SetFeatureFlagB(IKVFlagPair* feature, BOOL on) { return feature && SUCCEEDED(feature->SetFlagB(on != 0)); }

BOOL ComGetTypeGuid(IKVEndpoint* endpoint, GUID* out) { return endpoint && SUCCEEDED(endpoint->GetType(out)); }

BOOL GetComObjectIdString(IKVEndpoint* object, LPWSTR buffer, UINT chars)
{
    // A size of 0 or past 0x7FFFFFFF copies nothing, so it is no success either.
    if (!object || !buffer || chars == 0 || chars > 0x7FFFFFFF) return FALSE;
    DWORD unused = 0;
    LPWSTR id = nullptr;
    if (FAILED(object->GetId(&unused, &id)) || !id) return FALSE;
    // An id too long for the buffer is cut and still counts as success.
    WideCopyBounded(buffer, chars, id);
    // GetId hands over the string's memory, so it is freed here once copied.
    CoTaskMemFree(id);
    return TRUE;
}

// Tells whether text contains the bracketed tag of name. In "Card [AB12]" the brackets stand at 5
// and 10, so 10 - 5 - 1 = 4 characters lie between them, the one length accepted. The search uses
// everything from the bracket to the end of name, so words after the tag must match too, and case
// counts.
BOOL MatchBracketTag(LPCWSTR name, LPCWSTR text)
{
    if (!name || !text) return FALSE;
    const std::u16string_view n(name);
    const size_t open = n.find(u'[');
    if (open == std::u16string_view::npos) return FALSE;
    const size_t close = n.find(u']', open);
    if (close == std::u16string_view::npos || close - open - 1 != 4) return FALSE;
    return std::u16string_view(text).find(n.substr(open)) != std::u16string_view::npos;
}

// kind 0 is playback and 1 is recording. Returns 0 when a device is found, 2 when none is or kind
// is 2, and 3 for a larger kind. index and name may each be null; name needs room for MAXPNAMELEN
// characters. Both are written only on success.
int GetPreferredWaveDevice(UINT kind, UINT* index, LPWSTR name)
{
    if (kind > 2) return 3;
    if (kind == 2) return 2;
    const bool out = kind == 0;
    // Playback and recording use different caps structures and calls; this hides the difference
    // and yields just the name.
    auto capsName = [out](UINT device, WCHAR* text) {
        if (out) {
            WAVEOUTCAPSW caps{};
            if (waveOutGetDevCapsW(device, &caps, sizeof caps) != MMSYSERR_NOERROR) return false;
            WideCopyBounded(text, MAXPNAMELEN, caps.szPname);
        } else {
            WAVEINCAPSW caps{};
            if (waveInGetDevCapsW(device, &caps, sizeof caps) != MMSYSERR_NOERROR) return false;
            WideCopyBounded(text, MAXPNAMELEN, caps.szPname);
        }
        return true;
    };
    DWORD preferred = 0, flags = 0;
    const MMRESULT asked = out ? waveOutMessage(reinterpret_cast<HWAVEOUT>(static_cast<UINT_PTR>(WAVE_MAPPER)),
                                                DRVM_MAPPER_PREFERRED_GET, reinterpret_cast<DWORD_PTR>(&preferred),
                                                reinterpret_cast<DWORD_PTR>(&flags))
                               : waveInMessage(reinterpret_cast<HWAVEIN>(static_cast<UINT_PTR>(WAVE_MAPPER)),
                                               DRVM_MAPPER_PREFERRED_GET, reinterpret_cast<DWORD_PTR>(&preferred),
                                               reinterpret_cast<DWORD_PTR>(&flags));
    WCHAR text[MAXPNAMELEN] = {};
    // The mapper's answer counts only if that device's name can also be read; otherwise the
    // registry is tried.
    if (asked == MMSYSERR_NOERROR && capsName(preferred, text)) {
        if (index) *index = preferred;
        if (name) WideCopyBounded(name, MAXPNAMELEN, text);
        return 0;
    }
    WCHAR wanted[MAXPNAMELEN] = {};
    // The fallback is the device name stored for the sound mapper in the user's registry; a
    // missing or empty name means there is no preference.
    if (!CRegApi(HKEY_CURRENT_USER).QueryString(u"Software\\Microsoft\\Multimedia\\Sound Mapper", out ? u"Playback" : u"Record",
                                                u"", wanted, sizeof wanted, TRUE) || !wanted[0])
        return 2;
    const UINT count = out ? waveOutGetNumDevs() : waveInGetNumDevs();
    for (UINT device = 0; device < count; ++device) {
        // The names must be equal to the letter, and the first of several devices with the same
        // name wins.
        if (capsName(device, text) && std::u16string_view(text) == std::u16string_view(wanted)) {
            if (index) *index = device;
            if (name) WideCopyBounded(name, MAXPNAMELEN, text);
            return 0;
        }
    }
    return 2;
}
