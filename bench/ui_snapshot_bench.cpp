// Pictures of windows: the 640 x 480 probe window with one control of each kind, read, drawn and
// written as a PNG.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "outside/skinwork/snapshot_painter.h"
#include "outside/skinwork/snapshot_tree.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/mfc/wnd.h"
#include "platform/win32/module.h"

namespace {

// The probe window, skinned with the skin engine's test section "Probe\Render" (copied beside the program).
struct Probe {
    Probe()
    {
        module = LoadLibraryW((UiDriver::EngineFolder() + u"Skinwork.dll").c_str());
        call = reinterpret_cast<CallThemeEngineProc>(GetProcAddress(module, "CallThemeEngine"));
        window.CreateEx(0, u"#32770", u"Render probe", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr);
        ThemeApplyRequest request{};
        request.size = sizeof request;
        request.window = &window;
        request.instance = GetModuleHandleW(nullptr);
        // The size of the literal includes its ending zero, so the section name arrives
        // terminated: 13 UTF-16 units, 26 bytes.
        std::memcpy(request.section, u"Probe\\Render", sizeof(u"Probe\\Render"));
        // Zero means success. If the entry point was not found, the call is skipped and applied
        // stays false.
        applied = call && call(&context, THEME_APPLY, reinterpret_cast<LONG_PTR>(&request), 0) == 0;
        if (applied) {
            // The controls can be asked for only once the section is applied, since they are
            // looked up by id through its context.
            auto object = [&](UINT id) { return reinterpret_cast<IThemeControl*>(call(&context, THEME_GET_CONTROL, id, 0)); };
            object(20002)->Command(ZON_BUTTON_SET_CHECKED, 0, 0);
            object(20003)->Command(ZON_SET_STATE, ZON_STATE_VISIBLE, 1);
            object(8854)->Command(ZON_SCROLL_SET_POS, 25, 0);
        }
    }
    ~Probe()
    {
        // The context is closed while the window still exists, and the module is freed last
        // because call points into it. A nonzero context implies that call was found.
        if (context) call(&context, THEME_CLOSE, 0, 0);
        window.DestroyWindow();
        FreeLibrary(module);
    }
    UiDriver driver;
    HMODULE module = nullptr;
    CallThemeEngineProc call = nullptr;
    CWnd window;
    LONG_PTR context = 0;
    bool applied = false;
};

void BM_ProbeWindowReadAndDrawn(benchmark::State& state)
{
    Probe probe;
    if (!probe.applied) {
        state.SkipWithError("the probe section was not applied");
        return;
    }
    for (auto _ : state) {
        // Each iteration reads the tree afresh and paints a new image, so freeing the image is
        // timed too. No file is written here.
        SnapshotImage image = PaintSnapshot(ReadSnapshotTree(probe.window.m_hWnd, probe.driver.Engine(), 0));
        benchmark::DoNotOptimize(image.pixels.data());
    }
}
BENCHMARK(BM_ProbeWindowReadAndDrawn)->Unit(benchmark::kMillisecond);

void BM_ProbeWindowSnapshotToPng(benchmark::State& state)
{
    Probe probe;
    // The process id keeps programs running at the same time from sharing a file; within one run
    // every iteration uses the same path.
    const std::string path = (std::filesystem::temp_directory_path() / ("spx-bench-" + std::to_string(::getpid()) + ".png")).string();
    for (auto _ : state)
        if (!probe.driver.Snapshot(probe.window.m_hWnd, path)) state.SkipWithError("the snapshot was not written");
    std::filesystem::remove(path);
    // Clears the text file of the same name beside the picture, and does nothing if there is none.
    std::filesystem::remove(std::filesystem::path(path).replace_extension(".txt"));
}
BENCHMARK(BM_ProbeWindowSnapshotToPng)->Unit(benchmark::kMillisecond);

}  // namespace
