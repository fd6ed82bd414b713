/*
 * Checks the status bar without showing it. DrawItem output on a grey 120 by 20 image is judged by
 * counting pixels of rough colours. Prompt numbers are fed through OnSetText, SetLanguage and a
 * hovered QAction with prompt base 4400, and the message pane's text and the return codes are
 * checked.
 */
#include "controls/status_bar.h"

#include "foundation/font.h"
#include "foundation/tools.h"
#include "platform/qt/device_context.h"

#include "tests/widget_application.h"

#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

#include <functional>

// Fontconfig keeps its caches until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using tvr::platform::DeviceContext;

int CountPixels(const QImage& image, const std::function<bool(const QColor&)>& match)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) count += match(image.pixelColor(x, y)) ? 1 : 0;
    }
    return count;
}

QImage Draw(const char* text)
{
    QImage image(120, 20, QImage::Format_RGB32);
    // The grey fill lets pixel (115, 10), to the right of any short text, show whether DrawItem
    // filled the pane.
    image.fill(QColor(128, 128, 128));
    {
        DeviceContext dc(&image);
        dc.SelectObject(CTVRFont().GetFont());
        CTVRStatusBar::DrawItem(dc, CTVRRect(0, 0, 120, 20), text);
    }
    return image;
}

TEST(StatusBarTest, OwnerDrawnPaneTextsCarryTheirColours)
{
    tvr::test::EnsureWidgetApplication();
    // The thresholds are loose, since anti-aliased glyph edges blend with the background.
    auto reddish = [](const QColor& c) { return c.red() > 200 && c.green() < 100 && c.blue() < 100; };
    auto greenish = [](const QColor& c) { return c.green() > 200 && c.red() < 100 && c.blue() < 100; };
    auto blackish = [](const QColor& c) { return c.red() < 40 && c.green() < 40 && c.blue() < 40; };

    const QImage locked = Draw("RED|YELLOW|Locked");
    EXPECT_EQ(locked.pixelColor(115, 10), QColor(255, 255, 0));  // the whole pane in yellow
    EXPECT_GT(CountPixels(locked, reddish), 5);
    // No black pixels at all shows that the colour from the first part replaced the default text
    // colour.
    EXPECT_EQ(CountPixels(locked, blackish), 0);

    const QImage on = Draw("GREEN|on");
    EXPECT_EQ(on.pixelColor(115, 10), QColor(128, 128, 128));  // the background is left alone
    EXPECT_GT(CountPixels(on, greenish), 5);

    const QImage whole = Draw("|text");  // a leading bar is no colour name: drawn as it is
    EXPECT_EQ(whole.pixelColor(115, 10), QColor(128, 128, 128));
    EXPECT_GT(CountPixels(whole, blackish), 5);
    EXPECT_EQ(CountPixels(whole, reddish), 0);

    const QImage unknown = Draw("PINK|x");  // unknown names draw black
    EXPECT_GT(CountPixels(unknown, blackish), 3);
}

TEST(StatusBarTest, PromptNumbersShowTranslatedStrings)
{
    tvr::test::EnsureWidgetApplication();
    CTVRStatusBar bar;
    bar.SetIndicators({0, 59137});
    bar.m_nPromptBase = 4400;
    bar.SetLanguage(0);
    struct Case {
        const char* text;
        std::intptr_t answer;
        CTVRString shown;
    };
    // "1" loads string 4401 in German; "-1" clears the pane; "0" and a non-number both load 4400.
    // Each case returns 0 because a message pane exists.
    const Case cases[] = {
        {"1", 0, "Bereit"},
        {"-1", 0, ""},
        {"0", 0, CTVRTools::LoadLangString(4400, 0)},
        {"abc", 0, CTVRTools::LoadLangString(4400, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Setting "stale" first proves that every case overwrites the pane, even with empty text.
        bar.SetPaneText(0, "stale");
        EXPECT_EQ(bar.OnSetText(c.text), c.answer);
        EXPECT_EQ(bar.GetPaneText(0), c.shown);
    }
    bar.SetPaneText(0, "kept");
    EXPECT_EQ(bar.OnSetText(nullptr), -1);
    EXPECT_EQ(bar.GetPaneText(0), "kept");

    bar.OnSetText("1");
    // SetLanguage reloads the last prompt, 1, now in English.
    bar.SetLanguage(1);
    EXPECT_EQ(bar.GetPaneText(0), "Ready");

    CTVRStatusBar noMessagePane;
    noMessagePane.SetIndicators({59137});
    EXPECT_EQ(noMessagePane.OnSetText("1"), -1);
}

TEST(StatusBarTest, HoveredActionsShowTheirPrompt)
{
    tvr::test::EnsureWidgetApplication();
    CTVRStatusBar bar;
    bar.SetIndicators({0});
    bar.m_nPromptBase = 4400;
    bar.SetLanguage(1);
    QAction action;
    bar.TrackActionPrompt(&action, 1);
    // hover emits hovered at once, so the pane is set before the check.
    action.hover();
    EXPECT_EQ(bar.GetPaneText(0), "Ready");
}

}  // namespace
