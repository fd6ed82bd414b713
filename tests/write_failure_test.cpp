// Every writer of the program against a disk that fills up part-way (a file-size limit in a forked
// child) and against a crash in the middle of a write (a child killed at chosen points): the writer
// reports the failure, the old file stays as it was, and nothing else is left in the folder (after a
// crash, at the latest once the next save has cleared it).
#include "formats/ascii_file.h"
#include "formats/ascii_options.h"
#include "formats/tvd_file.h"
#include "foundation/file.h"
#include "foundation/ini_file.h"
#include "foundation/picture_file.h"
#include "foundation/pixmap.h"
#include "foundation/settings_node.h"
#include "foundation/xml_file.h"
#include "model/channel.h"
#include "model/record.h"
#include "platform/atomic_file.h"
#include "platform/registry_store.h"
#include "tests/child_process.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using tvr::test::FileText;
using tvr::test::NamesIn;
using tvr::test::PutFileText;

// The name our writer gives a temporary file beside FILE: ".FILE." six letters or digits ".tvrsave".
bool IsOurTemporaryName(const std::string& name, const std::string& file)
{
    const std::string head = "." + file + ".";
    const std::string tail = ".tvrsave";
    if (name.size() != head.size() + 6 + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(head.size()),
                       name.end() - static_cast<std::ptrdiff_t>(tail.size()), [](char ch) {
                           return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') ||
                                  (ch >= 'A' && ch <= 'Z');
                       });
}

const std::string kOld = "the old file\r\n";

// A record of `channels` channels of `samples` samples each.
std::unique_ptr<CTVRRecord> MakeRecord(std::uint32_t channels, std::uint32_t samples)
{
    auto record = std::make_unique<CTVRRecord>();
    CTVRChannelList& list = record->GetChannels();
    for (std::uint32_t c = 0; c < channels; ++c) {
        CTVRChannel& ch = *list.GetAt(static_cast<std::uint32_t>(list.AddNew()));
        ch.m_name = ("Channel " + std::to_string(c)).c_str();
        ch.m_unit = "V";
        ch.m_startTime = CTVRTime(2023, 3, 15, 10, 0, 0.0);
        ch.m_dx = 0.001;
        double* y = ch.BeginAppend(samples);
        for (std::uint32_t i = 0; i < samples; ++i) y[i] = 20.0 * (c + 1) + 5.0 * std::sin(i * 0.001 + c);
        ch.CommitAppend(samples);
    }
    return record;
}

bool WriteRecording(CTVRRecord& record, const std::string& path)
{
    CTVRTvdFile file;
    std::int32_t result = file.CreateAtomic(path.c_str());
    if (result == 0) result = file.WriteRecord(record);
    if (result == 0) result = file.CommitAtomic();
    file.Close();
    return result == 0;
}

bool WriteCsv(const CTVRRecord& record, const std::string& path)
{
    CAsciiOptions options;
    options.Format = CAsciiOptions::kFormatCsvTime;
    options.FractionTime = 3;
    CAsciiFile file;
    std::int32_t result = file.Open(path.c_str());
    if (result == 0) result = file.WriteRecord(record, options, nullptr);
    const std::int32_t closed = file.Close();
    return result == 0 && closed == 0;
}

CTVRSettingsNode MakeTree()
{
    CTVRSettingsNode root(CTVRString("Settings"));
    for (int i = 0; i < 100; ++i) {
        CTVRSettingsNode* child = root.AddChild(CTVRString(("Entry" + std::to_string(i)).c_str()));
        child->SetValue(CTVRString(("value number " + std::to_string(i)).c_str()));
    }
    return root;
}

struct Writer {
    const char* name;
    const char* file;
    // Writes the file (several kilobytes); true when the writer reports success.
    std::function<bool(const std::string& path)> write;
    const char* kept = nullptr;  // a file the writer keeps beside its own on purpose (a lock file)
    std::string old = kOld;      // what the file holds before (a store that can be read as it is)
};

