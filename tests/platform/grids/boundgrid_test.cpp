// The bound controls against real databases of both providers: the bound
// grid follows its Recordset and back and shows updates, value items turn
// values into texts and pictures, printing goes to a recording target or a
// PDF file; the grid over an XArrayDB; the bound list by dispatch id; the
// hierarchical flex grid over a Recordset with per-cell formatting.
#include "platform/grids/BoundGrid.h"
#include "platform/ado/Recordset.h"
#include "platform/controls/XArrayDB.h"
#include "platform/forms/Form.h"
#include "platform/forms/Picture.h"
#include "platform/grids/FlexGrid.h"
#include "platform/object/ComError.h"
#include "platform/object/Object.h"
#include "support/DbFixture.h"
#include "support/PrintoutImages.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

using namespace ADODB;
using TrueDBGrid::Column;
using TrueDBGrid::TDBGrid;

namespace {

const char* const kRows[][3] = {{"1", "Kunden", "OK"}, {"2", "Artikel", "Fehler"}, {"3", "Preise", "Warte"},
                                {"4", "Belege", "Gestartet"}};

QString script(bool server) {
    const QString end = server ? QStringLiteral("\nGO\n") : QStringLiteral(";\n");
    QString s = server ? QStringLiteral("CREATE TABLE Schritte (Nr int, Schritt varchar(50), Status varchar(20))")
                       : QStringLiteral("CREATE TABLE Schritte (Nr LONG, Schritt TEXT(50), Status TEXT(20))");
    s += end;
    for (const auto& r : kRows)
        s += QStringLiteral("INSERT INTO Schritte (Nr, Schritt, Status) VALUES (%1, '%2', '%3')").arg(r[0], r[1], r[2]) + end;
    return s;
}

QPixmap square(Qt::GlobalColor c) {
    QPixmap pm(10, 10);
    pm.fill(c);
    return pm;
}

class BoundGridTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam()) {
            server = std::make_unique<kvtest::ServerFixture>();
            conn = server->createDatabase("Daten", script(true));
        } else {
            conn = kvtest::createJetDatabase(dir.filePath("daten.mdb"), script(false));
        }
        rs = std::make_shared<Recordset>();
        rs->Open("SELECT Nr, Schritt, Status FROM Schritte ORDER BY Nr", conn, adOpenKeyset, adLockOptimistic);
        grid = form.create<TDBGrid>("TDBGrid1");
        grid->setGeometry(0, 0, 400, 200);
        form.resize(420, 220);
        form.Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }
    void columns() {
        const char* const captionAndField[][2] = {{"Status", "Status"}, {"Schritt", "Schritt"}, {"Datensätze", "Nr"}};
        for (const auto& s : captionAndField) {
            Column* c = grid->columns().Add().as<Column>();
            c->setCaption(QString::fromUtf8(s[0]));
            c->setDataField(QString::fromUtf8(s[1]));
        }
    }
    QTemporaryDir dir;
    std::unique_ptr<kvtest::ServerFixture> server;
    std::shared_ptr<Connection> conn;
    std::shared_ptr<Recordset> rs;
    VB::Form form;
    TDBGrid* grid = nullptr;
};

TEST_P(BoundGridTest, FollowsTheRecordsetAndBackAndShowsUpdates) {
    columns();
    grid->setDataSource(kv::Variant(kv::ObjectRef(rs)));
    grid->ReBind();
    QTableView* v = grid->view();
    ASSERT_EQ(v->model()->rowCount(), 4);
    EXPECT_EQ(v->model()->index(1, 1).data().toString(), "Artikel");
    EXPECT_EQ(v->model()->headerData(2, Qt::Horizontal).toString(), QString::fromUtf8("Datensätze"));
    EXPECT_EQ(grid->Row(), 0);  // on the recordset's first record

    rs->MoveLast();  // the recordset leads
    EXPECT_EQ(grid->Row(), 3);
    EXPECT_EQ(grid->columns().at(1)->Text(), "Belege");

    int rowChanges = 0;
    QObject::connect(grid, &TrueDBGrid::BoundControl::RowChange, [&] { ++rowChanges; });
    const QRect cell = v->visualRect(v->model()->index(1, 1));
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, cell.center());  // the grid leads
    EXPECT_EQ(rs->AbsolutePosition(), 2);
    EXPECT_EQ(rs->value("Schritt").toString(), "Artikel");
    EXPECT_EQ(rowChanges, 1);
    QTest::keyClick(v, Qt::Key_Down);
    EXPECT_EQ(rs->AbsolutePosition(), 3);

    rs->setValue("Schritt", "Preise neu");  // shown while edited
    EXPECT_EQ(v->model()->index(2, 1).data().toString(), "Preise neu");
    rs->Update();
    EXPECT_EQ(v->model()->index(2, 1).data().toString(), "Preise neu");
    rs->AddNew();
    rs->setValue("Nr", 5);
    rs->setValue("Schritt", "Neu");
    rs->Update();
    EXPECT_EQ(v->model()->rowCount(), 5);
    EXPECT_EQ(grid->Row(), 4);
    EXPECT_EQ(v->model()->index(4, 1).data().toString(), "Neu");
}

