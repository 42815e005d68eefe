/*
 * Fixes the binary contract between the consoles and the device-control server: GUIDs that name
 * objects and settings, numeric event codes, records of fixed layout, and abstract COM interfaces
 * whose methods are found by position. A client starts at a device or endpoint enumerator, takes a
 * card or endpoint from it and asks that object's GetFeature for an interface by IID. The Studio
 * objects lie further on, behind a feature list whose objects lead to levels, sends and effects.
 * Changes come back through sinks that the client registers and the server calls. Method order,
 * parameter types and field offsets are therefore the interface itself and must not be rearranged.
 */
#pragma once
// The device-control server's interfaces, records and event codes as its clients call them: the header the
// server ships to the consoles. Slots no client calls are kept as placeholders so the used ones stay at
// their positions; the server answers them with E_NOTIMPL.
#include <cstddef>

#include "platform/com/unknown.h"

// inline constexpr lets every source file that includes this header share one definition of each
// identifier, so no separate source file has to define them.
inline constexpr CLSID CLSID_KIVAServer{0x06DE7160, 0xFCD9, 0x40EE, {0xBD, 0x0C, 0x65, 0xFE, 0x5A, 0x70, 0xA6, 0x98}};
inline constexpr CLSID CLSID_KIVAEndpointEnum{0x1155AB2C, 0x0D17, 0x4CA5, {0x8D, 0x9D, 0xD7, 0xE3, 0x91, 0xE6, 0x98, 0x54}};

// An IID stands for one exact method table. Reordering, adding or retyping methods under an
// unchanged IID would leave clients built earlier calling the wrong slots. The spelling of the
// constant does not always follow the interface: IID_KIVADolby belongs to IKVDolby and
// IID_KIVAHOLO3 to IKVHOLO3.
inline constexpr IID IID_IKVDeviceEnum{0x3E47F87F, 0x6DB2, 0x4C3F, {0x9C, 0x54, 0x54, 0xC0, 0x2A, 0x93, 0x95, 0xF3}};
inline constexpr IID IID_IKVEndpointEnum{0xB63046B3, 0x39B0, 0x4A9A, {0x88, 0x1C, 0x9D, 0x54, 0x60, 0x57, 0xD9, 0xC8}};
inline constexpr IID IID_INotifySource{0x4E953B53, 0x09B5, 0x4EEB, {0xB4, 0x1B, 0xF9, 0x4C, 0x59, 0x0D, 0x27, 0x36}};
inline constexpr IID IID_INotifySink{0x6CB33A03, 0xF351, 0x4C59, {0x90, 0x89, 0xAE, 0x18, 0x1E, 0xAC, 0x6B, 0x43}};
inline constexpr IID IID_IFeatureState{0x206FF35C, 0xB244, 0x451A, {0xAE, 0xBE, 0x0F, 0x4B, 0xA9, 0x2E, 0xE9, 0xDF}};
inline constexpr IID IID_IFeature{0x8659DEDD, 0xDB64, 0x4735, {0xB4, 0x94, 0x0D, 0xF1, 0xFB, 0x22, 0xF3, 0x77}};
inline constexpr IID IID_IKVDeviceMode{0x782B6622, 0xCB27, 0x43DE, {0x8E, 0x3D, 0x13, 0x4D, 0x08, 0x23, 0x60, 0x3C}};
inline constexpr IID IID_IKVClaim{0x201F73FE, 0xA5E1, 0x4015, {0x95, 0x7B, 0x5D, 0xC7, 0x4C, 0x8D, 0x6E, 0xDB}};
inline constexpr IID IID_IKVEQ{0x825162D9, 0x8507, 0x42B0, {0xB8, 0x22, 0xEC, 0xD7, 0x3D, 0x79, 0x8F, 0xE4}};
inline constexpr IID IID_IKVEQPresetsW{0x6B258F1E, 0xBB31, 0x4AE0, {0xBE, 0x3C, 0x79, 0xB3, 0x47, 0x3A, 0x6F, 0xD1}};
inline constexpr IID IID_IKVORBEnvironment{0xC140B58B, 0x6F84, 0x41D8, {0x87, 0xAF, 0x71, 0x07, 0x37, 0x0D, 0x4E, 0x76}};
inline constexpr IID IID_KIVADolby{0x78075F27, 0x6641, 0x49B0, {0x8F, 0x81, 0x6B, 0x87, 0x47, 0xA0, 0x62, 0x74}};
inline constexpr IID IID_IKVDigitalBoost{0x04E4FEDD, 0xECE2, 0x43E6, {0xA5, 0xF4, 0xC6, 0x0C, 0x02, 0x07, 0x1B, 0x52}};
inline constexpr IID IID_KIVADTS{0x678B4B3B, 0x6E1F, 0x4FCB, {0x82, 0xA6, 0x43, 0xF4, 0x15, 0x8C, 0x1B, 0xD5}};
inline constexpr IID IID_IKVBassBoost{0x366E47F2, 0x4826, 0x4B70, {0xB3, 0xF3, 0xD4, 0x5E, 0xB7, 0xD9, 0xBE, 0x77}};
inline constexpr IID IID_IKVBassManagement{0xB140AF69, 0x5F08, 0x44B9, {0xB0, 0x33, 0xD9, 0x47, 0x27, 0xFA, 0x33, 0xCB}};
inline constexpr IID IID_IKVSubWooferGain{0x19A10F22, 0x0086, 0x4ED4, {0xAC, 0xE2, 0x47, 0x81, 0xF1, 0xC8, 0x00, 0xB3}};
inline constexpr IID IID_IKVGlintizer{0x36F354C3, 0x6ABA, 0x4153, {0xBF, 0xDA, 0x8C, 0x9A, 0x15, 0xA4, 0x88, 0x1A}};
inline constexpr IID IID_IKVAGC{0x1B10F7AC, 0x578A, 0x4E53, {0xA8, 0xA8, 0x48, 0x6A, 0xA4, 0x6B, 0x9D, 0xC3}};
inline constexpr IID IID_IKVBitAccurate{0x82C4C921, 0x92FA, 0x4053, {0x85, 0xFF, 0x19, 0xF3, 0xEE, 0x03, 0xE3, 0x7C}};
inline constexpr IID IID_IKVBitMatchToggle{0x4FBF8CA6, 0x1DDB, 0x4733, {0xA8, 0x88, 0x12, 0x1A, 0xDC, 0xE2, 0x4C, 0x83}};
inline constexpr IID IID_KIVASpeakerCtrl{0x764D8FF3, 0x530C, 0x4417, {0xA2, 0x88, 0x4A, 0x1E, 0x06, 0x28, 0x47, 0x11}};
inline constexpr IID IID_IKVSpeakerItems{0xB6EF73A8, 0x5790, 0x4437, {0x90, 0x03, 0xFD, 0x42, 0x26, 0xEA, 0x63, 0x88}};
inline constexpr IID IID_KIVASpkConfig2{0x62516197, 0xCB95, 0x42E2, {0x8C, 0x02, 0x22, 0x68, 0xE5, 0xF1, 0x67, 0x96}};
inline constexpr IID IID_KIVASpkConfigExt{0xE833C70C, 0x1C9F, 0x43DA, {0xA6, 0xBD, 0x05, 0x00, 0x1C, 0x83, 0xD8, 0xA0}};
inline constexpr IID IID_IKVHeadphoneCtrl{0x632F5ECF, 0x6CA5, 0x46FA, {0xBF, 0xFF, 0x33, 0xAF, 0xA0, 0xCD, 0xDF, 0x5D}};
inline constexpr IID IID_IKVMixerFx{0x092A9A37, 0xD6DF, 0x43D2, {0x9C, 0xB5, 0xA8, 0x17, 0x8A, 0xDC, 0x54, 0x94}};
inline constexpr IID IID_KIVAMixerRegPath{0x65089348, 0x19E2, 0x4F21, {0xBD, 0xD7, 0xA1, 0x8C, 0xE3, 0xAC, 0x75, 0x42}};
inline constexpr IID IID_IKVMicMix{0x7F720657, 0xDFA1, 0x47D2, {0x91, 0xD8, 0xFD, 0x7F, 0x21, 0x7F, 0xE3, 0xDD}};
inline constexpr IID IID_IKVPerformance{0x14E2617B, 0xB8F7, 0x4790, {0xA6, 0x95, 0xF6, 0x91, 0xF9, 0xEE, 0xD2, 0x84}};
inline constexpr IID IID_IKVPerformanceFlags{0x91C16BCF, 0xC3A5, 0x4C71, {0xB1, 0x1D, 0xF8, 0xD2, 0xDD, 0x01, 0x71, 0xF4}};
inline constexpr IID IID_IKVRedirect{0x7510ECA5, 0x86FE, 0x42ED, {0x8D, 0xEA, 0x2F, 0xD0, 0x2C, 0x0C, 0xEA, 0x78}};
// The 8-bit presets have their own IID beside IID_IKVEQPresetsW because the key, name and Save
// parameters differ. A pointer obtained with one IID and called through the other type would pass
// the wrong arguments.
inline constexpr IID IID_IKVEQPresetsA{0x87807E97, 0x1C34, 0x482D, {0x8F, 0x34, 0x2F, 0xA8, 0xEA, 0x85, 0x19, 0xF7}};
inline constexpr IID IID_IKVORBPresetList{0xA15E92D1, 0xB71C, 0x45A2, {0x8E, 0x80, 0x62, 0xD5, 0x36, 0xC6, 0x2E, 0x21}};
inline constexpr IID IID_IKVORBPresetsA{0x8A2B077F, 0x3EF5, 0x4185, {0xBB, 0xD0, 0xE8, 0xFD, 0x94, 0xF7, 0xED, 0xAE}};
// The ORB configuration the preset interfaces accept.
inline constexpr GUID KIVA_ORB_CONFIG{0x94FD0699, 0xDB8D, 0x4D32, {0x9C, 0x4A, 0x0C, 0x65, 0xAF, 0x32, 0x71, 0x15}};
inline constexpr IID IID_KIVAUpmixList{0x24A019C9, 0xCC42, 0x4D0A, {0xB2, 0xB6, 0xC9, 0xB9, 0x36, 0x63, 0x4D, 0x08}};
inline constexpr IID IID_KIVAHOLO3{0x896811BE, 0xF919, 0x4F41, {0x86, 0x2C, 0x15, 0xE9, 0xFC, 0xBD, 0x82, 0x38}};
inline constexpr IID IID_KIVAStereoWidening{0x96E3DF49, 0x28A1, 0x4E85, {0xA3, 0xD4, 0xB6, 0x82, 0x23, 0xC9, 0x0E, 0x1F}};
inline constexpr IID IID_KIVAPN3D{0x46BE9BDA, 0x44FB, 0x4622, {0x82, 0x38, 0x3C, 0x56, 0x81, 0x02, 0xF5, 0x69}};
inline constexpr IID IID_KIVAJackEnum{0x53C2CF48, 0x1FD7, 0x48C4, {0xBC, 0xF7, 0x1D, 0xD5, 0x3F, 0x4C, 0x6D, 0xB2}};
inline constexpr IID IID_KIVAJackInfo{0xDCF9BFD6, 0x4D95, 0x4954, {0xA9, 0xDB, 0xF5, 0x43, 0x8B, 0x46, 0xAD, 0xE2}};
inline constexpr IID IID_KIVAJackFunction{0x6B1919B5, 0x3149, 0x4393, {0xAA, 0x5F, 0xB5, 0xEC, 0x50, 0xD3, 0x1F, 0x91}};
inline constexpr IID IID_KIVAJackRecord{0xC88904D9, 0x8DB9, 0x4AFA, {0x94, 0x13, 0xD4, 0x60, 0x91, 0x6E, 0x66, 0x2F}};
inline constexpr IID IID_KIVASpdif{0x2D421B31, 0x8E88, 0x4909, {0xA4, 0xE2, 0xCD, 0xC1, 0x24, 0x1F, 0xFB, 0x1E}};
inline constexpr IID IID_IKVMixerAccess{0xD284BEE9, 0x134B, 0x4538, {0x91, 0x8E, 0xB7, 0x74, 0x3E, 0xB3, 0xDE, 0x93}};
// The card's event registration for forwarding sinks, the sink it calls, and the one event class it offers
// (every event of the card).
inline constexpr IID IID_IKVDeviceEvents{0x9C9EE493, 0x8946, 0x4B29, {0xBE, 0x3D, 0x78, 0x00, 0xA2, 0x7C, 0x36, 0x90}};
inline constexpr IID IID_IKVDeviceEventSink{0x68B136DD, 0x5AB0, 0x4B0B, {0xAA, 0x10, 0xFC, 0x73, 0x93, 0xF6, 0x2B, 0x5D}};
// This is the value for the eventClass argument of IKVDeviceEvents::Register, and the one to
// compare with what IKVEventClass::GetId returns.
inline constexpr GUID KIVA_EVENT_CLASS_CARD{0xB271DD7D, 0x4D40, 0x47DD, {0x90, 0xEA, 0x28, 0xAA, 0xFE, 0xAB, 0x7D, 0x58}};
inline constexpr IID IID_IKVFeatureList{0xE2255214, 0x89EA, 0x4713, {0x8D, 0xAE, 0x8B, 0x30, 0x53, 0x84, 0xCF, 0x0D}};
// A Studio feature object (effect slot, source, MONITOR) asked for as a source.
inline constexpr IID IID_IKVSource{0x9C287600, 0xBDBF, 0x4A5A, {0xA2, 0x22, 0x53, 0xB5, 0x64, 0xA2, 0x2D, 0x0F}};
inline constexpr IID IID_IKVChannelLevel{0xD00F0ED4, 0x1644, 0x4058, {0xBC, 0xC5, 0x79, 0x08, 0x78, 0xBC, 0x2D, 0x14}};
inline constexpr IID IID_IKVSourceControl{0x95EA15E2, 0x49A9, 0x4203, {0x85, 0xF9, 0x51, 0x78, 0xFD, 0x9C, 0x43, 0x19}};
inline constexpr IID IID_IKVPairList{0x5758521D, 0x69F2, 0x499E, {0xA5, 0x65, 0x91, 0x5B, 0x44, 0xC8, 0x76, 0x3E}};
inline constexpr IID IID_IKVMonitorChannel{0x6EED66C0, 0xF183, 0x4617, {0xB2, 0x59, 0xE7, 0x76, 0xD6, 0xBF, 0x75, 0x07}};

