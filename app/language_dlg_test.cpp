/*
 * Tests drive the language dialog, the splash screen and the file types dialog through real
 * widgets with QTest, then check what each leaves behind. The language tests read the caller's
 * variable and the dialog's controls, found by their ids. The splash test swaps in its own timer
 * starter, so the test decides when the time runs out. The file types tests each get a private
 * temporary folder and check the app's association flags, the files under that folder's data
 * directory and the message boxes the scripted UI recorded.
 */
#include "app/language_dlg.h"

#include "app/file_types_dlg.h"
#include "app/kalmoran_app.h"
#include "foundation/registry.h"
#include "tests/private_environment.h"
#include "tests/scripted_ui.h"
#include "tests/temp_dir.h"
#include "tests/widget_application.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// A click chooses at once; OK keeps the choice, Cancel, Escape and the close box bring back the language
// the dialog opened with.
TEST(LanguageDialog, OkKeepsTheChoiceEveryOtherEndTakesItBack)
{
    tvr::test::EnsureWidgetApplication();
    enum class End { Ok, Cancel, Escape, CloseBox };
    // Every way of ending the dialog is run from both starting languages, eight runs in all.
    for (const End end : {End::Ok, End::Cancel, End::Escape, End::CloseBox}) {
        for (const std::int32_t start : {0, 1}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(end) << " from " << start);
            std::int32_t language = start;
            CTVRLanguageDialog dialog(&language);
            dialog.show();
            EXPECT_EQ(dialog.windowTitle(),
                      start == 0 ? QStringLiteral("Sprache") : QStringLiteral("Language"));
            // Controls are found by the ids the dialog gave them: 8009 English, 8010 German, 2
            // Cancel, 1 OK.
            auto* english = dialog.Controls().GetAs<QRadioButton>(8009);
            auto* german = dialog.Controls().GetAs<QRadioButton>(8010);
            // Each language by its own name.
            EXPECT_EQ(english->text().remove(QLatin1Char('&')), QStringLiteral("English"));
            EXPECT_EQ(german->text().remove(QLatin1Char('&')), QStringLiteral("Deutsch"));
            EXPECT_EQ(english->isChecked(), start == 1);
            EXPECT_EQ(german->isChecked(), start == 0);
            auto* cancel = dialog.Controls().GetAs<QPushButton>(2);
            ASSERT_NE(cancel, nullptr);
            EXPECT_EQ(cancel->text().remove(QLatin1Char('&')),
                      start == 0 ? QStringLiteral("Abbrechen") : QStringLiteral("Cancel"));
            QAbstractButton* other = start == 0 ? english : german;
            // A radio button takes clicks only on its indicator and label, so the click lands near
            // the left edge rather than in the middle of a widget the layout may have stretched.
            QTest::mouseClick(other, Qt::LeftButton, {}, QPoint(4, other->height() / 2));
            // The click writes the caller's variable at once, before any button ends the dialog:
            // from 0 it is now 1.
            EXPECT_EQ(language, 1 - start);
            switch (end) {
                case End::Ok:
                    QTest::mouseClick(dialog.Controls().GetAs<QPushButton>(1), Qt::LeftButton);
                    break;
                case End::Cancel:
                    QTest::mouseClick(cancel, Qt::LeftButton);
                    break;
                case End::Escape:
                    QTest::keyClick(&dialog, Qt::Key_Escape);
                    break;
                case End::CloseBox:
                    dialog.close();
                    break;
            }
            EXPECT_TRUE(dialog.IsEnded());
            // With start 0 the variable holds 1 after OK and 0 after each other end, the value the
            // dialog saved when it was built.
            EXPECT_EQ(language, end == End::Ok ? 1 - start : start);
        }
    }
}

// The dialog opens with the keyboard on the language in use, its focus frame shown: the button's picture
// changes as Tab takes the keyboard on.
TEST(LanguageDialog, OpensOnTheLanguageInUseWithItsFocusFrame)
{
    tvr::test::EnsureWidgetApplication();
    for (const std::int32_t start : {0, 1}) {
        SCOPED_TRACE(start);
        std::int32_t language = start;
        CTVRLanguageDialog dialog(&language);
        dialog.show();
        dialog.activateWindow();
        // The focus frame is switched on in the dialog's event handler only once the window is
        // active, so the test waits for that before looking.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        QWidget* current = dialog.Controls().GetAs<QRadioButton>(start == 0 ? 8010 : 8009);
        EXPECT_EQ(QApplication::focusWidget(), current);
        // The picture is taken while the frame should be showing; Tab then moves focus away, and a
        // different picture proves the frame was drawn.
        const QImage framed = current->grab().toImage();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_NE(QApplication::focusWidget(), current);
        EXPECT_NE(current->grab().toImage(), framed) << "the focus frame is seen";
        // Rejecting ends this dialog before the next run builds its own.
        dialog.reject();
    }
}

