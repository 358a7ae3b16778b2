// The data layer against raw SQLite in the same run:
//  - reading 100,000 rows of 5 columns through a Recordset (forward-only and
//    client-side) against a raw sqlite3_step loop;
//  - inserting 100,000 rows through a prepared Command with parameters in
//    one transaction against a raw prepared insert;
//  - translating a statement against preparing it.
#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/sql/Database.h"
#include "platform/sql/Translator.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

constexpr int kRows = 100000;

struct Files {
    QTemporaryDir dir;
    QString readFile = dir.filePath("read.mdb");
    Files() {
        sql::Database::createFile(readFile);
        sqlite3* db = nullptr;
        sqlite3_open(readFile.toUtf8().constData(), &db);
        sqlite3_exec(db,
                     "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT(50), city TEXT(40), amount DOUBLE, qty LONG);"
                     "BEGIN;",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t (id, name, city, amount, qty) VALUES (?, ?, ?, ?, ?)", -1, &st, nullptr);
        for (int i = 0; i < kRows; ++i) {
            const QByteArray name = QByteArray("Kunde ") + QByteArray::number(i);
            sqlite3_bind_int(st, 1, i + 1);
            sqlite3_bind_text(st, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 3, "Bonn", 4, SQLITE_STATIC);
            sqlite3_bind_double(st, 4, i * 1.25);
            sqlite3_bind_int(st, 5, i % 100);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    QString cs() const { return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + readFile; }
};

Files& files() {
    static Files f;
    return f;
}

const char* const kSelect = "SELECT id, name, city, amount, qty FROM t";

void BM_Read_RawSqlite(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open(files().readFile.toUtf8().constData(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, kSelect, -1, &st, nullptr);
    for (auto _ : state) {
        int64_t sum = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            sum += sqlite3_column_int64(st, 0);
            sum += sqlite3_column_bytes(st, 1) + (sqlite3_column_text(st, 1) ? 1 : 0);
            sum += sqlite3_column_bytes(st, 2) + (sqlite3_column_text(st, 2) ? 1 : 0);
            sum += int64_t(sqlite3_column_double(st, 3));
            sum += sqlite3_column_int(st, 4);
        }
        sqlite3_reset(st);
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Read_RawSqlite)->Unit(benchmark::kMillisecond);

void readRecordset(benchmark::State& state, int location) {
    auto conn = std::make_shared<ADODB::Connection>();
    conn->setCursorLocation(location);
    conn->Open(files().cs());
    for (auto _ : state) {
        auto rs = conn->Execute(QString::fromLatin1(kSelect));
        auto fields = rs->Fields();
        auto f0 = fields->at(0), f1 = fields->at(1), f2 = fields->at(2), f3 = fields->at(3), f4 = fields->at(4);
        int64_t sum = 0;
        while (!rs->isEOF()) {
            sum += f0->Value().rawLong();
            sum += f1->Value().rawString().size();
            sum += f2->Value().rawString().size();
            sum += int64_t(f3->Value().rawDouble());
            sum += f4->Value().rawLong();
            rs->MoveNext();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Read_Recordset_ForwardOnly(benchmark::State& state) { readRecordset(state, ADODB::adUseServer); }
BENCHMARK(BM_Read_Recordset_ForwardOnly)->Unit(benchmark::kMillisecond);
void BM_Read_Recordset_ClientStatic(benchmark::State& state) { readRecordset(state, ADODB::adUseClient); }
BENCHMARK(BM_Read_Recordset_ClientStatic)->Unit(benchmark::kMillisecond);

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

void BM_Insert_RawSqlite(benchmark::State& state) {
    QTemporaryDir dir;
    int n = 0;
    QVector<QByteArray> names;
    for (int i = 0; i < kRows; ++i) names.append(QByteArray("Kunde ") + QByteArray::number(i));
    for (auto _ : state) {
        state.PauseTiming();
        const QString f = freshFile(dir, ++n);
        sqlite3* db = nullptr;
        sqlite3_open(f.toUtf8().constData(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        state.ResumeTiming();
        sqlite3_stmt* st = nullptr;
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO t (id, name, city, amount, qty) VALUES (?, ?, ?, ?, ?)", -1, &st, nullptr);
        for (int i = 0; i < kRows; ++i) {
            sqlite3_bind_int(st, 1, i);
            sqlite3_bind_text(st, 2, names[i].constData(), int(names[i].size()), SQLITE_STATIC);
            sqlite3_bind_text(st, 3, "Bonn", 4, SQLITE_STATIC);
            sqlite3_bind_double(st, 4, i * 1.25);
            sqlite3_bind_int(st, 5, i % 100);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Insert_RawSqlite)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Insert_PreparedCommand(benchmark::State& state) {
    QTemporaryDir dir;
    int n = 0;
    QVector<QString> names;
    for (int i = 0; i < kRows; ++i) names.append(QStringLiteral("Kunde %1").arg(i));
    const QString city = QStringLiteral("Bonn");
    for (auto _ : state) {
        state.PauseTiming();
        const QString f = freshFile(dir, ++n);
        auto conn = std::make_shared<ADODB::Connection>();
        conn->Open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + f);
        state.ResumeTiming();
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
        state.PauseTiming();
        conn->Close();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Insert_PreparedCommand)->Unit(benchmark::kMillisecond)->Iterations(5);

const QString kStatement = QStringLiteral(
    "SELECT TOP 10 k.Nr, k.Name, UCase(k.Ort) AS Ort, IIf(k.Aktiv = True, 'ja', 'nein') AS A FROM [Kunden] k "
    "INNER JOIN [Optionen] o ON o.id = k.Nr WHERE k.Seit >= #3/7/2024# AND k.Name LIKE 'M%' AND "
    "o.Bereich = \"Bestätigungen\" ORDER BY k.Name");

void BM_Translate(benchmark::State& state) {
    sql::TranslateOptions opt;
    opt.dialect = sql::Dialect::Jet;
    for (auto _ : state) {
        sql::Translation t = sql::translate(kStatement, opt);
        benchmark::DoNotOptimize(t.sql);
    }
}
BENCHMARK(BM_Translate);

void BM_Tokenize(benchmark::State& state) {
    for (auto _ : state) {
        auto t = sql::tokenize(kStatement, sql::Dialect::Jet);
        benchmark::DoNotOptimize(t.data());
    }
}
BENCHMARK(BM_Tokenize);

void BM_Prepare(benchmark::State& state) {
    // sqlite3_prepare_v2 of the translated text (what the translation saves a caller)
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
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, text.constData(), int(text.size()), &st, nullptr);
        benchmark::DoNotOptimize(st);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
}
BENCHMARK(BM_Prepare);

}  // namespace
BENCHMARK_MAIN();