// Properties: a MIDI source's instrument names (a source's method 16), an effect's option flag (the effect's
// method 4).
inline constexpr GUID KIVA_PROPERTY_MIDI_INFO{0x69CEA961, 0x3D39, 0x4A65, {0xB5, 0x60, 0x35, 0x48, 0xC9, 0x35, 0xCC, 0x3F}};
inline constexpr GUID KIVA_PROPERTY_EFFECT_OPTION{0x9A433309, 0x3344, 0x4F20, {0x98, 0xE5, 0x31, 0xB3, 0xF5, 0x50, 0x43, 0x0B}};

// The Studio effect types (identities of the server's effect-type records) and their parameter map blocks.
inline constexpr GUID KIVA_EFFECT_REVERB{0x5C1A0E00, 0x0D0D, 0x4E5E, {0x80, 0x02, 0x44, 0x43, 0x53, 0x00, 0x00, 0x00}};
// The ten effect types are numbered in two places at once, the low byte of the first group and the
// last byte: chorus is 0x5C1A0E01 ending in 0x01, echo 0x5C1A0E08 ending in 0x08. A further type
// has to advance both to keep the pattern.
inline constexpr GUID KIVA_EFFECT_CHORUS{0x5C1A0E01, 0x0D0D, 0x4E5E, {0x80, 0x02, 0x44, 0x43, 0x53, 0x00, 0x00, 0x01}};
inline constexpr GUID KIVA_EFFECT_FLANGER{0x5C1A0E02, 0x0D0D, 0x4E5E, {0x80, 0x02, 0x44, 0x43, 0x53, 0x00, 0x00, 0x02}};
inline constexpr GUID KIVA_EFFECT_PITCH{0x5C1A0E03, 0x0D0D, 0x4E5E, {0x80, 0x02, 0x44, 0x43, 0x53, 0x00, 0x00, 0x03}};
inline constexpr GUID KIVA_EFFECT_AUTOWAH{0x5C1A0E04, 0x0D0D, 0x4E5E, {0x80, 0x02, 0x44, 0x43, 0x53, 0x00, 0x00, 0x04}};
inline constexpr GUID KIVA_EFFECT_VOCAL{0x5C1A0E05, 0x0D0D, 0x4E5E, {0x80, 0x02, 0x44, 0x43, 0x53, 0x00, 0x00, 0x05}};
inline constexpr GUID KIVA_EFFECT_DISTORTION{0x5C1A0E06, 0x0D0D, 0x4E5E, {0x80, 0x02, 0x44, 0x43, 0x53, 0x00, 0x00, 0x06}};
inline constexpr GUID KIVA_EFFECT_BANDEQ{0x5C1A0E07, 0x0D0D, 0x4E5E, {0x80, 0x02, 0x44, 0x43, 0x53, 0x00, 0x00, 0x07}};
inline constexpr GUID KIVA_EFFECT_ECHO{0x5C1A0E08, 0x0D0D, 0x4E5E, {0x80, 0x02, 0x44, 0x43, 0x53, 0x00, 0x00, 0x08}};
inline constexpr GUID KIVA_EFFECT_COMPRESSOR{0x5C1A0E09, 0x0D0D, 0x4E5E, {0x80, 0x02, 0x44, 0x43, 0x53, 0x00, 0x00, 0x09}};
// The blocks follow the order of the effect types above but carry no running number, so a block
// cannot be computed from its type and needs a table that pairs them. The type GUID goes to
// Accepts and LoadEffect, the block GUID to IKVEffect::GetBlock.
inline constexpr GUID KIVA_BLOCK_REVERB{0x4EC837BF, 0xBD29, 0x42AC, {0xA9, 0xC8, 0xD1, 0x5D, 0x9F, 0x23, 0x2F, 0x1A}};
inline constexpr GUID KIVA_BLOCK_CHORUS{0x226CE2D3, 0x35D2, 0x405B, {0xA9, 0x73, 0xD1, 0xC9, 0xBA, 0x65, 0xC7, 0x75}};
inline constexpr GUID KIVA_BLOCK_FLANGER{0xF8ED963E, 0xF288, 0x4D19, {0x87, 0x3B, 0x72, 0x22, 0x82, 0x79, 0x10, 0xC5}};
inline constexpr GUID KIVA_BLOCK_PITCH{0x11F15832, 0x1E3D, 0x4C48, {0xB5, 0xD1, 0x72, 0xD0, 0x38, 0x5B, 0x10, 0x74}};
inline constexpr GUID KIVA_BLOCK_AUTOWAH{0x7FFF5055, 0xCEEC, 0x4455, {0x97, 0xE2, 0xA9, 0xD6, 0x7C, 0x25, 0x08, 0x9A}};
inline constexpr GUID KIVA_BLOCK_VOCAL{0xC0B85D76, 0x602A, 0x4286, {0x9F, 0x3C, 0x15, 0xBA, 0xBC, 0x79, 0xDB, 0x37}};
inline constexpr GUID KIVA_BLOCK_DISTORTION{0x76B21F89, 0x885D, 0x4468, {0xA5, 0x15, 0x70, 0xE5, 0xFC, 0x07, 0x95, 0xC0}};
inline constexpr GUID KIVA_BLOCK_BANDEQ{0x8EF86349, 0x11E6, 0x4370, {0x9E, 0x60, 0x5A, 0x53, 0x3B, 0x51, 0xBD, 0x2F}};
inline constexpr GUID KIVA_BLOCK_ECHO{0x1CAE73F4, 0x9199, 0x4F76, {0x81, 0x03, 0x5B, 0xE4, 0x31, 0x01, 0x9B, 0xDB}};
inline constexpr GUID KIVA_BLOCK_COMPRESSOR{0xB2774EAE, 0x6AE6, 0x41C0, {0xAD, 0x8C, 0x05, 0x57, 0xB0, 0xE4, 0x8E, 0xFB}};

// Feature keys of IFeature.
inline constexpr GUID KIVA_KEY_ACCEPTANCE{0x0C7E5FF4, 0x9C5B, 0x4AF8, {0x82, 0x34, 0x49, 0xCB, 0xB8, 0x3E, 0x60, 0x82}};
// These keys are passed by value to IFeature::GetValue, which answers each with a single DWORD.
inline constexpr GUID KIVA_KEY_JACKTEST{0xCC143DD3, 0xB854, 0x40C4, {0xB4, 0xD1, 0x97, 0x0A, 0x05, 0xA6, 0xC5, 0xA7}};
inline constexpr GUID KIVA_KEY_LOGO{0xF09A3BBF, 0x385F, 0x476F, {0xB0, 0x81, 0x03, 0x92, 0x41, 0xBB, 0xF5, 0x0F}};
inline constexpr GUID KIVA_KEY_REDIRECT{0x71BD9B30, 0x6996, 0x4BC9, {0x8E, 0xE3, 0xB7, 0x04, 0xCC, 0x0D, 0x82, 0x51}};
inline constexpr GUID KIVA_KEY_MULTICHANNEL_RATES{0x9C7F2005, 0x2BE5, 0x4BE5, {0xAC, 0xF6, 0x11, 0xEA, 0x6C, 0x92, 0xC9, 0x11}};
inline constexpr GUID KIVA_KEY_EXTRA_RATES{0xC3E11C7E, 0x6357, 0x4741, {0xB6, 0x53, 0xC0, 0xFD, 0x30, 0xEC, 0xBB, 0xB5}};

// Device modes, in the mode picker's dial order.
inline constexpr GUID KIVA_MODE_LEISURE{0xCDB16F3D, 0xD626, 0x4378, {0xAB, 0x48, 0x07, 0x16, 0xB3, 0x52, 0x93, 0xE1}};
inline constexpr GUID KIVA_MODE_STUDIO{0x20CB2D30, 0xF0DB, 0x498A, {0x8F, 0x0D, 0xD5, 0x88, 0x7C, 0xB6, 0x67, 0xB8}};
inline constexpr GUID KIVA_MODE_ARCADE{0x8440F1CE, 0xE79B, 0x4D09, {0x86, 0x96, 0xDF, 0x5D, 0x46, 0xAE, 0xFB, 0xA5}};

// Server results beyond the common ones.
// The speaker configurations by identifier, as the server stores them (some second and third groups look
// unusual; they are kept).
inline constexpr GUID KIVA_SPKCFG_STEREO{0x59639116, 0x11D1, 0xD955, {0xA0, 0x00, 0x9D, 0x9D, 0x73, 0x7F, 0x8E, 0xC9}};
inline constexpr GUID KIVA_SPKCFG_HEADPHONES{0x8C0F8B81, 0x11D1, 0xDE1A, {0x45, 0x44, 0x24, 0xB7, 0x00, 0x00, 0x54, 0x53}};
inline constexpr GUID KIVA_SPKCFG_OTHER{0x4F20B661, 0x11D2, 0x4187, {0x80, 0x00, 0x62, 0x82, 0x9C, 0x2C, 0x85, 0x48}};
// Compare speaker configurations over the whole GUID. Stereo, quad and 5.1 share the second group
// and the last eight bytes and differ only in the first and third groups.
inline constexpr GUID KIVA_SPKCFG_QUAD{0x9D74D2A0, 0x11D1, 0xDAE5, {0xA0, 0x00, 0x9D, 0x9D, 0x73, 0x7F, 0x8E, 0xC9}};
inline constexpr GUID KIVA_SPKCFG_FIVE_ONE{0xB591EC40, 0x11D1, 0xDBC3, {0xA0, 0x00, 0x9D, 0x9D, 0x73, 0x7F, 0x8E, 0xC9}};
inline constexpr GUID KIVA_SPKCFG_SIX_ONE{0x1B2D3721, 0x11D6, 0x5795, {0xD0, 0x00, 0x86, 0x9C, 0xD7, 0x3B, 0x8E, 0xB7}};
inline constexpr GUID KIVA_SPKCFG_SEVEN_ONE{0x48FCFB81, 0x480E, 0x11D7, {0x9C, 0x86, 0x00, 0xD0, 0xB7, 0x8E, 0x3B, 0xD7}};
inline constexpr GUID KIVA_SPKCFG_QUAD_SIDE{0xA726A544, 0x7752, 0x401C, {0x8B, 0x45, 0x22, 0x9B, 0xCD, 0x3D, 0xAC, 0x83}};
inline constexpr GUID KIVA_SPKCFG_FIVE_ONE_SIDE{0x19FE276B, 0xD009, 0x4141, {0xB0, 0x6C, 0xFD, 0x73, 0xC8, 0x58, 0x7C, 0xE0}};
inline constexpr GUID KIVA_SPKCFG_SIX_ONE_SIDE{0xF1972D70, 0xF5E3, 0x4AB7, {0xA9, 0x8B, 0xF5, 0xE2, 0x7F, 0xAE, 0xEF, 0x11}};

