#pragma once
// Who the simulated card is, in the one place every layer reads it from: the card's device node (the
// kernel host reports these), the core-audio endpoints and the winmm devices built over the card, and
// the device-control server. Invented values, no real maker's ids.
#include "platform/base/windows_types.h"

inline constexpr char16_t kSimCardHardwareId[] = u"PCI\\VEN_5C1A&DEV_0D10&SUBSYS_00011A5C&REV_01";
// The prefix the driver's supported-device table matches.
inline constexpr char16_t kSimCardHardwareIdPrefix[] = u"PCI\\VEN_5C1A&DEV_0D10";
inline constexpr char16_t kSimCardInstanceId[] = u"PCI\\VEN_5C1A&DEV_0D10\\4&1A2B3C4D&0&00E0";
inline constexpr USHORT kSimCardDeviceId = 0x0D10;
// The device's name. It carries the device id as a four-character bracket tag, which is how a name
// shortened by an older API still finds its mixer. At most 31 characters: winmm names are that short.
inline constexpr char16_t kSimCardName[] = u"Tavrin Sim Audio [0D10]";
static_assert(sizeof(kSimCardName) / sizeof(char16_t) <= 32);
// Another sound device of the machine: a device playback can be sent to.
inline constexpr char16_t kOtherCardInstanceId[] = u"PCI\\VEN_1234&DEV_5678\\4&0&0&00F0";
// Where the card's mixer roles live, under HKEY_LOCAL_MACHINE.
inline constexpr char16_t kSimCardMixerKey[] = u"SOFTWARE\\Tavrin Tech\\Mixer\\TVSIM0D10";
// The roles of the card's mixer lines and parts, as the install step writes them under kSimCardMixerKey:
// value name = the line or part name, value = its role.
struct SimCardMixerRole {
    const char16_t* Name;
    const char16_t* Role;
};
inline constexpr SimCardMixerRole kSimCardMixerRoles[] = {
    {u"Digital Input Switch", u"Digital IO"}, {u"SPDIF In", u"Tapin"}, {u"Bass", u"Bass"},   {u"Treble", u"Treble"},
    {u"Wave", u"Wave"},                       {u"Line In", u"Line In"}, {u"Microphone", u"Microphone"}, {u"CD", u"CD"},
};
