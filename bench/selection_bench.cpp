// The selection fields panel side by side with raw code doing the same work
// in the same run, in turns: a rebuild of 96 fields in 8 groups plus LoadData of one
// record, against raw sqlite3 reads of the same definition and value rows
// (same open flags, both statements prepared once, as the layer keeps its
// statements) that fill the same widgets (label, title, image with the
// group's picture, frame, line edit per row, made once like the panel's)
// with the same texts, pictures, geometry and visibility. Group states are
// not read on either side (no user). Reports the median ratio panel / raw
// beside its aim (3 or less) with "met" or "MISSED".
#include "BenchData.h"
#include "Timing.h"
#include "controls/selection/SelectionFieldsTesting.h"
#include "platform/ado/Connection.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <vector>

namespace {

struct Data : benchdata::JetFile {
    Data() : JetFile("selection.mdb") {
        // Made through the data layer, as a host's database would be.
        auto connection = std::make_shared<ADODB::Connection>();
        ADODB::Connection& conn = *connection;
        conn.Open(cs());
        conn.Execute(
            "CREATE TABLE SelectionFields (ReferenceType TEXT(3) NOT NULL, FieldID LONG NOT NULL, FieldType LONG, "
            "FieldAlias TEXT(50), NumberFormat TEXT(50), DefaultValue TEXT(255), LimitToList YESNO, "
            "BeginGroup YESNO, GroupTitle TEXT(50), Filter LONG, TabIndex LONG, "
            "CONSTRAINT PK_SelectionFields PRIMARY KEY (ReferenceType, FieldID))");
        QString values = QStringLiteral("CREATE TABLE SelectionValuesINT (ReferenceID TEXT(20) NOT NULL");
        for (int i = 0; i <= 95; ++i)
            values += QStringLiteral(", Selection%1 %2")
                          .arg(i)
                          .arg(i < 64 ? QStringLiteral("TEXT(255)") : QStringLiteral("DOUBLE"));
        conn.Execute(values + QStringLiteral(", CONSTRAINT PK_SelectionValuesINT PRIMARY KEY (ReferenceID))"));
        for (int i = 0; i <= 95; ++i) {
            const bool begins = i % 12 == 0;
            conn.Execute(
                QStringLiteral(
                    "INSERT INTO SelectionFields VALUES ('INT', %1, %2, 'Feld %1', NULL, NULL, False, %3, 0, %1)")
                    .arg(i)
                    .arg(i >= 64 ? 1 : (i % 2 ? 2 : 0))
                    .arg(begins ? QStringLiteral("True, 'Gruppe %1'").arg(i / 12) : QStringLiteral("False, NULL")));
        }
        conn.Execute(
            "INSERT INTO SelectionValuesINT (ReferenceID, Selection0, Selection1, Selection64) "
            "VALUES ('4711', 'Holz', '20240131', 12.5)");
        conn.Close();
    }
};

Data& data() {
    static Data d;
    return d;
}

struct RawRow {
    QLabel* image;
    QLabel* title;
    QLabel* label;
    QFrame* border;
    QLineEdit* value;
};

// The raw side's statements, prepared once.
struct RawStatements {
    explicit RawStatements(sqlite3* db)
        : defs(benchraw::prepare(db, "SELECT * FROM SelectionFields WHERE ReferenceType = ? ORDER BY TabIndex, FieldID")),
          values(benchraw::prepare(db, "SELECT * FROM SelectionValuesINT WHERE ReferenceID = ?")) {}
    ~RawStatements() {
        sqlite3_finalize(defs);
        sqlite3_finalize(values);
    }
    sqlite3_stmt* defs = nullptr;
    sqlite3_stmt* values = nullptr;
};

// The group picture (expanded), drawn once.
const QPixmap& groupPicture() {
    static const QPixmap pm = [] {
        QPixmap p(9, 9);
        p.fill(Qt::white);
        QPainter painter(&p);
        painter.setPen(QColor(0x80, 0x80, 0x80));
        painter.drawRect(0, 0, 8, 8);
        painter.setPen(Qt::black);
        painter.drawLine(2, 4, 6, 4);
        return p;
    }();
    return pm;
}

// The raw side: the definition rows and the value row read with
// sqlite3_step, texts, pictures and geometry set on widgets made once.
void rawBuildAndLoad(RawStatements& st, QWidget& host, std::vector<RawRow>& rows) {
    sqlite3_stmt* defs = st.defs;
    sqlite3_bind_text(defs, 1, "INT", 3, SQLITE_STATIC);
    std::vector<int> ids;
    int n = 0, y = 0;
    while (sqlite3_step(defs) == SQLITE_ROW) {
        if (rows.size() <= size_t(n)) {
            rows.push_back(
                {new QLabel(&host), new QLabel(&host), new QLabel(&host), new QFrame(&host), new QLineEdit(&host)});
        }
        RawRow& r = rows[size_t(n)];
        ids.push_back(sqlite3_column_int(defs, 1));
        const QString alias = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(defs, 3)));
        const bool begins = sqlite3_column_int(defs, 7) != 0;
        r.label->setText(alias + QStringLiteral(" . . . . "));
        r.title->setText(begins ? QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(defs, 8)))
                                : QString());
        if (begins) y += 24;
        r.image->setPixmap(groupPicture());
        r.title->setGeometry(13, y - 16, 400, 16);
        r.image->setGeometry(0, y - 14, 9, 9);
        r.label->setGeometry(13, y + 1, 160, 16);
        r.border->setGeometry(175, y, 200, 16);
        r.value->setGeometry(176, y + 1, 196, 14);
        r.title->setVisible(begins);
        r.image->setVisible(begins);
        r.label->show();
        r.border->show();
        r.value->show();
        y += 17;
        ++n;
    }
    sqlite3_reset(defs);
    sqlite3_stmt* values = st.values;
    sqlite3_bind_text(values, 1, "4711", 4, SQLITE_STATIC);
    if (sqlite3_step(values) == SQLITE_ROW) {
        for (size_t i = 0; i < ids.size(); ++i) {
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(values, ids[i] + 1));
            rows[i].value->setText(text ? QString::fromUtf8(text) : QString());
        }
    }
    sqlite3_reset(values);
}

void BM_SelectionRebuildAndLoad(benchmark::State& state) {
    sqlite3* db = benchraw::openLikeTheLayer(data().file);
    auto statements = std::make_unique<RawStatements>(db);
    auto conn = std::make_shared<ADODB::Connection>();
    conn->Open(data().cs());
    QWidget rawHost;
    rawHost.resize(420, 300);
    std::vector<RawRow> rawRows;
    kvBasCtl::SelectionFields panel;
    panel.resize(420, 300);
    panel.Hold(true);
    panel.setConnection(conn);
    panel.setSelFldsSource(kvBasCtl::kvSelFldsSourceInteressent);
    panel.Hold(false);  // the first build makes the row widgets, as the raw side's first pass does
    rawBuildAndLoad(*statements, rawHost, rawRows);
    enum { Raw, Panel };
    benchtime::Sides sides(2);
    for (auto _ : state) {
        sides.iterate([&](int side) {
            if (side == Raw) {
                rawBuildAndLoad(*statements, rawHost, rawRows);
                return;
            }
            kvBasCtl::SelectionFieldsTesting::BuildFieldList(panel);
            panel.LoadData(kv::Variant(QStringLiteral("4711")));
        });
    }
    statements.reset();
    sqlite3_close(db);
    state.counters["raw_ms"] = sides.medianMs(Raw);
    state.counters["panel_ms"] = sides.medianMs(Panel);
    benchtime::Goals(state).ratio("ratio", sides.ratio(Panel, Raw), 3.0);
}
BENCHMARK(BM_SelectionRebuildAndLoad)->Unit(benchmark::kMillisecond)->Iterations(benchtime::iterations(100));

}  // namespace
