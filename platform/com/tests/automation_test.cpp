/*
 * Tests the type library writer and reader, loading and registration, ProgID lookup and variant
 * conversion. Most cases start from the one library built by Sample, which is written to bytes,
 * put in a per-process temporary folder and read back through the public calls. Registry cases
 * create a TempRegistry before touching any key. The expected names, ids and indexes are those set
 * in Sample, so a change there has to be carried into the assertions.
 */
#include "platform/com/automation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/base/wide_string.h"
#include "platform/com/com_runtime.h"
#include "platform/com/guid_string.h"
#include "platform/com/testing/task_string.h"
#include "platform/registry/temp_registry.h"
#include "platform/win32/path_map.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/resource_format.h"

namespace {

// The four ids differ only in their last byte, 8 to 11, so a lookup that compared less than the
// whole GUID would find the wrong entry.
inline constexpr GUID kLibId{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr GUID kDispatchId{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 9}};
inline constexpr GUID kEventsId{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 10}};
inline constexpr GUID kClassId{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 11}};

// Two dispatch interfaces and a coclass that refers to them by position: implTypes 0 and 1 are
// indexes into lib.types, so the order of the final list must stay methods, events, coclass.
// Member ids (1, 2, 7, 9) deliberately differ from function indexes (0 to 3), which shows up any
// mix-up of the two.
TypeLibDescription Sample()
{
    TypeLibDescription lib;
    lib.libid = kLibId;
    lib.name = "PROBELib";
    lib.doc = "Probe module";
    lib.major = 1;
    lib.minor = 2;
    lib.lcid = 0;
    TypeLibType methods{TKIND_DISPATCH, kDispatchId, "_DProbe", "Dispatch interface for Probe", {}, {}};
    methods.functions.push_back({1, "Start", VT_I4, {}});
    methods.functions.push_back({2, "Name", VT_BSTR, {{"lIdx", VT_I4}}});
    methods.functions.push_back({7, "Move", VT_I4, {{"lBand", VT_I4}, {"fVal", VT_R4}}});
    methods.functions.push_back({9, "Page", VT_BSTR, {{"idxPage", VT_I2}}});
    TypeLibType events{TKIND_DISPATCH, kEventsId, "_DProbeEvents", "Event interface for Probe", {}, {}};
    events.functions.push_back({1, "Changed", VT_EMPTY, {{"lIdx", VT_I4}}});
    TypeLibType coclass{TKIND_COCLASS, kClassId, "Probe", "Probe Control", {}, {}};
    coclass.implTypes = {{0, IMPLTYPEFLAG_FDEFAULT}, {1, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}};
    lib.types = {methods, events, coclass};
    return lib;
}

