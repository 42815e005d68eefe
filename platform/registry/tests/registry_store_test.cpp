/*
 * Checks RegistryStore through its public calls: key naming rules, enumeration, the file, .reg
 * text, damaged files and concurrent writers. The fixture gives each test its own file in a
 * temporary folder. FillAllTypes writes one table of values and ExpectAllTypes reads it back, so
 * the file and text round trips are held to the same data. Many tests open a second RegistryStore
 * on the same path, which can know the data only from what was committed to disk. The last two
 * tests use no fixture and deal with how the default store finds its file.
 */
#include "platform/registry/registry_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/registry/temp_registry.h"

namespace {

// Takes ints so that character literals and numbers can stand in one list; each is cut to its low
// eight bits.
std::vector<BYTE> Bytes(std::initializer_list<int> list)
{
    std::vector<BYTE> out;
    for (int b : list) out.push_back(static_cast<BYTE>(b));
    return out;
}

// Reads raw bytes with no skipping of blanks or line ends. A file that cannot be opened gives an
// empty vector, not an error.
std::vector<BYTE> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Truncates first, so a shorter content leaves no tail of the old one. The stream is flushed and
// closed on return, so a store opened afterwards sees all the bytes.
void WriteFile(const std::string& path, const std::vector<BYTE>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

const std::u16string kKey = u"\\Registry\\Machine\\Software\\Test";

// Every value type, with the awkward shapes a store must keep byte for byte.
struct ValueCase {
    const char16_t* name;
    DWORD type;
    std::vector<BYTE> data;
};
// Text is UTF-16 with the low byte first: 'h', 0, 'i', 0, 0, 0 is "hi" with its terminator. The
// table mixes in text with no terminator, with an odd byte count or with a NUL inside, a DWORD of
// three bytes, a DWORD with its top bit set (0x8000000A), and a type number that has no constant.
// The empty name is the key's default value, written as @ in .reg text.
const std::vector<ValueCase> kValueCases = {
    {u"Text", REG_SZ, Bytes({'h', 0, 'i', 0, 0, 0})},
    {u"EmptyText", REG_SZ, Bytes({0, 0})},
    {u"NoData", REG_SZ, {}},
    {u"OneByte", REG_SZ, Bytes({'x'})},
    {u"OddUnterminated", REG_SZ, Bytes({'a', 0, 'b'})},
    {u"Unterminated", REG_SZ, Bytes({'a', 0, 'b', 0})},
    {u"EmbeddedNul", REG_SZ, Bytes({'a', 0, 0, 0, 'b', 0, 0, 0})},
    {u"Quoted\"\\Name", REG_SZ, Bytes({'"', 0, '\\', 0, 0, 0})},
    {u"LineBreak", REG_SZ, Bytes({'a', 0, '\n', 0, 0, 0})},
    {u"Expand", REG_EXPAND_SZ, Bytes({'%', 0, 'X', 0, '%', 0, 0, 0})},
    {u"Multi", REG_MULTI_SZ, Bytes({'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0})},
    {u"Dword", REG_DWORD, Bytes({0x0A, 0, 0, 0x80})},
    {u"ShortDword", REG_DWORD, Bytes({1, 2, 3})},
    {u"Qword", REG_QWORD, Bytes({1, 2, 3, 4, 5, 6, 7, 0xFF})},
    {u"Binary", REG_BINARY, Bytes({0, 0xFF, 0x10})},
    {u"EmptyBinary", REG_BINARY, {}},
    {u"", REG_SZ, Bytes({'d', 0, 0, 0})},
    {u"OddType", 0x1234, Bytes({9})},
};

class RegistryStoreTest : public ::testing::Test {
protected:
    // The order of these members matters: file and store are initialised from temp, and
    // destruction runs backwards, so the store is gone before its folder is removed.
    TempRegistry temp;
    std::string file = temp.FilePath();
    RegistryStore store{file};

    // The ASSERT macros need a function returning void, and a failed one leaves this helper, not
    // the test that called it.
    void FillAllTypes(RegistryStore& s)
    {
        ASSERT_EQ(s.CreateKey(kKey, true), STATUS_SUCCESS);
        for (const auto& c : kValueCases)
            ASSERT_EQ(s.SetValue(kKey, c.name, c.type, c.data.data(), c.data.size()), STATUS_SUCCESS);
        // Long enough to wrap in .reg text.
        std::vector<BYTE> longData(300);
        // The pattern is i * 7 cut to a byte. As 7 is odd it repeats only after 256 bytes, so a
        // shifted or dropped line of hex shows up.
        for (size_t i = 0; i < longData.size(); ++i) longData[i] = static_cast<BYTE>(i * 7);
        // Setting a value does not create its key: this first attempt must fail, and the same call
        // succeeds once Sub exists.
        ASSERT_EQ(s.SetValue(kKey + u"\\Sub", u"Long", REG_BINARY, longData.data(), longData.size()),
                  STATUS_OBJECT_NAME_NOT_FOUND);
        ASSERT_EQ(s.CreateKey(kKey + u"\\Sub"), STATUS_SUCCESS);
        ASSERT_EQ(s.SetValue(kKey + u"\\Sub", u"Long", REG_BINARY, longData.data(), longData.size()),
                  STATUS_SUCCESS);
    }

    // Expects exactly what FillAllTypes wrote, type and bytes, including the long value in the Sub
    // key.
    void ExpectAllTypes(RegistryStore& s, std::u16string_view key = kKey)
    {
        for (const auto& c : kValueCases) {
            RegistryValue v;
            // The message gives the case's index, taken from its address in the table, which works
            // because c is a reference into it.
            ASSERT_EQ(s.QueryValue(key, c.name, &v), STATUS_SUCCESS) << "value #" << (&c - kValueCases.data());
            EXPECT_EQ(v.type, c.type);
            EXPECT_EQ(v.data, c.data) << "value #" << (&c - kValueCases.data());
        }
        RegistryValue v;
        ASSERT_EQ(s.QueryValue(std::u16string(key) + u"\\Sub", u"Long", &v), STATUS_SUCCESS);
        // Fatal on a wrong size, because the next line reads index 299.
        ASSERT_EQ(v.data.size(), 300u);
        // 299 * 7 is 2093, whose low byte is 45.
        EXPECT_EQ(v.data[299], static_cast<BYTE>(299 * 7));
    }
};

TEST_F(RegistryStoreTest, KeysAreCaseInsensitiveAndNeedTheirParent)
{
    // Key A does not exist yet, so B has no parent and the call fails; the next one passes true,
    // which creates A on the way.
    EXPECT_EQ(store.CreateKey(u"\\Registry\\Machine\\A\\B"), STATUS_OBJECT_NAME_NOT_FOUND);
    bool created = false;
    EXPECT_EQ(store.CreateKey(u"\\Registry\\Machine\\A\\B", true, &created), STATUS_SUCCESS);
    EXPECT_TRUE(created);
    // created still holds true from the call before, so the check below also proves that opening
    // an existing key writes false to it.
    EXPECT_EQ(store.CreateKey(u"\\REGISTRY\\machine\\a\\b", false, &created), STATUS_SUCCESS);
    EXPECT_FALSE(created);
    // One trailing backslash is accepted, while the empty element in the middle of a path two
    // lines below is not.
    EXPECT_EQ(store.OpenKey(u"\\Registry\\Machine\\a\\B\\"), STATUS_SUCCESS);
    EXPECT_EQ(store.OpenKey(u"\\Registry\\Machine\\A\\C"), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(store.OpenKey(u"\\Registry\\Machine\\\\A"), STATUS_OBJECT_NAME_INVALID);
    // A path outside \Registry is a bad name; an unknown hive directly beneath it is well formed
    // but may not be created.
    EXPECT_EQ(store.OpenKey(u"\\Device\\A"), STATUS_OBJECT_NAME_INVALID);
    EXPECT_EQ(store.CreateKey(u"\\Registry\\Elsewhere"), STATUS_ACCESS_DENIED);
    // 256 characters, one more than kRegistryMaxKeyNameChars allows.
    EXPECT_EQ(store.CreateKey(u"\\Registry\\Machine\\" + std::u16string(256, u'k')), STATUS_OBJECT_NAME_INVALID);

    const BYTE one[] = {1, 0, 0, 0};
    // A was made only as a missing parent of B, yet takes values like any other key.
    ASSERT_EQ(store.SetValue(u"\\Registry\\Machine\\A", u"Value", REG_DWORD, one, 4), STATUS_SUCCESS);
    RegistryValue v;
    EXPECT_EQ(store.QueryValue(u"\\Registry\\Machine\\a", u"VALUE", &v), STATUS_SUCCESS);
    EXPECT_EQ(store.QueryValue(u"\\Registry\\Machine\\a", u"Other", &v), STATUS_OBJECT_NAME_NOT_FOUND);
}

TEST_F(RegistryStoreTest, EnumeratesDeletesAndKeepsHiveRoots)
{
    // Created out of order, so that the listing below cannot match by following creation order.
    // The first round also creates E.
    for (auto name : {u"Zeta", u"alpha", u"Mid"})
        ASSERT_EQ(store.CreateKey(u"\\Registry\\Machine\\E\\" + std::u16string(name), true), STATUS_SUCCESS);
    std::u16string name;
    std::vector<std::u16string> names;
    // Indexes rise from 0 until the store answers with something other than success, here at index
    // 3.
    for (ULONG i = 0; store.EnumKey(u"\\Registry\\Machine\\E", i, &name) == STATUS_SUCCESS; ++i) names.push_back(name);
    // Subkeys come sorted without regard to case. A plain comparison of code units would give Mid,
    // Zeta, alpha.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"alpha", u"Mid", u"Zeta"}));
    EXPECT_EQ(store.EnumKey(u"\\Registry\\Machine\\E", 3, &name), STATUS_NO_MORE_ENTRIES);

    const BYTE b = 1;
    ASSERT_EQ(store.SetValue(u"\\Registry\\Machine\\E", u"Second", REG_BINARY, &b, 1), STATUS_SUCCESS);
    ASSERT_EQ(store.SetValue(u"\\Registry\\Machine\\E", u"First", REG_BINARY, &b, 1), STATUS_SUCCESS);
    RegistryValue v;
    ASSERT_EQ(store.EnumValue(u"\\Registry\\Machine\\E", 0, &v), STATUS_SUCCESS);
    // Values, unlike subkeys, keep the order in which they were set; sorted, First would be at
    // index 0.
    EXPECT_EQ(v.name, u"Second");
    EXPECT_EQ(store.EnumValue(u"\\Registry\\Machine\\E", 2, &v), STATUS_NO_MORE_ENTRIES);
    RegistryKeyInfo info;
    ASSERT_EQ(store.QueryKeyInfo(u"\\Registry\\Machine\\E", &info), STATUS_SUCCESS);
    EXPECT_EQ(info.subKeys, 3u);
    EXPECT_EQ(info.values, 2u);
    // The lengths count characters, not bytes: alpha has 5 and, among the values, Second has 6.
    EXPECT_EQ(info.maxSubKeyNameChars, 5u);
    EXPECT_EQ(info.maxValueNameChars, 6u);

    // A key with subkeys cannot be deleted, so E is refused while its leaf Mid can go.
    EXPECT_EQ(store.DeleteKey(u"\\Registry\\Machine\\E"), STATUS_CANNOT_DELETE);
    EXPECT_EQ(store.DeleteKey(u"\\Registry\\Machine\\E\\mid"), STATUS_SUCCESS);
    EXPECT_EQ(store.OpenKey(u"\\Registry\\Machine\\E\\Mid"), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(store.DeleteValue(u"\\Registry\\Machine\\E", u"second"), STATUS_SUCCESS);
    EXPECT_EQ(store.DeleteValue(u"\\Registry\\Machine\\E", u"second"), STATUS_OBJECT_NAME_NOT_FOUND);
    // The hive roots are fixed: Machine cannot be deleted, and User opens although nothing was
    // ever created under it.
    EXPECT_EQ(store.DeleteKey(u"\\Registry\\Machine"), STATUS_ACCESS_DENIED);
    EXPECT_EQ(store.OpenKey(u"\\Registry\\User"), STATUS_SUCCESS);
}

TEST_F(RegistryStoreTest, EveryValueTypeRoundTripsThroughTheFile)
{
    FillAllTypes(store);
    // A separate instance shares no memory with store, so what it returns must have come from the
    // file.
    RegistryStore reopened(file);
    ExpectAllTypes(reopened);
}

TEST_F(RegistryStoreTest, EveryValueTypeRoundTripsThroughRegText)
{
    FillAllTypes(store);
    std::vector<BYTE> text;
    ASSERT_EQ(store.ExportReg(kKey, &text), STATUS_SUCCESS);
    ASSERT_GE(text.size(), 2u);
    // FF FE is the byte order mark of UTF-16 with the low byte first.
    EXPECT_EQ(text[0], 0xFF);
    EXPECT_EQ(text[1], 0xFE);

    // A second TempRegistry nested in the fixture's. It ends first and puts the default store back
    // on the fixture's file, and target, declared after it, ends before its folder goes.
    TempRegistry other;
    RegistryStore target(other.FilePath());
    ASSERT_EQ(target.ImportReg(text), STATUS_SUCCESS) << target.LastError();
    ExpectAllTypes(target);
    std::vector<BYTE> again;
    ASSERT_EQ(target.ExportReg(kKey, &again), STATUS_SUCCESS);
    // Comparing the text byte for byte also covers what ExpectAllTypes does not look at, such as
    // the order of the values.
    EXPECT_EQ(again, text);
}

TEST_F(RegistryStoreTest, RegTextUsesTheEditorsForms)
{
    ASSERT_EQ(store.CreateKey(kKey, true), STATUS_SUCCESS);
    // The data is taken by value so that the temporaries from Bytes can be passed. A failed ASSERT
    // leaves only the lambda.
    const auto set = [&](const char16_t* name, DWORD type, std::vector<BYTE> data) {
        ASSERT_EQ(store.SetValue(kKey, name, type, data.data(), data.size()), STATUS_SUCCESS);
    };
    set(u"S", REG_SZ, Bytes({'C', 0, ':', 0, '\\', 0, 0, 0}));
    set(u"D", REG_DWORD, Bytes({0x0A, 0, 0, 0}));
    set(u"Q", REG_QWORD, Bytes({1, 0, 0, 0, 0, 0, 0, 0}));
    set(u"B", REG_BINARY, Bytes({0xAB}));
    set(u"X", REG_EXPAND_SZ, Bytes({'a', 0, 0, 0}));
    set(u"M", REG_MULTI_SZ, Bytes({'a', 0, 0, 0, 0, 0}));
    set(u"", REG_SZ, Bytes({'a', 0}));
    std::vector<BYTE> bytes;
    ASSERT_EQ(store.ExportReg(kKey, &bytes), STATUS_SUCCESS);
    std::u16string text;
    // Starts at 2 to skip the byte order mark and joins two bytes to a character, low byte first:
    // 5B 00 becomes 0x005B, an opening bracket.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) text += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    // A terminated string is quoted, its terminator left out and its backslash doubled. The
    // default value has no terminator, which a quoted form could not express, so it is written as
    // hex(1). The DWORD's bytes 0A 00 00 00 are read as one number and printed as 0000000a.
    EXPECT_EQ(text, u"Windows Registry Editor Version 5.00\r\n\r\n"
                    u"[HKEY_LOCAL_MACHINE\\Software\\Test]\r\n"
                    u"\"S\"=\"C:\\\\\"\r\n"
                    u"\"D\"=dword:0000000a\r\n"
                    u"\"Q\"=hex(b):01,00,00,00,00,00,00,00\r\n"
                    u"\"B\"=hex:ab\r\n"
                    u"\"X\"=hex(2):61,00,00,00\r\n"
                    u"\"M\"=hex(7):61,00,00,00,00,00\r\n"
                    u"@=hex(1):61,00\r\n"
                    u"\r\n");
}

TEST_F(RegistryStoreTest, ImportsUtf8WithRootNamesAndContinuations)
{
    // Starts with the UTF-8 byte order mark and uses bare line feeds. The backslash ending the Bin
    // line continues it, and the blanks that open the next line are skipped. HKCR is the short
    // form of a root name, and the dword has upper-case digits.
    const std::string text = "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n\n"
                             "; a comment\n"
                             "[HKEY_CURRENT_USER\\Software\\Maker]\n"
                             "@=\"caf\xC3\xA9\"\n"
                             "\"Bin\"=hex:01,02,\\\n"
                             "  03\n"
                             "[HKCR\\.wav]\n"
                             "\"N\"=dword:FFFFFFFF\n";
    ASSERT_EQ(store.ImportReg(std::vector<BYTE>(text.begin(), text.end())), STATUS_SUCCESS) << store.LastError();
    RegistryValue v;
    ASSERT_EQ(store.QueryValue(RegistryRootPath(RegistryRoot::CurrentUser) + u"\\Software\\Maker", u"", &v),
              STATUS_SUCCESS);
    // C3 A9 in UTF-8 is the single character U+00E9, stored as E9 00, and the import adds the
    // terminator.
    EXPECT_EQ(v.data, Bytes({'c', 0, 'a', 0, 'f', 0, 0xE9, 0, 0, 0}));
    ASSERT_EQ(store.QueryValue(RegistryRootPath(RegistryRoot::CurrentUser) + u"\\Software\\Maker", u"Bin", &v),
              STATUS_SUCCESS);
    EXPECT_EQ(v.data, Bytes({1, 2, 3}));
    // The classes root is no hive of its own: it lands under Machine\Software\Classes, as
    // RegistryRootPath maps it.
    ASSERT_EQ(store.QueryValue(u"\\Registry\\Machine\\Software\\Classes\\.wav", u"N", &v), STATUS_SUCCESS);
    EXPECT_EQ(v.type, REG_DWORD);
    EXPECT_EQ(v.data, Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(RegistryStoreTest, BadRegTextIsRefusedAndNothingApplied)
{
    // Each text breaks one rule: another header, a value before any key, an unknown root, a bad
    // hex digit, a dword of nine digits, an unclosed string, an unclosed hex type, a missing
    // equals sign, an unclosed key line, half a UTF-16 character, a UTF-8 sequence cut short, and
    // no text at all.
    const char* bad[] = {
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n",
        "Windows Registry Editor Version 5.00\n\"v\"=dword:1\n",
        "Windows Registry Editor Version 5.00\n[HKEY_NOWHERE\\A]\n",
        "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=hex:1,zz\n",
        "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=dword:123456789\n",
        "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=\"open\n",
        "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=hex(2:00\n",
        "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"v\" 1\n",
        "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A\n",
        "\xFF\xFE\x41",
        "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=\"\xC3\"\n",
        "",
    };
    for (const char* text : bad) {
        // This constructor stops at the first NUL, so a case added to the list must not contain
        // one.
        std::string s(text);
        EXPECT_EQ(store.ImportReg(std::vector<BYTE>(s.begin(), s.end())), STATUS_DATA_ERROR) << text;
        EXPECT_NE(store.LastError().find("import refused"), std::string::npos) << text;
        // Several cases name key A correctly before the bad line. An import applied line by line
        // would have left A behind.
        EXPECT_EQ(store.OpenKey(u"\\Registry\\Machine\\A"), STATUS_OBJECT_NAME_NOT_FOUND) << text;
    }
}

// A file cut short or altered is refused and left alone; a torn temporary file from a crashed writer is ignored.
TEST_F(RegistryStoreTest, ARefusedFileIsToldOnceWithItsNameAndReason)
{
    FillAllTypes(store);
    std::vector<BYTE> bytes = ReadFile(file);
    // Flips one bit in the middle, so the length stays right and the checksum is what gives the
    // damage away.
    bytes[bytes.size() / 2] ^= 0x40;
    WriteFile(file, bytes);
    // Built before the capture starts, so the message must come from the calls below, not from the
    // constructor.
    RegistryStore reader(file);
    ::testing::internal::CaptureStderr();
    RegistryValue v;
    EXPECT_EQ(reader.QueryValue(kKey, u"Dword", &v), STATUS_REGISTRY_CORRUPT);
    const BYTE b = 1;
    EXPECT_EQ(reader.SetValue(kKey, u"New", REG_BINARY, &b, 1), STATUS_REGISTRY_CORRUPT);
    EXPECT_EQ(reader.OpenKey(kKey), STATUS_REGISTRY_CORRUPT);
    const std::string told = ::testing::internal::GetCapturedStderr();
    // Compares the whole captured output: three refused calls, one of them a write, yet the
    // message stands there once.
    EXPECT_EQ(told, std::string(program_invocation_short_name) + ": registry file " + file +
                        " refused: checksum mismatch; the file is left as it is and nothing is written to it\n");
}

TEST_F(RegistryStoreTest, CorruptFileIsRefusedAndKept)
{
    FillAllTypes(store);
    const std::vector<BYTE> good = ReadFile(file);
    // The cuts below take 7 bytes off the end or keep the first 20, so the file has to be clearly
    // longer than that.
    ASSERT_GT(good.size(), 100u);

    struct Damage {
        const char* what;
        std::vector<BYTE> bytes;
    };
    std::vector<Damage> damages;
    damages.push_back({"cut short", std::vector<BYTE>(good.begin(), good.end() - 7)});
    damages.push_back({"header only", std::vector<BYTE>(good.begin(), good.begin() + 20)});
    auto flipped = good;
    flipped[good.size() / 2] ^= 0x40;
    damages.push_back({"flipped byte", flipped});
    auto longer = good;
    longer.push_back(0);
    damages.push_back({"extra byte", longer});
    auto magic = good;
    magic[0] = 'X';
    damages.push_back({"wrong magic", magic});

    // Each damage is made from the good bytes and replaces the whole file, so the cases do not add
    // up. A new reader each time keeps one refusal from carrying over to the next case.
    for (const auto& damage : damages) {
        WriteFile(file, damage.bytes);
        RegistryStore reader(file);
        RegistryValue v;
        EXPECT_EQ(reader.QueryValue(kKey, u"Dword", &v), STATUS_REGISTRY_CORRUPT) << damage.what;
        EXPECT_NE(reader.LastError().find("refused"), std::string::npos) << damage.what;
        EXPECT_NE(reader.LastError().find(file), std::string::npos) << damage.what;
        const BYTE b = 1;
        EXPECT_EQ(reader.SetValue(kKey, u"New", REG_BINARY, &b, 1), STATUS_REGISTRY_CORRUPT) << damage.what;
        // The refused SetValue above must leave the file exactly as it was, damage included.
        EXPECT_EQ(ReadFile(file), damage.bytes) << damage.what << ": the damaged file was overwritten";
    }

    WriteFile(file, good);
    // A third of a good file under the temporary name, next to an intact registry file. Reading
    // must not pick it up, and the write below must succeed in spite of it.
    WriteFile(file + ".tmp", std::vector<BYTE>(good.begin(), good.begin() + good.size() / 3));
    RegistryStore reader(file);
    ExpectAllTypes(reader);
    const BYTE b = 1;
    ASSERT_EQ(reader.SetValue(kKey, u"New", REG_BINARY, &b, 1), STATUS_SUCCESS);
    RegistryStore again(file);
    ExpectAllTypes(again);
    // A null output pointer is allowed and asks just whether the value exists.
    EXPECT_EQ(again.QueryValue(kKey, u"New", nullptr), STATUS_SUCCESS);
}

TEST_F(RegistryStoreTest, ReaderSeesAnotherWritersCommits)
{
    // Opened before anything is committed and kept throughout, so it must notice each later commit
    // instead of answering from what it read before.
    RegistryStore other(file);
    ASSERT_EQ(store.CreateKey(kKey, true), STATUS_SUCCESS);
    EXPECT_EQ(other.OpenKey(kKey), STATUS_SUCCESS);
    // The value keeps its name, type and length from round to round; only its one byte changes.
    for (BYTE i = 0; i < 5; ++i) {
        ASSERT_EQ(store.SetValue(kKey, u"Counter", REG_BINARY, &i, 1), STATUS_SUCCESS);
        RegistryValue v;
        ASSERT_EQ(other.QueryValue(kKey, u"Counter", &v), STATUS_SUCCESS);
        EXPECT_EQ(v.data, std::vector<BYTE>{i});
    }
    // A write from the other side starts from what this side committed.
    const BYTE b = 7;
    ASSERT_EQ(other.SetValue(kKey, u"Other", REG_BINARY, &b, 1), STATUS_SUCCESS);
    EXPECT_EQ(store.QueryValue(kKey, u"Counter", nullptr), STATUS_SUCCESS);
    EXPECT_EQ(store.QueryValue(kKey, u"Other", nullptr), STATUS_SUCCESS);
}

TEST_F(RegistryStoreTest, TwoProcessesWritingAtOnceKeepBothValues)
{
    // Made before the fork, so that neither child depends on the other to create the key.
    ASSERT_EQ(store.CreateKey(kKey, true), STATUS_SUCCESS);
    constexpr int kWrites = 40;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = ::fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            // Each child opens its own store, as an unrelated process would, and does not use the
            // copy it inherited.
            RegistryStore own(file);
            // Becomes the child's exit status; at most 40, it fits the eight bits a status has.
            // Leaving by _exit also skips the fixture's destructor, which would remove the folder
            // while the parent and the other child still use it.
            int failures = 0;
            for (int i = 0; i < kWrites; ++i) {
                // One prefix per child, then a character from '0' up to 'W' ('0' + 39). No
                // lower-case letters occur, so names that ignore case stay distinct.
                std::u16string name = (c == 0 ? u"A" : u"B") + std::u16string(1, static_cast<char16_t>(u'0' + i));
                DWORD value = static_cast<DWORD>(c * 1000 + i);
                if (own.SetValue(kKey, name, REG_DWORD, &value, 4) != STATUS_SUCCESS) ++failures;
            }
            ::_exit(failures);
        }
    }
    // Both children must have ended before the file is judged.
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child killed by a signal has no exit status to read, so this is checked first.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    // Reads the final file afresh. A writer that had saved over the other's commit from an older
    // copy would leave values missing here.
    RegistryStore reader(file);
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < kWrites; ++i) {
            std::u16string name = (c == 0 ? u"A" : u"B") + std::u16string(1, static_cast<char16_t>(u'0' + i));
            RegistryValue v;
            ASSERT_EQ(reader.QueryValue(kKey, name, &v), STATUS_SUCCESS) << c << "/" << i;
            DWORD expected = static_cast<DWORD>(c * 1000 + i);
            // The children stored the DWORD's bytes as they lie in memory, so the expected bytes
            // are taken the same way.
            EXPECT_EQ(v.data, std::vector<BYTE>(reinterpret_cast<BYTE*>(&expected),
                                                reinterpret_cast<BYTE*>(&expected) + 4));
        }
    }
}

TEST_F(RegistryStoreTest, ThreadsSharingOneStoreKeepEveryValue)
{
    ASSERT_EQ(store.CreateKey(kKey, true), STATUS_SUCCESS);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop changes it while the thread runs. The rest is captured by
        // reference, which holds since all threads are joined before the test ends.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                BYTE b = static_cast<BYTE>(t * 10 + i);
                // The names are single characters from 'a' to U+0088 ('a' + 39), with no
                // upper-case letters among them, so no two differ by case alone.
                std::u16string name(1, static_cast<char16_t>(u'a' + t * 10 + i));
                EXPECT_EQ(store.SetValue(kKey, name, REG_BINARY, &b, 1), STATUS_SUCCESS);
            }
        });
    }
    for (auto& t : threads) t.join();
    RegistryKeyInfo info;
    // Counted by a new store from the file: 4 threads with 10 values each make 40, and a lost
    // update would give fewer.
    ASSERT_EQ(RegistryStore(file).QueryKeyInfo(kKey, &info), STATUS_SUCCESS);
    EXPECT_EQ(info.values, 40u);
}

TEST(RegistryDefaultStore, FileComesFromTheEnvironment)
{
    const char* saved[] = {std::getenv("SPX_REGISTRY_FILE"), std::getenv("XDG_STATE_HOME"), std::getenv("HOME")};
    std::string keep[3];
    // Copied now, since the setenv calls below may invalidate the pointers. Afterwards saved
    // serves only to tell which variables were set.
    for (int i = 0; i < 3; ++i) keep[i] = saved[i] ? saved[i] : "";

    ::setenv("SPX_REGISTRY_FILE", "/tmp/x/reg.dat", 1);
    // The three checks go down the order of precedence: the explicit file, then the state folder,
    // then the home folder. Each removes the variable before it so that the next can count.
    EXPECT_EQ(RegistryStore::DefaultFilePath(), "/tmp/x/reg.dat");
    ::unsetenv("SPX_REGISTRY_FILE");
    ::setenv("XDG_STATE_HOME", "/state", 1);
    EXPECT_EQ(RegistryStore::DefaultFilePath(), "/state/spatifex/registry.dat");
    ::unsetenv("XDG_STATE_HOME");
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(RegistryStore::DefaultFilePath(), "/home/someone/.local/state/spatifex/registry.dat");

    const char* names[] = {"SPX_REGISTRY_FILE", "XDG_STATE_HOME", "HOME"};
    for (int i = 0; i < 3; ++i) {
        // A variable that was unset is unset again, not left as an empty string.
        if (saved[i])
            ::setenv(names[i], keep[i].c_str(), 1);
        else
            ::unsetenv(names[i]);
    }
}

TEST(RegistryDefaultStore, TempRegistryRedirectsTheDefaultStore)
{
    const std::string before = RegistryStore::Default().FilePath();
    std::string folder;
    {
        TempRegistry temp;
        // Copied out, because temp is gone by the time the folder's absence is checked.
        folder = temp.Folder();
        EXPECT_EQ(RegistryStore::Default().FilePath(), temp.FilePath());
        EXPECT_EQ(std::string(std::getenv("SPX_REGISTRY_FILE")), temp.FilePath());
        ASSERT_EQ(RegistryStore::Default().CreateKey(u"\\Registry\\Machine\\T"), STATUS_SUCCESS);
        // The file is there after the first key is created, which shows that the default store
        // really writes to the new path.
        EXPECT_EQ(::access(temp.FilePath().c_str(), F_OK), 0);
    }
    EXPECT_EQ(RegistryStore::Default().FilePath(), before);
    // The folder must be gone even though it held a registry file.
    EXPECT_NE(::access(folder.c_str(), F_OK), 0);
}

}  // namespace
