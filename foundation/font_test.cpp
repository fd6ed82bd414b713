/*
 * Checks CTVRFont as a LOGFONT-style record and as a realised Qt-backed HFONT: default field
 * values, conversion to and from LOGFONT, face-name length limits, field-by-field equality, and
 * how GetFont maps heights, point sizes and style flags onto a QFont. Tests that realise fonts
 * call EnsureGuiApplication first, while the record-only tests run without one.
 */
#include "foundation/font.h"

#include "platform/qt/gdi_types.h"

#include <QGuiApplication>

#include "tests/gui_application.h"

#include <gtest/gtest.h>

#include <cstring>

// fontconfig keeps its configuration until the process ends; that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using tvr::test::EnsureGuiApplication;

}  // namespace

TEST(FontTest, DefaultsAndLogFontRoundTrip)
{
    CTVRFont font;
    LOGFONT lf;
    font.GetLogFont(lf);
    EXPECT_EQ(lf.lfHeight, -11);
    EXPECT_EQ(lf.lfWidth, 0);
    EXPECT_EQ(lf.lfWeight, 400);
    EXPECT_EQ(lf.lfOutPrecision, 3);
    EXPECT_EQ(lf.lfClipPrecision, 2);
    EXPECT_EQ(lf.lfQuality, 1);
    EXPECT_EQ(lf.lfPitchAndFamily, 0x22);
    EXPECT_STREQ(lf.lfFaceName, "Arial");
    // With the point size at -1 the default record is realised from its height:
    // RealisesPixelAndPointFonts gets an 11-pixel font from lfHeight -11.
    EXPECT_EQ(font.m_PointSize, -1);
    // Checked only while no application exists, since a test that called EnsureGuiApplication may
    // have run earlier in the same process.
    if (QGuiApplication::instance() == nullptr) {
        EXPECT_FALSE(font.GetFont());  // no display needed for the record, and none is touched
    }

    lf.lfHeight = 20;
    lf.lfEscapement = 900;
    lf.lfWeight = 700;
    lf.lfItalic = 1;
    std::strcpy(lf.lfFaceName, "Courier New");
    CTVRFont fromLog(lf);
    EXPECT_EQ(fromLog.m_Height, 20);
    EXPECT_EQ(fromLog.m_Escapement, 900);
    EXPECT_EQ(fromLog.GetFaceName(), "Courier New");
    LOGFONT back;
    fromLog.GetLogFont(back);
    // Compares every byte before lfFaceName, which relies on the face name being the last member;
    // the name is compared as a string because bytes after its terminator need not match.
    EXPECT_EQ(std::memcmp(&back, &lf, sizeof(LOGFONT) - sizeof(lf.lfFaceName)), 0);
    EXPECT_STREQ(back.lfFaceName, "Courier New");
}

TEST(FontTest, LongFaceNamesAreCutAndUnterminatedOnesRead)
{
    CTVRFont font;
    font.SetPointFont(-1, CTVRString(std::string(40, 'x').c_str()));
    LOGFONT lf;
    font.GetLogFont(lf);
    // Forty characters cannot fit the 32-byte lfFaceName, so GetLogFont keeps 31 of them plus the
    // terminator.
    EXPECT_EQ(std::strlen(lf.lfFaceName), 31u);

    // A LOGFONT whose face fills all 32 bytes without a terminator is read up to its end only.
    std::memset(lf.lfFaceName, 'y', sizeof(lf.lfFaceName));
    // With no terminator in the array, SetLogFont has to stop at the array's end; all 32
    // characters become the face name.
    font.SetLogFont(lf);
    EXPECT_EQ(font.GetFaceName().GetLength(), 32);
}

TEST(FontTest, EqualityCoversEveryFieldAndFaceCase)
{
    const CTVRFont base;
    CTVRFont other;
    EXPECT_EQ(base, other);
    // Face names compare case-sensitively: "arial" differs from the default "Arial".
    other.m_FaceName = "arial";
    EXPECT_NE(base, other);
    other = base;
    other.m_PointSize = 100;
    EXPECT_NE(base, other);
    other = base;
    other.m_PitchAndFamily = 0x21;
    EXPECT_NE(base, other);
    CTVRFont copy(other);
    EXPECT_EQ(copy, other);
    copy.SetDefaults();
    EXPECT_EQ(copy, base);
}

TEST(FontTest, RealisesPixelAndPointFonts)
{
    EnsureGuiApplication();
    CTVRFont font;
    const HFONT& pixel = font.GetFont();
    ASSERT_TRUE(pixel);
    EXPECT_EQ(pixel->font.pixelSize(), 11);
    EXPECT_EQ(pixel->font.weight(), QFont::Normal);
    EXPECT_FALSE(pixel->font.italic());

    // The point size is in tenths of a point: 100 realises at 10.0 points.
    font.SetPointFont(100, "Arial");
    HFONT point = font.GetFont();
    ASSERT_TRUE(point);
    EXPECT_DOUBLE_EQ(point->font.pointSizeF(), 10.0);

    // Weight, style flags and rotation carry over.
    CTVRFont styled;
    styled.m_Weight = 700;
    styled.m_Italic = 1;
    styled.m_Underline = 1;
    styled.m_StrikeOut = 1;
    styled.m_Escapement = 900;
    HFONT handle;
    styled.CreateFont(handle);
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->font.weight(), QFont::Bold);
    EXPECT_TRUE(handle->font.italic());
    EXPECT_TRUE(handle->font.underline());
    EXPECT_TRUE(handle->font.strikeOut());
    EXPECT_EQ(handle->escapement, 900);

    // A positive height is the cell height: the characters come out no larger than that.
    CTVRFont cell;
    cell.m_Height = 40;
    HFONT cellFont = cell.GetFont();
    ASSERT_TRUE(cellFont);
    EXPECT_GT(cellFont->font.pixelSize(), 0);
    EXPECT_LE(cellFont->font.pixelSize(), 40);
}

TEST(FontTest, RealisedFontFollowsChangesAndIsShared)
{
    EnsureGuiApplication();
    CTVRFont a;
    CTVRFont b;
    HFONT first = a.GetFont();
    EXPECT_EQ(first, b.GetFont());  // equal records share one realised font
    EXPECT_EQ(first, a.GetFont());
    a.m_Height = -20;
    HFONT changed = a.GetFont();
    ASSERT_TRUE(changed);
    // A changed height yields a new handle instead of the shared one; -20 realises at 20 pixels,
    // as the default -11 gave 11.
    EXPECT_NE(changed, first);
    EXPECT_EQ(changed->font.pixelSize(), 20);
}
