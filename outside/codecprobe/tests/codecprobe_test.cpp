// Codecprobe, loaded by path as the Studio components load it: the list of what the encoders write.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "outside/codecprobe/codecprobe_api.h"
#include "platform/win32/module.h"
#include "platform/win32/path_map.h"

namespace {

// Follows the two-step call: ask for the size without a buffer, then fetch into a buffer of that
// size. The full list is expected, so the variable that leaves formats out must name none of them
// here.
TEST(Codecprobe, ListsTheEncodersFormatsAndSaysWhenTheBufferIsShort)
{
    const std::u16string path = LinuxPathToWindows(CODECPROBE_PATH);
    HMODULE library = LoadLibraryW(path.c_str());
    ASSERT_NE(library, nullptr);
    auto query = reinterpret_cast<KVGetSupportedMediaEncoderFormatProc>(GetProcAddress(library, "KVGetSupportedMediaEncoderFormat"));
    ASSERT_NE(query, nullptr);

    UINT needed = 0;
    ASSERT_EQ(query(nullptr, 0, &needed), 0u);
    // Eleven characters of "wav;mp3;wma" and the terminator.
    EXPECT_EQ(needed, 12u);
    WCHAR small[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(query(small, 4, &needed), 1u);
    EXPECT_EQ(small[0], u'x') << "a buffer too small is left alone";
    std::u16string list(needed, u'?');
    ASSERT_EQ(query(list.data(), needed, &needed), 0u);
    // The explicit length 12 brings the literal's terminator into the comparison, because the
    // fetched string holds one too.
    EXPECT_EQ(list, std::u16string(u"wav;mp3;wma", 12));
    FreeLibrary(library);
}

TEST(Codecprobe, LeavesOutTheFormatsAMachineIsPlayedWithout)
{
    HMODULE library = LoadLibraryW(LinuxPathToWindows(CODECPROBE_PATH).c_str());
    ASSERT_NE(library, nullptr);
    auto query = reinterpret_cast<KVGetSupportedMediaEncoderFormatProc>(GetProcAddress(library, "KVGetSupportedMediaEncoderFormat"));
    ASSERT_NE(query, nullptr);
    // One name, two names in another order than the list's, a mere part of a name, which must
    // remove nothing, and all the names.
    struct Case {
        const char* without;
        std::u16string list;
    } cases[] = {{"mp3", u"wav;wma"}, {"mp3;wav", u"wma"}, {"mp", u"wav;mp3;wma"}, {"wav;mp3;wma", u""}};
    for (const Case& c : cases) {
        // The library reads the variable at every call, so loading it once serves all the cases.
        setenv(kCodecprobeWithoutVariable, c.without, 1);
        UINT needed = 0;
        ASSERT_EQ(query(nullptr, 0, &needed), 0u);
        std::u16string list(needed, u'?');
        ASSERT_EQ(query(list.data(), needed, &needed), 0u);
        // For the empty list the size is 1 and only the terminator is compared.
        EXPECT_EQ(list, c.list + u'\0') << c.without;
    }
    unsetenv(kCodecprobeWithoutVariable);
    FreeLibrary(library);
}

}  // namespace
