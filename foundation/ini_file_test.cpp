#include "foundation/ini_file.h"

#include "tests/settings_file_fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace {

using namespace std::string_literals;
using tvr::test::BufferOf;
using tvr::test::Text;

const CTVRString kSep(static_cast<char>(29));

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
    if (file.OpenMemoryRead() != 0) return -1218;
    const std::int32_t result = file.ReadTree(root, strip, includes);
    EXPECT_EQ(file.GetIncludeDepth(), 0);
    return result;
}

std::string WriteTreeToMemory(const CTVRSettingsNode& node, std::int32_t* result)
{
    CTVRIniFile file;
    file.OpenMemoryWrite();
    *result = file.WriteTree(node, true);
    return Text(file.Buffer());
}

class IniFileTest : public tvr::test::FolderTest {
protected:
    IniFileTest() : FolderTest("ini") {}
};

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
        {"quoted marker stays", "k=\"a # b\"\nl=\"x\" // c\n", true, "root(k=\"a # b\";l=\"x\";)"},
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
        EXPECT_EQ(ReadTreeFrom(c.text, root, c.strip, false), 0);
        EXPECT_EQ(Dump(root), c.tree);
    }
}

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
    EXPECT_EQ(file.ReadVariables(variables, true, true), -1204);
    CTVRSettingsNode root;
    EXPECT_EQ(file.ReadTree(root, true, true), -1204);
    EXPECT_EQ(file.WriteTree(root), -1204);
    EXPECT_EQ(file.ReadVariablesFromBuffer(variables, CTVRByteBuffer(), true), -1218);

    variables.SetString("old", "1");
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
    for (const auto& s : strips) {
        SCOPED_TRACE(s.line);
        CTVRString line(s.line);
        CTVRIniFile::StripComment(line);
        EXPECT_EQ(line, s.stripped);
    }
    EXPECT_EQ(CTVRIniFile::QuoteIfComment("a#b"), "\"a#b\"");
    EXPECT_EQ(CTVRIniFile::QuoteIfComment("a//b"), "\"a//b\"");
    EXPECT_EQ(CTVRIniFile::QuoteIfComment("a/b"), "a/b");
    EXPECT_EQ(CTVRIniFile::GroupOf("A" + kSep + "B" + kSep + "k"), "A|B");
    EXPECT_EQ(CTVRIniFile::ValueNameOf("A" + kSep + "B" + kSep + "k"), "k");

    CTVRSettingsNode root;
    CTVRSettingsNode* b = CTVRIniFile::FindOrCreateSection(root, kSep + "A" + kSep + kSep + "B");
    EXPECT_EQ(CTVRIniFile::FindOrCreateSection(root, "A" + kSep + "B"), b);
    EXPECT_EQ(CTVRIniFile::FindOrCreateSection(root, ""), &root);
    EXPECT_EQ(Dump(root), "[A[B]]");
}

TEST_F(IniFileTest, IncludesAndTheirLimits)
{
    mkfifo(Sys("fifo").c_str(), 0600);
    Put("inc.ini", "[Inc]\nk=1\ninclude=" + Sys("inner.ini") + "\nlast=x");
    Put("inner.ini", "deep=2\n");
    Put("self.ini", "a=1\ninclude=" + Sys("self.ini") + "\nb=2\n");
    Put("one.ini", "[One]\ninclude=" + Sys("two.ini") + "\n");
    Put("two.ini", "t=2\ninclude=" + Sys("one.ini") + "\n");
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
    EXPECT_EQ(ReadTreeFrom("include=" + Sys("n0.ini") + "\n", root), 0);
    EXPECT_EQ(root.Attributes().GetCount(), CTVRIniFile::kMaxIncludeDepth);
    EXPECT_TRUE(root.Attributes().Exists("n15"));

    // The file being read cannot include itself either, and a disk file is left open at its start.
    CTVRIniFile file;
    ASSERT_EQ(file.OpenRead(Path("self.ini")), 0);
    EXPECT_EQ(file.ReadTree(root, true, true), 0);
    EXPECT_EQ(Dump(root), "root(a=1;b=2;)");
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.GetMode(), CTVRFile::kModeDisk);
    EXPECT_EQ(file.ReadTree(root, true, false), 0);
    EXPECT_EQ(Dump(root), "root(a=1;include=" + Sys("self.ini") + ";b=2;)");
}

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
    EXPECT_EQ(text,
              "|Value|=top\na=1\nhash=\"x#y\"\nn=-4\n"
              "\n[Display]\nFolder=C:\\data\\ \n"
              "\n[Display|Axis]\nColor=5\n"
              "\n[Empty]\n");
    CTVRSettingsNode back;
    ASSERT_EQ(ReadTreeFrom(text, back), 0);
    EXPECT_EQ(Dump(back),
              "root(a=1;hash=\"x#y\";n=-4;)\"top\"[Display(Folder=C:\\data\\;)[Axis(Color=5;)]Empty]");

    CTVRVariables variables;
    variables.SetString("G" + kSep + "a", "1");
    variables.SetString("top", "x");
    variables.SetString("H" + kSep + "I" + kSep + "b", "2//3");
    variables.SetString("G" + kSep + "c", "3");
    CTVRIniFile file;
    CTVRByteBuffer buffer;
    EXPECT_EQ(file.WriteVariablesToBuffer(variables, buffer), 0);
    EXPECT_EQ(Text(buffer), "top=x\r\n\r\n[G]\r\na=1\r\nc=3\r\n\r\n[H|I]\r\nb=\"2//3\"\r\n");
    CTVRVariables back2;
    EXPECT_EQ(file.ReadVariablesFromBuffer(back2, buffer, true), 0);
    EXPECT_EQ(Dump(back2), "top=x;G/a=1;G/c=3;H/I/b=\"2//3\";");
}

