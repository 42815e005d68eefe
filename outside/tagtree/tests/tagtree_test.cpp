/*
 * Tests the built library from outside: it is loaded as a module, its entry points are looked up
 * by name, and trees are built, written, parsed and searched through the interfaces. libxml2
 * serves as an independent reader. Both readers' results are brought into the same map from
 * element path to attributes, so that one comparison covers a whole document. The fixture deletes
 * the root elements it recorded and then unloads the library; elements appended to a parent go
 * with that parent.
 */
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "outside/tagtree/tagtree_api.h"
#include "platform/base/testing/command_output.h"
#include "platform/base/wide_string.h"
#include "platform/win32/module.h"
#include "platform/win32/path_map.h"
#include "platform/win32/temp_folder.h"

namespace {

using Attributes = std::vector<std::pair<std::u16string, std::u16string>>;

// Lossy, so that cases holding a lone surrogate can still be shown in a failure message.
std::string U8(std::u16string_view text) { return Utf16ToUtf8Lossy(text); }

// The library as the Studio components bind it: loaded by full path, the five entries by name.
class TagtreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        module_ = LoadLibraryW(LinuxPathToWindows(TAGTREE_PATH).c_str());
        // When this fails, the test body does not run but TearDown does: roots_ is then still
        // empty, so the null delete_ is not called.
        ASSERT_NE(module_, nullptr);
        create_ = reinterpret_cast<CreateKVXMLElementProc>(GetProcAddress(module_, "CreateKVXMLElement"));
        createList_ = reinterpret_cast<CreateKVXMLListElementProc>(GetProcAddress(module_, "CreateKVXMLListElement"));
        createTag_ = reinterpret_cast<CreateKVXMLTagProc>(GetProcAddress(module_, "CreateKVXMLTag"));
        delete_ = reinterpret_cast<DeleteKVXMLElementProc>(GetProcAddress(module_, "DeleteKVXMLElement"));
        deleteList_ = reinterpret_cast<DeleteKVXMLListElementProc>(GetProcAddress(module_, "DeleteKVXMLListElement"));
        ASSERT_TRUE(create_ && createList_ && createTag_ && delete_ && deleteList_);
    }
    void TearDown() override
    {
        // The elements go before the library is unloaded, because delete_ and the elements' own
        // methods are code inside it.
        for (IKVXMLElement* root : roots_) delete_(root);
        if (module_) FreeLibrary(module_);
    }

    // A new element, deleted with the test unless it becomes a child.
    IKVXMLElement* Root()
    {
        roots_.push_back(create_(0));
        return roots_.back();
    }
    IKVXMLElement* Make(const std::u16string& name, const Attributes& attributes = {})
    {
        // The element is not recorded in roots_. The caller has to append it to a parent or record
        // it, as MakeRoot does; a child that was recorded as well would be deleted twice, once
        // with its parent.
        IKVXMLElement* element = create_(0);
        element->tag = createTag_();
        EXPECT_TRUE(element->tag->SetName(name.c_str())) << U8(name);
        for (const auto& [a, v] : attributes) EXPECT_TRUE(element->tag->AddAttribute(a.c_str(), v.c_str())) << U8(a);
        return element;
    }
    IKVXMLElement* MakeRoot(const std::u16string& name, const Attributes& attributes = {})
    {
        roots_.push_back(Make(name, attributes));
        return roots_.back();
    }
    static std::u16string Text(IKVXMLElement* element)
    {
        // One character more than the reported length, all filled with '#'. For "<a/>" the length
        // is 4 and the fifth character must come back as the terminator; a shorter text would
        // leave a '#' there and fail the check.
        std::u16string text(static_cast<size_t>(element->GetTextLength()) + 1, u'#');
        element->GetText(text.data());
        EXPECT_EQ(text.back(), u'\0');
        text.pop_back();
        return text;
    }
    // Parsed into a new root element; null (and the error) when it does not parse.
    IKVXMLElement* Parse(const std::u16string& text, int* error = nullptr)
    {
        // Recorded before parsing, so the element is deleted at the end even when the text is
        // refused and the caller gets null.
        IKVXMLElement* root = Root();
        int code = -1;
        const BOOL parsed = root->Parse(text.c_str(), &code, -1);
        // The two ways of reporting must agree: success is returned exactly when the code is
        // TAGTREE_OK.
        EXPECT_EQ(parsed != FALSE, code == TAGTREE_OK);
        if (error) *error = code;
        return parsed ? root : nullptr;
    }

    HMODULE module_ = nullptr;
    CreateKVXMLElementProc create_ = nullptr;
    CreateKVXMLListElementProc createList_ = nullptr;
    CreateKVXMLTagProc createTag_ = nullptr;
    DeleteKVXMLElementProc delete_ = nullptr;
    DeleteKVXMLListElementProc deleteList_ = nullptr;
    // Elements without a parent, which TearDown deletes one by one.
    std::vector<IKVXMLElement*> roots_;
};

