// What a query hands back as ADO shows it: the names of its columns (Jet
// names an unnamed one "Expr1000" + its position, the server leaves it
// empty) and the result sets of a batch (the first one, NextRecordset the
// next), on both providers.
#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/object/Object.h"
#include "support/DbFixture.h"
#include "support/TestSupport.h"

using namespace ADODB;

namespace {

struct Provider {
    const char* name;
    bool server;
};

class Results : public ::testing::TestWithParam<Provider> {
protected:
    void SetUp() override {
        if (GetParam().server) {
            server = std::make_unique<kvtest::ServerFixture>();
            conn = server->createDatabase("Daten",
                                          "CREATE TABLE t (n INT, s VARCHAR(20)); INSERT INTO t VALUES (1, 'a'); "
                                          "INSERT INTO t VALUES (2, 'b');");
        } else {
            conn = kvtest::createJetDatabase(dir.file("daten.mdb"),
                                             "CREATE TABLE t (n LONG, s TEXT(20)); "
                                             "INSERT INTO t VALUES (1, 'a'); INSERT INTO t VALUES (2, 'b');");
        }
    }
    bool isServer() const { return GetParam().server; }
    static QStringList names(const std::shared_ptr<Recordset>& rs) {
        QStringList out;
        for (int i = 0; i < rs->fieldCount(); ++i) out << rs->Fields()->at(i)->Name();
        return out;
    }
    kvtest::TempDir dir;
    std::unique_ptr<kvtest::ServerFixture> server;
    std::shared_ptr<Connection> conn;
};

}  // namespace

// Named columns keep their names; every other column is "Expr" and 1000 plus
// its position on Jet (positions counted after "*" is expanded), "" on the
// server.
TEST_P(Results, UnnamedColumnsAreNamedAsTheProviderNamesThem) {
    const struct {
        const char* jet;
        const char* server;  // nullptr: the Jet text
        QStringList names;   // Jet's; the server's are the same with "" for Expr...
    } cases[] = {
        {"SELECT COUNT(*) FROM t", nullptr, {"Expr1000"}},
        {"SELECT n, n * 2, s AS Name, t.s, MAX(n) FROM t GROUP BY n, s",
         nullptr,
         {"n", "Expr1001", "Name", "s", "Expr1004"}},
        {"SELECT s & 'x', [s] FROM t", "SELECT s + 'x', [s] FROM t", {"Expr1000", "s"}},
        {"SELECT *, n + 1 FROM t", nullptr, {"n", "s", "Expr1002"}},
        {"SELECT t.*, 'fest' FROM t", nullptr, {"n", "s", "Expr1002"}},
        {"SELECT TOP 1 n + 1 AS m, -n FROM t", nullptr, {"m", "Expr1001"}},
        {"SELECT DISTINCT n - 1 FROM t", nullptr, {"Expr1000"}},
        {"SELECT IIf(n = 1, 'a', 'b') FROM t", "SELECT CASE WHEN n = 1 THEN 'a' ELSE 'b' END FROM t", {"Expr1000"}},
        {"SELECT n + 1 FROM t UNION SELECT n FROM t", nullptr, {"Expr1000"}},
        {"SELECT (n) FROM t", nullptr, {"Expr1000"}},
        {"SELECT NULL, 5", nullptr, {"Expr1000", "Expr1001"}},
        {"SELECT TOP 1 n = 1, 2 + 3 FROM t", "SELECT TOP 1 n + 1, 2 + 3 FROM t", {"Expr1000", "Expr1001"}},
        {"SELECT TOP 1 2 + 3", nullptr, {"Expr1000"}},
        {"SELECT n FROM t WHERE n IN (SELECT MAX(n) FROM t)", nullptr, {"n"}},
    };
    for (const auto& c : cases) {
        const QString sql = QString::fromUtf8(isServer() && c.server ? c.server : c.jet);
        SCOPED_TRACE(sql.toStdString());
        QStringList expected = c.names;
        if (isServer())
            for (QString& name : expected)
                if (name.startsWith(QLatin1String("Expr1"))) name.clear();
        auto rs = conn->Execute(sql);
        EXPECT_EQ(names(rs), expected);
        EXPECT_FALSE(rs->value(0).isEmpty());  // still read by position
    }
}

