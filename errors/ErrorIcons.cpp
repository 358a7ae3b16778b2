#include "errors/ErrorIcons.h"

#include <QPainter>
#include <QPainterPath>

namespace KVHError {

namespace {

void drawDisc(QPainter& p, const QRectF& r, const QColor& fill, const QColor& rim) {
    QRadialGradient g(r.center() - QPointF(r.width() / 6, r.height() / 6), r.width() * 0.7);
    g.setColorAt(0, fill.lighter(140));
    g.setColorAt(1, fill);
    p.setPen(QPen(rim, r.width() / 24));
    p.setBrush(g);
    p.drawEllipse(r);
}

// The glyphs are drawn as strokes, so that they need no font.
void drawBarAndDot(QPainter& p, double s, double x, double barTop, double barBottom, double dotY,
                   const QColor& colour) {
    p.setPen(QPen(colour, s * 0.13, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(x, barTop), QPointF(x, barBottom));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(x, dotY), s * 0.075, s * 0.075);
}

void drawQuestionMark(QPainter& p, double s, const QColor& colour) {
    QPainterPath hook;
    hook.moveTo(s * 0.36, s * 0.38);
    hook.cubicTo(s * 0.36, s * 0.18, s * 0.66, s * 0.18, s * 0.64, s * 0.37);
    hook.cubicTo(s * 0.63, s * 0.47, s * 0.5, s * 0.48, s * 0.5, s * 0.6);
    p.setPen(QPen(colour, s * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(hook);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(s * 0.5, s * 0.76), s * 0.07, s * 0.07);
}

}  // namespace

QPixmap systemIcon(int iconId, int size) {
    if (iconId != IDI_HAND && iconId != IDI_QUESTION && iconId != IDI_EXCLAMATION && iconId != IDI_ASTERISK)
        return QPixmap();
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double s = size;
    const QRectF box(s * 0.04, s * 0.04, s * 0.92, s * 0.92);
    switch (iconId) {
    case IDI_HAND: {
        drawDisc(p, box, QColor(200, 30, 30), QColor(120, 0, 0));
        QPen cross(Qt::white, s * 0.12, Qt::SolidLine, Qt::RoundCap);
        p.setPen(cross);
        const double a = s * 0.32, b = s * 0.68;
        p.drawLine(QPointF(a, a), QPointF(b, b));
        p.drawLine(QPointF(a, b), QPointF(b, a));
        break;
    }
    case IDI_QUESTION:
        drawDisc(p, box, QColor(30, 90, 200), QColor(10, 40, 120));
        drawQuestionMark(p, s, Qt::white);
        break;
    case IDI_ASTERISK:
        drawDisc(p, box, QColor(30, 90, 200), QColor(10, 40, 120));
        drawBarAndDot(p, s, s * 0.5, s * 0.45, s * 0.74, s * 0.27, Qt::white);
        break;
    case IDI_EXCLAMATION: {
        QPainterPath tri;
        tri.moveTo(s * 0.5, s * 0.05);
        tri.lineTo(s * 0.96, s * 0.92);
        tri.lineTo(s * 0.04, s * 0.92);
        tri.closeSubpath();
        p.setPen(QPen(QColor(120, 90, 0), s / 24, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(QColor(255, 210, 40));
        p.drawPath(tri);
        drawBarAndDot(p, s, s * 0.5, s * 0.36, s * 0.64, s * 0.79, Qt::black);
        break;
    }
    }
    return pm;
}

}  // namespace KVHError
