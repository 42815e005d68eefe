#pragma once
// The event contexts the Leisure console passes with the levels it sets, so that each of its parts can
// tell its own changes from others'.
#include "platform/base/guid.h"

// The main window, the headphone volume screen, the speaker screen and the jack screen.
inline constexpr GUID kLeisureEventContext{0x69794591, 0x2E1E, 0x4B59, {0x8B, 0xEF, 0x9C, 0x9A, 0xD7, 0xB0, 0x7C, 0x2C}};
// The two mixer screens.
inline constexpr GUID kLeisureMixerEventContext{0x5202A7B7, 0x8499, 0x4933, {0x9E, 0xA9, 0xD2, 0x67, 0xC7, 0xC4, 0x90, 0x3E}};
// The speaker channel screen.
inline constexpr GUID kLeisureSpeakerChannelEventContext{0x03A8D81A, 0x7EB0, 0x4FC0, {0xB6, 0x13, 0x9E, 0xEB, 0xF7, 0xE8, 0x35, 0xC4}};
