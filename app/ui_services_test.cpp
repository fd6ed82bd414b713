/*
 * Tests CQtUiServices against Qt's real dialogs. Each dialog call blocks in exec, so every test
 * first queues a zero-delay timer. Its callback runs inside that modal loop, finds the active
 * modal widget, reads what it shows, then presses a button, sends Escape or Return, or rejects it.
 * The blocking call then returns and its result is checked. CKalmoranApp's session language is
 * switched between German (0) and English (1) to check the texts of message boxes, Qt's own
 * dialogs and button boxes; BuildNameFilters is checked as plain string work.
 */
#include "app/ui_services.h"

#include "app/kalmoran_app.h"

#include "foundation/file.h"
#include "tests/temp_dir.h"
#include "tests/widget_application.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

using namespace tvr::app;

// Fonts are realised through fontconfig, whose caches live until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// Runs `act` on the message box once it is open.
void WhenBoxOpens(const std::function<void(QMessageBox&)>& act)
{
    // The timer must be set before the blocking call, and it fires once that call's modal loop
    // runs. If no message box is the active modal widget yet, the callback queues itself again
    // instead of failing.
    QTimer::singleShot(0, [act] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            WhenBoxOpens(act);
            return;
        }
        act(*box);
    });
}

// Each row opens one box with the same text and caption, then checks the returned ID, the icon and
// the number of buttons.
TEST(QtUiServices, MessageBoxButtonsIconsAndResults)
{
    tvr::test::EnsureWidgetApplication();
    struct Row {
        const char* name;
        std::uint32_t type;
        QMessageBox::StandardButton press;  // NoButton: closed with Escape
        std::int32_t result;
        QMessageBox::Icon icon;
    };
    // The closed rows send Escape, which presses the escape button that MessageBox sets; Yes/No
    // then answers IDNO and OK answers IDOK.
    const Row rows[] = {
        {"ok", MB_OK, QMessageBox::Ok, IDOK, QMessageBox::NoIcon},
        {"ok closed", MB_OK, QMessageBox::NoButton, IDOK, QMessageBox::NoIcon},
        {"yes", MB_YESNO, QMessageBox::Yes, IDYES, QMessageBox::NoIcon},
        {"no", MB_YESNO, QMessageBox::No, IDNO, QMessageBox::NoIcon},
        {"yes/no closed", MB_YESNO, QMessageBox::NoButton, IDNO, QMessageBox::NoIcon},
        {"warning", MB_OK | MB_ICONWARNING, QMessageBox::Ok, IDOK, QMessageBox::Warning},
        {"stop", MB_YESNO | MB_ICONSTOP, QMessageBox::Yes, IDYES, QMessageBox::Critical},
    };
    // Without an owner the boxes open unparented, which the constructor's default allows.
    CQtUiServices ui;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QString shownText, shownTitle;
        // Starts at an icon no row expects, so a box that never opened fails the icon check.
        QMessageBox::Icon shownIcon = QMessageBox::Information;
        // Likewise, zero buttons fails the button count when no box was seen.
        int buttons = 0;
        WhenBoxOpens([&](QMessageBox& box) {
            shownText = box.text();
            shownTitle = box.windowTitle();
            shownIcon = box.icon();
            buttons = static_cast<int>(box.buttons().size());
            if (row.press == QMessageBox::NoButton)
                QTest::keyClick(&box, Qt::Key_Escape);
            else
                box.button(row.press)->click();
        });
        // The \r\n break must reach the box as a lone \n, and the program's non-ASCII byte must
        // arrive as the letter that the expected UTF-8 spells.
        EXPECT_EQ(ui.MessageBox("Erste Zeile\r\n\xC4nderung", "Achtung", row.type), row.result);
        EXPECT_EQ(shownText, QString::fromUtf8("Erste Zeile\n\xC3\x84nderung"));
        EXPECT_EQ(shownTitle, QStringLiteral("Achtung"));
        EXPECT_EQ(shownIcon, row.icon);
        // Two buttons for Yes/No and one for every other row; no row uses OK/Cancel.
        EXPECT_EQ(buttons, (row.type & 0x0F) == MB_YESNO ? 2 : 1);
    }
}

