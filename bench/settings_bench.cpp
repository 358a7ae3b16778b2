// The settings store against raw prepared SQLite statements on the same Jet
// file, in one run, the sides in turns and each ratio the median of the
// per-iteration ratios, the raw connection opened as the layer opens its own
// (bench/RawSqlite.h):
//  - "GetSettingRatio": GetSetting of an existing user value (the user's and
//    the default user's row both match) over a raw prepared lookup that
//    steps over the same two rows and builds the same strings (aim: 1.5 or
//    less); the settings store reads through an ADO Recordset;
//  - "SaveSettingRatio": SaveSetting of an existing key over a raw prepared
//    upsert of the value row in its own transaction (aim: 2 or less);
//  - "GetSettingServerOverJet": GetSetting on the local server (through its
//    stored procedure) over GetSetting on the Jet file (aim: 2 or less).
// Each ratio is printed beside its aim with "met" or "MISSED".
// The single benchmarks show the absolute costs, the server path included.

#include "settings/KVSettings.h"
#include "settings/SettingsDb.h"

#include "platform/ado/Connection.h"
#include "platform/object/Regional.h"

#include "bench/RawSqlite.h"
#include "bench/Timing.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QFile>

#include <cstdlib>
#include <memory>

using namespace settingstest;

namespace {

const QString kSection = QStringLiteral("Fenster");
const QString kKey = QStringLiteral("Breite");
const QString kUser = QStringLiteral("anna");
const QString kDefaultUser = QStringLiteral("Standard");

class RawDb {
public:
    explicit RawDb(const QString& file) {
        m_db = benchraw::openLikeTheLayer(file);
        m_lookup = prepare(
            "SELECT Optionswerte.Wert, Optionen.Bereich, Optionen.Schluessel, Optionen.Beschreibung, "
            "Optionswerte.Benutzer, Optionen.id FROM Optionen INNER JOIN Optionswerte ON "
            "Optionen.id = Optionswerte.id WHERE Optionen.Bereich=?1 AND Optionen.Schluessel=?2 AND "
            "(Optionswerte.Benutzer=?3 OR Optionswerte.Benutzer=?4)");
        m_upsert = prepare(
            "INSERT INTO Optionswerte (id, Wert, Benutzer) SELECT id, ?1, ?2 FROM Optionen "
            "WHERE Bereich=?3 AND Schluessel=?4 "
            "ON CONFLICT(id, Benutzer) DO UPDATE SET Wert=excluded.Wert");
        m_begin = prepare("BEGIN IMMEDIATE");
        m_commit = prepare("COMMIT");
    }
    ~RawDb() {
        for (sqlite3_stmt* s : {m_lookup, m_upsert, m_begin, m_commit}) sqlite3_finalize(s);
        sqlite3_close(m_db);
    }

    // The user's value from the two matching rows.
    QString lookup(const QByteArray& section, const QByteArray& key, const QByteArray& user,
                   const QByteArray& defaultUser) {
        bind(m_lookup, 1, section);
        bind(m_lookup, 2, key);
        bind(m_lookup, 3, user);
        bind(m_lookup, 4, defaultUser);
        return pickValue(QLatin1String(user));
    }

    // The same from the texts a caller holds (bound as UTF-16, as the layer
    // binds them), nothing converted ahead of the call.
    QString lookup(const QString& section, const QString& key, const QString& user, const QString& defaultUser) {
        bind16(m_lookup, 1, section);
        bind16(m_lookup, 2, key);
        bind16(m_lookup, 3, user);
        bind16(m_lookup, 4, defaultUser);
        return pickValue(user);
    }

