// Studioinputs' component table: the sources plug-in.
#include "console/framework/component_table.h"
#include "studio/inputs/sources_plugin.h"
#include "studio/shared/studio_plugin_module.h"

// Each row pairs a class id with the function that creates its object. ComponentTableCount follows
// from the array's size, so a new component needs only its row.
const ComponentTableEntry ComponentTable[] = {
    {&CLSID_StudioInputs, CSourcesPlugin::CreateInstance, u"Studio Mode Sources Plugin", u"CATEGORY_Studio", nullptr, nullptr},
};
const UINT ComponentTableCount = sizeof(ComponentTable) / sizeof(ComponentTable[0]);

extern "C" BOOL DllMain(HINSTANCE instance, DWORD reason, void*)
{
    return AttachStudioPluginModule(instance, reason);
}
