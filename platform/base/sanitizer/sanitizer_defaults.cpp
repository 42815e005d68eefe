// What the sanitizers are told of the outside libraries the programs use, given by every test program and
// by the programs that draw (the hooks are read from the program itself, not from its libraries).

// fontconfig keeps its parsed configuration for the life of the process and frees it only in FcFini,
// which may not run while Pango's font map holds fonts. The session-bus library that the screen's library
// (SDL) asks for a bus loses a buffer when there is no bus to reach, as under the tests' X server.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }
// ...without a table of the suppressions on every exit: programs' error output stays theirs.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
// Pango loads fontconfig on a thread of its own, and the effects' reference library mixes on its own thread;
// the libraries order that through locks and atomics the race checker cannot see, since they are not built
// for it.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libfontconfig.so\nrace:libpango-1.0.so\nrace:libpangoft2-1.0.so\nrace:libglib-2.0.so\n"
           "race:libopenal.so\n";
}
