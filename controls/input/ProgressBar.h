#pragma once
// ProgressBar (kvBasCtl.ProgressBar): a percentage shown as a row of small
// blocks inside a bevelled grey border with rounded corners, drawn pixel by
// pixel on the control's own surface (white). Each block is shaded in four
// nested horizontal bands, lighter at the top and bottom edges; with
// MultiColor the blocks of the middle and last third take BarColor2 and
// BarColor3. No events.
//
// A property change redraws only the blocks; a paint draws the border and
// the blocks. Colours are OLE colours (&H00BBGGRR).

#include "platform/forms/UserControl.h"

#include <QImage>

namespace kvBasCtl {

// The block row for a surface of `width` x `height` pixels.
struct SegmentGeometry {
    int blockHeight;  // h: the height the bands divide
    int blockWidth;   // w
    int gap;          // g
    int count;        // n
};
SegmentGeometry segmentGeometry(int width, int height);
// The filled blocks of `count` at `percent` (0..100).
int filledSegments(int count, double percent);
// The colour of band 0..3 of a block of `color`: each component times 4,
// 3, 1.2 or 1, rounded half to even and cut to 255.
int bandColor(int color, int band);

class ProgressBar : public VB::UserControl {
    Q_OBJECT
    Q_CLASSINFO("TypeName", "ProgressBar")
    Q_PROPERTY(int BarColor READ BarColor WRITE setBarColor)
    Q_PROPERTY(int BarColor2 READ BarColor2 WRITE setBarColor2)
    Q_PROPERTY(int BarColor3 READ BarColor3 WRITE setBarColor3)
    Q_PROPERTY(bool MultiColor READ MultiColor WRITE setMultiColor)
    Q_PROPERTY(double Percent READ Percent WRITE setPercent)

public:
    static constexpr int DefaultBarColor = 0x31D329;
    static constexpr int DefaultBarColor2 = 0x72DBE0;
    static constexpr int DefaultBarColor3 = 0x5275FF;

    explicit ProgressBar(QWidget* parent = nullptr);

    int BarColor() const { return m_colors[0]; }
    void setBarColor(int color);
    int BarColor2() const { return m_colors[1]; }
    void setBarColor2(int color);
    int BarColor3() const { return m_colors[2]; }
    void setBarColor3(int color);
    bool MultiColor() const { return m_multiColor; }
    void setMultiColor(bool on);
    double Percent() const { return m_percent; }
    // Limited to 0..100.
    void setPercent(double percent);

    // What the surface shows (tests read its pixels).
    const QImage& surface() const { return m_surface; }
    QSize defaultSize() const override { return {200, 19}; }

protected:
    void initProperties() override;
    void readProperties(kv::PropertyBag& bag) override;
    void writeProperties(kv::PropertyBag& bag) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setColor(int index, int color);
    void drawBevel();
    void drawSegments();
    void ensureSurface();

    QImage m_surface;
    int m_colors[3] = {DefaultBarColor, DefaultBarColor2, DefaultBarColor3};
    bool m_multiColor = false;
    double m_percent = 0;
};

}  // namespace kvBasCtl
