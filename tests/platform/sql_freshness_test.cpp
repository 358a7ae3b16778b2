// What a connection keeps between statements (prepared statements, their
// translations and result columns, the snapshot of a reading statement)
// never hides a later change: a table dropped, made again or altered by this
// or another connection, and another connection's commits, on both providers.
#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Parameter.h"
#include "platform/ado/Recordset.h"
#include "support/DbFixture.h"
#include "support/TestSupport.h"

#include <sqlite3.h>

using namespace ADODB;

namespace {

struct Provider {
    const char* name;
    bool server;
};

class Freshness : public ::testing::TestWithParam<Provider> {
protected:
    void SetUp() override {
        if (GetParam().server) {
            server = std::make_unique<kvtest::ServerFixture>();
            c1 = server->createDatabase("Daten",
                                        "CREATE TABLE t (n INT, s VARCHAR(20)); INSERT INTO t VALUES (1, 'a'); "
                                        "INSERT INTO t VALUES (2, 'b');");
        } else {
            file = dir.file("daten.mdb");
            c1 = kvtest::createJetDatabase(file,
                                           "CREATE TABLE t (n LONG, s TEXT(20)); INSERT INTO t VALUES (1, 'a'); "
                                           "INSERT INTO t VALUES (2, 'b');");
        }
        c2 = connect();
    }
    bool isServer() const { return GetParam().server; }
    std::shared_ptr<Connection> connect() {
        if (server) return server->connect("Daten");
        auto c = std::make_shared<Connection>();
        c->Open(kvtest::jetConnectString(file));
        return c;
    }
    // A type name of the provider: "long", "double", "text", "date".
    QString type(const QString& kind) const {
        static const QHash<QString, QPair<QString, QString>> names = {
            {"long", {"LONG", "INT"}},
            {"double", {"DOUBLE", "FLOAT"}},
            {"text", {"TEXT(20)", "VARCHAR(20)"}},
            {"date", {"DATETIME", "DATETIME"}},
        };
        const auto n = names.value(kind);
        return isServer() ? n.second : n.first;
    }
    // "CREATE TABLE x (a {long}, ...)" with the provider's type names.
    QString typed(QString text) const {
        for (const char* kind : {"long", "double", "text", "date"})
            text.replace(QStringLiteral("{%1}").arg(QLatin1String(kind)), type(QLatin1String(kind)));
        return text;
    }
    static std::string namesOf(Recordset& rs) {
        QStringList names;
        const auto fields = rs.Fields();
        for (int i = 0; i < fields->Count(); ++i) names << fields->field(kv::Variant(int32_t(i)))->Name();
        return names.join(u',').toStdString();
    }
    static std::string rowOf(Recordset& rs) {
        QStringList values;
        const auto fields = rs.Fields();
        for (int i = 0; i < fields->Count(); ++i) values << rs.value(i).toString();
        return values.join(u'|').toStdString();
    }
    kvtest::TempDir dir;
    QString file;
    std::unique_ptr<kvtest::ServerFixture> server;
    std::shared_ptr<Connection> c1, c2;
};

}  // namespace

// A statement kept by the connection reads its result columns as the table
// has them now: after the table was made again with other columns, after a
// column was added, with fewer columns; whether this connection or another
// one changed it, and whether the text runs as a command, as a prepared
// Command or inside a batch. A keyset recordset on the changed table writes.
TEST_P(Freshness, AKeptSelectStarShowsTheColumnsTheTableHasNow) {
    const struct {
        const char* change;
        const char* names;
        const char* row;
        int firstType;  // the ADO type of the first field
    } changes[] = {
        {"DROP TABLE T; CREATE TABLE T (n {double}, id {long}, extra {text}); INSERT INTO T VALUES (4, 2, 'x')",
         "n,id,extra", "4|2|x", adDouble},
        {"ALTER TABLE T ADD extra {text}; UPDATE T SET extra = 'x'", "id,d,extra", "1|9|x", adInteger},
        {"DROP TABLE T; CREATE TABLE T (id {long}); INSERT INTO T VALUES (3)", "id", "3", adInteger},
    };
    enum Way { Text, PreparedCommand, Batch };
    for (const auto& c : changes) {
        for (const bool other : {false, true}) {
            for (const Way way : {Text, PreparedCommand, Batch}) {
                if (way == Batch && !isServer()) continue;
                SCOPED_TRACE(QStringLiteral("%1 / %2 / way %3").arg(c.change).arg(other).arg(way).toStdString());
                kv::resumeNext([&] { c1->Execute("DROP TABLE T"); }, kv::OnError::LeaveErr);
                c1->Execute(typed("CREATE TABLE T (id {long}, d {long})"));
                c1->Execute("INSERT INTO T VALUES (1, 9)");
                auto command = std::make_shared<Command>();
                command->setActiveConnection(c1);
                command->setCommandText("SELECT * FROM T");
                command->setPrepared(true);
                const auto run = [&] {
                    switch (way) {
                    case Text: return c1->Execute("SELECT * FROM T");
                    case PreparedCommand: return command->Execute();
                    case Batch: return c1->Execute("SET NOCOUNT ON\nSELECT * FROM T");
                    }
                    return std::shared_ptr<Recordset>();
                };
                for (int i = 0; i < 3; ++i) {
                    auto rs = run();
                    EXPECT_EQ(namesOf(*rs), "id,d");
                }
                for (const QString& statement : typed(QString::fromUtf8(c.change)).split(QStringLiteral("; ")))
                    (other ? c2 : c1)->Execute(statement);
                for (int i = 0; i < 2; ++i) {
                    auto rs = run();
                    ASSERT_FALSE(rs->isEOF());
                    EXPECT_EQ(namesOf(*rs), c.names);
                    EXPECT_EQ(rowOf(*rs), c.row);
                    EXPECT_EQ(rs->Fields()->field(kv::Variant(int32_t(0)))->Type(), c.firstType);
                }
            }
        }
        // a keyset recordset of the changed table writes its last field
        auto rs = std::make_shared<Recordset>();
        rs->Open("SELECT * FROM T", c1, adOpenKeyset, adLockOptimistic);
        ASSERT_FALSE(rs->isEOF());
        const int last = rs->Fields()->Count() - 1;
        rs->setValue(last, kv::Variant(int32_t(7)));
        rs->Update();
        rs->Close();
        EXPECT_EQ(c2->Execute("SELECT * FROM T")->value(last).toLong(), 7);
    }
}

