// A library that is only a module: tests copy it into a folder to stand for a component there.
extern "C" int StudioModuleProbe() { return 1; }
