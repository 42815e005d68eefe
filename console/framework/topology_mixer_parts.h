#pragma once
// What the consoles' mixers of the endpoint model share: the run of a topology path, its switch menu, the
// card's capture endpoints as they build them, the registry values they keep, and the watch over endpoints
// that come and go.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "console/framework/ci_unknown_t.h"
#include "console/framework/topology_endpoint.h"
#include "platform/win32/user32/window_constants.h"

class CMenu;
class CMMDevice;

// A text value of a mixer's key under the current user (at most 520 characters); FALSE (and an empty text)
// when it is missing or empty.
BOOL ReadMixerKeyValue(LPCWSTR key, LPCWSTR name, std::u16string* text);
BOOL WriteMixerKeyValue(LPCWSTR key, LPCWSTR name, LPCWSTR text);

// The part of a path a strip acts on: a render path up to its first mixer (named by its first part), a
// capture path from its first mixer on, or the whole path when it has none.
struct PathRun {
    std::vector<CTopologyPart*> parts;  // not owned
    WCHAR name[260] = {};
    UINT pathKind = 0;
    UINT walkUpstream = 0;

    // The last part with a control of the IID, and that control's interface; null when none.
    CTopologyPart* LastPartWith(const IID& iid) const;
    IUnknown* LastControl(const IID& iid) const;
    // A strip can show it: some part has a volume level or a mute.
    bool CanCarryStrip() const;
    // Some part has an automatic-gain or a loudness switch with an interface.
    bool HasSwitches() const;
};
PathRun CollectPathToNode(const CTopologyPath* path);
// The switch menu of a run: from its last part to its first, an item per part with an automatic-gain
// switch or else a loudness switch (commands 1, 2...; checked when on); the parts' local ids by command.
std::vector<UINT> FillSwitchMenu(const PathRun& run, CMenu& menu);
// The chosen item: the part with that local id (from the last) has its switch turned to the opposite of
// the item's check, written with the mixer's event context.
void ApplySwitchChoice(const PathRun& run, CMenu& menu, const std::vector<UINT>& localIds, LONG_PTR command,
                       const GUID& context);
// The first path of kind 1, from index 0; null when none.
CTopologyPath* RecordingPath(const CTopologyEndpoint* endpoint);

// A capture endpoint of the card as a mixer keeps it. One that `usable` refuses gets the endpoint's own
// volume instead (changes without the mixer's event context posted to window); null when neither works. The
// volume and the parts are not registered for changes here.
using UsableEndpoint = bool (*)(const CTopologyEndpoint& endpoint);
CTopologyEndpoint* MakeCaptureEndpoint(IMMDevice* device, UsableEndpoint usable, HWND window, const GUID& context);
// Registers (or ends) the change notifications of a part: changes without the mixer's event context posted
// to window.
void WatchPart(CTopologyPart* part, HWND window, BOOL on, const GUID& context);

// Endpoints that come and go and descriptions that change, as the core-audio thread reports them: queued
// under a lock and posted to the screen window, whose thread does the work. Nothing is dropped.
class CMixerDeviceWatch {
public:
    static constexpr UINT WM_DESCRIPTION_CHANGED = WM_APP + 1103;

    CMixerDeviceWatch();
    ~CMixerDeviceWatch();
    CMixerDeviceWatch(const CMixerDeviceWatch&) = delete;
    CMixerDeviceWatch& operator=(const CMixerDeviceWatch&) = delete;

    // Listens for the card whose capture endpoints have the instance id; render flows are posted too (with
    // wParam 0) when postRender. FALSE when core audio refuses.
    BOOL Start(HWND window, LPCWSTR instanceId, bool postRender);
    // No call reaches the screen after this returns.
    void Stop();
    bool Started() const { return m_pDevices != nullptr; }
    CMMDevice* Devices() const { return m_pDevices; }

    // The capture endpoints the screen holds, for the removals and descriptions that concern it.
    void SetKnownIds(std::vector<std::u16string> ids);
    bool TakeAdded(std::u16string* id);
    bool TakeRemoved(std::u16string* id);
    bool TakeDescription(std::u16string* id, std::u16string* description);
    void ClearPending();

private:
    class CNotify;
    struct Shared {
        std::mutex lock;
        HWND window = nullptr;  // null once stopped
        std::u16string instanceId;
        bool postRender = false;
        std::vector<std::u16string> known;
        std::deque<std::u16string> added, removed;
        std::deque<std::pair<std::u16string, std::u16string>> descriptions;
    };

    Shared m_shared;
    CMMDevice* m_pDevices = nullptr;
    ComRef<CNotify> m_pNotify;
};