// Boxes opened through the application take their standard button texts from its session language,
// switched per row; the last row checks switching back to German.
TEST(QtUiServices, StandardButtonsSpeakTheSessionLanguage)
{
    tvr::test::EnsureWidgetApplication();
    CKalmoranApp app;
    CQtUiServices ui;
    app.SetUiServices(&ui);
    struct Row {
        const char* name;
        std::int32_t language;
        std::uint32_t type;
        QStringList buttons;
    };
    const Row rows[] = {
        {"save question in German", 0, MB_YESNO, {QStringLiteral("Ja"), QStringLiteral("Nein")}},
        {"message in German", 0, MB_OK, {QStringLiteral("OK")}},
        {"save question in English", 1, MB_YESNO, {QStringLiteral("Yes"), QStringLiteral("No")}},
        {"German again", 0, MB_YESNO, {QStringLiteral("Ja"), QStringLiteral("Nein")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        app.m_language = row.language;
        QStringList shown;
        WhenBoxOpens([&](QMessageBox& box) {
            // Mnemonic ampersands are stripped, and both lists are sorted before comparing, so
            // only the set of texts counts, not the platform's button order.
            for (QAbstractButton* button : box.buttons()) shown << button->text().remove(QLatin1Char('&'));
            QTest::keyClick(&box, Qt::Key_Escape);
        });
        // Only the buttons are compared, so which message is shown does not matter here.
        app.MessageBoxById(4505, row.type);
        shown.sort();
        QStringList expected = row.buttons;
        expected.sort();
        EXPECT_EQ(shown, expected);
    }
}

// The window title and the texts of every label and button of the modal dialog that `open` shows; the
// dialog is then cancelled.
QStringList TextsOfDialog(const std::function<void()>& open)
{
    // open blocks until the dialog closes, so texts and read, captured by reference, outlive every
    // timer callback.
    QStringList texts;
    std::function<void()> read;
    // read re-queues itself through the std::function it is stored in until a QDialog is the
    // active modal widget.
    read = [&texts, &read] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            QTimer::singleShot(0, read);
            return;
        }
        texts << dialog->windowTitle();
        for (const QLabel* label : dialog->findChildren<QLabel*>()) texts << label->text();
        for (const QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
            texts << button->text();
        // Rejecting ends the dialog's exec, which lets open return.
        dialog->reject();
    };
    QTimer::singleShot(0, read);
    open();
    return texts;
}

// The file choosers open as large as a desktop's, within the screen: names, sizes and dates uncut.
TEST(QtUiServices, FileChoosersOpenLargeWithinTheScreen)
{
    // Both choosers open with an empty request, so only the screen decides their size.
    tvr::test::EnsureWidgetApplication();
    CQtUiServices ui;
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "save" : "open");
        QSize seen;
        QRect within;
        QTimer::singleShot(0, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            seen = dialog->size();
            within = dialog->screen()->availableGeometry();
            dialog->close();
        });
        if (save)
            ui.ChooseSaveFile({});
        else
            ui.ChooseOpenFile({});
        // The lower bound mirrors FileDialogSize: 960×640 unless nine tenths of the free area is
        // smaller, with -1 for rounding of the scaled size. A 1000 px wide area, for example,
        // requires at least 899.
        EXPECT_GE(seen.width(), std::min(960, within.width() * 9 / 10 - 1));
        EXPECT_GE(seen.height(), std::min(640, within.height() * 9 / 10 - 1));
        // Even after the minimum size hint is applied, the dialog must stay within the free area.
        EXPECT_LE(seen.width(), within.width());
        EXPECT_LE(seen.height(), within.height());
    }
}