class WriteFailureTest : public ::testing::Test {
protected:
    static constexpr std::uint64_t kLimit = 1024;

    std::vector<Writer> Writers()
    {
        return {
            {"recording", "r.kmd", [this](const std::string& p) { return WriteRecording(*m_record, p); }},
            {"CSV export", "r.csv", [this](const std::string& p) { return WriteCsv(*m_record, p); }},
            {"dump", "r.txt",
             [this](const std::string& p) {
                 CTVRTvdFile source;
                 if (source.OpenRead(m_source.c_str()) != 0) return false;
                 const bool ok = source.Dump(p.c_str(), false) == 0;
                 source.Close();
                 return ok;
             }},
            {"XML", "s.xml",
             [](const std::string& p) {
                 CTVRXmlFile file;
                 return file.OpenWrite(p.c_str()) == 0 && file.WriteTree(MakeTree()) == 0;
             }},
            {"INI", "s.ini",
             [](const std::string& p) {
                 CTVRIniFile file;
                 return file.OpenWrite(p.c_str()) == 0 && file.WriteTree(MakeTree()) == 0;
             }},
            {"picture", "p.bmp",
             [](const std::string& p) {
                 CTVRPixmap picture;
                 return picture.Create(64, 64) && SavePictureFile(p.c_str(), picture, TVR_PICTURE_BMP) == 0;
             }},
            {"registry", "registry.reg",
             [](const std::string& p) {
                 const tvr::platform::RegistryStore store(p);
                 return store.SetText(tvr::platform::RegistryRoot::CurrentUser, "Software\\Test", "Text",
                                      std::string(4000, 'v'));
             },
             "registry.reg.lock", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Test]\n\"Old\"=\"1\"\n"},
            {"whole buffer", "b.csv",
             [](const std::string& p) {
                 const std::string text(5000, 'x');
                 return WriteFileAtomically(p.c_str(), text.data(), text.size()) == 0;
             }},
            {"copy", "c.bin",
             [this](const std::string& p) { return CopyDiskFile(m_source.c_str(), p.c_str(), true) == 0; }},
        };
    }

    void SetUp() override
    {
        m_record = MakeRecord(30, 200);
        m_source = m_sources.Path() + "/source.kmd";
        ASSERT_TRUE(WriteRecording(*m_record, m_source));
    }

    tvr::test::TempDir m_sources{"sources"};
    std::unique_ptr<CTVRRecord> m_record;
    std::string m_source;
};

// A disk that fills up part-way: with the file-size limit every write past it fails with EFBIG.
TEST_F(WriteFailureTest, AFullDiskKeepsTheOldFileAndLeavesNothingBehind)
{
    for (const bool anonymous : {true, false}) {
        tvr::platform::UseAnonymousFiles(anonymous);
        for (const Writer& writer : Writers()) {
            SCOPED_TRACE(std::string(writer.name) + (anonymous ? "" : ", named temporary file"));
            tvr::test::TempDir dir;
            const std::string path = dir.Path() + "/" + writer.file;
            PutFileText(path, writer.old);
            std::set<std::string> names = {writer.file};
            if (writer.kept != nullptr) names.insert(writer.kept);
            const std::string found = tvr::test::RunInChild([&] {
                if (!tvr::test::LimitFileSize(kLimit)) return std::string("no limit");
                return writer.write(path) ? std::string("reported success") : std::string();
            });
            EXPECT_EQ(found, "");
            EXPECT_EQ(NamesIn(dir.Path()), names);
            EXPECT_EQ(FileText(path), writer.old);

            // Without the limit the same writer succeeds with more than the limit: the failure above
            // came part-way through the write.
            EXPECT_TRUE(writer.write(path));
            EXPECT_EQ(NamesIn(dir.Path()), names);
            EXPECT_GT(FileText(path).size(), kLimit);
        }
    }
    tvr::platform::UseAnonymousFiles(true);
}

