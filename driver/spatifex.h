#pragma once
// The driver image as the kernel host loads it: the entry point with the start-up initialisers of every
// subsystem in place.
#include "platform/wdm/wdm.h"

NTSTATUS SpatifexDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);
