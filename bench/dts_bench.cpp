// The data pump against raw SQLite, side by side in one run: 100,000 rows
// of four columns from a Jet file into a table of a local-server database,
// committed every 1,000 rows. The raw side reads the same file with a
// prepared SELECT and inserts with a prepared INSERT into a database file of
// the same server, turning every value into an owned value and back as the
// layer does (text copied, numbers read by type). The pump logs in to the
// server for its destination; the raw side pays the same login (the server
// started for the process, the login's password checked) before it opens
// its file. Reported: the median ratio pump / raw beside its aim (2 or
// less) with "met" or "MISSED".
#include "RawSqlite.h"
#include "Timing.h"
#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Parameter.h"
#include "platform/dts/Package.h"
#include "platform/dts/Tasks.h"
#include "platform/sql/Database.h"
#include "platform/sql/LocalServer.h"
#include "support/CustomerRows.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

namespace {

using benchtime::Clock;
using benchtime::median;
using benchtime::msSince;

constexpr int kRows = 100000;
constexpr int kCommit = 1000;
const QString kServer = QStringLiteral("KVBENCHPUMP");
const QString kUser = QStringLiteral("kvadmin");
const QString kPassword = QStringLiteral("Bench-Admin-Pw1");

struct Setup {
    QTemporaryDir dir;
    QString jetFile, pumpFile, rawFile;

    Setup() {
        jetFile = dir.filePath(QStringLiteral("quelle.mdb"));
        sql::Database::createFile(jetFile);
        auto jet = std::make_shared<ADODB::Connection>();
        jet->Open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + jetFile);
        kvtest::fillCustomers(jet, kRows);
        jet->Close();

        sql::LocalServer::setRootFolder(dir.filePath(QStringLiteral("server")));
        auto server = sql::LocalServer::create(kServer, kUser, kPassword);
        pumpFile = server->createDatabase(QStringLiteral("Pumpe")).file;
        rawFile = server->createDatabase(QStringLiteral("Roh")).file;
        for (const QString& db : {QStringLiteral("Pumpe"), QStringLiteral("Roh")}) {
            auto c = connect(db);
            c->Execute("CREATE TABLE Kunden (Nr INT NOT NULL PRIMARY KEY, Name NVARCHAR(50) NOT NULL, PLZ NVARCHAR(5), "
                       "Umsatz FLOAT)");
            c->Close();
        }
    }

    static std::shared_ptr<ADODB::Connection> connect(const QString& db) {
        auto c = std::make_shared<ADODB::Connection>();
        c->Open(QStringLiteral("Provider=SQLOLEDB.1;Data Source=%1;Initial Catalog=%2;User ID=%3;Password=%4")
                    .arg(kServer, db, kUser, kPassword));
        return c;
    }

    void empty(const QString& db) {
        auto c = connect(db);
        c->Execute("DELETE FROM Kunden");
        c->Close();
    }
};

void buildPackage(DTS::Package& p, const Setup& s) {
    auto source = std::static_pointer_cast<DTS::Connection>(p.connections().New(QStringLiteral("Microsoft.Jet.OLEDB.4.0")));
    source->m_id = 1;
    source->m_dataSource = s.jetFile;
    p.connections().Add(source);
    auto target = std::static_pointer_cast<DTS::Connection>(p.connections().New(QStringLiteral("SQLOLEDB.1")));
    target->m_id = 2;
    target->m_dataSource = kServer;
    target->m_catalog = QStringLiteral("Pumpe");
    target->m_userId = kUser;
    target->m_password = kPassword;
    p.connections().Add(target);
    auto task = std::static_pointer_cast<DTS::Task>(p.tasks().New(QStringLiteral("DTSDataPumpTask")));
    task->setName(QStringLiteral("Kopie"));
    auto pump = std::static_pointer_cast<DTS::DataPumpTask>(task->customTaskRef());
    pump->m_sourceId = 1;
    pump->m_sourceObject = QStringLiteral("Kunden");
    pump->m_destinationId = 2;
    pump->m_destinationObject = QStringLiteral("[Pumpe].[dbo].[Kunden]");
    pump->m_commitSize = kCommit;
    p.tasks().Add(task);
    auto step = std::static_pointer_cast<DTS::Step>(p.steps().New());
    step->m_name = QStringLiteral("Schritt");
    step->m_taskName = QStringLiteral("Kopie");
    p.steps().Add(step);
}

