// The progress bar's blocks and bands, and the group frame's border and title.
#include "controls/input/Frame.h"
#include "controls/input/ProgressBar.h"

#include "platform/forms/IntrinsicControls.h"
#include "platform/object/Object.h"
#include "platform/services/Services.h"
#include "platform/services/TestDoubles.h"

#include <gtest/gtest.h>

using namespace kvBasCtl;

namespace {

// Converts an OLE colour, which keeps red in the low byte and blue in bits 16 to 23, into a QRgb
// for pixel comparison. For example, 0x31D329 gives red 41, green 211 and blue 49.
QRgb rgb(int oleColor) { return qRgb(oleColor & 0xFF, (oleColor >> 8) & 0xFF, (oleColor >> 16) & 0xFF); }

// The alpha byte is included because QImage::pixel returns opaque values with alpha 0xFF.
constexpr QRgb White = 0xFFFFFFFF;

}  // namespace

TEST(ProgressBar, SegmentGeometryForSeveralSizes) {
    struct Case {
        int width, height, h, w, g, n;
    };
    // Each row gives the bar size and the expected block height, block width, gap and count. At
    // 100x19 the blocks are 6 wide with a gap of 2, which makes 12 blocks. At 8 or fewer pixels
    // high the blocks shrink to touching 1-pixel columns, 94 of them, even where the computed
    // height is 0.
    for (const Case& c : {Case{100, 19, 13, 6, 2, 12}, Case{100, 8, 2, 1, 0, 94}, Case{100, 6, 0, 1, 0, 94},
                          Case{60, 10, 4, 3, 1, 13}, Case{30, 12, 6, 5, 2, 3}, Case{200, 40, 34, 6, 2, 24}}) {
        const SegmentGeometry g = segmentGeometry(c.width, c.height);
        EXPECT_EQ(g.blockHeight, c.h) << c.width << 'x' << c.height;
        EXPECT_EQ(g.blockWidth, c.w) << c.width << 'x' << c.height;
        EXPECT_EQ(g.gap, c.g) << c.width << 'x' << c.height;
        EXPECT_EQ(g.count, c.n) << c.width << 'x' << c.height;
    }
    // The number of filled blocks rounds down: 99.9 percent of 12 blocks is 11.98, which gives 11.
    EXPECT_EQ(filledSegments(12, 50), 6);
    EXPECT_EQ(filledSegments(12, 99.9), 11);
}

TEST(ProgressBar, BandColoursLightenTowardsTheEdges) {
    const int c = ProgressBar::DefaultBarColor;  // red 41, green 211, blue 49
    // Bands 0 to 2 lighten the colour step by step, and band 3 returns it unchanged. With the
    // default red of 41, band 0 gives 164, band 1 gives 123 and band 2 gives 49, and each
    // component is capped at 255.
    EXPECT_EQ(bandColor(c, 0), 164 | (255 << 8) | (196 << 16));
    EXPECT_EQ(bandColor(c, 1), 123 | (255 << 8) | (147 << 16));
    EXPECT_EQ(bandColor(c, 2), 49 | (253 << 8) | (59 << 16));
    EXPECT_EQ(bandColor(c, 3), c);
    EXPECT_EQ(bandColor(0x404040, 0), 0xFFFFFF);  // 64 and more come out as 255
}

