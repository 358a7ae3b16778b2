// The restriction compiler against SQLite preparing the statement that
// embeds its fragment, side by side for the same restrictions. The "Ratio"
// benchmark runs both in one loop, in turns, and reports compile/prepare
// (the median of the per-iteration ratios) beside its aim (compiling costs
// less than preparing: 1 or less) with "met" or "MISSED".

#include "core/KVStringFunctions.h"

#include "platform/object/Regional.h"

#include "RawSqlite.h"
#include "Timing.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

using KVHCore::KVStringFunctions;

namespace {

struct Restriction {
    const char* field;
    const char* text;
    int type;
};

const Restriction kRestrictions[] = {
    {"Name", "Müller", 200},     {"Name", "Müller;Meier;Schulze;Schmidt", 200},
    {"Name", "Mü*", 202},        {"Menge", "10-20", 3},
    {"Menge", ">=100", 3},       {"Datum", "01.02.2003-28.02.2003", 7},
    {"Datum", "07.05.2003", 44}, {"Name", "\"a-b;c\"", 200},
};

sqlite3* database() {
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        sqlite3_open(":memory:", &d);
        benchraw::exec(d, "CREATE TABLE t (Name TEXT, Menge INTEGER, Datum TEXT)");
        return d;
    }();
    return db;
}

QString compile(KVStringFunctions& f, const Restriction& r) {
    return f.ConvertRestrictionToSQL(QString::fromUtf8(r.field), kv::Variant(QString::fromUtf8(r.text)), r.type);
}

void prepare(const QByteArray& sql) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(database(), sql.constData(), int(sql.size()), &stmt, &tail) != SQLITE_OK) std::abort();
    sqlite3_finalize(stmt);
}

QByteArray embedded(KVStringFunctions& f, const Restriction& r) {
    return "SELECT count(*) FROM t WHERE " + compile(f, r).toUtf8();
}

void BM_CompileRestriction(benchmark::State& state) {
    KVStringFunctions f;
    const Restriction& r = kRestrictions[state.range(0)];
    for (auto _ : state) benchmark::DoNotOptimize(compile(f, r));
    state.SetLabel(r.text);
}
BENCHMARK(BM_CompileRestriction)->DenseRange(0, std::size(kRestrictions) - 1);

void BM_PrepareEmbedding(benchmark::State& state) {
    KVStringFunctions f;
    const Restriction& r = kRestrictions[state.range(0)];
    const QByteArray sql = embedded(f, r);
    for (auto _ : state) prepare(sql);
    state.SetLabel(r.text);
}
BENCHMARK(BM_PrepareEmbedding)->DenseRange(0, std::size(kRestrictions) - 1);

// Both in one run, in turns; "ratio" is compile time / prepare time (the
// median of the per-iteration ratios) and must stay at or below 1.
void BM_CompileToPrepareRatio(benchmark::State& state) {
    KVStringFunctions f;
    const Restriction& r = kRestrictions[state.range(0)];
    const QByteArray sql = embedded(f, r);
    enum { Compile, Prepare };
    benchtime::Sides sides(2);
    for (auto _ : state) {
        sides.iterate([&](int side) {
            for (int i = 0; i < 16; ++i) {
                if (side == Compile) benchmark::DoNotOptimize(compile(f, r));
                else prepare(sql);
            }
        });
    }
    benchtime::Goals(state).ratio("ratio", sides.ratio(Compile, Prepare), 1.0);
}
BENCHMARK(BM_CompileToPrepareRatio)->DenseRange(0, std::size(kRestrictions) - 1);

}  // namespace
