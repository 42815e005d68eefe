#pragma once
// What the sources pane's parts share: its values in the property store and the texts of the Studio's
// resource library it shows.
#include "platform/mfc/string.h"
#include "studio/shared/component_settings.h"
#include "studio/shared/kvsd_manager.h"

// The sources plug-in's own values (object: its CLSID).
inline CComponentSettings SourcesSettings()
{
    CComponentSettings settings;
    settings.clsid = CLSID_StudioInputs;
    return settings;
}

// Strings of the resource library.
constexpr UINT kSourcesCaptionString = 1;
constexpr UINT kEditString = 15;
constexpr UINT kNoEffectString = 16;
constexpr UINT kMuteString = 22;
constexpr UINT kSoloString = 23;
// The channel pairs' names: string 37, " - ", and the pair's name (30 to 34).
constexpr UINT kPairNameFirst = 30;
constexpr UINT kLinkString = 35;
constexpr UINT kPairWordString = 37;
constexpr UINT kNoTypesString = 473;
constexpr UINT kNormaliseString = 475;
// Skins are applied with their own layout (flag 2).
constexpr DWORD kSourcesSkinFlags = 2;

// The Studio's resource library beside this module.
inline CString SourcesResourcePath(HMODULE module)
{
    return CString(CComponentSettings::GetModuleFolder(module).Str() + u"\\Studiodesk.crl");
}

inline CString LoadSourcesText(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}