TEST(ProgressBar, DrawsTheFilledBlocksAndClearsTheRest) {
    kv::ServiceScope<kv::FakeScreen> screen;
    ProgressBar bar;
    bar.resize(100, 19);
    bar.setPercent(50);
    const QImage& s = bar.surface();
    // At 100x19 the blocks start at row 3 and are 13 high, so row 9 lies inside every block.
    // Columns start at 4 and advance by 8, which is the block width of 6 plus the gap of 2.
    const int mid = 3 + 13 / 2;
    for (int block = 0; block < 6; ++block) {
        const int x = 4 + 8 * block;
        EXPECT_EQ(s.pixel(x, mid), rgb(ProgressBar::DefaultBarColor)) << block;
        // Column x+5 is the block's last column, and row 3 is its top row, which takes the
        // lightest band.
        EXPECT_EQ(s.pixel(x + 5, 3), rgb(bandColor(ProgressBar::DefaultBarColor, 0))) << block;  // top band
        EXPECT_EQ(s.pixel(x + 6, mid), White) << block;                                          // the gap stays
    }
    // At 50 percent, 6 of the 12 blocks are filled, so column 52 is the start of the first
    // unfilled block.
    EXPECT_EQ(s.pixel(52, mid), White);
    EXPECT_EQ(s.pixel(98, 15), White);
    EXPECT_EQ(s.pixel(1, 0), rgb(0xA5AAAD));  // the bevel
    EXPECT_EQ(s.pixel(50, 2), rgb(0xEFEFEF));  // its light inner edge

    // Lowering the value has to erase blocks drawn earlier, not just skip drawing them.
    bar.setPercent(0);  // after a higher value: every block cleared
    for (int x = 4; x <= 98; ++x) EXPECT_EQ(s.pixel(x, mid), White) << x;
}

TEST(ProgressBar, PercentIsLimitedAndMultiColorTakesThirds) {
    kv::ServiceScope<kv::FakeScreen> screen;
    ProgressBar bar;
    bar.resize(100, 19);
    bar.setPercent(-5);
    EXPECT_EQ(bar.Percent(), 0);
    bar.setPercent(250);
    EXPECT_EQ(bar.Percent(), 100);
    bar.setMultiColor(true);
    const QImage& s = bar.surface();
    // Same middle row as in the drawing test above: 3 + 13 / 2 = 9.
    const int mid = 9;
    // n = 12: blocks 0..4 BarColor, 5..8 BarColor2, 9..11 BarColor3.
    for (int block = 0; block < 12; ++block) {
        const int want = block <= 4 ? bar.BarColor() : block <= 8 ? bar.BarColor2() : bar.BarColor3();
        EXPECT_EQ(s.pixel(4 + 8 * block, mid), rgb(want)) << block;
    }
    // n = 3: the comparisons are strict, so no block takes the third colour.
    bar.resize(30, 12);
    // At 30x12 the blocks are 5 wide with a gap of 2, so the three blocks start at columns 4, 11
    // and 18.
    bar.setPercent(100);
    ASSERT_EQ(segmentGeometry(30, 12).count, 3);
    EXPECT_EQ(bar.surface().pixel(4, 6), rgb(bar.BarColor()));
    EXPECT_EQ(bar.surface().pixel(11, 6), rgb(bar.BarColor()));
    EXPECT_EQ(bar.surface().pixel(18, 6), rgb(bar.BarColor2()));
}

TEST(ProgressBar, NarrowBarsHaveTouchingOnePixelBlocks) {
    kv::ServiceScope<kv::FakeScreen> screen;
    ProgressBar bar;
    bar.resize(40, 8);
    bar.setBarColor(0x0000FF);
    bar.setPercent(100);
    // At 40x8 the blocks are 1-pixel columns with no gap, so at 100 percent every column from 4 up
    // to 4 plus the count is coloured.
    for (int x = 4; x < 4 + segmentGeometry(40, 8).count; ++x) EXPECT_NE(bar.surface().pixel(x, 4), White) << x;
}

TEST(ProgressBar, PropertyBagKeepsColoursAndMultiColorButNotPercent) {
    kv::ServiceScope<kv::FakeScreen> screen;
    ProgressBar bar;
    // Properties still at their defaults are left out of the saved bag. Percent is never saved, so
    // the loaded copy starts at 0, and BarColor2, which was never set, comes back as its default.
    bar.initNew();
    const QByteArray defaults = bar.saveProperties();
    EXPECT_FALSE(defaults.contains("BarColor")) << defaults.constData();  // defaults are not stored
    EXPECT_FALSE(defaults.contains("MultiColor")) << defaults.constData();
    bar.setBarColor(0x112233);
    bar.setBarColor3(0x445566);
    bar.setMultiColor(true);
    bar.setPercent(40);
    const QByteArray saved = bar.saveProperties();
    ProgressBar copy;
    copy.loadProperties(saved);
    EXPECT_EQ(copy.BarColor(), 0x112233);
    EXPECT_EQ(copy.BarColor2(), ProgressBar::DefaultBarColor2);
    EXPECT_EQ(copy.BarColor3(), 0x445566);
    EXPECT_TRUE(copy.MultiColor());
    EXPECT_EQ(copy.Percent(), 0);
}