// Columns of the same name from different tables: Jet names each by its
// table (or the alias the query gives it) and the column, the server keeps
// the bare names. T-SQL's "name = expression" names the column.
TEST_P(Results, DuplicateAndAssignedColumnsAreNamedAsTheProviderNamesThem) {
    conn->Execute(isServer() ? "CREATE TABLE u (n INT, s VARCHAR(20))" : "CREATE TABLE u (n LONG, s TEXT(20))");
    conn->Execute("INSERT INTO u VALUES (1, 'z')");
    const struct {
        const char* sql;
        QStringList jet;
        QStringList server;  // empty: the SQL is the server's only
    } cases[] = {
        {"SELECT t.n, u.n FROM t, u", {"t.n", "u.n"}, {"n", "n"}},
        {"SELECT t.n, u.n, t.s FROM t INNER JOIN u ON t.n = u.n", {"t.n", "u.n", "s"}, {"n", "n", "s"}},
        {"SELECT * FROM t INNER JOIN u ON t.n = u.n", {"t.n", "t.s", "u.n", "u.s"}, {"n", "s", "n", "s"}},
        {"SELECT a.n, b.n, b.s FROM t AS a, u AS b", {"a.n", "b.n", "s"}, {"n", "n", "s"}},
        {"SELECT a.*, b.* FROM (t a INNER JOIN u b ON a.n = b.n)", {"a.n", "a.s", "b.n", "b.s"}, {"n", "s", "n", "s"}},
        {"SELECT t.n, u.s FROM t, u", {"n", "s"}, {"n", "s"}},
        {"SELECT Zahl = n, Text = s + 'x', [Mit Leer] = 1, n FROM t", {}, {"Zahl", "Text", "Mit Leer", "n"}},
        {"SELECT TOP 1 Doppelt = n * 2 FROM t ORDER BY n", {}, {"Doppelt"}},
    };
    for (const auto& c : cases) {
        if (!isServer() && c.jet.isEmpty()) continue;
        SCOPED_TRACE(c.sql);
        auto rs = conn->Execute(c.sql);
        EXPECT_EQ(names(rs), isServer() ? c.server : c.jet);
    }
    if (isServer()) {
        auto rs = conn->Execute("SELECT Doppelt = n * 2, Text = s FROM t WHERE n = 2");
        EXPECT_EQ(rs->value(QStringLiteral("Doppelt")).toLong(), 4);
        EXPECT_EQ(rs->value(QStringLiteral("Text")).toString(), QStringLiteral("b"));
    }
}

// A view keeps the names its query gives (several unnamed ones too).
TEST_P(Results, AViewNamesItsUnnamedColumnsAsAQueryDoes) {
    conn->Execute("CREATE VIEW v AS SELECT n, n * 2, n * 3 FROM t");
    const QStringList expected = isServer() ? QStringList{"n", "", ""} : QStringList{"n", "Expr1001", "Expr1002"};
    EXPECT_EQ(names(conn->Execute("SELECT * FROM v")), expected);
}

// The name reaches late-bound callers and a client-side copy alike.
TEST_P(Results, AnUnnamedColumnIsFoundByItsName) {
    auto rs = std::make_shared<Recordset>();
    rs->setCursorLocation(adUseClient);
    rs->Open("SELECT COUNT(*), MAX(s) FROM t", conn, adOpenStatic, adLockReadOnly);
    if (isServer()) {
        EXPECT_EQ(rs->value(QString()).toLong(), 2);  // the first of the empty names
    } else {
        EXPECT_EQ(rs->value(QStringLiteral("Expr1000")).toLong(), 2);
        EXPECT_EQ(kv::getProperty(rs->Fields()->field(QStringLiteral("expr1001")).get(), "Value").toString(),
                  QStringLiteral("b"));
    }
}