// 0x80070103 is the Win32 error 259 (0x103) wrapped as an HRESULT. The cast makes the unsigned
// literal the negative value that FAILED() tests for; it ends an enumeration rather than reporting
// a fault.
inline constexpr HRESULT KIVA_E_NO_MORE_ITEMS = static_cast<HRESULT>(0x80070103);
// The same wrapping of Win32 error 1167 (0x48F).
inline constexpr HRESULT KIVA_E_DEVICE_NOT_CONNECTED = static_cast<HRESULT>(0x8007048F);

// Event codes (the event argument of INotifySink::Notify).
enum : UINT {
    // The codes are listed by subject rather than by value: 2068, 2079, 2080 and 2084 come after
    // 4098. Before adding one, search the whole list for its number, since a repeated enumerator
    // value compiles without complaint.
    KIVASPI_EVENT_HEADPHONE = 2049,
    KIVASPI_EVENT_SPDIF_OUT = 2052,
    KIVASPI_EVENT_ACTIVITY_UPMIX = 2053,
    KIVASPI_EVENT_ACTIVITY_DOLBYDIGITAL = 2054,
    KIVASPI_EVENT_ACTIVITY_DTS = 2055,
    KIVASPI_EVENT_ACTIVITY_MODE = 2057,
    KIVASPI_EVENT_DEVICE_REMOVED = 2058,
    KIVASPI_EVENT_ACTIVITY_SPKCFG = 2059,
    KIVASPI_EVENT_MIXERFX = 2060,
    KIVASPI_EVENT_SPDIF_IN = 2061,
    KIVASPI_EVENT_ACTIVITY_GRAPHIC_EQ = 2064,
    KIVASPI_EVENT_ACTIVITY_PDP = 2065,
    KIVASPI_EVENT_2066 = 2066,
    KIVASPI_EVENT_BASS_MANAGEMENT = 2067,
    KIVASPI_EVENT_PERFORMANCE = 2070,
    KIVASPI_EVENT_BASS_BOOST = 2071,
    KIVASPI_EVENT_ACTIVITY_ORB = 2077,
    KIVASPI_EVENT_MICMIX = 2078,
    KIVASPI_EVENT_ACTIVITY_OUTPUTBITMATCH = 2082,
    KIVASPI_EVENT_BITACCURATE = 2083,
    KIVASPI_EVENT_2114 = 2114,  // playback redirection
    KIVASPI_EVENT_JACK = 2115,
    // The preset events stand in a range of their own from 4097. Their first parameter is one of
    // the KIVA_P1_PRESET_* codes, which share numbers with codes used by other events.
    KIVASPI_EVENT_EQ_PRESET = 4097,
    KIVASPI_EVENT_ORB_PRESET = 4098,
    KIVASPI_EVENT_SAMPLE_RATE = 2068,
    KIVASPI_EVENT_FEATURE_CHANGE = 2079,
    KIVASPI_EVENT_EFFECT_PARAMETER = 2080,
    KIVASPI_EVENT_BUSY = 2084,
    KIVASPI_EVENT_EFFECT_PRESET = 4099,
    KIVASPI_EVENT_CONSOLE_PRESET = 4100,
};

// Sub-codes (parameter 1).
enum : UINT {
    // These values have the top bit set and do not fit a signed int, hence the fixed unsigned
    // underlying type. A sub-code has a meaning only together with its event, so look at the event
    // first and the parameter second.
    KIVA_P1_ITEM = 0x80000202,
    KIVA_P1_ONOFF = 0x80000100,
    // On and off are values of parameter 2, read when parameter 1 is KIVA_P1_ONOFF, although they
    // stand among the parameter 1 codes.
    KIVA_P2_ON = 0x80000101,
    KIVA_P2_OFF = 0x80000102,
    KIVA_P1_REMOVED = 0x80000001,
    // This equals KIVA_P1_REMOVED (0x80000001). Only the event code tells a removed device from an
    // added preset, and one switch cannot have both names as case labels.
    KIVA_P1_PRESET_ADDED = 0x80000001,
    KIVA_P1_PRESET_REMOVED = 0x80000002,
    KIVA_P1_PRESET_ACTIVE = 0x80000003,
    KIVA_P1_MODE_BEGIN = 0xC0001100,
    KIVA_P1_MODE_END = 0xC0001101,
    KIVA_P1_REBIND = 0xC0001103,
    KIVA_P1_EQ_BAND = 0xC0000001,
    KIVA_P1_EQ_PREAMP = 0xC0000002,
    KIVA_P1_SPKCFG = 0xC0002601,
    KIVA_P1_SPK_ITEM = 0xC0002602,
    KIVA_P1_ORB_PRESETS_ON = 0x80000004,
    KIVA_P1_ORB_PRESETS_OFF = 0x80000005,
    KIVA_P1_UPMIX_ONOFF = 0xC0000901,
    KIVA_P1_UPMIX_LEVEL = 0xC0000902,
    KIVA_P1_HOLO_SETTING1 = 0xC0000903,
    KIVA_P1_HOLO_SETTING2 = 0xC0000904,
    KIVA_P1_HOLO_STATE = 0xC0000905,
    KIVA_P1_HOLO_MODE = 0xC0000906,
    KIVA_P1_HOLO_SETTING3 = 0xC0000907,
    KIVA_P1_SPDIF_OUT_RATE = 0xC0000E01,
    KIVA_P1_SPDIF_IN = 0xC0000F01,
    KIVA_P1_JACK_FUNCTION = 0xC0002301,
    KIVA_P1_JACK_CONNECTION = 0xC0002302,
    // The second message is conditional. A client that disables its controls on this code cannot
    // count on KIVA_P1_ITEM to enable them again when the rate stays as it was.
    KIVA_P1_RATE_BEGIN = 0xC0001300,  // then KIVA_P1_ITEM when the rate changed
    KIVA_P1_BUSY = 0xC0001200,
    KIVA_P1_DONE = 0xC0001201,
    // 2079, parameter 2 = the object's type | its id << 8 (a send: the source's type | the slot << 8)
    KIVA_P1_EFFECT_LOADED = 0xC0000601,
    // Example of the packing: effect slot type 22 (0x16) with id 2 gives parameter 2 = 0x0216, so
    // the type is parameter 2 & 0xFF. For a send from an input (type 4) to slot 3 it is 0x0304,
    // where the upper part is the slot and not the source's id.
    KIVA_P1_EFFECT_SWITCHED = 0xC0000602,
    KIVA_P1_LEVEL = 0xC0000603,
    KIVA_P1_SEND = 0xC0000604,
    KIVA_P1_MUTE = 0xC0000605,
    KIVA_P1_PAN = 0xC0000607,
    // A higher byte also carries the kind of move here, so parameter 2 >> 8 alone does not give
    // the id. Mask the extra byte off first.
    KIVA_P1_POSITION = 0xC0000608,  // byte 3 of parameter 2: 3 direction and distance, 10 spread
    KIVA_P1_CHANNEL_MUTE = 0xC0000609,
    // 2080, parameter 2 = the parameter's index << 16
    KIVA_P1_PARAMETER = 0xC0000701,
    // KIVA_P1_PARAMETER names one parameter: index 5 arrives as 0x00050000 and is recovered with
    // >> 16. This code concerns the set as a whole, so values a client has cached need reading
    // again.
    KIVA_P1_PARAMETERS_RELOADED = 0xC0000703,
};

// Types of the processing list's items (an item's method 3).
enum : DWORD {
    // The type decides which interface an item can be used through: 0 goes with IKVStereoWidening,
    // 6 with IKVHOLO3. It is not the item's index in the list.
    KIVASPI_HOLOTYPE_STEREOWIDENING = 0,
    KIVASPI_HOLOTYPE_HOLO3 = 6,
};

// The device description (legacy model). Field order kept; 8-bit texts.
struct KivaDeviceInfo {
    // The fields add up without padding: 4 + 64 + 128 + 320 = 516. The assertions below stop the
    // build if an edit moves a text, which would otherwise only show as garbled names at run time.
    DWORD cbSize;          // 516
    BYTE reserved[64];
    char deviceId[128];    // @68: the card's instance id
    char name[320];        // @196: the card's name, as winmm names it (the rest stays 0)
};
static_assert(sizeof(KivaDeviceInfo) == 516);
static_assert(offsetof(KivaDeviceInfo, deviceId) == 68 && offsetof(KivaDeviceInfo, name) == 196);

struct KivaBusInfo {
    // 4 + 4 + 4 + 16 puts DeviceId at 28, and 4 + 20 more bytes make 52.
    DWORD Size;  // 52
    DWORD Reserved1;
    DWORD Type;  // @8: 1, the preferred kind
    BYTE Reserved2[16];
    // Mask with 0xFFFF before comparing with a device id, because only the low half is defined to
    // hold it.
    DWORD DeviceId;  // @28: low 16 bits the card's device id
    BYTE Reserved3[20];
};
static_assert(sizeof(KivaBusInfo) == 52 && offsetof(KivaBusInfo, Type) == 8 && offsetof(KivaBusInfo, DeviceId) == 28);

// The scope of a claim or a preset configuration: {0, 1, &mode} one mode, {1, 0, NULL} all modes.
struct KVScopeRecord {
    // The six fields match, in order, the six arguments of the SetPresetConfig methods. The short
    // initialisers {0, 1, &mode} and {1, 0, NULL} leave Version and the reserved words at zero.
    UINT AllModes;
    UINT Count;
    // The pointer makes the record's size depend on the build: 24 bytes with 32-bit pointers, 32
    // with 64-bit ones, including padding at the end. That is why no fixed size is asserted. The
    // GUIDs it points to must stay valid for the length of the call.
    const GUID* Modes;
    UINT Version;
    UINT Reserved1;
    UINT Reserved2;
};

struct SpeakerConfigInfo {
    // 128 + 4 + 4 puts the GUID at 136, and its 16 bytes end the record at 152. The guid field is
    // what links a numeric configuration id to the KIVA_SPKCFG_* constants.
    char name[128];
    UINT speakers;  // @128: main speakers
    UINT lfe;       // @132: 1 with a fixed LFE channel
    GUID guid;      // @136
};
static_assert(sizeof(SpeakerConfigInfo) == 152 && offsetof(SpeakerConfigInfo, guid) == 136);

// The enumerators and IKVEndpoint mention these types before they are defined. Pointers to
// incomplete types are enough there, so the declarations can follow the order in which a client
// meets the objects.
struct IKVApi;
struct IKVAdapter;
struct IKVEndpoint;

struct INotifySink : IUnknown {
    // Called on the server's notification thread.
    virtual HRESULT Notify(ULONG event, ULONG parameter1, ULONG parameter2, void* context) = 0;

protected:
    // The destructors in this header are protected and non-virtual on purpose of layout: a virtual
    // one would take entries in the method table and shift the slots behind it. Being protected,
    // it also stops a delete through the interface; lifetime goes through Release.
    ~INotifySink() = default;
};