// A statement whose translation read the types of its table's columns (a
// date text for a column, Jet's "&" with a column) is translated again once
// the table changed, kept or not, by this connection or another one: a date
// text then goes into the new date column as a date.
TEST_P(Freshness, AKeptTranslationFollowsTheColumnTypesOfNow) {
    enum Way { Text, PreparedCommand, Batch };
    const QString insert = QStringLiteral("INSERT INTO DC (id, d) VALUES (1, '2024-03-07')");
    for (const bool other : {false, true}) {
        for (const Way way : {Text, PreparedCommand, Batch}) {
            if (way == Batch && !isServer()) continue;
            SCOPED_TRACE(QStringLiteral("other %1 / way %2").arg(other).arg(way).toStdString());
            kv::resumeNext([&] { c1->Execute("DROP TABLE DC"); }, kv::OnError::LeaveErr);
            c1->Execute(typed("CREATE TABLE DC (id {long}, d {text})"));
            auto command = std::make_shared<Command>();
            command->setActiveConnection(c1);
            command->setCommandText("INSERT INTO DC (id, d) VALUES (?, '2024-03-07')");
            command->setPrepared(true);
            command->Parameters()->Append(
                command->createParameter("id", adInteger, adParamInput, 4, kv::Variant(int32_t(1))));
            const auto run = [&] {
                switch (way) {
                case Text: c1->Execute(insert); break;
                case PreparedCommand: command->Execute(); break;
                case Batch: c1->Execute(QStringLiteral("SET NOCOUNT ON\n") + insert); break;
                }
            };
            for (int i = 0; i < 3; ++i) run();
            EXPECT_EQ(c1->Execute("SELECT COUNT(*) FROM DC WHERE d = '2024-03-07'")->value(0).toLong(), 3);
            (other ? c2 : c1)->Execute("DROP TABLE DC");
            (other ? c2 : c1)->Execute(typed("CREATE TABLE DC (id {long}, d {date})"));
            run();
            c1->Execute("INSERT INTO DC (id, d) VALUES (2,  '2024-03-07')");  // a text not seen before
            EXPECT_EQ(c1->Execute("SELECT COUNT(*) FROM DC WHERE d = '20240307'")->value(0).toLong(), 2);
            auto rs = c1->Execute("SELECT d FROM DC ORDER BY id");
            EXPECT_EQ(rs->value(0).varType(), kv::vbDate);
        }
    }
    if (isServer()) return;
    // Jet's "&" shows a date column as a date
    kv::resumeNext([&] { c1->Execute("DROP TABLE DC"); }, kv::OnError::LeaveErr);
    c1->Execute("CREATE TABLE DC (id LONG, d TEXT(20))");
    c1->Execute("INSERT INTO DC (id, d) VALUES (1, '2024-03-07')");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c1->Execute("SELECT d & '' FROM DC")->value(0).toString(), "2024-03-07");
    c2->Execute("DROP TABLE DC");
    c2->Execute("CREATE TABLE DC (id LONG, d DATETIME)");
    c2->Execute("INSERT INTO DC (id, d) VALUES (1, #2024-03-07#)");
    EXPECT_EQ(c1->Execute("SELECT d & '' FROM DC")->value(0).toString(),
              c1->Execute("SELECT d  & '' FROM DC")->value(0).toString());
}

