/*
 * Finds the plug-ins of a category, keeps one initialised instance of each and passes calls on to
 * them. GetPlugins runs EnumPlugins, which has a short-lived instance of each class describe
 * itself; the description travels through ForwardDescribe to OnPluginDescribed, which creates the
 * instance to keep and stores its record. The records are owned by records_ until ReleasePlugins
 * deletes them. Callers come in through the nested Interface, whose own methods switch to this
 * module's MFC state before they work on the manager.
 */
#include "studio/manager/studio_manager.h"

#include <memory>
#include <new>
#include <vector>

#include "outside/linkbase/linkbase.h"
#include "platform/mfc/module_state.h"

// Makes this library's MFC module state current until the calling method returns, so resources and
// handles are looked up here and not in the caller's module.
#define STUDIO_MANAGER_STATE() AFX_MANAGE_STATE(AfxGetStaticModuleState())

namespace {

const WCHAR kPluginCategory[] = u"Category_Studio";
const WCHAR kClientName[] = u"KVSDPlugin";

} // namespace

HRESULT CStudioManager::CreateInstance(IUnknown* outer, INondelegatingUnknown** object)
{
    if (!object) return E_POINTER;
    *object = new (std::nothrow) CStudioManager(outer);
    return *object ? S_OK : E_OUTOFMEMORY;
}

CStudioManager::CStudioManager(IUnknown* outer) : CKVUnknown(outer) {}

CStudioManager::~CStudioManager() { ReleasePlugins(); }

HRESULT CStudioManager::NonDelegatingQueryInterface(REFIID riid, void** object)
{
    if (!object) return E_POINTER;
    // This interface is the nested member, not the manager itself; other ids are left to the base
    // class.
    if (riid == IID_IKVSDManager) return GetInterface(&interface_, object);
    return CKVUnknown::NonDelegatingQueryInterface(riid, object);
}

// Goes through the interface's method so that the module state is set while plug-ins are released.
// The destructor's own call then finds an empty list.
void CStudioManager::OnFinalRelease()
{
    interface_.ReleasePlugins();
    CKVUnknown::OnFinalRelease();
}

// Calls the plug-ins in the order they were stored and drops their results: the answer is S_OK
// even when one fails or none is stored.
template <typename Call> HRESULT CStudioManager::ForEach(Call call)
{
    for (KVSDPLUGINREC* record : records_)
        if (record && record->plugin) call(record->plugin.Get());
    return S_OK;
}

HRESULT CStudioManager::ReleaseDeviceAll()
{
    return ForEach([](IKVSDPlugin* plugin) { plugin->ReleaseDevice(); });
}

HRESULT CStudioManager::CreatePlugin(const GUID* hostGuid, const CLSID* clsid, const KVSDCLIENTNAME* clientName,
                                     BOOL flag, IKVSDPlugin** plugin)
{
    if (!clsid || !clientName || !plugin) return E_FAIL;
    if (KVCreateInstance(*clsid, nullptr, 0, IID_IKVSDPlugin, reinterpret_cast<void**>(plugin)) != KVINTRFC_OK ||
        !*plugin)
        return E_FAIL;
    (*plugin)->Initialise(hostGuid, *clientName, flag);
    return S_OK;
}

// Answers 0 on success and 6 when the category cannot be listed. A class that cannot be created is
// skipped and the others still go on. The callback and context are kept in members because
// ForwardDescribe receives only the manager.
HRESULT CStudioManager::EnumPlugins(KVDESCRIBECALLBACK callback, const CString* category)
{
    callback_ = callback;
    context_ = this;
    const WCHAR* name = category ? static_cast<LPCWSTR>(*category) : u"";
    UINT count = 0;
    // Asked twice: first with no array for the count, then to fill an array of that size.
    if (KVEnumComponents(name, nullptr, &count) != KVINTRFC_OK) return 6;
    std::vector<CLSID> clsids(count);
    if (count && KVEnumComponents(name, clsids.data(), &count) != KVINTRFC_OK) return 6;
    // The second call may report fewer classes than the first.
    clsids.resize(count);
    for (const CLSID& clsid : clsids) {
        void* created = nullptr;
        if (KVCreateInstance(clsid, nullptr, 0, IID_IKVSDPlugin, &created) != KVINTRFC_OK || !created) continue;
        ComRef<IKVSDPlugin> first(static_cast<IKVSDPlugin*>(created));
        // The first instance only describes itself; the one kept is made while it does.
        first->Describe(ForwardDescribe, this);
        first.Reset();  // before its library may be unloaded
        KVFreeUnusedLibraries();
    }
    return 0;
}

// Turns the callback's answer into 1 or 0 for code 0. For code 1 the callback is told but its
// answer is dropped.
HRESULT CStudioManager::ForwardDescribe(UINT code, const KVPLUGINDESC* description, void* context)
{
    auto* self = static_cast<CStudioManager*>(context);
    if (!self || !self->callback_) return 1;
    if (code == 0) return self->callback_(0, description, self->context_) ? 1 : 0;
    if (code == 1) self->callback_(1, description, self->context_);
    return 1;
}