TEST(SplashScreen, EndsByItsTimerAndIgnoresEscape)
{
    tvr::test::EnsureWidgetApplication();
    CSplashScreen splash;
    int requested = 0;
    std::function<void()> elapsed;
    // Keeping the callback instead of starting a timer lets the test call it when it chooses; the
    // length asked for must be kDurationMs.
    splash.SetTimerStarter([&](int ms, std::function<void()> callback) {
        requested = ms;
        elapsed = std::move(callback);
    });
    splash.show();
    EXPECT_EQ(requested, 3000);
    QTest::keyClick(&splash, Qt::Key_Escape);
    // Both the key and close() reach the empty OnCancel and OnOK overrides, so the splash stays
    // visible and not ended.
    splash.close();
    EXPECT_TRUE(splash.isVisible());
    EXPECT_FALSE(splash.IsEnded());
    ASSERT_TRUE(elapsed);
    // Calling the kept callback runs EndDialog(0), which hides the splash and sets its result to
    // 0.
    elapsed();
    EXPECT_TRUE(splash.IsEnded());
    EXPECT_FALSE(splash.isVisible());
    EXPECT_EQ(splash.result(), 0);
}

class FileTypesDialogTest : public ::testing::Test {
protected:
    FileTypesDialogTest() : m_env(m_tmp.Path(), {.clearLanguage = false})
    {
        tvr::test::EnsureWidgetApplication();
        // Message boxes go to m_ui, which records them in boxes, where the last test reads them.
        m_app.SetUiServices(&m_ui);
    }
    bool DataFolderEmpty() const
    {
        // A data folder that is missing counts as empty, as does one with no entries at any depth.
        const std::filesystem::path data(m_tmp.Path() + "/data");
        return !std::filesystem::exists(data) || std::filesystem::recursive_directory_iterator(data) ==
                                                     std::filesystem::recursive_directory_iterator();
    }

    // Declared before m_env so that it is built first; m_env is given its path in the constructor.
    tvr::test::TempDir m_tmp{"filetypes"};
    tvr::test::PrivateEnvironment m_env;
    tvr::test::ScriptedUi m_ui;
    CKalmoranApp m_app;
};

TEST_F(FileTypesDialogTest, UntickingAClearAssociationWritesNothingToTheDesktop)
{
    // Language 1 is English, so the box reads ".kmd Files".
    m_app.m_language = 1;
    CDialogOptions dialog(m_app);
    dialog.show();
    auto* kmd = dialog.Controls().GetAs<QCheckBox>(1119);
    EXPECT_EQ(kmd->text().remove(QLatin1Char('&')), QStringLiteral(".kmd Files"));
    EXPECT_FALSE(kmd->isChecked());
    dialog.accept();
    EXPECT_TRUE(DataFolderEmpty());
    EXPECT_FALSE(m_app.m_associations[0]);
    EXPECT_FALSE(m_app.m_associations[1]);
}

// The types are registered with the desktop of this system; the box around them says so and names no
// program of another system.
TEST_F(FileTypesDialogTest, TheTypesAreNamedAsTheDesktopsInBothLanguages)
{
    for (const std::int32_t language : {0, 1}) {
        SCOPED_TRACE(language);
        m_app.m_language = language;
        CDialogOptions dialog(m_app);
        dialog.show();
        const QString title = dialog.Controls().GetAs<QGroupBox>(1139)->title();
        EXPECT_TRUE(title.contains(QStringLiteral("Desktop"))) << title.toStdString();
        EXPECT_FALSE(title.contains(QStringLiteral("Windows"))) << title.toStdString();
        EXPECT_FALSE(title.contains(QStringLiteral("Explorer"))) << title.toStdString();
        dialog.reject();
    }
}

TEST_F(FileTypesDialogTest, TickingRegistersAndStoresTheFlag)
{
    CDialogOptions dialog(m_app);
    dialog.show();
    dialog.Controls().GetAs<QCheckBox>(1119)->setChecked(true);
    dialog.accept();
    EXPECT_TRUE(m_app.m_associations[0]);
    EXPECT_FALSE(m_app.m_associations[1]);
    EXPECT_FALSE(DataFolderEmpty());
    // A fresh app that loads the associations shows the flag was stored, not only set in m_app.
    CKalmoranApp reread;
    reread.LoadAssociations();
    EXPECT_TRUE(reread.m_associations[0]);

    // Cancel changes nothing.
    CDialogOptions cancelled(m_app);
    cancelled.show();
    cancelled.Controls().GetAs<QCheckBox>(1119)->setChecked(false);
    cancelled.reject();
    EXPECT_TRUE(m_app.m_associations[0]);
}