    void upsert(const QByteArray& value, const QByteArray& user, const QByteArray& section, const QByteArray& key) {
        step(m_begin);
        bind(m_upsert, 1, value);
        bind(m_upsert, 2, user);
        bind(m_upsert, 3, section);
        bind(m_upsert, 4, key);
        step(m_upsert);
        step(m_commit);
    }

private:
    // Steps over the bound lookup: the user's own row wins.
    template <class Text>
    QString pickValue(const Text& user) {
        QString value;
        while (sqlite3_step(m_lookup) == SQLITE_ROW) {
            const QString rowUser = text(m_lookup, 4);
            const QString rowValue = text(m_lookup, 0);
            if (value.isNull() || rowUser.compare(user, Qt::CaseInsensitive) == 0) value = rowValue;
        }
        sqlite3_reset(m_lookup);
        return value;
    }
    sqlite3_stmt* prepare(const char* sqlText) { return benchraw::prepare(m_db, sqlText); }
    static void bind(sqlite3_stmt* s, int i, const QByteArray& v) {
        sqlite3_bind_text(s, i, v.constData(), int(v.size()), SQLITE_STATIC);
    }
    static void bind16(sqlite3_stmt* s, int i, const QString& v) {
        sqlite3_bind_text16(s, i, v.utf16(), int(v.size() * 2), SQLITE_STATIC);
    }
    static QString text(sqlite3_stmt* s, int column) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, column)),
                                 sqlite3_column_bytes(s, column));
    }
    void step(sqlite3_stmt* s) {
        if (sqlite3_step(s) != SQLITE_DONE) {
            std::fprintf(stderr, "%s\n", sqlite3_errmsg(m_db));
            std::abort();
        }
        sqlite3_reset(s);
    }

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_lookup = nullptr;
    sqlite3_stmt* m_upsert = nullptr;
    sqlite3_stmt* m_begin = nullptr;
    sqlite3_stmt* m_commit = nullptr;
};

// One database per dialect for the whole run, with the key stored for the
// user and for the default user.
struct Fixture {
    explicit Fixture(Dialect dialect) {
        kv::setRegionalLocale(QLocale(QLocale::German, QLocale::Germany));
        db = dbs.create(dialect);
        connection = openConnection(db.connectString);
        settings = std::make_shared<KVBSetting::KVSettings>();
        settings->Init(0, connection);
        fill(*settings);
        if (dialect == Dialect::Jet) {
            // The raw statements get a file of their own with the same rows,
            // so that neither side pays for the other's log checkpoints.
            const Db rawDb = dbs.create(Dialect::Jet, QStringLiteral("Raw"));
            auto rawConnection = openConnection(rawDb.connectString);
            KVBSetting::KVSettings filler;
            filler.Init(0, rawConnection);
            fill(filler);
            rawConnection->Close();
            raw = std::make_unique<RawDb>(dbs.jetFile(QStringLiteral("Raw")));
        }
    }
    static void fill(KVBSetting::KVSettings& s) {
        s.SaveSetting(kSection, kKey, QStringLiteral("1024"), kDefaultUser, QStringLiteral("Breite"));
        s.SaveSetting(kSection, kKey, QStringLiteral("800"), kUser);
        // some neighbours, so that the lookups do not run on a trivial table
        for (int k = 0; k < 50; ++k)
            for (const char* user : {"Standard", "anna", "bert"})
                s.SaveSetting(kSection, QStringLiteral("K%1").arg(k), QStringLiteral("v"), QString::fromLatin1(user));
    }
    Databases dbs;
    Db db;
    std::shared_ptr<ADODB::Connection> connection;
    std::shared_ptr<KVBSetting::KVSettings> settings;
    std::unique_ptr<RawDb> raw;
};

Fixture& fixture(Dialect dialect) {
    if (dialect == Dialect::Jet) {
        static Fixture jet(Dialect::Jet);
        return jet;
    }
    static Fixture server(Dialect::Server);
    return server;
}

QString getSetting(Fixture& f) {
    QString value;
    f.settings->GetSetting(kSection, kKey, value, kUser, kDefaultUser, QString());
    return value;
}

void BM_GetSetting(benchmark::State& state) {
    Fixture& f = fixture(Dialect(state.range(0)));
    if (getSetting(f) != QLatin1String("800")) state.SkipWithError("wrong value");
    for (auto _ : state) benchmark::DoNotOptimize(getSetting(f));
}
BENCHMARK(BM_GetSetting)->ArgName("server")->Arg(0)->Arg(1);

void BM_RawLookup(benchmark::State& state) {
    Fixture& f = fixture(Dialect::Jet);
    const QByteArray s = kSection.toUtf8(), k = kKey.toUtf8(), u = kUser.toUtf8(), d = kDefaultUser.toUtf8();
    if (f.raw->lookup(s, k, u, d) != QLatin1String("800")) state.SkipWithError("wrong value");
    for (auto _ : state) benchmark::DoNotOptimize(f.raw->lookup(s, k, u, d));
}
BENCHMARK(BM_RawLookup);

