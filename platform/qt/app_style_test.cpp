#include "platform/qt/app_style.h"

#include "tests/widget_application.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <utility>

namespace {

QImage Drawn(const QIcon& icon, int size)
{
    QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
    return image;
}

int InkedPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return n;
}

// From the first to the last inked pixel of one column (or, with `row`, one row); 0 without ink.
int InkAcross(const QImage& image, int at, bool row)
{
    int first = -1, last = -1;
    for (int i = 0; i < (row ? image.width() : image.height()); ++i) {
        if (qAlpha(row ? image.pixel(i, at) : image.pixel(at, i)) <= 64) continue;
        if (first < 0) first = i;
        last = i;
    }
    return first < 0 ? 0 : last - first + 1;
}

// The first and last column (or row) with ink.
std::pair<int, int> InkExtent(const QImage& image, bool rows)
{
    int first = -1, last = -1;
    for (int at = 0; at < (rows ? image.height() : image.width()); ++at) {
        if (InkAcross(image, at, rows) == 0) continue;
        if (first < 0) first = at;
        last = at;
    }
    return {first, last};
}

// The extension buttons' chevrons are drawn in code: pointing right for a horizontal tool bar and down for
// a vertical one, centred, at every size asked. A chevron's open side is wide, its point narrow.
TEST(ApplicationStyle, ToolBarExtensionChevronsPointAlongTheBar)
{
    tvr::test::EnsureWidgetApplication();
    std::unique_ptr<QStyle> style(tvr::platform::NewApplicationStyle());
    for (int size : {8, 16, 32}) {
        const QImage right = Drawn(style->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton), size);
        const QImage down = Drawn(style->standardIcon(QStyle::SP_ToolBarVerticalExtensionButton), size);
        ASSERT_EQ(right.size(), QSize(size, size));
        ASSERT_EQ(down.size(), QSize(size, size));
        EXPECT_GT(InkedPixels(right), size) << size;
        EXPECT_LT(InkedPixels(right), size * size / 2) << size;
        const auto [left, rightmost] = InkExtent(right, false);
        EXPECT_GT(InkAcross(right, left, false), InkAcross(right, rightmost, false)) << size;
        EXPECT_LE(std::abs(left - (size - 1 - rightmost)), 1) << size;
        const auto [top, bottom] = InkExtent(down, true);
        EXPECT_GT(InkAcross(down, top, true), InkAcross(down, bottom, true)) << size;
        EXPECT_LE(std::abs(top - (size - 1 - bottom)), 1) << size;
    }
    // Every other standard icon is the desktop style's own.
    EXPECT_FALSE(style->standardIcon(QStyle::SP_ArrowRight).isNull());
}

TEST(ApplicationStyle, ToolBarExtensionButtonShowsTheChevron)
{
    tvr::test::EnsureWidgetApplication();
    // As the program sets it: the tool bar makes its extension button with the application's style.
    QApplication::setStyle(tvr::platform::NewApplicationStyle());
    QStyle* style = QApplication::style();
    QToolBar bar;
    auto* extension = bar.findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    ASSERT_NE(extension, nullptr);
    bar.setOrientation(Qt::Vertical);
    bar.setOrientation(Qt::Horizontal);
    EXPECT_EQ(Drawn(extension->icon(), 16),
              Drawn(style->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton), 16));
}

}  // namespace
