// A library with an entry point, for the loader's tests: it counts its attach calls and refuses to load
// while SPX_TEST_REFUSE_ATTACH is set.
#include <cstdlib>

#include "platform/win32/module.h"

extern "C" {
__attribute__((visibility("default"))) int EntryAttachCalls = 0;

__attribute__((visibility("default"))) BOOL DllMain(HINSTANCE, DWORD reason, void*)
{
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    ++EntryAttachCalls;
    return std::getenv("SPX_TEST_REFUSE_ATTACH") ? FALSE : TRUE;
}
}
