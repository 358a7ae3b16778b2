// The data layer against raw SQLite, side by side in the same run on the
// same data, the raw connections opened as the layer opens its own
// (bench/RawSqlite.h). Each benchmark reports two ratios (medians of the
// per-iteration ratios, robust on a busy machine):
//  - "ratio": layer over a raw loop that only touches the engine's pointers;
//  - "ratio_equal": layer over a raw loop that does the same work a caller
//    of the layer gets done: the values and strings built as Variants.
// Each ratio is printed beside its goal with "met" or "MISSED".
// What is measured:
//  - reading 100,000 rows of 5 columns (a Long, two texts with umlauts, a
//    Double, a date) through a forward-only Recordset, each field read by
//    its name in every row as the components do, and by position,
//    against a raw sqlite3_step loop (goal for ratio_equal: 1.5 or less);
//  - the same through a client-side Recordset, its first read in the
//    process (cold: fresh row-store pages) beside the later ones (warm);
//  - a client-side read of 10,000, 100,000 and 1,000,000 rows: the time and
//    memory per row, which must not grow with the number of rows;
//  - inserting 100,000 rows through a prepared Command with parameters in
//    one transaction against a raw prepared insert (goal: 2 or less);
//  - updating 10,000 rows one by one through a client-side Recordset in
//    one transaction against a raw prepared update by key (goal: 5 or less);
//  - opening (and closing) a connection to a local server database, no
//    other connection of that server open in the process, against opening
//    a Jet file (goal: 5 or less; the server open itself 2 ms or less);
//  - totals of a money column per group (SUM ... GROUP BY) read as Currency
//    against the same query on raw SQLite (goal: 1.5 or less);
//  - translating a statement (first translation, no cache) against
//    preparing the translated text (goal: 1 or less).
#include "Timing.h"
#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/RecordsetData.h"
#include "platform/sql/Database.h"
#include "platform/sql/LocalServer.h"
#include "platform/sql/Translator.h"
#include "platform/sql/Values.h"

#include "bench/RawSqlite.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <vector>

