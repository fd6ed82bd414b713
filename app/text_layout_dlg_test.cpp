// The question for text files whose layout the import cannot tell: its rows as read under the choices,
// changed with the keyboard as a user changes them.
#include "app/text_layout_dlg.h"

#include "app/kalmoran_app.h"
#include "model/channel.h"
#include "model/channel_list.h"
#include "tests/widget_application.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

std::string Cell(const QTableWidget& table, int row, int column)
{
    const QTableWidgetItem* item = table.item(row, column);
    return item == nullptr ? std::string("<none>") : item->text().toStdString();
}

TEST(TextLayoutDialogTest, RowsFollowTheChoicesAndOkReturnsThem)
{
    tvr::test::EnsureWidgetApplication();
    CKalmoranApp app;
    app.m_language = 1;
    // Blanks between the columns, decimal commas whose three decimals leave the mark open: the question
    // opens on the import's own choice, the blank, which reads every cell as a number; the comma splits
    // each row in two, and the rows show what the read makes of the halves ("0 2" without its blank,
    // "000").
    const std::string text = "Zeit Druck\n0 2,000\n1 2,033\n2 2,067\n";
    CTVRByteBuffer buffer;
    buffer.Append(text.data(), static_cast<std::uint32_t>(text.size()));
    CAsciiFile file;
    ASSERT_EQ(file.SetText(buffer), 0);

    CAsciiOptions options;
    tvr::app::CTextLayoutDlg dialog(app, file, options);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QTableWidget& rows = *dialog.rows();
    EXPECT_EQ(dialog.separator()->currentText().toStdString(), "Automatic");
    EXPECT_EQ(Cell(rows, 1, 0), "0");
    EXPECT_EQ(Cell(rows, 1, 1), "2");
    EXPECT_EQ(Cell(rows, 3, 1), "2,067");

    // The comma, after the import's own choice in the list, chosen with the keyboard.
    dialog.separator()->setFocus();
    QTest::keyClick(dialog.separator(), Qt::Key_Down);
    EXPECT_EQ(dialog.separator()->currentText().toStdString(), "Comma");
    EXPECT_EQ(Cell(rows, 1, 0), "2");
    EXPECT_EQ(Cell(rows, 1, 1), "0");

    // The last separator of the list, the blank, chosen with the keyboard.
    dialog.separator()->setFocus();
    QTest::keyClick(dialog.separator(), Qt::Key_End);
    EXPECT_EQ(dialog.separator()->currentText().toStdString(), "Blank");
    EXPECT_EQ(rows.rowCount(), 4);
    EXPECT_EQ(Cell(rows, 0, 1), "Druck");
    EXPECT_EQ(Cell(rows, 1, 0), "0");
    EXPECT_EQ(Cell(rows, 3, 1), "2,067");
    EXPECT_TRUE(rows.item(0, 0)->font().bold());
    EXPECT_FALSE(rows.item(1, 0)->font().bold());

    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QTest::mouseClick(buttons->buttons().front(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Options().LoadSeparator, CAsciiOptions::kSeparatorBlank);

    // What OK chose reads the file as the rows showed it.
    const CAsciiOptions chosen = dialog.Options();
    CTVRChannelList list;
    ASSERT_EQ(file.ReadChannels(list, &chosen), 0);
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(std::string(list.GetAt(0)->m_name.View()), "Druck");
    EXPECT_DOUBLE_EQ(list.GetAt(0)->GetValueAt(2), 2.067);
}

// A text of "1,234" under ';' leaves the decimal mark open: the rows show the numbers as each mark
// reads them, and the mark chosen with the keyboard is the one OK returns and the read uses.
TEST(TextLayoutDialogTest, DecimalMarkChosenShowsTheNumbersAsRead)
{
    tvr::test::EnsureWidgetApplication();
    CKalmoranApp app;
    app.m_language = 1;
    const std::string text = "Menge;Preis\n5,678;3\n1,234;2\n";
    CTVRByteBuffer buffer;
    buffer.Append(text.data(), static_cast<std::uint32_t>(text.size()));
    CAsciiFile file;
    ASSERT_EQ(file.SetText(buffer), 0);
    CAsciiFile::TextLayout layout;
    ASSERT_EQ(file.DescribeLayout(nullptr, layout), 0);
    EXPECT_FALSE(layout.certain);

    CAsciiOptions options;
    tvr::app::CTextLayoutDlg dialog(app, file, options);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QTableWidget& rows = *dialog.rows();
    // The analysis reads the comma as the decimal mark, and says so.
    EXPECT_EQ(dialog.decimalMark()->currentText().toStdString(), "Comma");
    EXPECT_EQ(Cell(rows, 1, 0), "5,678");

    dialog.decimalMark()->setFocus();
    QTest::keyClick(dialog.decimalMark(), Qt::Key_Up);
    EXPECT_EQ(dialog.decimalMark()->currentText().toStdString(), "Point");
    EXPECT_EQ(Cell(rows, 1, 0), "5678");
    EXPECT_EQ(Cell(rows, 2, 0), "1234");
    EXPECT_EQ(Cell(rows, 0, 0), "Menge");

    QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->buttons().front(), Qt::LeftButton);
    const CAsciiOptions chosen = dialog.Options();
    EXPECT_EQ(chosen.LoadDecimalMark, CAsciiOptions::kDecimalPoint);
    CTVRChannelList list;
    ASSERT_EQ(file.ReadChannels(list, &chosen), 0);
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list.GetAt(0)->GetValueAt(1), 1234.0);
}

// Automatic shows the numbers as the read takes them, not the file's texts: beside "0,5" the comma is
// the decimal mark, so "1.234" is a thousand and more, and OK reads it so.
TEST(TextLayoutDialogTest, AutomaticShowsTheNumbersAsRead)
{
    tvr::test::EnsureWidgetApplication();
    CKalmoranApp app;
    app.m_language = 1;
    const std::string text = "Menge;Preis\n2.500;0,5\n1.234;+1,25\n";
    CTVRByteBuffer buffer;
    buffer.Append(text.data(), static_cast<std::uint32_t>(text.size()));
    CAsciiFile file;
    ASSERT_EQ(file.SetText(buffer), 0);

    CAsciiOptions options;
    options.LoadDecimalMark = CAsciiOptions::kDecimalPoint;
    tvr::app::CTextLayoutDlg dialog(app, file, options);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QTableWidget& rows = *dialog.rows();
    dialog.decimalMark()->setFocus();
    QTest::keyClick(dialog.decimalMark(), Qt::Key_Home);
    EXPECT_EQ(dialog.decimalMark()->currentText().toStdString(), "Automatic");
    EXPECT_EQ(Cell(rows, 1, 0), "2500");
    EXPECT_EQ(Cell(rows, 1, 1), "0,5");
    EXPECT_EQ(Cell(rows, 2, 0), "1234");
    EXPECT_EQ(Cell(rows, 2, 1), "1,25");

    QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->buttons().front(), Qt::LeftButton);
    const CAsciiOptions chosen = dialog.Options();
    CTVRChannelList list;
    ASSERT_EQ(file.ReadChannels(list, &chosen), 0);
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list.GetAt(0)->GetValueAt(0), 2500.0);
    EXPECT_EQ(list.GetAt(0)->GetValueAt(1), 1234.0);
    EXPECT_EQ(list.GetAt(1)->GetValueAt(1), 1.25);
}

}  // namespace
