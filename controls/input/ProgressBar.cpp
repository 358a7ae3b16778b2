#include "controls/input/ProgressBar.h"

#include "controls/common/Common_p.h"
#include "platform/object/ComError.h"
#include "platform/object/ControlClass.h"
#include "platform/object/Object.h"

#include <QPainter>

#include <cmath>

namespace kvBasCtl {

KV_REGISTER_CONTROL(ProgressBar, "kvBasCtl.ProgressBar", "{6C1D2A41-7B3E-4F0A-9C55-2E81B7D40A11}");

namespace {

constexpr int White = 0xFFFFFF;
constexpr int G1 = 0xA5AAAD, G2 = 0x7B7D7B, G3 = 0x6B696B, G4 = 0xBDBEBD, G5 = 0xEFEFEF;

// Rounds half to the even neighbour, as the runtime's conversions do.
int roundEven(double v) { return int(std::nearbyint(v)); }

QRgb rgbOf(int oleColor) {
    return qRgb(oleColor & 0xFF, (oleColor >> 8) & 0xFF, (oleColor >> 16) & 0xFF);
}

// Drawing with the runtime's primitives on an image, in pixels.
class Surface {
public:
    explicit Surface(QImage& image) : m_image(image) {}
    void pixel(int x, int y, int color) {
        if (m_image.rect().contains(x, y)) m_image.setPixel(x, y, rgbOf(color));
    }
    // From (x, y) towards (x + dx, y + dy), without that end point.
    void line(int x, int y, int dx, int dy, int color) {
        const int steps = std::max(std::abs(dx), std::abs(dy));
        for (int i = 0; i < steps; ++i)
            pixel(x + roundEven(double(dx) * i / steps), y + roundEven(double(dy) * i / steps), color);
    }
    // Every pixel from one corner to the other, both included; real
    // corners round to the nearest pixel.
    void box(double x1, double y1, double x2, double y2, int color) {
        const int left = roundEven(std::min(x1, x2)), right = roundEven(std::max(x1, x2));
        const int top = roundEven(std::min(y1, y2)), bottom = roundEven(std::max(y1, y2));
        const QRect r = QRect(QPoint(left, top), QPoint(right, bottom)).intersected(m_image.rect());
        if (r.isEmpty()) return;
        const QRgb c = rgbOf(color);
        for (int y = r.top(); y <= r.bottom(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(m_image.scanLine(y));
            for (int x = r.left(); x <= r.right(); ++x) row[x] = c;
        }
    }

private:
    QImage& m_image;
};

}  // namespace

SegmentGeometry segmentGeometry(int width, int height) {
    SegmentGeometry g{};
    g.blockHeight = height - 6;
    g.blockWidth = std::clamp(g.blockHeight - 1, 1, 6);
    g.gap = std::min(roundEven(g.blockWidth / 3.0), 2);
    g.count = std::max(0, int(std::floor(double(width - 6 + g.gap) / double(g.blockWidth + g.gap))));
    return g;
}

int filledSegments(int count, double percent) { return int(std::floor(count * percent / 100.0)); }

int bandColor(int color, int band) {
    static constexpr double factors[4] = {4, 3, 1.2, 1};
    const double blue = std::floor(color / 65536.0);
    const double green = std::floor((color - blue * 65536) / 256.0);
    const double red = color - blue * 65536 - green * 256;
    auto scale = [&](double c) { return std::min(roundEven(c * factors[band]), 255); };
    return scale(red) | (scale(green) << 8) | (scale(blue) << 16);
}

ProgressBar::ProgressBar(QWidget* parent) : VB::UserControl(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(defaultSize());
    ensureSurface();
}

void ProgressBar::initProperties() {
    m_colors[0] = DefaultBarColor;
    m_colors[1] = DefaultBarColor2;
    m_colors[2] = DefaultBarColor3;
    m_multiColor = false;
    m_percent = 0;
    VB::UserControl::initProperties();
}

void ProgressBar::readProperties(kv::PropertyBag& bag) {
    static const char* keys[3] = {"BarColor", "BarColor2", "BarColor3"};
    static constexpr int defaults[3] = {DefaultBarColor, DefaultBarColor2, DefaultBarColor3};
    for (int i = 0; i < 3; ++i)
        ignoreErrors(
            [&] { m_colors[i] = bag.ReadProperty(QString::fromLatin1(keys[i]), int32_t(defaults[i])).toLong(); });
    ignoreErrors([&] { m_multiColor = bag.ReadProperty(QStringLiteral("MultiColor"), false).toBool(); });
    VB::UserControl::readProperties(bag);
    ensureSurface();
    drawBevel();
    update();
}

void ProgressBar::writeProperties(kv::PropertyBag& bag) {
    static const char* keys[3] = {"BarColor", "BarColor2", "BarColor3"};
    static constexpr int defaults[3] = {DefaultBarColor, DefaultBarColor2, DefaultBarColor3};
    for (int i = 0; i < 3; ++i)
        ignoreErrors(
            [&] { bag.WriteProperty(QString::fromLatin1(keys[i]), int32_t(m_colors[i]), int32_t(defaults[i])); });
    ignoreErrors([&] { bag.WriteProperty(QStringLiteral("MultiColor"), m_multiColor, false); });
    VB::UserControl::writeProperties(bag);
}

void ProgressBar::setColor(int index, int color) {
    m_colors[index] = color;
    drawSegments();
    PropertyChanged();
}

void ProgressBar::setBarColor(int color) { setColor(0, color); }
void ProgressBar::setBarColor2(int color) { setColor(1, color); }
void ProgressBar::setBarColor3(int color) { setColor(2, color); }

void ProgressBar::setMultiColor(bool on) {
    m_multiColor = on;
    drawSegments();
    PropertyChanged();
}

void ProgressBar::setPercent(double percent) {
    m_percent = percent > 0 ? std::min(percent, 100.0) : 0;
    drawSegments();
}

void ProgressBar::ensureSurface() {
    if (m_surface.size() == size()) return;
    m_surface = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    m_surface.fill(rgbOf(White));
    drawBevel();
}

void ProgressBar::resizeEvent(QResizeEvent* event) {
    VB::UserControl::resizeEvent(event);
    ensureSurface();
    drawBevel();
}

void ProgressBar::paintEvent(QPaintEvent*) {
    ensureSurface();
    drawBevel();
    QPainter(this).drawImage(0, 0, m_surface);
}

void ProgressBar::drawBevel() {
    Surface s(m_surface);
    const int sw = m_surface.width(), sh = m_surface.height();
    s.pixel(1, 0, G1);
    s.pixel(2, 0, G2);
    s.line(3, 0, sw - 4, 0, G3);
    s.pixel(0, 1, G1);
    s.pixel(1, 1, G3);
    s.line(2, 1, sw - 4, 0, G4);
    s.pixel(sw - 2, 1, G3);
    s.pixel(sw - 1, 1, G4);
    s.pixel(0, 2, G2);
    s.line(1, 2, 2, 0, G4);
    s.line(3, 2, sw - 5, 0, G5);  // the light inner edge along the top
    s.pixel(sw - 2, 2, G4);
    s.pixel(sw - 1, 2, G2);
    s.pixel(3, 3, G5);
    s.line(0, 3, 0, sh - 6, G3);
    s.line(1, 3, 0, sh - 6, G4);
    s.line(2, 3, 0, sh - 6, G5);
    s.line(sw - 1, 3, 0, sh - 6, G3);
    s.pixel(3, sh - 3, G5);
    s.pixel(0, sh - 3, G2);
    s.pixel(1, sh - 3, G4);
    s.pixel(sw - 1, sh - 3, G2);
    s.pixel(0, sh - 2, G1);
    s.pixel(1, sh - 2, G3);
    s.line(2, sh - 2, sw - 4, 0, G5);
    s.pixel(sw - 2, sh - 2, G2);
    s.pixel(sw - 1, sh - 2, G1);
    s.pixel(1, sh - 1, G1);
    s.pixel(2, sh - 1, G2);
    s.line(3, sh - 1, sw - 6, 0, G3);
    s.pixel(sw - 3, sh - 1, G2);
    s.pixel(sw - 2, sh - 1, G1);
    drawSegments();
}

void ProgressBar::drawSegments() {
    ensureSurface();
    Surface s(m_surface);
    const int sw = m_surface.width(), sh = m_surface.height();
    const SegmentGeometry g = segmentGeometry(sw, sh);
    const int filled = filledSegments(g.count, m_percent);
    const double h = g.blockHeight;
    for (int i = 0; i < filled; ++i) {
        int color = m_colors[0];
        if (m_multiColor) {
            if (i > g.count / 3.0) color = m_colors[1];
            if (i > 2.0 * g.count / 3.0) color = m_colors[2];
        }
        for (int band = 0; band < 4; ++band) {
            const float x = float((g.blockWidth + g.gap) * i + 4);
            const float y = float(3 + h * band / 8);
            s.box(x, y, x + g.blockWidth - 1, y + (h - 1) - float(h * band / 4), bandColor(color, band));
        }
    }
    if (filled < g.count) s.box((g.blockWidth + g.gap) * filled + 4, 3, sw - 2, sh - 4, White);
    update();
}

}  // namespace kvBasCtl
