// The data pump's conversions, one row per source and destination type pair:
// each value arrives as the destination column's type takes it, exactly
// (bigint beyond 2^53, money), and a value that cannot be converted rejects
// its row into the exception file, counted against MaximumErrorCount.
#include "PackageBuilder.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/dts/Package.h"
#include "platform/dts/Tasks.h"
#include "platform/object/ComError.h"
#include "support/DbFixture.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

using namespace DTS;

namespace {

struct Outcome {
    int result = -1;  // the step's ExecutionResult
    QString error;    // the step's error text
};

Outcome execute(Package& p) {
    Outcome run;
    QObject::connect(&p, &Package::OnError,
                     [&](QString, int, QString, QString d, QString, int, QString, bool&) { run.error = d; });
    p.Execute();
    run.result = as<Step>(p.steps().Item(kv::Variant(int32_t(1))))->ExecutionResult();
    return run;
}

// The rows of a table as text, one "Nr: a | b | ..." line each in order of Nr.
QStringList rowsOf(ADODB::Connection& c, const QString& table) {
    QStringList out;
    auto rs = c.Execute(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" ORDER BY Nr"));
    for (; !rs->isEOF(); rs->MoveNext()) {
        QStringList cells;
        for (int k = 1; k < rs->Fields()->Count(); ++k) {
            const kv::Variant v = rs->Fields()->at(k)->Value();
            cells << (v.isNull() ? QStringLiteral("Null") : v.typeName() + u' ' + v.toString());
        }
        out << rs->Fields()->at(0)->Value().toString() + QStringLiteral(": ") + cells.join(QStringLiteral(" | "));
    }
    rs->Close();
    return out;
}

QString readFile(const QString& name) {
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

}  // namespace

// Server to server: bigint and money values arrive with every digit.
TEST(DtsConversions, ExactNumbersFromServerToServer) {
    kvtest::ServerFixture server;
    server
        .createDatabase(QStringLiteral("Alt"),
                        QStringLiteral("CREATE TABLE Zahlen (Nr int NOT NULL PRIMARY KEY, Gross bigint NULL, "
                                       "Betrag money NULL, Anteil decimal(12,4) NULL)\n"
                                       "INSERT INTO Zahlen VALUES (1, 9007199254740993, 1234.5678, 12345678.1234)\n"
                                       "INSERT INTO Zahlen VALUES (2, 1234567890123456789, 0.0001, -0.5)\n"
                                       "INSERT INTO Zahlen VALUES (3, -9223372036854775807, -99.99, 0)\n"
                                       "INSERT INTO Zahlen VALUES (4, NULL, NULL, NULL)"))
        ->Close();
    server
        .createDatabase(QStringLiteral("Neu"),
                        QStringLiteral("CREATE TABLE Zahlen (Nr int NOT NULL PRIMARY KEY, Gross bigint NULL, "
                                       "Betrag money NULL, Anteil decimal(12,4) NULL)"))
        ->Close();
    Package p;
    p.m_name = QStringLiteral("Zahlen");
    for (int id : {1, 2}) {
        addServerConnection(p, id, server, id == 1 ? QStringLiteral("Alt") : QStringLiteral("Neu"));
    }
    auto pump = addPump(p, QStringLiteral("Kopie"), 1, QStringLiteral("SELECT * FROM Zahlen"), 2,
                        QStringLiteral("[Neu].[dbo].[Zahlen]"));
    addStep(p, QStringLiteral("Schritt"), QStringLiteral("Kopie"));
    const Outcome run = execute(p);
    EXPECT_EQ(run.result, DTSStepExecResult_Success) << run.error.toStdString();
    auto neu = server.connect(QStringLiteral("Neu"));
    EXPECT_EQ(rowsOf(*neu, QStringLiteral("Zahlen")).join(u'\n').toStdString(),
              (QStringList{"1: Decimal 9007199254740993 | Currency 1234,5678 | Decimal 12345678,1234",
                           "2: Decimal 1234567890123456789 | Currency 0,0001 | Decimal -0,5",
                           "3: Decimal -9223372036854775807 | Currency -99,99 | Decimal 0", "4: Null | Null | Null"})
                  .join(u'\n')
                  .toStdString());
}

