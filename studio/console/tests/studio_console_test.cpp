// The console core in this process: host commands, may-I-close questions and the state document.
#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "platform/base/wide_string.h"

#include "platform/mfc/module_state.h"
#include "platform/win32/user32/message_box.h"
#include "studio/console/tests/studio_console_fixture.h"

namespace {

// Drives a CStudioConsole directly instead of going through the mode component, which the base
// still creates but these tests never host. SetUp leaves a shown console and emptied logs, so a
// test sees just the calls and message boxes it causes itself.
class StudioCoreTest : public StudioConsoleTest {
protected:
    void SetUp() override
    {
        StudioConsoleTest::SetUp();
        // This process stands for the console's library: its resources are the Studio's.
        state_ = AfxGetStaticModuleState();
        savedResources_ = state_->m_hCurrentResourceHandle;
        resources_ = LoadLibraryW(LinuxPathToWindows(STUDIO_RESOURCES_PATH).c_str());
        ASSERT_NE(resources_, nullptr);
        // Swapped before the console is constructed, so that its strings and dialogs are looked up
        // in the Studio's resources from the start. TearDown puts the saved handle back.
        state_->m_hCurrentResourceHandle = resources_;
        console_ = std::make_unique<CStudioConsole>();
        const KVMODECREATEW record = WideRecord();
        ASSERT_EQ(console_->DeviceChangedWide(&record), S_OK);
        ASSERT_EQ(console_->SetHostCallback(&StudioConsoleTest::HostCallback, this), S_OK);
        ASSERT_EQ(console_->Show(TRUE, host_->Window()), S_OK);
        Settle();
        window_ = console_->Window()->GetSafeHwnd();
        // Reading a probe's log also empties it, so these calls discard what the startup recorded.
        inputs_.Calls();
        outputs_.Calls();
        TakeMessageBoxRecords();
    }
    void TearDown() override
    {
        // The console goes first, while its resources are still loaded and the probes still in
        // place; the base TearDown unloads the probes.
        console_.reset();
        if (state_) state_->m_hCurrentResourceHandle = savedResources_;
        if (resources_) FreeLibrary(resources_);
        StudioConsoleTest::TearDown();
    }

    std::vector<MessageBoxRecord> Boxes() { return TakeMessageBoxRecords(); }

    AFX_MODULE_STATE* state_ = nullptr;
    HINSTANCE savedResources_ = nullptr;
    HMODULE resources_ = nullptr;
    std::unique_ptr<CStudioConsole> console_;
};

TEST_F(StudioCoreTest, ARefusedModeChangeSaysSoOnceAndTheCloseButtonReportsWhenDone)
{
    outputs_.SetRefusal(TRUE);
    // An arbitrary value that shows whether a refused question writes to the caller's word.
    UINT word = 7;
    EXPECT_EQ(console_->Command(KVSDCMD_QUERY_MODECHANGE, &word, 0), E_FAIL);
    EXPECT_EQ(word, 7u);
    std::vector<MessageBoxRecord> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, ResourceString(482));
    EXPECT_EQ(boxes[0].caption, ResourceString(1));
    EXPECT_EQ(boxes[0].owner, window_);
    // The inputs come first and were asked before the outputs refused.
    const std::vector<std::string> asked = inputs_.Calls();
    EXPECT_NE(std::find(asked.begin(), asked.end(), "Command 12"), asked.end());

    // The same question while the first is still pending is refused again, but without a second
    // message box.
    EXPECT_EQ(console_->Command(KVSDCMD_QUERY_MODECHANGE, &word, 0), E_FAIL);
    EXPECT_TRUE(Boxes().empty());

    // Once the refusal is lifted, the close button answers the pending question: the host hears
    // through its callback that the mode change can go ahead, and its window gets no system
    // command.
    outputs_.SetRefusal(FALSE);
    driver_.Click(window_, kClose);
    Settle();
    EXPECT_EQ(hostCalls_, std::vector<UINT>({KVMODECB_MODECHANGE_READY}));
    EXPECT_TRUE(HostSysCommands().empty());
}

TEST_F(StudioCoreTest, ARefusedCloseSaysSoAndTheCloseButtonReportsCloseReady)
{
    inputs_.SetRefusal(TRUE);
    EXPECT_EQ(console_->Command(KVSDCMD_QUERY_CLOSE, nullptr, 0), E_FAIL);
    const std::vector<MessageBoxRecord> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, ResourceString(478));
    // The inputs refused first: the outputs were not asked.
    for (const std::string& call : outputs_.Calls()) EXPECT_NE(call, "Command 13");
    // The refusal has not been lifted before this click, and the host is told all the same. The
    // code matches the question that was refused, here the close rather than the mode change.
    driver_.Click(window_, kClose);
    Settle();
    EXPECT_EQ(hostCalls_, std::vector<UINT>({KVMODECB_CLOSE_READY}));
}

TEST_F(StudioCoreTest, AQuestionEveryPluginAgreesToMayGoAtOnce)
{
    EXPECT_EQ(console_->Command(KVSDCMD_QUERY_CLOSE, nullptr, 0), S_OK);
    EXPECT_TRUE(Boxes().empty());
    const std::vector<std::string> calls = inputs_.Calls();
    // A plug-in that agrees is also told to let go of the device; the order of the two calls is
    // not checked.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ReleaseDevice"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Command 13"), calls.end());
}

