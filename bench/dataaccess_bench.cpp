// Building SQL text with KVADOUtilities against SQLite preparing the same
// text: a 20-column INSERT from a recordset row and a 5-condition WHERE
// clause from a criteria dictionary. Building must cost less than
// preparing; the "Ratio" benchmarks run both in one loop, in turns, and
// report build/prepare (the median of the per-iteration ratios) beside that
// aim (1 or less) with "met" or "MISSED".

#include "dataaccess/KVADOUtilities.h"

#include "platform/object/Regional.h"

#include "RawSqlite.h"
#include "Timing.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

using namespace ADODB;
using KVBAdo::KVADOUtilities;

namespace {

constexpr int kColumns = 20;

// Column i: 8 integers, 6 texts, 4 doubles, 2 Booleans.
int typeOf(int i) {
    if (i < 8) return adInteger;
    if (i < 14) return adVarWChar;
    if (i < 18) return adDouble;
    return adBoolean;
}

kv::Variant valueOf(int i) {
    switch (typeOf(i)) {
    case adInteger: return kv::Variant(int32_t(1000 + i * 37));
    case adVarWChar: return kv::Variant(QStringLiteral("Müller's Text %1").arg(i));
    case adDouble: return kv::Variant(1234.5 + i);
    default: return kv::Variant(i % 2 == 0);
    }
}

std::shared_ptr<Recordset> row() {
    static std::shared_ptr<Recordset> rs = [] {
        auto r = std::make_shared<Recordset>();
        r->setCursorLocation(adUseClient);
        for (int i = 0; i < kColumns; ++i)
            r->Fields()->Append(QStringLiteral("Spalte%1").arg(i), typeOf(i), typeOf(i) == adVarWChar ? 50 : 0,
                                adFldIsNullable);
        r->Open(kv::Variant::missing(), kv::Variant::missing(), adOpenStatic, adLockBatchOptimistic);
        r->AddNew();
        for (int i = 0; i < kColumns; ++i) r->setValue(kv::Variant(int32_t(i)), valueOf(i));
        r->Update();
        return r;
    }();
    return rs;
}

std::shared_ptr<kv::Dictionary> criteria() {
    static std::shared_ptr<kv::Dictionary> dict = [] {
        auto d = std::make_shared<kv::Dictionary>();
        d->Add(kv::Variant("Spalte0"), kv::Variant(int32_t(1000)));
        d->Add(kv::Variant("Spalte8"), kv::Variant("Müller's Text 8"));
        d->Add(kv::Variant("Spalte14"), kv::Variant(1248.5));
        d->Add(kv::Variant("Spalte9"), kv::Variant("Meier"));
        d->Add(kv::Variant("Spalte1"), kv::Variant(int32_t(1037)));
        return d;
    }();
    return dict;
}

sqlite3* database() {
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        sqlite3_open(":memory:", &d);
        QString ddl = QStringLiteral("CREATE TABLE T (");
        for (int i = 0; i < kColumns; ++i) {
            if (i) ddl += QLatin1Char(',');
            ddl += QStringLiteral("Spalte%1 %2").arg(i).arg(typeOf(i) == adVarWChar ? "TEXT" : "NUMERIC");
        }
        ddl += QLatin1Char(')');
        benchraw::exec(d, ddl.toUtf8().constData());
        return d;
    }();
    return db;
}

void prepare(const QByteArray& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(database(), sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK) std::abort();
    sqlite3_finalize(stmt);
}

QString buildInsert(KVADOUtilities& u) { return u.BuildInsertStatement(row().get(), QStringLiteral("T")).toString(); }
QString buildSelect(KVADOUtilities& u) {
    return u.BuildSelectStatement(criteria().get(), QStringLiteral("T")).toString();
}

void BM_BuildInsert20Columns(benchmark::State& state) {
    KVADOUtilities u;
    for (auto _ : state) benchmark::DoNotOptimize(buildInsert(u));
}
BENCHMARK(BM_BuildInsert20Columns);

void BM_PrepareInsert20Columns(benchmark::State& state) {
    KVADOUtilities u;
    const QByteArray sql = buildInsert(u).toUtf8();
    for (auto _ : state) prepare(sql);
}
BENCHMARK(BM_PrepareInsert20Columns);

void BM_BuildWhere5Conditions(benchmark::State& state) {
    KVADOUtilities u;
    for (auto _ : state) benchmark::DoNotOptimize(buildSelect(u));
}
BENCHMARK(BM_BuildWhere5Conditions);

void BM_PrepareWhere5Conditions(benchmark::State& state) {
    KVADOUtilities u;
    const QByteArray sql = buildSelect(u).toUtf8();
    for (auto _ : state) prepare(sql);
}
BENCHMARK(BM_PrepareWhere5Conditions);

// Both in one loop, in turns; "ratio" is the build time over the prepare
// time, the median of the per-iteration ratios.
void ratio(benchmark::State& state, QString (*build)(KVADOUtilities&)) {
    KVADOUtilities u;
    const QByteArray sql = build(u).toUtf8();
    enum { Build, Prepare };
    benchtime::Sides sides(2);
    for (auto _ : state) {
        sides.iterate([&](int side) {
            if (side == Build) benchmark::DoNotOptimize(build(u));
            else prepare(sql);
        });
    }
    benchtime::Goals(state).ratio("ratio", sides.ratio(Build, Prepare), 1.0);
}

void BM_RatioInsert20Columns(benchmark::State& state) { ratio(state, buildInsert); }
BENCHMARK(BM_RatioInsert20Columns);

void BM_RatioWhere5Conditions(benchmark::State& state) { ratio(state, buildSelect); }
BENCHMARK(BM_RatioWhere5Conditions);

}  // namespace