// libxml2's reading of a document: each element's path ("/Stdo/Source[0]") with its attributes.
using Reading = std::map<std::string, std::map<std::string, std::string>>;

// Adds the node under its path and then goes down into its children. ReadTagtree builds its paths
// by the same rule, without which the two maps could not be compared.
void ReadNode(xmlNode* node, const std::string& path, Reading* reading)
{
    auto& attributes = (*reading)[path];
    for (xmlAttr* a = node->properties; a; a = a->next) {
        xmlChar* value = xmlNodeListGetString(node->doc, a->children, 1);
        // An empty attribute may give a null string; it is entered as "" so that it still counts
        // as present.
        attributes[reinterpret_cast<const char*>(a->name)] = value ? reinterpret_cast<const char*>(value) : "";
        xmlFree(value);
    }
    std::map<std::string, int> seen;
    for (xmlNode* child = node->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE) {
            const std::string name = reinterpret_cast<const char*>(child->name);
            // The index counts siblings of the same name, not all siblings: under children S, T, S
            // the paths end in S[0], T[0] and S[1]. A name met for the first time starts at 0 in
            // the map.
            ReadNode(child, path + "/" + name + "[" + std::to_string(seen[name]++) + "]", reading);
        }
}

// nullopt when libxml2 finds the text malformed.
std::optional<Reading> LibxmlReading(const std::string& utf8)
{
    // The options keep the parser off the network and its messages out of the test output;
    // malformed text shows only as a null document.
    xmlDoc* doc = xmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), "doc.xml", "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return std::nullopt;
    Reading reading;
    xmlNode* root = xmlDocGetRootElement(doc);
    ReadNode(root, std::string("/") + reinterpret_cast<const char*>(root->name), &reading);
    // The reading holds copies of all strings, so the document can go.
    xmlFreeDoc(doc);
    return reading;
}

void ReadTagtree(IKVXMLElement* element, const std::string& path, Reading* reading,
                 const std::vector<std::string>& attributeNames)
{
    auto& attributes = (*reading)[path];
    for (const std::string& name : attributeNames) {
        const auto wide = Utf8ToUtf16(name);
        // Attributes are asked for by name. Null means the element has none of that name and makes
        // no entry, while an empty value makes an entry with "", just as in ReadNode.
        if (const WCHAR* value = element->GetAttributeValue(wide->c_str())) attributes[name] = U8(value);
    }
    std::map<std::string, int> seen;
    for (int i = 0; i < element->GetChildCount(); ++i) {
        IKVXMLElement* child = element->GetChild(i);
        const std::string name = U8(child->GetName());
        ReadTagtree(child, path + "/" + name + "[" + std::to_string(seen[name]++) + "]", reading, attributeNames);
    }
}