// Runs inside the first instance's Describe. It answers 1 when the record is stored and 0 when the
// plug-in could not be made; the record is then freed by its unique_ptr.
HRESULT CStudioManager::OnPluginDescribed(UINT code, const KVPLUGINDESC* description, void* context)
{
    if (code != 0) return 1;
    auto* self = static_cast<CStudioManager*>(context);
    if (!self || !description) return 0;
    auto record = std::make_unique<KVSDPLUGINREC>();
    record->rect = RECT{};
    record->clsid = description->clsid;
    // The description's last field is a number here and carries no text.
    record->name = CString(description->pszName);
    KVSDCLIENTNAME name{};
    // Copies the ten characters without the terminator; the zeroed structure supplies it.
    std::copy(std::begin(kClientName), std::end(kClientName) - 1, name.szName);
    // The description's guidReserved is what the new instance gets as its host GUID.
    if (record->plugin.Received(
            self->CreatePlugin(&description->guidReserved, &description->clsid, &name, TRUE, record->plugin.Out())) != S_OK)
        return 0;
    // From here the list owns the record, as a plain pointer.
    self->records_.push_back(record.release());
    return 1;
}

// Each call adds a new set to the records already held, so with three plug-ins the count is 3 and
// then 6 unless ReleasePlugins comes between. The caller's list receives the same record pointers,
// which are dead once ReleasePlugins has run.
HRESULT CStudioManager::GetPlugins(UINT* count, KVSDPluginList* records, UINT* recordSize)
{
    const CString category(kPluginCategory);
    if (EnumPlugins(OnPluginDescribed, &category) != 0) return E_FAIL;
    const UINT n = static_cast<UINT>(records_.size());
    if (count) *count = n;
    if (recordSize) *recordSize = sizeof(KVSDPLUGINREC);
    if (records && n) *records = records_;
    return S_OK;
}

HRESULT CStudioManager::ReleasePlugins()
{
    // Deleting a record lets go of its plug-in, which must happen before unused libraries are
    // unloaded.
    for (KVSDPLUGINREC* record : records_) delete record;
    records_.clear();
    records_.shrink_to_fit();
    KVFreeUnusedLibraries();
    return S_OK;
}

// Identity and lifetime are the owner's, so a reference to this interface keeps the whole manager
// alive.
HRESULT CStudioManager::Interface::QueryInterface(REFIID riid, void** object)
{
    return self->GetOwner()->QueryInterface(riid, object);
}
ULONG CStudioManager::Interface::AddRef() { return self->GetOwner()->AddRef(); }
ULONG CStudioManager::Interface::Release() { return self->GetOwner()->Release(); }

// cbSize is left as the caller set it.
HRESULT CStudioManager::Interface::GetInfo(KVPLUGININFO* info)
{
    STUDIO_MANAGER_STATE();
    if (!info) return E_POINTER;
    info->nVersionMajor = 1;
    info->nVersionMinor = 0;
    info->nVersionExtra = 1;
    return S_OK;
}

HRESULT CStudioManager::Interface::Describe(KVDESCRIBECALLBACK, void*)
{
    STUDIO_MANAGER_STATE();
    return S_OK;
}

HRESULT CStudioManager::Interface::EnumPlugins(KVDESCRIBECALLBACK callback, const CString* category)
{
    STUDIO_MANAGER_STATE();
    return self->EnumPlugins(callback, category);
}

HRESULT CStudioManager::Interface::GetPlugins(UINT* count, KVSDPluginList* records, UINT* recordSize)
{
    STUDIO_MANAGER_STATE();
    return self->GetPlugins(count, records, recordSize);
}

HRESULT CStudioManager::Interface::ReleasePlugins()
{
    STUDIO_MANAGER_STATE();
    return self->ReleasePlugins();
}

HRESULT CStudioManager::Interface::SetDeviceAll(CStudioDevice* device)
{
    STUDIO_MANAGER_STATE();
    return self->ForEach([device](IKVSDPlugin* plugin) { plugin->SetDevice(device); });
}

HRESULT CStudioManager::Interface::GetRectAll(RECT* rect)
{
    STUDIO_MANAGER_STATE();
    return self->ForEach([rect](IKVSDPlugin* plugin) { plugin->GetRect(rect); });
}

HRESULT CStudioManager::Interface::SetRectAll(int left, int top, int right, int bottom)
{
    STUDIO_MANAGER_STATE();
    return self->ForEach([&](IKVSDPlugin* plugin) { plugin->SetRect(left, top, right, bottom); });
}

HRESULT CStudioManager::Interface::GetStateAll(KVSDSTATE* state)
{
    STUDIO_MANAGER_STATE();
    return self->ForEach([state](IKVSDPlugin* plugin) { plugin->GetState(state); });
}

HRESULT CStudioManager::Interface::SetStateAll(int length, CString text)
{
    STUDIO_MANAGER_STATE();
    // The length is passed on as given and not measured from the text.
    return self->ForEach([&](IKVSDPlugin* plugin) { plugin->SetState(KVSDSTATE{static_cast<UINT>(length), text}); });
}

HRESULT CStudioManager::Interface::Reserved12(UINT, UINT)
{
    STUDIO_MANAGER_STATE();
    return S_OK;
}

HRESULT CStudioManager::Interface::CommandAll(UINT code, UINT_PTR value, UINT third)
{
    STUDIO_MANAGER_STATE();
    return self->ForEach([&](IKVSDPlugin* plugin) { plugin->Command(code, value, third); });
}
