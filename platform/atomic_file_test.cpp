/*
 * Checks AtomicFile in both of its modes: every parameterized test runs once with anonymous files
 * and once with the named fallback, chosen by UseAnonymousFiles before any file is opened. Each
 * test gets a fresh folder of its own. Most checks compare the folder's full listing with the
 * names expected, so any hidden temporary file left behind fails them. A separate unparameterized
 * test checks ReplacementMode against the process's creation mask.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using tvr::platform::AtomicFile;

// The parameter chooses the writing mode: true for anonymous files, false for the named fallback.
class AtomicFileTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        // TMPDIR is used only when it is an absolute path; mkdtemp replaces the six X characters
        // in place, so pattern holds the new folder's path afterwards.
        std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/atomic-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        // Set before any Open, since the switch affects only files opened afterwards.
        tvr::platform::UseAnonymousFiles(GetParam());
    }
    void TearDown() override
    {
        // Restores anonymous files so the mode does not carry over into the next test.
        tvr::platform::UseAnonymousFiles(true);
        fs::remove_all(m_dir);
    }

    std::string PathOf(const std::string& name) const { return m_dir + "/" + name; }
    // Lists every entry, hidden ones included, which is how the tests see leftover temporary
    // files.
    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_dir))
            names.insert(entry.path().filename().string());
        return names;
    }
    static std::string Contents(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void Put(const std::string& name, const std::string& text, unsigned mode) const
    {
        // The temporary stream is flushed and closed at the end of this statement, so the file
        // exists with its text before chmod runs.
        std::ofstream(PathOf(name), std::ios::binary) << text;
        ::chmod(PathOf(name).c_str(), mode);
    }
    // A single write call; a short write counts as failure.
    static bool WriteText(AtomicFile& file, const std::string& text)
    {
        return ::write(file.Descriptor(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    std::string m_dir;
};

// The anonymous file has no name until the commit; the named fallback has one hidden temporary name.
TEST_P(AtomicFileTest, ReplacesTheTargetAndLeavesNothingElse)
{
    Put("data.csv", "old", 0640);
    AtomicFile file;
    ASSERT_TRUE(file.Open(PathOf("data.csv")));
    EXPECT_EQ(file.IsAnonymous(), GetParam());
    ASSERT_TRUE(WriteText(file, "new contents"));
    // Anonymous: only data.csv is listed; named fallback: data.csv plus its hidden temporary file.
    // Either way the target still holds the old text.
    EXPECT_EQ(Names().size(), GetParam() ? 1u : 2u);
    EXPECT_EQ(Contents(PathOf("data.csv")), "old");
    // ReplacementMode reads 0640 from the existing target, which the stat below then expects on
    // the new file.
    ASSERT_TRUE(file.Commit(tvr::platform::ReplacementMode(PathOf("data.csv"))));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(Names(), std::set<std::string>{"data.csv"});
    EXPECT_EQ(Contents(PathOf("data.csv")), "new contents");
    struct stat st {};
    ASSERT_EQ(::stat(PathOf("data.csv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);  // the replaced file's permissions stay
}

TEST_P(AtomicFileTest, DiscardAndDestructionLeaveTheOldFile)
{
    Put("data.csv", "old", 0644);
    {
        // Leaves its scope uncommitted, so its destructor has to discard it.
        AtomicFile dropped;
        ASSERT_TRUE(dropped.Open(PathOf("data.csv")));
        ASSERT_TRUE(WriteText(dropped, "half"));
    }
    AtomicFile discarded;
    ASSERT_TRUE(discarded.Open(PathOf("data.csv")));
    ASSERT_TRUE(WriteText(discarded, "half"));
    discarded.Discard();
    // Commit after Discard fails because the object is no longer open.
    EXPECT_FALSE(discarded.Commit(0644));
    EXPECT_EQ(Names(), std::set<std::string>{"data.csv"});
    EXPECT_EQ(Contents(PathOf("data.csv")), "old");
}

TEST_P(AtomicFileTest, WithoutReplaceAnExistingTargetStays)
{
    Put("taken", "old", 0644);
    AtomicFile onto;
    ASSERT_TRUE(onto.Open(PathOf("taken")));
    ASSERT_TRUE(WriteText(onto, "new"));
    // With replace false, an existing target makes the commit fail and keeps its old text.
    EXPECT_FALSE(onto.Commit(0644, false));
    EXPECT_EQ(Contents(PathOf("taken")), "old");

    AtomicFile fresh;
    ASSERT_TRUE(fresh.Open(PathOf("free")));
    ASSERT_TRUE(WriteText(fresh, "new"));
    // The target does not exist, so the commit succeeds and the mode given is applied as is.
    ASSERT_TRUE(fresh.Commit(0600, false));
    EXPECT_EQ(Names(), (std::set<std::string>{"free", "taken"}));
    EXPECT_EQ(Contents(PathOf("free")), "new");
    struct stat st {};
    ASSERT_EQ(::stat(PathOf("free").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// The temporary name is longer than the target's; a target whose name takes all a folder allows (255
// bytes of UTF-8) is written all the same.
TEST_P(AtomicFileTest, TargetsOfTheLongestNamesAreWritten)
{
    std::string umlauts;
    // 127 two-byte sequences plus the 'y' make 255 bytes, as do the two-byte start plus 253 'b's
    // of the second name.
    for (int i = 0; i < 127; ++i) umlauts += "\xc3\xbc";
    for (const std::string& name :
         {std::string(255, 'a'), "\xc3\xa4" + std::string(253, 'b'), umlauts + "y"}) {
        SCOPED_TRACE(name.size());
        ASSERT_EQ(name.size(), 255u);
        Put(name, "old", 0644);
        AtomicFile file;
        ASSERT_TRUE(file.Open(PathOf(name)));
        ASSERT_TRUE(WriteText(file, "new"));
        ASSERT_TRUE(file.Commit(tvr::platform::ReplacementMode(PathOf(name))));
        EXPECT_EQ(Contents(PathOf(name)), "new");
        // Only the target remains; it is removed before the next name is tried, so each check sees
        // exactly one file.
        EXPECT_EQ(Names(), std::set<std::string>{name});
        fs::remove(PathOf(name));
    }
}

TEST_P(AtomicFileTest, CommitsUnderFreshNames)
{
    const std::string prefix = PathOf("store.damaged-");
    std::set<std::string> made;
    for (int i = 0; i < 3; ++i) {
        AtomicFile file;
        // The prefix path itself is given as the target; the committed name is the prefix followed
        // by six characters, checked below.
        ASSERT_TRUE(file.Open(prefix));
        ASSERT_TRUE(WriteText(file, "copy " + std::to_string(i)));
        const std::string name = file.CommitUnderNewName(prefix, 0600);
        ASSERT_EQ(name.rfind(prefix, 0), 0u) << name;
        EXPECT_EQ(name.size(), prefix.size() + 6);
        EXPECT_EQ(Contents(name), "copy " + std::to_string(i));
        made.insert(fs::path(name).filename().string());
    }
    // The folder holds exactly the committed files and nothing hidden.
    EXPECT_EQ(Names(), made);
}

// What a killed writer left (a hidden file of the writer's form that nobody holds) goes with the next
// file written into the folder. Nothing else goes: not another program's hidden file of a like name, not
// a file of our form that a live writer holds (another write in progress, or one between naming its
// finished file and the rename), not a folder or a link of that form.
TEST_P(AtomicFileTest, TheNextWriteRemovesOnlyWhatAKilledWriterLeft)
{
    Put("data.csv", "old", 0644);
    // Both follow the writer's form: a dot, a name, a dot, six letters or digits and the .tvrsave
    // suffix. The second has no matching target in the folder and is still removed.
    const std::set<std::string> stale = {".data.csv.A1b2C3.tvrsave", ".r.kmd.zzzzzz.tvrsave"};
    for (const std::string& name : stale) Put(name, "left by a killed writer", 0600);
    // Each differs from that form in one way: no suffix, five characters, no leading dot, text
    // after the suffix, a '-' among the six. Otherwise it is locked, a symbolic link or a folder.
    const std::set<std::string> foreign = {".data.csv.A1b2C3",         ".data.csv.A1b2C.tvrsave",
                                           "data.csv.A1b2C3.tvrsave",  ".data.csv.A1b2C3.tvrsave~",
                                           ".data.csv.A1-2C3.tvrsave", ".held.csv.H1h2H3.tvrsave",
                                           ".link.csv.Q1w2E3.tvrsave", ".dir.csv.R4t5Y6.tvrsave"};
    for (const std::string& name : foreign) {
        if (name.rfind(".link", 0) == 0)
            ASSERT_EQ(::symlink("data.csv", PathOf(name).c_str()), 0);
        else if (name.rfind(".dir", 0) == 0)
            fs::create_directory(PathOf(name));
        else
            Put(name, "someone else's", 0600);
    }
    // The exclusive flock on this descriptor stands in for a live writer holding its hidden file.
    const int held = ::open(PathOf(".held.csv.H1h2H3.tvrsave").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    // live is opened before other, so in the named mode its own hidden file already exists when
    // other's Open clears stale files, and it must survive that.
    AtomicFile live;
    ASSERT_TRUE(live.Open(PathOf("data.csv")));
    ASSERT_TRUE(WriteText(live, "written meanwhile"));
    AtomicFile other;
    ASSERT_TRUE(other.Open(PathOf("other.csv")));
    ASSERT_TRUE(WriteText(other, "other"));
    ASSERT_TRUE(other.Commit(0644));
    ASSERT_TRUE(live.Commit(0644));
    ::close(held);

    std::set<std::string> expected = foreign;
    expected.insert({"data.csv", "other.csv"});
    EXPECT_EQ(Names(), expected);
    EXPECT_EQ(Contents(PathOf("data.csv")), "written meanwhile");
    // A foreign file keeps its contents, not only its name.
    EXPECT_EQ(Contents(PathOf(".data.csv.A1b2C3")), "someone else's");
}

TEST_P(AtomicFileTest, AMissingFolderFailsWithNothingMade)
{
    AtomicFile file;
    EXPECT_FALSE(file.Open(PathOf("absent/data.csv")));
    EXPECT_FALSE(file.IsOpen());
    // An empty target fails as well.
    EXPECT_FALSE(file.Open(""));
    // Neither failed Open created anything in the folder.
    EXPECT_TRUE(Names().empty());
}

TEST(AtomicFileMode, NewFilesFollowTheCreationMask)
{
    // With mask 027 the default 0666 loses group write and all bits for others: 0666 & ~027 =
    // 0640. The path cannot exist, so the mask branch is taken.
    const mode_t old = ::umask(027);
    EXPECT_EQ(tvr::platform::ReplacementMode("/nonexistent-folder/x", 0666), 0640u);
    ::umask(old);
}

INSTANTIATE_TEST_SUITE_P(Kinds, AtomicFileTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Names the two instances Anonymous and Named after the parameter.
                             return info.param ? std::string("Anonymous") : std::string("Named");
                         });

}  // namespace