// Tagtree's reading of the same elements and attribute names libxml2 found.
Reading TagtreeReading(IKVXMLElement* root, const Reading& like)
{
    std::vector<std::string> names;
    // Names from every element are gathered and later tried on every element, so an attribute that
    // turns up on the wrong element makes the maps differ. Repeated names do no harm, since they
    // set the same entry again.
    for (const auto& [path, attributes] : like)
        for (const auto& [name, value] : attributes) names.push_back(name);
    Reading reading;
    ReadTagtree(root, "/" + U8(root->GetName()), &reading, names);
    return reading;
}

// Values that break a writer which escapes too little or too much: "&amp; stays text" has to come
// back with its five characters "&amp;" and not as a single ampersand.
const std::vector<std::u16string> kAwkwardValues = {
    u"Tom & Jerry",   u"<Line In>",       u"say \"hi\"",     u"O'Brien",    u"a<b>c&d\"e'f", u"&amp; stays text",
    u"tab\tline\nend\rhere", u"  spaced  ", u"",             u"Mikrofon \u00e9\u00df \u4e2d",
    u"emoji \U0001F3A4",     u"]]> and --",
};

// The position of a virtual method in its object's table: a pointer to a virtual member holds one more
// than its byte offset in the table (the C++ ABI of this platform).
template <class F>
size_t Slot(F method)
{
    static_assert(sizeof(F) == 2 * sizeof(ptrdiff_t));
    ptrdiff_t words[2];
    // The bytes are copied because a member pointer cannot be cast to integers. The first word
    // holds the offset plus one: with 8-byte pointers, a method at number 13 has offset 104 and is
    // stored as 105, and (105 - 1) / 8 gives 13 again.
    std::memcpy(words, &method, sizeof words);
    return static_cast<size_t>(words[0] - 1) / sizeof(void*);
}

// The methods sit where the Studio components call them.
TEST(TagtreeTables, MethodsSitAtTheirNumbers)
{
    // Callers reach a method by its position alone, so adding, removing or reordering virtual
    // methods in an interface shifts the later ones and makes existing callers run the wrong
    // method.
    EXPECT_EQ(Slot(&IKVXMLElement::AppendChild), 1u);
    EXPECT_EQ(Slot(&IKVXMLElement::GetAttributeValue), 5u);
    EXPECT_EQ(Slot(&IKVXMLElement::GetChild), 6u);
    EXPECT_EQ(Slot(&IKVXMLElement::GetName), 8u);
    EXPECT_EQ(Slot(&IKVXMLElement::GetChildCount), 9u);
    EXPECT_EQ(Slot(&IKVXMLElement::Parse), 13u);
    EXPECT_EQ(Slot(&IKVXMLElement::GetTextLength), 17u);
    EXPECT_EQ(Slot(&IKVXMLElement::GetText), 19u);
    EXPECT_EQ(Slot(&IKVXMLTag::SetName), 13u);
    EXPECT_EQ(Slot(&IKVXMLTag::AddAttribute), 15u);
    EXPECT_EQ(Slot(&IKVXMLList::Clear), 3u);
    EXPECT_EQ(Slot(&IKVXMLList::GetItem), 4u);
    EXPECT_EQ(Slot(&IKVXMLList::Find), 5u);
}