struct INotifySource : IUnknown {
    // The trailing numbers are positions in the method table. QueryInterface, AddRef and Release
    // of IUnknown take 0 to 2, so an interface's own first method is 3. The cookie written here is
    // the handle for the three methods below.
    virtual HRESULT Advise(void* context, UINT* cookie, INotifySink* sink) = 0;                   // 3
    // Registers for one KIVASPI_EVENT_* code instead of all of them. The sink is called on the
    // server's thread, so whatever it shares with the console's own thread needs a lock or has to
    // be posted across.
    virtual HRESULT AdviseEvent(UINT code, void* context, UINT* cookie, INotifySink* sink) = 0;   // 4
    // Takes the cookie and not the sink, unlike IKVDeviceEvents::Unregister. A client that
    // registers one sink several times has to keep each cookie.
    virtual HRESULT Unadvise(UINT cookie) = 0;                                                    // 5
    virtual HRESULT Resume(UINT cookie) = 0;                                                      // 6
    virtual HRESULT Suspend(UINT cookie) = 0;                                                     // 7

protected:
    ~INotifySource() = default;
};

struct IFeatureState : IUnknown {
    // There is no output parameter, so the answer can only lie in the HRESULT itself. Look at the
    // exact value, because SUCCEEDED() would merge different success codes.
    virtual HRESULT GetState() = 0;

protected:
    ~IFeatureState() = default;
};

struct IFeature : IUnknown {
    // The key travels by value. Changing it to a reference would alter how the argument is passed,
    // and so the binary contract, although the calling source would still compile.
    virtual HRESULT GetValue(GUID key, DWORD* value) = 0;

protected:
    ~IFeature() = default;
};

// Slots 3-6 of the enumeration objects are not called by any client.
struct IKVReserved4 : IUnknown {
    // Four placeholders push a derived interface's first method to slot 7. A derived interface
    // must not declare another UnusedSlot3 to UnusedSlot6: the same name and signature would
    // override the base entry instead of adding one, and everything after it would move up a slot.
    virtual HRESULT UnusedSlot3() = 0;
    virtual HRESULT UnusedSlot4() = 0;
    virtual HRESULT UnusedSlot5() = 0;
    virtual HRESULT UnusedSlot6() = 0;

protected:
    ~IKVReserved4() = default;
};

struct IKVDeviceEnum : IKVReserved4 {
    // Both forms are served: the result is 1 or 0, also written to *out when it is given.
    virtual HRESULT IsEmpty(DWORD* out = nullptr) = 0;   // 7
    // Do not test this or IsEmpty with SUCCEEDED(): 0 is S_OK and 1 is S_FALSE, both successes.
    // Compare with 1 for "yes". The default argument only saves typing at the call; the method
    // still has one parameter and one slot.
    virtual HRESULT IsAtEnd(DWORD* out = nullptr) = 0;   // 8
    // Next and Reset move a cursor kept in the enumerator, so two loops over one object disturb
    // each other. A walk is Reset, then while IsAtEnd() returns 0: GetCurrent, Next.
    virtual HRESULT Next() = 0;                          // 9
    virtual HRESULT Reset() = 0;                         // 10
    // By COM convention an interface pointer handed out through a parameter carries a reference
    // that the caller releases. This applies to the other interface outputs in this header as
    // well.
    virtual HRESULT GetCurrent(IKVApi** device) = 0;     // 11

protected:
    ~IKVDeviceEnum() = default;
};

struct IKVApi : IKVReserved4 {
    // The record is the legacy 8-bit one of 516 bytes; the caller supplies the memory.
    virtual HRESULT GetInfo(KivaDeviceInfo* info) = 0;          // 7
    virtual HRESULT GetBusInfo(KivaBusInfo* info) = 0;          // 8
    // The compiler cannot check that the IID and the pointer type belong together, because the
    // result is a void**. A mismatch compiles and then calls foreign slots.
    virtual HRESULT GetFeature(REFIID iid, void** feature) = 0; // 9

protected:
    ~IKVApi() = default;
};

struct IKVEndpointEnum : IKVReserved4 {
    // Access is by index with the flow and state filter given on each call, so there is no cursor
    // to reset, unlike IKVDeviceEnum.
    virtual HRESULT GetEndpoint(UINT index, UINT dataFlow, DWORD stateMask, IKVEndpoint** endpoint) = 0;  // 7

protected:
    ~IKVEndpointEnum() = default;
};

struct IKVEndpoint : IKVReserved4 {
    // The first parameter is unused but has to be passed: without it the string pointer would
    // arrive in the wrong argument position.
    virtual HRESULT GetId(DWORD* unused, LPWSTR* id) = 0;           // 7
    virtual HRESULT GetType(GUID* type) = 0;                        // 8
    virtual HRESULT GetFeature(REFIID iid, void** feature) = 0;     // 9
    // Leads from an endpoint to its card. Card-wide features are then asked for on the adapter,
    // endpoint features through method 9 of this interface.
    virtual HRESULT GetAdapter(IKVAdapter** adapter) = 0;           // 10

protected:
    ~IKVEndpoint() = default;
};

struct IKVAdapter : IKVReserved4 {
    // The adapter offers methods named as in IKVApi but one slot earlier: GetBusInfo is 7 here and
    // 8 there, GetFeature 8 and 9. Pointers to the two must not be cast into each other.
    virtual HRESULT GetBusInfo(KivaBusInfo* info) = 0;              // 7
    virtual HRESULT GetFeature(REFIID iid, void** feature) = 0;     // 8
    // *request is read, never written.
    virtual HRESULT GetId(DWORD* request, LPWSTR* id) = 0;          // 9

protected:
    ~IKVAdapter() = default;
};

struct IKVDeviceMode : IUnknown {
    // Modes are listed by index but read, set and reset by GUID. A client translates a position
    // into one of the KIVA_MODE_* values before calling SetMode.
    virtual HRESULT GetModeAt(UINT index, GUID* mode) = 0;         // 3
    virtual HRESULT QueryMode(GUID mode, DWORD* flag) = 0;         // 4
    virtual HRESULT SetOption(DWORD option) = 0;                   // 5
    virtual HRESULT GetCurrentMode(GUID* mode) = 0;                // 6
    virtual HRESULT SetMode(GUID mode) = 0;                        // 7
    virtual HRESULT ResetMode(GUID mode) = 0;                      // 8

protected:
    ~IKVDeviceMode() = default;
};

struct IKVClaim : IKVReserved4 {
    // The whole record is passed by value, so its size and field order are part of the call and
    // not just of the data.
    virtual HRESULT Request(KVScopeRecord scope) = 0;  // 7

protected:
    ~IKVClaim() = default;
};

// Range methods: (min, max, step, default).
struct IKVEQ : IUnknown {
    // The array bounds document the expected buffers but are not enforced, since such parameters
    // are plain pointers. The caller must provide at least 128 and 64 bytes.
    virtual HRESULT BandName(UINT band, char name[128], char unit[64]) = 0;                          // 3
    virtual HRESULT BandRange(UINT band, float* min, float* max, float* step, float* def) = 0;      // 4
    virtual HRESULT GetBand(UINT band, float* level) = 0;                                           // 5
    virtual HRESULT SetBand(UINT band, float level) = 0;                                            // 6
    // The preamp is not a band: it has its own range and accessors and takes no index, so a loop
    // over bands does not reach it.
    virtual HRESULT PreRange(float* min, float* max, float* step, float* def) = 0;                  // 7
    virtual HRESULT GetPre(float* level) = 0;                                                       // 8
    virtual HRESULT SetPre(float level) = 0;                                                        // 9
    virtual HRESULT On() = 0;                                                                       // 10
    virtual HRESULT Off() = 0;                                                                      // 11
    virtual HRESULT State(DWORD* on) = 0;                                                           // 12

protected:
    ~IKVEQ() = default;
};

struct IKVEQPresetsW : IKVReserved4 {
    // A preset is addressed by its key; the name is display text fetched with GetName. The key
    // buffer holds 160 characters, which is 320 bytes.
    virtual HRESULT Enum(UINT index, UINT* kind, WCHAR key[160]) = 0;                                  // 7
    virtual HRESULT GetActive(WCHAR key[160]) = 0;                                                     // 8
    virtual HRESULT SetActive(LPCWSTR key) = 0;                                                        // 9
    virtual HRESULT Delete(LPCWSTR key) = 0;                                                           // 10
    // The key of the stored preset comes back in outKey. Later calls such as SetActive, GetData or
    // Delete need that key, not the name passed in.
    virtual HRESULT Save(const void* data, UINT size, UINT kind, LPCWSTR name, WCHAR outKey[160]) = 0; // 11
    // Never writes past size; *needed is the preset's size in bytes (data NULL asks only for that).
    virtual HRESULT GetData(UINT size, void* data, UINT* needed, UINT kind, LPCWSTR key) = 0;          // 12
    // The arguments are the fields of KVScopeRecord spelled out: 0, 1, &mode for a single mode, or
    // 1, 0, NULL for all modes. The two unnamed ones correspond to its reserved words.
    virtual HRESULT SetPresetConfig(UINT allModes, UINT count, const GUID* modes, UINT version, UINT,
                                    UINT) = 0;                                                       // 13
    virtual HRESULT GetName(LPCWSTR key, WCHAR name[128]) = 0;                                         // 14
    virtual HRESULT SetLanguage(LANGID language) = 0;                                                  // 15
    // The list becomes the presets of that effect type, for the effect of the object of that type and id.
    virtual HRESULT SetEffectScope(GUID effect, UINT objectType, UINT objectValue, UINT objectId,
                                   LPCWSTR objectName) = 0;                                            // 16

protected:
    ~IKVEQPresetsW() = default;
};

struct IKVORBEnvironment : IUnknown {
    // Slots 3 to 8 run range, get, set, on, off, state. IKVBassManagement has the same shape, but
    // other controls order these groups differently, so do not derive slot numbers from one
    // interface for another.
    virtual HRESULT Range(float* min, float* max, float* step, float* def) = 0;  // 3
    virtual HRESULT GetLevel(float* level) = 0;                                  // 4
    virtual HRESULT SetLevel(float level) = 0;                                   // 5
    virtual HRESULT On() = 0;                                                    // 6
    virtual HRESULT Off() = 0;                                                   // 7
    virtual HRESULT State(DWORD* on) = 0;                                        // 8

protected:
    ~IKVORBEnvironment() = default;
};

// Dolby and DTS alike: method 3 reads the decoder state.
struct IKVDecoderState : IUnknown {
    // This base lets code read the decoder state of Dolby and DTS through one type. Only slot 3 is
    // common; from slot 5 on the two interfaces mean different things.
    virtual HRESULT GetState(DWORD* v) = 0;  // 3

protected:
    ~IKVDecoderState() = default;
};

// Odd slots get, even slots set.
struct IKVDolby : IKVDecoderState {
    // The state's setter is declared here and its getter in the base, so the pair 3 and 4 is split
    // over two types. The slots still run on without a gap.
    virtual HRESULT SetState(DWORD v) = 0;           // 4
    virtual HRESULT GetProLogic(DWORD* v) = 0;       // 5
    virtual HRESULT SetProLogic(DWORD v) = 0;        // 6
    virtual HRESULT GetDigitalEx(DWORD* v) = 0;      // 7
    virtual HRESULT SetDigitalEx(DWORD v) = 0;       // 8
    virtual HRESULT GetDynamicRange(DWORD* v) = 0;   // 9
    virtual HRESULT SetDynamicRange(DWORD v) = 0;    // 10
    virtual HRESULT GetOutput(DWORD* v) = 0;         // 11
    virtual HRESULT SetOutput(DWORD v) = 0;          // 12

protected:
    ~IKVDolby() = default;
};

struct IKVDigitalBoost : IUnknown {
    virtual HRESULT Get(DWORD* v) = 0;  // 3
    virtual HRESULT Set(DWORD v) = 0;   // 4

protected:
    ~IKVDigitalBoost() = default;
};

struct IKVDTS : IKVDecoderState {
    virtual HRESULT SetState(DWORD v) = 0;    // 4
    virtual HRESULT GetMode(DWORD* v) = 0;    // 5
    virtual HRESULT SetMode(DWORD v) = 0;     // 6
    // These two keep GetOutput and SetOutput at 9 and 10. In IKVDolby the methods of the same
    // names are at 11 and 12.
    virtual HRESULT UnusedSlot7(DWORD* v) = 0;  // 7
    virtual HRESULT UnusedSlot8(DWORD v) = 0;  // 8
    virtual HRESULT GetOutput(DWORD* v) = 0;  // 9
    virtual HRESULT SetOutput(DWORD v) = 0;   // 10

protected:
    ~IKVDTS() = default;
};