TEST(ProgressBar, CreatedByProgIdAndCalledLateBound) {
    // Created by its ProgID and used through late-bound property calls. Percent keeps fractions,
    // and BarColor reads back as the default colour from the band test above.
    kv::ObjectRef bar = kv::createObject(QStringLiteral("kvBasCtl.ProgressBar"));
    kv::setProperty(bar.get(), QStringLiteral("Percent"), 75.5);
    EXPECT_EQ(kv::getProperty(bar.get(), QStringLiteral("Percent")).toDouble(), 75.5);
    EXPECT_EQ(kv::getProperty(bar.get(), QStringLiteral("BarColor")).toLong(), 0x31D329);
}

// ---------------------------------------------------------------- frame

TEST(Frame, BorderFollowsTheSize) {
    kv::ServiceScope<kv::FakeScreen> screen;
    Frame frame;
    frame.resize(200, 120);
    frame.show();
    auto endsOf = [&](int i) {
        const VB::Line* l = frame.line(i);
        return QList<int>{int(l->X1() / 15), int(l->Y1() / 15), int(l->X2() / 15), int(l->Y2() / 15)};
    };
    EXPECT_EQ(endsOf(0), (QList<int>{2, 4, 198, 4}));
    EXPECT_EQ(endsOf(5), (QList<int>{0, 6, 0, 117}));
    EXPECT_EQ(endsOf(6), (QList<int>{199, 6, 199, 117}));
    EXPECT_EQ(endsOf(11), (QList<int>{2, 119, 198, 119}));
    frame.resize(300, 80);
    EXPECT_EQ(endsOf(6), (QList<int>{299, 6, 299, 77}));
    EXPECT_EQ(endsOf(8), (QList<int>{298, 77, 300, 77}));
    EXPECT_EQ(endsOf(11), (QList<int>{2, 79, 298, 79}));
    EXPECT_EQ(frame.line(0)->BorderColor(), int(0x80000010));
}

TEST(Frame, TitleRules) {
    kv::ServiceScope<kv::FakeScreen> screen;
    Frame frame;
    frame.initNew();
    VB::Label* label = frame.titleLabel();
    // The caption is the trimmed title padded with one blank on each side. It is placed 7 pixels
    // from the left and 2 pixels above the frame's top, in twips.
    EXPECT_FALSE(label->Visible());  // a new frame shows only the border

    frame.setTitle(QStringLiteral("Feldeigenschaften"));
    EXPECT_TRUE(label->Visible());
    EXPECT_EQ(label->Caption(), QStringLiteral(" Feldeigenschaften "));
    EXPECT_EQ(label->Left(), 7 * 15);
    EXPECT_EQ(label->Top(), -2 * 15);
    EXPECT_EQ(label->ForeColor(), Frame::TitleColor);

    // Differing only by blanks at the ends: the caption stays.
    frame.setTitle(QStringLiteral("  Feldeigenschaften"));
    // Title() keeps the text as set, but the caption is unchanged because the trimmed text is the
    // same.
    EXPECT_EQ(label->Caption(), QStringLiteral(" Feldeigenschaften "));
    EXPECT_EQ(frame.Title(), QStringLiteral("  Feldeigenschaften"));

    // A title made only of blanks hides the label.
    frame.setTitle(QStringLiteral("   "));
    EXPECT_FALSE(label->Visible());

    frame.setTitle(QStringLiteral("Reihenfolge"));
    Frame copy;
    // Loading the saved bag restores both the caption and the label's visibility, not only the
    // Title property.
    copy.loadProperties(frame.saveProperties());
    EXPECT_EQ(copy.Title(), QStringLiteral("Reihenfolge"));
    EXPECT_EQ(copy.titleLabel()->Caption(), QStringLiteral(" Reihenfolge "));
    EXPECT_TRUE(copy.titleLabel()->Visible());
}