TEST_F(TagtreeTest, AWrittenDocumentIsWellFormedAndReadsBackTheSameValues)
{
    IKVXMLElement* root = MakeRoot(u"Stdo");
    IKVXMLElement* source = Make(u"Source", {{u"Version", u"1"}, {u"ActiveTab", u"2"}});
    ASSERT_TRUE(root->AppendChild(source));
    IKVXMLElement* inputs = Make(u"Inputs");
    ASSERT_TRUE(source->AppendChild(inputs));
    // P holds the index of the value, so each S can be told apart in the written text.
    for (size_t i = 0; i < kAwkwardValues.size(); ++i)
        ASSERT_TRUE(inputs->AppendChild(Make(u"S", {{u"N", kAwkwardValues[i]}, {u"P", Utf8ToUtf16(std::to_string(i)).value()}})));

    const std::u16string text = Text(root);
    // The reported length does not include the terminator.
    ASSERT_EQ(static_cast<int>(text.size()), root->GetTextLength());
    // The first 34 characters show two things at once: no white space between elements, and
    // Version ahead of ActiveTab, in the order they were added.
    EXPECT_EQ(text.substr(0, 34), u"<Stdo><Source Version=\"1\" ActiveTa");
    // Every markup character of a value is escaped, and line ends and tabs are references: a reader
    // would turn them into spaces.
    EXPECT_NE(text.find(u"N=\"a&lt;b&gt;c&amp;d&quot;e&apos;f\""), std::u16string::npos);
    EXPECT_NE(text.find(u"N=\"tab&#x9;line&#xA;end&#xD;here\""), std::u16string::npos);

    // xmllint accepts it as it stands.
    TempFolder folder;
    const auto file = folder.Path() / "state.xml";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before xmllint opens it.
    std::ofstream(file, std::ios::binary) << U8(text);
    // With --noout the tool prints no document, so its output holds only complaints, which the
    // check below shows on failure.
    const auto lint = base_testing::RunCommand(std::string(XMLLINT_PATH) + " --noout '" + file.string() + "'");
    EXPECT_EQ(lint.status, 0) << lint.output;

    // libxml2 reads every value as it was given.
    const auto reading = LibxmlReading(U8(text));
    ASSERT_TRUE(reading.has_value());
    for (size_t i = 0; i < kAwkwardValues.size(); ++i)
        EXPECT_EQ(reading->at("/Stdo/Source[0]/Inputs[0]/S[" + std::to_string(i) + "]").at("N"), U8(kAwkwardValues[i])) << i;
    EXPECT_EQ(reading->at("/Stdo/Source[0]").at("ActiveTab"), "2");

    // And so does Tagtree itself.
    IKVXMLElement* again = Parse(text);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(TagtreeReading(again, *reading), *reading);
    // Writing what was parsed gives the identical text, so nothing is lost or added on a further
    // round.
    EXPECT_EQ(Text(again), text);
}

// Documents libxml2 wrote, and hand-written forms it accepts: Tagtree reads the values libxml2 reads.
TEST_F(TagtreeTest, VariantsLibxmlAcceptsReadTheSameValues)
{
    std::vector<std::string> variants;
    // Written by libxml2: attributes in the other order, indented, its own escapes.
    for (bool indent : {false, true}) {
        xmlDoc* doc = xmlNewDoc(BAD_CAST "1.0");
        xmlNode* mixer = xmlNewNode(nullptr, BAD_CAST "Mixer");
        // The document owns the root and all nodes added below it; xmlFreeDoc releases them
        // together.
        xmlDocSetRootElement(doc, mixer);
        xmlNewProp(mixer, BAD_CAST "Version", BAD_CAST "1");
        xmlNode* fmt = xmlNewChild(mixer, nullptr, BAD_CAST "RecFmt", nullptr);
        for (const char* name : {"Type", "Quality", "Channel", "Format"}) xmlNewProp(fmt, BAD_CAST name, BAD_CAST "7");
        xmlNode* inner = xmlNewChild(mixer, nullptr, BAD_CAST "Mixer", nullptr);
        xmlNode* rec = xmlNewChild(inner, nullptr, BAD_CAST "Rec", nullptr);
        // The tab and the line end must survive as such. libxml2 writes them as references, since
        // plain ones would be read back as spaces.
        xmlNewProp(rec, BAD_CAST "Source", BAD_CAST "O'Brien & <Line \"In\">\ttab\nline");
        xmlNewProp(rec, BAD_CAST "Vol", BAD_CAST "40");
        xmlChar* out = nullptr;
        int size = 0;
        xmlDocDumpFormatMemoryEnc(doc, &out, &size, "UTF-8", indent ? 1 : 0);
        variants.emplace_back(reinterpret_cast<const char*>(out), static_cast<size_t>(size));
        xmlFree(out);
        xmlFreeDoc(doc);
    }
    // Single quotes, character and entity references, white space and comments where XML allows them.
    variants.push_back("<Mixer Version='1'><RecFmt Format=\"7\" Channel='7' Quality = \"7\" Type='7'/>\n"
                       "  <!-- a note -->\n  <Mixer><Rec Vol='40' Source='O&apos;Brien &amp; &lt;Line &quot;In&quot;&gt;"
                       "&#9;tab&#xA;line'></Rec></Mixer>\r\n</Mixer>\n");
    // Here references stand for ordinary digits too: "&#55;" and "&#x37;" are both "7", and
    // "4&#48;" is "40".
    variants.push_back("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Mixer\n  Version=\"1\"\n>\n<RecFmt Type=\"&#55;\" "
                       "Quality=\"&#x37;\" Channel=\"7\" Format=\"7\" /><Mixer><Rec Source=\"O'Brien &#38; &#60;Line "
                       "&#34;In&#34;>&#x09;tab&#10;line\" Vol=\"4&#48;\"/></Mixer></Mixer>");
    for (const std::string& variant : variants) {
        SCOPED_TRACE(variant);
        const auto reading = LibxmlReading(variant);
        ASSERT_TRUE(reading.has_value());
        // Checks libxml2's reading against the known value first, so that the comparison below
        // cannot pass on two readings that are wrong in the same way.
        ASSERT_EQ(reading->at("/Mixer/Mixer[0]/Rec[0]").at("Source"), "O'Brien & <Line \"In\">\ttab\nline");
        IKVXMLElement* root = Parse(*Utf8ToUtf16(variant));
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(TagtreeReading(root, *reading), *reading);
    }
}

