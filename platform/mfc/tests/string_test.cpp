/*
 * Pins down CString formatting and editing, the string map, and two jobs of the application
 * object: passing on its command line and leaving its message loop. The expected values serve as
 * the definition of each rule.
 */
#include "platform/mfc/string.h"

#include <gtest/gtest.h>

#include "platform/mfc/command_line_info.h"
#include "platform/mfc/map_string_to_string.h"
#include "platform/mfc/win_app.h"

namespace {

TEST(CString, FormatsWithWideConventions)
{
    struct Case {
        CString got;
        std::u16string expected;
    };
    // Format takes C variadic arguments, so nothing converts them to what the format expects. Each
    // case must pass the right type itself, hence the cast to int for %c.
    auto f = [](LPCWSTR format, auto... args) {
        CString s;
        s.Format(format, args...);
        return s;
    };
    // -7.25 lies exactly halfway between two one-decimal values and rounds to the even digit,
    // giving -7.2.
    const Case cases[] = {
        {f(u"%d%%", 50), u"50%"},
        {f(u"%s/%c", u"front", static_cast<int>(u'L')), u"front/L"},
        {f(u"[%5d|%-4s]", -12, u"ab"), u"[  -12|ab  ]"},
        {f(u"%08X", 0xBEEFu), u"0000BEEF"},
        {f(u"%.1f dB", -7.25), u"-7.2 dB"},
        {f(u"%u", 4294967295u), u"4294967295"},
        {f(u"%.2s", u"abc"), u"ab"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got.Str(), c.expected);
}

TEST(CString, EditingOperations)
{
    CString s(u"  Front Left ");
    s.Trim();
    EXPECT_EQ(s, u"Front Left");
    EXPECT_EQ(s.Find(u"Left"), 6);
    EXPECT_EQ(s.Left(5), u"Front");
    EXPECT_EQ(s.Mid(6), u"Left");
    EXPECT_EQ(s.Right(2), u"ft");
    // A start past the end gives empty text instead of throwing.
    EXPECT_EQ(s.Mid(20), u"");
    s.MakeUpper();
    EXPECT_EQ(s, u"FRONT LEFT");
    EXPECT_EQ(s.CompareNoCase(u"front left"), 0);
    // Replaced text is not searched again, and case counts, so the two capitals give exactly 2.
    EXPECT_EQ(s.Replace(u"T", u"tt"), 2);
    EXPECT_EQ(s, u"FRONtt LEFtt");
    LPWSTR buffer = s.GetBuffer(40);
    buffer[0] = u'Z';
    buffer[1] = 0;
    // With no length given, the text is cut at the terminator written at index 1.
    s.ReleaseBuffer();
    EXPECT_EQ(s, u"Z");
}

TEST(CMapStringToString, SetLookupReplaceRemoveAndWalk)
{
    CMapStringToString map(10);
    map.SetAt(u"Mixer", u"1");
    map.SetAt(u"mixer", u"2");  // keys compare exactly
    map.SetAt(u"Mixer", u"3");
    // Three SetAt calls leave two entries, because the second "Mixer" replaced the value of the
    // first.
    EXPECT_EQ(map.GetCount(), 2);
    CString value;
    EXPECT_TRUE(map.Lookup(u"Mixer", value));
    EXPECT_EQ(value, u"3");
    EXPECT_FALSE(map.Lookup(u"MIXER", value));
    int walked = 0;
    for (POSITION p = map.GetStartPosition(); p;) {
        CString k, v;
        // Moves p on to the next pair and sets it to null after the last, which ends the loop.
        map.GetNextAssoc(p, k, v);
        ++walked;
    }
    EXPECT_EQ(walked, 2);
    EXPECT_TRUE(map.RemoveKey(u"mixer"));
    EXPECT_FALSE(map.RemoveKey(u"mixer"));
}

class RecordingInfo : public CCommandLineInfo {
public:
    std::vector<std::tuple<std::u16string, BOOL, BOOL>> seen;
    void ParseParam(LPCWSTR param, BOOL isSwitch, BOOL isLast) override { seen.emplace_back(param, isSwitch, isLast); }
};

TEST(CWinApp, CommandLineGoesToParseParamWithSwitchesMarked)
{
    CWinApp app;
    app.SetCommandLineArguments({CString(u"Mixer"), CString(u"/u"), CString(u"-Equalizer")});
    RecordingInfo info;
    app.ParseCommandLine(info);
    ASSERT_EQ(info.seen.size(), 3u);
    EXPECT_EQ(info.seen[0], std::make_tuple(std::u16string(u"Mixer"), FALSE, FALSE));
    EXPECT_EQ(info.seen[1], std::make_tuple(std::u16string(u"u"), TRUE, FALSE));
    EXPECT_EQ(info.seen[2], std::make_tuple(std::u16string(u"Equalizer"), TRUE, TRUE));
    EXPECT_EQ(AfxGetApp(), &app);
}

TEST(CWinApp, RunEndsAtQuitWithItsCode)
{
    CWinApp app;
    // The quit message is waiting before Run starts, so the loop ends on its first GetMessage.
    PostQuitMessage(4);
    EXPECT_EQ(app.Run(), 4);
}

}  // namespace