// File > Open lists a name that is no UTF-8 and opens that very file; Save As proposes such a name and
// writes to exactly those bytes, not to the replacement character's.
TEST(QtUiServices, FileChoosersGiveBackEveryNameTheSystemHas)
{
    // A file whose name holds the bytes 0xFF 0xFE, which are not UTF-8, is created in a fresh
    // folder; the chooser's list shows each of those bytes as U+FFFD.
    tvr::test::EnsureWidgetApplication();
    tvr::test::TempDir folder("names");
    const std::string odd = folder.Path() + "/r\xFF\xFE.kmd";
    std::ofstream(odd) << "x";
    const QString shown = QStringLiteral("r\uFFFD\uFFFD.kmd");
    CQtUiServices ui;
    struct Row {
        const char* name;
        bool save;
        std::string proposal;
        std::string chosen;
    };
    // The open row must find and click the listed file. The save row accepts the proposed name,
    // which must come back as the same bytes.
    const Row rows[] = {
        {"open", false, "", odd},
        {"save as", true, folder.Path() + "/r\xFF\xFE.csv", folder.Path() + "/r\xFF\xFE.csv"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bool listed = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // The user clicks the name where the list shows it, or takes the name proposed, and presses
            // Enter.
            for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>()) {
                const QAbstractItemModel* model = view->model();
                for (int r = 0; model != nullptr && r < model->rowCount(view->rootIndex()); ++r) {
                    const QModelIndex index = model->index(r, 0, view->rootIndex());
                    // Only the row with the replacement text in a visible view is clicked; the
                    // save row clicks nothing.
                    if (row.save || index.data().toString() != shown || !view->isVisible()) continue;
                    listed = true;
                    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
                }
            }
            QWidget* focus = dialog->focusWidget() != nullptr ? dialog->focusWidget() : dialog;
            // Return accepts the selection or the proposal. A dialog still open afterwards is
            // rejected, so the choice check fails instead of the test hanging.
            QTest::keyClick(focus, Qt::Key_Return);
            if (dialog->isVisible()) dialog->reject();
        });
        FileDialogRequest request;
        request.folder = tvr::foundation::FromSystemPath(folder.Path());
        request.filters = {{"Recordings", "*.kmd"}, {"All", "*.*"}};
        request.fileName = tvr::foundation::FromSystemPath(row.proposal);
        const FileChoice choice = row.save ? ui.ChooseSaveFile(request) : ui.ChooseOpenFile(request);
        if (!row.save) {
            EXPECT_TRUE(listed);
        }
        EXPECT_TRUE(choice.Chosen());
        // Converted back to system bytes, the chosen path must equal the exact bytes on disk.
        EXPECT_EQ(tvr::foundation::ToSystemPath(choice.path), row.chosen);
    }
}

