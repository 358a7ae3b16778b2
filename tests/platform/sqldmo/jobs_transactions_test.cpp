// A job step's T-SQL ends the transactions it begins: a step whose text
// leaves one open fails (its work rolled back), rather than being reported
// as succeeded while its connection undoes the work when it closes.
#include "DmoFixture.h"

#include "platform/sqldmo/Jobs.h"

using namespace SQLDMO;
using kvtest::DmoTest;

namespace {

kv::ObjectRef step(const QString& command) {
    const kv::ObjectRef s = kv::createObject("SQLDMO.JobStep");
    kv::setProperty(s.get(), "Name", kv::Variant(QStringLiteral("Step 1")));
    kv::setProperty(s.get(), "StepID", kv::Variant(int32_t(1)));
    kv::setProperty(s.get(), "SubSystem", kv::Variant("TSQL"));
    kv::setProperty(s.get(), "DatabaseName", kv::Variant("Daten"));
    kv::setProperty(s.get(), "CmdExecSuccessCode", kv::Variant(int32_t(0)));
    kv::setProperty(s.get(), "Command", kv::Variant(command));
    return s;
}

}  // namespace

TEST_F(DmoTest, AJobStepEndsTheTransactionsItBegins) {
    const struct {
        const char* what;
        const char* command;
        int outcome;
        const char* names;  // the rows of Kunde afterwards
    } rows[] = {
        // the finding
        {"a transaction left open", "BEGIN TRANSACTION DELETE FROM Kunde WHERE Nr = 2", SQLDMOJobOutcome_Failed,
         "Meier,Huber"},
        // the neighbours
        {"committed", "BEGIN TRANSACTION DELETE FROM Kunde WHERE Nr = 2 COMMIT", SQLDMOJobOutcome_Succeeded, "Meier"},
        {"a duplicate key inside its own transaction: the COMMIT runs, the step fails",
         "BEGIN TRAN INSERT INTO Kunde VALUES (3, 'Neu') INSERT INTO Kunde VALUES (3, 'Neu') COMMIT",
         SQLDMOJobOutcome_Failed, "Meier,Huber,Neu"},
    };
    auto server = connect();
    auto jobs = kvtest::as<JobServer>(server->JobServer())->jobs();
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto conn = m_server.connect(QStringLiteral("Daten"));
        conn->Execute(QStringLiteral("DELETE FROM Kunde"));
        conn->Execute(QStringLiteral("INSERT INTO Kunde VALUES (1, 'Meier')"));
        conn->Execute(QStringLiteral("INSERT INTO Kunde VALUES (2, 'Huber')"));
        conn->Close();
        const QString name = QStringLiteral("Lauf%1").arg(++n);
        const kv::ObjectRef job = kv::createObject("SQLDMO.Job");
        kv::setProperty(job.get(), "Name", kv::Variant(name));
        kv::setProperty(job.get(), "Owner", kv::Variant("sa"));
        const kv::ObjectRef list =
            kv::callMethod(kv::callMethod(server.get(), "JobServer").qobject(), "Jobs").toObject();
        kv::callMethod(list.get(), "Add", {kv::Variant(job)});
        auto listed = jobs->itemAs<Job>(kv::Variant(name));
        kv::callMethod(kv::callMethod(listed.get(), "JobSteps").toObject().get(), "Add",
                       {kv::Variant(step(QString::fromLatin1(row.command)))});
        kv::callMethod(listed.get(), "ApplyToTargetServer", {kv::Variant(server->Name())});
        listed->Start();
        EXPECT_EQ(listed->LastRunOutcome(), row.outcome);
        EXPECT_EQ(column("Daten", "SELECT Name FROM Kunde ORDER BY Nr").join(u','), QString::fromLatin1(row.names));
    }
}