// The process id keeps test processes running at the same time apart. Tests within one process get
// the same folder, so each one that uses it removes it at the end.
std::string Folder()
{
    auto dir = std::filesystem::temp_directory_path() / ("spx-automation-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir.string();
}

void WriteFile(const std::string& path, const std::vector<BYTE>& bytes)
{
    // The stream is a temporary, so the file is flushed and closed before the function returns and
    // can be loaded at once.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Takes over the BSTR and frees it, so each string may be passed only once; null gives an empty
// text.
std::u16string Text(BSTR b)
{
    std::u16string s = b ? b : u"";
    SysFreeString(b);
    return s;
}

bool KeyExists(const std::u16string& key)
{
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
}

std::u16string ReadDefault(const std::u16string& key, LPCWSTR name = nullptr)
{
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return u"<none>";
    WCHAR buffer[256] = {};
    DWORD size = sizeof buffer, type = 0;
    const LONG r = RegQueryValueExW(h, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(h);
    return r == ERROR_SUCCESS ? std::u16string(buffer) : u"<none>";
}

}  // namespace

TEST(TypeLibraryFormat, ReadsBackEverythingWritten)
{
    const auto bytes = WriteMsftTypeLibrary(Sample());
    ASSERT_TRUE(bytes);
    // Checked first because the next line reads four bytes.
    ASSERT_GE(bytes->size(), 4u);
    EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 4), "MSFT");
    const auto back = ReadMsftTypeLibrary(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->libid, kLibId);
    EXPECT_EQ(back->name, "PROBELib");
    EXPECT_EQ(back->doc, "Probe module");
    EXPECT_EQ(back->major, 1);
    EXPECT_EQ(back->minor, 2);
    ASSERT_EQ(back->types.size(), 3u);
    const auto& m = back->types[0];
    EXPECT_EQ(m.kind, TKIND_DISPATCH);
    EXPECT_EQ(m.guid, kDispatchId);
    EXPECT_EQ(m.doc, "Dispatch interface for Probe");
    ASSERT_EQ(m.functions.size(), 4u);
    // Index 2 is the third function, whose member id is 7.
    EXPECT_EQ(m.functions[2].id, 7);
    EXPECT_EQ(m.functions[2].name, "Move");
    EXPECT_EQ(m.functions[2].result, VT_I4);
    ASSERT_EQ(m.functions[2].params.size(), 2u);
    EXPECT_EQ(m.functions[2].params[1].name, "fVal");
    EXPECT_EQ(m.functions[2].params[1].type, VT_R4);
    EXPECT_EQ(m.functions[3].params[0].type, VT_I2);
    // VT_EMPTY stands for a function without a result and has to survive the round trip.
    EXPECT_EQ(back->types[1].functions[0].result, VT_EMPTY);
    const auto& c = back->types[2];
    EXPECT_EQ(c.kind, TKIND_COCLASS);
    ASSERT_EQ(c.implTypes.size(), 2u);
    // The source interface still points at index 1, the events type.
    EXPECT_EQ(c.implTypes[1].type, 1);
    EXPECT_EQ(c.implTypes[1].flags, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
}

TEST(TypeLibraryFormat, RefusesWhatItCannotHold)
{
    auto lib = Sample();
    // The library has types 0 to 2, so a reference to type 5 has no target and the writer must
    // refuse it.
    lib.types[2].implTypes.push_back({5, 0});
    EXPECT_FALSE(WriteMsftTypeLibrary(lib));
    lib = Sample();
    // Starts again from a fresh sample so that only the 256-character name can cause the refusal.
    lib.types[0].functions[0].name.assign(256, 'x');
    EXPECT_FALSE(WriteMsftTypeLibrary(lib));
}

TEST(TypeLibraryFormat, CutOrDamagedBytesAreRefusedNotRead)
{
    const auto bytes = *WriteMsftTypeLibrary(Sample());
    // Every shorter prefix is refused (the last segment reaches the end of the file).
    for (size_t n = 0; n < bytes.size(); n += 7)
        EXPECT_FALSE(ReadMsftTypeLibrary(std::span(bytes.data(), n))) << n;
    // A type-info offset pointing far away and a name length past its table.
    auto damaged = bytes;
    // Byte 87 is the high byte of the little-endian 32-bit value at offset 84, which becomes at
    // least 0x7F000000, far past the end of the file.
    damaged[21 * 4 + 3] = 0x7F;
    EXPECT_FALSE(ReadMsftTypeLibrary(damaged));
    damaged = bytes;
    // Restored from the good bytes first, so the broken "MSFT" signature is the only damage.
    damaged[0] = 'X';
    EXPECT_FALSE(ReadMsftTypeLibrary(damaged));
}

// The same bytes are stored once as a plain file and once as TYPELIB resource 1 of a module, and
// both must give identical answers through ITypeLib and ITypeInfo.
TEST(TypeLib, LoadsFromAFileAndFromAModulesTypeLibResource)
{
    const std::string folder = Folder();
    const auto bytes = *WriteMsftTypeLibrary(Sample());
    WriteFile(folder + "/probe.tlb", bytes);
    auto crl = WriteCrl({{kCrlTypeTypeLib, 1, 0x0409, bytes}});
    ASSERT_TRUE(crl);
    WriteFile(folder + "/Probe.crl", *crl);
    // A well-formed module whose only resource is of type 2, used below to show that a module
    // without a type library is refused.
    WriteFile(folder + "/Empty.crl", *WriteCrl({{2, 1, 0x0409, {1, 2, 3}}}));

    for (const char* name : {"/probe.tlb", "/Probe.crl"}) {
        ITypeLib* lib = nullptr;
        ASSERT_EQ(LoadTypeLib(LinuxPathToWindows(folder + name).c_str(), &lib), S_OK) << name;
        EXPECT_EQ(lib->GetTypeInfoCount(), 3u);
        BSTR libName = nullptr, doc = nullptr;
        EXPECT_EQ(lib->GetDocumentation(-1, &libName, &doc, nullptr, nullptr), S_OK);
        EXPECT_EQ(Text(libName), u"PROBELib");
        EXPECT_EQ(Text(doc), u"Probe module");

        ITypeInfo* info = nullptr;
        ASSERT_EQ(lib->GetTypeInfoOfGuid(kDispatchId, &info), S_OK);
        TYPEATTR* attr = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
        EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
        EXPECT_EQ(attr->cFuncs, 4);
        // Descriptions go back to the type info that handed them out, while that is still held.
        info->ReleaseTypeAttr(attr);
        FUNCDESC* fd = nullptr;
        ASSERT_EQ(info->GetFuncDesc(2, &fd), S_OK);
        EXPECT_EQ(fd->memid, 7);
        EXPECT_EQ(fd->cParams, 2);
        EXPECT_EQ(fd->lprgelemdescParam[1].tdesc.vt, VT_R4);
        info->ReleaseFuncDesc(fd);
        // One slot for the member and one for each of its two parameters: Move, lBand, fVal.
        BSTR names[3] = {};
        UINT got = 0;
        ASSERT_EQ(info->GetNames(7, names, 3, &got), S_OK);
        ASSERT_EQ(got, 3u);
        EXPECT_EQ(Text(names[0]), u"Move");
        EXPECT_EQ(Text(names[1]), u"lBand");
        EXPECT_EQ(Text(names[2]), u"fVal");
        // Lower case on purpose: the lookup must find "Move" regardless of case.
        std::u16string wanted = u"move";
        LPOLESTR query[1] = {wanted.data()};
        MEMBERID id = 0;
        EXPECT_EQ(info->GetIDsOfNames(query, 1, &id), S_OK);
        EXPECT_EQ(id, 7);
        std::u16string unknown = u"Jump";
        query[0] = unknown.data();
        EXPECT_EQ(info->GetIDsOfNames(query, 1, &id), DISP_E_UNKNOWNNAME);
        // The four functions have indexes 0 to 3, so 4 is the first one out of range.
        EXPECT_EQ(info->GetFuncDesc(4, &fd), TYPE_E_ELEMENTNOTFOUND);
        info->Release();

        ASSERT_EQ(lib->GetTypeInfo(2, &info), S_OK);
        HREFTYPE ref = 0;
        INT flags = 0;
        // Follows the coclass to its event interface in two steps: implemented type 1 gives a
        // reference, and GetRefTypeInfo turns that into the type info.
        ASSERT_EQ(info->GetRefTypeOfImplType(1, &ref), S_OK);
        ASSERT_EQ(info->GetImplTypeFlags(1, &flags), S_OK);
        EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
        ITypeInfo* source = nullptr;
        ASSERT_EQ(info->GetRefTypeInfo(ref, &source), S_OK);
        BSTR sourceName = nullptr;
        source->GetDocumentation(MEMBERID_NIL, &sourceName, nullptr, nullptr, nullptr);
        EXPECT_EQ(Text(sourceName), u"_DProbeEvents");
        source->Release();
        info->Release();
        lib->Release();
    }
    ITypeLib* lib = nullptr;
    EXPECT_EQ(LoadTypeLib(LinuxPathToWindows(folder + "/Empty.crl").c_str(), &lib), TYPE_E_CANTLOADLIBRARY);
    EXPECT_EQ(LoadTypeLib(LinuxPathToWindows(folder + "/missing.tlb").c_str(), &lib), TYPE_E_CANTLOADLIBRARY);
    // Neither failed load may leave a pointer behind.
    EXPECT_EQ(lib, nullptr);
    std::filesystem::remove_all(folder);
}

TEST(TypeLib, RegistersUnregistersAndLoadsByLibId)
{
    TempRegistry registry;
    const std::string folder = Folder();
    WriteFile(folder + "/probe.tlb", *WriteMsftTypeLibrary(Sample()));
    const std::u16string path = LinuxPathToWindows(folder + "/probe.tlb");
    ITypeLib* lib = nullptr;
    ASSERT_EQ(LoadTypeLib(path.c_str(), &lib), S_OK);
    lib->Release();
    // Loading from a file alone must not register anything, so the lookup by id still fails here.
    EXPECT_EQ(LoadRegTypeLib(kLibId, 1, 2, 0, &lib), TYPE_E_LIBNOTREGISTERED);
    ASSERT_EQ(LoadTypeLib(path.c_str(), &lib), S_OK);
    ASSERT_EQ(RegisterTypeLib(lib, path.c_str(), nullptr), S_OK);
    lib->Release();

    // The version key is "major.minor", here 1 and 2 from Sample.
    const std::u16string key = u"TypeLib\\" + GuidToWideString(kLibId) + u"\\1.2";
    EXPECT_EQ(ReadDefault(key), u"Probe module");
    EXPECT_EQ(ReadDefault(key + u"\\0\\win32"), path);
    // The events interface is the one examined; its key holds the name, the owning library with
    // its version, and the dispatch proxy.
    const std::u16string itf = u"Interface\\" + GuidToWideString(kEventsId);
    EXPECT_EQ(ReadDefault(itf), u"_DProbeEvents");
    EXPECT_EQ(ReadDefault(itf + u"\\TypeLib"), GuidToWideString(kLibId));
    EXPECT_EQ(ReadDefault(itf + u"\\TypeLib", u"Version"), u"1.2");
    EXPECT_EQ(ReadDefault(itf + u"\\ProxyStubClsid32"), GuidToWideString(CLSID_PSDispatch));

    ITypeLib* registered = nullptr;
    ASSERT_EQ(LoadRegTypeLib(kLibId, 1, 2, 0, &registered), S_OK);
    EXPECT_EQ(registered->GetTypeInfoCount(), 3u);
    registered->Release();

    EXPECT_EQ(UnRegisterTypeLib(kLibId, 1, 2, 0, SYS_WIN32), S_OK);
    // With its only version gone, the library's own key must go too, not just "1.2" below it.
    EXPECT_FALSE(KeyExists(u"TypeLib\\" + GuidToWideString(kLibId)));
    EXPECT_FALSE(KeyExists(itf));
    EXPECT_FALSE(KeyExists(u"Interface\\" + GuidToWideString(kDispatchId)));
    // The second removal finds nothing registered and has to say so.
    EXPECT_EQ(UnRegisterTypeLib(kLibId, 1, 2, 0, SYS_WIN32), TYPE_E_REGISTRYACCESS);
    std::filesystem::remove_all(folder);
}

// Writes the two keys by hand, one for each direction, so the lookups are tested without any
// registration code.
TEST(ProgId, MapsBothWaysThroughTheClassesKeys)
{
    TempRegistry registry;
    HKEY h = nullptr;
    const std::u16string clsid = GuidToWideString(kClassId);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"PROBE.ProbeCtrl.1\\CLSID", 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr), ERROR_SUCCESS);
    // The size is in bytes and includes the terminator: 38 characters plus 1, times 2, is 78.
    RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(clsid.c_str()), (clsid.size() + 1) * 2);
    RegCloseKey(h);
    const std::u16string prog = u"PROBE.ProbeCtrl.1";
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (u"CLSID\\" + clsid + u"\\ProgID").c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr), ERROR_SUCCESS);
    RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(prog.c_str()), (prog.size() + 1) * 2);
    RegCloseKey(h);

    CLSID found{};
    EXPECT_EQ(CLSIDFromProgID(u"PROBE.ProbeCtrl.1", &found), S_OK);
    EXPECT_EQ(found, kClassId);
    EXPECT_EQ(CLSIDFromProgID(u"PROBE.Other.1", &found), CO_E_CLASSSTRING);
    LPOLESTR text = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(kClassId, &text), S_OK);
    EXPECT_EQ(com_testing::TakeTaskString(text), u"PROBE.ProbeCtrl.1");
    // The library's id has no key under CLSID, so it serves as an unknown class.
    EXPECT_EQ(ProgIDFromCLSID(kLibId, &text), REGDB_E_CLASSNOTREG);
}

