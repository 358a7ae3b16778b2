// Schema access and object texts of KVADOXUtilities, and the schema readers
// of KVADOUtilities, on real Jet files and a local server.
#include "dataaccess/KVADOUtilities.h"
#include "dataaccess/KVADOXUtilities.h"

#include "DataAccessTest.h"

#include "platform/object/Object.h"
#include "platform/services/RegistryStore.h"

#include <gtest/gtest.h>

using namespace KVBAdo;
using namespace ADODB;
using namespace kvtest;

namespace {

// ref must point at a Dictionary, because static_pointer_cast does not check the type. The keys
// are returned as strings in dictionary order.
QStringList keysOf(const kv::ObjectRef& ref) {
    QStringList out;
    for (const auto& k : std::static_pointer_cast<kv::Dictionary>(ref)->keyList()) out << k.toString();
    return out;
}

// Returns the items as strings in dictionary order; ref must point at a Dictionary here as well.
QStringList itemsOf(const kv::ObjectRef& ref) {
    QStringList out;
    for (const auto& v : std::static_pointer_cast<kv::Dictionary>(ref)->itemList()) out << v.toString();
    return out;
}

void createSchema(Connection& conn) {
    createCustomers(conn);
    // The key is declared as (Beleg, Zeile) while the columns run Text, Zeile, Beleg, so the
    // checks below can tell column order apart from key order.
    conn.Execute("CREATE TABLE Positionen (Text NVARCHAR(40) NULL, Zeile INTEGER NOT NULL, Beleg INTEGER NOT NULL, "
                 "PRIMARY KEY (Beleg, Zeile))");
    // The view gives GetTables and GetViews an object that is not a table.
    conn.Execute("CREATE VIEW KundenNamen AS SELECT Nr, Name FROM Kunden");
}

}  // namespace

TEST(Schema, TablesViewsAndColumnsOfAJetFile) {
    JetFile db;
    createSchema(db.conn());
    KVADOXUtilities x;

    // Called without a type, GetTables lists tables only, so the view is absent.
    const QStringList tables = keysOf(x.GetTables(&db.conn()));
    EXPECT_TRUE(tables.contains("Kunden"));
    EXPECT_TRUE(tables.contains("Positionen"));
    EXPECT_FALSE(tables.contains("KundenNamen"));
    // For tables, the keys and the items hold the same names.
    EXPECT_EQ(keysOf(x.GetTables(&db.conn())), itemsOf(x.GetTables(&db.conn())));
    // An empty type argument lists the view as well.
    EXPECT_TRUE(keysOf(x.GetTables(&db.conn(), "")).contains("KundenNamen"));
    // The type filter is case-sensitive: lowercase "table" matches nothing, while "VIEW" below
    // matches the view.
    EXPECT_TRUE(keysOf(x.GetTables(&db.conn(), "table")).isEmpty());
    EXPECT_EQ(keysOf(x.GetTables(&db.conn(), "VIEW")), QStringList{"KundenNamen"});
    EXPECT_EQ(keysOf(x.GetViews(&db.conn())), QStringList{"KundenNamen"});

    const auto columns = x.GetColumns(&db.conn(), "Kunden");
    // Every column comes in table order, with Primary for a key column and Normal for the others.
    EXPECT_EQ(keysOf(columns), QStringList({"Nr", "Name", "Preis", "Datum", "Aktiv", "Betrag", "Code"}));
    EXPECT_EQ(itemsOf(columns), QStringList({"Primary", "Normal", "Normal", "Normal", "Normal", "Normal", "Normal"}));
    // Key columns keep their place in the column order.
    const auto positions = x.GetColumns(&db.conn(), "Positionen");
    EXPECT_EQ(keysOf(positions), QStringList({"Text", "Zeile", "Beleg"}));
    EXPECT_EQ(itemsOf(positions), QStringList({"Normal", "Primary", "Primary"}));
    // Both columns of the compound key are returned.
    EXPECT_EQ(keysOf(x.GetPrimaryKeyColumns(&db.conn(), "Positionen")).size(), 2);

    // GetColumn returns a general object reference. The cast yields null unless it is an ADOX
    // column, which ASSERT_TRUE checks before use.
    const auto column = std::dynamic_pointer_cast<ADOX::Column>(x.GetColumn(&db.conn(), "Kunden", "Name"));
    ASSERT_TRUE(column);
    EXPECT_EQ(column->Type(), adVarWChar);
    EXPECT_EQ(column->DefinedSize(), 50);

    KVADOUtilities u;
    // FieldType gives the ADO type as a 32-bit integer Variant.
    EXPECT_EQ(u.FieldType(&db.conn(), "Kunden", "Preis"), kv::Variant(int32_t(adDouble)));
    EXPECT_EQ(u.FieldType(&db.conn(), "Kunden", "Datum"), kv::Variant(int32_t(adDate)));
    // A missing column or table raises an error instead of returning an empty value.
    EXPECT_ANY_THROW(u.FieldType(&db.conn(), "Kunden", "Fehlt"));
    EXPECT_ANY_THROW(x.GetColumns(&db.conn(), "Fehlt"));
    // The caller's connection stays open.
    EXPECT_EQ(db.conn().State(), adStateOpen);
}