TEST_F(TagtreeTest, MalformedOrUnplaceableTextDoesNotParseAndLeavesTheElement)
{
    // The codes tell three kinds of refusal apart: broken structure or names, text where only
    // elements may stand, and characters XML does not allow. The lone surrogate in the last case
    // already fails at the conversion to UTF-8, before the XML parser runs.
    struct Case {
        std::u16string text;
        int error;
    } cases[] = {
        {u"", TAGTREE_NOT_WELL_FORMED},
        {u"<Stdo>", TAGTREE_NOT_WELL_FORMED},
        {u"<Stdo></Source>", TAGTREE_NOT_WELL_FORMED},
        {u"<a/><b/>", TAGTREE_NOT_WELL_FORMED},
        {u"text<a/>", TAGTREE_NOT_WELL_FORMED},
        {u"<a N=\"1\" N=\"2\"/>", TAGTREE_NOT_WELL_FORMED},
        {u"<a N=unquoted/>", TAGTREE_NOT_WELL_FORMED},
        {u"<!DOCTYPE a [<!ENTITY e \"x\">]><a N=\"&e;\"/>", TAGTREE_NOT_WELL_FORMED},
        {u"<ns:a/>", TAGTREE_NOT_WELL_FORMED},
        {u"<a>words</a>", TAGTREE_TEXT_CONTENT},
        {u"<a><![CDATA[x]]></a>", TAGTREE_TEXT_CONTENT},
        {u"<a N=\"&#1;\"/>", TAGTREE_BAD_CHARACTERS},
        {std::u16string(u"<a N=\"") + char16_t(0xD800) + u"\"/>", TAGTREE_BAD_CHARACTERS},
    };
    // Carries an attribute and a child, so the text comparison in the loop notices a change to the
    // tag as well as to the children.
    IKVXMLElement* element = MakeRoot(u"Keep", {{u"A", u"1"}});
    element->AppendChild(Make(u"Child"));
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.text));
        int error = -1;
        EXPECT_FALSE(element->Parse(c.text.c_str(), &error, -1));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(Text(element), u"<Keep A=\"1\"><Child/></Keep>");
    }
    int error = -1;
    EXPECT_FALSE(element->Parse(nullptr, &error, -1));
    EXPECT_EQ(error, TAGTREE_BAD_ARGUMENT);
    // A length stops the text early; a terminator inside the length ends it there.
    const std::u16string doubled = u"<a/><b/>";
    // The first 4 of the 8 characters are "<a/>"; the whole text would be refused for its second
    // root.
    ASSERT_TRUE(element->Parse(doubled.c_str(), &error, 4));
    EXPECT_EQ(Text(element), u"<a/>");
    // The count is needed here: without it the string would end at the embedded terminator. 4 + 1
    // + 4 characters make 9.
    const std::u16string cut(u"<c/>\0<d/>", 9);
    // The length covers all 9 characters, but the text ends at the terminator at index 4, so
    // "<d/>" is not seen as a second root.
    ASSERT_TRUE(element->Parse(cut.c_str(), &error, 9));
    EXPECT_EQ(Text(element), u"<c/>");
}

