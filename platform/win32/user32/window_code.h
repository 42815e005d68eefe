#pragma once
// For the loader, around a library's unload: a class's procedure must not outlive the code it points
// into, and a library whose code a live window still runs must stay loaded.
#include <string>
#include <vector>

#include "platform/win32/user32/user_types.h"

struct ClassProcedure {
    std::u16string name;
    WNDPROC proc = nullptr;
};
// Every class a program or library registered (not the window manager's own).
std::vector<ClassProcedure> ClassProcedures();
// The code live windows run: their procedure, their class's and a dialog's procedure.
std::vector<const void*> LiveWindowCode();
// Drops each class that is still registered with the same procedure and has no window.
void DropClasses(const std::vector<ClassProcedure>& classes);
