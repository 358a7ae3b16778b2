// The address folder's documents list side by side with plain SQLite and Qt
// in the same run, on the same file: RequeryData for an address with 10,000
// documents (query, bind, decorate the visible rows, draw the first page)
// against the same statement's rows read with a raw sqlite3_step loop into a
// table model, the visible rows' heads looked up with the same statement per
// row, and the first page drawn (aim: 2 or less). Reports the median of the
// per-iteration ratios.
#include "RawSqlite.h"
#include "BenchData.h"
#include "Timing.h"
#include "controls/folder/FolderStatements.h"
#include "controls/folder/Portfolio.h"
#include "platform/ado/Connection.h"
#include "platform/controls/grids/FlexGrid.h"

#include <QAbstractTableModel>
#include <QTableView>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <array>
#include <vector>

namespace {

using benchtime::Clock;
using benchtime::median;
using benchtime::msSince;

constexpr int kDocuments = 10000;

struct Data : benchdata::JetFile {
    Data() : JetFile("folder.mdb") {
        benchdata::Writer w(file);
        w.exec("CREATE TABLE Belegindex (Verursacher TEXT(20), Belegart TEXT(2), Belegnummer TEXT(20), Belegdatum "
               "TEXT(8), Auftragsnummer TEXT(20), InfoWertNetto DOUBLE, \"InfoWährung\" TEXT(3));"
               "CREATE INDEX ix_verursacher ON Belegindex (Verursacher);"
               "CREATE TABLE Angebotskopf (Angebotsnummer TEXT(20) PRIMARY KEY, Zustand TEXT(10), IhreAnfrage TEXT(50));");
        w.begin();
        auto doc = w.insert("INSERT INTO Belegindex VALUES ('10001', 'AN', ?, ?, '0', ?, 'EUR')");
        auto head = w.insert("INSERT INTO Angebotskopf VALUES (?, 'offen', ?)");
        for (int i = 1; i <= kDocuments; ++i) {
            const QByteArray number = QByteArray::number(100000 + i);
            doc(number, QByteArray::number(20200101 + (i % 28)), i * 10.5);
            head(number, "Anfrage " + QByteArray::number(i));
        }
    }
};

Data& data() {
    static Data d;
    return d;
}

// The baseline's rows: the nine columns of the list as text.
class RawModel : public QAbstractTableModel {
public:
    std::vector<std::array<QString, 9>> rows;
    int rowCount(const QModelIndex& = {}) const override { return int(rows.size()); }
    int columnCount(const QModelIndex& = {}) const override { return 9; }
    QVariant data(const QModelIndex& i, int role) const override {
        return role == Qt::DisplayRole ? QVariant(rows[size_t(i.row())][size_t(i.column())]) : QVariant();
    }
};

void BM_PortfolioRequeryData(benchmark::State& state) {
    const QString statement =
        kvBasCtl::folder::documentsStatement(QStringLiteral("10001"), QString(), QStringLiteral("AN"), -5);
    // The statement as SQLite reads it: the layer translates only the
    // bracket-free Jet text, which SQLite accepts as it is here.
    const QByteArray rawStatement = statement.toUtf8();
    sqlite3* db = benchraw::openLikeTheLayer(data().file);
    sqlite3_stmt* list = nullptr;
    sqlite3_stmt* head = nullptr;
    if (sqlite3_prepare_v2(db, rawStatement.constData(), -1, &list, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "Select Zustand, IhreAnfrage As Betreff From Angebotskopf Where Angebotsnummer=?", -1,
                           &head, nullptr) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(db));
        return;
    }
    auto conn = std::make_shared<ADODB::Connection>();
    conn->Open(data().cs());
    std::vector<double> raw, folder, ratio;
    for (auto _ : state) {
        auto t0 = Clock::now();
        {
            RawModel model;
            QTableView view;
            view.resize(700, 400);
            view.show();
            while (sqlite3_step(list) == SQLITE_ROW) {
                std::array<QString, 9> r;
                for (int c = 0; c < 9; ++c)
                    r[size_t(c)] = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(list, c)));
                model.rows.push_back(std::move(r));
            }
            sqlite3_reset(list);
            view.setModel(&model);
            // The rows in view get their head looked up, as the folder does.
            for (int row = 0; row < 100 && view.rowViewportPosition(row) < view.viewport()->height(); ++row) {
                const QByteArray number = model.rows[size_t(row)][3].toUtf8();
                sqlite3_bind_text(head, 1, number.constData(), int(number.size()), SQLITE_TRANSIENT);
                if (sqlite3_step(head) == SQLITE_ROW)
                    model.rows[size_t(row)][6] =
                        QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(head, 1)));
                sqlite3_reset(head);
            }
            view.viewport()->grab();
        }
        const double rawMs = msSince(t0);
        t0 = Clock::now();
        {
            kvBasCtl::Portfolio portfolio;
            portfolio.resize(VB::pixelsX(2265) + 80 + 700, 400);
            portfolio.setConnection(conn);
            portfolio.setAdressart(QStringLiteral("K"));
            portfolio.setAdressnummer(QStringLiteral("10001"));
            portfolio.setBelegarten(QStringLiteral("AN"));
            portfolio.show();
            portfolio.RequeryData();
            portfolio.grid()->view()->viewport()->grab();
            if (portfolio.grid()->Rows() != kDocuments + 1 || portfolio.grid()->TextMatrix(1, 0).isEmpty()) {
                state.SkipWithError("the folder did not show and decorate the list");
                break;
            }
        }
        const double folderMs = msSince(t0);
        raw.push_back(rawMs);
        folder.push_back(folderMs);
        ratio.push_back(folderMs / rawMs);
    }
    sqlite3_finalize(list);
    sqlite3_finalize(head);
    sqlite3_close(db);
    state.counters["raw_ms"] = median(raw);
    state.counters["folder_ms"] = median(folder);
    state.counters["ratio"] = median(ratio);
}
BENCHMARK(BM_PortfolioRequeryData)->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace
