/*
 * Loads one probe library, looks up its five exported functions by name and wraps them for a test.
 * Load must succeed before the wrappers are used, since they call straight through the stored
 * pointers. One driver holds one library, so a test of both inputs and outputs needs two.
 */
#pragma once
// For tests: the probe plug-in libraries loaded into the test, with the functions that drive them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/module.h"
#include "platform/win32/path_map.h"
#include "studio/shared/testing/probe_plugin.h"

class ProbePluginDriver {
public:
    void Load(const std::string& path)
    {
        module_ = LoadLibraryW(LinuxPathToWindows(path).c_str());
        ASSERT_NE(module_, nullptr);
        calls_ = reinterpret_cast<ProbePluginCallsProc>(GetProcAddress(module_, "ProbePluginCalls"));
        setRefusal_ = reinterpret_cast<ProbePluginSetRefusalProc>(GetProcAddress(module_, "ProbePluginSetRefusal"));
        setState_ = reinterpret_cast<ProbePluginSetStateProc>(GetProcAddress(module_, "ProbePluginSetState"));
        failCreation_ =
            reinterpret_cast<ProbePluginFailCreationProc>(GetProcAddress(module_, "ProbePluginFailCreation"));
        liveCount_ = reinterpret_cast<ProbePluginLiveCountProc>(GetProcAddress(module_, "ProbePluginLiveCount"));
        // A missing export stops here, before Reset calls through the pointers. The assertion
        // leaves Load only, not the test that called it.
        ASSERT_TRUE(calls_ && setRefusal_ && setState_ && failCreation_ && liveCount_);
        Reset();
    }
    // Back to a plug-in that agrees, keeps no state and creates every time; the log emptied.
    void Reset()
    {
        // Lets Unload run when nothing was loaded. The live count is not reset, so a leaked
        // instance still shows.
        if (!module_) return;
        setRefusal_(FALSE);
        setState_(nullptr);
        failCreation_(0);
        Calls();
    }
    void Unload()
    {
        // Reset calls into the library, so it must come before FreeLibrary. It also matters if
        // someone else keeps the library loaded, because its globals then live on.
        Reset();
        if (module_) FreeLibrary(module_);
        module_ = nullptr;
    }

    std::vector<std::string> Calls()
    {
        std::vector<std::string> calls;
        calls_(&calls);
        return calls;
    }
    void SetRefusal(BOOL refuse) { setRefusal_(refuse); }
    void SetState(const char* state) { setState_(state); }
    void FailCreation(int nth) { failCreation_(nth); }
    int LiveCount() { return liveCount_(); }

private:
    HMODULE module_ = nullptr;
    ProbePluginCallsProc calls_ = nullptr;
    ProbePluginSetRefusalProc setRefusal_ = nullptr;
    ProbePluginSetStateProc setState_ = nullptr;
    ProbePluginFailCreationProc failCreation_ = nullptr;
    ProbePluginLiveCountProc liveCount_ = nullptr;
};
