#include "platform/qt/quarter_turn.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using tvr::platform::TurnQuarterClockwise;

QImage Numbered(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, 0xFF000000u | static_cast<QRgb>(y * 4096 + x));
    return image;
}

// Every pixel of the area lands at (h - 1 - y, x); every other pixel of the turned picture is left as it was.
// The sizes cross the four-pixel blocks, the tiles and the size from which the pool takes part.
TEST(QuarterTurn, EveryPixelOfTheAreaLandsTurnedAndNoOther)
{
    struct Case {
        int w, h;
        QRect area;
    };
    const Case cases[] = {
        {1, 1, QRect(0, 0, 1, 1)},           {3, 5, QRect(0, 0, 3, 5)},
        {4, 4, QRect(0, 0, 4, 4)},           {67, 130, QRect(0, 0, 67, 130)},
        {67, 130, QRect(5, 9, 31, 62)},      {700, 401, QRect(0, 0, 700, 401)},
        {700, 401, QRect(-20, 390, 50, 40)},  // clipped to the picture
        {130, 67, QRect(129, 66, 1, 1)},
    };
    constexpr QRgb kUntouched = 0xFF123456;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        const QImage source = Numbered(c.w, c.h);
        QImage turned(c.h, c.w, QImage::Format_RGB32);
        turned.fill(kUntouched);
        TurnQuarterClockwise(source, c.area, turned);
        const QRect inside = c.area & source.rect();
        int wrong = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const QRgb expected = inside.contains(x, y) ? source.pixel(x, y) : kUntouched;
                if (turned.pixel(c.h - 1 - y, x) != expected && ++wrong <= 3)
                    ADD_FAILURE() << "logical pixel " << x << ", " << y;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(QuarterTurn, ATargetOfTheWrongShapeIsLeftAlone)
{
    const QImage source = Numbered(8, 6);
    QImage turned(8, 6, QImage::Format_RGB32);
    turned.fill(0xFF000000u);
    TurnQuarterClockwise(source, source.rect(), turned);
    EXPECT_EQ(turned.pixel(5, 0), 0xFF000000u);
}

}  // namespace
