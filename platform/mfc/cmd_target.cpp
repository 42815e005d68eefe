/*
 * Finds a target's handler by walking its message maps from the most derived class to the base,
 * stopping at the first handler that returns TRUE. kRootMap has no base and no entries, so it ends
 * each walk that reaches CCmdTarget.
 */
#include "platform/mfc/cmd_target.h"

namespace {
const AFX_MSGMAP_ENTRY kNoEntries[] = {{0, 0, 0, 0, nullptr, nullptr}};
const AFX_MSGMAP kRootMap = {nullptr, kNoEntries};
}  // namespace

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() { return &kRootMap; }
const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CCmdTarget::DispatchMessageMap(UINT message, UINT code, UINT id, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nMessage; ++e) {
            if (e->pRegistered) {
                // A variable that still holds 0 names no message, so its entry must not match
                // message 0 (WM_NULL).
                if (*e->pRegistered == 0 || *e->pRegistered != message) continue;
            } else if (e->nMessage != message) {
                continue;
            } else if ((message == WM_COMMAND || message == WM_NOTIFY) && (e->nCode != code || id < e->nID || id > e->nLastID)) {
                continue;
            }
            if (e->pfn(this, wParam, lParam, result)) return TRUE;
        }
    }
    return FALSE;
}
