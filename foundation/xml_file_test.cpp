/*
 * Tests CTVRXmlFile by parsing documents from memory with ParseBuffer or from files with OpenRead,
 * and by writing trees to memory streams or files and checking the bytes. Trees are compared as
 * one-line strings built by Dump. Written text is read back by the class itself and by Qt's
 * QXmlStreamReader, so both readers are held to the same values. Seeded random trees cover every
 * byte from 1 to 255 in names and values. File tests use the fixture's Put, Get and Path in its
 * folder, and no state is shared between tests.
 */
#include "foundation/xml_file.h"

#include "tests/settings_file_fixtures.h"

#include <gtest/gtest.h>

#include <QString>
#include <QXmlStreamReader>

#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using tvr::test::BufferOf;
using tvr::test::Text;

// The control characters XML cannot carry (all below 0x20 but tab, line feed and carriage return) are
// left out of the document.
std::string WithoutControls(std::string text)
{
    // Removes bytes below 0x20 except tab, line feed and carriage return; 0x7F stays. For example
    // "a\x01b\x7F" becomes "ab\x7F", which matches what the writer leaves out.
    std::erase_if(text, [](char c) {
        return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r';
    });
    return text;
}

// A tree in one line: name(key=value;...)"value"[children], to compare whole trees in tables; with
// `written`, its texts as they read back from a document (without control characters).
std::string Dump(const CTVRSettingsNode& node, bool written = false)
{
    // With written set, texts are stripped of the left-out control characters, so a source tree
    // can be compared with its read-back copy.
    const auto text = [written](const CTVRString& t) {
        return written ? WithoutControls(std::string(t.View())) : std::string(t.View());
    };
    // Format is name, then "(k=v;...)", then the quoted value, then "[children]". A root with
    // attribute a=1 and text hello gives root(a=1;)"hello".
    std::string out(node.Name().View());
    const CTVRVariables& attributes = node.Attributes();
    if (attributes.GetCount() > 0) {
        out += '(';
        for (std::int32_t i = 0; i < attributes.GetCount(); ++i) {
            const CTVRVariable* a = attributes.GetAt(i);
            // Every tree dumped here holds only visible string attributes; a number attribute
            // reads back as a string.
            EXPECT_EQ(a->GetType(), VAR_STRING);
            EXPECT_FALSE(a->IsHidden());
            out += std::string(a->Name().View()) + "=" + text(a->GetStringValue()) + ";";
        }
        out += ')';
    }
    // An empty value adds nothing, so a value made only of control characters dumps like no value
    // at all.
    if (!text(node.Value()).empty()) out += "\"" + text(node.Value()) + "\"";
    if (node.GetChildCount() > 0) {
        out += '[';
        for (std::int32_t i = 0; i < node.GetChildCount(); ++i) out += Dump(*node.GetChild(i), written);
        out += ']';
    }
    return out;
}

// ParseBuffer does no encoding detection, so these documents are plain 8-bit text. Each call uses
// a fresh CTVRXmlFile.
std::int32_t ParseText(const std::string& document, CTVRSettingsNode& node)
{
    CTVRXmlFile file;
    return file.ParseBuffer(node, BufferOf(document));
}

// Returns the memory buffer even when WriteTree refuses the tree; in that case the buffer stays
// empty, as the name tests expect.
std::string WriteToMemory(const CTVRSettingsNode& node, std::int32_t* result = nullptr)
{
    CTVRXmlFile file;
    file.OpenMemoryWrite();
    const std::int32_t r = file.WriteTree(node);
    if (result != nullptr) *result = r;
    return Text(file.Buffer());
}

class XmlFileTest : public tvr::test::FolderTest {
protected:
    XmlFileTest() : FolderTest("xml") {}
};