TEST_P(BoundGridTest, ValueItemsPrintingAndAForwardOnlyRecordset) {
    columns();
    TrueDBGrid::ValueItems& items = grid->columns().at(0)->items();
    items.setTranslate(true);
    items.Add(kv::Variant("OK"), VB::pictureOf(square(Qt::green)));
    items.Add(kv::Variant("Fehler"), VB::pictureOf(square(Qt::red)));
    items.Add(kv::Variant("Warte"), kv::Variant("wartet"));
    auto fwd = std::make_shared<Recordset>();
    fwd->Open("SELECT Nr, Schritt, Status FROM Schritte ORDER BY Nr", conn, adOpenForwardOnly, adLockReadOnly);
    grid->setDataSource(kv::Variant(kv::ObjectRef(fwd)));
    QAbstractItemModel* m = grid->view()->model();
    ASSERT_EQ(m->rowCount(), 4);
    EXPECT_EQ(m->index(0, 0).data(Qt::DecorationRole).value<QPixmap>().toImage().pixelColor(5, 5), QColor(Qt::green));
    EXPECT_EQ(m->index(0, 0).data().toString(), "");
    EXPECT_EQ(m->index(2, 0).data().toString(), "wartet");
    EXPECT_EQ(m->index(3, 0).data().toString(), "Gestartet");  // no item: as stored

    kvtest::PrintRecording rec;
    TDBGrid::setPrintTargetForTests(&rec);
    grid->columns().at(2)->setVisible(false);
    grid->PrintData(kv::Variant("Konvertierungsfortschritt"));
    TDBGrid::setPrintTargetForTests(nullptr);
    EXPECT_EQ(rec.title, "Konvertierungsfortschritt");
    EXPECT_EQ(rec.captions, (QStringList{"Status", "Schritt"}));
    ASSERT_EQ(rec.rows.size(), 4);
    EXPECT_EQ(rec.rows[2], (QStringList{"wartet", "Preise"}));
    EXPECT_TRUE(rec.ended);

    const QString pdf = dir.filePath("druck.pdf");
    grid->setPrintFileName(pdf);
    grid->PrintData();
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(5).startsWith("%PDF"));

    // a print that cannot start says so
    grid->setPrintFileName(dir.filePath("fehlt/druck.pdf"));
    try {
        grid->PrintData();
        ADD_FAILURE() << "printed into a missing folder";
    } catch (const kv::ComError& e) {
        EXPECT_EQ(e.number(), 482);
        EXPECT_EQ(e.description(), "Printer error");
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("fehlt/druck.pdf")));
}