struct IKVBassBoost : IUnknown {
    // Three groups in a row: level 3 to 5, frequency 6 to 8, switch 9 to 11. Level and frequency
    // have separate ranges, so limits read from one must not be used to clamp the other.
    virtual HRESULT LevelRange(float* min, float* max, float* step, float* def) = 0;      // 3
    virtual HRESULT GetLevel(float* v) = 0;                                               // 4
    virtual HRESULT SetLevel(float v) = 0;                                                // 5
    virtual HRESULT FrequencyRange(float* min, float* max, float* step, float* def) = 0;  // 6
    virtual HRESULT GetFrequency(float* v) = 0;                                           // 7
    virtual HRESULT SetFrequency(float v) = 0;                                            // 8
    virtual HRESULT On() = 0;                                                             // 9
    virtual HRESULT Off() = 0;                                                            // 10
    virtual HRESULT State(DWORD* on) = 0;                                                 // 11

protected:
    ~IKVBassBoost() = default;
};

struct IKVBassManagement : IUnknown {
    virtual HRESULT CrossoverRange(float* min, float* max, float* step, float* def) = 0;  // 3
    virtual HRESULT GetCrossover(float* v) = 0;                                           // 4
    virtual HRESULT SetCrossover(float v) = 0;                                            // 5
    virtual HRESULT On() = 0;                                                             // 6
    virtual HRESULT Off() = 0;                                                            // 7
    virtual HRESULT State(DWORD* on) = 0;                                                 // 8

protected:
    ~IKVBassManagement() = default;
};

struct IKVSubWooferGain : IUnknown {
    // The output order of a range is minimum, maximum, step, default. All four are float pointers,
    // so swapping two of them at a call compiles silently.
    virtual HRESULT Range(float* min, float* max, float* step, float* def) = 0;  // 3
    virtual HRESULT GetLevel(float* v) = 0;                                      // 4
    virtual HRESULT SetLevel(float v) = 0;                                       // 5
    // Here the switch is one getter and one setter, where the neighbouring controls have On, Off
    // and State. Slot 6 therefore expects a pointer, while the same slot of IKVBassManagement
    // takes no argument.
    virtual HRESULT IsEnabled(DWORD* on) = 0;                                    // 6
    virtual HRESULT SetEnabled(DWORD on) = 0;                                    // 7

protected:
    ~IKVSubWooferGain() = default;
};

struct IKVGlintizer : IUnknown {
    // The switch comes first here and the range after it, the reverse of IKVORBEnvironment.
    virtual HRESULT On() = 0;                                                    // 3
    virtual HRESULT Off() = 0;                                                   // 4
    virtual HRESULT State(DWORD* on) = 0;                                        // 5
    virtual HRESULT Range(float* min, float* max, float* step, float* def) = 0;  // 6
    virtual HRESULT GetAmount(float* v) = 0;                                     // 7
    virtual HRESULT SetAmount(float v) = 0;                                      // 8

protected:
    ~IKVGlintizer() = default;
};

// AGC, bit-accurate output and the bit-matched toggle.
struct IKVSwitch : IUnknown {
    // The three interfaces below inherit these slots unchanged, so a method added here would alter
    // the table of all of them.
    virtual HRESULT On() = 0;                // 3
    virtual HRESULT Off() = 0;               // 4
    virtual HRESULT State(DWORD* on) = 0;    // 5

protected:
    ~IKVSwitch() = default;
};
// The empty derived types add no slots. They only give each switch a distinct C++ type, so that a
// pointer to one is not accepted by mistake where another is expected.
struct IKVAGC : IKVSwitch {
protected:
    ~IKVAGC() = default;
};
struct IKVBitAccurate : IKVSwitch {
protected:
    ~IKVBitAccurate() = default;
};
struct IKVBitMatchToggle : IKVSwitch {
protected:
    ~IKVBitMatchToggle() = default;
};

struct IKVSpeakerCtrl : IUnknown {
    // The plain interface works with numeric ids, while IKVSpkConfig2 also takes a GUID.
    // GetConfigInfo is the bridge, since its record holds the guid for an id.
    virtual HRESULT GetConfigCount(UINT* count) = 0;                      // 3
    virtual HRESULT GetConfigInfo(UINT id, SpeakerConfigInfo* info) = 0;  // 4
    virtual HRESULT UnusedSlot5() = 0;                                    // 5
    virtual HRESULT GetCurrentConfig(UINT* id) = 0;                       // 6
    virtual HRESULT SetCurrentConfig(UINT id, UINT flags) = 0;            // 7

protected:
    ~IKVSpeakerCtrl() = default;
};

struct IKVSpkConfig2 : IKVSpeakerCtrl {
    // Derived from IKVSpeakerCtrl, so slots 3 to 7 are available here too and the first own method
    // is 8. A method added to the base would push both of these down.
    virtual HRESULT GetSpeakerLayout(GUID* config, DWORD* physicalMask, DWORD* fullRangeMask) = 0;          // 8
    // The two unnamed parameters are still part of the call and must be supplied.
    virtual HRESULT SetConfigByGuid(const GUID* config, UINT mask, UINT, UINT) = 0;            // 9

protected:
    ~IKVSpkConfig2() = default;
};

struct IKVSpkConfigExt : IUnknown {
    virtual HRESULT Get(DWORD* v) = 0;  // 3

protected:
    ~IKVSpkConfigExt() = default;
};

// Keyed items: the speaker items (slot 4/5), headphone control (4 ItemAt, 5/6) and mixer effects (4/5).
struct IKVSpeakerItems : IUnknown {
    virtual HRESULT UnusedSlot3() = 0;                     // 3
    // The first argument is an item key and not a running index. This interface offers no way to
    // list the keys, so the caller has to know them.
    virtual HRESULT Get(UINT item, DWORD* v) = 0;        // 4
    virtual HRESULT Set(UINT item, DWORD v) = 0;         // 5

protected:
    ~IKVSpeakerItems() = default;
};

struct IKVHeadphoneCtrl : IUnknown {
    virtual HRESULT UnusedSlot3() = 0;                     // 3
    // This extra method moves Get and Set to 5 and 6. Code written for IKVSpeakerItems, where they
    // are 4 and 5, would call ItemAt instead of Get. ItemAt turns an index into the key that Get
    // and Set expect.
    virtual HRESULT ItemAt(UINT index, UINT* item) = 0;  // 4
    virtual HRESULT Get(UINT item, DWORD* v) = 0;        // 5
    virtual HRESULT Set(UINT item, DWORD v) = 0;         // 6

protected:
    ~IKVHeadphoneCtrl() = default;
};

// Shares the table of IKVSpeakerItems under its own IID; only the item keys have another meaning.
// An edit of the base changes this interface as well.
struct IKVMixerFx : IKVSpeakerItems {
protected:
    ~IKVMixerFx() = default;
};

struct IKVMixerRegPath : IUnknown {
    // The size comes before the buffer, and the length needed is reported separately, so a caller
    // can tell how large the buffer has to be.
    virtual HRESULT GetPath(UINT size, char* path, UINT* needed) = 0;  // 3

protected:
    ~IKVMixerRegPath() = default;
};

struct IKVMicMix : IUnknown {
    virtual HRESULT Range(float* min, float* max, float* step, float* def) = 0;  // 3
    virtual HRESULT GetLevel(float* v) = 0;                                      // 4
    virtual HRESULT SetLevel(float v) = 0;                                       // 5

protected:
    ~IKVMicMix() = default;
};

struct IKVPerformance : IUnknown {
    // Three values are easy to confuse: the index only walks the list, while the code it yields is
    // what GetRate returns and SetRate takes. Pass on the code found at an index, never the index.
    // Depth works the same way.
    virtual HRESULT RateAt(UINT index, UINT* code) = 0;   // 3
    virtual HRESULT GetRate(UINT* code) = 0;              // 4
    virtual HRESULT SetRate(UINT code) = 0;               // 5
    virtual HRESULT DepthAt(UINT index, UINT* code) = 0;  // 6
    virtual HRESULT GetDepth(UINT* code) = 0;             // 7
    virtual HRESULT SetDepth(UINT code) = 0;              // 8

protected:
    ~IKVPerformance() = default;
};

struct IKVPerformanceFlags : IKVReserved4 {
    virtual HRESULT UnusedSlot7() = 0;                       // 7
    virtual HRESULT UnusedSlot8() = 0;                       // 8
    // The flag is asked for by code, not by index. The two placeholders above hold it at slot 9.
    virtual HRESULT Flag(UINT code, BOOL* flag) = 0;       // 9

protected:
    ~IKVPerformanceFlags() = default;
};

struct IKVRedirect : IKVReserved4 {
    virtual HRESULT UnusedSlot7() = 0;      // 7
    virtual HRESULT Get(DWORD* v) = 0;    // 8

protected:
    ~IKVRedirect() = default;
};

// ---- 8-bit preset interfaces ----

// An 8-bit key output: the caller's buffer and its size in bytes.
struct KVKeyA {
    // Pointer first, size second. Fill both before the call, as in KVKeyA{buffer, sizeof buffer};
    // the buffer stays the caller's.
    char* Buffer;
    UINT Size;
};
// An 8-bit name output, size first.
struct KVNameA {
    // The reverse of KVKeyA, so an initialiser copied from there does not fit: here it is {128,
    // buffer}. With 64-bit pointers, four padding bytes follow Size and Buffer lies at offset 8.
    UINT Size;  // 128
    char* Buffer;
};

struct IKVEQPresetsA : IKVReserved4 {
    // Slots 7 to 16 have the same names and numbers as in IKVEQPresetsW, but keys go through
    // KVKeyA instead of a wide array. The two are parallel, not interchangeable.
    virtual HRESULT Enum(UINT index, UINT* kind, KVKeyA* key) = 0;                                          // 7
    virtual HRESULT GetActive(KVKeyA* key) = 0;                                                             // 8
    virtual HRESULT SetActive(const char* key) = 0;                                                         // 9
    virtual HRESULT Delete(const char* key) = 0;                                                            // 10
    // This version takes the name's length in bytes before the name, an argument the wide Save
    // does not have.
    virtual HRESULT Save(const void* data, UINT size, UINT kind, UINT nameBytes, const char* name,
                         KVKeyA* outKey) = 0;                                                               // 11
    virtual HRESULT GetData(UINT size, void* data, UINT* needed, UINT kind, const char* key) = 0;          // 12
    virtual HRESULT SetPresetConfig(UINT allModes, UINT count, const GUID* modes, UINT version, UINT,
                                    UINT) = 0;                                                              // 13
    virtual HRESULT GetName(const char* key, KVNameA* name) = 0;                                            // 14
    virtual HRESULT SetLanguage(LANGID language) = 0;                                                       // 15
    // The object name is wide even in this 8-bit interface, so it must not be converted like the
    // keys and preset names.
    virtual HRESULT SetEffectScope(GUID effect, UINT objectType, UINT objectValue, UINT objectId,
                                   LPCWSTR objectName) = 0;                                                 // 16

protected:
    ~IKVEQPresetsA() = default;
};

// The ORB preset list (wide texts): one entry.
struct IKVORBPresetList : IKVReserved4 {
    // The entry comes back as a bare IUnknown; its preset methods are those of IKVORBPresetEntry.
    // The list itself does nothing but hand it out.
    virtual HRESULT GetEntry(UINT index, IUnknown** entry) = 0;  // 7

protected:
    ~IKVORBPresetList() = default;
};

