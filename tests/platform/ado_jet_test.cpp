// ADO on Jet files: connection, execute, recordsets, commands, updates,
// transactions, errors and two writers at once.
#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/object/Object.h"
#include "platform/sql/Database.h"
#include "support/DbFixture.h"
#include "support/TestSupport.h"

#include <QFile>

#include <functional>
#include <thread>

using namespace ADODB;

namespace {

class Jet : public ::testing::Test {
protected:
    void SetUp() override {
        file = dir.file("daten.mdb");
        conn = kvtest::createJetDatabase(file, kvtest::fixtureScript("ado_sample_jet.sql"));
    }
    int count(const QString& where = QString()) {
        auto rs = conn->Execute("SELECT COUNT(*) FROM Kunden" + (where.isEmpty() ? QString() : " WHERE " + where));
        return rs->value(0).toLong();
    }
    kvtest::TempDir dir;
    QString file;
    std::shared_ptr<Connection> conn;
};

}  // namespace

TEST_F(Jet, ConnectionStateProviderAndClose) {
    EXPECT_EQ(conn->State(), adStateOpen);
    EXPECT_EQ(conn->Provider(), QStringLiteral("Microsoft.Jet.OLEDB.4.0"));
    EXPECT_FALSE(conn->isServer());
    conn->Close();
    EXPECT_EQ(conn->State(), adStateClosed);
    EXPECT_COM_ERROR(conn->Execute("SELECT 1"), err::ObjectClosed);
    conn->Open();  // the stored connect string
    EXPECT_EQ(count(), 3);
}

