#include "driver/engine/portable_kernels.h"

namespace portable {

// Scalar code needs only natural alignment of a float.
ULONG GetAlignment(KernelTable) { return 4; }
ULONG GetBlockMultiple(KernelTable) { return 8; }
// Scalar code leaves the thread's floating-point state as it is.
void EnterFloatMode(KernelTable) {}

}  // namespace portable

constinit const SignalKernelTable PortableKernels = PortableKernelSlots();