TEST_F(StudioCoreTest, OtherCommandsReachEveryPluginWithTheirValues)
{
    // The 5 is a plain number in a pointer's place, so the console must hand it on without reading
    // through it. The probe logs the command in hexadecimal and then both values.
    EXPECT_EQ(console_->Command(0x1234, reinterpret_cast<UINT*>(static_cast<UINT_PTR>(5)), 6), S_OK);
    EXPECT_EQ(inputs_.Calls(), std::vector<std::string>({"Command 1234 5 6"}));
    EXPECT_EQ(outputs_.Calls(), std::vector<std::string>({"Command 1234 5 6"}));
    EXPECT_EQ(console_->SysCommand(WM_SYSCOMMAND, SC_RESTORE, 0), S_OK);
}

TEST_F(StudioCoreTest, ExportGathersThePanesDocumentsInRecordOrder)
{
    // The states are set outputs first, yet the document has the inputs first: the order follows
    // the plug-ins' records, not the order in which states were set.
    outputs_.SetState("<Mixer level=\"3\"/>");
    inputs_.SetState("<Source name=\"Mic\"><Item/></Source>");
    CString text;
    int bytes = 0;
    ASSERT_EQ(console_->ExportState(&text, &bytes), S_OK);
    const std::u16string document(static_cast<LPCWSTR>(text));
    EXPECT_EQ(document, u"<Stdo><Source name=\"Mic\"><Item/></Source><Mixer level=\"3\"/></Stdo>");
    // The size counts two bytes for each UTF-16 unit and two for the terminator: the 66 characters
    // here give 134.
    EXPECT_EQ(bytes, 2 * text.GetLength() + 2);
    EXPECT_TRUE(WellFormedXml(document));
}

TEST_F(StudioCoreTest, ExportWithoutAnyStateLeavesTheOutputsUntouched)
{
    CString text(u"before");
    int bytes = 99;
    // Having nothing to export is a success, so a caller can tell it from a real export just by
    // its unchanged arguments.
    EXPECT_EQ(console_->ExportState(&text, &bytes), S_OK);
    EXPECT_EQ(text, CString(u"before"));
    EXPECT_EQ(bytes, 99);
    EXPECT_EQ(console_->ExportState(nullptr, &bytes), E_FAIL);
}

TEST_F(StudioCoreTest, ImportGivesEachPluginItsChild)
{
    const std::u16string document = u"<Stdo><Source name=\"Mic\"/><Mixer level=\"3\"/></Stdo>";
    ASSERT_EQ(console_->ImportState(document.c_str(), static_cast<int>(document.size())), S_OK);
    // Each child's text with its length and the terminator.
    auto setState = [](const std::string& child) {
        // The 20 characters of the Source child are logged as "SetState 21" followed by the text,
        // the 18 of the Mixer child as 19.
        return "SetState " + std::to_string(child.size() + 1) + " " + child;
    };
    EXPECT_EQ(inputs_.Calls(), std::vector<std::string>({setState("<Source name=\"Mic\"/>")}));
    EXPECT_EQ(outputs_.Calls(), std::vector<std::string>({setState("<Mixer level=\"3\"/>")}));

    // A plug-in without a child in the document is still called, with length 0 and no text.
    const std::u16string noMixer = u"<Stdo><Source/></Stdo>";
    ASSERT_EQ(console_->ImportState(noMixer.c_str(), static_cast<int>(noMixer.size())), S_OK);
    EXPECT_EQ(outputs_.Calls(), std::vector<std::string>({"SetState 0 "}));
    EXPECT_EQ(inputs_.Calls(), std::vector<std::string>({setState("<Source/>")}));

    // A wrong root, an unclosed element and a null document each fail before any plug-in is
    // called, so a bad document cannot be applied halfway.
    const std::u16string other = u"<Stdx><Source/></Stdx>";
    EXPECT_EQ(console_->ImportState(other.c_str(), static_cast<int>(other.size())), E_FAIL);
    const std::u16string broken = u"<Stdo><Source></Stdo>";
    EXPECT_EQ(console_->ImportState(broken.c_str(), static_cast<int>(broken.size())), E_FAIL);
    EXPECT_EQ(console_->ImportState(nullptr, 5), E_FAIL);
    EXPECT_TRUE(inputs_.Calls().empty());
    EXPECT_TRUE(outputs_.Calls().empty());
}

TEST_F(StudioCoreTest, ImportReadsNoFurtherThanTheGivenLength)
{
    const std::u16string document = u"<Stdo><Source/></Stdo>trailing";
    // The 8 left off are the letters of "trailing", so the import sees the 22 characters of the
    // document. Reading on to the terminator would meet text after the root element and fail. The
    // child's 9 characters and the terminator make the logged 10.
    ASSERT_EQ(console_->ImportState(document.c_str(), static_cast<int>(document.size()) - 8), S_OK);
    EXPECT_EQ(inputs_.Calls(), std::vector<std::string>({"SetState 10 <Source/>"}));
}

} // namespace
