// Studiotone's component table: the effects editor, created by CLSID only (no category).
#include "console/framework/component_table.h"
#include "studio/effecteditor/studio_effect_editor.h"
#include "studio/shared/studio_plugin_module.h"

const ComponentTableEntry ComponentTable[] = {
    {&CLSID_StudioEffectEditor, CStudioEffectEditor::CreateInstance, u"Studio Mode Effects Editor Plugin", nullptr, nullptr,
     nullptr},
};
const UINT ComponentTableCount = sizeof(ComponentTable) / sizeof(ComponentTable[0]);

extern "C" BOOL DllMain(HINSTANCE instance, DWORD reason, void*)
{
    return AttachStudioPluginModule(instance, reason, u"Studiotone.crl");
}
