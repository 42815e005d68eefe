#pragma once
// The portable (plain scalar) signal-kernel table.
#include "driver/engine/signal_kernel_table.h"

extern const SignalKernelTable PortableKernels;
