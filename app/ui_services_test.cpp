#include "app/ui_services.h"

#include "app/kalmoran_app.h"

#include "tests/widget_application.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace tvr::app;

// Fonts are realised through fontconfig, whose caches live until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// Runs `act` on the message box once it is open.
void WhenBoxOpens(const std::function<void(QMessageBox&)>& act)
{
    QTimer::singleShot(0, [act] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            WhenBoxOpens(act);
            return;
        }
        act(*box);
    });
}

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
    const Row rows[] = {
        {"ok", MB_OK, QMessageBox::Ok, IDOK, QMessageBox::NoIcon},
        {"ok closed", MB_OK, QMessageBox::NoButton, IDOK, QMessageBox::NoIcon},
        {"yes", MB_YESNO, QMessageBox::Yes, IDYES, QMessageBox::NoIcon},
        {"no", MB_YESNO, QMessageBox::No, IDNO, QMessageBox::NoIcon},
        {"yes/no closed", MB_YESNO, QMessageBox::NoButton, IDNO, QMessageBox::NoIcon},
        {"warning", MB_OK | MB_ICONWARNING, QMessageBox::Ok, IDOK, QMessageBox::Warning},
        {"stop", MB_YESNO | MB_ICONSTOP, QMessageBox::Yes, IDYES, QMessageBox::Critical},
    };
    CQtUiServices ui;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QString shownText, shownTitle;
        QMessageBox::Icon shownIcon = QMessageBox::Information;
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
        EXPECT_EQ(ui.MessageBox("Erste Zeile\r\n\xC4nderung", "Achtung", row.type), row.result);
        EXPECT_EQ(shownText, QString::fromUtf8("Erste Zeile\n\xC3\x84nderung"));
        EXPECT_EQ(shownTitle, QStringLiteral("Achtung"));
        EXPECT_EQ(shownIcon, row.icon);
        EXPECT_EQ(buttons, (row.type & 0x0F) == MB_YESNO ? 2 : 1);
    }
}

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
            for (QAbstractButton* button : box.buttons()) shown << button->text().remove(QLatin1Char('&'));
            QTest::keyClick(&box, Qt::Key_Escape);
        });
        app.MessageBoxById(4505, row.type);
        shown.sort();
        QStringList expected = row.buttons;
        expected.sort();
        EXPECT_EQ(shown, expected);
    }
}

TEST(QtUiServices, FilterListsShowEveryPatternAlsoInCapitals)
{
    const QStringList filters = CQtUiServices::BuildNameFilters(
        {{"All supported datatypes", "*.kmd;*.qyr"}, {"All Files (*.*)", "*.*"}});
    ASSERT_EQ(filters.size(), 2);
    EXPECT_EQ(filters[0], QStringLiteral("All supported datatypes (*.kmd *.KMD *.qyr *.QYR)"));
    EXPECT_EQ(filters[1], QStringLiteral("All Files (*.*)"));
}

}  // namespace
