/*
 * Checks QtTranslations, whose language callback is read on every call, so one translator switches
 * between German and no answer from row to row. The first test needs Qt's installed German
 * catalogue. The second points each translator at a fresh temporary folder whose catalogue is
 * missing or unusable. A null QString result means no answer, so Qt falls back to its source text.
 */
#include "controls/qt_translations.h"

#include "tests/temp_dir.h"
#include "tests/widget_application.h"

#include <QCoreApplication>
#include <QString>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using tvr::controls::QtTranslations;

// Needs Qt's German translations of its own texts (qtbase_de.qm), which scripts/install-deps.sh installs.
TEST(QtTranslations, AnswersInGermanOnlyWhileTheLanguageIsGerman)
{
    int language = 0;
    // The lambda reads language by reference, so assigning it in the loop switches the
    // translator's answer.
    const QtTranslations texts([&language] { return language; });
    struct Row {
        const char* name;
        int language;
        const char* context;
        const char* source;
        QString expected;  // null: no answer, Qt keeps its English text
    };
    const Row rows[] = {
        {"file chooser in German", 0, "QFileDialog", "Look in:", QStringLiteral("Suchen in:")},
        {"page set-up in German", 0, "QPageSetupWidget", "Portrait", QStringLiteral("Hochformat")},
        {"unknown text", 0, "QFileDialog", "No such text in Qt", QString()},
        {"switched to English", 1, "QFileDialog", "Look in:", QString()},
        {"back to German", 0, "QFileDialog", "Look in:", QStringLiteral("Suchen in:")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        language = row.language;
        const QString answer = texts.translate(row.context, row.source);
        EXPECT_EQ(answer, row.expected);
        // Checked apart from the text because QString compares a null and an empty string as
        // equal.
        EXPECT_EQ(answer.isNull(), row.expected.isNull());
    }
}

TEST(QtTranslations, WithoutAUsableFileQtKeepsItsEnglishTexts)
{
    tvr::test::EnsureWidgetApplication();
    struct Row {
        const char* name;
        const char* content;  // null: no qtbase_de.qm at all
    };
    const Row rows[] = {
        {"missing", nullptr},
        {"empty", ""},
        {"not a translation file", "qtbase_de: plain text, not a compiled catalogue\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        tvr::test::TempDir folder;
        // The temporary stream writes and closes at the end of this statement, before the
        // translator reads the folder.
        if (row.content != nullptr) std::ofstream(folder.Path() + "/qtbase_de.qm") << row.content;
        // A new translator per row, so its once-only load reads this row's file.
        QtTranslations texts([] { return 0; }, QString::fromStdString(folder.Path()));
        EXPECT_TRUE(texts.translate("QFileDialog", "Look in:").isNull());
        QCoreApplication::installTranslator(&texts);
        // With no German answer, Qt's lookup returns the source text itself.
        EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
        // Removed before texts is destroyed at the end of the iteration.
        QCoreApplication::removeTranslator(&texts);
    }
}

}  // namespace
