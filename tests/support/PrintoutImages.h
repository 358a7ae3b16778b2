#pragma once
// What a grid hands its printer (TDBGrid::setPrintTargetForTests), and a
// grid's printout drawn onto images (one per page), and where two such
// printouts differ: print the same grid twice with one cell changed, and the
// box of the differing pixels is where that cell is printed.

#include "platform/grids/BoundGrid.h"
#include "platform/grids/BoundGridTesting.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

namespace kvtest {

// The title, columns and cells of a printout, the cells' texts also row by row.
struct PrintRecording : TrueDBGrid::PrintTarget {
    QString title;
    QStringList captions;
    QVector<TrueDBGrid::PrintColumn> columns;
    QList<QVector<TrueDBGrid::PrintCell>> cells;
    QList<QStringList> rows;
    bool ended = false;
    void begin(const QString& t, const QVector<TrueDBGrid::PrintColumn>& c) override {
        title = t;
        columns = c;
        for (const auto& column : c) captions << column.caption;
    }
    void row(const QVector<TrueDBGrid::PrintCell>& c) override {
        cells << c;
        QStringList texts;
        for (const auto& cell : c) texts << cell.text;
        rows << texts;
    }
    void end() override { ended = true; }
};

constexpr int kPrintDpi = 150;

inline QList<QImage> printoutPages(TrueDBGrid::TDBGrid& grid, const kv::Variant& title = kv::Variant::missing()) {
    return TrueDBGrid::BoundGridTesting::printPages(grid, title, kPrintDpi);
}

// Twips as pixels of the printout.
inline double printPixels(double twips) { return twips * kPrintDpi / 1440.0; }

struct PrintDifference {
    int page = -1;  // the first page that differs; -1: none
    QRect box;      // the differing pixels on it
    bool pagesDiffer = false;
};

inline PrintDifference printDifference(const QList<QImage>& a, const QList<QImage>& b) {
    PrintDifference d;
    d.pagesDiffer = a.size() != b.size();
    for (int p = 0; p < std::min(a.size(), b.size()); ++p) {
        const QImage& x = a[p];
        const QImage& y = b[p];
        QRect box;
        for (int row = 0; row < std::min(x.height(), y.height()); ++row) {
            const auto* px = reinterpret_cast<const QRgb*>(x.constScanLine(row));
            const auto* py = reinterpret_cast<const QRgb*>(y.constScanLine(row));
            for (int col = 0; col < std::min(x.width(), y.width()); ++col)
                if (px[col] != py[col]) box |= QRect(col, row, 1, 1);
        }
        if (!box.isEmpty()) {
            d.page = p;
            d.box = box;
            return d;
        }
    }
    return d;
}

// With KV_PRINTOUT_DIR set, saves the pages there as <name>-<page>.png, to
// look at them.
inline void savePrintout(const QList<QImage>& pages, const QString& name) {
    const QString dir = qEnvironmentVariable("KV_PRINTOUT_DIR");
    if (dir.isEmpty()) return;
    for (int p = 0; p < pages.size(); ++p) pages[p].save(QStringLiteral("%1/%2-%3.png").arg(dir, name).arg(p + 1));
}

}  // namespace kvtest
