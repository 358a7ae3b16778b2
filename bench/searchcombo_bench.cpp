// The search combo's typed search side by side with raw SQLite in the same
// run on the same file, the sides in turns: 100,000 contact groups with an index on the
// searched column; the user types a text, and after the pause the combo
// runs its search and fills its result list. The raw side prepares the
// same statement (key equal to the text or text LIKE the pattern, same
// order), binds the same values and reads the same three columns of every
// hit with sqlite3_step, on a connection with the layer's matching rules (its
// LIKE and NOCASE), so that the ratio is the control's own cost. Reported:
// the median of the per-iteration ratios combo / raw beside its aim (1.5 or
// less) with "met" or "MISSED".
#include "BenchData.h"
#include "RawSqlite.h"
#include "Timing.h"
#include "controls/common/ListGrid_p.h"
#include "controls/input/SearchComboTesting.h"
#include "platform/ado/Connection.h"
#include "platform/forms/Form.h"
#include "platform/forms/IntrinsicControls.h"
#include "platform/services/TestDoubles.h"

#include <QApplication>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <vector>

namespace {

constexpr int kRows = 100000;

struct Data : benchdata::JetFile {
    Data() : JetFile("groups.mdb") {
        benchdata::Writer w(file);
        w.exec(
            "CREATE TABLE Kontaktgruppen (Kontaktgruppe TEXT(10) NOT NULL PRIMARY KEY, "
            "Bezeichnung TEXT(50), Historie LONG);"
            "CREATE INDEX Kontaktgruppen_Bezeichnung ON Kontaktgruppen (Bezeichnung)");
        w.begin();
        auto insert = w.insert("INSERT INTO Kontaktgruppen VALUES (?, ?, ?)");
        for (int i = 1; i <= kRows; ++i)
            insert("G" + QByteArray::number(i), "Gruppe " + QByteArray::number(i) + " Handwerk", i % 2);
    }
};

Data& data() {
    static Data d;
    return d;
}

// Two spellings of one search, so that every iteration searches anew.
const char* const kTyped[] = {"gruppe 4711", "Gruppe 4711"};

int rawSearch(sqlite3_stmt* st, const QByteArray& typed) {
    QByteArray pattern = typed;
    pattern.replace(' ', '%');
    pattern = '%' + pattern + '%';
    sqlite3_bind_text(st, 1, typed.constData(), int(typed.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, pattern.constData(), int(pattern.size()), SQLITE_TRANSIENT);
    int rows = 0;
    QStringList keys, texts;
    while (sqlite3_step(st) == SQLITE_ROW) {
        keys << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        texts << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        sqlite3_column_int(st, 2);
        ++rows;
    }
    sqlite3_reset(st);
    return rows;
}

void BM_SearchComboTypedSearch(benchmark::State& state) {
    kv::ServiceScope<kv::FixedClock> clock;
    kv::ServiceScope<kv::ManualTimerService> timers;
    sqlite3* db = benchdata::openWithTheLayersRules(data().file);
    sqlite3_stmt* st = benchraw::prepare(db,
                                         "Select Kontaktgruppe, Bezeichnung, 47 As Picture FROM Kontaktgruppen WHERE  "
                                         "(Kontaktgruppe=? OR Bezeichnung Like ?) ORDER BY Bezeichnung",
                                         0);
    auto connection = std::make_shared<ADODB::Connection>();
    connection->Open(data().cs());
    VB::Form form;
    auto* combo = form.create<kvBasCtl::kvSearchCombo>(QStringLiteral("cboGruppe"));
    combo->initNew();
    combo->setRowSourceType(kvBasCtl::kvSearchComboCRMKategorien);
    combo->setConnection(kv::Variant(kv::ObjectRef(connection)));
    form.Show();
    kvBasCtl::kvSearchComboTesting::Text1(*combo)->SetFocus();
    QApplication::processEvents();
    // The first search loads the full list once; the timed ones search only.
    auto search = [&](const char* typed) {
        kvBasCtl::kvSearchComboTesting::Text1(*combo)->setText(QString::fromLatin1(typed));
        clock->advanceSeconds(0.6);
        timers->fire(kvBasCtl::kvSearchComboTesting::pollTimer(*combo));
    };
    search("Handwerk 1");
    enum { Raw, Combo };
    benchtime::Sides sides(2);
    int hits = 0;
    int i = 0;
    for (auto _ : state) {
        const char* typed = kTyped[i++ % 2];
        sides.iterate([&](int side) {
            if (side == Raw) hits = rawSearch(st, typed);
            else search(typed);
        });
        if (kvBasCtl::kvSearchComboTesting::Box2(*combo)->Rows() != hits)
            state.SkipWithError("the combo found other rows");
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    form.unloadForm();
    state.counters["hits"] = hits;
    state.counters["raw_ms"] = sides.medianMs(Raw);
    state.counters["combo_ms"] = sides.medianMs(Combo);
    benchtime::Goals(state).ratio("ratio", sides.ratio(Combo, Raw), 1.5);
}
BENCHMARK(BM_SearchComboTypedSearch)->Unit(benchmark::kMillisecond)->Iterations(benchtime::iterations(20));

}  // namespace
