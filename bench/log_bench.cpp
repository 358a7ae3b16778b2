// Writer processes on one database file: each writes rows of 2,000
// characters one statement at a time (every one its own transaction) for a
// few seconds, through the Jet provider and the local server; one run with
// an idle reader beside a writer (a connection that read and then waits),
// one with a forward-only recordset left open before its last row
// (Connection.Execute's, on a table of 200 rows of 2,000 characters).
// Reported: the rows all writers wrote per second, and the largest size of
// the file's log ("-wal") on the way beside the file's own size. Goal: the
// log stays within 32 MiB however long the writers write.
//
// The program runs itself as a writer: KV_BENCH_LOG_CONNECT names the
// database, KV_BENCH_LOG_WRITER the writer's number and KV_BENCH_LOG_STOP a
// file whose appearance ends the writing.
#include "Timing.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/sql/Database.h"
#include "platform/sql/LocalServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// The writer's side, in a process of its own.
void logWriter(benchmark::State& state) {
    const QString stop = qEnvironmentVariable("KV_BENCH_LOG_STOP");
    const int writer = qEnvironmentVariableIntValue("KV_BENCH_LOG_WRITER");
    auto c = std::make_shared<ADODB::Connection>();
    c->Open(qEnvironmentVariable("KV_BENCH_LOG_CONNECT"));
    c->setCommandTimeout(120);
    const QString filler(2000, QLatin1Char('x'));
    int written = 0;
    for (auto _ : state) {
        for (int i = 0; !QFileInfo::exists(stop); ++i) {
            c->Execute(QStringLiteral("INSERT INTO t (w, n, s) VALUES (%1, %2, '%3')").arg(writer).arg(i).arg(filler));
            // the file stays small: the writer keeps its last rows only
            if (i % 100 == 99)
                c->Execute(QStringLiteral("DELETE FROM t WHERE w = %1 AND n < %2").arg(writer).arg(i - 50));
            ++written;
        }
    }
    std::fprintf(stderr, "written %d\n", written);
}

// Only a writer process has the writer's benchmark.
const bool g_writerRole = qEnvironmentVariableIsSet("KV_BENCH_LOG_CONNECT") &&
                          benchmark::RegisterBenchmark("LogWriter", logWriter)->Iterations(1) != nullptr;

// state.range(0): writers; range(1): 1 for the local server; range(2): 1
// with an idle reader in the benchmark's process, 2 with a forward-only
// recordset of it left open on its first row.
void BM_Log_WriterProcesses(benchmark::State& state) {
    if (g_writerRole) return;
    const int writers = int(state.range(0));
    const bool server = state.range(1) != 0;
    const bool idleReader = state.range(2) != 0;
    const bool openRecordset = state.range(2) == 2;
    QTemporaryDir dir;
    QString connect, file;
    if (server) {
        sql::LocalServer::setRootFolder(dir.path());
        sql::LocalServer::create(QStringLiteral("BENCHLOG"), QStringLiteral("chef"), QStringLiteral("Bench-Pw-1"));
        sql::LocalServer::open(QStringLiteral("BENCHLOG"))->createDatabase(QStringLiteral("Daten"));
        connect = QStringLiteral(
            "Provider=SQLOLEDB.1;Initial Catalog=Daten;Data Source=BENCHLOG;User ID=chef;Password=Bench-Pw-1");
    } else {
        file = dir.filePath(QStringLiteral("daten.mdb"));
        sql::Database::createFile(file);
        connect = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + file;
    }
    auto reader = std::make_shared<ADODB::Connection>();
    reader->Open(connect);
    reader->Execute(server ? "CREATE TABLE t (w INT, n INT, s VARCHAR(4000))"
                           : "CREATE TABLE t (w LONG, n LONG, s MEMO)");
    reader->Execute("SELECT COUNT(*) FROM t");
    std::shared_ptr<ADODB::Recordset> leftOpen;
    if (openRecordset) {
        const QString filler(2000, QLatin1Char('r'));
        for (int i = 0; i < 200; ++i)
            reader->Execute(QStringLiteral("INSERT INTO t (w, n, s) VALUES (0, %1, '%2')").arg(i).arg(filler));
        leftOpen = reader->Execute(QStringLiteral("SELECT n, s FROM t WHERE w = 0 ORDER BY n"));
        leftOpen->MoveNext();
    }
    if (!idleReader) reader.reset();
    if (server) file = sql::LocalServer::open(QStringLiteral("BENCHLOG"))->database(QStringLiteral("Daten"))->file;
    const QString log = file + QStringLiteral("-wal");
    const int runMs = benchtime::smokeRun() ? 300 : 3000;
    double rowsPerSecond = 0, largestMiB = 0, fileMiB = 0;
    int round = 0;
    for (auto _ : state) {
        const QString stop = dir.filePath(QStringLiteral("stop%1").arg(round++));
        QList<QProcess*> children;
        QObject owner;
        for (int i = 0; i < writers; ++i) {
            auto* p = new QProcess(&owner);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("KV_BENCH_LOG_CONNECT"), connect);
            env.insert(QStringLiteral("KV_BENCH_LOG_WRITER"), QString::number(i + 1));
            env.insert(QStringLiteral("KV_BENCH_LOG_STOP"), stop);
            if (server) env.insert(QStringLiteral("KV_SERVER_ROOT"), dir.path());
            env.remove(QStringLiteral("KV_BENCH_SMOKE"));
            p->setProcessEnvironment(env);
            p->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--benchmark_filter=^LogWriter/")});
            children << p;
        }
        qint64 largest = 0;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < runMs) {
            largest = std::max(largest, QFileInfo(log).size());
            QThread::msleep(5);
        }
        QFile(stop).open(QIODevice::WriteOnly);
        const double seconds = double(clock.elapsed()) / 1000.0;
        int written = 0;
        for (QProcess* p : children) {
            if (!p->waitForFinished(120000) || p->exitCode() != 0) state.SkipWithError("a writer failed");
            const QByteArray err = p->readAllStandardError();
            const qsizetype at = err.lastIndexOf("written ");
            if (at >= 0) written += err.mid(at + 8).split('\n').value(0).trimmed().toInt();
        }
        largest = std::max(largest, QFileInfo(log).size());
        rowsPerSecond = written / seconds;
        largestMiB = double(largest) / (1 << 20);
        fileMiB = double(QFileInfo(file).size()) / (1 << 20);
    }
    leftOpen.reset();
    reader.reset();
    if (server) sql::LocalServer::setRootFolder(QString());
    state.counters["rows_per_s"] = rowsPerSecond;
    state.counters["file_MiB"] = fileMiB;
    benchtime::Goals goals(state);
    goals.ratio("largest_log_MiB", largestMiB, 32);
}
BENCHMARK(BM_Log_WriterProcesses)
    ->ArgNames({"writers", "server", "reader"})
    ->Args({1, 0, 1})
    ->Args({1, 0, 2})
    ->Args({1, 1, 2})
    ->Args({4, 0, 0})
    ->Args({6, 0, 0})
    ->Args({1, 1, 1})
    ->Args({4, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
