#pragma once
// The messages a screen's feature callback posts to the screen's window (server thread to UI thread), for
// the features more than one screen follows.
#include "platform/win32/user32/window_constants.h"

constexpr UINT WM_CONSOLE_SPKCFG_EVENT = WM_APP + 720;
constexpr UINT WM_SCREEN_HEADPHONE_EVENT = WM_APP + 721;
constexpr UINT WM_SCREEN_ORB_EVENT = WM_APP + 731;
constexpr UINT WM_SCREEN_MICMIX_EVENT = WM_APP + 732;
constexpr UINT WM_SCREEN_AGC_EVENT = WM_APP + 755;
// An endpoint volume or a topology part changed by another program; a capture endpoint came or went.
constexpr UINT WM_CEPVOLUME_NOTIFY = WM_APP + 901;
constexpr UINT WM_SCREEN_PART_CHANGE = WM_APP + 910;
constexpr UINT WM_SCREEN_ENDPOINT_REMOVED = WM_APP + 1101;
constexpr UINT WM_SCREEN_ENDPOINT_ADDED = WM_APP + 1102;
