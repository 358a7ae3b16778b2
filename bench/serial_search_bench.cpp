// The serial-number search's statement over 1,000,000 invoice positions
// (100,000 invoices of ten positions, keyed as the demo schema keys them),
// side by side in one run, in turns:
//  - the search's way: the invoice statement opened through the data layer
//    (keyset, read-only, as the search opens it), every column of every
//    found row read as text;
//  - the baseline: the same statement in SQLite's dialect, prepared once and
//    stepped by raw sqlite3_step on a connection opened as the layer opens
//    its own, with the layer's matching rules (its LIKE and NOCASE), every
//    column read as text.
// Reported: the median ratio layer / raw beside its aim (1.5 or less) with
// "met" or "MISSED".
#include "BenchData.h"
#include "RawSqlite.h"
#include "Timing.h"
#include "controls/folder/SerialSearchQuery_p.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/sql/Translator.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

constexpr int kInvoices = 100000;
constexpr int kPositions = 10;

const char* const kHeadColumns[] = {"Auftragsnummer", "Kundennummer", "Bez1",    "Bez2",        "Bez3",
                                    "[Straße]",       "Land",         "PLZ",     "Ort",         "Telefon",
                                    "Telefax",        "VS_Bez1",      "VS_Bez2", "VS_Bez3",     "[VS_Straße]",
                                    "VS_Land",        "VS_PLZ",       "VS_Ort",  "AG_Bez1",     "AG_Bez2",
                                    "AG_Bez3",        "[AG_Straße]",  "AG_Land", "AG_PLZ",      "AG_Ort",
                                    "RG_Bez1",        "RG_Bez2",      "RG_Bez3", "[RG_Straße]", "RG_Land",
                                    "RG_PLZ",         "RG_Ort"};

struct Data : benchdata::JetFile {
    Data() : JetFile("positions.mdb") {
        benchdata::Writer w(file);
        QByteArray head =
            "CREATE TABLE Rechnungskopf (SessionID TEXT(40) NOT NULL, Status TEXT(1) NOT NULL, "
            "Belegnummer TEXT(20) NOT NULL, Belegdatum TEXT(14)";
        for (const char* c : kHeadColumns) head += QByteArray(", ") + c + " TEXT(50)";
        head += ", CONSTRAINT PK_Rechnungskopf PRIMARY KEY (SessionID, Status, Belegnummer))";
        w.exec(head.constData());
        w.exec(
            "CREATE TABLE Rechnungspos (SessionID TEXT(40) NOT NULL, Status TEXT(1) NOT NULL, Belegnummer "
            "TEXT(20) NOT NULL, Position LONG NOT NULL, Zeilentyp TEXT(1), Artikelnummer TEXT(20), Menge "
            "DOUBLE, Seriennummern TEXT(255), CONSTRAINT PK_Rechnungspos PRIMARY KEY (SessionID, Status, "
            "Belegnummer, Position))");
        w.begin();
        auto h = w.insert(
            "INSERT INTO Rechnungskopf (SessionID, Status, Belegnummer, Belegdatum, Auftragsnummer, Bez1, "
            "[Straße], Land, PLZ, Ort) VALUES ('-', 'A', ?, ?, ?, ?, 'Hauptstr. 1', 'D', '53111', 'Bonn')");
        auto p = w.insert("INSERT INTO Rechnungspos VALUES ('-', 'A', ?, ?, 'A', ?, 1, ?)");
        for (int i = 0; i < kInvoices; ++i) {
            const QByteArray number = "RG-" + QByteArray::number(i);
            const QByteArray date = "2024" + QByteArray::number(1 + i % 12).rightJustified(2, '0') +
                                    QByteArray::number(1 + i % 28).rightJustified(2, '0');
            h(number, date, number, "Kunde " + QByteArray::number(i % 5000));
            for (int k = 1; k <= kPositions; ++k)
                p(number, k, "ART-" + QByteArray::number((i * kPositions + k) % 2000),
                  "SN" + QByteArray::number(i * kPositions + k).rightJustified(7, '0'));
        }
    }
};

Data& data() {
    static Data d;
    return d;
}

const kvBasCtl::SerialDocumentType& invoices() { return kvBasCtl::serialDocumentTypes()[2]; }

// Arg 0: a serial number («SN00047»: 100 positions of 10 invoices);
// arg 1: the same with a date range.
void BM_SerialSearchStatement(benchmark::State& state) {
    const bool dates = state.range(0) == 1;
    const QString statement = kvBasCtl::SearchStatement(
        invoices(), kvBasCtl::BuildSearchConditions(QStringLiteral("SN00047"), QString(),
                                                    dates ? QStringLiteral("20240101000000") : QString(),
                                                    dates ? QStringLiteral("20240630000000") : QString()));
    const QByteArray translated = sql::translate(statement, sql::TranslateOptions{}).sql.toUtf8();
    sqlite3* db = benchdata::openWithTheLayersRules(data().file);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, translated.constData(), -1, &st, nullptr) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(db));
        sqlite3_close(db);
        return;
    }
    auto conn = std::make_shared<ADODB::Connection>();
    conn->Open(data().cs());
    enum { Raw, Layer };
    benchtime::Sides sides(2);
    int rawRows = 0, layerRows = 0;
    for (auto _ : state) {
        sides.iterate([&](int side) {
            if (side == Raw) {
                rawRows = 0;
                const int columns = sqlite3_column_count(st);
                while (sqlite3_step(st) == SQLITE_ROW) {
                    for (int c = 0; c < columns; ++c) {
                        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                        benchmark::DoNotOptimize(QString::fromUtf8(text ? text : ""));
                    }
                    ++rawRows;
                }
                sqlite3_reset(st);
                return;
            }
            layerRows = 0;
            auto rs = std::make_shared<ADODB::Recordset>();
            rs->Open(statement, conn, ADODB::adOpenKeyset, ADODB::adLockReadOnly);
            const int fields = rs->fieldCount();
            while (!rs->isEOF()) {
                for (int c = 0; c < fields; ++c) {
                    const kv::Variant v = rs->value(c);
                    benchmark::DoNotOptimize(v.isNull() ? QString() : v.toString());
                }
                ++layerRows;
                rs->MoveNext();
            }
            rs->Close();
        });
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (rawRows != layerRows) state.SkipWithError("the two sides found different rows");
    state.counters["rows"] = layerRows;
    state.counters["raw_ms"] = sides.medianMs(Raw);
    state.counters["layer_ms"] = sides.medianMs(Layer);
    benchtime::Goals(state).ratio("ratio", sides.ratio(Layer, Raw), 1.5);
}
BENCHMARK(BM_SerialSearchStatement)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
