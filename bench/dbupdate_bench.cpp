// An update script as the update engine runs it (script, version row and log
// row in one transaction), in both dialects: a Jet file through the engine's
// own connection, a local server's database through the administration
// object. The script does what update scripts do: it creates and alters
// tables, creates indexes, inserts rows with computed values, updates rows
// found by key and by index with expressions, copies rows with
// INSERT ... SELECT, and ends with views and procedures.
//
// Side by side, on fresh copies of the same database file: the sqlite3
// command-line shell and a raw connection (opened as the layer opens its
// own, the layer's text collation registered) running the statements as
// SQLite takes them, in one transaction; a procedure or view is its SQLite
// form plus the row that keeps its text, as the layer keeps it. The sides
// take turns in each iteration; the ratios engine/shell (goal 1.3) and
// engine/raw (goal 1.5) are medians of the per-iteration ratios.

#include "RawSqlite.h"
#include "Timing.h"

#include "dbupdate/DBUpdate.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/object/Object.h"
#include "platform/sql/Collation.h"
#include "platform/sql/Database.h"
#include "platform/sql/LocalServer.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>

namespace {

constexpr int kCustomers = 2000;

// One script in the dialect the engine reads and in SQLite's.
struct Script {
    QString engine;
    QByteArray sqlite;
    int statements = 0;
};

class ScriptWriter {
public:
    explicit ScriptWriter(bool server) : m_server(server) {}
    // A statement: its text for the engine (Jet or T-SQL) and for SQLite.
    void add(const QString& engine, const QString& sqlite, bool ownBatch = false) {
        if (m_server) {
            if (ownBatch && m_inBatch > 0) endBatch();
            m_script.engine += engine + u'\n';
            if (ownBatch || ++m_inBatch >= 100) endBatch();
        } else {
            m_script.engine += engine + QStringLiteral(";\n");
        }
        m_script.sqlite += sqlite.toUtf8() + ";\n";
        ++m_script.statements;
    }
    void add(const QString& both) { add(both, both); }
    Script finish() {
        if (m_server && m_inBatch > 0) endBatch();
        return std::move(m_script);
    }

private:
    void endBatch() {
        m_script.engine += QStringLiteral("GO\n");
        m_inBatch = 0;
    }
    bool m_server;
    int m_inBatch = 0;
    Script m_script;
};

QString quoted(QString text) { return u'\'' + text.replace(u'\'', QStringLiteral("''")) + u'\''; }

Script makeScript(bool server) {
    ScriptWriter w(server);
    // type names as the engine reads them and as the layer stores them
    const QString lng = server ? QStringLiteral("int") : QStringLiteral("LONG");
    const QString dbl = server ? QStringLiteral("float") : QStringLiteral("DOUBLE");
    const QString txt = server ? QStringLiteral("nvarchar(50)") : QStringLiteral("TEXT(50)");
    const QString null = server ? QStringLiteral(" NULL") : QString();
    const auto table = [&](const QString& name, const QStringList& columns) {
        QStringList engine, sqlite;
        for (const QString& c : columns) {
            const QStringList parts = c.split(u' ');
            const QString type = parts[1] == u"L" ? lng : parts[1] == u"D" ? dbl : txt;
            const bool key = parts.size() > 2;
            engine << parts[0] + u' ' + type + (key ? QStringLiteral(" NOT NULL PRIMARY KEY") : null);
            sqlite << parts[0] + u' ' + type + (parts[1] == u"T" ? QStringLiteral(" COLLATE @TEXT@") : QString()) +
                          (key ? QStringLiteral(" NOT NULL PRIMARY KEY") : QString());
        }
        w.add(QStringLiteral("CREATE TABLE %1 (%2)").arg(name, engine.join(QStringLiteral(", "))),
              QStringLiteral("CREATE TABLE %1 (%2)").arg(name, sqlite.join(QStringLiteral(", "))), true);
    };
    const auto alter = [&](const QString& tableName, const QString& column, const QString& type) {
        w.add(QStringLiteral("ALTER TABLE %1 ADD %2 %3%4").arg(tableName, column, type, null),
              QStringLiteral("ALTER TABLE %1 ADD %2 %3").arg(tableName, column, type), true);
    };
    table(QStringLiteral("Kunden"), {"Nr L key", "Name T", "Ort T", "Umsatz D"});
    table(QStringLiteral("Umsatz"), {"Kunde L", "Jahr L", "Betrag D"});
    table(QStringLiteral("Archiv"), {"Nr L", "Name T", "Umsatz D"});
    w.add(QStringLiteral("CREATE INDEX ix_Umsatz_Kunde ON Umsatz (Kunde)"),
          QStringLiteral("CREATE INDEX ix_Umsatz_Kunde ON Umsatz (Kunde)"), true);
    for (int i = 0; i < kCustomers; ++i) {
        w.add(QStringLiteral(
                  "INSERT INTO Kunden (Nr, Name, Ort, Umsatz) VALUES (%1, 'Kunde %1', 'Ort %2', %1 * 1.5 + 10)")
                  .arg(i)
                  .arg(i % 50));
        w.add(QStringLiteral("INSERT INTO Umsatz (Kunde, Jahr, Betrag) VALUES (%1, %2, %1 * 2.5 - 1)")
                  .arg(i)
                  .arg(2020 + i % 5));
        if (i > 0)
            w.add(QStringLiteral("UPDATE Kunden SET Umsatz = Umsatz + %1 * 0.5, Ort = 'Ort %2' WHERE Nr = %3")
                      .arg(i)
                      .arg(i % 40)
                      .arg(i - 1));
        if (i % 10 == 9)
            w.add(QStringLiteral("UPDATE Umsatz SET Betrag = Betrag * 1.1 + 1 WHERE Kunde = %1").arg(i - 5));
        if (i % 100 == 99)
            w.add(QStringLiteral("INSERT INTO Archiv (Nr, Name, Umsatz) SELECT Nr, Name, Umsatz FROM Kunden "
                                 "WHERE Nr BETWEEN %1 AND %2")
                      .arg(i - 99)
                      .arg(i));
        if (i == kCustomers / 2) {
            w.add(QStringLiteral("CREATE INDEX ix_Kunden_Ort ON Kunden (Ort)"),
                  QStringLiteral("CREATE INDEX ix_Kunden_Ort ON Kunden (Ort)"), true);
            alter(QStringLiteral("Kunden"), QStringLiteral("Rabatt"), dbl);
        }
    }
    w.add(QStringLiteral("UPDATE Kunden SET Rabatt = Umsatz / 100 WHERE Umsatz > 1000"));
    w.add(QStringLiteral("DELETE FROM Archiv WHERE Umsatz < 20"));
    // views and procedures: the SQLite form and the row keeping the text
    const QString now = QStringLiteral("julianday('now') - 2415018.5");
    for (int k = 0; k < 10; ++k) {
        const QString select =
            QStringLiteral("SELECT Kunde, SUM(Betrag) AS Summe FROM Umsatz WHERE Jahr = %1 GROUP BY Kunde")
                .arg(2020 + k % 5);
        const QString view = QStringLiteral("v_Umsatz_%1").arg(k);
        w.add(QStringLiteral("CREATE VIEW %1 AS %2").arg(view, select),
              QStringLiteral("CREATE VIEW %1 AS %2;\nINSERT INTO @VIEWS@ (name, text, created, modified) "
                             "VALUES (%3, %4, %5, %5)")
                  .arg(view, select, quoted(view), quoted(select), now),
              true);
        const QString procedure = QStringLiteral("p_Kunde_%1").arg(k);
        const QString text =
            server ? QStringLiteral(
                         "CREATE PROCEDURE %1 @Nr int AS SELECT Nr, Name, Umsatz FROM Kunden WHERE Nr = @Nr + %2")
                         .arg(procedure)
                         .arg(k)
                   : QStringLiteral("CREATE PROCEDURE %1 AS SELECT Nr, Name, Umsatz FROM Kunden WHERE Nr > %2")
                         .arg(procedure)
                         .arg(k);
        w.add(text,
              QStringLiteral("INSERT INTO @PROCEDURES@ (name, text, created, modified) VALUES (%1, %2, %3, %3)")
                  .arg(quoted(procedure), quoted(text), now),
              true);
    }
    return w.finish();
}

// The SQLite text of a side: the raw side writes the layer's collation and
// its tables of procedure and view texts; the shell, which knows neither,
// SQLite's NOCASE and tables of its own made first.
QByteArray sideText(const Script& script, bool shell) {
    QByteArray text = script.sqlite;
    if (!shell) {
        text.replace("@TEXT@", sql::kTextCollation);
        text.replace("@PROCEDURES@", "__kv_procedures");
        text.replace("@VIEWS@", "__kv_views");
        return text;
    }
    text.replace("@TEXT@", "NOCASE");
    text.replace("@PROCEDURES@", "shell_procedures");
    text.replace("@VIEWS@", "shell_views");
    return "CREATE TABLE shell_procedures (name TEXT PRIMARY KEY COLLATE NOCASE, text TEXT NOT NULL, created REAL, "
           "modified REAL);\nCREATE TABLE shell_views (name TEXT PRIMARY KEY COLLATE NOCASE, text TEXT NOT NULL, "
           "created REAL, modified REAL);\n" +
           text;
}

const char* const kVersionTables[] = {
    "CREATE TABLE DBVersion (ScriptNr %1, VersionsNr %2)",
    "CREATE TABLE DBConvert (ID %3 NOT NULL PRIMARY KEY, ScriptName %4, ScriptDate %5, ScriptUser %6)",
};

struct Setup {
    bool server;
    QTemporaryDir dir;
    QString templateFile = dir.filePath(QStringLiteral("template.db"));
    QString work;  // the file each side runs on
    QString scripts = dir.filePath(QStringLiteral("scripts"));
    Script script;