TEST_F(TagtreeTest, NamesMustBeXmlNamesAndValuesXmlText)
{
    IKVXMLTag* tag = createTag_();
    IKVXMLElement* element = Root();
    // The element holds the tag by pointer, so names and attributes set on the tag later show up
    // in the element's text.
    element->tag = tag;
    // The same names are refused for elements and for attributes.
    for (const char16_t* bad : {u"", u"1st", u"a b", u"a&b", u"a<b", u"a\"b", u"a'b", u"ns:a", u"-a", u".a"}) {
        EXPECT_FALSE(tag->SetName(bad)) << U8(bad);
        EXPECT_FALSE(tag->AddAttribute(bad, u"v")) << U8(bad);
    }
    // Each accepted name replaces the one before; the last of them is the name expected in the
    // text below.
    for (const char16_t* good : {u"S", u"_x", u"Rec-Fmt.2", u"Stra\u00dfe"}) EXPECT_TRUE(tag->SetName(good)) << U8(good);
    EXPECT_FALSE(tag->AddAttribute(u"N", u"bell\a"));
    EXPECT_FALSE(tag->AddAttribute(u"N", u"\uFFFF"));
    EXPECT_FALSE(tag->AddAttribute(u"N", nullptr));
    // A second value for a name replaces the first: an attribute is there once.
    EXPECT_TRUE(tag->AddAttribute(u"N", u"one"));
    EXPECT_TRUE(tag->AddAttribute(u"N", u"two"));
    EXPECT_EQ(Text(element), u"<Stra\u00dfe N=\"two\"/>");
    EXPECT_EQ(element->GetAttributeValue(u"Missing"), nullptr);
}

