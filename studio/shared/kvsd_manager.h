#pragma once
// The Studio console's seams to its other components: the plug-in manager that finds and keeps the panes,
// and the effects editor the console opens on an effect slot.
#include <vector>

#include "console/framework/mode_console.h"
#include "platform/com/com_ref.h"
#include "platform/mfc/string.h"
#include "studio/shared/kvsd_plugin.h"

struct IKVApi;
struct IKVEndpoint;

inline constexpr CLSID CLSID_StudioManager{
    0x60B3A29A, 0x654B, 0x447F, {0x93, 0x15, 0xBD, 0x73, 0x9F, 0x4E, 0xD8, 0x55}};
inline constexpr IID IID_IKVSDManager{0x312C2BA1, 0xCBB6, 0x407F, {0x9F, 0x1E, 0xD7, 0x3C, 0x88, 0x9F, 0x67, 0xED}};
inline constexpr CLSID CLSID_StudioInputs{0x78FFF8E9, 0xAC82, 0x471E, {0xA1, 0x3A, 0xE9, 0x4B, 0x04, 0x93, 0x10, 0xC2}};
inline constexpr CLSID CLSID_StudioAux{0xE00EA075, 0xA345, 0x4D41, {0x99, 0x07, 0x86, 0xF9, 0x3E, 0xF6, 0x0F, 0x9D}};
inline constexpr CLSID CLSID_StudioOutputs{
    0x25F2ACC3, 0x7F1F, 0x4F96, {0xB0, 0xCA, 0xA2, 0x7C, 0xE1, 0x4C, 0x44, 0x7F}};
inline constexpr CLSID CLSID_StudioEffectEditor{
    0x79C573A0, 0x1649, 0x4B7D, {0x8D, 0xE0, 0xD0, 0x50, 0x43, 0x1C, 0xFD, 0xEC}};
inline constexpr IID IID_IKVSDEffectEditor{
    0xE9B13637, 0x5781, 0x41BE, {0xAC, 0xE5, 0xE6, 0x4C, 0xEA, 0x9D, 0xBB, 0x61}};

// One loaded plug-in; the record owns one reference to it. The strings are the description's last field
// (read as wide text) and its name.
struct KVSDPLUGINREC {
    ComRef<IKVSDPlugin> plugin;
    RECT rect;
    CLSID clsid;
    CString extra;
    CString name;
};
using KVSDPluginList = std::vector<KVSDPLUGINREC*>;

struct IKVSDManager : IKVPlugin {
    virtual HRESULT EnumPlugins(KVDESCRIBECALLBACK callback, const CString* category) = 0;
    // Each pointer may be null; records holds copies of the manager's record pointers.
    virtual HRESULT GetPlugins(UINT* count, KVSDPluginList* records, UINT* recordSize) = 0;
    virtual HRESULT ReleasePlugins() = 0;
    virtual HRESULT SetDeviceAll(CStudioDevice* device) = 0;
    virtual HRESULT GetRectAll(RECT* rect) = 0;
    virtual HRESULT SetRectAll(int left, int top, int right, int bottom) = 0;
    virtual HRESULT GetStateAll(KVSDSTATE* state) = 0;
    virtual HRESULT SetStateAll(int length, CString text) = 0;
    virtual HRESULT Reserved12(UINT a, UINT b) = 0;
    virtual HRESULT CommandAll(UINT code, UINT_PTR value, UINT third) = 0;

protected:
    ~IKVSDManager() = default;
};

// The effects editor on one effect object; the callee takes over the one reference the caller added to
// each pointer it hands over.
struct IKVSDEffectEditor : IKVPlugin {
    virtual HRESULT SetDevice(IKVApi* device, IUnknown* effect) = 0;
    virtual HRESULT Show(BOOL show) = 0;
    virtual HRESULT Reserved7(UINT_PTR a) = 0;
    virtual HRESULT Reserved8(int a, CString b) = 0;
    virtual HRESULT Reserved9(UINT_PTR a, UINT_PTR b) = 0;
    // Codes 12 and 13: S_OK when the editor may go now.
    virtual HRESULT QueryState(UINT code, UINT_PTR a, UINT_PTR b) = 0;
    virtual HRESULT SetEndpoint(IKVEndpoint* endpoint, IUnknown* effect) = 0;

protected:
    ~IKVSDEffectEditor() = default;
};
