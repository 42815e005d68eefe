/*
 * Gathers the resource names and ids that the editor's windows share, with helpers that load a
 * string by id and build the full path of the resource library. Pages pass that path, a skin
 * section and the flags to LoadTheme.
 */
#pragma once
// What the effects editor's windows take from its resource library, Studiotone.crl beside the library:
// the strings, the skin sections and the folders of the logos and the test wave.
#include "platform/mfc/module_state.h"
#include "platform/mfc/string.h"
#include "studio/shared/component_settings.h"

// DllMain in studiotone_app.cpp passes the same file name as a literal of its own, so the two have
// to change together.
inline constexpr WCHAR kEditorResourceLibrary[] = u"Studiotone.crl";
inline constexpr WCHAR kPanelSkinSection[] = u"Studio\\FXPanel";
inline constexpr WCHAR kDialSkinSection[] = u"Studio\\FXDial";
inline constexpr WCHAR kSwitchSkinSection[] = u"Studio\\FXSwitch";
inline constexpr WCHAR kDialLockSkinSection[] = u"Studio\\FXDialLock";
inline constexpr WCHAR kDistortionSkinSection[] = u"Studio\\FXDistortion";
inline constexpr WCHAR kParaEqSkinSection[] = u"Studio\\FXParaEQ";
inline constexpr WCHAR kVoxMorphSkinSection[] = u"Studio\\FXVoxmorph";
constexpr DWORD kPanelSkinFlags = 0;
constexpr DWORD kPageSkinFlags = 2;

// Strings.
constexpr UINT kCaptionString = 1;
constexpr UINT kSourceKindString = 2;
constexpr UINT kSlotKindString = 3;
constexpr UINT kPlayString = 4;
constexpr UINT kStopString = 5;
constexpr UINT kFileFilterString = 7;
constexpr UINT kPresetCaptionString = 8;
constexpr UINT kMixNameString = 9;
constexpr UINT kMixHighString = 10;
constexpr UINT kMixLowString = 11;
constexpr UINT kPlaybackFailedString = 12;
constexpr UINT kNoEffectString = 13;
constexpr UINT kLowInitialString = 17;
constexpr UINT kHighInitialString = 18;
constexpr UINT kNameInitialString = 19;
constexpr UINT kWaveformFirstString = 20;
constexpr UINT kWaveformSecondString = 21;
constexpr UINT kAdvancedViewString = 22;
constexpr UINT kBasicViewString = 23;
constexpr UINT kNoPresetString = 24;
constexpr UINT kSlotWordString = 25;
constexpr UINT kSwitchOnString = 26;
constexpr UINT kSwitchOffString = 27;
constexpr UINT kLockButtonString = 28;
constexpr UINT kDeleteCaptionString = 190;
constexpr UINT kSaveReminderString = 191;
constexpr UINT kDeleteQuestionString = 192;
constexpr UINT kOverwriteString = 194;
constexpr UINT kSaveFailedString = 461;
constexpr UINT kInvalidNameString = 464;
constexpr UINT kFactoryExistsString = 465;
constexpr UINT kNoTestWaveString = 466;

// LoadString's result is not looked at: a string that cannot be loaded comes back as empty text.
inline CString LoadEditorText(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

// The folder of the editor's library, without a final backslash.
inline CString EditorFolder() { return CComponentSettings::GetModuleFolder(AfxGetInstanceHandle()); }

// The folder comes without a final backslash, so one is added: C:\Studio gives
// C:\Studio\Studiotone.crl. The folder depends on AfxGetInstanceHandle, so this module's MFC state
// has to be current when it is called.
inline CString EditorResourcePath() { return EditorFolder() + u"\\" + kEditorResourceLibrary; }