TEST_F(Jet, FieldTypesAndValuesFollowTheDeclaredColumnType) {
    auto rs = conn->Execute("SELECT Nr, Name, Umsatz, Aktiv, Seit, Rabatt, Notiz, Ort FROM Kunden ORDER BY Nr");
    auto f = rs->Fields();
    struct Expect { const char* name; int type; int size; } exp[] = {
        {"Nr", adInteger, 4}, {"Name", adVarWChar, 50}, {"Umsatz", adCurrency, 8}, {"Aktiv", adBoolean, 2},
        {"Seit", adDate, 8}, {"Rabatt", adDouble, 8}, {"Notiz", adLongVarWChar, 536870910}, {"Ort", adVarWChar, 40}};
    ASSERT_EQ(f->Count(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(f->at(i)->Name(), QString::fromLatin1(exp[i].name));
        EXPECT_EQ(f->at(i)->Type(), exp[i].type) << exp[i].name;
        EXPECT_EQ(f->at(i)->DefinedSize(), exp[i].size) << exp[i].name;
    }
    EXPECT_EQ(rs->value("nr"), kv::Variant(int32_t(1)));  // names without case
    EXPECT_EQ(rs->value("Umsatz"), kv::Variant(kv::Currency{12005000}));
    EXPECT_EQ(rs->value("Aktiv"), kv::Variant(true));
    EXPECT_EQ(rs->value("Seit"), kv::Variant::date(45358));
    EXPECT_TRUE(rs->value("Notiz").isNull());
    EXPECT_TRUE(f->at(1)->Attributes() & adFldUpdatable || !(f->at(1)->Attributes() & adFldIsNullable));
    EXPECT_TRUE(f->at(7)->Attributes() & adFldIsNullable);
    rs->MoveNext();
    EXPECT_EQ(rs->value("Seit").toDouble(), 45291 + (14.5 / 24.0));
    EXPECT_EQ(rs->value("Aktiv"), kv::Variant(false));
    rs->MoveNext();
    rs->MoveNext();
    EXPECT_TRUE(rs->isEOF());
    EXPECT_COM_ERROR(rs->value("Name"), err::NoCurrentRecord);
}

TEST_F(Jet, ExecuteReportsRecordsAffectedAndNoRecords) {
    int n = -1;
    conn->Execute("UPDATE Kunden SET Rabatt = 1 WHERE Aktiv = True", n, adCmdText);
    EXPECT_EQ(n, 2);
    auto rs = conn->Execute("DELETE FROM Kunden WHERE Nr = 3", n, int(adCmdText) | int(adExecuteNoRecords));
    EXPECT_EQ(rs, nullptr);
    EXPECT_EQ(n, 1);
    auto closed = conn->Execute("UPDATE Kunden SET Rabatt = 0 WHERE Nr = 99");
    EXPECT_EQ(closed->State(), adStateClosed);
}

TEST_F(Jet, ClientRecordsetsCountMoveFindAndBookmark) {
    auto rs = std::make_shared<Recordset>();
    rs->setCursorLocation(adUseClient);
    rs->Open("SELECT * FROM Kunden ORDER BY Name", conn, adOpenStatic, adLockReadOnly);
    EXPECT_EQ(rs->RecordCount(), 3);
    EXPECT_TRUE(!rs->isBOF() && !rs->isEOF());
    EXPECT_EQ(rs->AbsolutePosition(), 1);
    rs->MoveLast();
    EXPECT_EQ(rs->value("Name").toString(), QStringLiteral("Schulze"));
    const kv::Variant mark = rs->Bookmark();
    rs->MovePrevious();
    rs->MovePrevious();
    EXPECT_EQ(rs->value("Name").toString(), QStringLiteral("Meier"));
    rs->MovePrevious();
    EXPECT_TRUE(rs->isBOF());
    rs->setBookmark(mark);
    EXPECT_EQ(rs->value("Name").toString(), QStringLiteral("Schulze"));
    rs->MoveFirst();
    rs->Find("Ort = 'bonn'");  // text compares without case
    EXPECT_EQ(rs->value("Name").toString(), QStringLiteral("Müller"));
    rs->Find("Name LIKE 'S*'", 0, adSearchForward, kv::Variant(int32_t(adBookmarkFirst)));
    EXPECT_EQ(rs->value("Name").toString(), QStringLiteral("Schulze"));
    rs->Find("Umsatz > 5000");
    EXPECT_TRUE(rs->isEOF());
    rs->setFilter(kv::Variant("Aktiv = -1"));
    EXPECT_EQ(rs->RecordCount(), 2);
    rs->setFilter(kv::Variant(int32_t(0)));
    rs->setSort("Nr DESC");
    EXPECT_EQ(rs->value("Nr").toLong(), 3);
}

TEST_F(Jet, ForwardOnlyReadingStreamsRows) {
    auto rs = conn->Execute("SELECT Name FROM Kunden ORDER BY Nr");
    EXPECT_EQ(rs->RecordCount(), -1);
    QStringList names;
    while (!rs->isEOF()) {
        names << rs->value(0).toString();
        rs->MoveNext();
    }
    EXPECT_EQ(names, (QStringList{"Müller", "Meier", "Schulze"}));
    EXPECT_COM_ERROR(rs->MovePrevious(), err::FeatureNotAvailable);
    rs->MoveFirst();  // reads again
    EXPECT_EQ(rs->value(0).toString(), QStringLiteral("Müller"));
}

TEST_F(Jet, UpdatesOfAOneTableQueryAreWrittenBack) {
    auto rs = std::make_shared<Recordset>();
    rs->Open("SELECT * FROM Kunden WHERE Nr = 2", conn, adOpenKeyset, adLockOptimistic);
    int changes = 0;
    QObject::connect(rs.get(), &Recordset::RecordChangeComplete, [&](int, int) { ++changes; });
    rs->setValue("Ort", kv::Variant("Aachen"));
    EXPECT_EQ(rs->EditMode(), adEditInProgress);
    EXPECT_EQ(rs->field("Ort")->OriginalValue().toString(), QStringLiteral("Köln"));
    rs->Update();
    EXPECT_EQ(count("Ort = 'Aachen'"), 1);
    // AddNew with field and value lists reads the counter back
    rs->AddNew(kv::Variant::array({kv::Variant("Name"), kv::Variant("Ort")}),
               kv::Variant::array({kv::Variant("Neu"), kv::Variant("Bonn")}));
    EXPECT_EQ(rs->value("Nr").toLong(), 4);
    EXPECT_EQ(count(), 4);
    rs->AddNew();
    rs->setValue("Name", kv::Variant("Verworfen"));
    rs->CancelUpdate();
    EXPECT_EQ(count(), 4);
    rs->MoveFirst();
    rs->Delete();
    EXPECT_EQ(count("Nr = 2"), 0);
    EXPECT_GE(changes, 3);
}

TEST_F(Jet, OptimisticLockingRefusesARowChangedMeanwhile) {
    auto rs = std::make_shared<Recordset>();
    rs->Open("SELECT Nr, Name, Ort FROM Kunden WHERE Nr = 1", conn, adOpenStatic, adLockOptimistic);
    auto other = std::make_shared<Connection>();
    other->Open(kvtest::jetConnectString(file));
    other->Execute("DELETE FROM Kunden WHERE Nr = 1");
    rs->setValue("Ort", kv::Variant("Berlin"));
    EXPECT_COM_ERROR(rs->Update(), err::RowChanged);
    EXPECT_EQ(conn->Errors()->Count(), 1);
    EXPECT_EQ(count("Ort = 'Berlin'"), 0);
}

TEST_F(Jet, ReadOnlyRecordsetsRefuseChanges) {
    auto rs = conn->Execute("SELECT * FROM Kunden");
    EXPECT_COM_ERROR(rs->setValue("Ort", kv::Variant("x")), err::FeatureNotAvailable);
    EXPECT_COM_ERROR(rs->AddNew(), err::FeatureNotAvailable);
}

TEST_F(Jet, FabricatedAndDisconnectedRecordsets) {
    auto rs = std::make_shared<Recordset>();
    rs->setCursorLocation(adUseClient);
    rs->Fields()->Append("Schluessel", adVarChar, 255, adFldUnspecified);
    rs->Fields()->Append("Wert", adVarChar, 255);
    rs->Open(kv::Variant::missing(), kv::Variant::missing(), adOpenStatic, adLockBatchOptimistic);
    EXPECT_EQ(rs->State(), adStateOpen);
    EXPECT_EQ(rs->RecordCount(), 0);
    EXPECT_TRUE(rs->isEOF() && rs->isBOF());
    rs->AddNew(kv::Variant::array({kv::Variant("Schluessel"), kv::Variant("Wert")}),
               kv::Variant::array({kv::Variant("a"), kv::Variant("1")}));
    rs->AddNew();
    rs->setValue(0, kv::Variant("b"));
    rs->Update();
    rs->MoveFirst();
    EXPECT_EQ(rs->RecordCount(), 2);
    EXPECT_EQ(rs->value("Wert").toString(), QStringLiteral("1"));
    rs->MoveNext();
    EXPECT_TRUE(rs->value("Wert").isNull());
    // disconnected: client rows stay after the connection goes
    auto d = std::make_shared<Recordset>();
    d->setCursorLocation(adUseClient);
    d->Open("SELECT Name FROM Kunden ORDER BY Nr", conn, adOpenStatic, adLockBatchOptimistic);
    d->setActiveConnection(std::shared_ptr<Connection>());
    conn->Close();
    d->MoveLast();
    EXPECT_EQ(d->value(0).toString(), QStringLiteral("Schulze"));
    d->setValue(0, kv::Variant("S2"));
    d->Update();
    EXPECT_EQ(d->field(0)->OriginalValue().toString(), QStringLiteral("Schulze"));
}

TEST_F(Jet, CommandsWithPositionalAndJetParameters) {
    auto cmd = std::make_shared<Command>();
    cmd->setActiveConnection(conn);
    cmd->setCommandText("SELECT Name FROM Kunden WHERE Ort = ? AND Aktiv = ?");
    cmd->setCommandType(adCmdText);
    cmd->setPrepared(true);
    cmd->Parameters()->Append(cmd->createParameter("[ort]", adChar, adParamInput, 1, kv::Variant("Bonn")));
    cmd->Parameters()->Append(cmd->createParameter("[aktiv]", adBoolean, adParamInput, 2, kv::Variant(true)));
    auto rs = cmd->Execute();
    ASSERT_FALSE(rs->isEOF());
    EXPECT_EQ(rs->value(0).toString(), QStringLiteral("Müller"));
    // Jet parameters by name: [pNr] is not a column
    auto c2 = std::make_shared<Command>();
    c2->setActiveConnection(conn);
    c2->setCommandText("UPDATE Kunden SET [Ort]=[pOrt] WHERE [Nr]=[pNr];");
    c2->Parameters()->Append(c2->createParameter("pNr", adInteger, adParamInput, 4, kv::Variant(int32_t(3))));
    c2->Parameters()->Append(c2->createParameter("pOrt", adVarWChar, adParamInput, 40, kv::Variant("Trier")));
    int n = 0;
    c2->Execute(n);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(count("Ort = 'Trier' AND Nr = 3"), 1);
    // missing values are an error, not a silent Null
    auto c3 = std::make_shared<Command>();
    c3->setActiveConnection(conn);
    c3->setCommandText("SELECT * FROM Kunden WHERE Nr = ?");
    EXPECT_COM_ERROR(c3->Execute(), err::ColumnNotFound);
    // values given with Execute
    auto r3 = c3->Execute(n, kv::Variant::array({kv::Variant(int32_t(2))}));
    EXPECT_EQ(r3->value("Name").toString(), QStringLiteral("Meier"));
}

// Jet reads a name that no column takes as a parameter; once a column of
// that name exists, added by this connection or by another one, the same
// text reads the column (run as a command with a parameter of that name, and
// run again without one), as a new connection does.
TEST_F(Jet, ANameReadAsAParameterReadsTheColumnOnceTheTableHasOne) {
    for (const bool byAnother : {false, true}) {
        SCOPED_TRACE(byAnother ? "column added by another connection" : "column added by this connection");
        const QString table = byAnother ? QStringLiteral("J2") : QStringLiteral("J1");
        conn->Execute("CREATE TABLE " + table + " (id LONG)");
        conn->Execute("INSERT INTO " + table + " VALUES (1)");
        const QString text = "SELECT foo FROM " + table;
        const auto withParameter = [&] {
            auto cmd = std::make_shared<Command>();
            cmd->setActiveConnection(conn);
            cmd->setCommandText(text);
            cmd->Parameters()->Append(
                cmd->createParameter("foo", adVarChar, adParamInput, 10, kv::Variant("Parameter")));
            return cmd->Execute()->value(0).toString();
        };
        EXPECT_EQ(withParameter(), QStringLiteral("Parameter"));
        EXPECT_EQ(withParameter(), QStringLiteral("Parameter"));  // the text is kept now
        EXPECT_COM_ERROR(conn->Execute(text), err::ColumnNotFound);
        auto other = std::make_shared<Connection>();
        other->Open(kvtest::jetConnectString(file));
        (byAnother ? other : conn)->Execute("ALTER TABLE " + table + " ADD COLUMN foo TEXT(10)");
        (byAnother ? other : conn)->Execute("UPDATE " + table + " SET foo = 'Spalte'");
        EXPECT_EQ(withParameter(), QStringLiteral("Spalte"));
        EXPECT_EQ(conn->Execute(text)->value(0).toString(), QStringLiteral("Spalte"));
        EXPECT_EQ(other->Execute(text)->value(0).toString(), QStringLiteral("Spalte"));
    }
}

// A prepared query that is run again and again uses the connection's cached
// statement each time instead of translating and preparing a copy.
TEST_F(Jet, ARepeatedQueryCommandUsesTheCachedStatement) {
    const QString text = QStringLiteral("SELECT Name FROM Kunden WHERE Nr = ?");
    auto cmd = std::make_shared<Command>();
    cmd->setActiveConnection(conn);
    cmd->setCommandText(text);
    cmd->setCommandType(adCmdText);
    cmd->setPrepared(true);
    cmd->Parameters()->Append(cmd->createParameter("[nr]", adInteger, adParamInput, 4));
    sqlite3_stmt* first = nullptr;
    for (int nr : {1, 2, 1}) {
        cmd->Parameters()->at(0)->setValue(kv::Variant(int32_t(nr)));
        auto rs = cmd->Execute();
        ASSERT_FALSE(rs->isEOF());
        EXPECT_EQ(rs->value("Name").toString(), nr == 1 ? QStringLiteral("Müller") : QStringLiteral("Meier"));
        rs->Close();
        // Between executions the statement is back in the cache, free.
        sql::StmtRef cached = conn->database().prepare(text);
        ASSERT_TRUE(cached);
        EXPECT_TRUE(cached.stmt()->cached);
        if (!first) first = cached.get();
        EXPECT_EQ(cached.get(), first);
    }
}

TEST_F(Jet, DeleteWithAJoinRemovesOnlyTheTargetRows) {
    conn->Execute("INSERT INTO Optionen (Bereich, Schluessel) VALUES ('S', 'K')");
    conn->Execute("INSERT INTO Optionswerte (id, Wert, Benutzer) VALUES (1, 'v', 'u1')");
    conn->Execute("INSERT INTO Optionswerte (id, Wert, Benutzer) VALUES (1, 'w', 'u2')");
    auto cmd = std::make_shared<Command>();
    cmd->setActiveConnection(conn);
    cmd->setCommandText("DELETE Optionswerte.* FROM Optionen INNER JOIN Optionswerte ON Optionen.id = Optionswerte.id "
                        "WHERE Optionen.Bereich=? AND Optionswerte.Benutzer= ?;");
    cmd->setCommandType(adCmdText);
    cmd->setPrepared(true);
    cmd->Parameters()->Append(cmd->createParameter("[section]", adChar, adParamInput, 1, kv::Variant("s")));
    cmd->Parameters()->Append(cmd->createParameter("[user]", adChar, adParamInput, 1, kv::Variant("U1")));
    int n = 0;
    cmd->Execute(n);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(conn->Execute("SELECT COUNT(*) FROM Optionswerte")->value(0).toLong(), 1);
    EXPECT_EQ(conn->Execute("SELECT COUNT(*) FROM Optionen")->value(0).toLong(), 1);
}

TEST_F(Jet, NestedTransactionsUseSavepoints) {
    EXPECT_EQ(conn->BeginTrans(), 1);
    conn->Execute("INSERT INTO Kunden (Name) VALUES ('A')");
    EXPECT_EQ(conn->BeginTrans(), 2);
    conn->Execute("INSERT INTO Kunden (Name) VALUES ('B')");
    conn->RollbackTrans();
    conn->CommitTrans();
    EXPECT_EQ(count("Name = 'A'"), 1);
    EXPECT_EQ(count("Name = 'B'"), 0);
    EXPECT_COM_ERROR(conn->CommitTrans(), err::NoTransaction);
    // a failing statement inside a transaction changes nothing and the transaction goes on
    conn->BeginTrans();
    conn->Execute("INSERT INTO Kunden (Name) VALUES ('C')");
    EXPECT_COM_ERROR(conn->Execute("INSERT INTO Kunden (Nr, Name) VALUES (1, 'dup')"), err::IntegrityViolation);
    conn->CommitTrans();
    EXPECT_EQ(count("Name = 'C'"), 1);
    EXPECT_EQ(count("Name = 'dup'"), 0);
}

TEST_F(Jet, BadInputGivesClearErrorsAndTheConnectionStaysUsable) {
    struct Case { const char* sql; int32_t number; } cases[] = {
        {"SELEKT * FROM Kunden", err::ErrorsInCommand},
        {"SELECT * FROM NichtDa", err::NoSuchTable},
        {"SELECT * FROM Kunden; DROP TABLE Kunden", err::ErrorsInCommand},
        {"INSERT INTO Kunden (Name) VALUES (NULL)", err::IntegrityViolation},
    };
    for (const auto& c : cases) {
        EXPECT_COM_ERROR(conn->Execute(QString::fromLatin1(c.sql)), c.number);
        ASSERT_EQ(conn->Errors()->Count(), 1) << c.sql;
        auto e = conn->Errors()->at(0);
        EXPECT_EQ(e->Number(), c.number);
        EXPECT_EQ(e->Source(), QStringLiteral("Microsoft.Jet.OLEDB.4.0"));
        EXPECT_FALSE(e->Description().isEmpty());
        EXPECT_FALSE(e->SQLState().isEmpty());
    }
    EXPECT_EQ(count(), 3);
    // the Errors collection late-bound, as the component error list reads it
    EXPECT_COM_ERROR(conn->Execute("SELECT * FROM NichtDa"), err::NoSuchTable);
    kv::Variant errors = kv::getProperty(conn.get(), "Errors");
    EXPECT_EQ(kv::getProperty(errors.qobject(), "Count").toLong(), 1);
}

TEST(JetFiles, MissingFileNoDatabaseAndUnknownProvider) {
    kvtest::TempDir dir;
    auto c = std::make_shared<Connection>();
    EXPECT_COM_ERROR(c->Open(kvtest::jetConnectString(dir.file("fehlt.mdb"))), err::E_FAIL);
    EXPECT_EQ(c->Errors()->Count(), 1);
    QFile junk(dir.file("junk.mdb"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    EXPECT_COM_ERROR(c->Open(kvtest::jetConnectString(dir.file("junk.mdb"))), err::NotADatabase);
    EXPECT_COM_ERROR(c->Open("Provider=Nirgends.1;Data Source=x"), err::ProviderNotFound);
    EXPECT_EQ(c->State(), adStateClosed);
}

TEST(JetFiles, CreatableByProgIdAndLateBound) {
    kvtest::TempDir dir;
    kvtest::createJetDatabase(dir.file("a.mdb"), "CREATE TABLE t (a LONG); INSERT INTO t VALUES (41);");
    kv::ObjectRef c = kv::createObject("adodb.connection");
    kv::callMethod(c.get(), "Open", {kv::Variant(kvtest::jetConnectString(dir.file("a.mdb")))});
    kv::Variant rs = kv::callMethod(c.get(), "Execute", {kv::Variant("SELECT a + 1 AS b FROM t")});
    kv::Variant fields = kv::getProperty(rs.qobject(), "Fields");
    kv::Variant field = kv::callMethod(fields.qobject(), "Item", {kv::Variant("b")});
    EXPECT_EQ(kv::getProperty(field.qobject(), "Value").toLong(), 42);
    EXPECT_TRUE(kv::createObject("ADODB.Recordset") && kv::createObject("ADODB.Command") && kv::createObject("ADODB.Parameter"));
}

// Late-bound callers leave out any optional argument, not only trailing ones:
// CreateParameter("p", adInteger, adParamInput, , 5) takes the defaults of
// the places left empty.
TEST(JetFiles, LateBoundCreateParameterTakesDefaultsForLeftOutPlaces) {
    const kv::Variant missing = kv::Variant::missing();
    const struct {
        QVector<kv::Variant> args;
        int type, direction, size;
        kv::Variant value;
    } cases[] = {
        {{kv::Variant("p"), kv::Variant(adInteger), kv::Variant(adParamInput), missing, kv::Variant(5)},
         adInteger,
         adParamInput,
         0,
         kv::Variant(5)},
        {{kv::Variant("p"), kv::Variant(adVarChar), missing, kv::Variant(10), kv::Variant("x")},
         adVarChar,
         adParamInput,
         10,
         kv::Variant("x")},
        {{kv::Variant("p"), missing, missing, missing, kv::Variant(7)}, adEmpty, adParamInput, 0, kv::Variant(7)},
        {{kv::Variant("p"), kv::Variant(adInteger), kv::Variant(adParamOutput)}, adInteger, adParamOutput, 0, missing},
    };
    kv::ObjectRef command = kv::createObject("ADODB.Command");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.size());
        const kv::Variant p = kv::callMethod(command.get(), "CreateParameter", c.args);
        EXPECT_EQ(kv::getProperty(p.qobject(), "Type").toLong(), c.type);
        EXPECT_EQ(kv::getProperty(p.qobject(), "Direction").toLong(), c.direction);
        EXPECT_EQ(kv::getProperty(p.qobject(), "Size").toLong(), c.size);
        if (!c.value.isMissing()) {
            EXPECT_EQ(kv::getProperty(p.qobject(), "Value").toString(), c.value.toString());
        }
    }
    // a type that is no number is refused as VB refuses it
    EXPECT_THROW(kv::callMethod(command.get(), "CreateParameter", {kv::Variant("p"), kv::Variant("Zahl")}),
                 kv::ComError);
}

// The same for a fabricated recordset's Fields.Append "a", adInteger, ,
// adFldIsNullable and for Find "a = 2", , , 1.
TEST(JetFiles, LateBoundAppendAndFindTakeDefaultsForLeftOutPlaces) {
    const kv::Variant missing = kv::Variant::missing();
    kv::ObjectRef rs = kv::createObject("ADODB.Recordset");
    const kv::Variant fields = kv::getProperty(rs.get(), "Fields");
    kv::callMethod(fields.qobject(), "Append",
                   {kv::Variant("a"), kv::Variant(adInteger), missing, kv::Variant(adFldIsNullable)});
    kv::callMethod(fields.qobject(), "Append", {kv::Variant("b"), kv::Variant(adVarChar), kv::Variant(10), missing});
    kv::callMethod(rs.get(), "Open");
    for (int a = 1; a <= 3; ++a) {
        kv::callMethod(rs.get(), "AddNew");
        kv::setProperty(kv::callMethod(fields.qobject(), "Item", {kv::Variant("a")}).qobject(), "Value",
                        kv::Variant(a));
        kv::callMethod(rs.get(), "Update");
    }
    const struct {
        QVector<kv::Variant> args;
        bool eof;
        int a;
    } cases[] = {
        {{kv::Variant("a = 2"), missing, missing, kv::Variant(1)}, false, 2},
        {{kv::Variant("a = 1"), missing, kv::Variant(adSearchForward), kv::Variant(2)}, true, 0},
        {{kv::Variant("a = 3"), kv::Variant(1), missing, kv::Variant(1)}, false, 3},
        {{kv::Variant("a = 2"), missing, missing}, false, 2},
        {{kv::Variant("a = 3")}, false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.first().toString().toStdString());
        kv::callMethod(rs.get(), "MoveFirst");
        kv::callMethod(rs.get(), "Find", c.args);
        ASSERT_EQ(kv::getProperty(rs.get(), "EOF").toBool(), c.eof);
        if (!c.eof) {
            EXPECT_EQ(kv::getProperty(kv::callMethod(fields.qobject(), "Item", {kv::Variant("a")}).qobject(), "Value")
                          .toLong(),
                      c.a);
        }
    }
}

// And for Recordset.Open sql, cn, , , adCmdText.
TEST(JetFiles, LateBoundOpenTakesDefaultsForLeftOutPlaces) {
    kvtest::TempDir dir;
    kvtest::createJetDatabase(dir.file("a.mdb"), "CREATE TABLE t (a LONG); INSERT INTO t VALUES (41);");
    const kv::Variant missing = kv::Variant::missing();
    kv::ObjectRef c = kv::createObject("ADODB.Connection");
    kv::callMethod(c.get(), "Open", {kv::Variant(kvtest::jetConnectString(dir.file("a.mdb")))});
    const kv::Variant sql("SELECT a FROM t"), cn(c);
    const struct {
        QVector<kv::Variant> args;
        int cursorType, lockType;
    } cases[] = {
        {{sql, cn, missing, missing, kv::Variant(adCmdText)}, adOpenForwardOnly, adLockReadOnly},
        {{sql, cn, kv::Variant(adOpenStatic), missing, kv::Variant(adCmdText)}, adOpenStatic, adLockReadOnly},
        {{sql, cn, missing, kv::Variant(adLockOptimistic)}, adOpenForwardOnly, adLockOptimistic},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.args.size());
        kv::ObjectRef rs = kv::createObject("ADODB.Recordset");
        kv::callMethod(rs.get(), "Open", k.args);
        EXPECT_EQ(kv::getProperty(rs.get(), "CursorType").toLong(), k.cursorType);
        EXPECT_EQ(kv::getProperty(rs.get(), "LockType").toLong(), k.lockType);
        EXPECT_EQ(kv::getProperty(
                      kv::callMethod(kv::getProperty(rs.get(), "Fields").qobject(), "Item", {kv::Variant(0)}).qobject(),
                      "Value")
                      .toLong(),
                  41);
    }
}

