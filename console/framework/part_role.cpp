/*
 * Matches a part's name, used as a registry value name, to the role text stored under the
 * endpoint's mixer path. FindRolePart walks the endpoint's first topology path and returns a part
 * the caller owns; OpenRoleSwitch builds on it, picks out the gain-control interface and directs
 * the part's notifications to a window.
 */
#include "console/framework/part_role.h"

#include "console/framework/console_adapter_mgr.h"
#include "console/framework/mm_device.h"
#include "console/framework/reg_api.h"
#include "console/framework/topology_endpoint.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_runtime.h"
#include "platform/ks/ks_guids.h"

namespace {

constexpr UINT kPartTextChars = 260;

}  // namespace

void ReadPartRole(LPCWSTR path, LPCWSTR partName, LPWSTR buffer, UINT chars)
{
    CRegApi(HKEY_LOCAL_MACHINE).QueryString(path, partName, u"Err", buffer, chars * sizeof(WCHAR), TRUE);
}

CTopologyPart* FindRolePart(IKVEndpoint* endpoint, DWORD stateMask, std::initializer_list<const char16_t*> roles)
{
    if (!endpoint) return nullptr;
    MixerRegPathHolder holder;
    CTopologyEndpoint::Bind(&holder, nullptr, endpoint);
    LPWSTR id = CoreAudioId(endpoint);
    CTopologyPart* found = nullptr;
    if (id) {
        CMMDevice list(eRender, stateMask);
        ComRef<IMMDevice> device(list.GetDevice(id));
        CoTaskMemFree(id);
        if (device) {
            CTopologyEndpoint walk;
            walk.Create(device.Get(), eRender, FALSE);
            device.Reset();
            if (const CTopologyPath* path = walk.paths.GetAt(0)) {
                // Counts down, so of several matching parts the one nearest the path's end wins:
                // three parts are tried as 2, 1, 0.
                for (size_t i = path->GetCount(); i-- > 0 && !found;) {
                    CTopologyPart* part = path->GetAt(i);
                    GUID subType;
                    WCHAR name[kPartTextChars];
                    if (!part || !part->GetSubType(&subType) || subType != KSNODETYPE_AGC || !part->GetName(name, kPartTextChars))
                        continue;
                    WCHAR role[kPartTextChars] = {};
                    ReadPartRole(holder.text, name, role, kPartTextChars);
                    // A missing value reads as "Err", which matches only if the caller lists it.
                    // The match is wrapped in a new object because walk goes out of scope with
                    // this block.
                    for (const char16_t* wanted : roles)
                        if (WideEqualNoCase(role, wanted)) found = new CTopologyPart(part->part.Get(), TRUE);
                }
            }
        }
    }
    return found;
}

BOOL OpenRoleSwitch(IKVEndpoint* endpoint, DWORD stateMask, std::initializer_list<const char16_t*> roles, HWND window,
                    UINT message, RoleSwitch* found)
{
    std::unique_ptr<CTopologyPart> part(FindRolePart(endpoint, stateMask, roles));
    if (!part) return FALSE;
    part->GetLocalId(&found->partId);
    CTPCtrl* control = FindLastByGuid(part->controls, IID_IAudioAutoGainControl);
    // No reference is taken here, so the pointer is good only while found->part lives.
    found->control = control ? static_cast<IAudioAutoGainControl*>(control->control.Get()) : nullptr;
    // The target is set before registering, so the first notification already has a window to go
    // to.
    part->SetNotifyTarget(window, message);
    part->RegisterNotify(TRUE);
    found->part = std::move(part);
    return found->partId != 0;
}