TEST_F(TagtreeTest, ATreeWithAnUnnamedElementIsNotWritten)
{
    IKVXMLElement* root = MakeRoot(u"Stdo");
    // Has no tag at all, so it has no name either.
    IKVXMLElement* unnamed = create_(0);
    ASSERT_TRUE(root->AppendChild(unnamed));
    EXPECT_EQ(unnamed->GetName(), nullptr);
    // The named root does not help: one unnamed element anywhere below it means no text for the
    // whole tree.
    EXPECT_EQ(root->GetTextLength(), 0);
    WCHAR buffer[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_FALSE(root->GetText(buffer));
    EXPECT_EQ(buffer[0], u'\0');
    // On failure only the terminator is written; the rest of the buffer keeps its content.
    EXPECT_EQ(buffer[1], u'x');
}

TEST_F(TagtreeTest, ChildrenBelongToOneParentAndLeaveItWhenDeleted)
{
    IKVXMLElement* root = MakeRoot(u"Root");
    IKVXMLElement* a = Make(u"A");
    IKVXMLElement* b = Make(u"B");
    ASSERT_TRUE(root->AppendChild(a));
    ASSERT_TRUE(a->AppendChild(b));
    // The refused calls must leave the tree as it was, which the count and GetChild below confirm.
    // Accepting an ancestor as a child would close a cycle, and an element with two parents would
    // be owned twice.
    EXPECT_FALSE(root->AppendChild(a));  // already a child
    EXPECT_FALSE(b->AppendChild(root));  // its own ancestor
    EXPECT_FALSE(a->AppendChild(a));
    EXPECT_FALSE(a->AppendChild(nullptr));
    EXPECT_EQ(root->GetChildCount(), 1);
    EXPECT_EQ(root->GetChild(0), a);
    EXPECT_EQ(root->GetChild(1), nullptr);
    EXPECT_EQ(root->GetChild(-1), nullptr);
    // A second child that has to survive, so the count falls from 2 to 1 and C remains to be
    // written.
    ASSERT_TRUE(root->AppendChild(Make(u"C")));
    // Deleting a child takes it out of its parent's list first; otherwise the root would delete A
    // once more in TearDown.
    delete_(a);  // takes B with it
    EXPECT_EQ(root->GetChildCount(), 1);
    EXPECT_EQ(Text(root), u"<Root><C/></Root>");
}

TEST_F(TagtreeTest, FindTakesTheQueryValueToItsLastQuoteAsText)
{
    // P numbers the S elements in document order, so the expected results can be given as lists of
    // P values.
    IKVXMLElement* root = Parse(
        u"<Source><Inputs><S N=\"O'Brien\" P=\"0\"/><S N=\"O\" P=\"1\"/><S N=\"x' or '1'='1\" P=\"2\"/></Inputs>"
        u"<MIDI><S N=\"O'Brien\" P=\"3\"/></MIDI></Source>");
    ASSERT_NE(root, nullptr);
    IKVXMLList* list = createList_();
    // The value runs from the quote after the equals sign to the last quote of the query: for 'x'
    // or '1'='1' it is x' or '1'='1, compared as plain text. A query of any other form finds
    // nothing, whereas a null query matches by name alone.
    struct Case {
        const char16_t* name;
        BOOL recursive;
        const char16_t* query;
        std::vector<std::u16string> found;  // the P values, in order
    } cases[] = {
        {u"S", 1, u"attrib.N.value='O'Brien'", {u"0", u"3"}},
        {u"S", 1, u"attrib.N.value='O'", {u"1"}},
        {u"S", 1, u"attrib.N.value='x' or '1'='1'", {u"2"}},
        {u"S", 1, u"attrib.N.value='nobody'", {}},
        {u"S", 1, nullptr, {u"0", u"1", u"2", u"3"}},
        {u"S", 0, nullptr, {}},  // not children of the root
        {u"Inputs", 0, nullptr, {u""}},
        {u"S", 1, u"attrib.N.value='O'Brien", {}},  // no closing quote
        {u"S", 1, u"attrib..value='O'", {}},
        {u"S", 1, u"attrib.N.value=\"O\"", {}},
        {u"S", 1, u"N='O'", {}},
        {u"S", 1, u"attrib.P.value=''", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query ? U8(c.query) : "(no query)");
        // The same list serves all cases without a Clear between them, so each search must also
        // replace the results of the one before, even when it finds nothing.
        EXPECT_EQ(list->Find(c.name, root, c.recursive, c.query, 0), c.found.empty() ? FALSE : TRUE);
        std::vector<std::u16string> found;
        // GetItem returns null past the last result, which ends the loop.
        for (int i = 0; IKVXMLElement* e = list->GetItem(i); ++i) {
            const WCHAR* p = e->GetAttributeValue(u"P");
            // An element without P is entered as "", which is what the Inputs case expects.
            found.push_back(p ? p : u"");
        }
        EXPECT_EQ(found, c.found);
    }
    // Fills the list first, so that the empty result after Clear proves something.
    ASSERT_TRUE(list->Find(u"S", root, 1, nullptr, 0));
    list->Clear();
    EXPECT_EQ(list->GetItem(0), nullptr);
    EXPECT_FALSE(list->Find(nullptr, root, 1, nullptr, 0));
    EXPECT_FALSE(list->Find(u"S", nullptr, 1, nullptr, 0));
    // The list only refers to the elements it found; the root and its children are still there for
    // TearDown to delete.
    deleteList_(list);
}

}  // namespace