    explicit Setup(bool onServer) : server(onServer), script(makeScript(onServer)) {
        QDir().mkpath(scripts);
        QFile file(QDir(scripts).filePath(QStringLiteral("7204.AQL")));
        file.open(QIODevice::WriteOnly);
        file.write(script.engine.toUtf8());
        file.close();
        std::shared_ptr<ADODB::Connection> conn = std::make_shared<ADODB::Connection>();
        if (server) {
            sql::LocalServer::setRootFolder(dir.filePath(QStringLiteral("servers")));
            const QString admin = QStringLiteral("benchadmin"), password = QStringLiteral("Bench-Pw-1");
            auto local = sql::LocalServer::create(QStringLiteral("BENCHUPD"), admin, password);
            work = local->createDatabase(QStringLiteral("upd")).file;
            const KVSQLConv3::OwnLogin own = KVSQLConv3::ownLogin();
            local->addLogin(own.user, own.password);
            local->addRoleMember(QStringLiteral("sysadmin"), own.user);
            if (!kv::createObject(QStringLiteral("KVBSql7Uti.KVSQLDMO"))) std::abort();
            KVSQLConv3::storeParameters(QStringLiteral("upd"), QStringLiteral("BENCHUPD"), admin, password);
            conn->Open(
                QStringLiteral("Provider=SQLOLEDB.1;Data Source=BENCHUPD;Initial Catalog=upd;User ID=%1;Password=%2")
                    .arg(admin, password));
            conn->Execute(QString::fromLatin1(kVersionTables[0]).arg("nvarchar(50) NULL", "nvarchar(20) NULL"));
            conn->Execute(QString::fromLatin1(kVersionTables[1])
                              .arg("nvarchar(32)", "nvarchar(255) NULL", "nvarchar(14) NULL", "nvarchar(50) NULL"));
        } else {
            work = dir.filePath(QStringLiteral("work.mdb"));
            sql::Database::createFile(work);
            KVSQLConv3::storeParameters(work, QString(), QString(), QString());
            conn->Open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1;").arg(work));
            conn->Execute(QString::fromLatin1(kVersionTables[0]).arg("TEXT(50)", "TEXT(20)"));
            conn->Execute(QString::fromLatin1(kVersionTables[1]).arg("TEXT(32)", "TEXT(255)", "TEXT(14)", "TEXT(50)"));
        }
        conn->Execute("INSERT INTO DBVersion (ScriptNr, VersionsNr) VALUES ('7203', '7.2.03')");
        // the layer's tables of procedure and view texts, as the layer makes them
        conn->Execute("CREATE PROCEDURE bench_setup AS SELECT 1");
        conn->Execute("DROP PROCEDURE bench_setup");
        conn->Execute("CREATE VIEW bench_setup AS SELECT 1 AS x");
        conn->Execute("DROP VIEW bench_setup");
        conn->Close();
        conn.reset();
        sqlite3* db = benchraw::openLikeTheLayer(work);
        benchraw::exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
        sqlite3_close(db);
        QFile::copy(work, templateFile);
    }
    void freshCopy() const {
        for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(work + QLatin1String(suffix));
        QFile::copy(templateFile, work);
    }
    // What a run left in the file: the rows of each table the script fills, the
    // columns of Kunden, the views and procedures kept.
    QString outcome() const {
        sqlite3* db = benchraw::openLikeTheLayer(work);
        QStringList parts;
        for (const char* q : {"SELECT count(*) FROM Kunden", "SELECT count(*) FROM Umsatz",
                              "SELECT count(*) FROM Archiv", "SELECT count(*) FROM pragma_table_info('Kunden')",
                              "SELECT count(*) FROM sqlite_master WHERE type = 'view'",
                              "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'ix%'",
                              "SELECT count(*) FROM __kv_procedures",
                              "SELECT total(Umsatz) + total(Rabatt) FROM Kunden", "SELECT total(Betrag) FROM Umsatz"}) {
            sqlite3_stmt* st = benchraw::prepare(db, q, 0);
            parts << (sqlite3_step(st) == SQLITE_ROW
                          ? QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)))
                          : QStringLiteral("?"));
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return parts.join(u' ');
    }
};