namespace {

using benchtime::Clock;
using benchtime::median;
using benchtime::msSince;

constexpr int kRows = 100000;

// Times of the sides per iteration; the counters of the run. The equal-work
// side is optional (a comparison with one raw side leaves it out).
struct SideBySide {
    std::vector<double> raw, equal, layer;
    void add(double rawMs, double equalMs, double layerMs) {
        equal.push_back(equalMs);
        add(rawMs, layerMs);
    }
    void add(double rawMs, double layerMs) {
        raw.push_back(rawMs);
        layer.push_back(layerMs);
    }
    // The ratios beside their goal: that of equal work when there is such a
    // side, else that over the raw side.
    void report(benchmark::State& state, const char* rawName, const char* layerName, double goal) const {
        benchtime::Goals goals(state);
        state.counters[rawName] = median(raw);
        state.counters[layerName] = median(layer);
        if (equal.empty()) {
            goals.ratio("ratio", benchtime::medianRatio(layer, raw), goal);
            return;
        }
        state.counters["ratio"] = benchtime::medianRatio(layer, raw);
        state.counters["equal_ms"] = median(equal);
        goals.ratio("ratio_equal", benchtime::medianRatio(layer, equal), goal);
    }
};

// Runs the three sides of one iteration in a rotating order, so that none
// always runs on the caches the previous one warmed.
template <class Raw, class Equal, class Layer>
void runSides(int turn, Raw&& raw, Equal&& equal, Layer&& layer, double& rawMs, double& equalMs, double& layerMs) {
    for (int k = 0; k < 3; ++k) {
        const auto t0 = Clock::now();
        switch ((turn + k) % 3) {
        case 0: raw(); rawMs = msSince(t0); break;
        case 1: equal(); equalMs = msSince(t0); break;
        default: layer(); layerMs = msSince(t0); break;
        }
    }
}

// The rows of both the read and the insert benchmarks, inserted the raw way
// in one transaction: id = i + idBase, name, "Bonn", i * 1.25, i % 100.
QByteArray rawName(int i) { return QByteArray("Kunde ") + QByteArray::number(i); }

const QVector<QByteArray>& rawNames() {
    static const QVector<QByteArray> names = [] {
        QVector<QByteArray> n;
        for (int i = 0; i < kRows; ++i) n.append(rawName(i));
        return n;
    }();
    return names;
}

const char* const kInsert = "INSERT INTO t (id, name, city, amount, qty) VALUES (?, ?, ?, ?, ?)";

void insertRawRows(sqlite3* db, int idBase, int rows = kRows) {
    benchraw::exec(db, "BEGIN IMMEDIATE");
    sqlite3_stmt* st = benchraw::prepare(db, kInsert, 0);
    for (int i = 0; i < rows; ++i) {
        const QByteArray name = i < kRows ? rawNames()[i] : rawName(i);
        sqlite3_bind_int(st, 1, i + idBase);
        sqlite3_bind_text(st, 2, name.constData(), int(name.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 3, "Bonn", 4, SQLITE_STATIC);
        sqlite3_bind_double(st, 4, i * 1.25);
        sqlite3_bind_int(st, 5, i % 100);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    benchraw::exec(db, "COMMIT");
}

// The rows that are read: id = i + 1, a name and a city with umlauts, an
// amount and a date (a day number, as the layer stores dates).
const char* const kCities[] = {"Köln", "München", "Düsseldorf", "Gößweinstein", "Würzburg", "Bonn"};

void insertReadRows(sqlite3* db, int rows) {
    benchraw::exec(db, "BEGIN IMMEDIATE");
    sqlite3_stmt* st = benchraw::prepare(db, "INSERT INTO t (id, name, city, amount, born) VALUES (?, ?, ?, ?, ?)", 0);
    for (int i = 0; i < rows; ++i) {
        const QByteArray name = QByteArray("Müller-Lüdenschön ") + QByteArray::number(i);
        const char* city = kCities[i % std::size(kCities)];
        sqlite3_bind_int(st, 1, i + 1);
        sqlite3_bind_text(st, 2, name.constData(), int(name.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 3, city, -1, SQLITE_STATIC);
        sqlite3_bind_double(st, 4, i * 1.25);
        sqlite3_bind_double(st, 5, 20000 + i % 30000 + (i % 96) / 96.0);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    benchraw::exec(db, "COMMIT");
}

// A Jet file with `rows` rows, made once per size for the run.
struct ReadFile {
    QString file;
    QString cs() const { return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + file; }
};

QTemporaryDir& benchDir() {
    static QTemporaryDir dir;
    return dir;
}

const ReadFile& readFile(int rows = kRows) {
    static std::map<int, ReadFile> files;
    auto it = files.find(rows);
    if (it != files.end()) return it->second;
    ReadFile f{benchDir().filePath(QStringLiteral("read%1.mdb").arg(rows))};
    sql::Database::createFile(f.file);
    sqlite3* db = benchraw::openLikeTheLayer(f.file);
    benchraw::exec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT(50), city TEXT(40), amount DOUBLE, born DATETIME)");
    insertReadRows(db, rows);
    sqlite3_close(db);
    return files.emplace(rows, f).first->second;
}

const char* const kSelect = "SELECT id, name, city, amount, born FROM t";

// What both sides sum up from a row, so that each must read every value.
int64_t rowSum(const kv::Variant& id, const kv::Variant& name, const kv::Variant& city, const kv::Variant& amount,
               const kv::Variant& born) {
    return id.rawLong() + name.rawString().size() + 1 + city.rawString().size() + 1 + int64_t(amount.rawDouble()) +
           int64_t(born.rawDouble());
}

// ------------------------------------------------------------------ reading

// The engine's pointers only.
int64_t readRaw(sqlite3_stmt* st) {
    int64_t sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        sum += sqlite3_column_int64(st, 0);
        sum += sqlite3_column_bytes(st, 1) + (sqlite3_column_text(st, 1) ? 1 : 0);
        sum += sqlite3_column_bytes(st, 2) + (sqlite3_column_text(st, 2) ? 1 : 0);
        sum += int64_t(sqlite3_column_double(st, 3));
        sum += int64_t(sqlite3_column_double(st, 4));
    }
    sqlite3_reset(st);
    return sum;
}

// The same rows as the values a caller of the layer holds: Variants of a
// Long, two Strings (decoded from UTF-8), a Double and a Date.
int64_t readRawEqualWork(sqlite3_stmt* st) {
    auto text = [st](int c) {
        return kv::Variant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                             sqlite3_column_bytes(st, c)));
    };
    int64_t sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        sum += rowSum(kv::Variant(int32_t(sqlite3_column_int(st, 0))), text(1), text(2),
                      kv::Variant(sqlite3_column_double(st, 3)), kv::Variant::date(sqlite3_column_double(st, 4)));
    }
    sqlite3_reset(st);
    return sum;
}