// A view reads as its text would read now: after its table was made again
// with a column of another type (text to date, date to text), by this
// connection or another one, the view compares a date text with the column
// as the same query run directly does; on Jet, "&" shows the column of now.
TEST_P(Freshness, AViewReadsAsItsTextWouldNow) {
    const struct {
        const char* before;
        const char* after;
    } retypes[] = {{"text", "date"}, {"date", "text"}};
    const QString where = QStringLiteral("FROM DC WHERE d = '2024-03-07'");
    for (const auto& r : retypes) {
        for (const bool other : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1 -> %2 / other %3").arg(r.before, r.after).arg(other).toStdString());
            kv::resumeNext([&] { c1->Execute("DROP VIEW vdc"); }, kv::OnError::LeaveErr);
            kv::resumeNext([&] { c1->Execute("DROP TABLE DC"); }, kv::OnError::LeaveErr);
            c1->Execute(typed(QStringLiteral("CREATE TABLE DC (id {long}, d {%1})").arg(r.before)));
            c1->Execute(QStringLiteral("CREATE VIEW vdc AS SELECT id") + (isServer() ? "" : ", d & '' AS x ") + " " +
                        where);
            c1->Execute("SELECT COUNT(*) FROM vdc");
            const auto changer = other ? c2 : c1;
            changer->Execute("DROP TABLE DC");
            changer->Execute(typed(QStringLiteral("CREATE TABLE DC (id {long}, d {%1})").arg(r.after)));
            changer->Execute("INSERT INTO DC (id, d) VALUES (1, '2024-03-07')");
            ASSERT_EQ(c1->Execute(QStringLiteral("SELECT COUNT(*) ") + where)->value(0).toLong(), 1);
            for (const auto& reader : {c1, c2, connect()})
                EXPECT_EQ(reader->Execute("SELECT COUNT(*) FROM vdc")->value(0).toLong(), 1);
            if (!isServer()) {
                EXPECT_EQ(c1->Execute("SELECT x FROM vdc")->value(0).toString(),
                          c1->Execute(QStringLiteral("SELECT d & '' AS x ") + where)->value(0).toString());
            }
        }
    }
}

// A new statement of a connection sees every commit made before it starts,
// also while a forward-only recordset of that connection is still reading;
// that recordset goes on with the rows it had. The new statement as a
// command, a prepared Command with a parameter, a recordset's Open, a batch
// and a stored procedure (server).
TEST_P(Freshness, ANewStatementSeesWhatAnotherConnectionCommitted) {
    if (isServer()) c1->Execute("CREATE PROCEDURE zaehle AS SELECT COUNT(*) FROM t");
    enum Way { Text, PreparedCommand, Open, Batch, Procedure };
    for (const Way way : {Text, PreparedCommand, Open, Batch, Procedure}) {
        if ((way == Batch || way == Procedure) && !isServer()) continue;
        SCOPED_TRACE(way);
        c1->Execute("DELETE FROM t WHERE n > 2");
        auto reading = c2->Execute("SELECT n FROM t ORDER BY n");
        ASSERT_EQ(reading->value(0).toLong(), 1);
        c1->Execute("INSERT INTO t (n, s) VALUES (3, 'c')");
        auto command = std::make_shared<Command>();
        command->setActiveConnection(c2);
        std::shared_ptr<Recordset> count;
        switch (way) {
        case Text: count = c2->Execute("SELECT COUNT(*) FROM t"); break;
        case PreparedCommand:
            command->setCommandText("SELECT COUNT(*) FROM t WHERE n > ?");
            command->setPrepared(true);
            command->Parameters()->Append(
                command->createParameter("n", adInteger, adParamInput, 4, kv::Variant(int32_t(0))));
            count = command->Execute();
            break;
        case Open:
            count = std::make_shared<Recordset>();
            count->Open("SELECT COUNT(*) FROM t", c2);
            break;
        case Batch: count = c2->Execute("SET NOCOUNT ON\nSELECT COUNT(*) FROM t"); break;
        case Procedure:
            command->setCommandText("zaehle");
            command->setCommandType(adCmdStoredProc);
            count = command->Execute();
            break;
        }
        EXPECT_EQ(count->value(0).toLong(), 3);
        // the reading recordset keeps its rows
        reading->MoveNext();
        ASSERT_FALSE(reading->isEOF());
        EXPECT_EQ(reading->value(0).toLong(), 2);
        reading->MoveNext();
        EXPECT_TRUE(reading->isEOF());
    }
    // a table another connection made
    auto reading = c2->Execute("SELECT n FROM t ORDER BY n");
    c1->Execute(typed("CREATE TABLE u (a {long})"));
    c1->Execute("INSERT INTO u (a) VALUES (5)");
    EXPECT_EQ(c2->Execute("SELECT a FROM u")->value(0).toLong(), 5);
    EXPECT_EQ(reading->value(0).toLong(), 1);
}

INSTANTIATE_TEST_SUITE_P(Providers, Freshness, ::testing::Values(Provider{"Jet", false}, Provider{"Server", true}),
                         [](const auto& info) { return std::string(info.param.name); });