double runEngine(const Setup& s) {
    s.freshCopy();
    const auto t0 = benchtime::Clock::now();
    KVSQLConv3::updateModule().loginUser = QStringLiteral("bench");
    if (!KVSQLConv3::Connect() || !KVSQLConv3::GetFiles(s.scripts) || KVSQLConv3::updateModule().scripts.size() != 1 ||
        !KVSQLConv3::RunScriptUnit(KVSQLConv3::updateModule().scripts.front())) {
        std::fprintf(stderr, "the engine did not run the script\n");
        if (auto log = KVSQLConv3::updateModule().errorLog)
            for (log->MoveFirst(); !log->isEOF(); log->MoveNext())
                std::fprintf(stderr, "%s: %s\n", qPrintable(log->value(1).toString()),
                             qPrintable(log->value(2).toString()));
        std::abort();
    }
    KVSQLConv3::Disconnect();
    return benchtime::msSince(t0);
}

// The script's statements in one transaction.
QByteArray sqliteScript(const Setup& s, bool shell) { return "BEGIN;\n" + sideText(s.script, shell) + "COMMIT;\n"; }

double runShell(const Setup& s, const QString& shell) {
    s.freshCopy();
    const QByteArray input =
        "PRAGMA journal_mode=WAL;\nPRAGMA synchronous=NORMAL;\nPRAGMA foreign_keys=ON;\n" + sqliteScript(s, true);
    const auto t0 = benchtime::Clock::now();
    QProcess p;
    p.start(shell, {QStringLiteral("-batch"), QStringLiteral("-bail"), s.work});
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        std::fprintf(stderr, "the shell failed: %s\n", p.readAllStandardError().constData());
        std::abort();
    }
    return benchtime::msSince(t0);
}