// Reads every source row into owned values (as a recordset does), binds them
// to the prepared insert, commits every kCommit rows.
double pumpRaw(const Setup& s) {
    const auto t0 = Clock::now();
    if (!sql::LocalServer::open(kServer)->checkPassword(kUser, kPassword)) std::abort();
    sqlite3* src = benchraw::openLikeTheLayer(s.jetFile);
    sqlite3* dst = benchraw::openLikeTheLayer(s.rawFile);
    sqlite3_stmt* read = benchraw::prepare(src, "SELECT Nr, Name, PLZ, Umsatz FROM Kunden", 0);
    sqlite3_stmt* insert = benchraw::prepare(dst, "INSERT INTO Kunden (Nr, Name, PLZ, Umsatz) VALUES (?, ?, ?, ?)", 0);
    using Value = std::variant<std::monostate, int64_t, double, QString>;
    std::vector<Value> row(4);
    benchraw::exec(dst, "BEGIN");
    int n = 0;
    while (sqlite3_step(read) == SQLITE_ROW) {
        for (int c = 0; c < 4; ++c) {
            switch (sqlite3_column_type(read, c)) {
            case SQLITE_INTEGER: row[c] = int64_t(sqlite3_column_int64(read, c)); break;
            case SQLITE_FLOAT: row[c] = sqlite3_column_double(read, c); break;
            case SQLITE_NULL: row[c] = std::monostate{}; break;
            default:
                row[c] = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(read, c)),
                                           sqlite3_column_bytes(read, c));
            }
        }
        std::string utf8[4];
        for (int c = 0; c < 4; ++c) {
            if (auto* i = std::get_if<int64_t>(&row[c])) sqlite3_bind_int64(insert, c + 1, *i);
            else if (auto* d = std::get_if<double>(&row[c])) sqlite3_bind_double(insert, c + 1, *d);
            else if (auto* t = std::get_if<QString>(&row[c])) {
                utf8[c] = t->toStdString();
                sqlite3_bind_text(insert, c + 1, utf8[c].data(), int(utf8[c].size()), SQLITE_STATIC);
            } else sqlite3_bind_null(insert, c + 1);
        }
        sqlite3_step(insert);
        sqlite3_reset(insert);
        if (++n % kCommit == 0) {
            benchraw::exec(dst, "COMMIT");
            benchraw::exec(dst, "BEGIN");
        }
    }
    benchraw::exec(dst, "COMMIT");
    sqlite3_finalize(read);
    sqlite3_finalize(insert);
    sqlite3_close(src);
    sqlite3_close(dst);
    return msSince(t0);
}

double pumpPackage(const Setup& s) {
    const auto t0 = Clock::now();
    DTS::Package p;
    buildPackage(p, s);
    p.Execute();
    return msSince(t0);
}

void BM_DataPump_vs_Raw(benchmark::State& state) {
    static Setup setup;
    std::vector<double> raw, layer, ratios;
    bool layerFirst = false;
    for (auto _ : state) {
        state.PauseTiming();
        setup.empty(QStringLiteral("Pumpe"));
        setup.empty(QStringLiteral("Roh"));
        state.ResumeTiming();
        double rawMs = 0, layerMs = 0;
        if (layerFirst) layerMs = pumpPackage(setup);
        rawMs = pumpRaw(setup);
        if (!layerFirst) layerMs = pumpPackage(setup);
        layerFirst = !layerFirst;
        raw.push_back(rawMs);
        layer.push_back(layerMs);
        ratios.push_back(layerMs / rawMs);
    }
    state.counters["raw_ms"] = median(raw);
    state.counters["pump_ms"] = median(layer);
    benchtime::Goals(state).ratio("ratio", median(ratios), 2.0);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_DataPump_vs_Raw)->Unit(benchmark::kMillisecond)->Iterations(benchtime::iterations(8));

}  // namespace