// Every argument of Command.Execute is optional (cmd.Execute, Set r =
// cmd.Execute), and so are the places of Connection.Open, Recordset.Resync
// and ADOX Columns.Append: left out by position or at the end, each takes
// its default.
TEST(JetFiles, LateBoundExecuteOpenResyncAndColumnsAppendTakeDefaultsForLeftOutPlaces) {
    kvtest::TempDir dir;
    kvtest::createJetDatabase(dir.file("a.mdb"), "CREATE TABLE t (a LONG); INSERT INTO t VALUES (41);");
    const kv::Variant missing = kv::Variant::missing();
    kv::ObjectRef cn = kv::createObject("ADODB.Connection");
    kv::setProperty(cn.get(), "ConnectionString", kv::Variant(kvtest::jetConnectString(dir.file("a.mdb"))));
    kv::ObjectRef cmd = kv::createObject("ADODB.Command");
    kv::ObjectRef rs = kv::createObject("ADODB.Recordset");
    kv::ObjectRef cat = kv::createObject("ADOX.Catalog");
    auto valueOf = [](const kv::Variant& recordset) {
        const kv::Variant field = kv::invoke(recordset.qobject(), QString(), kv::vbGet, {kv::Variant(0)});
        return kv::getProperty(field.qobject(), "Value").toLong();
    };
    const struct {
        const char* name;
        std::function<void()> call;
    } cases[] = {
        {"cn.Open with the stored string, user and password left out",
         [&] {
             kv::callMethod(cn.get(), "Open", {missing, kv::Variant("Admin"), missing});
         }},
        {"Set r = cmd.Execute",
         [&] {
             kv::setProperty(cmd.get(), "ActiveConnection", kv::Variant(cn));
             kv::setProperty(cmd.get(), "CommandText", kv::Variant("SELECT a FROM t"));
             EXPECT_EQ(valueOf(kv::callMethod(cmd.get(), "Execute")), 41);
         }},
        {"cmd.Execute n, , adCmdText",
         [&] {
             kv::setProperty(cmd.get(), "CommandText", kv::Variant("UPDATE t SET a = a + 1"));
             QVector<kv::Variant> args{kv::Variant(), missing, kv::Variant(adCmdText)};
             kv::invoke(cmd.get(), "Execute", kv::vbMethod, args);
             EXPECT_EQ(args[0].toLong(), 1);
             kv::callMethod(cmd.get(), "Execute",
                            {missing, missing, kv::Variant(int32_t(adCmdText) | int32_t(adExecuteNoRecords))});
         }},
        {"rs.Resync , adResyncAllValues",
         [&] {
             kv::callMethod(rs.get(), "Open",
                            {kv::Variant("SELECT a FROM t"), kv::Variant(cn), kv::Variant(adOpenStatic)});
             kv::callMethod(rs.get(), "Resync", {missing, kv::Variant(2)});
             kv::callMethod(rs.get(), "Resync");
             EXPECT_EQ(valueOf(kv::Variant(rs)), 43);
         }},
        {"t.Columns.Append \"b\", , 10 and .Append \"c\"",
         [&] {
             kv::setProperty(cat.get(), "ActiveConnection", kv::Variant(cn));
             const kv::Variant columns = kv::getProperty(
                 kv::invoke(kv::getProperty(cat.get(), "Tables").qobject(), QString(), kv::vbGet, {kv::Variant("t")})
                     .qobject(),
                 "Columns");
             kv::callMethod(columns.qobject(), "Append", {kv::Variant("b"), missing, kv::Variant(10)});
             kv::callMethod(columns.qobject(), "Append", {kv::Variant("c")});
             const kv::Variant b = kv::invoke(columns.qobject(), QString(), kv::vbGet, {kv::Variant("b")});
             EXPECT_EQ(kv::getProperty(b.qobject(), "Type").toLong(), adVarWChar);
             EXPECT_EQ(kv::getProperty(b.qobject(), "DefinedSize").toLong(), 10);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NO_THROW(c.call());
    }
    // a place that is not optional still is
    EXPECT_COM_ERROR(kv::callMethod(kv::getProperty(rs.get(), "Fields").qobject(), "Item"),
                     kv::rt::ArgumentNotOptional);
}

TEST(JetFiles, TwoConnectionsWritingAtOnceLoseNoRow) {
    kvtest::TempDir dir;
    const QString file = dir.file("c.mdb");
    kvtest::createJetDatabase(file, "CREATE TABLE t (id COUNTER PRIMARY KEY, who LONG, n LONG);");
    constexpr int kPerWriter = 300;
    auto writer = [&](int who) {
        auto c = std::make_shared<Connection>();
        c->Open(kvtest::jetConnectString(file));
        auto cmd = std::make_shared<Command>();
        cmd->setActiveConnection(c);
        cmd->setCommandText("INSERT INTO t (who, n) VALUES (?, ?)");
        cmd->Parameters()->Append(cmd->createParameter("who", adInteger, adParamInput, 4, kv::Variant(int32_t(who))));
        cmd->Parameters()->Append(cmd->createParameter("n", adInteger));
        for (int i = 0; i < kPerWriter; ++i) {
            cmd->Parameters()->at(1)->setValue(kv::Variant(int32_t(i)));
            if (i % 50 == 0) c->BeginTrans();
            int n = 0;
            cmd->Execute(n, kv::Variant::missing(), adExecuteNoRecords);
            if (i % 50 == 49) c->CommitTrans();
        }
    };
    std::thread a(writer, 1), b(writer, 2);
    a.join();
    b.join();
    auto c = std::make_shared<Connection>();
    c->Open(kvtest::jetConnectString(file));
    EXPECT_EQ(c->Execute("SELECT COUNT(*) FROM t")->value(0).toLong(), 2 * kPerWriter);
    EXPECT_EQ(c->Execute("SELECT COUNT(DISTINCT who * 10000 + n) FROM t")->value(0).toLong(), 2 * kPerWriter);
}

TEST(JetFiles, ALockedDatabaseTimesOutInsteadOfHanging) {
    kvtest::TempDir dir;
    const QString file = dir.file("l.mdb");
    auto a = kvtest::createJetDatabase(file, "CREATE TABLE t (a LONG);");
    auto b = std::make_shared<Connection>();
    b->setCommandTimeout(1);
    b->Open(kvtest::jetConnectString(file));
    a->BeginTrans();
    a->Execute("INSERT INTO t VALUES (1)");
    EXPECT_COM_ERROR(b->Execute("INSERT INTO t VALUES (2)"), err::E_FAIL);
    EXPECT_TRUE(b->Errors()->at(0)->Description().contains(QLatin1String("locked")));
    a->CommitTrans();
    b->Execute("INSERT INTO t VALUES (2)");
    EXPECT_EQ(b->Execute("SELECT COUNT(*) FROM t")->value(0).toLong(), 2);
}
