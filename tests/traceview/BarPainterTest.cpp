// The performance bar, pixel by pixel: band ends, the blank part, tick lines,
// the frame, the 5 % floor and the full scale, on images the list really draws.
#include <gtest/gtest.h>

#include <QImage>

#include "traceview/BarPainter.h"

namespace {

const QColor kBack(255, 255, 255);
const QColor kLine(0, 0, 0);
constexpr int kMidRow = 5;  // a row inside the bar, away from the frame

struct Rendered {
    QImage image;
    QRgb at(int x, int y = kMidRow) const { return image.pixel(x, y); }
};

Rendered render(const QString& text, int w, int h = 14) {
    BarPainter painter(kBack, kLine);
    return {ComposeBarCell(painter, text, w, h)};
}

bool isTick(int x, int w) {
    const int spacing = w / 24;
    return spacing >= 1 && x > 0 && x % spacing == 0;
}

TEST(BarPainter, BandsEndWhereTheSharesSayOnA200PixelBar) {
    const Rendered r = render("100", 200);
    ASSERT_EQ(r.image.size(), QSize(200, 13));
    // First band: green rising to yellow, red grows, green stays full.
    EXPECT_LT(qRed(r.at(1)), 16);
    EXPECT_EQ(qGreen(r.at(1)), 255);
    EXPECT_GT(qRed(r.at(49)), qRed(r.at(41)));
    EXPECT_LT(qRed(r.at(49)), 255);
    // Second band, x 50 .. 119: plain yellow (ticks aside).
    for (int x = 50; x < 120; ++x)
        if (!isTick(x, 200)) {
            EXPECT_EQ(r.at(x), qRgb(255, 255, 0)) << "x=" << x;
        }
    // Third band, x 120 .. 159: yellow toward orange, green falling but above orange's 85.
    EXPECT_LT(qGreen(r.at(121)), 255);
    EXPECT_GT(qGreen(r.at(159)), 85);
    EXPECT_LT(qGreen(r.at(159)), qGreen(r.at(121)));
    // Fourth band from 160 starts at orange and runs to the right end.
    EXPECT_EQ(r.at(161), qRgb(255, 85 - 85 / 40, 0));
    EXPECT_LE(qGreen(r.at(198)), 5);
    EXPECT_EQ(qRed(r.at(198)), 255);
}

TEST(BarPainter, ValueCutsTheBarAndTheRestStaysBlank) {
    struct Case {
        const char* text;
        int blankFrom;  // first x of the blank part on 200 pixels; 200 = none
    } cases[] = {{"50", 100}, {"5", 10}, {"0", 10}, {"3", 10}, {"abc", 10}, {"99", 198}, {"100", 200}, {"250", 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Rendered r = render(c.text, 200);
        for (int x = 1; x < 199; ++x) {
            if (isTick(x, 200)) continue;
            if (x >= c.blankFrom)
                EXPECT_EQ(r.at(x), kBack.rgb()) << "x=" << x;
            else
                EXPECT_NE(r.at(x), kBack.rgb()) << "x=" << x;
        }
    }
    // A value of 50 shows the first band whole and the left 50 pixels of yellow.
    const Rendered half = render("50", 200);
    EXPECT_EQ(half.at(99), qRgb(255, 255, 0));
    EXPECT_EQ(half.at(101), kBack.rgb());
}

TEST(BarPainter, TicksFrameAndTheCellsBottomRows) {
    const Rendered r = render("100", 200, 14);
    const int barHeight = 12;  // cell height − 2
    // Ticks every 200 / 24 = 8 pixels, over the bar's whole height, to x = 192.
    for (int x = 8; x <= 192; x += 8)
        for (int y = 0; y < barHeight; ++y) ASSERT_EQ(r.at(x, y), kLine.rgb()) << x << "," << y;
    EXPECT_NE(r.at(196), kLine.rgb());
    // Frame: top and bottom rows up to x = 198, left and right columns up to y = 10;
    // each side stops one pixel short, so the bottom-right corner stays unpainted.
    for (int x = 0; x < 199; ++x) {
        EXPECT_EQ(r.at(x, 0), kLine.rgb()) << x;
        EXPECT_EQ(r.at(x, barHeight - 1), kLine.rgb()) << x;
    }
    for (int y = 0; y < barHeight - 1; ++y) {
        EXPECT_EQ(r.at(0, y), kLine.rgb()) << y;
        EXPECT_EQ(r.at(199, y), kLine.rgb()) << y;
    }
    EXPECT_NE(r.at(199, barHeight - 1), kLine.rgb());
    // Under the bar: the background row the cell keeps.
    for (int x = 0; x < 200; ++x) EXPECT_EQ(r.at(x, barHeight), kBack.rgb()) << x;
}

TEST(BarPainter, NarrowBarsHaveNoTicksButBandsAndFrame) {
    for (int w : {23, 20, 5}) {
        SCOPED_TRACE(w);
        const Rendered r = render("100", w);
        ASSERT_FALSE(r.image.isNull());
        for (int x = 1; x < w - 1; ++x) EXPECT_NE(r.at(x), kLine.rgb()) << "x=" << x;
        EXPECT_EQ(r.at(0), kLine.rgb());
        EXPECT_EQ(r.at(w - 1), kLine.rgb());
    }
    // At 24 pixels the first tick appears, one per pixel.
    const Rendered r24 = render("100", 24);
    for (int x = 1; x < 23; ++x) EXPECT_EQ(r24.at(x), kLine.rgb()) << "x=" << x;
}

TEST(BarPainter, EmptyOrDegenerateCellsFallBackToText) {
    EXPECT_TRUE(render("", 200).image.isNull());
    EXPECT_TRUE(render("40", 0).image.isNull());
    EXPECT_TRUE(render("40", 200, 1).image.isNull());
    EXPECT_FALSE(render("40", 1, 2).image.isNull());
}

TEST(BarPainter, PositionFromCellText) {
    struct Case {
        const char* text;
        int position;
    } cases[] = {{"", 5}, {"0", 5}, {"3", 5}, {"abc", 5}, {"-7", 5}, {"5", 5}, {"42", 42}, {" 12", 12}, {"250", 250}};
    for (const Case& c : cases) EXPECT_EQ(BarPosition(QString::fromUtf8(c.text)), c.position) << c.text;
}

}  // namespace