// Slots 10-12 are not called by any client.
struct IKVORBPresetEntry : IKVReserved4 {
    // Slots 7 to 9 and 13 to 15 match IKVEQPresetsW, and the placeholders between them stand where
    // that interface has Delete, Save and GetData. From 16 on the methods are its own.
    virtual HRESULT Enum(UINT index, UINT* kind, WCHAR key[160]) = 0;                                  // 7
    virtual HRESULT GetActive(WCHAR key[160]) = 0;                                                     // 8
    virtual HRESULT SetActive(LPCWSTR key) = 0;                                                        // 9
    virtual HRESULT UnusedSlot10() = 0;                                                                // 10
    virtual HRESULT UnusedSlot11() = 0;                                                                // 11
    virtual HRESULT UnusedSlot12() = 0;                                                                // 12
    virtual HRESULT SetPresetConfig(UINT allModes, UINT count, const GUID* modes, UINT version, UINT,
                                    UINT) = 0;                                                       // 13
    virtual HRESULT GetName(LPCWSTR key, WCHAR name[128]) = 0;                                         // 14
    virtual HRESULT SetLanguage(LANGID language) = 0;                                                  // 15
    // KIVA_ORB_CONFIG is the value to pass here.
    virtual HRESULT SetORBConfig(GUID config) = 0;                                                     // 16
    virtual HRESULT On() = 0;                                                                          // 17
    virtual HRESULT Off() = 0;                                                                         // 18
    // Not to be confused with GetActive: that one returns the key of the selected preset as text,
    // this one a number.
    virtual HRESULT IsActive(DWORD* active) = 0;                                                       // 19
    virtual HRESULT Version(DWORD* major, DWORD* minor) = 0;                                           // 20

protected:
    ~IKVORBPresetEntry() = default;
};
// The entry is handed out by the list, never asked for by IID; this one is the server's own.
inline constexpr IID IID_IKVORBPresetEntry{0x5C1A0D10, 0x0D0D, 0x4E5E, {0x80, 0x01, 0x44, 0x43, 0x53, 0x00, 0x00, 0x02}};

struct IKVORBPresetsA : IKVReserved4 {
    // The 8-bit variant departs from the wide entry after slot 13: SetORBConfig is 14 instead of
    // 16, On 15 instead of 17, IsActive 17 instead of 19, and GetName has moved from 14 to 18.
    virtual HRESULT Enum(UINT index, UINT* kind, KVKeyA* key) = 0;                                     // 7
    virtual HRESULT GetActive(KVKeyA* key) = 0;                                                        // 8
    virtual HRESULT SetActive(const char* key) = 0;                                                    // 9
    virtual HRESULT UnusedSlot10() = 0;                                                                // 10
    virtual HRESULT UnusedSlot11() = 0;                                                                // 11
    virtual HRESULT UnusedSlot12() = 0;                                                                // 12
    virtual HRESULT SetPresetConfig(UINT allModes, UINT count, const GUID* modes, UINT version, UINT,
                                    UINT) = 0;                                                       // 13
    virtual HRESULT SetORBConfig(GUID config) = 0;                                                     // 14
    virtual HRESULT On() = 0;                                                                          // 15
    virtual HRESULT Off() = 0;                                                                         // 16
    virtual HRESULT IsActive(DWORD* active) = 0;                                                       // 17
    virtual HRESULT GetName(const char* key, KVNameA* name) = 0;                                       // 18
    virtual HRESULT SetLanguage(LANGID language) = 0;                                                  // 19

protected:
    ~IKVORBPresetsA() = default;
};

// ---- processing list, its items and the 3D feature ----

struct IKVUpmixList : IUnknown {
    // Read the item's type before calling anything beyond slot 6 on it. IKVHOLO3 extends
    // IKVStereoWidening, so slots 4 to 6 exist for both types, but on a widening item slot 7 would
    // lie past the end of its table.
    virtual HRESULT GetItem(UINT index, IUnknown** item) = 0;  // 3
    // The active item is an index into this list. On, Off and State below switch the list as a
    // whole and take no index, so choosing an item and turning processing on are separate calls.
    virtual HRESULT GetActive(DWORD* index) = 0;               // 4
    virtual HRESULT SetActive(UINT index) = 0;                 // 5
    virtual HRESULT UnusedSlot6() = 0;                         // 6
    virtual HRESULT On() = 0;                                  // 7
    virtual HRESULT Off() = 0;                                 // 8
    virtual HRESULT State(DWORD* on) = 0;                      // 9

protected:
    ~IKVUpmixList() = default;
};

// What every item of the list answers first: its type (KIVASPI_HOLOTYPE_*).
struct IKVUpmixItem : IUnknown {
    // Since each item interface derives from this one, the type can be read at slot 3 before the
    // client knows what the item is.
    virtual HRESULT GetType(DWORD* type) = 0;  // 3

protected:
    ~IKVUpmixItem() = default;
};

struct IKVStereoWidening : IKVUpmixItem {
    virtual HRESULT Range(float* min, float* max, float* step, float* def) = 0;  // 4
    virtual HRESULT GetLevel(float* v) = 0;                                      // 5
    virtual HRESULT SetLevel(float v) = 0;                                       // 6

protected:
    ~IKVStereoWidening() = default;
};

// Settings 0..2; mode 2 or 4.
struct IKVHOLO3 : IKVStereoWidening {
    // The caller keeps values inside the documented limits: the setters take a plain DWORD, so the
    // type does not rule out a 3 for a setting or a 3 for the mode.
    virtual HRESULT GetSetting1(DWORD* v) = 0;  // 7
    virtual HRESULT SetSetting1(DWORD v) = 0;   // 8
    virtual HRESULT GetSetting2(DWORD* v) = 0;  // 9
    virtual HRESULT SetSetting2(DWORD v) = 0;   // 10
    virtual HRESULT GetStateA(DWORD* v) = 0;    // 11: 3D on
    virtual HRESULT SetStateA(DWORD v) = 0;     // 12
    virtual HRESULT GetStateB(DWORD* v) = 0;    // 13: HOLO on
    virtual HRESULT SetStateB(DWORD v) = 0;     // 14
    // Sits between the state and mode pairs and breaks the pattern of odd getters: GetMode is 16
    // and SetMode 17, so parity does not tell a getter from a setter in this interface.
    virtual HRESULT ModeMask(DWORD* mask) = 0;  // 15
    virtual HRESULT GetMode(DWORD* v) = 0;      // 16
    virtual HRESULT SetMode(DWORD v) = 0;       // 17
    // The third setting stands behind the mode rather than next to the other two. The sub-codes
    // have the same order, with KIVA_P1_HOLO_SETTING3 following KIVA_P1_HOLO_MODE.
    virtual HRESULT GetSetting3(DWORD* v) = 0;  // 18
    virtual HRESULT SetSetting3(DWORD v) = 0;   // 19

protected:
    ~IKVHOLO3() = default;
};

// The classic device's 3D feature: the list's state and its HOLO3 item behind one interface.
struct IKVPN3D : IUnknown {
    // Many names recur from IKVHOLO3, but this is a separate table with other positions: Range is
    // 5 here and 4 there, GetStateB 12 and 13, GetMode 15 and 16. It derives from IUnknown
    // directly and has no item type to ask for.
    virtual HRESULT GetState(DWORD* v) = 0;                                      // 3
    virtual HRESULT SetState(DWORD v) = 0;                                       // 4
    virtual HRESULT Range(float* min, float* max, float* step, float* def) = 0;  // 5
    virtual HRESULT GetLevel(float* v) = 0;                                      // 6
    virtual HRESULT SetLevel(float v) = 0;                                       // 7
    virtual HRESULT GetSetting1(DWORD* v) = 0;                                   // 8
    virtual HRESULT SetSetting1(DWORD v) = 0;                                    // 9
    virtual HRESULT GetSetting2(DWORD* v) = 0;                                   // 10
    virtual HRESULT SetSetting2(DWORD v) = 0;                                    // 11
    virtual HRESULT GetStateB(DWORD* v) = 0;                                     // 12
    virtual HRESULT SetStateB(DWORD v) = 0;                                      // 13
    // Keeps the mode pair at 15 and 16. There is no mode mask to read through this interface.
    virtual HRESULT UnusedSlot14() = 0;                                          // 14
    virtual HRESULT GetMode(DWORD* v) = 0;                                       // 15
    virtual HRESULT SetMode(DWORD v) = 0;                                        // 16
    virtual HRESULT GetSetting3(DWORD* v) = 0;                                   // 17
    virtual HRESULT SetSetting3(DWORD v) = 0;                                    // 18

protected:
    ~IKVPN3D() = default;
};

// ---- jacks ----

// A jack's description (CoTaskMem; the caller frees it).
struct JackDescription {
    // The server allocates this record, so it is released with CoTaskMemFree, not with delete or
    // free. Its fields come to 32 bytes; the assertions below pin the three offsets that clients
    // read.
    DWORD Size;
    DWORD Flags;          // @4: bit 0 a speaker jack that senses its plug, bit 1 headphone kind
    DWORD Reserved[4];
    // Look at this first: ChannelMask has no meaning while it is not 1.
    DWORD MaskValid;      // @24: 1 when the channel mask counts
    DWORD ChannelMask;    // @28
};
static_assert(offsetof(JackDescription, Flags) == 4 && offsetof(JackDescription, MaskValid) == 24 &&
              offsetof(JackDescription, ChannelMask) == 28);
// Whether a sensing jack is plugged is its information interface's answer, not a flag.
inline constexpr DWORD KIVA_JACK_SENSING = 0x1;
// The flags combine, so test each with &. A sensing headphone jack reads 0x3, and a comparison
// with == 0x1 would miss it.
inline constexpr DWORD KIVA_JACK_HEADPHONE = 0x2;
// The functions of the multi-function jack.
inline constexpr DWORD KIVA_JACK_FUNCTION_LINE = 0x40;
// Functions and kinds are different sets of numbers that agree for line only: 0x40 is 64 in both,
// but the digital function is 0x10 (16) while the digital kind is 128. Select takes a function,
// never a kind.
inline constexpr DWORD KIVA_JACK_FUNCTION_DIGITAL = 0x10;
inline constexpr DWORD KIVA_JACK_FUNCTION_DIGITAL_OUT = 0x20;
inline constexpr DWORD KIVA_JACK_KIND_LINE = 64;
inline constexpr DWORD KIVA_JACK_KIND_DIGITAL = 128;

struct IKVJackEnum : IUnknown {
    // Jacks are reached by index and returned as IUnknown. Description, sensing and function are
    // split over several interfaces, so one jack may be asked for more than one of them.
    virtual HRESULT GetJack(UINT index, IUnknown** jack) = 0;  // 3

protected:
    ~IKVJackEnum() = default;
};

struct IKVJack : IUnknown {
    // The output is a pointer to a pointer, since the record is allocated by the callee. The
    // caller passes the address of an empty pointer and owns what comes back.
    virtual HRESULT Describe(DWORD* unused, JackDescription** description) = 0;  // 3
    virtual HRESULT EndpointId(DWORD* unused, LPWSTR* id) = 0;                   // 4

protected:
    ~IKVJack() = default;
};

// The same record, asked from a function interface.
struct IKVJackRecord : IUnknown {
    // It sits at the same slot with the same parameters as IKVJack::Describe but has its own IID,
    // and its result is freed in the same way.
    virtual HRESULT Describe(DWORD* unused, JackDescription** description) = 0;  // 3

protected:
    ~IKVJackRecord() = default;
};

struct IKVJackInfo : IUnknown {
    // Ask only when KIVA_JACK_SENSING is set in the description, because the answer is defined for
    // jacks that sense their plug.
    virtual HRESULT GetSensedState(DWORD* plugged) = 0;  // 3

protected:
    ~IKVJackInfo() = default;
};

struct IKVJackFunction : IUnknown {
    // The function's flags and its kind: 64 the line function, 128 the digital one, 0 any other.
    virtual HRESULT DescribeFunction(UINT function, DWORD* flags, DWORD* kind) = 0;  // 3
    // Returns one of the function values, which can be passed unchanged to DescribeFunction for
    // its flags and kind or back to Select.
    virtual HRESULT GetSelected(DWORD* function) = 0;                                      // 4
    virtual HRESULT Select(UINT function) = 0;                                             // 5

protected:
    ~IKVJackFunction() = default;
};

// ---- S/PDIF ----

struct IKVSpdif : IUnknown {
    // Outputs and inputs are indexed separately, so index 0 of one says nothing about index 0 of
    // the other. They lead to IKVSpdifOutput and IKVSpdifInput.
    virtual HRESULT GetOutput(UINT index, IUnknown** output) = 0;  // 3
    virtual HRESULT GetInput(UINT index, IUnknown** input) = 0;    // 4

protected:
    ~IKVSpdif() = default;
};

// Rate codes 6, 7, 8.
struct IKVSpdifOutput : IUnknown {
    // Codes are not frequencies. The index walks the list of codes, and SetRate expects the code
    // read here, for instance 7, not a rate in hertz.
    virtual HRESULT RateAt(UINT index, DWORD* code) = 0;  // 3
    virtual HRESULT GetRate(DWORD* code) = 0;             // 4
    virtual HRESULT SetRate(DWORD code) = 0;              // 5

protected:
    ~IKVSpdifOutput() = default;
};