TEST(Schema, MaxAndMinValue) {
    JetFile db;
    createCustomers(db.conn());
    KVADOUtilities u;
    const struct {
        QString name;
        int32_t number;
    } cases[] = {{"Adler", 1}, {"Zobel", 2}, {"Meier", 3}};
    // The names are inserted out of alphabetical order, so the minimum and maximum of Name cannot
    // come from insertion order.
    for (const auto& c : cases)
        db.conn().Execute(QString("INSERT INTO Kunden (Nr, Name) VALUES (%1, '%2')").arg(c.number).arg(c.name));

    // An empty restriction covers all rows.
    EXPECT_EQ(u.GetMaxValue(&db.conn(), "Kunden", "", "Nr").toLong(), 3);
    EXPECT_EQ(u.GetMinValue(&db.conn(), "Kunden", "", "Name"), kv::Variant("Adler"));
    // The restriction keeps Adler and Zobel, and Zobel sorts last.
    EXPECT_EQ(u.GetMaxValue(&db.conn(), "Kunden", "Nr < 3", "Name"), kv::Variant("Zobel"));

    // the largest and smallest value keep the field's type (a date is shown as one)
    db.conn().Execute("UPDATE Kunden SET Datum = #3/7/2024 10:30#, Betrag = 0.1 WHERE Nr = 1");
    db.conn().Execute("UPDATE Kunden SET Datum = #12/31/2024 13:45#, Betrag = 0.2 WHERE Nr = 2");
    const struct {
        bool maximum;
        const char* field;
        const char* typeName;
        const char* text;
    } kept[] = {
        {true, "Datum", "Date", "31.12.2024 13:45:00"},
        {false, "Datum", "Date", "07.03.2024 10:30:00"},
        {true, "Betrag", "Currency", "0,2"},
        {false, "Betrag", "Currency", "0,1"},
        {true, "Nr", "Long", "3"},
    };
    // Each case checks both the Variant's type name and its text as Variant::toString writes it.
    for (const auto& k : kept) {
        const kv::Variant v = k.maximum ? u.GetMaxValue(&db.conn(), "Kunden", "", k.field)
                                        : u.GetMinValue(&db.conn(), "Kunden", "", k.field);
        EXPECT_EQ(v.typeName(), QLatin1String(k.typeName)) << k.field << k.maximum;
        EXPECT_EQ(v.toString(), QLatin1String(k.text)) << k.field << k.maximum;
    }

    // Expects GetMaxValue or GetMinValue to throw a ComError with this number, the source KVBAdo
    // and the message for maximum or minimum.
    auto expectNone = [&](bool maximum, const QString& restriction, const QString& field) {
        try {
            maximum ? u.GetMaxValue(&db.conn(), "Kunden", restriction, field)
                    : u.GetMinValue(&db.conn(), "Kunden", restriction, field);
            ADD_FAILURE() << "no error";
        } catch (const kv::ComError& e) {
            EXPECT_EQ(e.number(), int32_t(0x80041389));
            EXPECT_EQ(e.source(), "KVBAdo");
            EXPECT_EQ(e.description(), maximum ? "Es gibt keinen maximalen Wert" : "Es gibt keinen minimalen Wert");
        }
    };
    expectNone(true, "Nr > 10", "Nr");   // no rows
    expectNone(false, "", "Preis");      // only Null values
    // An error of the query itself reaches the caller unchanged.
    try {
        u.GetMaxValue(&db.conn(), "Fehlt", "", "Nr");
        ADD_FAILURE() << "no error";
    } catch (const kv::ComError& e) {
        // The check is only that the number differs from the "no value" one, meaning the query's
        // own error passed through.
        EXPECT_NE(e.number(), int32_t(0x80041389));
    }
}

