/*
 * Exercises the options sheet inside a widget application. Open builds a sheet in the order the
 * header asks for: the curve window's language is set first, then the window, AddPages, one Y axis
 * with one plot for the structure page, and a test double for the general page's colour, font and
 * file choosers; then it shows the sheet and lets pending events run. The tests resize the sheet
 * and read its geometry, walk the general page's controls, compare texts in both languages, edit
 * controls and press OK, click the swatch and font buttons, and load and delete a background
 * picture.
 */
#include "curvewnd/options_sheet.h"

#include "curvewnd/curve_wnd.h"
#include "curvewnd/general_page.h"
#include "curvewnd/structure_page.h"
#include "foundation/file.h"
#include "foundation/picture_file.h"
#include "platform/qt/device_context.h"
#include "tests/temp_dir.h"
#include "tests/widget_application.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Fontconfig keeps its caches until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using tvr::platform::FromQRgb;

// Answers the page's choosers from the test and remembers what they were asked.
// A control's text as the user reads it: the mark of its access key left out.
std::string Shown(const CTVRString& text)
{
    // Drops every '&', so "&Cancel" compares as "Cancel"; a doubled "&&" loses both characters.
    std::string shown;
    for (const char c : text.View())
        if (c != '&') shown += c;
    return shown;
}

// Each chooser records what the page passed and then follows the one shared answer flag: false
// returns false and leaves the chosen value untouched; true copies the preset value into it and
// returns true.
class TestDialogs : public CTVRBackPageDialogs {
public:
    bool ChooseColor(QWidget* /*owner*/, COLORREF initial, COLORREF& chosen) override
    {
        // Recorded before the answer is checked, so a cancelled choice still shows which colour
        // the page offered.
        askedColor = initial;
        if (!answer) return false;
        chosen = color;
        return true;
    }
    bool ChooseFont(QWidget* /*owner*/, const QFont& /*initial*/, QFont& chosen) override
    {
        if (!answer) return false;
        chosen = font;
        return true;
    }
    bool ChooseOpenFile(QWidget* /*owner*/, const CTVRString& title, const QString& filterText,
                        CTVRString& chosen) override
    {
        // Recorded before the answer is checked: the language test clicks Load with answer
        // cleared, which loads nothing but still captures the title and the filter.
        askedTitle = std::string(title.View());
        filter = filterText;
        if (!answer) return false;
        chosen = path;
        return true;
    }

    bool answer = true;
    COLORREF color = 0;
    COLORREF askedColor = 0;
    QFont font;
    CTVRString path;
    std::string askedTitle;
    QString filter;
};

class OptionsSheetTest : public ::testing::Test {
protected:
    // The dialogs double can only be installed after AddPages, because Page() reads the general
    // page pointer that AddPages creates.
    void Open(std::int32_t language)
    {
        wnd.SetLanguageValue(language);
        // Assigning a new sheet destroys the sheet of an earlier Open in the same test, so the
        // loops over languages do not pile up windows.
        sheet = std::make_unique<CTVRBackSheet>(CTVRString("Optionen"), nullptr, 0);
        sheet->SetCurveWnd(&wnd);
        sheet->AddPages();
        CTVRDisplaySettings settings;
        // One Y axis for unit "V" and one plot named "u", so the structure page has settings to
        // show.
        settings.AddYAxisForUnit(0, "V");
        CTVRPlotSettings plot;
        plot.Name = "u";
        settings.AddPlot(&plot, 0);
        sheet->GetStructPage()->SetSettings(settings);
        // A fresh double for each Open; the shared pointer keeps it alive while both the page and
        // the test hold it and the test changes its fields between clicks.
        dialogs = std::make_shared<TestDialogs>();
        Page()->SetDialogs(dialogs);
        sheet->show();
        // Lets the show and layout events run before any size, position or face is read.
        QCoreApplication::processEvents();
    }
    CTVRBackPage* Page() const { return sheet->GetGeneralPage(); }
    QAbstractButton* Button(std::int32_t id) const { return Page()->Controls().GetAs<QAbstractButton>(id); }
    // The button's rendering as an image, read pixel by pixel by the colour, font and picture
    // tests.
    QImage Face(std::int32_t id) const { return Button(id)->grab().toImage(); }
    // The picture file: 8 x 6, red at (0, 0), blue elsewhere.
    CTVRString WritePicture(const char* name) const
    {
        CTVRPixmap picture;
        // Every pixel is set to the second value and then (0, 0) is overwritten, so the preview
        // tests can tell the corner from the rest.
        picture.Create(8, 6);
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 8; ++x) picture.SetPixel(x, y, 0x0000FF);
        }
        picture.SetPixel(0, 0, 0xFF0000);
        const CTVRString path((folder.Path() + "/" + name).c_str());
        // A failed save fails the test but still returns the path.
        EXPECT_EQ(SavePictureFile(path, picture, TVR_PICTURE_BMP), 0);
        return path;
    }

    // Members are constructed in declaration order, so this runs before wnd and before any sheet
    // exists.
    QApplication* app = tvr::test::EnsureWidgetApplication();  // before the first widget
    tvr::test::TempDir folder;
    CTVRCurveWnd wnd;
    std::unique_ptr<CTVRBackSheet> sheet;
    std::shared_ptr<TestDialogs> dialogs;
};

