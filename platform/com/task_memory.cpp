// Memory handed across interfaces, in a file of its own: libraries that only pass such memory on (the
// audio service) take it without the rest of the run time.
#include <cstdlib>

#include "platform/com/com_runtime.h"

LPVOID CoTaskMemAlloc(SIZE_T size) { return std::malloc(size ? size : 1); }
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size) { return std::realloc(block, size ? size : 1); }
void CoTaskMemFree(LPVOID block) { std::free(block); }