// A crash in the middle of a large export or recording, or between the steps that put the finished file
// in place: the child dies when its file reaches a chosen size (a spread over the whole write) and at
// each step of the commit. Then the target is the old file, unchanged, or the whole new file; anything
// else in the folder is one hidden file of the writer's own form, and the next save into the folder,
// of another file, removes it.
TEST_F(WriteFailureTest, AKilledWriteKeepsTheOldFileAndTheNextSaveClearsWhatItLeft)
{
    using tvr::platform::CommitStep;
    const auto big = MakeRecord(4, 20000);
    struct Case {
        const char* name;
        const char* file;
        std::function<bool(const std::string&)> write;
    };
    const Case cases[] = {
        {"CSV export", "big.csv", [&](const std::string& p) { return WriteCsv(*big, p); }},
        {"recording", "big.kmd", [&](const std::string& p) { return WriteRecording(*big, p); }},
    };
    struct Kill {
        double share = 0.0;  // of the file's size, when no step is given
        const CommitStep* step = nullptr;
    };
    static const CommitStep kNamed = CommitStep::Named;
    static const CommitStep kReplaced = CommitStep::Replaced;
    static const CommitStep* s_killAt = nullptr;
    const Kill kills[] = {{0.0},  {1e-9},     {0.25},         {0.5},
                          {0.75}, {0.999999}, {0.0, &kNamed}, {0.0, &kReplaced}};
    for (const bool anonymous : {true, false}) {
        tvr::platform::UseAnonymousFiles(anonymous);
        for (const Case& c : cases) {
            tvr::test::TempDir dir;
            const std::string path = dir.Path() + "/" + c.file;
            const std::string next = dir.Path() + "/next-" + c.file;
            ASSERT_TRUE(c.write(path));
            const std::string written = FileText(path);
            ASSERT_GT(written.size(), 100000u);
            for (const Kill& kill : kills) {
                const std::uint64_t size = kill.step != nullptr
                                               ? written.size()
                                               : static_cast<std::uint64_t>(kill.share * written.size());
                SCOPED_TRACE(std::string(c.name) + (anonymous ? "" : ", named temporary file") + ", killed " +
                             (kill.step == nullptr   ? "at byte " + std::to_string(size)
                              : *kill.step == kNamed ? "once named"
                                                     : "once replaced"));
                PutFileText(path, kOld);
                const pid_t child = ::fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    if (kill.step != nullptr) {
                        s_killAt = kill.step;
                        tvr::platform::SetCommitHook([](CommitStep step) {
                            if (step == *s_killAt) ::kill(::getpid(), SIGKILL);
                        });
                    } else if (!tvr::test::KillAtFileSize(size)) {
                        ::_exit(2);
                    }
                    c.write(path);
                    ::_exit(0);
                }
                int status = 0;
                ASSERT_EQ(::waitpid(child, &status, 0), child);
                ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

                std::set<std::string> left = NamesIn(dir.Path());
                const bool replaced = kill.step != nullptr && *kill.step == kReplaced;
                EXPECT_TRUE(FileText(path) == (replaced ? written : kOld));
                ASSERT_EQ(left.erase(c.file), 1u);
                // Only a file that was written in the open, or named once complete, leaves its name.
                const bool named = kill.step != nullptr ? !replaced : !anonymous;
                ASSERT_EQ(left.size(), named ? 1u : 0u);
                if (named) {
                    EXPECT_TRUE(IsOurTemporaryName(*left.begin(), c.file)) << *left.begin();
                    if (kill.step != nullptr) {
                        EXPECT_TRUE(FileText(dir.Path() + "/" + *left.begin()) == written);
                    }
                }

                ASSERT_TRUE(c.write(next));
                EXPECT_EQ(NamesIn(dir.Path()),
                          (std::set<std::string>{c.file, "next-" + std::string(c.file)}));
                EXPECT_TRUE(FileText(path) == (replaced ? written : kOld));
                EXPECT_TRUE(FileText(next) == written);
                std::filesystem::remove(next);
            }
        }
    }
    tvr::platform::UseAnonymousFiles(true);
}

}  // namespace