TEST_F(OptionsSheetTest, OpensAtItsSmallestAndGrowsWithTheButtonsInTheCorner)
{
    Open(0);
    const QSize opened = sheet->size();
    EXPECT_TRUE(sheet->IsLaidOut());
    // The minimum size equals the size the sheet opened at.
    EXPECT_EQ(sheet->minimumSize(), opened);
    auto* ok = sheet->Controls().GetAs<QPushButton>(CTVRBackSheet::kOkId);
    auto* cancel = sheet->Controls().GetAs<QPushButton>(CTVRBackSheet::kCancelId);
    const QPoint okAt = ok->pos();
    const QPoint cancelAt = cancel->pos();
    const QSize tabs = sheet->GetTabs()->size();
    const int treeWidth = sheet->GetStructPage()->GetTree()->width();

    // For example, an opened size of 500 x 400 becomes 620 x 480: OK and Cancel then sit 120
    // further right and 80 further down, the tabs grow by exactly that much, and the structure
    // tree becomes wider.
    sheet->resize(opened + QSize(120, 80));
    QCoreApplication::processEvents();
    EXPECT_EQ(ok->pos(), okAt + QPoint(120, 80));
    EXPECT_EQ(cancel->pos(), cancelAt + QPoint(120, 80));
    EXPECT_EQ(sheet->GetTabs()->size(), tabs + QSize(120, 80));
    EXPECT_GT(sheet->GetStructPage()->GetTree()->width(), treeWidth);

    // Qt clamps a resize to the minimum size, so asking for 50 less in each direction leaves the
    // opened size.
    sheet->resize(opened - QSize(50, 50));
    EXPECT_EQ(sheet->size(), opened);
}

// The general page chosen by its tab on a small screen: every list, swatch and box shows whole, as wide as
// it asks to be, inside its group; a page larger than the sheet scrolls rather than squeezing them.
TEST_F(OptionsSheetTest, TheGeneralPageShowsEveryControlWhole)
{
    // Both languages are checked, because German and English labels differ in width.
    for (const std::int32_t language : {0, 1}) {
        SCOPED_TRACE(language);
        Open(language);
        QTabBar* bar = sheet->GetTabs()->tabBar();
        // Selects the general page by clicking its tab, as a user would, instead of calling
        // setCurrentIndex.
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(1).center());
        QCoreApplication::processEvents();
        ASSERT_EQ(sheet->GetTabs()->currentIndex(), 1);
        int checked = 0;
        // Only combo boxes and buttons that are visible relative to the page are checked: each
        // must be at least as wide as its size hint and must lie entirely inside its parent's
        // rectangle.
        for (QWidget* control : Page()->findChildren<QWidget*>()) {
            if (qobject_cast<QComboBox*>(control) == nullptr &&
                qobject_cast<QAbstractButton*>(control) == nullptr)
                continue;
            if (!control->isVisibleTo(Page())) continue;
            SCOPED_TRACE(control->metaObject()->className());
            EXPECT_GE(control->width(), control->sizeHint().width());
            EXPECT_TRUE(control->parentWidget()->rect().contains(control->geometry()));
            ++checked;
        }
        // At least ten controls must be checked, so a page whose controls were all skipped cannot
        // pass.
        EXPECT_GE(checked, 10);
        // The sheet is destroyed before the next language opens a new one.
        sheet.reset();
    }
}

