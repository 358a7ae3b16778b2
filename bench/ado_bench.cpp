// The data layer against raw SQLite, side by side in the same run on the
// same data; each benchmark reports the ratio layer / raw as a counter
// (the median of the per-iteration ratios, robust on a busy machine):
//  - reading 100,000 rows of 5 columns through a forward-only Recordset
//    (and a client-side one) against a raw sqlite3_step loop;
//  - inserting 100,000 rows through a prepared Command with parameters in
//    one transaction against a raw prepared insert;
//  - translating a statement (first translation, no cache) against
//    preparing the translated text.
#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/sql/Database.h"
#include "platform/sql/Translator.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

constexpr int kRows = 100000;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Times of both sides per iteration; the counters of the run.
struct SideBySide {
    std::vector<double> raw, layer;
    void add(double rawMs, double layerMs) {
        raw.push_back(rawMs);
        layer.push_back(layerMs);
    }
    void report(benchmark::State& state, const char* rawName, const char* layerName) const {
        std::vector<double> ratios;
        for (size_t i = 0; i < raw.size(); ++i) ratios.push_back(raw[i] > 0 ? layer[i] / raw[i] : 0);
        state.counters[rawName] = median(raw);
        state.counters[layerName] = median(layer);
        state.counters["ratio"] = median(ratios);
    }
};

// The rows of both the read and the insert benchmarks, inserted the raw way
// in one transaction: id = i + idBase, name, "Bonn", i * 1.25, i % 100.
const QVector<QByteArray>& rawNames() {
    static const QVector<QByteArray> names = [] {
        QVector<QByteArray> n;
        for (int i = 0; i < kRows; ++i) n.append(QByteArray("Kunde ") + QByteArray::number(i));
        return n;
    }();
    return names;
}