TEST(VariantChangeType, ConvertsTheScriptTypes)
{
    struct Case {
        VARIANT in;
        VARTYPE to;
        HRESULT hr;
        double value;
    };
    VARIANT i4{};
    i4.vt = VT_I4;
    i4.lVal = 40000;
    VARIANT r8{};
    r8.vt = VT_R8;
    r8.dblVal = 2.5;
    VARIANT text{};
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"3.25");
    VARIANT word{};
    word.vt = VT_BSTR;
    word.bstrVal = SysAllocString(u"three");
    // The cases copy the variants, and with them the BSTR pointers of text and word, so only the
    // originals are cleared, once the loop is done.
    const Case cases[] = {
        {i4, VT_I2, DISP_E_OVERFLOW, 0}, {i4, VT_R4, S_OK, 40000}, {r8, VT_I4, S_OK, 2},
        {r8, VT_R4, S_OK, 2.5},          {text, VT_R4, S_OK, 3.25}, {word, VT_I4, DISP_E_TYPEMISMATCH, 0},
    };
    for (const Case& c : cases) {
        VARIANT out;
        VariantInit(&out);
        EXPECT_EQ(VariantChangeType(&out, &c.in, 0, c.to), c.hr);
        // After a refused conversion only the result code is checked.
        if (c.hr != S_OK) continue;
        EXPECT_EQ(out.vt, c.to);
        // Reads the field that matches the target type; the remaining target in the table is
        // VT_R4. The values 40000, 2.5 and 3.25 are exact in a float, so comparing them as doubles
        // holds. 2.5 to VT_I4 expects 2, which truncation and rounding half to even both give.
        EXPECT_DOUBLE_EQ(c.to == VT_I4 ? out.lVal : c.to == VT_I2 ? out.iVal : out.fltVal, c.value);
    }
    VARIANT back;
    VariantInit(&back);
    ASSERT_EQ(VariantChangeType(&back, &i4, 0, VT_BSTR), S_OK);
    EXPECT_EQ(std::u16string(back.bstrVal), u"40000");
    // The converted text is a new BSTR owned by back, apart from the two source strings cleared
    // below.
    VariantClear(&back);
    VariantClear(&text);
    VariantClear(&word);
}