// Jet to server: each value converted to its destination column's type; a
// value that cannot be converted, or a text too long for its column, rejects
// its row into the exception file, and the step fails naming the count.
TEST(DtsConversions, JetToServerConvertsByDestinationTypeAndRejectsWhatCannotBe) {
    QTemporaryDir dir;
    const QString jetFile = dir.filePath(QStringLiteral("quelle.mdb"));
    const QString exceptionFile = dir.filePath(QStringLiteral("fehler.log"));
    auto jet = kvtest::createJetDatabase(jetFile);
    jet->Execute(
        QStringLiteral("CREATE TABLE Quelle (Nr LONG, Anzahl TEXT(20), Termin TEXT(20), Preis TEXT(20), "
                       "Name TEXT(40), Wann DATETIME, Menge DOUBLE, Klein LONG)"));
    // one row per source and destination type pair; rows 2 to 7 cannot be converted
    const char* const rows[] = {
        "1, '12', '07.03.2024', '12,50', 'Maier', #03/07/2024 10:30:00#, 2.5, 7",
        "2, 'zwölf', NULL, NULL, NULL, NULL, NULL, NULL",                // text -> int
        "3, NULL, 'kein Datum', NULL, NULL, NULL, NULL, NULL",           // text -> datetime
        "4, NULL, NULL, 'teuer', NULL, NULL, NULL, NULL",                // text -> money
        "5, NULL, NULL, NULL, 'Müller-Lüdenscheidt', NULL, NULL, NULL",  // text -> nvarchar(5)
        "6, '99999999999', NULL, NULL, NULL, NULL, NULL, NULL",          // text -> int, out of range
        "7, NULL, NULL, NULL, NULL, NULL, NULL, 40000",                  // long -> smallint, out of range
        "8, NULL, NULL, NULL, NULL, #03/07/2024#, NULL, NULL",           // date -> text, no time
        "9, NULL, NULL, NULL, NULL, NULL, NULL, NULL",
    };
    for (const char* r : rows) jet->Execute(QStringLiteral("INSERT INTO Quelle VALUES (%1)").arg(QString::fromUtf8(r)));
    jet->Close();
    kvtest::ServerFixture server;
    server
        .createDatabase(QStringLiteral("Neu"),
                        QStringLiteral("CREATE TABLE Quelle (Nr int NOT NULL PRIMARY KEY, Anzahl int NULL, "
                                       "Termin datetime NULL, Preis money NULL, Name nvarchar(5) NULL, "
                                       "Wann nvarchar(30) NULL, Menge decimal(10,2) NULL, Klein smallint NULL)"))
        ->Close();
    Package p;
    p.m_name = QStringLiteral("Umzug");
    addJetToServer(p, jetFile, server, QStringLiteral("Neu"));
    auto pump = addPump(p, QStringLiteral("Kopie"), 1, QString(), 2, QStringLiteral("[Neu].[dbo].[Quelle]"));
    pump->m_sourceObject = QStringLiteral("Quelle");
    pump->m_maxErrors = 100;
    pump->m_exceptionFile = exceptionFile;
    addStep(p, QStringLiteral("Schritt"), QStringLiteral("Kopie"));
    const Outcome run = execute(p);

    EXPECT_EQ(run.result, DTSStepExecResult_Failure);
    EXPECT_TRUE(run.error.startsWith(QStringLiteral("6 of 9 rows could not be inserted"))) << run.error.toStdString();
    auto neu = server.connect(QStringLiteral("Neu"));
    EXPECT_EQ(rowsOf(*neu, QStringLiteral("Quelle")).join(u'\n').toStdString(),
              (QStringList{"1: Long 12 | Date 07.03.2024 | Currency 12,5 | String Maier | String 07.03.2024 10:30:00 | "
                           "Decimal 2,5 | Integer 7",
                           "8: Null | Null | Null | Null | String 07.03.2024 | Null | Null",
                           "9: Null | Null | Null | Null | Null | Null | Null"})
                  .join(u'\n')
                  .toStdString());
    const QString log = readFile(exceptionFile);
    for (int rejected : {2, 3, 4, 5, 6, 7})
        EXPECT_TRUE(log.contains(QStringLiteral("Source row %1: ").arg(rejected))) << rejected << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Source row ")), 6) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("\"Name\""))) << log.toStdString();

    // one error more than MaximumErrorCount allows ends the step at once
    pump->m_maxErrors = 2;
    neu->Execute(QStringLiteral("DELETE FROM Quelle"));
    const Outcome limited = execute(p);
    EXPECT_EQ(limited.result, DTSStepExecResult_Failure);
    EXPECT_TRUE(limited.error.startsWith(QStringLiteral("3 rows could not be inserted")))
        << limited.error.toStdString();
}

// A rejected value holding line breaks, tabs or backslashes stays inside its
// own record of the exception file: they are written as \\r, \\n, \\t, \\\\.
TEST(DtsConversions, ARejectedValueCannotForgeALineOfTheExceptionFile) {
    QTemporaryDir dir;
    const QString jetFile = dir.filePath(QStringLiteral("quelle.mdb"));
    const QString exceptionFile = dir.filePath(QStringLiteral("fehler.log"));
    auto jet = kvtest::createJetDatabase(jetFile);
    jet->Execute(QStringLiteral("CREATE TABLE Quelle (Nr LONG, Name TEXT(60))"));
    jet->Execute(QStringLiteral("INSERT INTO Quelle VALUES (1, 'Kurz')"));
    jet->Execute(
        QStringLiteral("INSERT INTO Quelle VALUES (2, 'Zeile' & Chr(13) & Chr(10) & 'Source row 7: erfunden' & "
                       "Chr(9) & 'a\\b')"));
    jet->Close();
    kvtest::ServerFixture server;
    server
        .createDatabase(QStringLiteral("Neu"),
                        QStringLiteral("CREATE TABLE Quelle (Nr int NOT NULL PRIMARY KEY, Name nvarchar(5) NULL)"))
        ->Close();
    Package p;
    p.m_name = QStringLiteral("Umzug");
    addJetToServer(p, jetFile, server, QStringLiteral("Neu"));
    auto pump = addPump(p, QStringLiteral("Kopie"), 1, QString(), 2, QStringLiteral("[Neu].[dbo].[Quelle]"));
    pump->m_sourceObject = QStringLiteral("Quelle");
    pump->m_maxErrors = 10;
    pump->m_exceptionFile = exceptionFile;
    addStep(p, QStringLiteral("Schritt"), QStringLiteral("Kopie"));
    execute(p);

    const QStringList lines = readFile(exceptionFile).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << lines.join(u'\n').toStdString();  // the heading, the row's two lines
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Source row 2: "))) << lines[1].toStdString();
    EXPECT_EQ(lines[2].toStdString(), "\t2\tZeile\\r\\nSource row 7: erfunden\\ta\\\\b");
}