void BM_GetSettingRatio(benchmark::State& state) {
    Fixture& f = fixture(Dialect::Jet);
    const QByteArray s = kSection.toUtf8(), k = kKey.toUtf8(), u = kUser.toUtf8(), d = kDefaultUser.toUtf8();
    constexpr int kBatch = 200;
    enum { Raw, Equal, Ours };
    benchtime::Sides sides(3);
    for (auto _ : state) {
        sides.iterate([&](int side) {
            for (int i = 0; i < kBatch; ++i) {
                if (side == Raw) benchmark::DoNotOptimize(f.raw->lookup(s, k, u, d));
                else if (side == Equal) benchmark::DoNotOptimize(f.raw->lookup(kSection, kKey, kUser, kDefaultUser));
                else benchmark::DoNotOptimize(getSetting(f));
            }
        });
    }
    // over the raw lookup from prepared bytes, and over the same lookup from
    // the caller's texts
    state.counters["getsetting_over_raw"] = sides.ratio(Ours, Raw);
    benchtime::Goals(state).ratio("getsetting_over_equal", sides.ratio(Ours, Equal), 1.5);
}
BENCHMARK(BM_GetSettingRatio);

// The server path (the settings store calls its stored procedure) against
// the Jet path, in turns; the median of the per-iteration ratios.
void BM_GetSettingServerOverJet(benchmark::State& state) {
    Fixture& jet = fixture(Dialect::Jet);
    Fixture& server = fixture(Dialect::Server);
    if (getSetting(server) != QLatin1String("800") || getSetting(jet) != QLatin1String("800"))
        state.SkipWithError("wrong value");
    constexpr int kBatch = 200;
    enum { Jet, Server };
    benchtime::Sides sides(2);
    for (auto _ : state) {
        sides.iterate([&](int side) {
            for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(getSetting(side == Server ? server : jet));
        });
    }
    state.counters["jet_us"] = sides.medianMs(Jet) * 1000 / kBatch;
    state.counters["server_us"] = sides.medianMs(Server) * 1000 / kBatch;
    benchtime::Goals(state).ratio("server_over_jet", sides.ratio(Server, Jet), 2.0);
}
BENCHMARK(BM_GetSettingServerOverJet)->Iterations(benchtime::iterations(50));

void BM_SaveSetting(benchmark::State& state) {
    Fixture& f = fixture(Dialect(state.range(0)));
    int i = 0;
    for (auto _ : state) f.settings->SaveSetting(kSection, kKey, QString::number(i++ % 1000), kUser);
}
BENCHMARK(BM_SaveSetting)->ArgName("server")->Arg(0)->Arg(1);

void BM_RawUpsert(benchmark::State& state) {
    Fixture& f = fixture(Dialect::Jet);
    const QByteArray s = kSection.toUtf8(), k = kKey.toUtf8(), u = kUser.toUtf8();
    int i = 0;
    for (auto _ : state) f.raw->upsert(QByteArray::number(i++ % 1000), u, s, k);
}
BENCHMARK(BM_RawUpsert);

void BM_SaveSettingRatio(benchmark::State& state) {
    Fixture& f = fixture(Dialect::Jet);
    const QByteArray s = kSection.toUtf8(), k = kKey.toUtf8(), u = kUser.toUtf8();
    constexpr int kBatch = 50;
    enum { Raw, Ours };
    benchtime::Sides sides(2);
    int n = 0;
    for (auto _ : state) {
        sides.iterate([&](int side) {
            for (int i = 0; i < kBatch; ++i) {
                if (side == Raw) f.raw->upsert(QByteArray::number(n++ % 1000), u, s, k);
                else f.settings->SaveSetting(kSection, kKey, QString::number(n++ % 1000), kUser);
            }
        });
    }
    benchtime::Goals(state).ratio("savesetting_over_raw", sides.ratio(Ours, Raw), 2.0);
}
BENCHMARK(BM_SaveSettingRatio);

}  // namespace
