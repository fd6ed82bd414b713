/*
 * Runs DialogControls against real Qt widgets: one string id applied in both languages to several
 * widget kinds, typed and reverse lookup, the null and false results for unknown and destroyed
 * controls, and where the up-down pair lands once it is laid out.
 */
#include "controls/dialog_controls.h"

#include "tests/widget_application.h"

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>
#include <QLineEdit>
#include <QToolButton>

#include <gtest/gtest.h>

// Fontconfig keeps its caches until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using tvr::controls::DialogControls;

TEST(DialogControlsTest, SetsTextsByStringIdInTheDialogsLanguage)
{
    tvr::test::EnsureWidgetApplication();
    QDialog dialog;
    DialogControls controls(0);
    // The widgets are parented to the dialog, which destroys them; controls holds only guarded
    // pointers.
    auto* label = controls.Add(1049, new QLabel(&dialog));
    auto* check = controls.Add(1050, new QCheckBox(&dialog));
    auto* group = controls.Add(1051, new QGroupBox(&dialog));
    controls.Add(1052, new QLineEdit(&dialog));

    struct Case {
        int language;
        const char* expected;
    };
    for (const Case& c : {Case{0, "Achtung"}, Case{1, "Attention"}}) {
        SCOPED_TRACE(c.language);
        controls.SetLanguage(c.language);
        // Every id must report true; the line edit is read back through GetText, covering that
        // branch of GetWidgetText.
        for (int id : {1049, 1050, 1051, 1052}) EXPECT_TRUE(controls.SetTextById(id, 4006));
        EXPECT_EQ(label->text(), QString::fromLatin1(c.expected));
        EXPECT_EQ(check->text(), QString::fromLatin1(c.expected));
        EXPECT_EQ(group->title(), QString::fromLatin1(c.expected));
        EXPECT_EQ(controls.GetText(1052), c.expected);
        controls.SetTitleById(&dialog, 4006);
        EXPECT_EQ(dialog.windowTitle(), QString::fromLatin1(c.expected));
    }
    EXPECT_EQ(controls.GetAs<QCheckBox>(1050), check);
    // The id is known, but qobject_cast to the wrong type yields null.
    EXPECT_EQ(controls.GetAs<QLabel>(1050), nullptr);
    EXPECT_EQ(controls.GetId(group), 1051);
}

TEST(DialogControlsTest, UnknownAndDestroyedControlsAreMissing)
{
    tvr::test::EnsureWidgetApplication();
    DialogControls controls;
    // Unparented, so the test deletes it itself; the guarded entry must then read as missing.
    auto* label = controls.Add(7, new QLabel);
    EXPECT_TRUE(controls.SetText(7, "\xC4nderung"));  // Windows-1252 reaches Qt through the one codec
    EXPECT_EQ(label->text(), QString::fromUtf8("\xC3\x84nderung"));
    delete label;
    EXPECT_EQ(controls.Get(7), nullptr);
    EXPECT_FALSE(controls.SetText(7, "x"));
    EXPECT_FALSE(controls.Enable(8, true));
    EXPECT_TRUE(controls.GetText(8).IsEmpty());
}

// The pair must read as part of its edit: against its right edge and within its height.
TEST(DialogControlsTest, UpDownPairStandsAgainstItsEditAndIsNoTallerThanIt)
{
    tvr::test::EnsureWidgetApplication();
    QDialog dialog;
    auto* edit = new QLineEdit(&dialog);
    const tvr::controls::UpDownPair made = tvr::controls::MakeUpDownPair(&dialog, *edit);
    ASSERT_NE(made.up, nullptr);
    ASSERT_NE(made.down, nullptr);
    EXPECT_EQ(made.up->objectName(), QStringLiteral("up"));
    EXPECT_EQ(made.down->objectName(), QStringLiteral("down"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(tvr::controls::EditWithUpDown(edit, made.pair));
    // Layout assigns geometry only once the dialog is shown.
    dialog.show();
    // QRect::right() is inclusive, so right() + 1 is the first column past the edit: no gap
    // between them.
    EXPECT_EQ(made.pair->geometry().left(), edit->geometry().right() + 1);
    EXPECT_LE(made.pair->height(), edit->height());
    // The up arrow must end above the down arrow's top, so the two do not overlap.
    EXPECT_LE(made.up->geometry().bottom(), made.down->geometry().top());
}

}  // namespace
