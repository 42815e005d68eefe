#pragma once
// The module entry of a Studio component library: the library's own application object, started on
// attach and shut down when the library is unloaded, as a detach would. Each library links its own copy.
#include "platform/win32/module.h"

// resourceLibrary: the file name of the library's resource library, beside it.
BOOL AttachStudioPluginModule(HINSTANCE instance, DWORD reason, LPCWSTR resourceLibrary = u"Studiodesk.crl");
