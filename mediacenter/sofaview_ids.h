#pragma once
// The media-center control's identities: its class, type library, interfaces and ProgID.
#include "platform/base/guid.h"

inline constexpr CLSID CLSID_Sofaview{0x106ECCD4, 0x495A, 0x4630, {0x81, 0xD4, 0xCF, 0xEA, 0xE3, 0x3E, 0xA7, 0x92}};
inline constexpr GUID LIBID_SOFAVIEWLib{0x1395A5C2, 0xE732, 0x4CEB, {0xAB, 0xAD, 0x38, 0x44, 0x89, 0x5E, 0xDA, 0x7B}};
inline constexpr IID DIID__DSofaview{0x114ED015, 0xEA08, 0x4374, {0xB8, 0x08, 0xCD, 0x59, 0x34, 0xD2, 0x7D, 0x65}};
inline constexpr IID DIID__DSofaviewEvents{0x6DF0C76E, 0x8E2C, 0x4261, {0xB5, 0xDB, 0xCE, 0x7A, 0x71, 0x67, 0xB0, 0x95}};
inline constexpr char16_t kSofaviewProgId[] = u"SOFAVIEW.SofaviewCtrl.1";
inline constexpr WORD kSofaviewLibMajor = 1;
inline constexpr WORD kSofaviewLibMinor = 0;
// OLE miscellaneous status: set-client-site-first, invisible at run time, inside-out, can't link inside,
// recompose on resize.
inline constexpr DWORD kSofaviewMiscStatus = 0x20491;
