/*
 * Tests for CTVRIniFile's readers and writers: texts are read from memory buffers or disk files
 * into settings trees and flat lists, and each result is compared as a compact Dump string or with
 * operator==. Memory reads follow the order SetBuffer, then OpenMemoryRead, then the read. Writes
 * are checked byte for byte and then read back. Writes that must be refused are made to a dated
 * disk file whose bytes, modification time and inode must stay the same. Seeded random texts drawn
 * from every byte value check that each tree or list either reads back equal or is refused with
 * -1224.
 */
#include "foundation/ini_file.h"

#include "tests/settings_file_fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using tvr::test::BufferOf;
using tvr::test::Text;

// The group separator as a one-character text; it joins section path parts and the key in flat
// variable names, as in "A" + kSep + "k".
const CTVRString kSep(static_cast<char>(29));

// A text of any bytes, NULs included.
CTVRString Bytes(const std::string& bytes)
{
    // Built from pointer and length so that embedded NULs are kept instead of ending the text as a
    // C string would.
    return CTVRString(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

// Renders a node as its name, its attributes in parentheses as "name=value;", its own value in
// quotes when not empty, and its children in brackets, recursively. For example, a root with
// attribute a=1 and a child S holding value v gives root(a=1;)["S\"v\""]. An empty own value
// prints nothing, so the dump cannot tell an empty value from an absent one.
std::string Dump(const CTVRSettingsNode& node)
{
    std::string out(node.Name().View());
    const CTVRVariables& attributes = node.Attributes();
    if (attributes.GetCount() > 0) {
        out += '(';
        for (std::int32_t i = 0; i < attributes.GetCount(); ++i) {
            const CTVRVariable* a = attributes.GetAt(i);
            out += std::string(a->Name().View()) + "=" + std::string(a->AsString().View()) + ";";
        }
        out += ')';
    }
    if (!node.Value().IsEmpty()) out += "\"" + std::string(node.Value().View()) + "\"";
    if (node.GetChildCount() > 0) {
        out += '[';
        for (std::int32_t i = 0; i < node.GetChildCount(); ++i) out += Dump(*node.GetChild(i));
        out += ']';
    }
    return out;
}

// Renders a flat list in its own order as "name=value;" with each character 29 shown as "/", so A,
// B, k joined by separators with value v becomes "A/B/k=v;".
std::string Dump(const CTVRVariables& variables)
{
    std::string out;
    for (std::int32_t i = 0; i < variables.GetCount(); ++i) {
        CTVRString name = variables.GetAt(i)->Name();
        name.Replace(static_cast<char>(29), '/');
        out += std::string(name.View()) + "=" + std::string(variables.GetAt(i)->AsString().View()) + ";";
    }
    return out;
}

// Reads text from memory; includes allowed unless told otherwise.
std::int32_t ReadTreeFrom(const std::string& text, CTVRSettingsNode& root, bool strip = true,
                          bool includes = true)
{
    CTVRIniFile file;
    file.SetBuffer(BufferOf(text));
    // A failed memory open is reported here as -1218; that is this helper's choice, not a result
    // of ReadTree.
    if (file.OpenMemoryRead() != 0) return -1218;
    const std::int32_t result = file.ReadTree(root, strip, includes);
    // Whatever the read returned, every include file must have been popped again.
    EXPECT_EQ(file.GetIncludeDepth(), 0);
    return result;
}

// Writes with line-feed-only line ends by default, unlike the class default of "\r\n". The result
// goes to *result, and the buffer's text is returned even when the write was refused.
std::string WriteTreeToMemory(const CTVRSettingsNode& node, std::int32_t* result, bool lineFeedOnly = true)
{
    CTVRIniFile file;
    file.OpenMemoryWrite();
    *result = file.WriteTree(node, lineFeedOnly);
    return Text(file.Buffer());
}

class IniFileTest : public tvr::test::FolderTest {
protected:
    IniFileTest() : FolderTest("ini") {}
};

// Each case starts from a root that already has a name, a value and a child, all "old", so that
// the expected dumps also prove ReadTree empties the root and renames it "root". In "unpaired
// quote does not protect", the lone quote has no partner, so "#" cuts the line and leaves the
// quote and "a". In "value key in any case", the trimmed " v " becomes the value of S.
TEST(IniRead, LinesGiveTheirTree)
{
    const struct {
        const char* label;
        std::string text;
        bool strip;
        std::string tree;
    } cases[] = {
        {"nested section", "[Display|Axis]\r\nColor = 5\r\n", true, "root[Display[Axis(Color=5;)]]"},
        {"sections share parents", "[A|B]\nx=1\n[A|C]\ny=2\n[A]\nz=3\n", true,
         "root[A(z=3;)[B(x=1;)C(y=2;)]]"},
        {"value key in any case", "a=1\n|vAlUe|=top\n[S]\n|VALUE|= v \n", true, "root(a=1;)\"top\"[S\"v\"]"},
        {"comment after a value", "k=12 // x\nh=3 # y\n", true, "root(k=12;h=3;)"},
        {"quoted marker loses its quotes", "k=\"a # b\"\nl=\"x\" // c\n", true, "root(k=a # b;l=\"x\";)"},
        {"unpaired quote does not protect", "k=\"a # b\n", true, "root(k=\"a;)"},
        {"no stripping keeps comments", "k=12 // x\n", false, "root(k=12 // x;)"},
        {"comment-only and empty lines", "# c\n\n   \n// d\nk=1", true, "root(k=1;)"},
        {"continuation", "k=a\\\nb\\\r\nc\n", true, "root(k=abc;)"},
        {"repeated key keeps the last value", "k=1\nk=2\n", true, "root(k=2;)"},
        {"equals in value", "k==x=y\n", true, "root(k==x=y;)"},
        {"empty section path is the root", "[S]\n[]\nk=1\n", true, "root(k=1;)[S]"},
        {"include without includes is a key", "include=x.ini\n", true, "root(include=x.ini;)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CTVRSettingsNode root("old");
        root.SetValue("old");
        root.AddChild("old");
        // Includes are off, so the include-like line in the last case stays an ordinary attribute.
        EXPECT_EQ(ReadTreeFrom(c.text, root, c.strip, false), 0);
        EXPECT_EQ(Dump(root), c.tree);
    }
}

// A line without "=", a line with an empty key, and a line over the length limit each stop the
// read with -1224. What came before them (a=1) is kept, and what follows (b=2) is never read.
TEST(IniRead, BadLinesStopTheRead)
{
    const struct {
        std::string text;
        std::string tree;
    } cases[] = {
        {"a=1\nabc\nb=2\n", "root(a=1;)"},
        {"a=1\n=x\nb=2\n", "root(a=1;)"},
        {"a=1\n" + std::string(CTVRIniFile::kMaxLineLength + 2, 'x') + "=1\n", "root(a=1;)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 12));
        CTVRSettingsNode root;
        EXPECT_EQ(ReadTreeFrom(c.text, root), -1224);
        EXPECT_EQ(Dump(root), c.tree);
    }
    // The limit counts every byte before the line feed, a carriage return too.
    const std::string longest(CTVRIniFile::kMaxLineLength - 2, 'x');
    const struct {
        std::string text;
        std::int32_t result;
    } limits[] = {
        {"k=" + longest + "\nb=2\n", 0},
        {"k=" + longest + "x\nb=2\n", -1224},
        {"k=" + longest.substr(1) + "\r\nb=2\n", 0},
        {"k=" + longest + "\r\nb=2\n", -1224},
        {"k=" + longest, 0},
        {"k=" + longest + "x", -1224},
    };
    for (const auto& c : limits) {
        SCOPED_TRACE(c.text.size());
        CTVRSettingsNode root;
        EXPECT_EQ(ReadTreeFrom(c.text, root), c.result);
        // The long line's key exists only when the read succeeded. A refused line leaves no trace
        // of k.
        EXPECT_EQ(root.Attributes().Exists("k"), c.result == 0);
    }

    // Builds "[" followed by kMaxDepth parts "s|". The trailing bar leaves an empty last part,
    // which adds no level: the tree reports kMaxDepth + 1 through GetDepth and is accepted. One
    // more part "t" goes beyond kMaxDepth and is refused.
    std::string deep = "[";
    for (int i = 0; i < CTVRIniFile::kMaxDepth; ++i) deep += "s|";
    CTVRSettingsNode root;
    EXPECT_EQ(ReadTreeFrom(deep + "]\nk=1\n", root), 0);
    EXPECT_EQ(root.GetDepth(), CTVRIniFile::kMaxDepth + 1);
    EXPECT_EQ(ReadTreeFrom(deep + "t]\nk=1\n", root), -1224);
}

TEST(IniRead, FlatListAndNotOpen)
{
    CTVRIniFile file;
    CTVRVariables variables;
    // A stream that was never opened: both readers and the tree writer give -1204. An empty buffer
    // is refused with -1218 before anything is opened.
    EXPECT_EQ(file.ReadVariables(variables, true, true), -1204);
    CTVRSettingsNode root;
    EXPECT_EQ(file.ReadTree(root, true, true), -1204);
    EXPECT_EQ(file.WriteTree(root), -1204);
    EXPECT_EQ(file.ReadVariablesFromBuffer(variables, CTVRByteBuffer(), true), -1218);

    variables.SetString("old", "1");
    // The list holding "old" is emptied first. The top-level key gets no section. "# c" is
    // stripped and the blanks around v are trimmed. Afterwards the stream is closed again.
    EXPECT_EQ(file.ReadVariablesFromBuffer(variables, BufferOf("top=0\n[A|B]\nk = v # c\n[C]\nk=w\n"), true),
              0);
    EXPECT_EQ(Dump(variables), "top=0;A/B/k=v;C/k=w;");
    EXPECT_FALSE(file.IsOpen());
}

TEST(IniText, HelperRules)
{
    const struct {
        const char* line;
        const char* stripped;
    } strips[] = {
        {"a=1 // c", "a=1"},
        {"a=1#c", "a=1"},
        {"a=\"1#\"", "a=\"1#\""},
        {"a=\"1\" # c", "a=\"1\""},
        {"a=\"x\" \"#\"", "a=\"x\" \"#\""},
        {"a=/ /", "a=/ /"},
    };
    // In the fifth case the "#" lies inside the second pair of quotes, so nothing is cut. In the
    // last case the two slashes are apart and are no marker.
    for (const auto& s : strips) {
        SCOPED_TRACE(s.line);
        CTVRString line(s.line);
        CTVRIniFile::StripComment(line);
        EXPECT_EQ(line, s.stripped);
    }
    // Only "#" and "//" cause quoting here; a single slash does not.
    EXPECT_EQ(CTVRIniFile::QuoteIfComment("a#b"), "\"a#b\"");
    EXPECT_EQ(CTVRIniFile::QuoteIfComment("a//b"), "\"a//b\"");
    EXPECT_EQ(CTVRIniFile::QuoteIfComment("a/b"), "a/b");
    // GroupOf joins every part but the last with "|". ValueNameOf gives the last part.
    EXPECT_EQ(CTVRIniFile::GroupOf("A" + kSep + "B" + kSep + "k"), "A|B");
    EXPECT_EQ(CTVRIniFile::ValueNameOf("A" + kSep + "B" + kSep + "k"), "k");

    // Empty parts, from a leading separator or a doubled one, are skipped, so both paths reach the
    // same node B. The default-constructed root has an empty name, which is why the dump starts
    // with "[".
    CTVRSettingsNode root;
    CTVRSettingsNode* b = CTVRIniFile::FindOrCreateSection(root, kSep + "A" + kSep + kSep + "B");
    EXPECT_EQ(CTVRIniFile::FindOrCreateSection(root, "A" + kSep + "B"), b);
    EXPECT_EQ(CTVRIniFile::FindOrCreateSection(root, ""), &root);
    EXPECT_EQ(Dump(root), "[A[B]]");
}

TEST_F(IniFileTest, IncludesAndTheirLimits)
{
    // A pipe without a writer. Including it must not block the read.
    mkfifo(Sys("fifo").c_str(), 0600);
    // inc.ini opens section [Inc], includes inner.ini and ends without a line feed. inner.ini's
    // key lands in [Inc] as well.
    Put("inc.ini", "[Inc]\nk=1\ninclude=" + Sys("inner.ini") + "\nlast=x");
    Put("inner.ini", "deep=2\n");
    Put("a#b.ini", "h=1\n");
    // self.ini includes itself, and one.ini and two.ini include each other. The second visit to a
    // file already on the include stack is skipped.
    Put("self.ini", "a=1\ninclude=" + Sys("self.ini") + "\nb=2\n");
    Put("one.ini", "[One]\ninclude=" + Sys("two.ini") + "\n");
    Put("two.ini", "t=2\ninclude=" + Sys("one.ini") + "\n");
    // A chain n0 to n19, each file including the next one. It runs past kMaxIncludeDepth.
    for (int i = 0; i < 20; ++i) {
        Put("n" + std::to_string(i) + ".ini",
            "n" + std::to_string(i) + "=1\ninclude=" + Sys("n" + std::to_string(i + 1) + ".ini") + "\n");
    }
    const struct {
        const char* label;
        std::string text;
        std::string tree;
    } cases[] = {
        {"found", "a=0\ninclude = " + Sys("inc.ini") + "\nb=3\n", "root(a=0;)[Inc(k=1;deep=2;last=x;b=3;)]"},
        {"missing", "a=0\nINCLUDE=" + Sys("none.ini") + "\nb=3\n", "root(a=0;b=3;)"},
        {"self", "include=" + Sys("self.ini") + "\n", "root(a=1;b=2;)"},
        {"two-file cycle", "include=" + Sys("one.ini") + "\n", "root[One(t=2;)]"},
        {"quoted name holding a marker", "include=\"" + Sys("a#b.ini") + "\"\n", "root(h=1;)"},
        {"device", "include=/dev/zero\nb=1\n", "root(b=1;)"},
        {"pipe", "include=" + Sys("fifo") + "\nb=1\n", "root(b=1;)"},
        {"folder", "include=" + m_tmp.Path() + "\nb=1\n", "root(b=1;)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CTVRSettingsNode root;
        EXPECT_EQ(ReadTreeFrom(c.text, root), 0);
        EXPECT_EQ(Dump(root), c.tree);
    }
    // Sixteen nested includes are read, the seventeenth is skipped.
    CTVRSettingsNode root;
    // Files n0 to n15 are read, one attribute each, so there are 16 attributes. n16 is skipped,
    // and with it every file after it.
    EXPECT_EQ(ReadTreeFrom("include=" + Sys("n0.ini") + "\n", root), 0);
    EXPECT_EQ(root.Attributes().GetCount(), CTVRIniFile::kMaxIncludeDepth);
    EXPECT_TRUE(root.Attributes().Exists("n15"));

    // The file being read cannot include itself either, and a disk file is left open at its start.
    CTVRIniFile file;
    // Read from disk, self.ini's own identity is on record before its include line is met, so that
    // line is skipped.
    ASSERT_EQ(file.OpenRead(Path("self.ini")), 0);
    EXPECT_EQ(file.ReadTree(root, true, true), 0);
    EXPECT_EQ(Dump(root), "root(a=1;b=2;)");
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.GetMode(), CTVRFile::kModeDisk);
    // The stream is still open at its start, so a second read succeeds. With includes off, the
    // include line now appears as an attribute.
    EXPECT_EQ(file.ReadTree(root, true, false), 0);
    EXPECT_EQ(Dump(root), "root(a=1;include=" + Sys("self.ini") + ";b=2;)");
}

// The root's own value comes first as a "|Value|" line, then its attributes. Each section follows
// after a blank line, with its path joined by "|". "x#y" is quoted. The int32 -4 is written as its
// text. Empty gets a header and nothing else.
TEST(IniWrite, TreeAndListByteForByte)
{
    CTVRSettingsNode root("root");
    root.SetValue("top");
    root.Attributes().SetString("a", "1");
    root.Attributes().SetString("hash", "x#y");
    root.Attributes().SetInt32("n", -4);
    CTVRSettingsNode* display = root.AddChild("Display");
    display->Attributes().SetString("Folder", "C:\\data\\");
    CTVRSettingsNode* axis = display->AddChild("Axis");
    axis->Attributes().SetString("Color", "5");
    root.AddChild("Empty");
    std::int32_t result = 1;
    const std::string text = WriteTreeToMemory(root, &result);
    EXPECT_EQ(result, 0);
    // "C:\data\" is written with a trailing blank so that its final backslash is not read as a
    // line continuation. The reader trims the blank off again, as the dump of back shows.
    EXPECT_EQ(text,
              "|Value|=top\na=1\nhash=\"x#y\"\nn=-4\n"
              "\n[Display]\nFolder=C:\\data\\ \n"
              "\n[Display|Axis]\nColor=5\n"
              "\n[Empty]\n");
    CTVRSettingsNode back;
    ASSERT_EQ(ReadTreeFrom(text, back), 0);
    EXPECT_EQ(Dump(back),
              "root(a=1;hash=x#y;n=-4;)\"top\"[Display(Folder=C:\\data\\;)[Axis(Color=5;)]Empty]");

    CTVRVariables variables;
    variables.SetString("G" + kSep + "a", "1");
    variables.SetString("top", "x");
    variables.SetString("H" + kSep + "I" + kSep + "b", "2//3");
    variables.SetString("G" + kSep + "c", "3");
    CTVRIniFile file;
    CTVRByteBuffer buffer;
    // WriteVariablesToBuffer's default line end is "\r\n". The ungrouped "top" comes first. G's a
    // and c are written together even though H's variable was set between them.
    EXPECT_EQ(file.WriteVariablesToBuffer(variables, buffer), 0);
    EXPECT_EQ(Text(buffer), "top=x\r\n\r\n[G]\r\na=1\r\nc=3\r\n\r\n[H|I]\r\nb=\"2//3\"\r\n");
    CTVRVariables back2;
    EXPECT_EQ(file.ReadVariablesFromBuffer(back2, buffer, true), 0);
    EXPECT_EQ(Dump(back2), "top=x;G/a=1;G/c=3;H/I/b=2//3;");
}

// Same as ReadTreeFrom, but fills a flat list, with the include flag given explicitly.
std::int32_t ReadListFrom(const std::string& text, CTVRVariables& variables, bool strip, bool includes)
{
    CTVRIniFile file;
    file.SetBuffer(BufferOf(text));
    if (file.OpenMemoryRead() != 0) return -1218;
    return file.ReadVariables(variables, strip, includes);
}

// Every value reads back as written, as a node's own value, an attribute and a flat variable, with and
// without comment stripping and includes; only values that would not are written in quotes, every other
// one as it stands.
TEST(IniWrite, ValuesReadBackEqual)
{
    // line is the exact text after "=". The quote rule can be seen in the cases: "a\"#b" holds a
    // marker, so it is wrapped in one more pair of quotes. "\"plain\"" is already enclosed in
    // quotes, so it gains an outer pair as well. A trailing backslash gets a blank instead of
    // quotes. The value " C:\" is quoted because of its leading blank, and the closing quote also
    // keeps the backslash from ending the line. Keys are written as they stand: a quote in a key
    // must not shift which quotes the reader pairs. "Includes" is not the include key.
    const struct {
        const char* label;
        std::string value;
        std::string line;  // the text written after "="
        std::string key = "k";
    } cases[] = {
        {"plain", "top", "top"},
        {"equals signs", "k=v=w", "k=v=w"},
        {"lone equals", "=", "="},
        {"inner quotes", "say \"hi\"", "say \"hi\""},
        {"one quote", "\"", "\""},
        {"trailing backslash", "C:\\data\\", "C:\\data\\ "},
        {"hash", "a#b", "\"a#b\""},
        {"slashes", "x // y", "\"x // y\""},
        {"address", "http://host/x", "\"http://host/x\""},
        {"hash alone", "#", "\"#\""},
        {"quote before the marker", "a\"#b", "\"a\"#b\""},
        {"quoted marker", "\"a#b\"", "\"\"a#b\"\""},
        {"whole value quoted", "\"plain\"", "\"\"plain\"\""},
        {"two quotes", "\"\"", "\"\"\"\""},
        {"leading blank", " lead", "\" lead\""},
        {"trailing blanks", "trail \t", "\"trail \t\""},
        {"blank and backslash", " C:\\", "\" C:\\\""},
        {"section brackets", "[S]", "[S]"},
        {"bytes above 127, NUL and separators", "\xE4\xFF\0\x1D|\x7F"s, "\xE4\xFF\0\x1D|\x7F"s},
        {"backslash before a quote", "a\\\"", "a\\\""},
        // Keys holding quotes do not turn the value's markers into comments.
        {"quote in key, hash in value", "x#", "\"x#\"", "a\"b"},
        {"quoted key, marker in value", "1 // 2", "\"1 // 2\"", "\"q\""},
        {"quote ending the key", "\"#\"", "\"\"#\"\"", "k\""},
        {"brackets and bytes in key", "v", "v", "k[]\xFF\0x"s},
        {"include-like key", "x.ini", "x.ini", "Includes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CTVRSettingsNode root("root");
        CTVRSettingsNode* child = root.AddChild("Child");
        // The same bytes become both the child's own value and an attribute under the case's key,
        // so each quoting rule is checked on both kinds of line.
        child->SetValue(Bytes(c.value));
        child->Attributes().SetString(Bytes(c.key), Bytes(c.value));
        std::int32_t result = 1;
        const std::string text = WriteTreeToMemory(root, &result);
        ASSERT_EQ(result, 0);
        // The root has neither a value nor attributes, so the text starts directly with the
        // child's blank line and header.
        EXPECT_EQ(text, "\n[Child]\n|Value|=" + c.line + "\n" + c.key + "=" + c.line + "\n");

        CTVRVariables list;
        // The flat form of the same attribute: section Child, separator, key.
        list.SetString("Child" + kSep + Bytes(c.key), Bytes(c.value));
        CTVRIniFile file;
        CTVRByteBuffer flat;
        ASSERT_EQ(file.WriteVariablesToBuffer(list, flat, true), 0);
        EXPECT_EQ(Text(flat), "\n[Child]\n" + c.key + "=" + c.line + "\n");
        // All four reader settings must give back the same data. Quoting must hold whether or not
        // comments are stripped and includes are followed.
        for (const bool strip : {true, false}) {
            for (const bool includes : {true, false}) {
                SCOPED_TRACE(std::string(strip ? "stripping" : "keeping") + " comments, includes " +
                             (includes ? "on" : "off"));
                CTVRSettingsNode back;
                ASSERT_EQ(ReadTreeFrom(text, back, strip, includes), 0);
                // operator== compares the whole tree, names included, so back must come out named
                // "root" like the written root.
                EXPECT_TRUE(back == root);
                ASSERT_EQ(back.GetChildCount(), 1);
                EXPECT_EQ(back.GetChild(0)->Value(), Bytes(c.value));
                CTVRVariables backList;
                ASSERT_EQ(ReadListFrom(Text(flat), backList, strip, includes), 0);
                EXPECT_TRUE(backList == list);
            }
        }
    }
    // An empty value writes no line and reads back empty.
    CTVRSettingsNode empty("root");
    empty.AddChild("Child");
    std::int32_t result = 1;
    // An empty own value produces no "|Value|" line at all.
    EXPECT_EQ(WriteTreeToMemory(empty, &result), "\n[Child]\n");
}

// The readers take the quotes off a value only in the form the writer gives it; other key lines read as
// they stand.
TEST(IniRead, QuotedValues)
{
    // A reader takes the outer quotes off only when the text between them is something the writer
    // would have quoted: it holds a marker, has outer blanks, or is itself in quotes. So
    // "\"plain\"" keeps its quotes. "\"a\" # \"b\"" starts and ends with a quote and loses only
    // that outer pair. In "\"plain\" # c" the quotes do not enclose the whole value, so the
    // comment is cut and "\"plain\"" remains.
    const struct {
        const char* label;
        const char* text;  // after "key="
        bool strip;
        const char* value;
    } cases[] = {
        {"quoted hash", "\"a # b\"", true, "a # b"},
        {"quoted slashes", "\"x//y\"", true, "x//y"},
        {"quoted blanks", "\"  pad  \"", true, "  pad  "},
        {"quote pairs inside", "\"a\" # \"b\"", true, "a\" # \"b"},
        {"no stripping", "\"a#b\"", false, "a#b"},
        {"comment after the quotes", "\" x\" // c", true, " x"},
        {"blanks around the quotes", "  \"#\"  ", true, "#"},
        {"quoted plain text stays quoted", "\"plain\"", true, "\"plain\""},
        {"quoted plain text before a comment", "\"plain\" # c", true, "\"plain\""},
        {"one quote stays", "\"a#b", true, "\"a"},
        {"unquoted hash is a comment", "a # b", true, "a"},
        {"no stripping keeps an unquoted comment", "a # b", false, "a # b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Keys holding "|", trimmed and in any case, name the node's own value. The other two keys
        // become attributes. The key with a quote in it shows that quotes in a key do not affect
        // the value's quotes.
        for (const char* key : {"|Value|", " |vAlUe| ", "Note", "a\"b"}) {
            SCOPED_TRACE(key);
            const std::string text = std::string(key) + "=" + c.text + "\n";
            const CTVRString expected(c.value);
            CTVRSettingsNode root;
            ASSERT_EQ(ReadTreeFrom(text, root, c.strip), 0);
            if (CTVRString(key).Find('|') >= 0) {
                EXPECT_EQ(root.Value(), expected);
                EXPECT_EQ(root.Attributes().GetCount(), 0);
            } else {
                ASSERT_EQ(root.Attributes().GetCount(), 1);
                EXPECT_EQ(root.Attributes().GetAt(0)->Name(), CTVRString(key));
                EXPECT_EQ(root.Attributes().GetAt(0)->AsString(), expected);
            }
            CTVRVariables variables;
            // Under a section header the flat reader must give the same single value.
            ASSERT_EQ(ReadListFrom("[S]\n" + text, variables, c.strip, true), 0);
            ASSERT_EQ(variables.GetCount(), 1);
            EXPECT_EQ(variables.GetAt(0)->AsString(), expected);
        }
    }
    // A line whose key holds a marker is a comment, quoted value or not.
    CTVRSettingsNode root;
    // Both lines start with a marker, so the whole line is a comment even though a quoted value
    // follows it.
    ASSERT_EQ(ReadTreeFrom("#k=\"a#b\"\n// x = \" y \"\nk=1\n", root), 0);
    EXPECT_EQ(Dump(root), "root(k=1;)");
}

// Bytes, time and identity of a file that a refused write must leave alone.
struct FileState {
    std::string bytes;
    timespec modified{};
    ino_t inode = 0;
    bool operator==(const FileState& other) const
    {
        return bytes == other.bytes && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec && inode == other.inode;
    }
};

class IniKeptFileTest : public IniFileTest {
protected:
    // The old file, dated back so that any rewrite shows in its time.
    void PutOld(const std::string& name, const std::string& bytes) const
    {
        Put(name, bytes);
        const timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
        utimensat(AT_FDCWD, Sys(name).c_str(), times, 0);
    }
    FileState State(const std::string& name) const
    {
        FileState state;
        state.bytes = Get(name);
        struct stat info {};
        if (stat(Sys(name).c_str(), &info) == 0) {
            state.modified = info.st_mtim;
            state.inode = info.st_ino;
        }
        return state;
    }
    // Returns the open result when OpenWrite fails; otherwise returns WriteTree's result.
    std::int32_t WriteTreeTo(const std::string& name, const CTVRSettingsNode& root, bool lineFeedOnly = false)
    {
        CTVRIniFile file;
        const std::int32_t opened = file.OpenWrite(Path(name));
        return opened != 0 ? opened : file.WriteTree(root, lineFeedOnly);
    }
    std::int32_t WriteListTo(const std::string& name, const CTVRVariables& variables,
                             bool lineFeedOnly = false)
    {
        CTVRIniFile file;
        const std::int32_t opened = file.OpenWrite(Path(name));
        return opened != 0 ? opened : file.WriteVariables(variables, lineFeedOnly);
    }
};

TEST_F(IniKeptFileTest, UnreadableTextsAreRefusedAndTheFileKept)
{
    // With "\r\n" line ends a line holds at most this many bytes before its carriage return.
    const std::int32_t room = CTVRIniFile::kMaxLineLength - 1;
    const struct {
        const char* label;
        CTVRString name;
        CTVRString value;
    } cases[] = {
        {"line break in value", "k", "a\nb"},
        {"carriage return in value", "k", "a\rb"},
        {"empty key", "", "v"},
        {"equals in key", "a=b", "v"},
        {"bar in key", "a|b", "v"},
        {"leading blank", " k", "v"},
        {"trailing blank", "k ", "v"},
        {"section-like key", "[k", "v]"},
        {"empty section", kSep + "k", "v"},
        {"blank section", " S" + kSep + "k", "v"},
        {"bar in section", "A|B" + kSep + "k", "v"},
        {"equals in section", "A=B" + kSep + "k", "v"},
        // Comment markers in names: a reader that strips comments would cut the line.
        {"hash in key", "a#b", "v"},
        {"slashes in key", "a//b", "v"},
        {"hash in section", "A#B" + kSep + "k", "v"},
        {"slashes in section", "A//B" + kSep + "k", "v"},
        // A reader that allows includes would read the file named instead of the key.
        {"include key", "Include", "other.ini"},
        {"include key in capitals", "INCLUDE", "other.ini"},
        {"include key in a section", "S" + kSep + "iNcLuDe", "other.ini"},
        // Lines longer than the reader takes.
        {"value over the line limit", "k", Bytes(std::string(room - 1, 'v'))},
        {"quoted value over the line limit", "k", Bytes("#" + std::string(room - 4, 'v'))},
        {"key over the line limit", Bytes(std::string(room, 'k')), "v"},
        {"section over the line limit", Bytes(std::string(room - 1, 'S')) + kSep + "k", "v"},
    };
    PutOld("keep.ini", "old");
    const FileState old = State("keep.ini");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CTVRVariables variables;
        variables.SetString(c.name, c.value);
        // Every case is refused in its flat form, and the dated file keeps its bytes, time and
        // inode.
        EXPECT_EQ(WriteListTo("keep.ini", variables), -1224);
        EXPECT_TRUE(State("keep.ini") == old);

        // The same texts as a tree: the section becomes a child node.
        if (c.name.GetFirstChar() == 29) continue;  // an empty group is no node of its own
        CTVRSettingsNode root("root");
        CTVRString group = CTVRIniFile::GroupOf(c.name);
        // A name without a group puts the attribute on the root itself.
        CTVRSettingsNode* node = group.IsEmpty() ? &root : root.AddChild(group);
        node->Attributes().SetString(CTVRIniFile::ValueNameOf(c.name), c.value);
        EXPECT_EQ(WriteTreeTo("keep.ini", root), -1224);
        EXPECT_TRUE(State("keep.ini") == old);
    }

    // Names that would read back as one entry, and node values that cannot be read back.
    CTVRSettingsNode twins("root");
    twins.AddChild("Axis")->Attributes().SetString("k", "1");
    twins.AddChild("Axis")->Attributes().SetString("k", "2");
    CTVRSettingsNode hiddenTwin("root");
    hiddenTwin.Attributes().SetString("k", "1");
    hiddenTwin.Attributes().SetString("k", "2", true);
    CTVRSettingsNode valueBreak("root");
    valueBreak.SetValue("a\nb");
    CTVRSettingsNode longValue("root");
    // "|Value|=" takes 8 bytes, so room - 7 value bytes make room + 1.
    longValue.SetValue(Bytes(std::string(room - 7, 'v')));  // one byte more than "|Value|=" leaves
    for (const CTVRSettingsNode* root : {&twins, &hiddenTwin, &valueBreak, &longValue}) {
        EXPECT_EQ(WriteTreeTo("keep.ini", *root), -1224);
        EXPECT_TRUE(State("keep.ini") == old);
    }
    CTVRVariables hiddenTwins;
    hiddenTwins.SetString("S" + kSep + "k", "1");
    hiddenTwins.SetString("S" + kSep + "k", "2", true);
    EXPECT_EQ(WriteListTo("keep.ini", hiddenTwins), -1224);
    EXPECT_TRUE(State("keep.ini") == old);

    // A good write replaces the file as a whole and closes the stream.
    CTVRIniFile file;
    ASSERT_EQ(file.OpenWrite(Path("keep.ini")), 0);
    CTVRSettingsNode root("root");
    root.Attributes().SetString("k", "v");
    EXPECT_EQ(file.WriteTree(root), 0);
    // After a successful write the stream is closed, and the file holds only the new text with the
    // default "\r\n".
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(Get("keep.ini"), "k=v\r\n");
    CTVRIniFile missing;
    // The folder does not exist, so OpenWrite already fails with the open code of CTVRFile.
    EXPECT_EQ(missing.OpenWrite(Path("no/such.ini")), -1201);
}

// Lines right at the reader's limit are written and read back, with either line end; one byte more is
// refused.
TEST_F(IniKeptFileTest, LongestLinesReadBack)
{
    for (const bool lineFeedOnly : {false, true}) {
        SCOPED_TRACE(lineFeedOnly ? "\\n" : "\\r\\n");
        // room is the number of bytes a line may hold before its line end: kMaxLineLength with
        // "\n", or one less with "\r\n".
        const std::int32_t room = CTVRIniFile::kMaxLineLength - (lineFeedOnly ? 0 : 1);
        CTVRSettingsNode root("root");
        // Each line below comes to exactly room bytes. "|Value|=" (8) plus room - 8. "k=" plus
        // room - 2. "q=" plus room - 4 markers quoted to room - 2. "[" and "]" around room - 2. A
        // key of room - 1 bytes plus "=" with an empty value.
        root.SetValue(Bytes(std::string(room - 8, 'n')));
        root.Attributes().SetString("k", Bytes(std::string(room - 2, 'v')));
        root.Attributes().SetString("q", Bytes(std::string(room - 4, '#')));
        CTVRSettingsNode* section = root.AddChild(Bytes(std::string(room - 2, 'S')));
        section->Attributes().SetString(Bytes(std::string(room - 1, 'k')), "");
        // The short section after the long lines shows that the reader goes on correctly past
        // them.
        root.AddChild("Last")->Attributes().SetString("k", "1");
        ASSERT_EQ(WriteTreeTo("long.ini", root, lineFeedOnly), 0);
        CTVRIniFile file;
        ASSERT_EQ(file.OpenRead(Path("long.ini")), 0);
        CTVRSettingsNode back;
        ASSERT_EQ(file.ReadTree(back, true, true), 0);
        EXPECT_TRUE(back == root);

        CTVRSettingsNode overValue("root");
        // One byte past the limit: room - 7 plus "|Value|=" is room + 1. Quoting room - 3 markers
        // gives room - 1, and with "q=" room + 1. Both are refused even by the memory writer.
        overValue.SetValue(Bytes(std::string(room - 7, 'n')));
        CTVRSettingsNode overAttribute("root");
        overAttribute.Attributes().SetString("q", Bytes(std::string(room - 3, '#')));
        for (const CTVRSettingsNode* over : {&overValue, &overAttribute}) {
            CTVRIniFile memory;
            memory.OpenMemoryWrite();
            EXPECT_EQ(memory.WriteTree(*over, lineFeedOnly), -1224);
        }
    }
}

// Texts for the random round trips, drawn from every byte value. Fitting texts keep to what the writer
// documents it takes: names without line breaks, "=", "|", character 29, comment markers, outer blanks or
// tabs, keys neither starting with "[" nor naming an include; values without line breaks; lines within
// the reader's limit. Any text may also break one of those rules.
class TextDraw {
public:
    explicit TextDraw(unsigned seed) : m_random(seed) {}

    // Draws from 0 to n inclusive, so Pick(1) is a coin toss.
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n)(m_random); }

    // Half of the bytes come from those the format gives a meaning, half from all 256.
    char Byte()
    {
        // Bytes that carry meaning in the format or in the readers: markers, quote, equals sign,
        // bar, brackets, backslash, blanks, line breaks, NUL, the group separator, a few bytes
        // above 127 and "i".
        static const char kMeaningful[] = {'#',  '/',  '"',  '=',  '|',    '[',    ']',    '\\',   ' ',
                                           '\t', '\r', '\n', '\0', '\x1D', '\x80', '\xFF', '\xE4', 'i'};
        if (Pick(1) == 0) return kMeaningful[Pick(static_cast<int>(sizeof kMeaningful) - 1)];
        return static_cast<char>(Pick(255));
    }

    // Any text keeps its line breaks now and then.
    std::string Value(bool fitting)
    {
        std::string out;
        // From 0 to 12 bytes. Line breaks survive only in a non-fitting draw, and then one time in
        // twelve.
        const int length = Pick(12);
        for (int i = 0; i < length; ++i) out += Byte();
        return KeepBreaks(fitting) ? out : WithoutBreaks(out);
    }
    // A value as long as a line may be: a stretch of one block of bytes drawn once from all 256.
    std::string LongValue(bool fitting, std::size_t length)
    {
        // Drawn once with a fixed seed, so every run and every test sees the same block. It is
        // 4096 bytes longer than a line may be, so an offset up to 4000 still leaves a full line's
        // length.
        static const std::string block = [] {
            std::mt19937 random(29);
            std::string bytes(CTVRIniFile::kMaxLineLength + 4096, '\0');
            for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
            return bytes;
        }();
        std::string out = block.substr(static_cast<std::size_t>(Pick(4000)), length);
        return KeepBreaks(fitting) ? out : WithoutBreaks(out);
    }

    // A name unique by its number.
    std::string Name(bool key, bool fitting, int number)
    {
        std::string out;
        const int length = Pick(8);
        for (int i = 0; i < length; ++i) {
            // Bytes that a fitting name may not hold become "q". A "/" directly after another "/"
            // does too, so "//" can never form.
            char c = Byte();
            if (c == '\r' || c == '\n' || c == '=' || c == '|' || c == '\x1D' || c == '#' ||
                (c == '/' && !out.empty() && out.back() == '/'))
                c = 'q';
            out += c;
        }
        // A leading blank or tab, and for keys a leading "[", would change how the line reads. The
        // number appended next ends every name with a digit, so a name never has trailing blanks
        // and never equals the include key.
        if (!out.empty() && (out.front() == ' ' || out.front() == '\t' || (key && out.front() == '[')))
            out.front() = 'q';
        out += std::to_string(number);
        // One non-fitting name in twelve is spoiled. Some spoils, such as wrapping with no blank
        // added or inserting a harmless byte, still leave a fitting name.
        if (!fitting && Pick(11) == 0) Spoil(out);
        return out;
    }

private:
    // Fitting texts never keep line breaks. Any other text keeps them one time in twelve.
    bool KeepBreaks(bool fitting) { return !fitting && Pick(11) == 0; }
    static std::string WithoutBreaks(std::string text)
    {
        std::replace(text.begin(), text.end(), '\r', 'q');
        std::replace(text.begin(), text.end(), '\n', 'q');
        return text;
    }

    void Spoil(std::string& name)
    {
        static const char* const kSpoilers[] = {"\r", "\n", "=", "|", "\x1D", "#", "//", "[", " ", "\t"};
        // Pick(3) yields 0 to 3, so the default branch, inserting one random byte, is reached as
        // the fourth choice.
        switch (Pick(3)) {
            case 0:
                name.insert(static_cast<std::size_t>(Pick(static_cast<int>(name.size()))),
                            kSpoilers[Pick(static_cast<int>(std::size(kSpoilers)) - 1)]);
                break;
            case 1:
                // Either spelling matches the include key, whose case the writer ignores.
                name = Pick(1) == 0 ? "Include" : "INCLUDE";
                break;
            case 2:
                name = (Pick(1) == 0 ? " " : "") + name + (Pick(1) == 0 ? "\t" : "");
                break;
            default:
                name.insert(static_cast<std::size_t>(Pick(static_cast<int>(name.size()))), 1,
                            static_cast<char>(Pick(255)));
                break;
        }
    }

    std::mt19937 m_random;
};

// A value for a line with key that leaves the line at most a few bytes short of the reader's limit when
// fitting, else a few bytes short or over.
std::size_t LongValueLength(TextDraw& draw, std::size_t key, bool fitting)
{
    // The bytes a value may take after the key and "=". For a key of 5 bytes, room is
    // kMaxLineLength - 6.
    const std::size_t room = static_cast<std::size_t>(CTVRIniFile::kMaxLineLength) - key - 1;
    // A fitting line keeps room for two quotes (or a blank) and the carriage return of "\r\n".
    if (fitting) return room - 3 - static_cast<std::size_t>(draw.Pick(8));
    // A non-fitting draw ranges from 4 bytes below room to 4 bytes above it, so quoting and the
    // carriage return push some lines over the limit and leave others within it.
    return room - 4 + static_cast<std::size_t>(draw.Pick(8));
}

// Random trees and lists: texts that keep to the writer's rules are always written and read back equal,
// with and without comment stripping and includes; any other text is written to a file and either reads
// back equal too or is refused (-1224) with the old file untouched.
TEST_F(IniKeptFileTest, RandomTreesReadBackEqualOrAreRefused)
{
    int written = 0;
    int refused = 0;
    for (unsigned seed = 1; seed <= 200; ++seed) {
        for (const bool fitting : {true, false}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << (fitting ? ", fitting" : ", any"));
            // Fitting and non-fitting draws of one seed use different seeds, so they draw
            // different texts.
            TextDraw draw(seed * 2 + (fitting ? 0 : 1));
            // Every 25th draw holds one value as long as a line may be.
            bool longPending = seed % 25 == 0;
            CTVRSettingsNode root("root");
            std::vector<CTVRSettingsNode*> nodes{&root};
            int number = 0;
            const int count = draw.Pick(8);
            for (int i = 0; i < count; ++i) {
                // Each new node hangs under a node drawn from those made so far, so trees of any
                // shape up to 8 children come out. The numbers in the names keep siblings apart.
                CTVRSettingsNode* parent =
                    nodes[static_cast<std::size_t>(draw.Pick(static_cast<int>(nodes.size()) - 1))];
                nodes.push_back(parent->AddChild(Bytes(draw.Name(false, fitting, number++))));
            }
            for (CTVRSettingsNode* node : nodes) {
                if (draw.Pick(1) == 0) node->SetValue(Bytes(draw.Value(fitting)));
                const int attributes = draw.Pick(3);
                for (int a = 0; a < attributes; ++a) {
                    const std::string key = draw.Name(true, fitting, number++);
                    const bool longValue = longPending;
                    longPending = false;
                    const std::string value =
                        longValue ? draw.LongValue(fitting, LongValueLength(draw, key.size(), fitting))
                                  : draw.Value(fitting);
                    node->Attributes().SetString(Bytes(key), Bytes(value));
                }
            }
            // Either line end is drawn for each tree.
            const bool lineFeedOnly = draw.Pick(1) == 0;
            std::string text;
            if (fitting) {
                std::int32_t result = 1;
                text = WriteTreeToMemory(root, &result, lineFeedOnly);
                ASSERT_EQ(result, 0);
            } else {
                PutOld("random.ini", "old\n");
                const FileState old = State("random.ini");
                const std::int32_t result = WriteTreeTo("random.ini", root, lineFeedOnly);
                if (result != 0) {
                    EXPECT_EQ(result, -1224);
                    EXPECT_TRUE(State("random.ini") == old);
                    ++refused;
                    continue;
                }
                text = Get("random.ini");
                ++written;
            }
            // A tree with no value, attribute or child anywhere writes nothing.
            if (text.empty()) {  // an empty file is an empty settings file
                EXPECT_EQ(Dump(root), "root");
                continue;
            }
            for (const bool strip : {true, false}) {
                for (const bool includes : {true, false}) {
                    SCOPED_TRACE(testing::Message() << "strip " << strip << ", includes " << includes);
                    CTVRSettingsNode back;
                    ASSERT_EQ(ReadTreeFrom(text, back, strip, includes), 0);
                    // The dumps are compared first so that a failure shows a readable difference;
                    // operator== then checks everything, names included.
                    EXPECT_EQ(Dump(back), Dump(root));
                    EXPECT_TRUE(back == root);
                }
            }
        }
    }
    // Texts that may break the rules reach both outcomes.
    EXPECT_GT(written, 10);
    EXPECT_GT(refused, 50);
}

TEST_F(IniKeptFileTest, RandomListsReadBackEqualOrAreRefused)
{
    int written = 0;
    int refused = 0;
    for (unsigned seed = 1; seed <= 200; ++seed) {
        for (const bool fitting : {true, false}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << (fitting ? ", fitting" : ", any"));
            TextDraw draw(seed * 2 + (fitting ? 0 : 1));
            // Every 25th draw holds one value as long as a line may be.
            bool longPending = seed % 25 == 0;
            // A few section paths that several variables share, and variables without a section.
            std::vector<CTVRString> groups{CTVRString()};
            int number = 0;
            const int groupCount = draw.Pick(3);
            for (int g = 0; g < groupCount; ++g) {
                CTVRString path;
                const int parts = 1 + draw.Pick(2);
                for (int p = 0; p < parts; ++p) {
                    if (p > 0) path += kSep;
                    path += Bytes(draw.Name(false, fitting, number++));
                }
                groups.push_back(path);
            }
            CTVRVariables list;
            const int count = draw.Pick(10);
            for (int i = 0; i < count; ++i) {
                const CTVRString& group =
                    groups[static_cast<std::size_t>(draw.Pick(static_cast<int>(groups.size()) - 1))];
                const std::string key = draw.Name(true, fitting, number++);
                const bool longValue = longPending;
                longPending = false;
                const std::string value =
                    longValue ? draw.LongValue(fitting, LongValueLength(draw, key.size(), fitting))
                              : draw.Value(fitting);
                // A variable in the empty group is just its key. Any other variable is its group
                // path, the separator and its key.
                list.SetString(group.IsEmpty() ? Bytes(key) : group + kSep + Bytes(key), Bytes(value));
            }
            const bool lineFeedOnly = draw.Pick(1) == 0;
            std::string text;
            if (fitting) {
                CTVRIniFile file;
                CTVRByteBuffer buffer;
                ASSERT_EQ(file.WriteVariablesToBuffer(list, buffer, lineFeedOnly), 0);
                text = Text(buffer);
            } else {
                PutOld("random.ini", "old\n");
                const FileState old = State("random.ini");
                const std::int32_t result = WriteListTo("random.ini", list, lineFeedOnly);
                if (result != 0) {
                    EXPECT_EQ(result, -1224);
                    EXPECT_TRUE(State("random.ini") == old);
                    ++refused;
                    continue;
                }
                text = Get("random.ini");
                ++written;
            }
            // A list with no variables writes nothing.
            if (text.empty()) {
                EXPECT_EQ(list.GetCount(), 0);
                continue;
            }
            // The writer puts each section's variables together, so only the order may differ.
            CTVRVariables sorted(list);
            sorted.SortByName();
            for (const bool strip : {true, false}) {
                for (const bool includes : {true, false}) {
                    SCOPED_TRACE(testing::Message() << "strip " << strip << ", includes " << includes);
                    CTVRVariables back;
                    ASSERT_EQ(ReadListFrom(text, back, strip, includes), 0);
                    back.SortByName();
                    EXPECT_EQ(Dump(back), Dump(sorted));
                    EXPECT_TRUE(back == sorted);
                }
            }
        }
    }
    EXPECT_GT(written, 10);
    EXPECT_GT(refused, 50);
}

}  // namespace
