/*
 * Builds a complete environment for console tests and takes it down again in dependency order.
 * SetUp goes as far as creating the mode component; a test that needs a window calls Host, which
 * creates and shows the console and fills window_. From then on tests act through driver_, call
 * Settle to let the server and the message queue catch up, and read the results from the probes'
 * logs, hostCalls_ or the host window's recorder. Derived fixtures change withServer_ or
 * withModePicker_ before they call SetUp, which reads both.
 */
#pragma once
// The Studio console as a host runs it: installed with the manager, the auxiliary plug-in and the probe
// plug-ins, created through Linkbase, given a callback and shown over a host window; the card in this
// process's server.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "console/framework/mode_console.h"
#include "console/framework/testing/run_program.h"
#include "outside/devicecontrol/dcs_test.h"
#include "outside/linkbase/linkbase.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_runtime.h"
#include "platform/wdm/virtual_clock.h"
#include "platform/win32/resources.h"
#include "platform/win32/user32/testing/message_recorder.h"
#include "studio/console/studio_console.h"
#include "studio/console/studio_mode_wnd.h"
#include "studio/shared/testing/probe_plugin_driver.h"
#include "studio/shared/tests/studio_fixture.h"

// xmllint's verdict on a document.
inline bool WellFormedXml(const std::u16string& text)
{
    // A writable array, because mkstemp replaces the X characters in place. It also creates the
    // file, so the descriptor is closed and the path opened again below.
    char path[] = "/tmp/studio-state-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return false;
    close(fd);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before xmllint reads it.
    std::ofstream(path) << Utf16ToUtf8Lossy(text);
    // Zero is the one result that counts as well formed, so a machine without xmllint gives false
    // for every document.
    const bool ok = std::system((std::string("xmllint --noout ") + path + " 2>/dev/null").c_str()) == 0;
    std::remove(path);
    return ok;
}

class StudioConsoleTest : public StudioFixture {
protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        if (withServer_) {
            ASSERT_EQ(DcsRegisterClassObjects(), S_OK);
        }
        Start(true);
        std::vector<std::string> install{INSTALL_SUITE_PATH, "--component", STUDIODESK_PATH,    "--component",
                                         STUDIOHUB_PATH,     "--component", STUDIOSIDE_PATH,    "--component",
                                         PROBE_INPUTS_PATH,  "--component", PROBE_OUTPUTS_PATH, "--component",
                                         PROBE_EDITOR_PATH};
        if (withModePicker_) install.insert(install.end(), {"--program", "Pivotrun.exe", "/usr/bin/true"});
        // Installation comes before KVCreateInstance, which needs the component to be registered
        // to find it by its class ID.
        ASSERT_EQ(RunProgram(install), 0);
        inputs_.Load(PROBE_INPUTS_PATH);
        outputs_.Load(PROBE_OUTPUTS_PATH);
        // The range starts and ends at WM_SYSCOMMAND, so the recorder keeps no other message and
        // HostSysCommands can read every entry's wParam as a system command.
        host_ = std::make_unique<MessageRecorder>(WM_SYSCOMMAND, WM_SYSCOMMAND);
        ASSERT_EQ(KVCreateInstance(CLSID_StudioModeConsole, nullptr, 0, IID_IKVMode2, reinterpret_cast<void**>(&mode_)),
                  KVINTRFC_OK);
        ASSERT_NE(mode_, nullptr);
        hostCalls_.clear();
    }
    void TearDown() override
    {
        // Null when SetUp failed early or a test has already released the component. It is
        // released before the probes are unloaded, and the pump after it handles what the release
        // posted.
        if (mode_) mode_->Release();
        mode_ = nullptr;
        driver_.Pump();
        inputs_.Unload();
        outputs_.Unload();
        KVFreeUnusedLibraries();
        host_.reset();
        DcsTest::Reset();
        if (withServer_) DcsRevokeClassObjects();
        StudioFixture::TearDown();
        CoUninitialize();
    }

    static HRESULT HostCallback(UINT code, WPARAM, LPARAM, void* context)
    {
        // The context is the fixture passed to SetCallback; the code is kept and the message
        // parameters are dropped.
        static_cast<StudioConsoleTest*>(context)->hostCalls_.push_back(code);
        return S_OK;
    }
    static KVMODECREATEW WideRecord(const std::u16string& name = u"")
    {
        // The zeroed record terminates the name after the copy. The copy does not check the
        // length, so a name must be shorter than szDevice.
        KVMODECREATEW record{};
        record.cbSize = sizeof record;
        std::copy(name.begin(), name.end(), record.szDevice);
        return record;
    }
    // The host's order: CreateW, SetCallback, Show; then what was posted is handled.
    void Host()
    {
        const KVMODECREATEW record = WideRecord();
        ASSERT_EQ(mode_->CreateW(&record), S_OK);
        ASSERT_EQ(mode_->SetCallback(&StudioConsoleTest::HostCallback, this), S_OK);
        ASSERT_EQ(mode_->Show(host_->Window()), S_OK);
        Settle();
        // A 64-bit window handle needs the room of two UINTs; the bytes are copied into window_
        // rather than read through a cast pointer.
        UINT word[2] = {};
        ASSERT_EQ(mode_->Command(KVMODECMD_GETHWND, word, 0), S_OK);
        std::memcpy(&window_, word, sizeof window_);
        ASSERT_NE(window_, nullptr);
    }
    void Settle()
    {
        // The server goes first, so that messages its notifications post are handled by the pump
        // that follows.
        DcsTest::Drain();
        driver_.Pump();
    }
    SkinControlData* Control(UINT id) { return driver_.Control(window_, id); }
    bool Visible(UINT id) { return Control(id) && (Control(id)->state & ZON_STATE_VISIBLE); }
    bool Enabled(UINT id) { return Control(id) && (Control(id)->state & ZON_STATE_ENABLED); }
    // A rectangle of the window's client area in the panes' container's coordinates (left, top, right,
    // bottom): the container is the skin's area control.
    std::vector<int> InContainer(std::vector<int> rect)
    {
        constexpr UINT kPaneArea = 21029;
        const RECT area = Control(kPaneArea) ? Control(kPaneArea)->rect : RECT{};
        // With the area's corner at (10, 20), the rectangle {15, 30, 50, 60} becomes {5, 10, 40,
        // 40}. Without the area control the offset is zero and the rectangle is unchanged.
        return {rect[0] - area.left, rect[1] - area.top, rect[2] - area.left, rect[3] - area.top};
    }
    std::vector<UINT> HostSysCommands()
    {
        std::vector<UINT> commands;
        for (const MSG& msg : host_->Take()) commands.push_back(static_cast<UINT>(msg.wParam));
        return commands;
    }
    // The console's string as its resource library holds it.
    static std::u16string ResourceString(UINT id)
    {
        // Loaded at the first call and kept for the life of the process, so repeated lookups reuse
        // one handle.
        static HMODULE library = LoadLibraryW(LinuxPathToWindows(STUDIO_RESOURCES_PATH).c_str());
        WCHAR text[512] = {};
        LoadStringW(library, id, text, 512);
        return text;
    }

    bool withServer_ = true;
    bool withModePicker_ = true;
    kernel_host::ManualClockScope manual_;
    UiDriver driver_;
    std::unique_ptr<MessageRecorder> host_;
    ProbePluginDriver inputs_;
    ProbePluginDriver outputs_;
    IKVMode2* mode_ = nullptr;
    HWND window_ = nullptr;
    std::vector<UINT> hostCalls_;
};
