#pragma once
// The kernel host's interface for driver code, as a driver includes the kernel's one header.
#include "platform/wdm/dispatcher.h"
#include "platform/wdm/kernel_types.h"
#include "platform/wdm/pool.h"
#include "platform/wdm/virtual_clock.h"