TEST(Schema, ViewsAreReadCreatedReplacedAndRestored) {
    JetFile db;
    createSchema(db.conn());
    KVADOXUtilities x;

    // The out arguments are preset with a marker so it can be seen whether ReadView writes them.
    QString text = "unverändert";
    kv::Variant date = kv::Variant("unverändert");
    // A missing view leaves both out arguments untouched and throws nothing.
    x.ReadView(&db.conn(), "Fehlt", text, date);
    EXPECT_EQ(text, "unverändert");
    EXPECT_EQ(date, kv::Variant("unverändert"));

    x.InsertView(&db.conn(), "Teuer", "SELECT Nr FROM Kunden WHERE Preis > 10");
    x.ReadView(&db.conn(), "Teuer", text, date);
    EXPECT_EQ(text, "SELECT Nr FROM Kunden WHERE Preis > 10");
    // The second out argument receives a Date Variant.
    EXPECT_EQ(date.varType(), kv::vbDate);
    EXPECT_GT(date.toDouble(), 40000.0);

    db.conn().Execute("INSERT INTO Kunden (Nr, Preis) VALUES (1, 5)");
    db.conn().Execute("INSERT INTO Kunden (Nr, Preis) VALUES (2, 50)");
    // Inserting under an existing name replaces the view. Preis > 1 now matches both rows, 5 and
    // 50.
    x.InsertView(&db.conn(), "Teuer", "SELECT Nr FROM Kunden WHERE Preis > 1");
    EXPECT_EQ(scalar(db.conn(), "SELECT COUNT(*) FROM Teuer").toLong(), 2);

    // A new text that fails puts the old view back.
    EXPECT_ANY_THROW(x.InsertView(&db.conn(), "Teuer", "SELECT Nr FROM Fehlt WHERE"));
    // After the refused text, both the stored text and the results are the old ones.
    x.ReadView(&db.conn(), "Teuer", text, date);
    EXPECT_EQ(text, "SELECT Nr FROM Kunden WHERE Preis > 1");
    EXPECT_EQ(scalar(db.conn(), "SELECT COUNT(*) FROM Teuer").toLong(), 2);
}

TEST(Schema, StoredProceduresOnTheServer) {
    ServerDatabase db;
    createCustomers(db.conn());
    KVADOXUtilities x;
    // On the server, the text passed is the whole CREATE PROCEDURE statement.
    const QString first = "CREATE PROCEDURE Zaehlen AS SELECT COUNT(*) FROM Kunden";
    x.InsertStoredProcedure(&db.conn(), "Zaehlen", first);
    QString text;
    kv::Variant date;
    x.ReadStoredProcedure(&db.conn(), "Zaehlen", text, date);
    // The text read back is checked for its content only, not for an exact match.
    EXPECT_TRUE(text.contains("COUNT(*)")) << text.toStdString();
    EXPECT_EQ(date.varType(), kv::vbDate);

    db.conn().Execute("INSERT INTO Kunden (Nr) VALUES (1)");
    EXPECT_EQ(scalar(db.conn(), "EXEC Zaehlen").toLong(), 1);

    // Replaces the procedure under the same name; with one row it now returns 1 + 100.
    x.InsertStoredProcedure(&db.conn(), "Zaehlen", "CREATE PROCEDURE Zaehlen AS SELECT COUNT(*) + 100 FROM Kunden");
    EXPECT_EQ(scalar(db.conn(), "EXEC Zaehlen").toLong(), 101);

    // A text with an unclosed string literal is refused, and the old procedure still returns 101.
    EXPECT_ANY_THROW(x.InsertStoredProcedure(&db.conn(), "Zaehlen", "CREATE PROCEDURE Zaehlen AS SELECT 'offen"));
    EXPECT_EQ(scalar(db.conn(), "EXEC Zaehlen").toLong(), 101);
}

