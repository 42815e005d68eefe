// The help frame over a topics file: the numbered topics in order, a topic shown and its caption recorded.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "outside/helpframe/helpframe_api.h"
#include "platform/win32/module.h"
#include "platform/win32/path_map.h"

namespace {

// Loads the library at run time and reaches it through its two exported functions, so a test also
// fails when an export is missing.
class HelpframeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        library_ = LoadLibraryW(LinuxPathToWindows(HELPFRAME_PATH).c_str());
        ASSERT_NE(library_, nullptr);
        create_ = reinterpret_cast<CreateHtmlFrameProc>(GetProcAddress(library_, "CreateHtmlFrame"));
        auto test = reinterpret_cast<HelpframeTestInterfaceProc>(GetProcAddress(library_, "HelpframeTestInterface"));
        ASSERT_TRUE(create_ && test);
        shown_ = test();
        // The log belongs to the library, not to a frame, so entries left by an earlier test are
        // thrown away first.
        shown_->TakeShown();
        path_ = ::testing::TempDir() + "helpframe-topics.ini";
    }
    void TearDown() override
    {
        std::remove(path_.c_str());
        if (library_) FreeLibrary(library_);
    }
    // The temporary stream closes at the end of the statement, so the text is written out before a
    // frame reads it.
    void Write(const std::string& text) { std::ofstream(path_) << text; }

    HMODULE library_ = nullptr;
    CreateHtmlFrameProc create_ = nullptr;
    IHelpframeTest* shown_ = nullptr;
    std::string path_;
};

TEST_F(HelpframeTest, TheTopicsAreTheNumberedLinesOfTheirSectionInOrder)
{
    // Only 1 and 2 under [Topics] count: the line in the section before is passed over, and key 4,
    // where 3 is due, stops the reading before [More].
    Write("; topics\r\n[Other]\r\n1=Not one\r\n[Topics]\r\n1=Getting started\r\n2=Presets\r\n4=Gap\r\n[More]\r\n3=No\r\n");
    IHtmlFrame* frame = create_();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->Initialize(LinuxPathToWindows(path_).c_str(), 0, 0, 0, 0));
    EXPECT_EQ(frame->GetTopicCount(), 2);
    WCHAR text[130] = {};
    ASSERT_TRUE(frame->GetTopic(2, text, sizeof text));
    EXPECT_EQ(std::u16string(text), u"Presets");
    EXPECT_FALSE(frame->GetTopic(3, text, sizeof text));
    EXPECT_FALSE(frame->GetTopic(0, text, sizeof text));
    // Cut to the buffer.
    WCHAR small[4] = {};
    // Four characters hold three letters and the terminator.
    ASSERT_TRUE(frame->GetTopic(1, small, sizeof small));
    EXPECT_EQ(std::u16string(small), u"Get");

    frame->SetDialogCaption(u"Help Topics");
    EXPECT_TRUE(frame->ShowTopic(1));
    EXPECT_FALSE(frame->ShowTopic(3));
    // The refused ShowTopic(3) left no entry.
    EXPECT_EQ(shown_->TakeShown(), (std::vector<std::u16string>{u"caption Help Topics", u"topic 1 Getting started"}));
    frame->Release();
}

TEST_F(HelpframeTest, AMissingFileHasNoTopicsAndOtherValuesAreRefused)
{
    IHtmlFrame* frame = create_();
    ASSERT_NE(frame, nullptr);
    // A file that cannot be opened reads as one without lines, so the call succeeds with no
    // topics.
    EXPECT_TRUE(frame->Initialize(LinuxPathToWindows(path_ + ".none").c_str(), 0, 0, 0, 0));
    EXPECT_EQ(frame->GetTopicCount(), 0);
    EXPECT_FALSE(frame->ShowTopic(1));
    Write("[Topics]\n1=One\n");
    // The file is good here; the nonzero second argument alone causes the refusal.
    EXPECT_FALSE(frame->Initialize(LinuxPathToWindows(path_).c_str(), 1, 0, 0, 0));
    EXPECT_FALSE(frame->Initialize(nullptr, 0, 0, 0, 0));
    EXPECT_EQ(frame->GetTopicCount(), 0);
    frame->Release();
}

} // namespace