// A batch's first result set comes first, NextRecordset gives the next ones
// (empty ones too) and then Nothing, closing the recordset it was called on.
TEST_P(Results, ABatchReturnsItsFirstResultSetThenTheNext) {
    if (!isServer()) GTEST_SKIP() << "Jet runs one statement per command";
    const struct {
        const char* batch;
        std::vector<std::pair<const char*, int>> sets;  // first field's name and value of each set, -1: no rows
    } cases[] = {
        {"SELECT 1 AS a; SELECT 2 AS b", {{"a", 1}, {"b", 2}}},
        {"SELECT 1 AS a\nSELECT 2 AS b\nSELECT 3 AS c", {{"a", 1}, {"b", 2}, {"c", 3}}},
        {"DECLARE @x int\nSET @x = 5\nSELECT @x AS v\nUPDATE t SET n = n\nSELECT COUNT(*) AS c FROM t",
         {{"v", 5}, {"c", 2}}},
        {"SELECT n FROM t WHERE n > 100\nSELECT 3 AS c", {{"n", -1}, {"c", 3}}},
        {"SELECT 1 AS a\nGO\nSELECT 2 AS b\nGO\n", {{"a", 1}, {"b", 2}}},
        {"EXEC zwei", {{"eins", 1}, {"zwei", 2}}},
        {"EXEC zwei\nSELECT 3 AS drei", {{"eins", 1}, {"zwei", 2}, {"drei", 3}}},
    };
    conn->Execute("CREATE PROCEDURE zwei AS SELECT 1 AS eins; SELECT 2 AS zwei");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.batch);
        std::shared_ptr<Recordset> rs = conn->Execute(c.batch);
        for (const auto& [name, value] : c.sets) {
            ASSERT_TRUE(rs);
            ASSERT_EQ(rs->State(), adStateOpen);
            EXPECT_EQ(rs->Fields()->at(0)->Name(), QString::fromUtf8(name));
            if (value < 0) {
                EXPECT_TRUE(rs->isEOF());
            } else {
                EXPECT_EQ(rs->value(0).toLong(), value);
            }
            auto previous = rs;
            rs = rs->nextRecordset();
            EXPECT_EQ(previous->State(), adStateClosed);
        }
        EXPECT_FALSE(rs);
    }
}

// Late-bound, through Recordset.Open and a Command: the same order.
TEST_P(Results, NextRecordsetLateBoundAndThroughOpenAndCommand) {
    if (!isServer()) GTEST_SKIP() << "Jet runs one statement per command";
    auto rs = std::make_shared<Recordset>();
    rs->Open("SELECT 1 AS a; SELECT 2 AS b", conn, adOpenStatic, adLockReadOnly);
    EXPECT_EQ(rs->value(0).toLong(), 1);
    QVector<kv::Variant> affected{kv::Variant()};
    const kv::Variant next = kv::invoke(rs.get(), "NextRecordset", kv::vbMethod, affected);
    ASSERT_TRUE(next.isObject());
    EXPECT_EQ(affected[0].toLong(), -1);
    const kv::Variant field = kv::invoke(kv::getProperty(next.toObject().get(), "Fields").toObject().get(), "Item",
                                         kv::vbGet, {kv::Variant(0)});
    EXPECT_EQ(kv::getProperty(field.toObject().get(), "Value").toLong(), 2);
    EXPECT_TRUE(kv::callMethod(next.toObject().get(), "NextRecordset").isNothing());

    auto cmd = std::make_shared<Command>();
    cmd->setActiveConnection(conn);
    cmd->setCommandText("SELECT 'x' AS a\nSELECT 'y' AS b");
    int n = 0;
    auto first = cmd->Execute(n);
    EXPECT_EQ(first->value(0).toString(), QStringLiteral("x"));
    EXPECT_EQ(first->nextRecordset()->value(0).toString(), QStringLiteral("y"));
}

// A recordset without a connection has no next result set: 3219.
TEST_P(Results, NextRecordsetOfADisconnectedRecordsetRaises) {
    auto rs = std::make_shared<Recordset>();
    rs->setCursorLocation(adUseClient);
    rs->Open("SELECT n FROM t", conn, adOpenStatic, adLockBatchOptimistic);
    rs->setActiveConnection(std::shared_ptr<Connection>());
    EXPECT_COM_ERROR(rs->nextRecordset(), err::IllegalOperation);
    EXPECT_EQ(rs->State(), adStateOpen);
    // a single query has none: Nothing, the recordset closed
    auto single = conn->Execute("SELECT n FROM t");
    EXPECT_FALSE(single->nextRecordset());
    EXPECT_EQ(single->State(), adStateClosed);
}

INSTANTIATE_TEST_SUITE_P(Providers, Results, ::testing::Values(Provider{"Jet", false}, Provider{"Server", true}),
                         [](const auto& info) { return std::string(info.param.name); });
