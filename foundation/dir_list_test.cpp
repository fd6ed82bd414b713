/*
 * Tests the listing and the folder functions on a tree that SetUp builds under a temporary base
 * folder: six files, two nested folders and a link to a folder outside the tree. Each test lists
 * or changes that tree and checks paths, flags, depths, times and return values. Names collects
 * full paths in listing order, and Sorted makes them comparable where the file system's order does
 * not matter.
 */
#include "foundation/dir_list.h"

#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A private tree under TMPDIR:
//   a.kmd  b.TVD  c.txt  noext  sub/  sub/d.kmd  sub/deeper/  sub/deeper/e.kmd  link -> outside/
// and, beside it, outside/keep.kmd, which the tree reaches only through the link.
class DirListTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_Base = m_tmp.Path();
        m_Root = m_Base + "/tree";
        m_Outside = m_Base + "/outside";
        // ASSERT in SetUp stops the test when a folder cannot be made, so no test runs against a
        // partial tree.
        ASSERT_EQ(mkdir(m_Root.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(m_Outside.c_str(), 0700), 0);
        ASSERT_EQ(mkdir((m_Root + "/sub").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((m_Root + "/sub/deeper").c_str(), 0700), 0);
        for (const char* name : {"a.kmd", "b.TVD", "c.txt", "noext", "sub/d.kmd", "sub/deeper/e.kmd"}) {
            // Each file holds its own relative name, so a top-level file's size equals its name's
            // length: a.kmd holds 5 bytes.
            Write(m_Root + "/" + name, name);
        }
        Write(m_Outside + "/keep.kmd", "keep");
        // The link target is an absolute path beside the tree, so reaching keep.kmd needs the link
        // followed.
        ASSERT_EQ(symlink(m_Outside.c_str(), (m_Root + "/link").c_str()), 0);
    }

    static void Write(const std::string& path, const std::string& content)
    {
        std::ofstream out(path, std::ios::binary);
        out << content;
    }

    static std::vector<std::string> Names(const CTVRDirList& list)
    {
        std::vector<std::string> names;
        for (std::int32_t i = 0; i < list.GetCount(); ++i) {
            names.emplace_back(list.GetAt(i)->GetPath().View());
        }
        return names;
    }

    static std::vector<std::string> Sorted(std::vector<std::string> v)
    {
        std::sort(v.begin(), v.end());
        return v;
    }

    tvr::test::TempDir m_tmp{"dir_list"};
    std::string m_Base, m_Root, m_Outside;
};

}  // namespace

TEST_F(DirListTest, MasksDepthZeroFilesOnly)
{
    CTVRDirList list;
    // Two masks joined by ';'; ASCII case is ignored.
    list.List(m_Root.c_str(), "*.kmd;*.tvd", 0, false, true);
    EXPECT_EQ(list.GetDirectory(), (m_Root + "/").c_str());
    // Sorted because the file system decides the order. c.txt and noext match neither mask, and
    // b.TVD matches "*.tvd" through case folding.
    EXPECT_EQ(Sorted(Names(list)), (std::vector<std::string>{m_Root + "/a.kmd", m_Root + "/b.TVD"}));
    for (std::int32_t i = 0; i < list.GetCount(); ++i) {
        const CTVRDirEntry* e = list.GetAt(i);
        EXPECT_EQ(e->m_Directory, (m_Root + "/").c_str());
        EXPECT_EQ(e->m_Depth, 0);
        EXPECT_TRUE(e->IsFile());
        EXPECT_FALSE(e->IsDirectory());
        EXPECT_FALSE(e->TestFlag8());
        // Holds only at depth 0, where the stored content equals m_Name.
        EXPECT_EQ(e->m_Size, static_cast<std::uint64_t>(e->m_Name.GetLength()));  // content = name
    }
    // GetCount is one past the last valid index.
    EXPECT_EQ(list.GetAt(list.GetCount()), nullptr);
    EXPECT_EQ(list.GetAt(-1), nullptr);
    EXPECT_EQ(list.GetEntry(0), list.GetAt(0));

    // A file matching two masks is listed once; an empty mask text lists every file.
    list.List(m_Root.c_str(), "*.kmd;a.*", 0, false, true);
    EXPECT_EQ(Names(list), (std::vector<std::string>{m_Root + "/a.kmd"}));
    list.List(m_Root.c_str(), "", 0, false, true);
    EXPECT_EQ(list.GetMaskText(), "*");
    // The four top-level files; sub and link are directories and are excluded because
    // includeDirectories is false.
    EXPECT_EQ(list.GetCount(), 4);
}

