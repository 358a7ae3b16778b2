// A grid's printout into a PDF file (PrintFileName): the name is read as
// every path of the layer, and the file is there only once it was written
// whole.
#include "platform/controls/XArrayDB.h"
#include "platform/forms/Form.h"
#include "platform/forms/Picture.h"
#include "platform/grids/BoundGrid.h"
#include "platform/object/ComError.h"
#include "platform/object/Object.h"
#include "platform/services/Services.h"
#include "support/FileSizeLimit.h"
#include "support/PrintoutImages.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QPainter>

using TrueDBGrid::TDBGrid;

namespace {

QByteArray contentOf(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A PDF file with its header and its end.
bool isWholePdf(const QString& file) {
    const QByteArray bytes = contentOf(file);
    return bytes.startsWith("%PDF") && bytes.trimmed().endsWith("%%EOF");
}

class GridPrint : public ::testing::Test {
protected:
    void SetUp() override {
        grid = qobject_cast<TDBGrid*>(
            static_cast<VB::ControlsCollection*>(form.Controls())->Add("TrueDBGrid.TDBGrid", "Grid1"));
        ASSERT_NE(grid, nullptr);
        rows = kv::createObject("XArrayDBObject.XArrayDB");
        auto* xa = qobject_cast<XArrayDBObject::XArrayDB*>(rows.get());
        xa->ReDim(1, 60, 0, 2);
        for (int r = 1; r <= 60; ++r) {
            xa->setValue(r, 0, kv::Variant(r % 3 ? "OK" : "Fehler"));
            xa->setValue(r, 1, kv::Variant(QStringLiteral("Schritt %1").arg(r)));
            xa->setValue(r, 2, kv::Variant(int32_t(r * 100)));
        }
        kv::setProperty(grid, "Array", kv::Variant(rows));
    }
    QStringList filesIn(const QString& folder) const {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    kvtest::TempDir dir;
    VB::Form form;
    TDBGrid* grid = nullptr;
    kv::ObjectRef rows;
};

}  // namespace

// "\" separates folders as "/" does, and a drive letter goes through the
// drive map, as for every other path of the layer.
TEST_F(GridPrint, PrintFileNamesAreReadAsEveryPathOfTheLayer) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    kv::setDriveRoot(u'P', dir.path());
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const char* const names[] = {"sub\\liste.pdf",     "sub/liste.pdf",     ".\\sub\\liste.pdf",
                                 "P:\\sub\\liste.pdf", "p:\\sub/liste.pdf", "P:/sub/liste.pdf"};
    const QString printed = dir.file(QStringLiteral("sub/liste.pdf"));
    for (const char* name : names) {
        QFile::remove(printed);
        grid->setPrintFileName(QString::fromUtf8(name));
        EXPECT_NO_THROW(grid->PrintData());
        EXPECT_TRUE(isWholePdf(printed)) << name;
        EXPECT_EQ(filesIn(dir.path()), QStringList()) << name << ": a file beside the folder";
        EXPECT_EQ(filesIn(dir.file(QStringLiteral("sub"))), QStringList{QStringLiteral("liste.pdf")}) << name;
    }
    QDir::setCurrent(previous);
    kv::setDriveRoot(u'P', QString());
}

// A printout the disk cannot take whole raises 482 "Printer error" and
// leaves no cut file: a file of that name from before stays as it was, and
// nothing is left beside it.
TEST_F(GridPrint, APrintoutThatCannotBeWrittenWholeLeavesNoFile) {
    const QString pdf = dir.file(QStringLiteral("liste.pdf"));
    grid->setPrintFileName(pdf);
    grid->PrintData();
    ASSERT_TRUE(isWholePdf(pdf));
    QByteArray before = contentOf(pdf);
    const rlim_t size = rlim_t(before.size());
    struct Case {
        const char* name;
        bool fileBefore;
        rlim_t limit;
    } cases[] = {
        {"no room at all", false, 0},
        {"room for the first part", false, 1024},
        {"room for half", true, size / 2},
        {"room for all but the end", true, size - 16},
        {"room for all but the end, no file before", false, size - 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.fileBefore) QFile::remove(pdf);
        {
            const kvtest::FileSizeLimit disk(c.limit);
            ASSERT_TRUE(disk.active());
            EXPECT_COM_ERROR(grid->PrintData(), 482);
        }
        EXPECT_EQ(filesIn(dir.path()), c.fileBefore ? QStringList{QStringLiteral("liste.pdf")} : QStringList());
        if (c.fileBefore) {
            EXPECT_EQ(contentOf(pdf), before);
        } else {
            // a complete file for the next case (the time it was made is
            // in it)
            grid->PrintData();
            EXPECT_TRUE(isWholePdf(pdf));
            before = contentOf(pdf);
        }
    }
    // With room enough the printout is whole.
    {
        const kvtest::FileSizeLimit disk(size * 4);
        grid->PrintData();
    }
    EXPECT_TRUE(isWholePdf(pdf));
}

// The printout shows each cell as the grid does: in its column's width and
// alignment, a long text wrapped within its column to its end, every line of
// a text with line breaks (the row grows), the picture a value item shows,
// and nothing of a column the grid hides. Each case prints the grid twice
// with one cell changed; where the pages differ is where that cell went.
namespace {

// A grid on the form and an array of rows × columns for it (not bound yet).
struct GridOverArray {
    GridOverArray(VB::Form& form, int rowCount, int columnCount)
        : grid(qobject_cast<TDBGrid*>(
              static_cast<VB::ControlsCollection*>(form.Controls())->Add("TrueDBGrid.TDBGrid", "Grid1"))),
          rows(kv::createObject("XArrayDBObject.XArrayDB")),
          array(qobject_cast<XArrayDBObject::XArrayDB*>(rows.get())) {
        array->ReDim(1, rowCount, 0, columnCount - 1);
    }
    TDBGrid* grid;
    kv::ObjectRef rows;
    XArrayDBObject::XArrayDB* array;
};

QPixmap disc(Qt::GlobalColor colour) {
    QPixmap pm(16, 16);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setBrush(colour);
    p.drawEllipse(1, 1, 14, 14);
    return pm;
}

}  // namespace

TEST(GridPrintout, CellsPrintAsTheGridShowsThem) {
    const QString longText = QStringLiteral(
        "[Microsoft][ODBC SQL Server Driver][SQL Server]Ungültiger Objektname 'dbo.Kunden'. Die Anweisung wurde "
        "beendet, weil die Tabelle in der Datenbank fehlt und das Script sie ändern wollte: Ende ");
    enum Expect { Left, Right, Centre, LaterLine, Nothing };
    struct Case {
        const char* name;
        int column;     // 0..2, widths 700, 4800, 1500
        int alignment;  // of that column
        kv::Variant a, b;
        Expect expect;
        float width = -1;  // another width for the column
        bool visible = true;
        bool pictures = false;  // value items turn "OK" and "Fehler" into pictures
    } cases[] = {
        {"a text at the left of its column", 1, 0, kv::Variant("Kunden"), kv::Variant("Artikel"), Left},
        {"general alignment: as the grid, at the left", 1, 3, kv::Variant("Kunden"), kv::Variant("Artikel"), Left},
        {"a number at the right of its column", 2, 1, kv::Variant(int32_t(10)), kv::Variant(int32_t(99999)), Right},
        {"a centred text", 0, 2, kv::Variant("A"), kv::Variant("W"), Centre},
        {"a long text wraps within its column and prints to its end", 1, 0, kv::Variant(longText + "1"),
         kv::Variant(longText + "2"), LaterLine},
        {"a long text in a narrow column", 2, 0, kv::Variant(longText + "1"), kv::Variant(longText + "2"), LaterLine},
        {"three lines of a cell: the third printed whole", 1, 0, kv::Variant("Zeile 1\r\nZeile 2\r\nZeile 3"),
         kv::Variant("Zeile 1\r\nZeile 2\r\nZeile X"), LaterLine},
        {"line feeds alone break lines too", 1, 0, kv::Variant("Zeile 1\nZeile 2\nZeile 3"),
         kv::Variant("Zeile 1\nZeile 2\nZeile X"), LaterLine},
        {"a picture of a value item is printed", 0, 2, kv::Variant("OK"), kv::Variant("Fehler"), Centre, -1, true,
         true},
        {"a column of width 0 is not printed", 1, 0, kv::Variant("Kunden"), kv::Variant("Artikel"), Nothing, 0},
        {"an invisible column is not printed", 1, 0, kv::Variant("Kunden"), kv::Variant("Artikel"), Nothing, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VB::Form form;
        const GridOverArray made(form, 3, 3);
        TDBGrid* grid = made.grid;
        XArrayDBObject::XArrayDB* xa = made.array;
        ASSERT_NE(grid, nullptr);
        for (int r = 1; r <= 3; ++r) {
            xa->setValue(r, 0, kv::Variant("OK"));
            xa->setValue(r, 1, kv::Variant(QStringLiteral("Schritt %1").arg(r)));
            xa->setValue(r, 2, kv::Variant(int32_t(r)));
        }
        const float widths[] = {700, 4800, 1500};
        for (int i = 0; i < 3; ++i) {
            auto* column = grid->columns().Add().as<TrueDBGrid::Column>();
            column->setCaption(QStringLiteral("Spalte %1").arg(i + 1));
            column->setWidth(widths[i]);
        }
        kv::setProperty(grid, "Array", kv::Variant(made.rows));
        TrueDBGrid::Column* column = grid->columns().at(c.column);
        column->setAlignment(c.alignment);
        if (c.width >= 0) column->setWidth(c.width);
        column->setVisible(c.visible);
        if (c.pictures) {
            column->items().setTranslate(true);
            column->items().Add(kv::Variant("OK"), VB::pictureOf(disc(Qt::green)));
            column->items().Add(kv::Variant("Fehler"), VB::pictureOf(disc(Qt::red)));
        }
        const auto printWith = [&](const kv::Variant& value) {
            xa->setValue(1, c.column, value);
            grid->Refresh();
            return kvtest::printoutPages(*grid, kv::Variant("Liste"));
        };
        const QList<QImage> a = printWith(c.a);
        const QList<QImage> b = printWith(c.b);
        kvtest::savePrintout(b, QStringLiteral("cell-%1").arg(int(&c - cases)));
        const kvtest::PrintDifference d = kvtest::printDifference(a, b);
        EXPECT_FALSE(d.pagesDiffer);
        if (c.expect == Nothing) {
            EXPECT_EQ(d.page, -1);
            continue;
        }
        if (d.page != 0) {
            ADD_FAILURE() << "the change is not printed";
            continue;
        }
        double left = 0;
        for (int i = 0; i < c.column; ++i) left += widths[i];
        const double right = left + widths[c.column];
        EXPECT_GE(d.box.left(), kvtest::printPixels(left) - 1);
        EXPECT_LE(d.box.right(), kvtest::printPixels(right) + 1);
        switch (c.expect) {
        case Left: EXPECT_LE(d.box.left(), kvtest::printPixels(left + 200)); break;
        case Right: EXPECT_GE(d.box.right(), kvtest::printPixels(right - 200)); break;
        case Centre:
            EXPECT_NEAR(d.box.center().x(), kvtest::printPixels((left + right) / 2), kvtest::printPixels(120));
            break;
        case LaterLine: {
            // the end is printed whole, on a line below the first
            const QString first = c.a.toString();
            const kvtest::PrintDifference start =
                kvtest::printDifference(printWith(kv::Variant(QStringLiteral("#") + first.mid(1))), a);
            EXPECT_EQ(start.page, 0);
            EXPECT_GT(d.box.top(), start.box.bottom());
            EXPECT_GE(d.box.height(), kvtest::printPixels(90));
            break;
        }
        case Nothing: break;
        }
    }
}

// A row taller than a page goes on over the next page: its last line is
// printed there, and the printout has a page more.
TEST(GridPrintout, ARowTallerThanAPageGoesOnOverTheNext) {
    VB::Form form;
    const GridOverArray made(form, 2, 1);
    TDBGrid* grid = made.grid;
    XArrayDBObject::XArrayDB* xa = made.array;
    ASSERT_NE(grid, nullptr);
    kv::setProperty(grid, "Array", kv::Variant(made.rows));
    QStringList lines;
    for (int i = 1; i <= 150; ++i) lines << QStringLiteral("Zeile %1").arg(i);
    const auto printWith = [&](const QString& last) {
        xa->setValue(1, 0, kv::Variant(lines.join(QStringLiteral("\r\n")) + last));
        xa->setValue(2, 0, kv::Variant("danach"));
        grid->Refresh();
        return kvtest::printoutPages(*grid, kv::Variant("Liste"));
    };
    const QList<QImage> a = printWith(QStringLiteral("\r\nEnde A"));
    const QList<QImage> b = printWith(QStringLiteral("\r\nEnde B"));
    EXPECT_GE(a.size(), 2);
    const kvtest::PrintDifference d = kvtest::printDifference(a, b);
    EXPECT_FALSE(d.pagesDiffer);
    EXPECT_GE(d.page, 1);
}