// A node's own value reads back as written, with and without comment stripping; only values that would
// not are written in quotes, every other one as it stands.
TEST(IniWrite, NodeValuesReadBackEqual)
{
    const struct {
        const char* label;
        CTVRString value;
        const char* line;  // the "|Value|" line written
    } cases[] = {
        {"plain", "top", "|Value|=top"},
        {"equals signs", "k=v=w", "|Value|=k=v=w"},
        {"lone equals", "=", "|Value|=="},
        {"inner quotes", "say \"hi\"", "|Value|=say \"hi\""},
        {"one quote", "\"", "|Value|=\""},
        {"trailing backslash", "C:\\data\\", "|Value|=C:\\data\\ "},
        {"hash", "a#b", "|Value|=\"a#b\""},
        {"slashes", "x // y", "|Value|=\"x // y\""},
        {"hash alone", "#", "|Value|=\"#\""},
        {"quote before the marker", "a\"#b", "|Value|=\"a\"#b\""},
        {"quoted marker", "\"a#b\"", "|Value|=\"\"a#b\"\""},
        {"whole value quoted", "\"plain\"", "|Value|=\"\"plain\"\""},
        {"two quotes", "\"\"", "|Value|=\"\"\"\""},
        {"leading blank", " lead", "|Value|=\" lead\""},
        {"trailing blanks", "trail \t", "|Value|=\"trail \t\""},
        {"blank and backslash", " C:\\", "|Value|=\" C:\\\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CTVRSettingsNode root("root");
        CTVRSettingsNode* child = root.AddChild("Child");
        child->SetValue(c.value);
        child->Attributes().SetString("k", "1");
        std::int32_t result = 1;
        const std::string text = WriteTreeToMemory(root, &result);
        ASSERT_EQ(result, 0);
        EXPECT_EQ(text, "\n[Child]\n" + std::string(c.line) + "\nk=1\n");
        for (const bool strip : {true, false}) {
            SCOPED_TRACE(strip ? "stripping comments" : "keeping comments");
            CTVRSettingsNode back;
            ASSERT_EQ(ReadTreeFrom(text, back, strip), 0);
            EXPECT_TRUE(back == root);
            ASSERT_EQ(back.GetChildCount(), 1);
            EXPECT_EQ(back.GetChild(0)->Value(), c.value);
        }
    }
    // An empty value writes no line and reads back empty.
    CTVRSettingsNode empty("root");
    empty.AddChild("Child");
    std::int32_t result = 1;
    EXPECT_EQ(WriteTreeToMemory(empty, &result), "\n[Child]\n");
}

// The reader takes the quotes off a node value only in the form the writer gives it; other "|Value|"
// lines, attributes and the flat list read as they stand.
TEST(IniRead, QuotedNodeValues)
{
    const struct {
        const char* label;
        const char* text;
        bool strip;
        const char* value;
    } cases[] = {
        {"quoted hash", "|Value|=\"a # b\"\n", true, "a # b"},
        {"quoted slashes, any case", "|VALUE| = \"x//y\"\n", true, "x//y"},
        {"quoted blanks", "|Value|=\"  pad  \"\n", true, "  pad  "},
        {"quote pairs inside", "|Value|=\"a\" # \"b\"\n", true, "a\" # \"b"},
        {"no stripping", "|Value|=\"a#b\"\n", false, "a#b"},
        {"comment after the quotes", "|Value|=\" x\" // c\n", true, " x"},
        {"quoted plain text stays quoted", "|Value|=\"plain\"\n", true, "\"plain\""},
        {"one quote stays", "|Value|=\"a#b\n", true, "\"a"},
        {"unquoted hash is a comment", "|Value|=a # b\n", true, "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CTVRSettingsNode root;
        ASSERT_EQ(ReadTreeFrom(c.text, root, c.strip), 0);
        EXPECT_EQ(root.Value(), CTVRString(c.value));
    }
    CTVRSettingsNode root;
    ASSERT_EQ(ReadTreeFrom("k=\"a#b\"\n", root, true), 0);
    EXPECT_EQ(Dump(root), "root(k=\"a#b\";)");
    CTVRIniFile file;
    CTVRVariables variables;
    ASSERT_EQ(file.ReadVariablesFromBuffer(variables, BufferOf("|Value|=\"a#b\"\n"), true), 0);
    EXPECT_EQ(Dump(variables), "|Value|=\"a#b\";");
}

TEST_F(IniFileTest, UnreadableTextsAreRefusedAndTheFileKept)
{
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
    };
    Put("keep.ini", "old");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CTVRVariables variables;
        variables.SetString(c.name, c.value);
        CTVRIniFile flat;
        ASSERT_EQ(flat.OpenWrite(Path("keep.ini")), 0);
        EXPECT_EQ(flat.WriteVariables(variables), -1224);
        flat.Close();
        EXPECT_EQ(Get("keep.ini"), "old");

        // The same texts as a tree: the section becomes a child node.
        CTVRSettingsNode root("root");
        CTVRString group = CTVRIniFile::GroupOf(c.name);
        CTVRSettingsNode* node = group.IsEmpty() ? &root : root.AddChild(group);
        node->Attributes().SetString(CTVRIniFile::ValueNameOf(c.name), c.value);
        std::int32_t result = 0;
        if (c.name.GetFirstChar() == 29) continue;  // an empty group is no node of its own
        EXPECT_EQ(WriteTreeToMemory(root, &result), "");
        EXPECT_EQ(result, -1224);
    }
    CTVRSettingsNode valueBreak("root");
    valueBreak.SetValue("a\nb");
    std::int32_t result = 0;
    WriteTreeToMemory(valueBreak, &result);
    EXPECT_EQ(result, -1224);

    // A good write replaces the file as a whole and closes the stream.
    CTVRIniFile file;
    ASSERT_EQ(file.OpenWrite(Path("keep.ini")), 0);
    CTVRSettingsNode root("root");
    root.Attributes().SetString("k", "v");
    EXPECT_EQ(file.WriteTree(root), 0);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(Get("keep.ini"), "k=v\r\n");
    CTVRIniFile missing;
    EXPECT_EQ(missing.OpenWrite(Path("no/such.ini")), -1201);
}