TEST_F(DirListTest, DirectoriesPrecedeTheirContentsAndDepthIsBounded)
{
    CTVRDirList list;
    list.List(m_Root.c_str(), "*.kmd", 1, true, true);
    const std::vector<std::string> names = Names(list);
    auto position = [&](const std::string& path) {
        return std::find(names.begin(), names.end(), path) - names.begin();
    };
    // find yields the end when sub is missing, a position equal to the size, so the ASSERT stops
    // before the comparisons below use it.
    ASSERT_LT(position(m_Root + "/sub"), static_cast<long>(names.size()));
    EXPECT_LT(position(m_Root + "/sub"), position(m_Root + "/sub/d.kmd"));
    EXPECT_LT(position(m_Root + "/sub"), position(m_Root + "/sub/deeper"));
    // Depth 1 lists sub's contents but not those of sub/deeper; the linked folder is listed, not entered.
    EXPECT_EQ(Sorted(names), Sorted({m_Root + "/a.kmd", m_Root + "/sub", m_Root + "/sub/d.kmd",
                                     m_Root + "/sub/deeper", m_Root + "/link"}));
    for (std::int32_t i = 0; i < list.GetCount(); ++i) {
        const CTVRDirEntry* e = list.GetAt(i);
        std::string path(e->GetPath().View());
        // Depth 1 for every path under "/sub/", including sub/deeper itself; sub and link at the
        // top have depth 0.
        EXPECT_EQ(e->m_Depth, path.find("/sub/") != std::string::npos ? 1 : 0) << path;
        if (path == m_Root + "/link") {
            // The link reaches its folder through the followed stat, so it is a directory and also
            // carries the link flag.
            EXPECT_TRUE(e->IsDirectory());
            EXPECT_TRUE(e->IsSymbolicLink());
        }
    }

    // Sorting by the upper-cased path, both ways; RemoveAt closes the gap.
    list.Sort(false);
    std::vector<std::string> ascending = Names(list);
    // Under the upper-cased comparison, a.kmd's path comes before link, sub and the paths below
    // sub.
    EXPECT_EQ(ascending.front(), m_Root + "/a.kmd");
    list.Sort(true);
    std::vector<std::string> descending = Names(list);
    std::reverse(descending.begin(), descending.end());
    // The descending order is the exact reverse only because no two paths compare equal here.
    EXPECT_EQ(descending, ascending);
    const std::int32_t count = list.GetCount();
    list.RemoveAt(count);  // outside: nothing
    list.RemoveAt(0);
    EXPECT_EQ(list.GetCount(), count - 1);
    list.RemoveAll();
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(DirListTest, EntryTimesAreUtcFileTimes)
{
    struct timespec times[2] = {{1000000000, 0}, {1600000000, 0}};  // access, modification
    // The array holds access then modification time; flags 0 follows links, though a.kmd is a
    // plain file.
    ASSERT_EQ(utimensat(AT_FDCWD, (m_Root + "/a.kmd").c_str(), times, 0), 0);
    CTVRDirList list;
    list.List(m_Root.c_str(), "a.kmd", 0, false, true);
    ASSERT_EQ(list.GetCount(), 1);
    // 2020-09-13 12:26:40 UTC and 2001-09-09 01:46:40 UTC.
    EXPECT_EQ(list.GetAt(0)->m_LastWriteTime.days, CTVRTime(2020, 9, 13, 12, 26, 40).days);
    EXPECT_EQ(list.GetAt(0)->m_LastAccessTime.days, CTVRTime(2001, 9, 9, 1, 46, 40).days);
    // The copy constructor copies every field, so the copy yields the same path.
    CTVRDirEntry copy(*list.GetAt(0));
    EXPECT_EQ(copy.GetPath(), list.GetAt(0)->GetPath());
}

TEST_F(DirListTest, CreateCopyAndDeleteTrees)
{
    // A component that exists as a file stops the creation before anything is made.
    EXPECT_FALSE(CreateDirectoryTree((m_Root + "/a.kmd/x/y").c_str()));
    // Nothing was made, not even the first missing folder x.
    EXPECT_FALSE(DirectoryExists((m_Root + "/a.kmd/x").c_str()));
    EXPECT_TRUE(CreateDirectoryTree((m_Base + "/made/one/two").c_str()));
    // A trailing '/' is accepted by DirectoryExists.
    EXPECT_TRUE(DirectoryExists((m_Base + "/made/one/two/").c_str()));
    // A second call finds every prefix present and returns true without creating anything.
    EXPECT_TRUE(CreateDirectoryTree((m_Base + "/made/one/two").c_str()));  // existing: fine

    // The target folder copy does not exist yet; CopyDirectoryTree creates it before copying sub's
    // two levels.
    EXPECT_TRUE(CopyDirectoryTree((m_Root + "/sub").c_str(), (m_Base + "/copy").c_str()));
    EXPECT_TRUE(FileExistsNotDirectory((m_Base + "/copy/d.kmd").c_str()));
    EXPECT_TRUE(FileExistsNotDirectory((m_Base + "/copy/deeper/e.kmd").c_str()));
    EXPECT_FALSE(FileExistsNotDirectory((m_Base + "/copy/deeper").c_str()));

    // Deleting the tree removes the link, never the folder it points to.
    EXPECT_TRUE(DeleteDirectoryTree(m_Root.c_str()));
    EXPECT_FALSE(DirectoryExists(m_Root.c_str()));
    EXPECT_TRUE(FileExistsNotDirectory((m_Outside + "/keep.kmd").c_str()));
    // A second delete finds nothing, and rmdir on the missing folder fails, so the result is
    // false.
    EXPECT_FALSE(DeleteDirectoryTree(m_Root.c_str()));  // gone already
}

TEST_F(DirListTest, DeleteListedFilesAndMoveFileReplace)
{
    CTVRDirList list;
    // Masks without wildcards match whole names, so exactly c.txt and noext are listed.
    list.List(m_Root.c_str(), "*.txt;noext", 0, false, true);
    ASSERT_EQ(list.GetCount(), 2);
    DeleteListedFiles(list);
    EXPECT_FALSE(FileExistsNotDirectory((m_Root + "/c.txt").c_str()));
    EXPECT_FALSE(FileExistsNotDirectory((m_Root + "/noext").c_str()));

    // The target b.TVD exists, and the rename within one folder replaces it.
    EXPECT_TRUE(MoveFileReplace((m_Root + "/a.kmd").c_str(), (m_Root + "/b.TVD").c_str()));
    std::ifstream in(m_Root + "/b.TVD");
    std::string content;
    std::getline(in, content);
    // The first line read back is a.kmd's content, showing the moved file replaced the old one.
    EXPECT_EQ(content, "a.kmd");
    EXPECT_FALSE(FileExistsNotDirectory((m_Root + "/a.kmd").c_str()));
    // A missing source makes rename fail with ENOENT, not EXDEV, so false comes back without a
    // copy attempt.
    EXPECT_FALSE(MoveFileReplace((m_Root + "/missing").c_str(), (m_Root + "/b.TVD").c_str()));
}

TEST(DirFunctionsTest, FoldersAndDisks)
{
    CTVRString module = GetModuleDirectory();
    EXPECT_EQ(module.GetLastChar(), '/');
    EXPECT_TRUE(DirectoryExists(module));
    // The test program itself lies there, whatever the build named it.
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    EXPECT_TRUE(FileExistsNotDirectory(module + program.c_str()));

    EXPECT_EQ(NormalizeDirectoryPath(""), "./");
    // A backslash stays a plain character; only the missing '/' is appended.
    EXPECT_EQ(NormalizeDirectoryPath("a\\b"), "a\\b/");  // '\\' is a character of a folder's name
    EXPECT_EQ(NormalizeDirectoryPath("/x/"), "/x/");

    CTVRString temp = GetTempDirectory();
    EXPECT_FALSE(temp.IsEmpty());
    EXPECT_NE(temp.GetLastChar(), '/');
    EXPECT_TRUE(DirectoryExists(temp));
    EXPECT_FALSE(GetCurrentDirectoryPath().IsEmpty());

    EXPECT_GT(GetDiskTotalBytes(temp), 0u);
    EXPECT_LE(GetDiskFreeBytes(temp), GetDiskTotalBytes(temp));
    double percent = GetDiskFreePercent(temp);
    EXPECT_GE(percent, 0.0);
    EXPECT_LE(percent, 100.0);
    // statvfs fails on a missing path, the total is 0, and the percentage falls back to 100.
    EXPECT_EQ(GetDiskFreePercent("/no/such/volume/here"), 100.0);
    EXPECT_EQ(GetDiskTotalBytes("/no/such/volume/here"), 0u);

    // An empty folder text lists the current folder.
    CTVRDirList list;
    // An empty folder text lists the current folder as "./", with no mask applied to directories.
    list.List("", "*", 0, true, true);
    EXPECT_EQ(list.GetDirectory(), "./");
}
