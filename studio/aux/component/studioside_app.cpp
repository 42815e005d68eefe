// Studioside's component table: the auxiliary-effects plug-in.
#include "console/framework/component_table.h"
#include "studio/aux/aux_plugin.h"
#include "studio/shared/studio_plugin_module.h"

const ComponentTableEntry ComponentTable[] = {
    {&CLSID_StudioAux, CAuxStudioPlugin::CreateInstance, u"Studio Mode Auxiliary Effects Plugin", u"CATEGORY_Studio", nullptr,
     nullptr},
};
// Taken from the array's size, so a further plug-in needs only its own row above.
const UINT ComponentTableCount = sizeof(ComponentTable) / sizeof(ComponentTable[0]);

extern "C" BOOL DllMain(HINSTANCE instance, DWORD reason, void*)
{
    // A FALSE returned here on process attach makes the DLL's load fail.
    return AttachStudioPluginModule(instance, reason);
}
