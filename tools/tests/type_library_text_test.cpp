/*
 * Checks the type library text parser in two ways: directly, by looking at the description or the
 * errors it returns, and through the resource compiler, by loading the built module with
 * LoadTypeLib and reading a member back. Both ways use the same sample text, so a value lost
 * between parsing and loading shows up in the second. Faulty texts must give no library and a
 * message with source name and line.
 */
#include "tools/type_library_text.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/com/automation.h"
#include "platform/win32/path_map.h"
#include "platform/win32/temp_folder.h"
#include "tools/resource_compiler.h"

namespace {

// The tests address its entries by position: type 0 is _DProbe, 1 is _DProbeEvents and 2 is the
// coclass. Reordering or inserting lines here shifts the indices they use.
const char kText[] = R"idl(# a probe library
library PROBELib {1395A5C2-0000-4CEB-ABAD-3844895EDA7B} 1.0 "Probe module"
dispinterface _DProbe {114ED015-0000-4374-B808-CD5934D27D65} "Dispatch interface"
    1 long InitDriver()
    43 BSTR GetMenu(short idxPage)
    46 long SetEQBandVal(long lBandIdx, float fVal)
end
dispinterface _DProbeEvents {6DF0C76E-0000-4261-B5DB-CE7A7167B095} "Event interface"
    5 void EventModeChanged()
end
coclass Probe {106ECCD4-0000-4630-81D4-CFEAE33EA792} "Probe Control"
    default _DProbe
    default source _DProbeEvents
end
)idl";

}  // namespace

TEST(TypeLibraryText, ReadsLibraryInterfacesMembersAndCoclass)
{
    auto r = ParseTypeLibraryText(kText, "probe.idl");
    // ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(r.library) << (r.errors.empty() ? "" : r.errors[0]);
    const auto& lib = *r.library;
    EXPECT_EQ(lib.name, "PROBELib");
    EXPECT_EQ(lib.doc, "Probe module");
    EXPECT_EQ(lib.major, 1);
    EXPECT_EQ(lib.minor, 0);
    ASSERT_EQ(lib.types.size(), 3u);
    const auto& m = lib.types[0].functions;
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[1].id, 43);
    EXPECT_EQ(m[1].result, VT_BSTR);
    ASSERT_EQ(m[1].params.size(), 1u);
    EXPECT_EQ(m[1].params[0].type, VT_I2);
    EXPECT_EQ(m[2].params[1].name, "fVal");
    EXPECT_EQ(m[2].params[1].type, VT_R4);
    EXPECT_TRUE(m[0].params.empty());
    // A void result is stored as VT_EMPTY.
    EXPECT_EQ(lib.types[1].functions[0].result, VT_EMPTY);
    ASSERT_EQ(lib.types[2].implTypes.size(), 2u);
    // An implemented interface is held as an index into lib.types, so 1 means _DProbeEvents.
    EXPECT_EQ(lib.types[2].implTypes[1].type, 1);
    EXPECT_EQ(lib.types[2].implTypes[1].flags, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
}

TEST(TypeLibraryText, MistakesAreReportedWithTheirLine)
{
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"library L {1395A5C2-0000-4CEB-ABAD-3844895EDA7B} 1 \"x\"\n", "t.idl:1: bad version 1"},
        {"library L {nope} 1.0 \"x\"\n", "t.idl:1: bad GUID {nope}"},
        {"dispinterface D {1395A5C2-0000-4CEB-ABAD-3844895EDA7B} \"d\"\n 1 long A()\n 1 long B()\nend\n",
         "t.idl:3: DISPID 1 given twice"},
        {"dispinterface D {1395A5C2-0000-4CEB-ABAD-3844895EDA7B} \"d\"\n 1 long A(void x)\nend\n", "t.idl:2: unknown type void"},
        {"dispinterface D {1395A5C2-0000-4CEB-ABAD-3844895EDA7B} \"d\"\n 1 long A(\n", "t.idl:2: member is DISPID TYPE NAME(PARAMETERS)"},
        {"coclass C {1395A5C2-0000-4CEB-ABAD-3844895EDA7B} \"c\"\n default Missing\nend\n", "t.idl:2: unknown interface Missing"},
        {"coclass C {1395A5C2-0000-4CEB-ABAD-3844895EDA7B} \"c\"\n", "t.idl:1: block not closed with \"end\""},
        {"struct S\n", "t.idl:1: unknown keyword \"struct\""},
    };
    for (const auto& c : cases) {
        auto r = ParseTypeLibraryText(c.text, "t.idl");
        EXPECT_FALSE(r.library) << c.text;
        ASSERT_FALSE(r.errors.empty()) << c.text;
        EXPECT_EQ(r.errors[0], c.error) << c.text;
    }
}

TEST(TypeLibraryText, TheResourceCompilerPutsTheLibraryInTheModule)
{
    TempFolder temp;
    // The temporary stream closes at the end of the statement, so the compiler finds the complete
    // file.
    std::ofstream(temp.Path() / "probe.idl") << kText;
    auto result = CompileResourceText("typelib 1 \"probe.idl\"\n", "Test.rtext", temp.Path());
    ASSERT_TRUE(result.ok) << (result.errors.empty() ? "" : result.errors[0]);
    ASSERT_EQ(result.inputs.size(), 1u);
    const auto path = temp.Path() / "Test.crl";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(result.library.data()), static_cast<std::streamsize>(result.library.size()));
    ITypeLib* lib = nullptr;
    ASSERT_EQ(LoadTypeLib(LinuxPathToWindows(path.string()).c_str(), &lib), S_OK);
    ITypeInfo* info = nullptr;
    ASSERT_EQ(lib->GetTypeInfo(0, &info), S_OK);
    FUNCDESC* fd = nullptr;
    // Functions are counted from 0 in text order: 2 is SetEQBandVal with DISPID 46, whose second
    // parameter is a float.
    ASSERT_EQ(info->GetFuncDesc(2, &fd), S_OK);
    EXPECT_EQ(fd->memid, 46);
    EXPECT_EQ(fd->lprgelemdescParam[1].tdesc.vt, VT_R4);
    // The descriptor belongs to the ITypeInfo that handed it out, so it goes back before that
    // interface is released.
    info->ReleaseFuncDesc(fd);
    info->Release();
    lib->Release();

    std::ofstream(temp.Path() / "bad.idl") << "library X\n";
    auto bad = CompileResourceText("typelib 1 \"bad.idl\"\n", "Test.rtext", temp.Path());
    EXPECT_FALSE(bad.ok);
    ASSERT_FALSE(bad.errors.empty());
    EXPECT_EQ(bad.errors[0], "bad.idl:1: library NAME {LIBID} MAJOR.MINOR \"help\"");
}