struct IKVSpdifInput : IUnknown {
    // Eight status bytes arrive as two 32-bit words, bytes 0 to 3 in the first and 4 to 7 in the
    // second. On little-endian Windows, byte 0 is the low byte of its word.
    virtual HRESULT Status(DWORD* bytes0To3, DWORD* bytes4To7) = 0;  // 3
    // Gives hertz, whereas the output side works in rate codes, so the two cannot be compared
    // without a conversion.
    virtual HRESULT Rate(DWORD* hertz) = 0;                          // 4
    virtual HRESULT UnusedSlot5() = 0;                               // 5
    virtual HRESULT GetModeA(DWORD* v) = 0;                          // 6
    virtual HRESULT SetModeA(DWORD v) = 0;                           // 7
    virtual HRESULT GetModeB(DWORD* v) = 0;                          // 8
    virtual HRESULT SetModeB(DWORD v) = 0;                           // 9
    virtual HRESULT Name(char name[128]) = 0;                        // 10
    virtual HRESULT Masks(DWORD* first, DWORD* second) = 0;          // 11

protected:
    ~IKVSpdifInput() = default;
};

// ---- device events for forwarding sinks ----

// Called on the server's thread with an event's code and its first parameter.
struct IKVDeviceEventSink : IUnknown {
    // Narrower than INotifySink::Notify: there is no second parameter and no context, so a sink
    // that needs to know which card called has to carry that itself.
    virtual HRESULT OnEvent(DWORD value, DWORD parameter) = 0;  // 3
    virtual HRESULT Reset() = 0;                                // 4

protected:
    ~IKVDeviceEventSink() = default;
};

struct IKVEventClass : IUnknown {
    virtual HRESULT UnusedSlot3() = 0;      // 3
    // Supplies the GUID for Register. A client walks GetEventClass from index 0 and compares ids;
    // with the single card class, index 1 already answers KIVA_E_NO_MORE_ITEMS.
    virtual HRESULT GetId(GUID* id) = 0;    // 4

protected:
    ~IKVEventClass() = default;
};

struct IKVDeviceEvents : IUnknown {
    // The placeholders are declared one by one with distinct names because every virtual function
    // takes its slot in order of declaration. Dropping one would make GetEventClass, Register and
    // Unregister land on other methods.
    virtual HRESULT UnusedSlot3() = 0;                                            // 3
    virtual HRESULT UnusedSlot4() = 0;                                            // 4
    virtual HRESULT UnusedSlot5() = 0;                                            // 5
    virtual HRESULT UnusedSlot6() = 0;                                            // 6
    virtual HRESULT UnusedSlot7() = 0;                                            // 7
    virtual HRESULT UnusedSlot8() = 0;                                            // 8
    // The event classes by index; past the last KIVA_E_NO_MORE_ITEMS.
    virtual HRESULT GetEventClass(UINT index, IKVEventClass** eventClass) = 0;    // 9
    virtual HRESULT UnusedSlot10() = 0;                                           // 10
    virtual HRESULT UnusedSlot11() = 0;                                           // 11
    virtual HRESULT UnusedSlot12() = 0;                                           // 12
    virtual HRESULT UnusedSlot13() = 0;                                           // 13
    // The sink hears the class's events until it is unregistered (the server keeps a reference); a class
    // not offered or a sink registered already is E_INVALIDARG.
    virtual HRESULT Register(REFGUID eventClass, IKVDeviceEventSink* sink) = 0;  // 14
    // No OnEvent starts after it returns; E_INVALIDARG for a sink not registered.
    virtual HRESULT Unregister(IKVDeviceEventSink* sink) = 0;                     // 15

protected:
    ~IKVDeviceEvents() = default;
};

// ---- mixer access ----

struct IKVMixerAccess : IUnknown {
    // direction 0 playback, 1 recording; the line's name in the ANSI code page.
    virtual HRESULT GetLineLevel(DWORD direction, const char* line, float* db) = 0;  // 3

protected:
    ~IKVMixerAccess() = default;
};

// ---- the Studio features ----

// A feature object's description. 8-bit texts, each ending inside its field.
struct FeatureInfo {
    // 16 + 64 + 128 + 4 + 4 = 216 with no padding. As each text ends inside its field, Name holds
    // at most 63 characters and DisplayName 127.
    GUID Id;
    char Name[64];          // @16
    char DisplayName[128];  // @80
    // Check this before using the object; a feature can be listed without being usable.
    DWORD Active;           // @208: 1 when usable
    DWORD Order;            // @212: the slot, channel or input number
};
static_assert(sizeof(FeatureInfo) == 216 && offsetof(FeatureInfo, DisplayName) == 80 && offsetof(FeatureInfo, Order) == 212);

// Feature types (method 4) and flags (method 5).
enum : DWORD {
    // Types are single values to compare with ==, unlike the flags below. They are not listed in
    // numeric order.
    KIVA_FEATURE_INPUT = 4,
    KIVA_FEATURE_MIDI = 5,
    // Type 6 alone does not tell MONITOR from a level part, so a client that finds it has to use
    // something else as well, such as where the object came from.
    KIVA_FEATURE_CHANNEL_LEVELS = 6,  // MONITOR; also a level part for one output channel
    KIVA_FEATURE_SEND_PAIRS = 3,      // a level part for one effect slot's sends
    KIVA_FEATURE_WAVE = 11,
    KIVA_FEATURE_EFFECT_SLOT = 22,
};
enum : DWORD {
    // Bits to test with &. They are numbered independently of the types: a MIDI feature has type 5
    // and flag 0x2, an input type 4 and flag 0x10.
    KIVA_FEATURE_FLAG_WAVE = 0x1,
    KIVA_FEATURE_FLAG_MIDI = 0x2,
    KIVA_FEATURE_FLAG_INPUT = 0x10,
    KIVA_FEATURE_FLAG_PART = 0x20000000,
};

struct EffectTypeInfo {
    GUID Id;
    // Both texts are wide. 32 characters take 64 bytes and 64 take 128, which gives the offsets 80
    // and 208; the assertions hold only while WCHAR is two bytes.
    WCHAR DisplayName[32];  // @16
    WCHAR TypeName[64];     // @80: holds the type word ("Reverb", "Chorus", ...)
    // A type offered in both places reads 0x5, so test the bit and not the whole value.
    DWORD Flags;            // @208: 0x1 offered to sources, 0x4 to effect slots
};
static_assert(sizeof(EffectTypeInfo) == 212 && offsetof(EffectTypeInfo, TypeName) == 80 && offsetof(EffectTypeInfo, Flags) == 208);
inline constexpr DWORD KIVA_EFFECT_FOR_SOURCES = 0x1;
inline constexpr DWORD KIVA_EFFECT_FOR_SLOTS = 0x4;

// Parameter value types; a value or range bound is one 32-bit word, the float's bits for a real.
enum : DWORD { KIVA_PARAM_REAL = 0, KIVA_PARAM_INTEGER = 1, KIVA_PARAM_SWITCH = 2 };
struct KVParamRange {
    // Read the type before the bounds. A real 1.0 is stored as 0x3F800000 and must be copied bit
    // for bit into a float; a numeric cast would give 1065353216. Nor can real bounds be compared
    // as DWORDs: -1.0 is 0xBF800000, larger than the word for 1.0.
    DWORD Type;
    DWORD Min;
    DWORD Max;
    DWORD Step;
    DWORD Reserved;
};
static_assert(sizeof(KVParamRange) == 20);
// The all-values record of methods 21 and 22: a count word, then one entry per parameter.
struct KVParamValue {
    // Three 32-bit words pack without gaps, so a record with its leading count takes 4 + 12 *
    // count bytes: 40 for three parameters. The type comes last here but first in KVParamRange.
    DWORD Index;
    DWORD Value;
    DWORD Type;
};
static_assert(sizeof(KVParamValue) == 12);

// A MIDI source's instrument names (property KIVA_PROPERTY_MIDI_INFO): a validity word, then one name per
// channel.
struct KVMidiInfo {
    // Test this before reading a name. Counting channels from 0, channel n starts at 4 + 20 * n,
    // so channel 9 is at 184; the total of 4 + 16 * 20 is the 324 asserted below.
    DWORD Valid;
    char Names[16][20];
};
static_assert(sizeof(KVMidiInfo) == 324);

// A source's place in 3D space. The mask says which fields a write carries.
struct SourcePosition {
    // Eleven 32-bit words make 44 bytes, and the reserved fields are named after their offsets. To
    // turn a source 30 degrees to the left and change nothing else, set Mask to
    // KIVA_POSITION_AZIMUTH and Azimuth to -30.
    DWORD Mask;
    float Azimuth;    // degrees, positive to the right
    float Elevation;  // degrees
    DWORD Reserved12;
    float Distance;
    float Scale;
    DWORD Reserved24;
    float Reference;  // the distance shown as 100 %
    float Spread;     // degrees
    DWORD Reserved36;
    DWORD Reserved40;
};
static_assert(sizeof(SourcePosition) == 44 && offsetof(SourcePosition, Distance) == 16 && offsetof(SourcePosition, Spread) == 32);
inline constexpr DWORD KIVA_POSITION_ALL = 0xFFFFFFFF;
// The bits combine: azimuth and elevation together are 0x3. Distance is 0x40, not the next bit
// after spread, and Scale and Reference have no constant of their own, only KIVA_POSITION_ALL.
inline constexpr DWORD KIVA_POSITION_AZIMUTH = 0x1;
inline constexpr DWORD KIVA_POSITION_ELEVATION = 0x2;
inline constexpr DWORD KIVA_POSITION_SPREAD = 0x4;
inline constexpr DWORD KIVA_POSITION_DISTANCE = 0x40;

// The list of a card's Studio features. Methods 3 and 4 are the same call.
struct IKVFeatureList : IUnknown {
    // The double at slot 4 has another name on purpose: overloads of one name may be grouped by
    // the compiler in the method table, and slots could then change places.
    virtual HRESULT GetFeatureAt(UINT index, IUnknown** feature) = 0;  // 3
    virtual HRESULT FeatureAt(UINT index, IUnknown** feature) = 0;     // 4
    virtual HRESULT UnusedSlot5() = 0;                                  // 5
    virtual HRESULT UnusedSlot6() = 0;                                  // 6
    // Leads to the selectable items, among them the sample rate. The objects returned by the
    // methods here arrive as IUnknown, so which interface they serve depends on the method that
    // returned them.
    virtual HRESULT GetItemList(IUnknown** list) = 0;                   // 7
    virtual HRESULT UnusedSlot8() = 0;                                  // 8
    virtual HRESULT GetEffectTypes(IUnknown** enumerator) = 0;          // 9

protected:
    ~IKVFeatureList() = default;
};

// A feature object of the list (also a level part): effect slot, source, MONITOR. The effect methods take the
// effect place (0).
struct IKVFeatureObject : IUnknown {
    // The description tells whether the object is usable and which slot, channel or input it
    // stands for; type and flags are separate calls.
    virtual HRESULT GetInfo(FeatureInfo* info) = 0;                                 // 3
    virtual HRESULT GetType(DWORD* type) = 0;                                       // 4
    virtual HRESULT GetFlags(DWORD* flags) = 0;                                     // 5
    virtual HRESULT UnusedSlot6() = 0;                                              // 6
    // Read the count before asking for sub-objects. A stereo source has indices 0 and 1.
    virtual HRESULT GetCount(DWORD* count) = 0;                                     // 7: sub-objects (2 = stereo)
    virtual HRESULT GetSubObject(UINT index, IUnknown** object) = 0;                // 8 (a part: its level)
    virtual HRESULT GetEffectPlaces(DWORD* places) = 0;                             // 9
    // Zero is the permissive answer. Check it before offering a choice of effects, and note that a
    // test for "nonzero means allowed" has it backwards.
    virtual HRESULT GetFixed(UINT place, DWORD* fixed) = 0;                         // 10: 0 = the effect may change
    virtual HRESULT GetEffect(UINT place, IUnknown** effect) = 0;                   // 11
    virtual HRESULT UnusedSlot12() = 0;                                             // 12
    // The verdict is in *accepted, apart from the HRESULT, so look at both: a successful call can
    // still mean that the type is refused.
    virtual HRESULT Accepts(UINT place, GUID type, DWORD* accepted) = 0;            // 13
    // The usual order is GetEffectPlaces, GetFixed, Accepts, then this call. Once it replaces the
    // effect, parameter indices, ranges and block belong to the new type and must be read afresh.
    virtual HRESULT LoadEffect(UINT place, GUID type, IUnknown** effect) = 0;       // 14: GUID_NULL unloads
    virtual HRESULT UnloadEffect(UINT place) = 0;                                   // 15
    // The size is the caller's buffer in bytes. For KIVA_PROPERTY_MIDI_INFO that is
    // sizeof(KVMidiInfo), 324.
    virtual HRESULT ReadProperty(GUID property, UINT size, void* buffer) = 0;       // 16

protected:
    ~IKVFeatureObject() = default;
};