TEST_P(BoundGridTest, ColumnsMadeForTheFieldsFitTheirCaptionsAndValues) {
    // Without columns of its own the grid sizes each one by its caption or
    // its field's size, whichever is wider, within the grid's own width.
    grid->setDataSource(kv::Variant(kv::ObjectRef(rs)));
    QTableView* v = grid->view();
    const QFontMetrics metrics(v->font());
    ASSERT_EQ(v->model()->columnCount(), 3);
    for (int col = 0; col < 3; ++col) {
        const int width = v->columnWidth(col);
        EXPECT_GE(width, metrics.horizontalAdvance(v->model()->headerData(col, Qt::Horizontal).toString())) << col;
        for (int row = 0; row < v->model()->rowCount(); ++row)
            EXPECT_GE(width, metrics.horizontalAdvance(v->model()->index(row, col).data().toString())) << row << col;
        EXPECT_LE(width, v->viewport()->width()) << col;
    }
    EXPECT_GT(v->columnWidth(1), v->columnWidth(2));  // 50 characters against 20
    EXPECT_GT(v->columnWidth(2), v->columnWidth(0));  // 20 characters against a number

    TDBGrid* narrow = form.create<TDBGrid>("TDBGrid2");  // a text wider than the grid stops at its edge
    narrow->setGeometry(0, 0, 150, 100);
    narrow->setDataSource(kv::Variant(kv::ObjectRef(rs)));
    EXPECT_LE(narrow->view()->columnWidth(1), narrow->view()->width());
}

TEST_P(BoundGridTest, BoundListByDispatchIds) {
    VB::Form listForm;
    QObject* list = static_cast<VB::ControlsCollection*>(listForm.Controls())->Add("TrueDBList.TDBList", "List1");
    ASSERT_NE(qobject_cast<TrueDBList::TDBList*>(list), nullptr);
    kv::invoke(list, "ListField", kv::vbLet, {kv::Variant("Schritt")});
    QVector<kv::Variant> source{kv::Variant(kv::ObjectRef(rs))};
    kv::invokeDispId(list, 9, kv::vbSet, source);
    QVector<kv::Variant> none;
    EXPECT_EQ(kv::invokeDispId(list, 0, kv::vbGet, none).toString(), "Kunden");
    rs->MoveNext();
    const kv::Variant mark = rs->Bookmark();
    rs->MoveFirst();
    QVector<kv::Variant> bm{mark};
    kv::invokeDispId(list, 5, kv::vbLet, bm);  // the bookmark makes that row current
    EXPECT_EQ(kv::invokeDispId(list, 0, kv::vbGet, none).toString(), "Artikel");
    EXPECT_EQ(rs->value("Schritt").toString(), "Artikel");
    kv::invokeDispId(list, 89, kv::vbMethod, none);  // hold the layout across a requery
    rs->Requery();
    kv::invokeDispId(list, 26, kv::vbMethod, none);
    EXPECT_EQ(static_cast<TrueDBList::TDBList*>(list)->columns().Count(), 3);
    EXPECT_EQ(static_cast<TrueDBList::TDBList*>(list)->view()->model()->rowCount(), 4);
}