// The first box stands for .kmd and .tvd alike: ticking it makes the desktop open both with the program,
// unticking it takes both back; .qyr has a box of its own.
TEST_F(FileTypesDialogTest, TheFirstBoxRegistersTvdWithKmd)
{
    const std::string data = m_tmp.Path() + "/data";
    // A type counts as registered only when both its desktop entry and its MIME package file
    // exist.
    auto registered = [&data](const char* extension) {
        const std::string ext(extension);
        return std::filesystem::exists(data + "/applications/tovrin-" + ext + ".desktop") &&
               std::filesystem::exists(data + "/mime/packages/tovrin-" + ext + ".xml");
    };
    // The second run starts from what the first left, so the box must start opposite to the tick
    // wanted: unticked, then ticked.
    for (const bool tick : {true, false}) {
        SCOPED_TRACE(tick);
        CDialogOptions dialog(m_app);
        dialog.show();
        auto* kmd = dialog.Controls().GetAs<QCheckBox>(1119);
        ASSERT_NE(kmd->isChecked(), tick);
        QTest::mouseClick(kmd, Qt::LeftButton, {}, QPoint(4, kmd->height() / 2));
        ASSERT_EQ(kmd->isChecked(), tick);
        QTest::mouseClick(dialog.Controls().GetAs<QPushButton>(1), Qt::LeftButton);
        EXPECT_EQ(m_app.m_associations[0], tick);
        EXPECT_EQ(registered("kmd"), tick);
        EXPECT_EQ(registered("tvd"), tick);
        EXPECT_FALSE(registered("qyr"));
    }
}

// A desktop entry is UTF-8 text, so a program in a folder whose name is not cannot be named in one: ticking
// the types says so once, naming the folder, and nothing is written to the desktop. The test program runs
// itself again from such a folder, where the dialog is played as a user plays it.
TEST_F(FileTypesDialogTest, AProgramFolderThatIsNoTextIsToldByName)
{
    // The variable is set only in the copy spawned below; that copy plays the dialog and writes a
    // report instead of checking.
    if (const char* report = std::getenv("TVR_PROGRAM_FOLDER_REPORT")) {
        m_app.m_language = 1;
        CDialogOptions dialog(m_app);
        dialog.show();
        // Both boxes are ticked, and OK is pressed the way a user would.
        for (const int box : {1119, 1017}) {
            auto* check = dialog.Controls().GetAs<QCheckBox>(box);
            QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(4, check->height() / 2));
        }
        QTest::mouseClick(dialog.Controls().GetAs<QPushButton>(1), Qt::LeftButton);
        std::ofstream out(report);
        // The two flags are written with no space between them, so with neither set the parent
        // reads the one token "00".
        out << m_ui.boxes.size() << ' ' << DataFolderEmpty() << ' ' << m_app.m_associations[0]
            << m_app.m_associations[1] << '\n';
        for (const auto& box : m_ui.boxes) out << box.text << '\n';
        return;
    }
    const std::string folder = m_tmp.Path() + "/Messprogramm \xFF\xFE";
    std::filesystem::create_directories(folder);
    // The running test program is linked into the new folder, or copied if the link cannot be
    // made, so the copy runs from there.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    const std::string program = folder + "/" + self.filename().string();
    std::error_code error;
    std::filesystem::create_hard_link(self, program, error);
    if (error) std::filesystem::copy_file(self, program, error);
    ASSERT_FALSE(error) << error.message();

    const std::string report = m_tmp.Path() + "/report.txt";
    std::vector<std::string> environment;
    // The child gets this process's environment plus the variable that names the report file.
    for (char** variable = environ; *variable != nullptr; ++variable) environment.emplace_back(*variable);
    environment.push_back("TVR_PROGRAM_FOLDER_REPORT=" + report);
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    // The filter runs only this test in the child, so it takes the reporting branch and nothing
    // else.
    std::string filter = "--gtest_filter=FileTypesDialogTest.AProgramFolderThatIsNoTextIsToldByName";
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must exit normally with status 0, so its own run passed before its report is
    // trusted.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::ifstream in(report);
    std::size_t boxes = 0;
    bool dataEmpty = false;
    std::string flags;
    in >> boxes >> dataEmpty >> flags;
    std::stringstream rest;
    rest << in.rdbuf();
    const std::string told = rest.str();
    // One message, nothing under data and neither flag set: the refusal wrote nothing, and its
    // text names the folder and mentions registering.
    EXPECT_EQ(boxes, 1u) << told;
    EXPECT_TRUE(dataEmpty);
    EXPECT_EQ(flags, "00");
    EXPECT_NE(told.find("Messprogramm "), std::string::npos) << told;
    EXPECT_NE(told.find("register"), std::string::npos) << told;
}

}  // namespace