// A text without a statement is refused, so the procedure it would replace
// is put back and still does its work.
TEST(Schema, AnEmptyProcedureTextKeepsTheWorkingOne) {
    // Runs the same checks on either connection. The working text differs: the server gets a full
    // CREATE PROCEDURE, while Jet gets only the statement.
    auto check = [](Connection& conn, const QString& working) {
        createCustomers(conn);
        conn.Execute("INSERT INTO Kunden (Nr) VALUES (1)");
        conn.Execute("INSERT INTO Kunden (Nr) VALUES (2)");
        KVADOXUtilities x;
        x.InsertStoredProcedure(&conn, "p_del", working);
        // An empty text, a blanks-only text and a comment-only text all lack a statement.
        for (const char* text : {"", "  ", "-- nichts"}) {
            SCOPED_TRACE(text);
            EXPECT_ANY_THROW(x.InsertStoredProcedure(&conn, "p_del", QString::fromUtf8(text)));
            QString kept;
            kv::Variant date;
            x.ReadStoredProcedure(&conn, "p_del", kept, date);
            EXPECT_TRUE(kept.contains("DELETE")) << kept.toStdString();
        }
        // The kept procedure still deletes Nr 2, leaving one row.
        conn.Execute("EXEC p_del");
        EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM Kunden").toLong(), 1);
    };
    {
        SCOPED_TRACE("server");
        ServerDatabase db;
        check(db.conn(), "CREATE PROCEDURE p_del AS DELETE FROM Kunden WHERE Nr = 2");
    }
    {
        SCOPED_TRACE("Jet");
        JetFile db;
        check(db.conn(), "DELETE FROM Kunden WHERE Nr = 2");
    }
}

// On the server a view whose query names what the database does not have is
// refused when it is made, so the view it would replace is put back.
TEST(Schema, AViewOfMissingObjectsKeepsTheWorkingOneOnTheServer) {
    ServerDatabase db;
    createCustomers(db.conn());
    db.conn().Execute("INSERT INTO Kunden (Nr, Name) VALUES (1, 'A')");
    KVADOXUtilities x;
    x.InsertView(&db.conn(), "Namen", "SELECT Name FROM Kunden");
    // One text names a missing table, the other a missing column.
    for (const char* text : {"SELECT x FROM Fehlt", "SELECT Fehlt FROM Kunden"}) {
        SCOPED_TRACE(text);
        EXPECT_ANY_THROW(x.InsertView(&db.conn(), "Namen", QString::fromUtf8(text)));
        EXPECT_EQ(scalar(db.conn(), "SELECT Name FROM Namen"), kv::Variant("A"));
    }
}

