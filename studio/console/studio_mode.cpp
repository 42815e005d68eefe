/*
 * Stands between a host and the console core as one COM object: it creates the core, passes the
 * host's mode calls on to it and deletes it. Create or CreateW has to come first, since the calls
 * that need a core answer E_FAIL without one; Describe and GetInfo need none. Destroy hides the
 * console before deleting it, and the final release runs Deactivate and Destroy itself. Device
 * records come in an 8-bit and a wide form, and the two converters here carry a name from one to
 * the other.
 */
#include "studio/console/studio_mode.h"

#include <cstring>
#include <new>

#include "platform/mfc/module_state.h"
#include "platform/mfc/string.h"
#include "platform/win32/text.h"
#include "studio/console/studio_console.h"

#define STUDIO_MODE_STATE() AFX_MANAGE_STATE(AfxGetStaticModuleState())

namespace {

constexpr int kNameField = 256; // characters of either record's name field
// The extension record's order value and text.
constexpr UINT kOrder = 30;
constexpr char kExtraText[] = "Bitmap";

} // namespace

void NarrowDeviceName(const KVMODECREATEW& wide, KVMODECREATE* narrow)
{
    *narrow = KVMODECREATE{};
    narrow->cbSize = sizeof(KVMODECREATE);
    int length = 0;
    while (length < kNameField && wide.szDevice[length]) ++length;
    // One byte stays for the terminator; a name that does not fit loses whole characters at its end.
    for (; length > 0; --length) {
        // szDevice[length] is the first unit that would be cut off. If it is a low surrogate, its
        // high half would stay behind alone, so the cut moves back one more. At 256 the index
        // would lie past the field.
        if (length < kNameField && (wide.szDevice[length] & 0xFC00) == 0xDC00) continue; // inside a pair
        const int needed = WideCharToMultiByte(CP_ACP, 0, wide.szDevice, length, nullptr, 0, nullptr, nullptr);
        // With an explicit length the conversion writes no terminator; the zero comes from the
        // cleared record, so at most 255 bytes may be used. A full field of 256 single-byte
        // characters needs 256, fails this test and is stored as 255.
        if (needed > 0 && needed < kNameField) {
            WideCharToMultiByte(CP_ACP, 0, wide.szDevice, length, narrow->szDevice, needed, nullptr, nullptr);
            return;
        }
    }
}

void WidenDeviceName(const KVMODECREATE& narrow, KVMODECREATEW* wide)
{
    *wide = KVMODECREATEW{};
    wide->cbSize = sizeof(KVMODECREATEW);
    wide->pszDeviceId = nullptr;
    wide->cchDeviceId = kNameField;
    int length = static_cast<int>(strnlen(narrow.szDevice, kNameField));
    for (; length > 0; --length) {
        if (length < kNameField && (static_cast<unsigned char>(narrow.szDevice[length]) & 0xC0) == 0x80) continue;
        const int needed = MultiByteToWideChar(CP_ACP, 0, narrow.szDevice, length, nullptr, 0);
        if (needed > 0 && needed < kNameField) {
            MultiByteToWideChar(CP_ACP, 0, narrow.szDevice, length, wide->szDevice, needed);
            return;
        }
    }
}

HRESULT CStudioMode::CreateInstance(IUnknown* outer, INondelegatingUnknown** object)
{
    if (!object) return E_POINTER;
    *object = new (std::nothrow) CStudioMode(outer);
    return *object ? S_OK : E_OUTOFMEMORY;
}

CStudioMode::CStudioMode(IUnknown* outer) : CKVUnknown(outer) {}

CStudioMode::~CStudioMode()
{
    STUDIO_MODE_STATE();
    // Deleted here because the member's own destruction would run after the body, outside this
    // module's state.
    console_.reset();
}

HRESULT CStudioMode::NonDelegatingQueryInterface(REFIID riid, void** object)
{
    // IKVMode alone is not answered: an IKVMode2 pointer serves as one.
    if (object && IsEqualIID(riid, IID_IKVMode2)) return GetInterface(static_cast<IKVMode2*>(&mode_), object);
    return CKVUnknown::NonDelegatingQueryInterface(riid, object);
}

void CStudioMode::OnFinalRelease()
{
    {
        STUDIO_MODE_STATE();
        // The inner block ends this module's state before the base's release runs. Should Destroy
        // fail, console_ stays set and is left to the destructor.
        Deactivate();
        Destroy();
    }
    CKVUnknown::OnFinalRelease();
}

HRESULT CStudioMode::GetInfo(KVPLUGININFO* info) { return ModeInterfaceVersion(info); }

HRESULT CStudioMode::Describe(KVDESCRIBECALLBACK callback, void* context)
{
    CString name;
    CString description;
    name.LoadString(2);
    description.LoadString(4);
    KVPLUGINDESCEX extra{};
    extra.cbSize = sizeof extra;
    extra.nOrder = kOrder;
    std::memcpy(extra.szText, kExtraText, sizeof kExtraText);
    KVPLUGINDESC record{};
    record.cbSize = sizeof record;
    record.clsid = CLSID_StudioModeConsole;
    record.pszName = name;
    record.pszDescription = description;
    record.pExtra = &extra;
    if (callback) callback(0, &record, context);
    return S_OK;
}

HRESULT CStudioMode::Create(const KVMODECREATE* record)
{
    if (console_ || !record) return E_FAIL;
    console_.reset(new (std::nothrow) CStudioConsole());
    if (!console_) return E_OUTOFMEMORY;
    // A device that cannot be opened leaves a console without one.
    console_->DeviceChangedA(record);
    return S_OK;
}

HRESULT CStudioMode::CreateW(const KVMODECREATEW* record)
{
    if (console_ || !record) return E_FAIL;
    console_.reset(new (std::nothrow) CStudioConsole());
    if (!console_) return E_OUTOFMEMORY;
    // Unlike in Create, a device that cannot be opened is a failure here: the core is deleted
    // again, so a later Create or CreateW is not refused.
    if (FAILED(console_->DeviceChangedWide(record))) {
        console_.reset();
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CStudioMode::Destroy()
{
    // A core that fails to hide is kept, so the host can call Destroy again.
    if (!console_ || FAILED(console_->Show(FALSE, nullptr))) return E_FAIL;
    console_.reset();
    return S_OK;
}

HRESULT CStudioMode::Deactivate() { return console_ ? console_->Deactivate() : E_FAIL; }

HRESULT CStudioMode::Show(HWND host)
{
    if (!console_) return E_FAIL;
    return SUCCEEDED(console_->Show(TRUE, host)) ? S_OK : E_FAIL;
}

HRESULT CStudioMode::DeviceChanged(const KVMODECREATE* record)
{
    if (!console_ || !record) return E_FAIL;
    return console_->DeviceChangedA(record);
}

HRESULT CStudioMode::SysCommand(UINT message, WPARAM wParam, LPARAM lParam)
{
    return console_ ? console_->SysCommand(message, wParam, lParam) : E_FAIL;
}

HRESULT CStudioMode::Command(UINT code, UINT* inout, LPARAM value)
{
    return console_ ? console_->Command(code, inout, value) : E_FAIL;
}

HRESULT CStudioMode::SetCallback(KVMODECALLBACK callback, void* context)
{
    if (!console_ || !callback) return E_FAIL;
    return console_->SetHostCallback(callback, context);
}

HRESULT CStudioMode::DeviceChangedW(const KVMODECREATEW* record)
{
    if (!record) return E_FAIL;
    KVMODECREATE narrow;
    NarrowDeviceName(*record, &narrow);
    return DeviceChanged(&narrow);
}