enum class Access { ByPosition, ByName };

// Reads every row: the Field objects taken once before the loop, or each
// value by its field name in every row, as the components read them
// (rs->value("Name"));
// `bytesPerRow` gets the memory of a client-side row store.
int64_t readRecordset(ADODB::Connection& conn, Access access, double* bytesPerRow = nullptr) {
    static const QString id = QStringLiteral("id"), name = QStringLiteral("name"), city = QStringLiteral("city"),
                         amount = QStringLiteral("amount"), born = QStringLiteral("born");
    auto rs = conn.Execute(QString::fromLatin1(kSelect));
    int64_t sum = 0;
    if (access == Access::ByName) {
        while (!rs->isEOF()) {
            sum += rowSum(rs->value(id), rs->value(name), rs->value(city), rs->value(amount), rs->value(born));
            rs->MoveNext();
        }
    } else {
        auto fields = rs->Fields();
        auto f0 = fields->at(0), f1 = fields->at(1), f2 = fields->at(2), f3 = fields->at(3), f4 = fields->at(4);
        while (!rs->isEOF()) {
            sum += rowSum(f0->Value(), f1->Value(), f2->Value(), f3->Value(), f4->Value());
            rs->MoveNext();
        }
    }
    if (bytesPerRow) {
        const auto& d = *rs->data();
        const size_t rows = d.rows ? size_t(d.rows->rows()) : 0;
        const size_t bytes = (d.rows ? d.rows->bytesReserved() : 0) + d.order.capacity() * sizeof(int) +
                             d.changes->status.capacity();
        *bytesPerRow = rows ? double(bytes) / double(rows) : 0;
    }
    return sum;
}