TEST(Schema, InsertStoredProcedureSQLThroughTheAdministrationObjects) {
    ServerDatabase db;
    createCustomers(db.conn());
    db.conn().Execute("INSERT INTO Kunden (Nr, Name) VALUES (1, 'A')");
    KVADOXUtilities x;
    // Takes a server and a database name instead of the test's connection, with the text passed
    // before the procedure name.
    x.InsertStoredProcedureSQL(db.server(), db.database(), "CREATE PROCEDURE Namen AS SELECT Name FROM Kunden",
                               "Namen");
    EXPECT_EQ(scalar(db.conn(), "EXEC Namen"), kv::Variant("A"));

    // Creating under the same name replaces the procedure, which now returns A!.
    x.InsertStoredProcedureSQL(db.server(), db.database(),
                               "CREATE PROCEDURE Namen AS SELECT Name + '!' FROM Kunden", "Namen");
    EXPECT_EQ(scalar(db.conn(), "EXEC Namen"), kv::Variant("A!"));

    // A text that the server rejects leaves the old procedure in place.
    EXPECT_ANY_THROW(x.InsertStoredProcedureSQL(db.server(), db.database(), "CREATE PROCEDURE Namen AS SELECT 'offen",
                                                "Namen"));
    EXPECT_EQ(scalar(db.conn(), "EXEC Namen"), kv::Variant("A!"));

    // A database that the server does not have.
    EXPECT_ANY_THROW(x.InsertStoredProcedureSQL(db.server(), "Fehlt", "CREATE PROCEDURE P AS SELECT 1", "P"));
}

TEST(Schema, ColumnPropertyOfTheServer) {
    ServerDatabase db;
    createCustomers(db.conn());
    KVADOXUtilities x;
    EXPECT_FALSE(x.GetColumnProperty(&db.conn(), "Kunden", "Nr", "AllowsNull"));
    EXPECT_TRUE(x.GetColumnProperty(&db.conn(), "Kunden", "Name", "AllowsNull"));

    // Expects a ComError with the fixed number and source string and the given message.
    auto expectError = [&](const QString& id, const QString& column, const QString& property,
                           Connection* conn, const QString& description) {
        try {
            x.GetColumnProperty(conn, id, column, property);
            ADD_FAILURE() << "no error for " << column.toStdString();
        } catch (const kv::ComError& e) {
            EXPECT_EQ(e.number(), int32_t(0x80041388));
            EXPECT_EQ(e.source(), "-2147216504");
            EXPECT_EQ(e.description(), description);
        }
    };
    expectError("Kunden", "Fehlt", "AllowsNull", &db.conn(), "Spaltenname Fehlt nicht vorhanden.");
    // Quotes in the names stay inside their literals.
    expectError("Kunden", "Name', 'AllowsNull') --", "IsIdentity", &db.conn(),
                "Spaltenname Name', 'AllowsNull') -- nicht vorhanden.");
    // A Connection that was never opened gives a different message, one that names the property.
    Connection closed;
    expectError("Kunden", "Nr", "AllowsNull", &closed, "Fehlende PropertyeigenschaftAllowsNull.");
}

TEST(Schema, RefreshLinksJet) {
    // links.mdb will hold the linked tables, daten.mdb is their first target and anders.mdb the
    // second.
    JetFile links("links.mdb");
    JetFile data("daten.mdb");
    data.conn().Execute("CREATE TABLE T1 (Nr INTEGER)");
    data.conn().Execute("CREATE TABLE T2 (Nr INTEGER)");
    data.conn().Execute("INSERT INTO T1 (Nr) VALUES (7)");
    JetFile other("anders.mdb");
    other.conn().Execute("CREATE TABLE T1 (Nr INTEGER)");
    other.conn().Execute("CREATE TABLE T2 (Nr INTEGER)");
    // T1 holds 7 in daten.mdb and 8 in anders.mdb, so the value read shows which file the link
    // points to.
    other.conn().Execute("INSERT INTO T1 (Nr) VALUES (8)");
    {
        // Creates T1 and T2 in links.mdb as Jet links through provider properties: create a link,
        // the source file, and the remote table name.
        ADOX::Catalog catalog;
        catalog.setActiveConnection(links.connPtr());
        for (const QString name : {"T1", "T2"}) {
            auto table = std::make_shared<ADOX::Table>();
            table->setName(name);
            table->Properties()->add(std::make_shared<ADOX::Property>("Jet OLEDB:Create Link", kv::Variant(true)));
            table->Properties()->add(
                std::make_shared<ADOX::Property>("Jet OLEDB:Link Datasource", kv::Variant(data.path())));
            table->Properties()->add(
                std::make_shared<ADOX::Property>("Jet OLEDB:Remote Table Name", kv::Variant(name)));
            catalog.Tables()->Append(kv::Variant(kv::ObjectRef(table)));
        }
    }
    // The catalog's scope has ended and the test connection is closed before RefreshLinksJet,
    // which works from the file paths.
    links.conn().Close();

    KVADOXUtilities x;
    x.RefreshLinksJet(links.path(), other.path());
    // A fresh connection reads links.mdb after the relink, and T1 now gives the 8 from anders.mdb.
    auto relinked = openConnection(links.connectString());
    EXPECT_EQ(scalar(*relinked, "SELECT Nr FROM T1").toLong(), 8);
    relinked->Close();

    // A data file without the linked tables: every table that failed is named.
    JetFile empty("leer.mdb");
    try {
        x.RefreshLinksJet(links.path(), empty.path());
        ADD_FAILURE() << "no error";
    } catch (const kv::ComError& e) {
        EXPECT_EQ(e.number(), ErrADOXRelink);
        EXPECT_EQ(e.source(), "-2147216504");
        // Every table that failed is named, in link order and separated by spaces.
        EXPECT_EQ(e.description(), "Die Tabelle(n) T1 T2 konnte(n) nicht verbunden werden.");
    }
}

