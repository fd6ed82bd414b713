/*
 * Checks that the file chooser's texts follow whatever language the StandardTexts callback returns
 * when each chooser is built. The translator is installed once. For each row, the test switches
 * the captured language variable and constructs a fresh chooser. It then compares the places list,
 * the new-folder button and one system reason against that row's expected strings.
 */
#include "controls/standard_texts.h"

#include "platform/qt/file_chooser.h"
#include "tests/widget_application.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The file chooser's own words follow the program's language, as every other window's do.
TEST(StandardTexts, TheFileChooserSpeaksTheProgramsLanguage)
{
    tvr::test::EnsureWidgetApplication();
    int language = 0;
    tvr::controls::StandardTexts texts([&language] { return language; });
    QCoreApplication::installTranslator(&texts);
    struct Row {
        int language;
        QString places, home, newFolder, exists;
    };
    const Row rows[] = {
        {0, QStringLiteral("Orte"), QStringLiteral("Pers\u00F6nlicher Ordner"),
         QStringLiteral("Neuer Ordner"),
         QStringLiteral("Eine Datei oder ein Ordner dieses Namens besteht schon")},
        {1, QStringLiteral("Places"), QStringLiteral("Home"), QStringLiteral("New Folder"),
         QStringLiteral("File exists")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.language);
        language = row.language;
        tvr::platform::FileChooser chooser(tvr::platform::FileChooser::Mode::Open);
        EXPECT_EQ(chooser.Places()->accessibleName(), row.places);
        EXPECT_EQ(chooser.NewFolderButton()->accessibleName(), row.newFolder);
        EXPECT_EQ(chooser.NewFolderButton()->toolTip(), row.newFolder);
        // Item 0 is expected to be the home entry and is checked only when HOME is set. ASSERT_GT
        // keeps item(0) from being read on an empty list.
        if (std::getenv("HOME") != nullptr) {
            ASSERT_GT(chooser.Places()->count(), 0);
            EXPECT_EQ(chooser.Places()->item(0)->text(), row.home);
        }
        // The system's reasons, as the C library gives them in English.
        EXPECT_EQ(QCoreApplication::translate("FileChooser", "File exists"), row.exists);
    }
    // Removing the translator before texts goes out of scope keeps the application from holding a
    // pointer to a destroyed object.
    QCoreApplication::removeTranslator(&texts);
}

}  // namespace