TEST_F(OptionsSheetTest, TextsFollowTheCurveWindowsLanguage)
{
    struct Case {
        std::int32_t language;
        const char* tab0;
        const char* tab1;
        const char* cancel;
        const char* structureLabel;
        const char* firstStructure;
        const char* cursorCheck;
        const char* pictureGroup;
        const char* loadButton;
        const char* openTitle;
        const char* filterStart;
    };
    // One row per language value; tabs, buttons, the structure list's first entry, labels, the
    // open dialog's title and the filter's start must all follow wnd's language.
    const Case cases[] = {
        {0, "Fensteraufbau", "Allgemeine Optionen", "Abbrechen", "Fensteraufbau:", "Frei definiert",
         "Name und Einheit bei Cursor zeigen", "Hintergrundbild", "Bild laden ...",
         "\xD6"
         "ffnen",
         "Bilddateien (.bmp,.jpg,.gif) ("},
        {1, "Window Structure", "Common Options", "Cancel", "Window Structure:", "Free Defined",
         "Show Name and Unit in Simple Cursor", "Background Image", "Load Image ...", "Open",
         "Image files (.bmp,.jpg,.gif) ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        Open(c.language);
        EXPECT_EQ(sheet->GetTabs()->tabText(0).toStdString(), c.tab0);
        EXPECT_EQ(sheet->GetTabs()->tabText(1).toStdString(), c.tab1);
        // OK reads the same in both languages.
        EXPECT_EQ(Shown(sheet->Controls().GetText(CTVRBackSheet::kOkId)), "OK");
        EXPECT_EQ(Shown(sheet->Controls().GetText(CTVRBackSheet::kCancelId)), c.cancel);
        CTVRStructPage* structure = sheet->GetStructPage();
        EXPECT_EQ(Shown(structure->Controls().GetText(CTVRStructPage::kLabelId)), c.structureLabel);
        EXPECT_EQ(structure->Controls()
                      .GetAs<QComboBox>(CTVRStructPage::kStructureListId)
                      ->itemText(0)
                      .toStdString(),
                  c.firstStructure);
        EXPECT_EQ(Shown(Page()->Controls().GetText(CTVRBackPage::kNameAtCursorId)), c.cursorCheck);
        EXPECT_EQ(Page()->Controls().GetText(9411), c.pictureGroup);
        EXPECT_EQ(Shown(Page()->Controls().GetText(CTVRBackPage::kLoadPictureId)), c.loadButton);
        for (const std::int32_t list : {CTVRBackPage::kLegendStyleId, CTVRBackPage::kOrientationId,
                                        CTVRBackPage::kPictureHorzId, CTVRBackPage::kPictureVertId}) {
            // Each of the four lists must offer at least two choices; the failure message names
            // the list's id.
            EXPECT_GE(Page()->Controls().GetAs<QComboBox>(list)->count(), 2) << list;
        }
        // With answer cleared, the click records the title and the filter but loads nothing.
        dialogs->answer = false;
        QTest::mouseClick(Button(CTVRBackPage::kLoadPictureId), Qt::LeftButton);
        EXPECT_EQ(dialogs->askedTitle, c.openTitle);
        EXPECT_TRUE(dialogs->filter.startsWith(QString::fromLatin1(c.filterStart)));
        // The filter must also list the upper-case pattern.
        EXPECT_TRUE(dialogs->filter.contains(QStringLiteral("*.JPG")));
    }
}

TEST_F(OptionsSheetTest, MembersGoToTheControlsAndBackAfterOk)
{
    wnd.SetLanguageValue(1);
    // Page 1 is passed as the first page, so the general tab should be current once the sheet is
    // shown.
    sheet = std::make_unique<CTVRBackSheet>(CTVRString("Options"), nullptr, 1);
    sheet->SetCurveWnd(&wnd);
    sheet->AddPages();
    // Members are set before show, because the pages' initialisation runs once, before the sheet
    // is first shown.
    Page()->m_nLegendStyle = 2;
    Page()->m_bNameAtCursor = true;
    sheet->show();
    EXPECT_EQ(sheet->GetTabs()->currentIndex(), 1);
    auto* style = Page()->Controls().GetAs<QComboBox>(CTVRBackPage::kLegendStyleId);
    // Legend style 2 appears as "None" in the English list.
    EXPECT_EQ(style->currentText().toStdString(), "None");
    EXPECT_TRUE(Page()->Controls().GetAs<QCheckBox>(CTVRBackPage::kNameAtCursorId)->isChecked());
    style->setCurrentIndex(1);
    Page()->Controls().GetAs<QCheckBox>(CTVRBackPage::kGridShownId)->setChecked(true);
    // Clicking OK calls accept, which reads the controls back into the page's members.
    QTest::mouseClick(sheet->Controls().GetAs<QPushButton>(CTVRBackSheet::kOkId), Qt::LeftButton);
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_EQ(Page()->m_nLegendStyle, 1);
    EXPECT_TRUE(Page()->m_bGridShown);
    // The orientation, never set by the test, comes back as -1.
    EXPECT_EQ(Page()->m_nOrientation, -1);
}

TEST_F(OptionsSheetTest, ColourAndFontButtonsShowAndChangeTheirMembers)
{
    Open(0);
    Page()->m_GridColor = 0x00FF00;
    QImage face = Face(CTVRBackPage::kGridColorId);
    const QPoint centre(face.width() / 2, face.height() / 2);
    // The centre and the point inset by (2, 2) show the member's colour, while the top-left pixel
    // and a pixel on the left edge near the bottom do not: the colour fills the inside and leaves
    // an edge around it.
    EXPECT_EQ(FromQRgb(face.pixel(centre)), 0x00FF00u);
    EXPECT_EQ(FromQRgb(face.pixel(2, 2)), 0x00FF00u);
    EXPECT_NE(FromQRgb(face.pixel(0, 0)), 0x00FF00u);
    EXPECT_NE(FromQRgb(face.pixel(1, face.height() - 3)), 0x00FF00u);

    dialogs->color = 0x0000C0;
    // The click offers the current member colour to the chooser, stores the chosen colour and
    // repaints the swatch.
    QTest::mouseClick(Button(CTVRBackPage::kGridColorId), Qt::LeftButton);
    EXPECT_EQ(dialogs->askedColor, 0x00FF00u);
    EXPECT_EQ(Page()->m_GridColor, 0x0000C0u);
    EXPECT_EQ(FromQRgb(Face(CTVRBackPage::kGridColorId).pixel(centre)), 0x0000C0u);
    dialogs->answer = false;
    // A cancelled choice leaves the member as it was.
    QTest::mouseClick(Button(CTVRBackPage::kGridColorId), Qt::LeftButton);
    EXPECT_EQ(Page()->m_GridColor, 0x0000C0u);

    // The font button: white inside, the sample text somewhere near the middle.
    face = Face(CTVRBackPage::kAxesFontId);
    // Rows 0 to 2 and columns 0 to 2 are skipped; (3, 3) must already be white.
    EXPECT_EQ(FromQRgb(face.pixel(3, 3)), 0xFFFFFFu);
    bool inked = false;
    for (int x = 2; x < face.width() - 2; ++x) {
        if (FromQRgb(face.pixel(x, face.height() / 2)) != 0xFFFFFFu) inked = true;
    }
    EXPECT_TRUE(inked);

    // A chosen font: face, size, weight and slant from the dialog, the effects kept.
    Page()->m_AxesFont.m_Underline = 1;
    dialogs->answer = true;
    dialogs->font = QFont(QStringLiteral("DejaVu Serif"));
    dialogs->font.setPixelSize(17);
    dialogs->font.setBold(true);
    dialogs->font.setStrikeOut(true);
    QTest::mouseClick(Button(CTVRBackPage::kAxesFontId), Qt::LeftButton);
    EXPECT_EQ(Page()->m_AxesFont.GetFaceName(), "DejaVu Serif");
    // A pixel size of 17 is stored as a height of -17, and bold as weight 700; the legend font
    // stays at its default.
    EXPECT_EQ(Page()->m_AxesFont.m_Height, -17);
    EXPECT_EQ(Page()->m_AxesFont.m_Weight, 700);
    EXPECT_EQ(Page()->m_AxesFont.m_Underline, 1);
    EXPECT_EQ(Page()->m_AxesFont.m_StrikeOut, 0);
    EXPECT_EQ(Page()->m_LegendFont, CTVRFont());

    QFont points(QStringLiteral("DejaVu Sans"));
    points.setPointSizeF(12);
    // Twelve points at 96 dpi are 12 x 96 / 72 = 16 pixels, stored as -16.
    EXPECT_EQ(FontFromChosen(CTVRFont(), points, 96).m_Height, -16);
}

TEST_F(OptionsSheetTest, BackgroundPictureLoadsShowsAndDeletes)
{
    Open(1);
    const CTVRString good = WritePicture("back.BMP");
    dialogs->path = good;
    QTest::mouseClick(Button(CTVRBackPage::kLoadPictureId), Qt::LeftButton);
    // Width 8 shows that the written picture was loaded; the test stops here otherwise.
    ASSERT_EQ(Page()->m_Picture.GetWidth(), 8u);
    QImage face = Face(CTVRBackPage::kPreviewId);
    // Alpha is masked away: the point inset by (2, 2) shows the corner pixel's value and the point
    // inset from the bottom right shows the rest.
    EXPECT_EQ(face.pixel(2, 2) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(face.pixel(face.width() - 3, face.height() - 3) & 0xFFFFFFu, 0x0000FFu);
    EXPECT_TRUE(Page()->IsPreviewValid());

    // Files that do not load change nothing: another ending, a missing file, bytes that are no picture.
    const CTVRString broken((folder.Path() + "/broken.bmp").c_str());
    {
        CTVRFile file;
        ASSERT_EQ(file.Open(broken, 1), 0);
        file.WriteText("BM not a picture");
        file.Close();
    }
    // Three paths that must not load: back.png, which is never written; missing.gif; and the
    // broken file. After each one the earlier picture and its preview must be unchanged.
    for (const CTVRString& path : {CTVRString((folder.Path() + "/back.png").c_str()),
                                   CTVRString((folder.Path() + "/missing.gif").c_str()), broken}) {
        SCOPED_TRACE(path.View());
        dialogs->path = path;
        QTest::mouseClick(Button(CTVRBackPage::kLoadPictureId), Qt::LeftButton);
        EXPECT_EQ(Page()->m_Picture.GetWidth(), 8u);
        EXPECT_EQ(Page()->m_Picture.GetPixel(0, 0), 0xFF0000u);
        EXPECT_TRUE(Page()->IsPreviewValid());
        EXPECT_EQ(Face(CTVRBackPage::kPreviewId).pixel(2, 2) & 0xFFFFFFu, 0xFF0000u);
    }

    // Delete empties the picture; the preview's inside turns white, while its top-left pixel stays
    // a different colour.
    QTest::mouseClick(Button(CTVRBackPage::kDeletePictureId), Qt::LeftButton);
    EXPECT_TRUE(Page()->m_Picture.IsEmpty());
    face = Face(CTVRBackPage::kPreviewId);
    EXPECT_EQ(face.pixel(2, 2) & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_NE(face.pixel(0, 0) & 0xFFFFFFu, 0xFFFFFFu);
}

}  // namespace