TEST(XmlParse, DocumentsGiveTheirTrees)
{
    const std::string decl = "<?xml version=\"1.0\"?>\r\n";
    // Several cases pin quirks of the tokenizer. Carriage return, line feed and tab vanish from
    // element text, but blanks stay. An "=" in text is dropped. "<c/>" names the element "c/".
    // &#256; and unknown entities stay as written. A repeated attribute keeps its last value. The
    // quote character is taken from the declaration.
    const struct {
        const char* label;
        std::string document;
        std::string tree;
    } cases[] = {
        {"attribute and text", decl + "<root a=\"1\">hello</root>", "root(a=1;)\"hello\""},
        {"empty child", decl + "<root><child x=\"2\" /></root>", "root[child(x=2;)]"},
        {"line breaks and tabs in text vanish", decl + "<r>one\r\n\ttwo\nthree</r>", "r\"onetwothree\""},
        {"blank-only pieces between elements", decl + "<r>\r\n   <a>1</a>   \r\n  <b>2</b>\r\n</r>",
         "r[a\"1\"b\"2\"]"},
        {"attribute value keeps its blanks", decl + "<r a=\" x  y \"/>", "r(a= x  y ;)"},
        {"raw ampersand stays", decl + "<r a=\"R&D\">R&D &c</r>", "r(a=R&D;)\"R&D &c\""},
        {"unquoted attribute value", decl + "<r a=5 b=\"6\"/>", "r(a=5;b=6;)"},
        {"end tag name is not compared", decl + "<r><a>1</x></y>", "r[a\"1\"]"},
        {"bytes 0x80-0x9F are kept", "<?xml ?><r>\x80\x9F\x85</r>", "r\"\x80\x9F\x85\""},
        {"broken child dropped, parent goes on", decl + "<r><bad>1</bad x><good>2</good></r>",
         "r[good\"2\"]"},
        {"entities decoded", decl + "<r a=\"&lt;&#61;&quot;\">&amp;&gt;&#x41;&#65;&apos;&#256;&bogus;</r>",
         "r(a=<=\";)\"&>AA'&#256;&bogus;\""},
        {"repeated attribute keeps the last value", decl + "<r a=\"1\" a=\"2\"/>", "r(a=2;)"},
        {"apostrophes as the document's quote", "<?xml version='1.0'?><r a='x\"y'/>", "r(a=x\"y;)"},
        {"equals sign in text is dropped", decl + "<r>a=b</r>", "r\"ab\""},
        {"indentation before a tag is layout", decl + "<r>\r\nvalue \r\n  <c />\r\n</r>", "r\"value \"[c]"},
        {"name directly followed by slash", decl + "<r><c/></r>", "r[c/]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CTVRSettingsNode node;
        // Each case parses into a fresh node and must succeed.
        EXPECT_EQ(ParseText(c.document, node), 0);
        EXPECT_EQ(Dump(node), c.tree);
    }
}

TEST(XmlParse, EndTagNotClosedFails)
{
    CTVRSettingsNode node;
    // An end tag not closed by ">" fails the whole parse at the root. In a child, the same fault
    // only drops that child, as the table above shows.
    EXPECT_EQ(ParseText("<?xml ?><root>x</root x>", node), -1241);
    // Parsing into a used node starts afresh.
    EXPECT_EQ(ParseText("<?xml ?><root a=\"1\">x</root>", node), 0);
    // The node still holds attribute a from the previous parse, so this expectation shows that
    // Parse empties it first.
    EXPECT_EQ(ParseText("<?xml ?><root>y</root>", node), 0);
    EXPECT_EQ(Dump(node), "root\"y\"");
}

TEST(XmlParse, NestingIsBounded)
{
    // Builds the given number of nested <e> start tags followed by as many end tags.
    const auto nested = [](int levels) {
        std::string document = "<?xml ?>";
        for (int i = 0; i < levels; ++i) document += "<e>";
        for (int i = 0; i < levels; ++i) document += "</e>";
        return document;
    };
    CTVRSettingsNode node;
    // Exactly kMaxDepth levels parse; GetDepth counts the root as a level, so 256 nested elements
    // give depth 256.
    EXPECT_EQ(ParseText(nested(CTVRXmlFile::kMaxDepth), node), 0);
    EXPECT_EQ(node.GetDepth(), CTVRXmlFile::kMaxDepth);
    // One level more fails as a whole rather than dropping the deepest child.
    EXPECT_EQ(ParseText(nested(CTVRXmlFile::kMaxDepth + 1), node), -1241);
    // Far deeper input fails with the same code instead of exhausting the stack.
    EXPECT_EQ(ParseText(nested(10000), node), -1241);
}

TEST(XmlParse, NotOpenFails)
{
    CTVRXmlFile file;
    CTVRSettingsNode node;
    // Nothing was opened, so each entry point reports -1204 without touching the node.
    EXPECT_EQ(file.Parse(node, true), -1204);
    EXPECT_EQ(file.WriteTree(node), -1204);
    EXPECT_EQ(file.WriteVariables(CTVRVariables()), -1204);
}

TEST_F(XmlFileTest, OpenReadDetectsTheEncoding)
{
    // Encodes UTF-16 with its byte order mark, FE FF for big-endian and FF FE for little-endian.
    // U+00E4 becomes E4 00 in little-endian.
    const auto utf16 = [](const std::u16string& text, bool bigEndian) {
        std::string bytes = bigEndian ? "\xFE\xFF"s : "\xFF\xFE"s;
        for (char16_t unit : text) {
            const char high = static_cast<char>(unit >> 8);
            const char low = static_cast<char>(unit & 0xFF);
            bytes += bigEndian ? std::string{high, low} : std::string{low, high};
        }
        return bytes;
    };
    const std::u16string document = u"<?xml ?><r a=\"\u00E4\u0100\">x\u00E4\u0100y</r>";
    // Expected trees hold Windows-1252 bytes. In UTF-16, U+0100 leaves nothing, while a UTF-8
    // character outside the code page becomes "?". UTF-8 euro and per mille map to 0x80 and 0x89.
    // A lone raw 0x80 or 0x85 from older files is kept as it is.
    const struct {
        const char* label;
        std::string bytes;
        std::int32_t open;
        std::string tree;
        std::int32_t width;
    } cases[] = {
        {"utf-16 little-endian", utf16(document, false), 0, "r(a=\xE4;)\"x\xE4y\"", 2},
        {"utf-16 big-endian", utf16(document, true), 0, "r(a=\xE4;)\"x\xE4y\"", 2},
        {"utf-8 with byte order mark", "\xEF\xBB\xBF<?xml ?><r>\xC3\xA4</r>", 0, "r\"\xE4\"", 1},
        {"utf-8 without byte order mark", "<?xml ?><r>\xC3\xA4\x85</r>", 0, "r\"\xE4\x85\"", 1},
        {"utf-8 characters of 0x80-0x9F", "<?xml ?><r>\xE2\x82\xAC\xE2\x80\xB0</r>", 0, "r\"\x80\x89\"", 1},
        {"utf-8 outside the code page",
         "<?xml ?><r>a\xE4\xB8\xAD"
         "b</r>",
         0, "r\"a?b\"", 1},
        {"older file: raw ampersand and raw 0x80", "<?xml ?><r a=\"x&y\">x&y \x80\xC3\xA4</r>", 0,
         "r(a=x&y;)\"x&y \x80\xE4\"", 1},
        {"empty file", "", -1218, "", 1},
        {"8-bit start tag without declaration", "<r>x</r>", -1239, "", 1},
        {"broken byte order mark", "\xFF\x00<?xml ?>"s, -1239, "", 1},
        {"single byte", "<", -1239, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Put("in.xml", c.bytes);
        CTVRXmlFile file;
        // A wrong open result stops the test. Failed opens skip the parse, since they leave
        // nothing to read.
        ASSERT_EQ(file.OpenRead(Path("in.xml")), c.open);
        if (c.open != 0) continue;
        // The width reports the file's encoding, even though the memory stream left for parsing is
        // 8-bit.
        EXPECT_EQ(file.GetCharWidth(), c.width);
        CTVRSettingsNode node;
        EXPECT_EQ(file.Parse(node, true), 0);
        EXPECT_EQ(Dump(node), c.tree);
    }
}

TEST_F(XmlFileTest, CheckHeaderAcceptsEveryDetectedEncoding)
{
    const struct {
        const char* label;
        std::string bytes;
        std::int32_t result;
    } cases[] = {
        {"8-bit", "<?xml version=\"1.0\"?>\r\n<r />", 0},
        {"utf-16 big-endian", "\xFE\xFF\0<\0?\0x\0m\0l\0 \0?\0>\0\n\0<\0r\0 \0/\0>"s, 0},
        {"utf-16 little-endian", "\xFF\xFE<\0?\0x\0m\0l\0 \0?\0>\0\n\0<\0r\0 \0/\0>\0"s, 0},
        {"no declaration on the first line", "<?x\n<?xml ?>", -1239},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Put("h.xml", c.bytes);
        CTVRXmlFile file;
        ASSERT_EQ(file.OpenRead(Path("h.xml")), 0);
        CTVRVariables header;
        // The entry set here must be gone whatever the result, because CheckHeader empties the
        // list first.
        header.SetString("old", "1");
        EXPECT_EQ(file.CheckHeader(header), c.result);
        EXPECT_EQ(header.GetCount(), 0);
        if (c.result != 0) continue;
        CTVRSettingsNode node;
        // CheckHeader re-opened the file with OpenRead, so Parse starts again at the beginning of
        // the document.
        EXPECT_EQ(file.Parse(node, true), 0);
        EXPECT_EQ(Dump(node), "r");
    }
}

// One tree with every form of the writer, checked byte for byte.
TEST(XmlWrite, LayoutByteForByte)
{
    // The tree covers every writer form. The root has two attributes, each written on its own
    // line. A 39- and a 40-character text are both written inline. A node has one inline
    // attribute, and an element has text and a child. The last text needs escaping: "<", ">", "&",
    // quote, "=" and tab.
    CTVRSettingsNode root("root");
    root.Attributes().SetString("a", "1");
    root.Attributes().SetInt32("b", 2);
    root.AddChild("short")->SetValue(CTVRString(std::string(39, 'x')));
    root.AddChild("long")->SetValue(CTVRString(std::string(40, 'y')));
    CTVRSettingsNode* one = root.AddChild("one");
    one->Attributes().SetString("k", "v w");
    CTVRSettingsNode* mixed = one->AddChild("mixed");
    mixed->SetValue("hello");
    mixed->AddChild("leaf");
    root.AddChild("esc")->SetValue("a<b>&lt;\"=\t");

    // Indentation is two blanks per level. "=" is written as &#61; because the reader drops a raw
    // "=" in text. "&lt;" in the value becomes "&amp;lt;", so it reads back as the literal four
    // characters.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<root \r\n"
        "  a=\"1\"\r\n"
        "  b=\"2\">\r\n"
        "  <short>" +
        std::string(39, 'x') +
        "</short>\r\n"
        "  <long>" +
        std::string(40, 'y') +
        "</long>\r\n"
        "  <one k=\"v w\">\r\n"
        "    <mixed>hello\r\n"
        "      <leaf></leaf>\r\n"
        "    </mixed>\r\n"
        "  </one>\r\n"
        "  <esc>a&lt;b&gt;&amp;lt;&quot;&#61;&#9;</esc>\r\n"
        "</root>\r\n";
    // Starts at 1 so that a 0 proves WriteTree set it.
    std::int32_t result = 1;
    EXPECT_EQ(WriteToMemory(root, &result), expected);
    EXPECT_EQ(result, 0);

    CTVRXmlFile file;
    file.OpenMemoryWrite();
    // A child written alone becomes the document root at depth 0. lineFeedOnly swaps "\r\n" for
    // "\n".
    EXPECT_EQ(file.WriteTree(*root.FindChild("short"), true), 0);
    EXPECT_EQ(Text(file.Buffer()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<short>" + std::string(39, 'x') + "</short>\n");

    // Read back, the number attribute is a text; everything else is as written. Files written before
    // put long texts and those of elements with attributes or children on a line of their own: they
    // read the same.
    const std::string before =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<root \r\n"
        "  a=\"1\"\r\n"
        "  b=\"2\">\r\n"
        "  <short>" +
        std::string(39, 'x') +
        "</short>\r\n"
        "  <long>\r\n" +
        std::string(40, 'y') +
        "\r\n"
        "  </long>\r\n"
        "  <one k=\"v w\">\r\n"
        "    <mixed>\r\n"
        "hello\r\n"
        "      <leaf></leaf>\r\n"
        "    </mixed>\r\n"
        "  </one>\r\n"
        "  <esc>a&lt;b&gt;&amp;lt;&quot;&#61;&#9;</esc>\r\n"
        "</root>\r\n";
    // Both layouts parse to the same tree. Line breaks around text in the older layout are layout
    // only, and b comes back as the string "2".
    for (const std::string& text : {expected, before}) {
        CTVRSettingsNode back;
        ASSERT_EQ(ParseText(text, back), 0);
        EXPECT_EQ(Dump(back), "root(a=1;b=2;)[short\"" + std::string(39, 'x') + "\"long\"" +
                                  std::string(40, 'y') +
                                  "\"one(k=v w;)[mixed\"hello\"[leaf]]esc\"a<b>&lt;\"=\t\"]");
    }
}

// What another XML reader (Qt's) makes of the texts we write: exactly the value, not a line break and
// indentation around it; and control characters, which XML cannot carry and which made other readers
// refuse the whole file, are left out and counted.
TEST(XmlWrite, OtherReadersSeeTheValuesAsTheyAre)
{
    const std::string longText(60, 'z');
    const struct {
        const char* label;
        std::string value;
        std::string seen;
        int leftOut;
    } cases[] = {
        {"long text", longText, longText, 0},
        {"text with line breaks and tabs", "a\nb\r\nc\td", "a\nb\r\nc\td", 0},
        {"control characters",
         "a\x01"
         "b\x1F"
         "c\x7F",
         "ab"
         "c\x7F",
         2},
        {"only a control character", "\x02", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CTVRSettingsNode root("settings");
        CTVRSettingsNode* plain = root.AddChild("plain");
        plain->SetValue(CTVRString(c.value));
        CTVRSettingsNode* tagged = root.AddChild("tagged");
        tagged->Attributes().SetString("name", CTVRString(c.value));
        tagged->Attributes().SetString("other", "1");
        tagged->SetValue(CTVRString(c.value));
        CTVRXmlFile file;
        file.OpenMemoryWrite();
        ASSERT_EQ(file.WriteTree(root), 0);
        // Each value is written three times: plain text, the tagged attribute and the tagged text.
        // So "a\x01b\x1Fc\x7F" leaves out 2 times 3, which is 6; 0x7F is kept.
        EXPECT_EQ(c.leftOut * 3, file.GetCharactersLeftOut());
        const std::string bytes = Text(file.Buffer());

        QXmlStreamReader xml(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
        std::vector<std::string> texts;
        std::string attribute;
        while (!xml.atEnd()) {
            xml.readNext();
            // plain and tagged have no children, so readElementText returns exactly their text.
            if (xml.isStartElement() && xml.name() != u"settings") {
                if (xml.name() == u"tagged")
                    attribute = xml.attributes().value(QStringLiteral("name")).toString().toStdString();
                texts.push_back(xml.readElementText().toStdString());
            }
        }
        ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        // Attribute values have their line breaks and tabs normalised to blanks by every reader; we
        // write them as references, which are kept.
        EXPECT_EQ((std::vector<std::string>{c.seen, c.seen}), texts);
        EXPECT_EQ(c.seen, attribute);

        // The class's own reader must agree with Qt's on the same bytes.
        CTVRSettingsNode back;
        ASSERT_EQ(ParseText(bytes, back), 0);
        EXPECT_EQ(c.seen, std::string(back.FindChild("plain")->Value().View()));
        EXPECT_EQ(c.seen, std::string(back.FindChild("tagged")->Value().View()));
    }
}

TEST(XmlWrite, UnreadableNamesAreRefused)
{
    // Each name is refused as an element name and as an attribute name. These include empty,
    // blank-containing, tag and quote characters, "=", "/", controls and "?xml".
    const char* names[] = {"", " a", "a b", "a<", "a>", "a=b", "a/", "\"a", "a'", "a\tb", "a\x01", "?xml"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        CTVRSettingsNode element("root");
        element.AddChild(name);
        std::int32_t result = 0;
        // An empty buffer shows that no partial document reached the stream.
        EXPECT_EQ(WriteToMemory(element, &result), "");
        EXPECT_EQ(result, -1240);
        CTVRSettingsNode attribute("root");
        attribute.Attributes().SetString(name, "v");
        WriteToMemory(attribute, &result);
        EXPECT_EQ(result, -1240);
    }
    CTVRSettingsNode deep("e");
    CTVRSettingsNode* node = &deep;
    // The root plus kMaxDepth children make kMaxDepth + 1 levels, one more than the parser
    // accepts, so the writer refuses to produce a file that could not read back.
    for (int i = 1; i < CTVRXmlFile::kMaxDepth + 1; ++i) node = node->AddChild("e");
    std::int32_t result = 0;
    WriteToMemory(deep, &result);
    EXPECT_EQ(result, -1240);

    CTVRXmlFile utf16;
    utf16.OpenMemoryWrite();
    utf16.OpenWrite("", 2);
    utf16.OpenMemoryWrite();
    // The width 2 stored by OpenWrite stays after the stream is re-opened in memory, and any width
    // other than 1 is refused. The result of OpenWrite("") is not checked.
    EXPECT_EQ(utf16.WriteTree(CTVRSettingsNode("r")), -1240);
}

// Seeded random trees whose texts use every byte 1-255 read back equal, but for the control characters.
class RandomTree {
public:
    // A fixed seed gives the same tree on every run, so a failing seed can be replayed.
    explicit RandomTree(unsigned seed) : m_random(seed) {}

    // Each node has a value with chance 1 in 3 and 0 to 3 attributes. Below depth 4 it has 0 to 4
    // children, so trees have at most five levels.
    std::unique_ptr<CTVRSettingsNode> Make(int depth)
    {
        auto node = std::make_unique<CTVRSettingsNode>(Name());
        if (Chance(2)) node->SetValue(Value());
        const int attributes = Pick(3);
        for (int i = 0; i < attributes; ++i) node->Attributes().SetString(Name(), Value());
        if (depth < 4) {
            const int children = Pick(4);
            for (int i = 0; i < children; ++i) node->AddChild(Make(depth + 1));
        }
        return node;
    }

private:
    // The range is inclusive, 0 to n, so Chance(n) is true with probability 1/(n+1).
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n)(m_random); }
    bool Chance(int n) { return Pick(n) == 0; }
    CTVRString Name()
    {
        static const char kChars[] = "abcXYZ_-.:?!&;#\xE4\xFF\x85";
        CTVRString name;
        const int n = 1 + Pick(6);
        // sizeof counts the terminating zero, so Pick(sizeof - 2) spans indices 0 to 17, exactly
        // the 18 characters.
        for (int i = 0; i < n; ++i) name += kChars[Pick(static_cast<int>(sizeof kChars) - 2)];
        // A name equal to "?xml", which the writer refuses, is replaced by "n".
        return name == "?xml" ? CTVRString("n") : name;
    }
    CTVRString Value()
    {
        // Picks 0 to 2 give the special forms. Picks 3 to 5, half of all values, give random
        // bytes.
        switch (Pick(5)) {
            case 0:
                return CTVRString(std::string(1 + Pick(3), ' '));  // blank-only
            case 1:
                return CTVRString("&lt;&#9;&amp&#x41;&#300;");  // entity look-alikes
            case 2:
                return CTVRString(std::string(40 + Pick(20), 'l'));  // long form
            default:
                break;
        }
        CTVRString value;
        const int n = Pick(50);
        // 1 + Pick(254) gives bytes 1 to 255; byte 0 never occurs. Lengths run from 0 to 50.
        for (int i = 0; i < n; ++i) value += static_cast<char>(1 + Pick(254));
        return value;
    }

    std::mt19937 m_random;
};

TEST(XmlWrite, RandomTreesReadBackEqual)
{
    for (unsigned seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(seed);
        RandomTree random(seed);
        const auto tree = random.Make(0);
        std::int32_t result = 1;
        const std::string text = WriteToMemory(*tree, &result);
        ASSERT_EQ(result, 0);
        CTVRSettingsNode back;
        ASSERT_EQ(ParseText(text, back), 0);
        // The source tree is dumped with written set, because its control characters are left out
        // of the document.
        ASSERT_EQ(Dump(back), Dump(*tree, true));
    }
}

TEST_F(XmlFileTest, FileRoundTripThroughUtf8)
{
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        RandomTree random(seed);
        const auto tree = random.Make(0);
        CTVRXmlFile out;
        ASSERT_EQ(out.OpenWrite(Path("t.xml")), 0);
        ASSERT_EQ(out.WriteTree(*tree), 0);
        // WriteTree closes a disk stream after replacing the file.
        EXPECT_FALSE(out.IsOpen());
        const std::string bytes = Get("t.xml");
        // The file must start with the declaration, with no byte order mark in front.
        ASSERT_EQ(bytes.rfind("<?xml version=", 0), 0u);
        CTVRXmlFile in;
        // OpenRead detects UTF-8 without a byte order mark and converts back to 8-bit before
        // Parse.
        ASSERT_EQ(in.OpenRead(Path("t.xml")), 0);
        CTVRSettingsNode back;
        ASSERT_EQ(in.Parse(back, true), 0);
        EXPECT_EQ(Dump(back), Dump(*tree, true));
    }
    // Every character is stored as UTF-8, those of 0x80-0x9F (here the ellipsis) included.
    CTVRSettingsNode node("r");
    node.SetValue("\xE4\x85");
    CTVRXmlFile out;
    ASSERT_EQ(out.OpenWrite(Path("u.xml")), 0);
    ASSERT_EQ(out.WriteTree(node, true), 0);
    // 0xE4 becomes C3 A4, and 0x85 becomes E2 80 A6, its UTF-8 form under Windows-1252.
    EXPECT_EQ(Get("u.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\xC3\xA4\xE2\x80\xA6</r>\n");
}

// Other programs read the settings file with a standard XML parser: every text the program holds is
// written so that such a parser takes the file and gets the same characters back.
TEST_F(XmlFileTest, WrittenFilesAreWellFormedXml)
{
    const struct {
        const char* label;
        const char* text;      // the program's Windows-1252 text
        const char16_t* seen;  // what a standard parser reports
    } cases[] = {
        {"ampersand", "x&y", u"x&y"},
        {"ampersand before a name", "R&amp;D", u"R&amp;D"},
        {"tag characters and quotes", "<a> \"q\" 'p'", u"<a> \"q\" 'p'"},
        {"degree and umlaut",
         "\xB0"
         "C \xE4",
         u"\u00B0C \u00E4"},
        {"euro, per mille and dash", "\x80 \x89 \x96", u"\u20AC \u2030 \u2013"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CTVRSettingsNode root("settings");
        root.SetValue(c.text);
        CTVRSettingsNode* child = root.AddChild("entry");
        child->Attributes().SetString("name", c.text);
        child->Attributes().SetString("other", "1");
        CTVRXmlFile out;
        ASSERT_EQ(out.OpenWrite(Path("w.xml")), 0);
        ASSERT_EQ(out.WriteTree(root), 0);

        const std::string bytes = Get("w.xml");
        QXmlStreamReader xml(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
        QString rootText;
        QString attribute;
        while (!xml.atEnd()) {
            xml.readNext();
            // The first non-blank character data is the root's text. It is trimmed because a line
            // break and indentation follow it before the child element.
            if (xml.isCharacters() && !xml.isWhitespace() && rootText.isEmpty())
                rootText = xml.text().toString().trimmed();
            if (xml.isStartElement() && xml.name() == u"entry")
                attribute = xml.attributes().value(QStringLiteral("name")).toString();
        }
        EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        EXPECT_EQ(rootText, QString::fromUtf16(c.seen));
        EXPECT_EQ(attribute, QString::fromUtf16(c.seen));

        CTVRXmlFile in;
        ASSERT_EQ(in.OpenRead(Path("w.xml")), 0);
        CTVRSettingsNode back;
        ASSERT_EQ(in.Parse(back, true), 0);
        // Full equality, attribute types included, unlike the Dump comparisons elsewhere.
        EXPECT_TRUE(back == root) << Dump(back);
    }
}

TEST_F(XmlFileTest, FailedWriteKeepsTheOldFile)
{
    Put("keep.xml", "old");
    CTVRSettingsNode node("r");
    node.SetValue(CTVRString(std::string(4000, 'v')));

    // A file-size limit makes the write fail for any user, root included.
    struct rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // With SIGXFSZ ignored, exceeding the size limit makes the write return an error instead of
    // ending the process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = previous;
    // 1024 bytes is well below the 4000-byte value, so the text cannot be written whole.
    limited.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    CTVRXmlFile file;
    const std::int32_t opened = file.OpenWrite(Path("keep.xml"));
    const std::int32_t written = file.WriteTree(node);
    // The limit and the handler are restored before any check, so later tests run without them.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(opened, 0);
    EXPECT_EQ(written, -1200);
    // The replacement is atomic, so the failed write leaves the old contents in place.
    EXPECT_EQ(Get("keep.xml"), "old");

    // A folder that does not exist cannot be opened; nothing is written.
    CTVRXmlFile missing;
    // -1201 comes from CTVRFile's open. The later WriteTree then sees no open stream and returns
    // -1204.
    EXPECT_EQ(missing.OpenWrite(Path("no/such.xml")), -1201);
    EXPECT_EQ(missing.WriteTree(node), -1204);
}

TEST(XmlWrite, VariablesAsSectionsUngroupedFirst)
{
    CTVRVariables variables;
    // Character 29 separates group from name. A second separator nests the group and is shown as
    // "|" in the section header.
    const CTVRString sep(static_cast<char>(29));
    variables.SetString("G" + sep + "a", "1");
    variables.SetString("top", "x");
    variables.SetString("H" + sep + "I" + sep + "b", "2");
    variables.SetInt32("G" + sep + "c", 3);
    variables.SetString("next", "y");
    CTVRByteBuffer buffer;
    CTVRXmlFile file;
    EXPECT_EQ(file.WriteVariablesToBuffer(variables, buffer, true), 0);
    // Ungrouped variables come first, in insertion order. Each section then starts after a blank
    // line, with its variables in insertion order; c is an int and is written as 3.
    EXPECT_EQ(Text(buffer), "top=x\nnext=y\n\n[G]\na=1\nc=3\n\n[H|I]\nb=2\n");
    // A name that starts with the separator has an empty group and counts as ungrouped.
    EXPECT_EQ(CTVRXmlFile::GroupOf(sep + "a"), "");
    EXPECT_EQ(CTVRXmlFile::ValueNameOf(sep + "a"), "a");
    EXPECT_EQ(CTVRXmlFile::Quote(""), "\"\"");
    EXPECT_EQ(CTVRXmlFile::Quote("\"q\""), "\"q\"");
    // A lone quote is both the first and the last character, yet it is still wrapped. So a
    // one-character text never counts as already quoted.
    EXPECT_EQ(CTVRXmlFile::Quote("\""), "\"\"\"");
}

}  // namespace
