#pragma once
// The roles the card's mixer registry gives the parts of its topology ("Digital IO", "DigitalOut"...),
// and the switch part of the speaker endpoint that plays one of them.
#include <initializer_list>
#include <memory>

#include "console/framework/kiva_interfaces.h"
#include "platform/win32/win32_types.h"

class CTopologyPart;
struct IAudioAutoGainControl;

// HKLM <path>, value <part name>, as text into buffer (chars characters); "Err" when it is missing.
void ReadPartRole(LPCWSTR path, LPCWSTR partName, LPWSTR buffer, UINT chars);
// The automatic-gain-control part, from the last of the endpoint's first topology path down, whose role is
// one of roles (without regard to case): a new part with its controls, or NULL. The endpoint's device is
// looked up among the render devices of the state mask.
CTopologyPart* FindRolePart(IKVEndpoint* endpoint, DWORD stateMask, std::initializer_list<const char16_t*> roles);

// A screen's switch of a role: the part (its notifications posted to window as message, registered), its
// automatic-gain-control interface (NULL without one, owned by the part) and its local id. FALSE, nothing
// set, without such a part; else whether the id is nonzero.
struct RoleSwitch {
    std::unique_ptr<CTopologyPart> part;
    IAudioAutoGainControl* control = nullptr;
    UINT partId = 0;
};
BOOL OpenRoleSwitch(IKVEndpoint* endpoint, DWORD stateMask, std::initializer_list<const char16_t*> roles, HWND window,
                    UINT message, RoleSwitch* found);