double runRaw(const Setup& s) {
    s.freshCopy();
    const QByteArray text = sqliteScript(s, false);
    const auto t0 = benchtime::Clock::now();
    sqlite3* db = benchraw::openLikeTheLayer(s.work);
    char* error = nullptr;
    if (sqlite3_exec(db, text.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "raw: %s\n", error);
        std::abort();
    }
    sqlite3_close(db);
    return benchtime::msSince(t0);
}

void runUpdateScript(benchmark::State& state, bool server) {
    const Setup s(server);
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    // the same work on each side: the same rows, columns, views and procedures
    runEngine(s);
    const QString engineOutcome = s.outcome();
    runRaw(s);
    if (s.outcome() != engineOutcome) {
        std::fprintf(stderr, "engine and raw side differ: %s / %s\n", qPrintable(engineOutcome),
                     qPrintable(s.outcome()));
        std::abort();
    }
    std::vector<double> engine, shellTimes, raw;
    int turn = 0;
    for (auto _ : state) {
        double e = 0, r = 0, sh = 0;
        // the sides take turns: each goes first in every third iteration
        const std::function<void()> sides[] = {[&] { e = runEngine(s); }, [&] { r = runRaw(s); },
                                               [&] { sh = shell.isEmpty() ? 0 : runShell(s, shell); }};
        for (int k = 0; k < 3; ++k) sides[(turn + k) % 3]();
        ++turn;
        engine.push_back(e);
        raw.push_back(r);
        shellTimes.push_back(sh);
    }
    state.counters["statements"] = s.script.statements;
    state.counters["engine_ms"] = benchtime::median(engine);
    state.counters["raw_ms"] = benchtime::median(raw);
    benchtime::Goals goals(state);
    if (!shell.isEmpty()) {
        state.counters["shell_ms"] = benchtime::median(shellTimes);
        goals.ratio("ratio_shell", benchtime::medianRatio(engine, shellTimes), 1.3);
    }
    goals.ratio("ratio_raw", benchtime::medianRatio(engine, raw), 1.5);
    if (shell.isEmpty()) state.SetLabel("no sqlite3 shell on PATH: raw baseline only");
}

void BM_UpdateScript_Jet(benchmark::State& state) { runUpdateScript(state, false); }
void BM_UpdateScript_Server(benchmark::State& state) { runUpdateScript(state, true); }
BENCHMARK(BM_UpdateScript_Jet)->Unit(benchmark::kMillisecond)->Iterations(benchtime::iterations(7))->UseRealTime();
BENCHMARK(BM_UpdateScript_Server)->Unit(benchmark::kMillisecond)->Iterations(benchtime::iterations(7))->UseRealTime();

}  // namespace
