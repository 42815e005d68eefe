/*
 * Checks a set of small helpers: bounded copying and formatting, trimming and validating names,
 * reading a file's language, showing message boxes with resource texts, and the notification sink.
 * The text helpers are driven by tables and prefilled buffers that reveal stray writes. The
 * message box test depends on a current resource module, which it sets and takes back, and the
 * sink test follows the module's object count from creation to release.
 */
#include "console/framework/text_utilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/base/wide_string.h"

#include "console/framework/i_notify_sink.h"
#include "console/framework/kv_unknown.h"
#include "platform/win32/message_box.h"
#include "platform/win32/module.h"
#include "platform/win32/path_map.h"

TEST(StringCopyNW, StopsAtSourceEndLimitOrFullDestination)
{
    // destCount includes the terminator, so 4 leaves room for three characters. The limit counts
    // source characters: with 1 the copy stops after "a" and that is a success, while "abcd" with
    // a limit of 4 still has a character left when the destination is full, which is reported as
    // an error together with the cut text.
    struct Case {
        const char16_t* source;
        size_t destCount;
        size_t limit;
        std::u16string expected;
        size_t written;
        HRESULT result;
    } cases[] = {
        {u"abcdef", 4, 100, u"abc", 3, STRSAFE_E_INSUFFICIENT_BUFFER},
        {u"ab", 4, 100, u"ab", 2, S_OK},
        {u"abcdef", 4, 1, u"a", 1, S_OK},
        {u"abc", 4, 100, u"abc", 3, S_OK},
        {u"abcd", 4, 100, u"abc", 3, STRSAFE_E_INSUFFICIENT_BUFFER},
        {u"abcd", 4, 4, u"abc", 3, STRSAFE_E_INSUFFICIENT_BUFFER},
    };
    for (const auto& c : cases) {
        WCHAR dest[8];
        std::fill(std::begin(dest), std::end(dest), u'#');
        size_t written = 99;
        EXPECT_EQ(StringCopyNW(dest, c.destCount, &written, c.source, c.limit), c.result);
        EXPECT_EQ(std::u16string(dest), c.expected);
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(dest[c.destCount], u'#');  // nothing beyond the destination
    }
    WCHAR untouched = u'#';
    // With no room even for a terminator nothing is written, and the count pointer may be null.
    EXPECT_EQ(StringCopyNW(&untouched, 0, nullptr, u"a", 5), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(untouched, u'#');

    char narrow[4];
    size_t written = 0;
    EXPECT_EQ(SafeCopyNarrow(narrow, 4, &written, "abcdef", 100), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_STREQ(narrow, "abc");
}

TEST(FormatWideBounded, CutsTerminatesAndRefusesBadSizes)
{
    WCHAR out[8];
    std::fill(std::begin(out), std::end(out), u'#');
    EXPECT_EQ(FormatWideBounded(out, 8, u"%s-%d", u"ab", 12), S_OK);
    EXPECT_EQ(std::u16string(out), u"ab-12");
    // Seven characters and the terminator fill the buffer exactly; the eighth character below is
    // cut and reported.
    EXPECT_EQ(FormatWideBounded(out, 8, u"%s", u"1234567"), S_OK);
    EXPECT_EQ(std::u16string(out), u"1234567");
    EXPECT_EQ(FormatWideBounded(out, 8, u"%s", u"12345678"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(out), u"1234567");
    out[0] = u'#';
    EXPECT_EQ(FormatWideBounded(out, 0, u"%s", u"x"), E_INVALIDARG);
    // One above the largest size the function accepts, 0x7FFFFFFF. Refused sizes leave the buffer
    // as it was.
    EXPECT_EQ(FormatWideBounded(out, 0x80000000u, u"%s", u"x"), E_INVALIDARG);
    EXPECT_EQ(out[0], u'#');
}

TEST(TrimNameText, FlagsChooseWhatIsCut)
{
    // Trimming works inward from each end and stops at the first character whose flag is off.
    // Trailing dots alone therefore leave "..name.. " as it is, because a blank comes last, while
    // blanks and dots together reduce "name .. " to "name". A tab counts as a blank.
    struct Case {
        std::u16string text;
        BOOL leadingBlanks, leadingDots, trailingBlanks, trailingDots;
        std::u16string expected;
    } cases[] = {
        {u"  ..name.. ", TRUE, TRUE, TRUE, TRUE, u"name"},
        {u"  ..name.. ", FALSE, FALSE, FALSE, TRUE, u"  ..name.. "},  // last character is a blank
        {u"  ..name.. ", TRUE, FALSE, FALSE, FALSE, u"..name.. "},
        {u"..name", FALSE, TRUE, FALSE, FALSE, u"name"},
        {u". .name", FALSE, TRUE, FALSE, FALSE, u" .name"},
        {u"name .. ", FALSE, FALSE, TRUE, TRUE, u"name"},
        {u"name. ", FALSE, FALSE, TRUE, FALSE, u"name."},
        {u" \t ", TRUE, FALSE, TRUE, FALSE, u""},
        {u"", TRUE, TRUE, TRUE, TRUE, u""},
    };
    for (const auto& c : cases) {
        // The text is trimmed in place, so a copy is used and the original remains for the
        // message.
        std::u16string buffer = c.text;
        TrimNameText(buffer.data(), c.leadingBlanks, c.leadingDots, c.trailingBlanks, c.trailingDots);
        EXPECT_EQ(std::u16string(buffer.c_str()), c.expected) << Utf16ToUtf8Lossy(c.text);
    }
    TrimNameText(nullptr, TRUE, TRUE, TRUE, TRUE);
}

TEST(IsValidFileNameText, RefusesEmptyAndReservedCharacters)
{
    EXPECT_TRUE(IsValidFileNameText(u"My Preset 2"));
    EXPECT_FALSE(IsValidFileNameText(nullptr));
    EXPECT_FALSE(IsValidFileNameText(u""));
    // Besides the reserved punctuation a control character, here the tab, is refused.
    for (const char16_t* bad : {u"a:b", u"a\\b", u"a/b", u"a*", u"a?", u"\"a\"", u"<a", u"a>", u"a|b", u"a\tb"})
        EXPECT_FALSE(IsValidFileNameText(bad)) << Utf16ToUtf8Lossy(bad);
}

TEST(ToBool, NormalisesEveryNonZero)
{
    EXPECT_EQ(ToBool(0), 0);
    EXPECT_EQ(ToBool(-7), 1);
    EXPECT_EQ(ToBool(2), 1);
}

TEST(GetFileVersionLanguage, ReadsTheFirstTranslationOfTheResourceLibrary)
{
    LANGID language = 0;
    // The result is 0 on success and 1 on failure, the reverse of a BOOL. On failure the language
    // is left alone.
    EXPECT_EQ(GetFileVersionLanguage(LinuxPathToWindows(PROBE_RESOURCES_PATH).c_str(), &language), 0);
    EXPECT_EQ(language, 0x0409);
    language = 0x1234;
    EXPECT_EQ(GetFileVersionLanguage(u"Z:\\nonexistent\\Leisuredesk.crl", &language), 1);
    EXPECT_EQ(language, 0x1234);
}

TEST(ShowResourceMessageBox, TakesBothTextsFromTheResourceModule)
{
    HMODULE resources = LoadLibraryW(LinuxPathToWindows(PROBE_RESOURCES_PATH).c_str());
    ASSERT_NE(resources, nullptr);
    SetCurrentResourceModule(resources);
    TakeMessageBoxRecords();
    // The scripted answer serves the first box; the second one, which has just an OK button,
    // answers IDOK.
    ScriptMessageBoxAnswer(IDNO);
    HWND owner = reinterpret_cast<HWND>(0x1234);
    // String 1 of the module is the caption and string 17 the text; ShowMessageBoxText takes its
    // caption the same way but its text directly.
    EXPECT_EQ(ShowResourceMessageBox(1, 17, MB_YESNO | MB_ICONEXCLAMATION, owner), IDNO);
    EXPECT_EQ(ShowMessageBoxText(1, u"Free text", MB_ICONEXCLAMATION, nullptr), IDOK);
    auto records = TakeMessageBoxRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].caption, u"Probe");
    EXPECT_EQ(records[0].text, u"Seventeen");
    EXPECT_EQ(records[0].type, MB_YESNO | MB_ICONEXCLAMATION);
    EXPECT_EQ(records[0].owner, owner);
    EXPECT_EQ(records[1].text, u"Free text");
    // The current module is cleared before the library is freed, so no later lookup uses a dead
    // handle.
    SetCurrentResourceModule(nullptr);
    FreeLibrary(resources);
}

namespace {
// Stores what it received in the array passed as context and returns S_FALSE, a value distinct
// enough to show that Notify passes the callback's result on.
HRESULT RecordingCallback(ULONG event, ULONG p1, ULONG p2, void* context)
{
    auto* seen = static_cast<ULONG*>(context);
    seen[0] = event, seen[1] = p1, seen[2] = p2;
    return S_FALSE;
}
}  // namespace

TEST(CINotifySink, ForwardsToItsCallbackAndCountsReferences)
{
    // The count is shared by the whole module, so the test compares against its starting value and
    // not against zero.
    const LONG objects = ModuleObjectCount;
    auto* sink = new CINotifySink;
    // A server holding the sink keeps its library loaded.
    EXPECT_EQ(ModuleObjectCount, objects + 1);
    // Without a callback there is nobody to forward to, and the call is refused.
    EXPECT_EQ(sink->Notify(2057, 1, 2, nullptr), E_INVALIDARG);
    sink->SetCallback(RecordingCallback);
    ULONG seen[3] = {};
    EXPECT_EQ(sink->Notify(2057, 0xC0001101, 1, seen), S_FALSE);
    EXPECT_EQ(seen[0], 2057u);
    EXPECT_EQ(seen[1], 0xC0001101u);
    INotifySink* asSink = nullptr;
    ASSERT_EQ(sink->QueryInterface(IID_INotifySink, reinterpret_cast<void**>(&asSink)), S_OK);
    // A non-null start value shows that a failed query sets the pointer to null.
    IUnknown* other = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(sink->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&other)), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    // The successful query added a reference, so the count goes from 2 to 1 here and the sink
    // lives until the next Release.
    EXPECT_EQ(asSink->Release(), 1u);
    EXPECT_EQ(sink->Release(), 0u);  // freed here; the sanitizer build checks it
    EXPECT_EQ(ModuleObjectCount, objects);
}
