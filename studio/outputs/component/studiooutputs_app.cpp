// Studiooutputs's component table: the mixer plug-in.
#include "console/framework/component_table.h"
#include "studio/outputs/outputs_plugin.h"
#include "studio/shared/studio_plugin_module.h"

// One row makes the plug-in creatable: its class id, its creating function, its display name and
// the category it is registered under.
const ComponentTableEntry ComponentTable[] = {
    {&CLSID_StudioOutputs, COutputsStudioPlugin::CreateInstance, u"Studio Mode Mixer Plugin", u"CATEGORY_Studio", nullptr,
     nullptr},
};
const UINT ComponentTableCount = sizeof(ComponentTable) / sizeof(ComponentTable[0]);

// Attaching is shared by the Studio plug-in libraries.
extern "C" BOOL DllMain(HINSTANCE instance, DWORD reason, void*)
{
    return AttachStudioPluginModule(instance, reason);
}