void readSideBySide(benchmark::State& state, int location, int rows, Access access, double goal) {
    const ReadFile& f = readFile(rows);
    sqlite3* db = benchraw::openLikeTheLayer(f.file);
    sqlite3_stmt* st = benchraw::prepare(db, kSelect);
    auto conn = std::make_shared<ADODB::Connection>();
    conn->setCursorLocation(location);
    conn->Open(f.cs());
    SideBySide times;
    double bytesPerRow = 0;
    int turn = 0;
    for (auto _ : state) {
        int64_t a = 0, b = 0, c = 0;
        double rawMs = 0, equalMs = 0, layerMs = 0;
        runSides(
            turn++, [&] { a = readRaw(st); }, [&] { b = readRawEqualWork(st); },
            [&] { c = readRecordset(*conn, access, &bytesPerRow); }, rawMs, equalMs, layerMs);
        if (b != c) state.SkipWithError("the recordset read other values than SQLite");
        benchmark::DoNotOptimize(a);
        times.add(rawMs, equalMs, layerMs);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    times.report(state, "raw_ms", "recordset_ms", goal);
    state.counters["ns_per_row"] = median(times.layer) * 1e6 / rows;
    state.counters["raw_ns_per_row"] = median(times.raw) * 1e6 / rows;
    if (location == ADODB::adUseClient) {
        state.counters["bytes_per_row"] = bytesPerRow;
        // the first read of the process takes fresh pages for its row store
        if (!times.layer.empty() && !times.equal.empty()) {
            state.counters["cold_ms"] = times.layer.front();
            state.counters["cold_ratio_equal"] = times.layer.front() / times.equal.front();
        }
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

// Forward-only recordset (the default of Connection.Execute) against raw
// SQLite, each value read by field name, and by position.
void BM_Read_ForwardOnly_vs_Raw(benchmark::State& state) {
    readSideBySide(state, ADODB::adUseServer, kRows, Access(state.range(0)), 1.5);
}
BENCHMARK(BM_Read_ForwardOnly_vs_Raw)
    ->ArgName("by_name")
    ->Arg(int(Access::ByName))
    ->Arg(int(Access::ByPosition))
    ->Unit(benchmark::kMillisecond)
    ->MinTime(benchtime::minTime(2.0));
// Client-side recordset (rows materialised at open) against raw SQLite; its
// first iteration is the process's first client-side read (cold).
void BM_Read_ClientStatic_vs_Raw(benchmark::State& state) {
    readSideBySide(state, ADODB::adUseClient, kRows, Access::ByName, 2.0);
}
BENCHMARK(BM_Read_ClientStatic_vs_Raw)->Unit(benchmark::kMillisecond)->MinTime(benchtime::minTime(2.0));
// The same at 10k, 100k and 1M rows: ns_per_row and bytes_per_row stay flat.
void BM_Read_ClientStatic_Rows(benchmark::State& state) {
    readSideBySide(state, ADODB::adUseClient, int(state.range(0)), Access::ByPosition, 2.0);
}
BENCHMARK(BM_Read_ClientStatic_Rows)
    ->ArgName("rows")
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(benchtime::minTime(2.0));

// ------------------------------------------------------------------ inserting

QString freshFile(QTemporaryDir& dir, int n) {
    const QString f = dir.filePath(QStringLiteral("ins%1.mdb").arg(n));
    sql::Database::createFile(f);
    sqlite3* db = benchraw::openLikeTheLayer(f);
    benchraw::exec(db, "CREATE TABLE t (id INTEGER, name TEXT(50), city TEXT(40), amount DOUBLE, qty LONG)");
    sqlite3_close(db);
    return f;
}

// The engine's calls only, on bytes prepared before.
double insertRaw(const QString& file) {
    sqlite3* db = benchraw::openLikeTheLayer(file);
    const auto t0 = Clock::now();
    insertRawRows(db, 0);
    const double ms = msSince(t0);
    sqlite3_close(db);
    return ms;
}

// The work a caller of the layer gets done: the values built as Variants and
// the text converted to UTF-8 for each row.
double insertRawEqualWork(const QString& file, const QVector<QString>& names) {
    sqlite3* db = benchraw::openLikeTheLayer(file);
    const QString city = QStringLiteral("Bonn");
    const auto t0 = Clock::now();
    sqlite3_stmt* st = benchraw::prepare(db, kInsert);
    benchraw::exec(db, "BEGIN IMMEDIATE");
    for (int i = 0; i < kRows; ++i) {
        const kv::Variant id{int32_t(i)}, name{names[i]}, town{city}, amount{i * 1.25}, qty{int32_t(i % 100)};
        const QByteArray nameUtf8 = name.rawString().toUtf8(), cityUtf8 = town.rawString().toUtf8();
        sqlite3_bind_int(st, 1, id.rawLong());
        sqlite3_bind_text(st, 2, nameUtf8.constData(), int(nameUtf8.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 3, cityUtf8.constData(), int(cityUtf8.size()), SQLITE_STATIC);
        sqlite3_bind_double(st, 4, amount.rawDouble());
        sqlite3_bind_int(st, 5, qty.rawLong());
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    benchraw::exec(db, "COMMIT");
    sqlite3_finalize(st);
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
    cmd->setCommandText(QString::fromLatin1(kInsert));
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
    int turn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString fRaw = freshFile(dir, ++n), fEqual = freshFile(dir, ++n), fLayer = freshFile(dir, ++n);
        state.ResumeTiming();
        double rawMs = 0, equalMs = 0, layerMs = 0, unused = 0;
        runSides(
            turn++, [&] { rawMs = insertRaw(fRaw); }, [&] { equalMs = insertRawEqualWork(fEqual, names); },
            [&] { layerMs = insertCommand(fLayer, names); }, unused, unused, unused);
        times.add(rawMs, equalMs, layerMs);
        state.PauseTiming();
        for (const QString& f : {fRaw, fEqual, fLayer}) QFile::remove(f);
        state.ResumeTiming();
    }
    times.report(state, "raw_ms", "command_ms", 2.0);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Insert_PreparedCommand_vs_Raw)->Unit(benchmark::kMillisecond)->Iterations(benchtime::iterations(15));

// ------------------------------------------------------------------ updating

constexpr int kUpdateRows = 10000;

QString updateFile(QTemporaryDir& dir, int n) {
    const QString f = dir.filePath(QStringLiteral("upd%1.mdb").arg(n));
    sql::Database::createFile(f);
    sqlite3* db = benchraw::openLikeTheLayer(f);
    benchraw::exec(db, "CREATE TABLE u (id INTEGER PRIMARY KEY, name TEXT(50), amount DOUBLE)");
    benchraw::exec(db, "BEGIN");
    sqlite3_stmt* st = benchraw::prepare(db, "INSERT INTO u VALUES (?, ?, ?)");
    for (int i = 0; i < kUpdateRows; ++i) {
        const QByteArray name = rawName(i);
        sqlite3_bind_int(st, 1, i);
        sqlite3_bind_text(st, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(st, 3, i * 1.25);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    benchraw::exec(db, "COMMIT");
    sqlite3_close(db);
    return f;
}

// One prepared UPDATE by key per row in one transaction.
double updateRaw(const QString& file) {
    sqlite3* db = benchraw::openLikeTheLayer(file);
    const auto t0 = Clock::now();
    sqlite3_stmt* st = benchraw::prepare(db, "UPDATE u SET amount = ? WHERE id = ?");
    benchraw::exec(db, "BEGIN IMMEDIATE");
    for (int i = 0; i < kUpdateRows; ++i) {
        sqlite3_bind_double(st, 1, i * 2.5);
        sqlite3_bind_int(st, 2, i);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    benchraw::exec(db, "COMMIT");
    sqlite3_finalize(st);
    const double ms = msSince(t0);
    sqlite3_close(db);
    return ms;
}

// Each row of a client-side optimistic Recordset changed and updated, in one
// transaction.
double updateRecordset(const QString& file) {
    auto conn = std::make_shared<ADODB::Connection>();
    conn->Open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + file);
    auto rs = std::make_shared<ADODB::Recordset>();
    rs->setCursorLocation(ADODB::adUseClient);
    rs->Open(QStringLiteral("SELECT id, name, amount FROM u ORDER BY id"), conn, ADODB::adOpenStatic,
             ADODB::adLockOptimistic);
    const auto t0 = Clock::now();
    auto amount = rs->field(kv::Variant("amount"));
    conn->BeginTrans();
    for (int i = 0; !rs->isEOF(); ++i) {
        amount->setValue(kv::Variant(i * 2.5));
        rs->Update();
        rs->MoveNext();
    }
    conn->CommitTrans();
    const double ms = msSince(t0);
    rs->Close();
    conn->Close();
    return ms;
}

// Updating through a Recordset (the row found by its key and the value the
// changed column had when read) against a raw prepared update by key.
void BM_Update_Recordset_vs_Raw(benchmark::State& state) {
    QTemporaryDir dir;
    int n = 0;
    SideBySide times;
    int turn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString fRaw = updateFile(dir, ++n), fLayer = updateFile(dir, ++n);
        state.ResumeTiming();
        double rawMs = 0, layerMs = 0, unused = 0;
        runSides(
            turn++, [&] { rawMs = updateRaw(fRaw); }, [] {}, [&] { layerMs = updateRecordset(fLayer); }, unused, unused,
            unused);
        times.add(rawMs, layerMs);
        state.PauseTiming();
        for (const QString& f : {fRaw, fLayer}) QFile::remove(f);
        state.ResumeTiming();
    }
    times.report(state, "raw_ms", "recordset_ms", 5.0);
    state.SetItemsProcessed(state.iterations() * kUpdateRows);
}
BENCHMARK(BM_Update_Recordset_vs_Raw)->Unit(benchmark::kMillisecond)->Iterations(benchtime::iterations(15));

// ------------------------------------------------------------------ opening

// A connection to a database of a local server against one to a Jet file,
// each closed again, so that no connection of the server stays open between
// two opens (the server's own files are opened anew each time).
void BM_Open_Server_vs_Jet(benchmark::State& state) {
    QTemporaryDir root;
    sql::LocalServer::setRootFolder(root.path());
    const QString admin = QStringLiteral("benchadmin"), password = QStringLiteral("Bench-Pw-1");
    sql::LocalServer::create(QStringLiteral("BENCH"), admin, password)->createDatabase(QStringLiteral("Daten"));
    const QString serverCs =
        QStringLiteral("Provider=SQLOLEDB.1;Data Source=BENCH;Initial Catalog=Daten;User ID=%1;Password=%2")
            .arg(admin, password);
    const ReadFile& jet = readFile(10000);
    auto openClose = [](const QString& cs) {
        auto conn = std::make_shared<ADODB::Connection>();
        conn->Open(cs);
        conn->Close();
    };
    openClose(serverCs);  // the first login of the process checks the password the slow way
    SideBySide times;
    int turn = 0;
    for (auto _ : state) {
        double jetMs = 0, serverMs = 0;
        for (int k = 0; k < 2; ++k) {
            const auto t0 = Clock::now();
            if ((turn + k) % 2) {
                openClose(jet.cs());
                jetMs = msSince(t0);
            } else {
                openClose(serverCs);
                serverMs = msSince(t0);
            }
        }
        ++turn;
        times.add(jetMs, serverMs);
    }
    benchtime::Goals goals(state);
    state.counters["jet_ms"] = median(times.raw);
    goals.ratio("server_ms", median(times.layer), 2.0);
    goals.ratio("ratio", benchtime::medianRatio(times.layer, times.raw), 5.0);
    sql::LocalServer::setRootFolder(QString());
}
BENCHMARK(BM_Open_Server_vs_Jet)->Unit(benchmark::kMillisecond)->Iterations(benchtime::iterations(200));

// ------------------------------------------------------------------ aggregating money

// Totals of money per group, as a report asks for them: SELECT grp,
// SUM(amount) ... GROUP BY grp over 100,000 rows of a CURRENCY column (100
// groups), read as Currency, against the same query on raw SQLite (its own
// sum of Doubles) whose totals are made Currency values (goal: 1.5 or less).
// The layer sums the amounts exactly, in ten-thousandths.
void BM_Aggregate_Money_vs_Raw(benchmark::State& state) {
    static const ReadFile f = [] {
        ReadFile made{benchDir().filePath(QStringLiteral("money.mdb"))};
        sql::Database::createFile(made.file);
        sqlite3* db = benchraw::openLikeTheLayer(made.file);
        benchraw::exec(db, "CREATE TABLE m (id INTEGER PRIMARY KEY, grp LONG, amount CURRENCY)");
        benchraw::exec(db, "BEGIN IMMEDIATE");
        sqlite3_stmt* st = benchraw::prepare(db, "INSERT INTO m (id, grp, amount) VALUES (?, ?, ?)", 0);
        for (int i = 0; i < kRows; ++i) {
            sqlite3_bind_int(st, 1, i + 1);
            sqlite3_bind_int(st, 2, i % 100);
            sqlite3_bind_double(st, 3, double(i % 100000) / 100.0 + 0.0125);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        benchraw::exec(db, "COMMIT");
        sqlite3_close(db);
        return made;
    }();
    static const char* const query = "SELECT grp, SUM(amount) AS total FROM m GROUP BY grp";
    sqlite3* db = benchraw::openLikeTheLayer(f.file);
    sqlite3_stmt* st = benchraw::prepare(db, query);
    auto conn = std::make_shared<ADODB::Connection>();
    conn->Open(f.cs());
    SideBySide times;
    int turn = 0;
    for (auto _ : state) {
        int64_t raw = 0, layer = 0;
        double rawMs = 0, layerMs = 0;
        for (int k = 0; k < 2; ++k) {
            const auto t0 = Clock::now();
            if ((turn + k) % 2 == 0) {
                while (sqlite3_step(st) == SQLITE_ROW)
                    raw += kv::Variant(kv::Currency::fromDouble(sqlite3_column_double(st, 1))).toCurrency().scaled;
                sqlite3_reset(st);
                rawMs = msSince(t0);
            } else {
                auto rs = conn->Execute(QString::fromLatin1(query));
                auto total = rs->Fields()->at(1);
                while (!rs->isEOF()) {
                    layer += total->Value().toCurrency().scaled;
                    rs->MoveNext();
                }
                layerMs = msSince(t0);
            }
        }
        ++turn;
        benchmark::DoNotOptimize(raw);
        if (std::llabs(raw - layer) > 100) state.SkipWithError("the layer's totals differ from SQLite's");
        times.add(rawMs, layerMs);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    times.report(state, "raw_ms", "layer_ms", 1.5);
}
BENCHMARK(BM_Aggregate_Money_vs_Raw)->Unit(benchmark::kMillisecond)->MinTime(benchtime::minTime(2.0));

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
    benchraw::exec(db, "CREATE TABLE Kunden (Nr INTEGER PRIMARY KEY, Name TEXT, Ort TEXT, Aktiv BIT, Seit DATETIME);"
                 "CREATE TABLE Optionen (id INTEGER PRIMARY KEY, Bereich TEXT);");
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
            if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK)
                benchraw::fail(db, text.constData());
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
    times.report(state, "prepare_ms", "translate_ms", 1.0);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_Translate_vs_Prepare)->Unit(benchmark::kMillisecond)->MinTime(benchtime::minTime(1.0));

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

// Opening a connection to a server database as a login mapped to a user of
// it (its password verified before in this process) against the rights
// checks that the opening makes (LocalServer::databaseAccess: the login's
// id and roles, the owner, the user table of the file). Reports the checks'
// share of the whole opening ("checks_share", median of per-iteration ratios).
void BM_ServerOpen_RightsChecks(benchmark::State& state) {
    QTemporaryDir dir;
    sql::LocalServer::setRootFolder(dir.path());
    auto server = sql::LocalServer::create(QStringLiteral("benchrights"), QStringLiteral("chef"), QStringLiteral("Chef-Pw-1"));
    server->createDatabase(QStringLiteral("Daten"));
    server->addLogin(QStringLiteral("nutzer"), QStringLiteral("Nutzer-Pw-1"));
    server->addDatabaseUser(QStringLiteral("Daten"), QStringLiteral("nutzer"), QStringLiteral("nutzer"));
    const QString cs = QStringLiteral("Provider=SQLOLEDB.1;Data Source=benchrights;Initial Catalog=Daten;"
                                      "User ID=nutzer;Password=Nutzer-Pw-1");
    sqlite3* file = benchraw::openLikeTheLayer(server->database(QStringLiteral("Daten"))->file);
    const auto openOnce = [&] {
        auto conn = std::make_shared<ADODB::Connection>();
        conn->Open(cs);
        conn->Close();
    };
    openOnce();  // the password is verified once per process
    constexpr int kChecks = 20;
    std::vector<double> opens, checks, shares;
    for (auto _ : state) {
        auto t0 = Clock::now();
        openOnce();
        const double openMs = msSince(t0);
        t0 = Clock::now();
        for (int i = 0; i < kChecks; ++i)
            if (!server->databaseAccess(QStringLiteral("nutzer"), QStringLiteral("Daten"), file))
                state.SkipWithError("the mapped user was refused");
        const double checkMs = msSince(t0) / kChecks;
        opens.push_back(openMs);
        checks.push_back(checkMs);
        shares.push_back(checkMs / openMs);
    }
    sqlite3_close(file);
    state.counters["open_ms"] = median(opens);
    state.counters["checks_ms"] = median(checks);
    state.counters["checks_share"] = median(shares);
    server.reset();
    sql::LocalServer::setRootFolder(QString());
}
BENCHMARK(BM_ServerOpen_RightsChecks)->Unit(benchmark::kMillisecond)->MinTime(benchtime::minTime(1.0));

}  // namespace
