#include "driver/spatifex.h"

#include "driver/core/driver_entry.h"
#include "driver/core/startup.h"
#include "driver/engine/signal_kernel_table.h"

NTSTATUS SpatifexDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    // The Glintizer's parameter sets join when the effect processors do.
    g_StartupHooks = {SelectSignalKernels, nullptr};
    return DriverEntry(driverObject, registryPath);
}
