// A data pump of 1,000 rows in batches of 100 under failing allocations and
// file operations: the target holds whole batches only, a step that lost
// rows is no success, and the next run copies every row.
#include "PackageBuilder.h"

#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "support/CustomerRows.h"
#include "support/DbFixture.h"
#include "support/FaultInjection.h"
#include "support/TestSupport.h"

#include <QFile>

using namespace DTS;
using kvtest::faults::Kind;
using kvtest::faults::Outcome;

namespace {

// Ten batches: after a failed run the target may hold only 0, 100, 200 and so on up to 1000 rows.
constexpr int kRows = 1000;
constexpr int kCommitSize = 100;

// Parameterised by the kind of fault, so the same rounds run once with failing allocations and
// once with failing file operations.
class PumpFaults : public ::testing::TestWithParam<Kind> {};

}  // namespace

TEST_P(PumpFaults, TargetHoldsWholeBatchesAndLostRowsFailTheStep) {
    kvtest::TempDir dir;
    const QString jetFile = dir.file(QStringLiteral("alt.mdb"));
    kvtest::fillCustomers(kvtest::createJetDatabase(jetFile), kRows);
    kvtest::ServerFixture server;
    // Held open for the whole test: the pump's logins are verified once.
    auto target = server.createDatabase(QStringLiteral("Neu"),
                                        QStringLiteral("CREATE TABLE Kunden (Nr INT NOT NULL PRIMARY KEY, Name "
                                                       "NVARCHAR(50) NOT NULL, PLZ NVARCHAR(5), Umsatz FLOAT)"));
    // Counts on the connection held open above, so the check after each round opens nothing new.
    auto count = [&] { return target->Execute("SELECT COUNT(*) FROM Kunden")->value(0).toLong(); };
    const QString exceptions = dir.file(QStringLiteral("fehler.log"));

    std::unique_ptr<Package> package;
    kvtest::faults::loop(
        GetParam(), 4000,
        [&] {
            // Each round starts with an empty table and no exception file, so the count and the
            // file belong to this round alone.
            target->Execute("DELETE FROM Kunden");
            QFile::remove(exceptions);
            package = std::make_unique<Package>();
            package->m_name = QStringLiteral("Umzug");
            package->m_failOnError = true;
            // The package is rebuilt each round with FailOnError set, so a failing step makes
            // Execute raise.
            addJetToServer(*package, jetFile, server, QStringLiteral("Neu"));
            auto pump = addPump(*package, QStringLiteral("Kopie"), 1, QStringLiteral("SELECT * FROM Kunden"), 2,
                                QStringLiteral("[Neu].[dbo].[Kunden]"));
            pump->m_commitSize = kCommitSize;
            pump->m_exceptionFile = exceptions;
            addStep(*package, QStringLiteral("Schritt Kopie"), QStringLiteral("Kopie"));
        },
        [&] { package->Execute(); },
        [&](const Outcome& o) {
            package.reset();
            // A round may fail only where o.hit is set; a failure without it is reported with the
            // round's n and description.
            EXPECT_TRUE(o.hit || !o.failed) << "n=" << o.n << ": " << o.description.toStdString();
            const int rows = count();
            if (o.failed) {
                // E.g. 300 rows are three committed batches; 350 would mean part of an open batch
                // outlived its rollback.
                EXPECT_EQ(rows % kCommitSize, 0) << "n=" << o.n << ": half a batch";
            } else {
                // A round that did not fail must have copied all 1000 rows.
                EXPECT_EQ(rows, kRows) << "n=" << o.n << ": a step that lost rows reported success";
            }
        },
        false, kvtest::faults::Sampling{1500, 37});
}

INSTANTIATE_TEST_SUITE_P(Faults, PumpFaults, ::testing::Values(Kind::Allocation, Kind::Io),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             // Names the instances Allocation and Io instead of numbered suffixes.
                             return info.param == Kind::Allocation ? std::string("Allocation") : std::string("Io");
                         });
