// The lookup combo side by side with a plain QComboBox in the same run on the
// same 100,000-row master table, the sides in turns; each reports the ratio
// combo / baseline (median of per-iteration ratios):
//  - loading the rows into the combo (RowSource on the table, read through
//    the data layer) and opening its list, against reading them with a raw
//    sqlite3_step loop (SQLite opened as the layer opens it) into a
//    QStringListModel shown by a QComboBox (no item object per row) and
//    drawing its list (aim: 1.5 or less);
//  - one type-ahead key in the open list, against that load (aim: 0.01 or
//    less): the median of ten keys, and the first key alone (which also
//    pays for the view's first move through the long list).
// Each ratio is printed beside its aim with "met" or "MISSED".
#include "BenchData.h"
#include "RawSqlite.h"
#include "Timing.h"
#include "controls/common/ListGrid_p.h"
#include "controls/input/LookupComboTesting.h"
#include "platform/ado/Connection.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QStringListModel>
#include <QTableView>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <vector>

namespace {

using benchtime::Clock;
using benchtime::median;
using benchtime::msSince;

constexpr int kRows = 100000;
const char* const kSelect = "SELECT Schluessel, Bezeichnung FROM Stamm ORDER BY Bezeichnung";

struct Data : benchdata::JetFile {
    Data() : JetFile("stamm.mdb") {
        benchdata::Writer w(file);
        w.exec("CREATE TABLE Stamm (Schluessel TEXT(10) PRIMARY KEY, Bezeichnung TEXT(50))");
        w.begin();
        auto insert = w.insert("INSERT INTO Stamm VALUES (?, ?)");
        static const char* const words[] = {"Anker", "Balken", "Dübel",  "Fliese",
                                            "Gips",  "Kabel",  "Mörtel", "Schraube"};
        for (int i = 1; i <= kRows; ++i)
            insert(QByteArray::number(i), QByteArray(words[i % 8]) + ' ' + QByteArray::number(i));
    }
};

Data& data() {
    static Data d;
    return d;
}

// The baseline: the rows read with sqlite3_step into a string list model
// shown by a QComboBox, its list drawn.
double rawLoadMs(sqlite3* db) {
    const auto t0 = Clock::now();
    QStringListModel model;
    QComboBox box;
    box.resize(240, 22);
    sqlite3_stmt* st = benchraw::prepare(db, kSelect, 0);
    QStringList texts;
    while (sqlite3_step(st) == SQLITE_ROW) {
        // Key and text both read, as the combo reads them.
        const QString key = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        texts.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))));
        benchmark::DoNotOptimize(key);
    }
    sqlite3_finalize(st);
    model.setStringList(texts);
    box.setModel(&model);
    QAbstractItemView* view = box.view();
    view->resize(240, 7 * 16 + 2);
    view->viewport()->grab();
    return msSince(t0);  // before the model and the box go
}

void BM_LookupComboLoadAndOpen(benchmark::State& state) {
    sqlite3* db = benchraw::openLikeTheLayer(data().file);
    auto conn = std::make_shared<ADODB::Connection>();
    conn->Open(data().cs());
    enum { Raw, Combo };
    benchtime::Sides sides(2);
    std::vector<double> key, keyRatio, firstKey;
    for (auto _ : state) {
        std::unique_ptr<kvBasCtl::kvCombo> cbo;
        sides.iterate([&](int side) {
            if (side == Raw) return rawLoadMs(db);
            const auto t0 = Clock::now();
            cbo = std::make_unique<kvBasCtl::kvCombo>();
            cbo->resize(240, 21);
            cbo->show();
            cbo->activateWindow();
            cbo->setConnection(conn);
            cbo->setRowSource(QString::fromLatin1(kSelect));
            kvBasCtl::kvComboTesting::dropDown(*cbo);
            kvBasCtl::kvComboTesting::list(*cbo)->view()->viewport()->grab();
            return msSince(t0);
        });
        const double comboMs = sides.ms(Combo).back();
        // Type-ahead keys in the open list: the first one, and the median of
        // ten (each walks on through the rows of its initial).
        QWidget* target =
            QApplication::focusWidget() ? QApplication::focusWidget() : kvBasCtl::kvComboTesting::list(*cbo)->view();
        std::vector<double> keys;
        QString before = cbo->FieldValue().toString();
        for (const char c : QByteArray("mmkkaassgg")) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (c - 'a'), Qt::NoModifier, QString(QLatin1Char(c)));
            const auto t0 = Clock::now();
            QApplication::sendEvent(target, &press);
            keys.push_back(msSince(t0));
            const QString now = cbo->FieldValue().toString();
            if (now == before) state.SkipWithError("a key reached no list");
            before = now;
        }
        const double keyMs = median(keys);
        key.push_back(keyMs);
        firstKey.push_back(keys.front() / comboMs);
        keyRatio.push_back(keyMs / comboMs);
    }
    sqlite3_close(db);
    state.counters["raw_ms"] = sides.medianMs(Raw);
    state.counters["combo_ms"] = sides.medianMs(Combo);
    state.counters["key_ms"] = median(key);
    state.counters["first_key_ratio"] = median(firstKey);
    benchtime::Goals goals(state);
    goals.ratio("ratio", sides.ratio(Combo, Raw), 1.5);
    goals.ratio("key_ratio", median(keyRatio), 0.01);
}
BENCHMARK(BM_LookupComboLoadAndOpen)->Unit(benchmark::kMillisecond)->Iterations(benchtime::iterations(5));

}  // namespace
