#pragma once
// Where "NoShow" (nonzero: the configuration list is not offered) lives, under HKEY_LOCAL_MACHINE.
inline constexpr char16_t kSpeakerSelectionKey[] = u"Software\\Tavrin Tech\\Speaker Selection\\";