TEST(IniWrite, RandomTreesReadBackEqual)
{
    for (unsigned seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const auto pick = [&random](int n) { return std::uniform_int_distribution<int>(0, n)(random); };
        // Texts of bytes 1-255 within the format's limits: no line breaks, no outer blanks, no comment
        // markers; names without "=", "|" and the group separator, unique among siblings.
        const auto text = [&](bool name) {
            CTVRString out;
            const int n = (name ? 1 : 0) + pick(12);
            for (int i = 0; i < n; ++i) {
                char c = static_cast<char>(1 + pick(254));
                if (c == '\n' || c == '\r' || c == '#' || c == '/' || c == 29 ||
                    (name && (c == '=' || c == '|' || c == '[')))
                    c = 'q';
                out += c;
            }
            out.Trim();
            if (name && out.IsEmpty()) out = "e";
            return out;
        };
        CTVRSettingsNode root("root");
        std::vector<CTVRSettingsNode*> nodes{&root};
        const int count = pick(12);
        for (int i = 0; i < count; ++i) {
            CTVRSettingsNode* parent =
                nodes[static_cast<std::size_t>(pick(static_cast<int>(nodes.size()) - 1))];
            CTVRString name = text(true);
            name += static_cast<std::int32_t>(i);
            nodes.push_back(parent->AddChild(name));
        }
        for (CTVRSettingsNode* node : nodes) {
            if (pick(2) == 0) node->SetValue(text(false));
            const int attributes = pick(3);
            for (int a = 0; a < attributes; ++a) {
                node->Attributes().SetString(text(true), text(false));
            }
        }
        std::int32_t result = 1;
        const std::string written = WriteTreeToMemory(root, &result);
        ASSERT_EQ(result, 0);
        if (written.empty()) {
            EXPECT_EQ(Dump(root), "root");
            continue;
        }
        CTVRSettingsNode back;
        ASSERT_EQ(ReadTreeFrom(written, back, true, false), 0);
        EXPECT_EQ(Dump(back), Dump(root));
        EXPECT_TRUE(back == root);
    }
}

}  // namespace
