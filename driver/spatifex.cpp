/*
 * Fills in the start-up hooks and installs the slot effect classes before DriverEntry runs with
 * the same arguments, and hands DriverEntry's status back to the caller unchanged.
 */
#include "driver/spatifex.h"

#include "driver/control/filter_context.h"
#include "driver/control/slot_effect_classes.h"
#include "driver/core/device/driver_entry.h"
#include "driver/core/device/startup.h"
#include "driver/effects/glintizer_node.h"
#include "driver/engine/signal_kernel_table.h"

NTSTATUS SpatifexDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    g_StartupHooks = {SelectSignalKernels, InitGlintizerParameterSets, CFilterContext::Construct,
                      CFilterContext::WmiQuery};
    InstallSlotEffectClasses();
    return DriverEntry(driverObject, registryPath);
}