TEST(Schema, RefreshLinksJetAccountIsASetting) {
    TempDir dir;
    // Settings go to a temporary file, so the test starts with no saved account and changes
    // nothing outside that file.
    kv::RegistryStore::setDefaultFile(dir.file("registry.db"));
    // Without a saved setting, the account is Admin with an empty password.
    EXPECT_EQ(KVADOXUtilities::jetLinkUser(), "Admin");
    EXPECT_EQ(KVADOXUtilities::jetLinkPassword(), "");
    // The setting is saved under section KVBAdo, key RefreshLinksJet, name User, and the next read
    // returns it.
    kv::SaveSetting("KVBAdo", "RefreshLinksJet", "User", "Verwalter");
    EXPECT_EQ(KVADOXUtilities::jetLinkUser(), "Verwalter");
    // Switches the store away from the temporary file, so later tests do not see the saved user.
    kv::RegistryStore::setDefaultFile(QString());
}

TEST(Types, MapDataTypeEnumBothWays) {
    KVADOXUtilities x;
    // Names map to int16 numbers with case ignored, and numbers of any numeric Variant type map to
    // names.
    const std::pair<kv::Variant, kv::Variant> cases[] = {
        {kv::Variant("adVarWChar"), kv::Variant(int16_t(202))},
        {kv::Variant("ADVARWCHAR"), kv::Variant(int16_t(202))},
        {kv::Variant("adArray"), kv::Variant(int16_t(8192))},
        {kv::Variant("adempty"), kv::Variant(int16_t(0))},
        {kv::Variant(int32_t(202)), kv::Variant("adVarWChar")},
        {kv::Variant(int16_t(72)), kv::Variant("ADODB.adGUID")},
        {kv::Variant(135.0), kv::Variant("adDBTimeStamp")},
        {kv::Variant(int32_t(0)), kv::Variant("adEmpty")},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(x.MapDataTypeEnum(in), out) << in.toString().toStdString();

    // A numeric string is taken as a name and fails like an unknown name; name errors and number
    // errors carry different numbers.
    const std::tuple<kv::Variant, int32_t, QString> errors[] = {
        {kv::Variant("adNix"), int32_t(0x800407D2), "Enum adNix existiert nicht."},
        {kv::Variant("202"), int32_t(0x800407D2), "Enum 202 existiert nicht."},
        {kv::Variant(int32_t(999)), int32_t(0x800407D3), "Enum ID 999 existiert nicht."},
    };
    for (const auto& [in, number, text] : errors) {
        try {
            x.MapDataTypeEnum(in);
            ADD_FAILURE() << "no error";
        } catch (const kv::ComError& e) {
            EXPECT_EQ(e.number(), number);
            EXPECT_EQ(e.source(), "MapDataTypeEnum");
            EXPECT_EQ(e.description(), text);
        }
    }
}

TEST(Types, MakeSQLServerParameter) {
    KVADOXUtilities x;
    struct Case {
        QString name;
        int type, size;
        bool unicode;
        QString def;
        bool output;
        QString expected;
    };
    // The unicode argument, not the ADO type, picks the n-prefixed types: adChar without it gives
    // varchar(10), adLongVarWChar without it gives text, adLongVarChar with it gives ntext. Only
    // character types get a size in parentheses, and adBigInt gives int. A default adds " = value"
    // and output adds " output". Types without a mapping give message text after the name.
    const Case cases[] = {
        {"Name", adVarWChar, 50, true, "", false, "@Name nvarchar(50)"},
        {"Name", adChar, 10, false, "", false, "@Name varchar(10)"},
        {"Nr", adInteger, 4, false, "0", true, "@Nr int = 0 output"},
        {"Nr", adBigInt, 8, false, "", false, "@Nr int"},
        {"Datum", adDBTimeStamp, 16, false, "", false, "@Datum datetime"},
        {"Datum", adDate, 8, false, "NULL", false, "@Datum datetime = NULL"},
        {"Text", adLongVarWChar, 0, false, "", false, "@Text text"},
        {"Text", adLongVarChar, 0, true, "", false, "@Text ntext"},
        {"Wert", adSingle, 4, false, "", false, "@Wert real"},
        {"Wert", adDouble, 8, false, "", false, "@Wert float"},
        {"Betrag", adCurrency, 8, false, "", false, "@Betrag money"},
        {"Aktiv", adBoolean, 2, false, "", false, "@Aktiv bit"},
        {"Id", adGUID, 16, false, "", false, "@Id uniqueidentifier"},
        {"Bild", adLongVarBinary, 0, false, "", false, "@Bild image"},
        {"Stempel", adBinary, 8, false, "", false,
         "@Stempel This is a timestamp field and should not be used in any stored procedures"},
        {"Bild", adVarBinary, 10, false, "", false, "@Bild correct MakeSqLserverparameter(KVADOXUtilities) for type:204"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(x.MakeSQLServerParameter(c.name, c.type, c.size, c.unicode, c.def, c.output), c.expected);
}

TEST(Types, MakeSQLServerParameterLateBoundWithoutDefault) {
    // The object is created by class name and called through kv::invoke, the way late-bound
    // callers reach it.
    kv::ObjectRef x = kv::createObject("KVBAdo.KVADOXUtilities");
    // missing marks an omitted optional argument.
    const kv::Variant _ = kv::Variant::missing();
    // A missing default, or no default and no output argument at all, leaves out the "= …" part,
    // while "0" still adds it.
    const std::pair<QVector<kv::Variant>, QString> cases[] = {
        {{"Nr", int32_t(adInteger), int32_t(4), false, _, true}, "@Nr int output"},
        {{"Nr", int32_t(adInteger), int32_t(4), false, "0", true}, "@Nr int = 0 output"},
        {{"Name", int32_t(adVarWChar), int32_t(20), true, _}, "@Name nvarchar(20)"},
        {{"Name", int32_t(adVarWChar), int32_t(20), true}, "@Name nvarchar(20)"},
    };
    for (const auto& [in, out] : cases) {
        QVector<kv::Variant> args = in;
        EXPECT_EQ(kv::invoke(x.get(), "MakeSQLServerParameter", kv::vbMethod, args).toString(), out);
    }
}

TEST(Types, DebugLevelReadsZero) {
    kv::ObjectRef x = kv::createObject("KVBAdo.KVADOXUtilities");
    // The value 5 is stored, yet the property reads back as 0.
    kv::setProperty(x.get(), "DebugLevel", kv::Variant(int32_t(5)));
    EXPECT_EQ(kv::getProperty(x.get(), "DebugLevel").toLong(), 0);
}
