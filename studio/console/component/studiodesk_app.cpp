// Studiodesk's component table: the Studio mode component.
#include "console/framework/component_table.h"
#include "studio/console/studio_mode.h"
#include "studio/shared/studio_plugin_module.h"

const ComponentTableEntry ComponentTable[] = {
    {&CLSID_StudioModeConsole, CStudioMode::CreateInstance, u"Studio Mode", u"CATEGORY_Mode2", nullptr, nullptr},
};
// Derived from the array, so adding a row needs no second edit.
const UINT ComponentTableCount = sizeof(ComponentTable) / sizeof(ComponentTable[0]);

extern "C" BOOL DllMain(HINSTANCE instance, DWORD reason, void*)
{
    // A FALSE result for a process attach makes the loading of this module fail.
    return AttachStudioPluginModule(instance, reason);
}