void insertRawRows(sqlite3* db, int idBase) {
    const QVector<QByteArray>& names = rawNames();
    sqlite3_stmt* st = nullptr;
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO t (id, name, city, amount, qty) VALUES (?, ?, ?, ?, ?)", -1, &st, nullptr);
    for (int i = 0; i < kRows; ++i) {
        sqlite3_bind_int(st, 1, i + idBase);
        sqlite3_bind_text(st, 2, names[i].constData(), int(names[i].size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 3, "Bonn", 4, SQLITE_STATIC);
        sqlite3_bind_double(st, 4, i * 1.25);
        sqlite3_bind_int(st, 5, i % 100);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

struct Files {
    QTemporaryDir dir;
    QString readFile = dir.filePath("read.mdb");
    Files() {
        sql::Database::createFile(readFile);
        sqlite3* db = nullptr;
        sqlite3_open(readFile.toUtf8().constData(), &db);
        sqlite3_exec(db,
                     "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT(50), city TEXT(40), amount DOUBLE, qty LONG)",
                     nullptr, nullptr, nullptr);
        insertRawRows(db, 1);
        sqlite3_close(db);
    }
    QString cs() const { return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + readFile; }
};

Files& files() {
    static Files f;
    return f;
}

const char* const kSelect = "SELECT id, name, city, amount, qty FROM t";

// ------------------------------------------------------------------ reading

int64_t readRaw(sqlite3_stmt* st) {
    int64_t sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        sum += sqlite3_column_int64(st, 0);
        sum += sqlite3_column_bytes(st, 1) + (sqlite3_column_text(st, 1) ? 1 : 0);
        sum += sqlite3_column_bytes(st, 2) + (sqlite3_column_text(st, 2) ? 1 : 0);
        sum += int64_t(sqlite3_column_double(st, 3));
        sum += sqlite3_column_int(st, 4);
    }
    sqlite3_reset(st);
    return sum;
}

int64_t readRecordset(ADODB::Connection& conn) {
    auto rs = conn.Execute(QString::fromLatin1(kSelect));
    auto fields = rs->Fields();
    auto f0 = fields->at(0), f1 = fields->at(1), f2 = fields->at(2), f3 = fields->at(3), f4 = fields->at(4);
    int64_t sum = 0;
    while (!rs->isEOF()) {
        sum += f0->Value().rawLong();
        sum += f1->Value().rawString().size() + 1;
        sum += f2->Value().rawString().size() + 1;
        sum += int64_t(f3->Value().rawDouble());
        sum += f4->Value().rawLong();
        rs->MoveNext();
    }
    return sum;
}

void readSideBySide(benchmark::State& state, int location) {
    sqlite3* db = nullptr;
    sqlite3_open(files().readFile.toUtf8().constData(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, kSelect, -1, &st, nullptr);
    auto conn = std::make_shared<ADODB::Connection>();
    conn->setCursorLocation(location);
    conn->Open(files().cs());
    SideBySide times;
    bool layerFirst = false;
    for (auto _ : state) {
        int64_t a = 0, b = 0;
        double rawMs = 0, layerMs = 0;
        for (int side = 0; side < 2; ++side) {
            const auto t0 = Clock::now();
            if ((side == 0) == layerFirst) {
                b = readRecordset(*conn);
                layerMs = msSince(t0);
            } else {
                a = readRaw(st);
                rawMs = msSince(t0);
            }
        }
        layerFirst = !layerFirst;
        if (a != b) state.SkipWithError("the recordset read other values than SQLite");
        benchmark::DoNotOptimize(a);
        times.add(rawMs, layerMs);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    times.report(state, "raw_ms", "recordset_ms");
    state.SetItemsProcessed(state.iterations() * kRows);
}

// Forward-only recordset (the default of Connection.Execute) against raw SQLite.
void BM_Read_ForwardOnly_vs_Raw(benchmark::State& state) { readSideBySide(state, ADODB::adUseServer); }
BENCHMARK(BM_Read_ForwardOnly_vs_Raw)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// Client-side recordset (rows materialised at open) against raw SQLite.
void BM_Read_ClientStatic_vs_Raw(benchmark::State& state) { readSideBySide(state, ADODB::adUseClient); }
BENCHMARK(BM_Read_ClientStatic_vs_Raw)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// ------------------------------------------------------------------ inserting

QString freshFile(QTemporaryDir& dir, int n) {
    const QString f = dir.filePath(QStringLiteral("ins%1.mdb").arg(n));
    sql::Database::createFile(f);
    sqlite3* db = nullptr;
    sqlite3_open(f.toUtf8().constData(), &db);
    sqlite3_exec(db, "CREATE TABLE t (id INTEGER, name TEXT(50), city TEXT(40), amount DOUBLE, qty LONG)", nullptr,
                 nullptr, nullptr);
    sqlite3_close(db);
    return f;
}

// The same WAL settings as the layer's connections.
double insertRaw(const QString& file) {
    sqlite3* db = nullptr;
    sqlite3_open(file.toUtf8().constData(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    const auto t0 = Clock::now();
    insertRawRows(db, 0);
    const double ms = msSince(t0);
    sqlite3_close(db);
    return ms;
}

double insertCommand(const QString& file, const QVector<QString>& names) {
    const QString city = QStringLiteral("Bonn");
    auto conn = std::make_shared<ADODB::Connection>();
    conn->Open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + file);
    const auto t0 = Clock::now();
    auto cmd = std::make_shared<ADODB::Command>();
    cmd->setActiveConnection(conn);
    cmd->setCommandText(QStringLiteral("INSERT INTO t (id, name, city, amount, qty) VALUES (?, ?, ?, ?, ?)"));
    cmd->setPrepared(true);
    auto params = cmd->Parameters();
    params->Append(cmd->createParameter("id", ADODB::adInteger));
    params->Append(cmd->createParameter("name", ADODB::adVarWChar, ADODB::adParamInput, 50));
    params->Append(cmd->createParameter("city", ADODB::adVarWChar, ADODB::adParamInput, 40));
    params->Append(cmd->createParameter("amount", ADODB::adDouble));
    params->Append(cmd->createParameter("qty", ADODB::adInteger));
    auto p0 = params->at(0), p1 = params->at(1), p2 = params->at(2), p3 = params->at(3), p4 = params->at(4);
    conn->BeginTrans();
    int affected = 0;
    for (int i = 0; i < kRows; ++i) {
        p0->setValue(kv::Variant(int32_t(i)));
        p1->setValue(kv::Variant(names[i]));
        p2->setValue(kv::Variant(city));
        p3->setValue(kv::Variant(i * 1.25));
        p4->setValue(kv::Variant(int32_t(i % 100)));
        cmd->Execute(affected, kv::Variant::missing(), ADODB::adExecuteNoRecords);
    }
    conn->CommitTrans();
    const double ms = msSince(t0);
    conn->Close();
    return ms;
}

// A prepared Command with five parameters in one transaction against a raw prepared insert.
void BM_Insert_PreparedCommand_vs_Raw(benchmark::State& state) {
    QTemporaryDir dir;
    int n = 0;
    rawNames();
    QVector<QString> names;
    for (int i = 0; i < kRows; ++i) names.append(QStringLiteral("Kunde %1").arg(i));
    SideBySide times;
    bool layerFirst = false;
    for (auto _ : state) {
        state.PauseTiming();
        const QString fRaw = freshFile(dir, ++n), fLayer = freshFile(dir, ++n);
        state.ResumeTiming();
        double rawMs = 0, layerMs = 0;
        if (layerFirst) layerMs = insertCommand(fLayer, names);
        rawMs = insertRaw(fRaw);
        if (!layerFirst) layerMs = insertCommand(fLayer, names);
        layerFirst = !layerFirst;
        times.add(rawMs, layerMs);
        state.PauseTiming();
        QFile::remove(fRaw);
        QFile::remove(fLayer);
        state.ResumeTiming();
    }
    times.report(state, "raw_ms", "command_ms");
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Insert_PreparedCommand_vs_Raw)->Unit(benchmark::kMillisecond)->Iterations(15);

// ------------------------------------------------------------------ translating

const QString kStatement = QStringLiteral(
    "SELECT TOP 10 k.Nr, k.Name, UCase(k.Ort) AS Ort, IIf(k.Aktiv = True, 'ja', 'nein') AS A FROM [Kunden] k "
    "INNER JOIN [Optionen] o ON o.id = k.Nr WHERE k.Seit >= #3/7/2024# AND k.Name LIKE 'M%' AND "
    "o.Bereich = \"Bestätigungen\" ORDER BY k.Name");

// Translating the statement (tokens and text, no cache) against
// sqlite3_prepare_v2 of the translated text, which the translation saves a caller.
void BM_Translate_vs_Prepare(benchmark::State& state) {
    QTemporaryDir dir;
    const QString f = dir.filePath("p.mdb");
    sqlite3* db = nullptr;
    sqlite3_open(f.toUtf8().constData(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE Kunden (Nr INTEGER PRIMARY KEY, Name TEXT, Ort TEXT, Aktiv BIT, Seit DATETIME);"
                 "CREATE TABLE Optionen (id INTEGER PRIMARY KEY, Bereich TEXT);",
                 nullptr, nullptr, nullptr);
    sqlite3_create_function(db, "ucase", 1, SQLITE_UTF8, nullptr, [](sqlite3_context* c, int, sqlite3_value** v) {
        sqlite3_result_value(c, v[0]);
    }, nullptr, nullptr);
    sql::TranslateOptions opt;
    opt.dialect = sql::Dialect::Jet;
    const QByteArray text = sql::translate(kStatement, opt).sql.toUtf8();
    constexpr int kBatch = 200;
    SideBySide times;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, text.constData(), int(text.size()), &st, nullptr);
            benchmark::DoNotOptimize(st);
            sqlite3_finalize(st);
        }
        const double prepareMs = msSince(t0);
        t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            sql::Translation t = sql::translate(kStatement, opt);
            benchmark::DoNotOptimize(t.sql);
        }
        times.add(prepareMs, msSince(t0));
    }
    sqlite3_close(db);
    times.report(state, "prepare_ms", "translate_ms");
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_Translate_vs_Prepare)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The parts of a translation on their own.
void BM_Tokenize(benchmark::State& state) {
    for (auto _ : state) {
        auto t = sql::tokenize(kStatement, sql::Dialect::Jet);
        benchmark::DoNotOptimize(t.data());
    }
}
BENCHMARK(BM_Tokenize);

// A statement with nothing to translate.
void BM_Translate_Plain(benchmark::State& state) {
    const QString plain = QString::fromLatin1(kSelect);
    sql::TranslateOptions opt;
    opt.dialect = sql::Dialect::Jet;
    for (auto _ : state) {
        sql::Translation t = sql::translate(plain, opt);
        benchmark::DoNotOptimize(t.sql);
    }
}
BENCHMARK(BM_Translate_Plain);

}  // namespace