// A level control: one channel of a source or slot, the source control of a source (IKVSourceControl), a
// source's level on one output channel, or one channel's send to a slot. Levels in dB.
struct IKVChannelLevel : IUnknown {
    // One table serves several kinds of level object, so not every method suits every object:
    // level 7 to 9, mute 10 to 13, meter 14 to 16, 3D position 24 to 27, pan 29 to 31, indexed
    // sends 34 to 36.
    virtual HRESULT UnusedSlot3() = 0;                                                                     // 3
    virtual HRESULT GetChannel(DWORD* channel) = 0;                                                        // 4
    virtual HRESULT UnusedSlot5() = 0;                                                                     // 5
    virtual HRESULT UnusedSlot6() = 0;                                                                     // 6
    virtual HRESULT LevelRange(float* min, float* max, float* step, float* def) = 0;                       // 7
    virtual HRESULT GetLevel(float* db) = 0;                                                               // 8
    virtual HRESULT SetLevel(float db) = 0;                                                                // 9
    // The query that belongs before GetMute and SetMute, in the way Has3D belongs before the
    // position methods.
    virtual HRESULT MuteCaps(DWORD* caps) = 0;                                                             // 10
    virtual HRESULT UnusedSlot11() = 0;                                                                    // 11
    virtual HRESULT GetMute(BOOL* mute) = 0;                                                               // 12
    virtual HRESULT SetMute(BOOL mute) = 0;                                                                // 13
    virtual HRESULT GetMeter(IUnknown** meter) = 0;                                                        // 14
    virtual HRESULT MeterRange(float* min, float* max, float* step) = 0;                                   // 15
    virtual HRESULT MeterValue(float* db) = 0;                                                             // 16
    virtual HRESULT UnusedSlot17() = 0;                                                                    // 17
    virtual HRESULT SourceRange(float* min, float* max, float* step, float* def) = 0;                      // 18
    virtual HRESULT SourceValue(float* db) = 0;                                                            // 19
    virtual HRESULT UnusedSlot20() = 0;                                                                    // 20
    virtual HRESULT UnusedSlot21() = 0;                                                                    // 21
    virtual HRESULT UnusedSlot22() = 0;                                                                    // 22
    virtual HRESULT UnusedSlot23() = 0;                                                                    // 23
    // A separate answer from the HRESULT. Ask it before methods 25 to 27.
    virtual HRESULT Has3D(BOOL* supported) = 0;                                                            // 24
    virtual HRESULT PositionRanges(SourcePosition* min, SourcePosition* max, SourcePosition* step,
                                   SourcePosition* def) = 0;                                               // 25
    virtual HRESULT GetPosition(SourcePosition* position) = 0;                                             // 26
    // The record goes by value, all 44 bytes of it. Fill Mask deliberately: a structure read with
    // GetPosition and written back carries whatever mask it holds, not just the field that was
    // changed.
    virtual HRESULT SetPosition(SourcePosition position) = 0;                                              // 27
    virtual HRESULT UnusedSlot28() = 0;                                                                    // 28
    virtual HRESULT PanRange(float* min, float* max, float* step, float* def) = 0;                         // 29
    virtual HRESULT GetPan(float* pan) = 0;                                                                // 30
    virtual HRESULT SetPan(float pan) = 0;                                                                 // 31
    // Two results come back, the part object and a number, so a caller that wants just one still
    // has to supply both pointers unless it knows otherwise.
    virtual HRESULT GetPart(UINT index, IUnknown** part, DWORD* value) = 0;                                // 32
    virtual HRESULT UnusedSlot33() = 0;                                                                    // 33
    // Index i (1 to 4) is the send to effect slot i - 1.
    virtual HRESULT IndexedRange(UINT index, float* min, float* max, float* step, float* def) = 0;         // 34
    // The index is one higher than the slot: the send to slot 2 is index 3. Passing the slot
    // number directly would change the neighbouring send, and slot 0 would use index 0, which is
    // no send.
    virtual HRESULT GetIndexed(UINT index, float* value) = 0;                                              // 35
    virtual HRESULT SetIndexed(UINT index, float value) = 0;                                               // 36

protected:
    ~IKVChannelLevel() = default;
};

// A source's own control: the same slots, asked for by its own IID.
struct IKVSourceControl : IKVChannelLevel {
protected:
    ~IKVSourceControl() = default;
};

// The send part of a slot: the two channels' sends to it.
struct IKVPairList : IUnknown {
    // Count and item sit at slots 7 and 8, as the sub-objects do in IKVFeatureObject, but the
    // interfaces are otherwise unrelated.
    virtual HRESULT UnusedSlot3() = 0;                              // 3
    virtual HRESULT UnusedSlot4() = 0;                              // 4
    virtual HRESULT UnusedSlot5() = 0;                              // 5
    virtual HRESULT UnusedSlot6() = 0;                              // 6
    virtual HRESULT GetCount(DWORD* count) = 0;                     // 7
    // An item is one channel's send to the slot, a level object in the sense of IKVChannelLevel.
    virtual HRESULT GetItem(UINT index, IUnknown** item) = 0;       // 8

protected:
    ~IKVPairList() = default;
};

// One speaker's channel of the MONITOR feature.
struct IKVMonitorChannel : IUnknown {
    // Placeholders hold the channel and meter methods at the numbers they have in IKVChannelLevel,
    // 4 and 14 to 16. The parameters still differ, so the two types cannot stand in for each
    // other.
    virtual HRESULT UnusedSlot3() = 0;                                // 3
    virtual HRESULT GetChannel(DWORD* channel) = 0;                   // 4
    virtual HRESULT UnusedSlot5() = 0;                                // 5
    virtual HRESULT UnusedSlot6() = 0;                                // 6
    virtual HRESULT UnusedSlot7() = 0;                                // 7
    virtual HRESULT UnusedSlot8() = 0;                                // 8
    virtual HRESULT UnusedSlot9() = 0;                                // 9
    virtual HRESULT UnusedSlot10() = 0;                               // 10
    virtual HRESULT UnusedSlot11() = 0;                               // 11
    virtual HRESULT UnusedSlot12() = 0;                               // 12
    virtual HRESULT UnusedSlot13() = 0;                               // 13
    virtual HRESULT HasMeter(DWORD* present) = 0;                     // 14
    // Two outputs only; IKVChannelLevel::MeterRange at the same slot has a step as well.
    virtual HRESULT MeterRange(float* min, float* max) = 0;           // 15
    virtual HRESULT MeterValue(float* db) = 0;                        // 16

protected:
    ~IKVMonitorChannel() = default;
};

// The selectable-item list of the feature list and its items; item 0 is the sample rate, in Hz.
struct IKVItemList : IUnknown {
    virtual HRESULT GetItem(UINT index, IUnknown** item) = 0;  // 3
    virtual HRESULT UnusedSlot4() = 0;                         // 4
    // Chooses an item by index. Changing what an item is set to goes through IKVItem::SetCurrent
    // instead.
    virtual HRESULT Activate(UINT index) = 0;                  // 5

protected:
    ~IKVItemList() = default;
};

struct IKVItem : IUnknown {
    virtual HRESULT GetState(DWORD* state) = 0;               // 3: 0 for the sample rate
    // Walks the values on offer by index. SetCurrent takes the value itself: for the sample rate
    // that is hertz such as 48000, not an index and not a code as in IKVPerformance.
    virtual HRESULT ValueAt(UINT index, DWORD* value) = 0;    // 4
    virtual HRESULT GetCurrent(DWORD* value) = 0;             // 5
    virtual HRESULT SetCurrent(DWORD value) = 0;              // 6

protected:
    ~IKVItem() = default;
};

struct IKVEffectTypes : IUnknown {
    virtual HRESULT UnusedSlot3() = 0;                              // 3
    // The caller filters by Flags, KIVA_EFFECT_FOR_SOURCES or KIVA_EFFECT_FOR_SLOTS, and passes
    // the record's Id to Accepts or LoadEffect of the target object.
    virtual HRESULT TypeAt(UINT index, EffectTypeInfo* info) = 0;   // 4

protected:
    ~IKVEffectTypes() = default;
};

// The effect loaded in a slot or source. The last parameter is the mix (methods 8 to 10 in %).
struct IKVEffect : IUnknown {
    // Returns the same record as IKVEffectTypes::TypeAt. Its Id selects the matching KIVA_BLOCK_*
    // for GetBlock.
    virtual HRESULT GetTypeInfo(EffectTypeInfo* info) = 0;                                  // 3
    virtual HRESULT GetProperty(GUID property, UINT size, void* value) = 0;                 // 4
    virtual HRESULT On() = 0;                                                               // 5
    virtual HRESULT Off() = 0;                                                              // 6
    virtual HRESULT FirstIndex(DWORD* index) = 0;                                           // 7
    virtual HRESULT MixRange(float* min, float* max, float* step, float* def) = 0;          // 8
    virtual HRESULT GetMix(float* mix) = 0;                                                 // 9
    // Mix goes through here in percent. The same quantity is also the last indexed parameter,
    // whose scale is the one GetRange reports, so do not carry numbers from one route to the other
    // unconverted.
    virtual HRESULT SetMix(float mix) = 0;                                                  // 10
    // The type's parameter map block: its size word, then parameter indices by display slot.
    virtual HRESULT GetBlock(GUID block, UINT size, void* buffer) = 0;                      // 11
    // Display order and parameter order are different things. The count covers the parameters by
    // index, while the block above says which index belongs in which display slot.
    virtual HRESULT GetCount(DWORD* count) = 0;                                             // 12
    virtual HRESULT IsHidden(UINT index, DWORD* hidden) = 0;                                // 13
    // Read the range before interpreting a value of this parameter, as its Type tells whether the
    // words are float bits, an integer or a switch.
    virtual HRESULT GetRange(UINT index, KVParamRange* range) = 0;                          // 14
    virtual HRESULT GetDefault(UINT index, DWORD* value, DWORD* type, UINT reserved) = 0;   // 15
    virtual HRESULT GetName(UINT index, char name[128]) = 0;                                // 16
    virtual HRESULT GetAltName(UINT index, char name[128]) = 0;                             // 17
    // The value is an argument, so a client can get the text for a setting it has not applied, for
    // example while a dial is being turned. The buffer needs 256 wide characters, 512 bytes.
    virtual HRESULT ValueText(UINT index, DWORD value, DWORD type, WCHAR text[256]) = 0;    // 18
    virtual HRESULT GetValue(UINT index, DWORD* value, DWORD* type, UINT reserved) = 0;     // 19
    // The type travels with the word so that the bits are not ambiguous: for a real, pass the
    // float's bits with KIVA_PARAM_REAL. A real 0.5 is 0x3F000000, not 0.
    virtual HRESULT SetValue(UINT index, DWORD value, DWORD type) = 0;                      // 20
    // A count word and count KVParamValue entries; *written is the record's size.
    virtual HRESULT ReadAll(UINT count, UINT size, void* buffer, UINT* written) = 0;        // 21
    // Takes the layout that ReadAll produces, so a saved record can be written back whole. count
    // is the number of entries and size the bytes: ten parameters need 4 + 10 * 12 = 124.
    virtual HRESULT WriteAll(UINT count, UINT size, const void* buffer) = 0;                // 22

protected:
    ~IKVEffect() = default;
};
