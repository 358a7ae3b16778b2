// The bound controls against real databases of both providers: the bound
// grid follows its Recordset and back and shows updates, value items turn
// values into texts and pictures, printing goes to a recording target or a
// PDF file; the grid over an XArrayDB; the bound list by dispatch id; the
// hierarchical flex grid over a Recordset with per-cell formatting.
#include "platform/controls/grids/BoundGrid.h"
#include "platform/ado/Recordset.h"
#include "platform/controls/XArrayDB.h"
#include "platform/controls/grids/FlexGrid.h"
#include "platform/forms/Form.h"
#include "platform/forms/Picture.h"
#include "platform/object/ComError.h"
#include "platform/object/Object.h"
#include "support/DbFixture.h"

#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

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

struct Recording : TrueDBGrid::PrintTarget {
    QString title;
    QStringList captions;
    QList<QStringList> rows;
    bool ended = false;
    void begin(const QString& t, const QStringList& c) override { title = t, captions = c; }
    void row(const QStringList& texts) override { rows << texts; }
    void end() override { ended = true; }
};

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

    Recording rec;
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

}  // namespace
