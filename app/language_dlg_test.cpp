#include "app/language_dlg.h"

#include "app/file_types_dlg.h"
#include "app/kalmoran_app.h"
#include "foundation/registry.h"
#include "tests/private_environment.h"
#include "tests/scripted_ui.h"
#include "tests/temp_dir.h"
#include "tests/widget_application.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// A click chooses at once; OK keeps the choice, Cancel, Escape and the close box bring back the language
// the dialog opened with.
TEST(LanguageDialog, OkKeepsTheChoiceEveryOtherEndTakesItBack)
{
    tvr::test::EnsureWidgetApplication();
    enum class End { Ok, Cancel, Escape, CloseBox };
    for (const End end : {End::Ok, End::Cancel, End::Escape, End::CloseBox}) {
        for (const std::int32_t start : {0, 1}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(end) << " from " << start);
            std::int32_t language = start;
            CTVRLanguageDialog dialog(&language);
            dialog.show();
            EXPECT_EQ(dialog.windowTitle(),
                      start == 0 ? QStringLiteral("Sprache") : QStringLiteral("Language"));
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
            QTest::mouseClick(other, Qt::LeftButton, {}, QPoint(4, other->height() / 2));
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
            EXPECT_EQ(language, end == End::Ok ? 1 - start : start);
        }
    }
}

TEST(SplashScreen, EndsByItsTimerAndIgnoresEscape)
{
    tvr::test::EnsureWidgetApplication();
    CSplashScreen splash;
    int requested = 0;
    std::function<void()> elapsed;
    splash.SetTimerStarter([&](int ms, std::function<void()> callback) {
        requested = ms;
        elapsed = std::move(callback);
    });
    splash.show();
    EXPECT_EQ(requested, 3000);
    QTest::keyClick(&splash, Qt::Key_Escape);
    splash.close();
    EXPECT_TRUE(splash.isVisible());
    EXPECT_FALSE(splash.IsEnded());
    ASSERT_TRUE(elapsed);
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
        m_app.SetUiServices(&m_ui);
    }
    bool DataFolderEmpty() const
    {
        const std::filesystem::path data(m_tmp.Path() + "/data");
        return !std::filesystem::exists(data) || std::filesystem::recursive_directory_iterator(data) ==
                                                     std::filesystem::recursive_directory_iterator();
    }

    tvr::test::TempDir m_tmp{"filetypes"};
    tvr::test::PrivateEnvironment m_env;
    tvr::test::ScriptedUi m_ui;
    CKalmoranApp m_app;
};

TEST_F(FileTypesDialogTest, UntickingAClearAssociationWritesNothingToTheDesktop)
{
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
    auto registered = [&data](const char* extension) {
        const std::string ext(extension);
        return std::filesystem::exists(data + "/applications/tovrin-" + ext + ".desktop") &&
               std::filesystem::exists(data + "/mime/packages/tovrin-" + ext + ".xml");
    };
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

}  // namespace