TEST_P(BoundGridTest, HierarchicalFlexGridShowsTheRecordsetWithFormatting) {
    auto* flex = form.create<MSHierarchicalFlexGridLib::MSHFlexGrid>("MSHFlexGrid1");
    flex->setDataSource(kv::Variant(kv::ObjectRef(rs)));
    EXPECT_EQ(flex->Rows(), 5);
    EXPECT_EQ(flex->Cols(), 3);
    EXPECT_EQ(flex->TextMatrix(0, 1), "Schritt");
    EXPECT_EQ(flex->TextMatrix(4, 1), "Belege");
    flex->setRow(2);
    flex->setCol(1);
    flex->setCellFontStrikeThrough(true);
    flex->setCellForeColor(0x0000FF);
    flex->setCol(0);
    flex->setCellPicture(VB::pictureOf(square(Qt::blue)));
    flex->setTextMatrix(2, 2, "");  // an empty placeholder over the stored value
    EXPECT_EQ(flex->TextMatrix(2, 2), "");
    const QModelIndex i = flex->view()->model()->index(1, 1);  // grid row 2
    EXPECT_TRUE(i.data(Qt::FontRole).value<QFont>().strikeOut());
    EXPECT_EQ(i.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(rs->AbsolutePosition(), 1);  // reading moved nothing
    rs->MoveLast();
    rs->setValue("Schritt", "Belege 2");
    rs->Update();
    EXPECT_EQ(flex->TextMatrix(4, 1), "Belege 2");
}

// What a bound hierarchical grid refuses, and what it does with the same
// calls once unbound: its rows and columns are the recordset's while bound.
TEST_P(BoundGridTest, HierarchicalFlexGridKeepsToItsOwnCellsBoundAndUnbound) {
    using MSHierarchicalFlexGridLib::MSHFlexGrid;
    auto* flex = form.create<MSHFlexGrid>("MSHFlexGrid1");
    flex->setRows(8);  // the grid's own rows before binding
    flex->setCols(5);
    flex->setTextMatrix(7, 4, "eigen");
    flex->setDataSource(kv::Variant(kv::ObjectRef(rs)));
    ASSERT_EQ(flex->Rows(), 5);
    ASSERT_EQ(flex->Cols(), 3);

    struct Refused {
        const char* what;
        std::function<void()> call;
    } const refused[] = {
        {"AddItem", [&] { flex->AddItem("9\tneun"); }},
        {"AddItem at 1", [&] { flex->AddItem("9\tneun", kv::Variant(int32_t(1))); }},
        {"Cols = 6", [&] { flex->setCols(6); }},
        {"Cols = 2", [&] { flex->setCols(2); }},
        {"Rows = 10", [&] { flex->setRows(10); }},
        {"Rows = 2", [&] { flex->setRows(2); }},
        {"RemoveItem 1", [&] { flex->RemoveItem(1); }},
    };
    for (const Refused& r : refused) {
        try {
            r.call();
            ADD_FAILURE() << r.what << " on a bound grid";
        } catch (const kv::ComError& e) {
            EXPECT_EQ(e.number(), 30021) << r.what;
        }
        EXPECT_EQ(flex->Rows(), 5) << r.what;
        EXPECT_EQ(flex->Cols(), 3) << r.what;
    }
    // What stays the grid's to decide: cells, fixed rows, widths.
    flex->setTextMatrix(1, 2, "Notiz");
    EXPECT_EQ(flex->TextMatrix(1, 2), "Notiz");
    EXPECT_EQ(flex->TextMatrix(4, 1), "Belege");
    for (auto outside : {std::pair{5, 0}, std::pair{1, 3}, std::pair{7, 4}}) {
        try {
            flex->setTextMatrix(outside.first, outside.second, "boom");
            ADD_FAILURE() << outside.first << "," << outside.second;
        } catch (const kv::ComError& e) {
            EXPECT_EQ(e.number(), 381);
        }
    }
    flex->setRow(4);
    flex->setCol(2);
    flex->setCellFontBold(true);

    // Unbound the grid keeps what it showed as its own cells.
    flex->setDataSource(kv::Variant(kv::ObjectRef()));
    EXPECT_TRUE(flex->DataSource().isNothing());
    ASSERT_EQ(flex->Rows(), 5);
    ASSERT_EQ(flex->Cols(), 3);
    EXPECT_EQ(flex->TextMatrix(0, 1), "Schritt");
    EXPECT_EQ(flex->TextMatrix(1, 2), "Notiz");
    EXPECT_EQ(flex->TextMatrix(4, 1), "Belege");
    EXPECT_TRUE(flex->CellFontBold());
    rs->MoveFirst();
    rs->setValue("Schritt", "nicht mehr gezeigt");
    rs->Update();
    EXPECT_EQ(flex->TextMatrix(1, 1), "Kunden");
    try {
        flex->setTextMatrix(1, 3, "boom");
        ADD_FAILURE() << "written outside the grid";
    } catch (const kv::ComError& e) {
        EXPECT_EQ(e.number(), 381);
    }
    // ... and every call of an unbound grid works on them.
    flex->setTextMatrix(1, 2, "boom");
    EXPECT_EQ(flex->TextMatrix(1, 2), "boom");
    flex->AddItem("9\tneun");
    ASSERT_EQ(flex->Rows(), 6);
    EXPECT_EQ(flex->TextMatrix(5, 1), "neun");
    flex->setCols(6);
    EXPECT_EQ(flex->TextMatrix(5, 1), "neun");
    EXPECT_EQ(flex->TextMatrix(4, 1), "Belege");
    flex->setTextMatrix(5, 5, "rechts");
    flex->RemoveItem(1);
    EXPECT_EQ(flex->Rows(), 5);
    EXPECT_EQ(flex->TextMatrix(1, 1), "Artikel");
    EXPECT_EQ(flex->TextMatrix(4, 5), "rechts");
    flex->setRow(3);  // the bold cell moved up with its row
    flex->setCol(2);
    EXPECT_TRUE(flex->CellFontBold());
    flex->setRows(10);
    flex->setTextMatrix(9, 5, "unten");
    EXPECT_EQ(flex->TextMatrix(9, 5), "unten");

    // Bound again and unbound from a recordset closed meanwhile.
    flex->setDataSource(kv::Variant(kv::ObjectRef(rs)));
    EXPECT_EQ(flex->Rows(), 5);
    rs->Close();
    EXPECT_EQ(flex->Rows(), 1);
    flex->setDataSource(kv::Variant(kv::ObjectRef()));
    EXPECT_EQ(flex->Rows(), 1);
    EXPECT_EQ(flex->Cols(), 3);
    flex->AddItem("a\tb\tc");
    EXPECT_EQ(flex->TextMatrix(1, 2), "c");
}

// Texts and formats set by code on a bound grid's data row go with their
// record; Refresh reads the recordset again, its columns too, and drops them.
TEST_P(BoundGridTest, HierarchicalFlexGridKeepsCodeSetCellsWithTheirRecords) {
    using MSHierarchicalFlexGridLib::MSHFlexGrid;
    auto* flex = form.create<MSHFlexGrid>("MSHFlexGrid1");
    flex->setDataSource(kv::Variant(kv::ObjectRef(rs)));
    auto noteOn = [&](int row) {
        flex->setTextMatrix(row, 2, "Notiz");
        flex->setRow(row);
        flex->setCol(1);
        flex->setCellFontBold(true);
    };
    auto isBold = [&](int row) {
        flex->setRow(row);
        flex->setCol(1);
        return flex->CellFontBold();
    };
    noteOn(2);                             // record "Artikel"
    flex->setTextMatrix(0, 2, "Zustand");  // the header row is not a record's

    rs->MoveFirst();
    rs->Delete();  // "Kunden": "Artikel" moves up to row 1
    rs->MoveFirst();
    ASSERT_EQ(flex->Rows(), 4);
    struct Row {
        int row;
        const char *step, *status;
        bool bold;
    };
    const Row afterDelete[] = {
        {1, "Artikel", "Notiz", true}, {2, "Preise", "Warte", false}, {3, "Belege", "Gestartet", false}};
    for (const Row& r : afterDelete) {
        EXPECT_EQ(flex->TextMatrix(r.row, 1), r.step) << r.row;
        EXPECT_EQ(flex->TextMatrix(r.row, 2), r.status) << r.row;
        EXPECT_EQ(isBold(r.row), r.bold) << r.row;
    }
    EXPECT_EQ(flex->TextMatrix(0, 2), "Zustand");

    rs->setSort("Nr DESC");  // the note follows its record
    const Row afterSort[] = {{1, "Belege", "Gestartet", false}, {3, "Artikel", "Notiz", true}};
    for (const Row& r : afterSort) {
        EXPECT_EQ(flex->TextMatrix(r.row, 1), r.step) << r.row;
        EXPECT_EQ(flex->TextMatrix(r.row, 2), r.status) << r.row;
        EXPECT_EQ(isBold(r.row), r.bold) << r.row;
    }

    flex->Refresh();  // the source as it is: no texts or formats of code
    EXPECT_EQ(flex->TextMatrix(3, 2), "Fehler");
    EXPECT_FALSE(isBold(3));
    EXPECT_EQ(flex->TextMatrix(0, 2), "Status");

    noteOn(1);
    rs->Requery();  // a requery reads other records: no note stays behind
    ASSERT_EQ(flex->Rows(), 4);
    for (int row = 1; row < 4; ++row) {
        EXPECT_NE(flex->TextMatrix(row, 2), "Notiz") << row;
        EXPECT_FALSE(isBold(row)) << row;
    }

    rs->setSort("");
    rs->Close();
    rs->Open("SELECT Nr, Schritt, Status, Nr * 10 AS Zehn FROM Schritte ORDER BY Nr", conn, adOpenKeyset,
             adLockOptimistic);
    flex->Refresh();  // the columns are read again
    ASSERT_EQ(flex->Cols(), 4);
    EXPECT_EQ(flex->TextMatrix(0, 3), "Zehn");
    EXPECT_EQ(flex->TextMatrix(1, 3).toDouble(), 20);
    rs->Close();
    rs->Open("SELECT Nr FROM Schritte ORDER BY Nr", conn, adOpenKeyset, adLockOptimistic);
    flex->setRow(1);
    flex->setCol(3);
    flex->Refresh();
    EXPECT_EQ(flex->Cols(), 1);
    EXPECT_EQ(flex->Col(), 0);  // the current cell stays inside
    EXPECT_EQ(flex->Text(), "2");
}

// The bound list's and grid's Bookmark is the recordset's bookmark of the
// current record, whatever filter or sort orders the rows.
TEST_P(BoundGridTest, BookmarksAreTheRecordsetsOwn) {
    VB::Form listForm;
    auto* list = qobject_cast<TrueDBList::TDBList*>(
        static_cast<VB::ControlsCollection*>(listForm.Controls())->Add("TrueDBList.TDBList", "List1"));
    ASSERT_NE(list, nullptr);
    list->setListField("Schritt");
    columns();
    auto bookmarkOf = [&](const char* step) {
        rs->setFilter(kv::Variant(0));
        rs->Find(QStringLiteral("Schritt = '%1'").arg(QString::fromUtf8(step)), 0, adSearchForward,
                 kv::Variant(double(adBookmarkFirst)));
        return rs->Bookmark();
    };
    const kv::Variant kunden = bookmarkOf("Kunden"), artikel = bookmarkOf("Artikel"), preise = bookmarkOf("Preise"),
                      belege = bookmarkOf("Belege");
    rs->setFilter(kv::Variant(QStringLiteral("Schritt <> 'Artikel'")));
    list->setRowSource(kv::Variant(kv::ObjectRef(rs)));
    grid->setDataSource(kv::Variant(kv::ObjectRef(rs)));

    struct Case {
        const char* step;
        kv::Variant bookmark;
    } const shown[] = {{"Preise", preise}, {"Belege", belege}, {"Kunden", kunden}};
    for (const Case& c : shown) {
        list->setBookmark(c.bookmark);
        EXPECT_EQ(list->ListText(), c.step);
        EXPECT_EQ(rs->value("Schritt").toString(), c.step);
        EXPECT_TRUE(list->Bookmark().equals(c.bookmark, true)) << c.step;
        EXPECT_TRUE(grid->Bookmark().equals(c.bookmark, true)) << c.step;
        grid->setBookmark(c.bookmark);
        EXPECT_EQ(grid->columns().at(1)->Text(), c.step);
    }
    // A record the filter hides has no row, in neither control.
    for (TrueDBGrid::BoundControl* control :
         {static_cast<TrueDBGrid::BoundControl*>(list), static_cast<TrueDBGrid::BoundControl*>(grid)}) {
        try {
            control->setBookmark(artikel);
            ADD_FAILURE() << "a hidden record became the current row";
        } catch (const kv::ComError& e) {
            EXPECT_EQ(e.number(), 380);
        }
        EXPECT_EQ(rs->value("Schritt").toString(), "Kunden");
    }

    rs->setSort("Nr DESC");  // rows in another order, the same bookmarks
    for (const Case& c : shown) {
        rs->setBookmark(c.bookmark);
        EXPECT_TRUE(list->Bookmark().equals(rs->Bookmark(), true)) << c.step;
        EXPECT_TRUE(grid->Bookmark().equals(rs->Bookmark(), true)) << c.step;
        EXPECT_EQ(list->ListText(), c.step);
    }
}

// A column a caller holds after Columns.Remove, or after its grid is gone,
// raises 35605 on any use.
TEST(BoundGridColumns, AColumnHeldAfterItsRemovalRaises35605) {
    const char* const members[] = {"Caption",    "DataField", "Width", "Visible", "Alignment",
                                   "ValueItems", "Value",     "Text",  "ColIndex"};
    auto expectDeleted = [&](QObject* held, const char* how) {
        for (const char* m : members) {
            try {
                kv::getProperty(held, QString::fromLatin1(m));
                ADD_FAILURE() << how << ": " << m;
            } catch (const kv::ComError& e) {
                EXPECT_EQ(e.number(), 35605) << how << ": " << m;
            }
        }
        try {
            kv::setProperty(held, "Caption", kv::Variant("neu"));
            ADD_FAILURE() << how << ": Caption =";
        } catch (const kv::ComError& e) {
            EXPECT_EQ(e.number(), 35605) << how;
        }
    };
    kv::Variant kept;
    {
        VB::Form form;
        auto* grid = form.create<TDBGrid>("TDBGrid1");
        kv::Variant first = grid->columns().Add();
        kv::Variant second = grid->columns().Add();
        kv::setProperty(second.qobject(), "Caption", kv::Variant("Zweite"));
        grid->columns().Remove(kv::Variant(int32_t(0)));
        expectDeleted(first.qobject(), "removed");
        EXPECT_EQ(kv::getProperty(second.qobject(), "ColIndex").toLong(), 0);
        EXPECT_EQ(kv::getProperty(second.qobject(), "Caption").toString(), "Zweite");
        kept = second;
    }
    expectDeleted(kept.qobject(), "grid gone");
}

INSTANTIATE_TEST_SUITE_P(Providers, BoundGridTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Server" : "Jet"; });

TEST(BoundGridArray, ShowsAnXArrayDBAndRefreshes) {
    VB::Form form;
    QObject* g = static_cast<VB::ControlsCollection*>(form.Controls())->Add("TrueDBGrid.TDBGrid", "Grid1");
    auto* grid = qobject_cast<TDBGrid*>(g);
    ASSERT_NE(grid, nullptr);
    kv::ObjectRef a = kv::createObject("XArrayDBObject.XArrayDB");
    auto* xa = qobject_cast<XArrayDBObject::XArrayDB*>(a.get());
    xa->ReDim(1, 2, 0, 1);
    xa->setValue(1, 0, kv::Variant("a"));
    xa->setValue(2, 1, kv::Variant("b2"));
    kv::setProperty(grid, "Array", kv::Variant(a));
    ASSERT_EQ(grid->columns().Count(), 2);
    QAbstractItemModel* m = grid->view()->model();
    EXPECT_EQ(m->rowCount(), 2);
    EXPECT_EQ(m->index(1, 1).data().toString(), "b2");
    xa->Insert(1, 1);  // a new first row
    xa->setValue(1, 0, kv::Variant("neu"));
    grid->ReBind();
    EXPECT_EQ(m->rowCount(), 3);
    EXPECT_EQ(m->index(0, 0).data().toString(), "neu");
    EXPECT_EQ(m->index(1, 0).data().toString(), "a");
    grid->setRow(2);
    EXPECT_EQ(grid->Text(), "");
    grid->setCol(1);
    EXPECT_EQ(grid->Text(), "b2");
}

// An array that shrinks under the grid without ReBind: the current row is
// its last row, no row that is gone.
TEST(BoundGridArray, ACurrentRowBeyondAShrunkArrayIsItsLastRow) {
    VB::Form form;
    auto* grid = form.create<TDBGrid>("Grid1");
    kv::ObjectRef a = kv::createObject("XArrayDBObject.XArrayDB");
    auto* xa = qobject_cast<XArrayDBObject::XArrayDB*>(a.get());
    xa->ReDim(1, 3, 0, 0);
    for (int r = 1; r <= 3; ++r) xa->setValue(r, 0, kv::Variant(QStringLiteral("Zeile %1").arg(r)));
    grid->setArray(kv::Variant(a));
    grid->setRow(2);
    EXPECT_EQ(grid->Text(), "Zeile 3");
    struct Step {
        std::function<void()> shrink;
        int row;
        const char* text;
    } const steps[] = {
        {[&] { xa->Delete(1, 3); }, 1, "Zeile 2"},
        {[&] { xa->ReDim(1, 1, 0, 0); }, 0, "Zeile 1"},
    };
    for (const Step& s : steps) {
        s.shrink();
        EXPECT_EQ(grid->Row(), s.row);
        EXPECT_EQ(grid->Text(), s.text);
        EXPECT_EQ(grid->columns().at(0)->Text(), s.text);
    }
    xa->ReDim(1, 0, 0, 0);  // empty: no current row
    EXPECT_EQ(grid->Row(), -1);
    EXPECT_EQ(grid->Text(), "");
    grid->ReBind();
    EXPECT_EQ(grid->view()->model()->rowCount(), 0);
}

}  // namespace
