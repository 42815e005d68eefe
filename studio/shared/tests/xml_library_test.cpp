/*
 * Checks how the XML binding finds, loads and releases Tagtree, and that a document survives being
 * written and parsed again. Load takes a module and looks for the library in that module's folder,
 * then fills function pointers such as CreateElement; these are usable only until Unload. The
 * first two tests watch the process's module list to see whether the library is held, so each has
 * to leave it unloaded.
 */
#include "studio/shared/xml_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/win32/module.h"
#include "platform/win32/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The test program sits in the Studio folder, as the components do: Tagtree is beside it.
HMODULE Program() { return GetModuleHandleW(nullptr); }

TEST(XmlLibrary, LoadsOnceFromTheComponentsFolder)
{
    // Must hold at the start: a Tagtree already loaded by someone else would still be there after
    // Unload and spoil the check below.
    ASSERT_EQ(GetModuleHandleW(u"Tagtree.dll"), nullptr);
    CXmlLibrary xml;
    ASSERT_TRUE(xml.Load(Program()));
    const HMODULE loaded = GetModuleHandleW(u"Tagtree.dll");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(xml.CreateElement, reinterpret_cast<CreateKVXMLElementProc>(GetProcAddress(loaded, "CreateKVXMLElement")));
    ASSERT_TRUE(xml.Load(Program()));
    // One unload lets it go: the second load took no reference of its own.
    EXPECT_EQ(xml.Unload(), 1);
    EXPECT_EQ(GetModuleHandleW(u"Tagtree.dll"), nullptr);
    EXPECT_EQ(xml.CreateElement, nullptr);
    // Unloading with nothing loaded also answers 1.
    EXPECT_EQ(xml.Unload(), 1);
}

TEST(XmlLibrary, ALibraryLackingAnEntryIsRefusedWholeAndLetGo)
{
    TempFolder folder;
    // A component in a fresh folder, so that at first there is no Tagtree beside it, although one
    // sits beside the test program.
    fs::copy_file(MODULE_PROBE_PATH, folder.Path() / "Probe.so");
    HMODULE component = LoadLibraryW(folder.WindowsPath("Probe.dll").c_str());
    ASSERT_NE(component, nullptr);
    CXmlLibrary xml;
    EXPECT_FALSE(xml.Load(component));  // none beside it: the search path is not used
    fs::copy_file(PARTIAL_TAGTREE_PATH, folder.Path() / "Tagtree.so");
    EXPECT_FALSE(xml.Load(component));
    EXPECT_FALSE(xml.IsLoaded());
    EXPECT_EQ(xml.CreateElement, nullptr);
    // The partial library was opened to look for its entries, so refusing it must also give back
    // that reference.
    EXPECT_EQ(GetModuleHandleW(u"Tagtree.dll"), nullptr);
    FreeLibrary(component);
}

// A state document built and read back through the binding, as a pane does in one operation.
TEST(XmlLibrary, AStateDocumentRoundTrips)
{
    CXmlLibrary xml;
    ASSERT_TRUE(xml.Load(Program()));
    IKVXMLElement* root = xml.CreateElement(0);
    root->tag = xml.CreateTag();
    ASSERT_TRUE(root->tag->SetName(u"Source"));
    ASSERT_TRUE(root->tag->AddAttribute(u"Version", u"1"));
    // An apostrophe, angle brackets, an ampersand and double quotes: characters that need care
    // both in the written text and in the query below.
    for (const char16_t* name : {u"Line In", u"O'Brien", u"<Mic & \"Co\">"}) {
        IKVXMLElement* strip = xml.CreateElement(0);
        strip->tag = xml.CreateTag();
        strip->tag->SetName(u"S");
        strip->tag->AddAttribute(u"N", name);
        ASSERT_TRUE(root->AppendChild(strip));
    }
    // One more than the length, for the terminator GetText writes; pop_back then takes it off. The
    // text is a separate copy, so the tree can be deleted before parsing.
    std::u16string text(static_cast<size_t>(root->GetTextLength()) + 1, u'\0');
    ASSERT_TRUE(root->GetText(text.data()));
    text.pop_back();
    xml.DeleteElement(root);

    IKVXMLElement* parsed = xml.CreateElement(0);
    int error = -1;
    ASSERT_TRUE(parsed->Parse(text.c_str(), &error, -1));
    EXPECT_EQ(std::u16string(parsed->GetName()), u"Source");
    IKVXMLList* list = xml.CreateList();
    // The value holds the same quote that encloses it, so the search must not end it at the
    // apostrophe in O'Brien. Exactly one of the three strips may match.
    ASSERT_TRUE(list->Find(u"S", parsed, 1, u"attrib.N.value='O'Brien'", 0));
    ASSERT_NE(list->GetItem(0), nullptr);
    EXPECT_EQ(std::u16string(list->GetItem(0)->GetAttributeValue(u"N")), u"O'Brien");
    EXPECT_EQ(list->GetItem(1), nullptr);
    ASSERT_TRUE(list->Find(u"S", parsed, 1, u"attrib.N.value='<Mic & \"Co\">'", 0));
    // A second Find replaces the earlier result. Comparing pointers shows that the list refers to
    // the elements of the parsed tree, not copies; index 2 is the third name added.
    EXPECT_EQ(list->GetItem(0), parsed->GetChild(2));
    xml.DeleteList(list);
    xml.DeleteElement(parsed);
}

}  // namespace