// Qt's own dialogs must show their texts in the session language; each expected text must be among
// the dialog's window title, labels and buttons.
TEST(QtUiServices, QtsOwnDialogsFollowTheSessionLanguage)
{
    tvr::test::EnsureWidgetApplication();
    CKalmoranApp app;
    CQtUiServices ui;
    // One printer serves the print, page set-up and preview dialogs.
    QPrinter printer(QPrinter::HighResolution);
    struct Dialog {
        const char* name;
        std::function<void()> open;
        QStringList german;
        QStringList english;
    };
    const Dialog dialogs[] = {
        {"open chooser",
         [&ui] { ui.ChooseOpenFile({}); },
         {QStringLiteral("Suchen in:"), QStringLiteral("Datei&name:"), QStringLiteral("Dateien des Typs:"),
          QStringLiteral("&\u00D6ffnen"), QStringLiteral("Abbrechen")},
         {QStringLiteral("Look in:"), QStringLiteral("File &name:"), QStringLiteral("Files of type:"),
          QStringLiteral("&Open"), QStringLiteral("Cancel")}},
        {"save chooser",
         [&ui] { ui.ChooseSaveFile({}); },
         {QStringLiteral("Speichern unter"), QStringLiteral("Datei&name:"), QStringLiteral("S&peichern")},
         {QStringLiteral("Save As"), QStringLiteral("File &name:"), QStringLiteral("&Save")}},
        {"page set-up",
         [&ui, &printer] { ui.RunPageSetupDialog(printer); },
         {QStringLiteral("Seite einrichten"), QStringLiteral("Hochformat"), QStringLiteral("Querformat"),
          QStringLiteral("Abbrechen")},
         {QStringLiteral("Page Setup"), QStringLiteral("Portrait"), QStringLiteral("Landscape"),
          QStringLiteral("Cancel")}},
        {"print",
         [&ui, &printer] { ui.RunPrintDialog(printer, 1, 3); },
         {QStringLiteral("Drucken"), QStringLiteral("Anzahl Exemplare:"), QStringLiteral("&Drucken"),
          QStringLiteral("Abbrechen")},
         {QStringLiteral("Print"), QStringLiteral("Copies:"), QStringLiteral("&Print"),
          QStringLiteral("Cancel")}},
        {"print preview",
         [&ui, &printer, &app] {
             // The view hands the preview the session's language with its pages.
             tvr::app::PreviewPages pages;
             // Read when the preview opens, so it follows the language set by the loop below.
             pages.language = app.m_language;
             ui.RunPrintPreview(
                 printer, [](QPrinter*) {}, pages);
         },
         {QStringLiteral("Druckvorschau"), QStringLiteral("N\u00E4chste Seite"),
          QStringLiteral("Seite einrichten")},
         {QStringLiteral("Print Preview"), QStringLiteral("Next page"), QStringLiteral("Page setup")}},
    };
    // Each switch applies to the dialogs opened after it, both ways.
    for (const std::int32_t language : {0, 1, 0}) {
        // German, English, German: each dialog is opened after every switch, which checks both
        // directions.
        app.m_language = language;
        for (const Dialog& dialog : dialogs) {
            SCOPED_TRACE(std::string(dialog.name) + (language == 0 ? " in German" : " in English"));
            const QStringList shown = TextsOfDialog(dialog.open);
            // A containment check, not equality, because the dialogs show more texts than listed.
            for (const QString& text : language == 0 ? dialog.german : dialog.english)
                EXPECT_TRUE(shown.contains(text))
                    << text.toStdString()
                    << " not among: " << shown.join(QStringLiteral(" | ")).toStdString();
        }
    }
}

TEST(QtUiServices, OurButtonTextsWinOverQtsTranslations)
{
    tvr::test::EnsureWidgetApplication();
    CKalmoranApp app;
    // Qt's German catalogue says "Ja, &alle", "N&ein, keine" and "Alles speichern" for these.
    struct Row {
        const char* name;
        std::int32_t language;
        QStringList texts;
    };
    const Row rows[] = {
        {"German",
         0,
         {QStringLiteral("Ja f\u00FCr &alle"), QStringLiteral("N&ein f\u00FCr alle"),
          QStringLiteral("Alle speichern")}},
        {"English",
         1,
         {QStringLiteral("Yes to &All"), QStringLiteral("N&o to All"), QStringLiteral("Save All")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        app.m_language = row.language;
        // The button box is built after the switch, so its texts come from the language in force
        // at construction.
        QDialogButtonBox box(QDialogButtonBox::YesToAll | QDialogButtonBox::NoToAll |
                             QDialogButtonBox::SaveAll);
        // Compared as std::string so that a mismatch prints readable text.
        EXPECT_EQ(box.button(QDialogButtonBox::YesToAll)->text().toStdString(), row.texts[0].toStdString());
        EXPECT_EQ(box.button(QDialogButtonBox::NoToAll)->text().toStdString(), row.texts[1].toStdString());
        EXPECT_EQ(box.button(QDialogButtonBox::SaveAll)->text().toStdString(), row.texts[2].toStdString());
    }
}

TEST(QtUiServices, FilterListsShowEveryPatternAlsoInCapitals)
{
    // No widget application is needed, because BuildNameFilters only builds strings.
    const QStringList filters = CQtUiServices::BuildNameFilters(
        {{"All supported datatypes", "*.kmd;*.qyr"}, {"All Files (*.*)", "*.*"}});
    ASSERT_EQ(filters.size(), 2);
    // Each lower-case pattern is followed by its capital form, in the order given.
    EXPECT_EQ(filters[0], QStringLiteral("All supported datatypes (*.kmd *.KMD *.qyr *.QYR)"));
    // "*.*" gains no capital copy, and the name's own "(*.*)" is not shown twice.
    EXPECT_EQ(filters[1], QStringLiteral("All Files (*.*)"));
}

}  // namespace
