// The generator of KVADOXUtilities: names, placeholders, program lines and
// the complete procedure and statement texts, character for character.
#include "dataaccess/KVADOXUtilities.h"

#include "DataAccessTest.h"

#include "platform/adox/Catalog.h"
#include "platform/object/Object.h"

#include <gtest/gtest.h>

using namespace KVBAdo;
using namespace ADODB;
using namespace kvtest;

namespace {

const QString CR = QStringLiteral("\r\n");

// Every output of BuildSQLStatements.
struct Generated {
    QString selectStatement, insertStatement, updateStatement, deleteStatement;
    QString spSelect, spInsert, spUpdate, spDelete, spAVG, spAVGD, spCOUNT, spCOUNTD, spSUM, spSUMD, spCOUNTSTAR,
        spMIN, spMAX;
    QString selectCode, addNewCode, insertCode, updateCode, deleteCode, countCode, aggregateCode;

    void build(KVADOXUtilities& x, Connection& conn, const QString& table, bool sqlserver, bool embedded,
               kv::Dictionary& used, kv::Dictionary& order, const QString& unicode = "True") {
        x.BuildSQLStatements(&conn, table, table, selectStatement, insertStatement, updateStatement, deleteStatement,
                             spSelect, spInsert, spUpdate, spDelete, spAVG, spAVGD, spCOUNT, spCOUNTD, spSUM, spSUMD,
                             spCOUNTSTAR, spMIN, spMAX, selectCode, addNewCode, insertCode, updateCode, deleteCode,
                             countCode, aggregateCode, sqlserver, embedded, &used, &order, unicode);
    }
};

QString keyCode(const QString& c) {
    return "If params.Exists(\"" + c + "\") Then" + CR + "adouti.AddVBParam cmd, \"" + c + "\", params(\"" + c +
           "\")" + CR + "End If";
}

QString fieldCode(const QString& c) { return "adouti.AddParam cmd, rs.fields(\"" + c + "\")"; }

// The attributes text that MakeADOAddFieldCode writes for a column of the table.
QString attributesOf(Connection& conn, const QString& table, const QString& column) {
    ADOX::Catalog catalog;
    catalog.setActiveConnection(std::shared_ptr<Connection>(&conn, [](Connection*) {}));
    const int attr = catalog.Tables()->table(kv::Variant(table))->Columns()->column(kv::Variant(column))->Attributes();
    QStringList parts;
    if (attr & 1) parts << "adFldFixed";
    if (attr & 2) parts << "adFldIsNullable";
    return parts.isEmpty() ? QString() : "," + parts.join(" + ");
}

}  // namespace

TEST(Generator, ProcedureNames) {
    KVADOXUtilities x;
    const std::tuple<int, bool, QString> cases[] = {
        {kvdisum, true, "at_Kunden_SUMD"}, {kvdisum, false, "at_Kunden_SUM"}, {kvdiAvg, true, "at_Kunden_AVGD"},
        {kvdimin, false, "at_Kunden_MIN"}, {kvdimax, false, "at_Kunden_MAX"}, {kvdicount, true, "at_Kunden_COUNTD"},
        {9, false, "at_Kunden"},           {0, true, "at_KundenD"},
    };
    for (const auto& [agg, distinct, name] : cases) EXPECT_EQ(x.GetSPName("Kunden", agg, distinct), name);

    QString s, i, u, d, c;
    EXPECT_TRUE(x.GetProcedureNames("Kunden", s, i, u, d, c).isEmpty());
    EXPECT_EQ(QStringList({s, i, u, d, c}),
              QStringList({"at_Kunden_s", "at_Kunden_i", "at_Kunden_u", "at_Kunden_d", "at_Kunden_cnt"}));
}

TEST(Generator, ValuePlaceholders) {
    KVADOXUtilities x;
    const std::tuple<bool, bool, bool, QString> cases[] = {
        {true, true, true, "@Nr"},
        {true, false, false, "@Nr"},
        {false, true, true, "\" & Convert2SQL(params(\"Nr\"), 3) & \""},
        {false, false, true, "\" & Convert2SQL(rs![Nr], 3) & \""},
        {false, true, false, "[pNr]"},
        {false, false, false, "[pNr]"},
    };
    for (const auto& [sqlserver, wherepart, embedded, text] : cases)
        EXPECT_EQ(x.MakeParameter(adInteger, "Nr", sqlserver, wherepart, embedded).toString(), text);
}

TEST(Generator, ProgramLines) {
    KVADOXUtilities x;
    EXPECT_EQ(x.MakeADOParameterCode("Nr", adInteger, 4, true),
              "If params.Exists(\"Nr\") Then\r\nadouti.AddVBParam cmd, \"Nr\", params(\"Nr\")\r\nEnd If");
    EXPECT_EQ(x.MakeADOParameterCode("Name", adVarWChar, 50, false), "adouti.AddParam cmd, rs.fields(\"Name\")");

    const std::tuple<int, int, int, QString> fields[] = {
        {adVarWChar, 50, 2, "rs.Fields.Append \"Name\",202,50,adFldIsNullable"},
        {adInteger, 4, 0, "rs.Fields.Append \"Name\",3,-1"},
        {adInteger, 4, 1, "rs.Fields.Append \"Name\",3,-1,adFldFixed"},
        {adChar, 10, 3, "rs.Fields.Append \"Name\",200,10,adFldFixed + adFldIsNullable"},
        {adWChar, 10, 0, "rs.Fields.Append \"Name\",202,10"},
        {adVarChar, 30, 0, "rs.Fields.Append \"Name\",200,30"},
        {adDate, 8, 2, "rs.Fields.Append \"Name\",7,-1,adFldIsNullable"},
    };
    for (const auto& [type, size, attr, line] : fields) EXPECT_EQ(x.MakeADOAddFieldCode("Name", type, size, attr), line);

    kv::Dictionary none;
    EXPECT_EQ(x.MakeOrderByClause(&none), "");
    auto order = dictionaryOf({{"Name", kv::Variant("ASC")}, {"Nr", kv::Variant("DESC")}});
    EXPECT_EQ(x.MakeOrderByClause(order.get()), " ORDER BY Name ASC,Nr DESC");
}

// The example of the documentation: key Nr, text Name, on the server.
TEST(Generator, ServerProceduresOfTheCustomerTable) {
    ServerDatabase db;
    db.conn().Execute("CREATE TABLE Kunden (Nr INT NOT NULL PRIMARY KEY, Name NVARCHAR(50) NULL)");
    KVADOXUtilities x;
    auto used = dictionaryOf({{"Nr", kv::Variant("WHERE")}, {"Name", kv::Variant("Normal")}});
    kv::Dictionary order;
    Generated g;
    g.build(x, db.conn(), "Kunden", true, false, *used, order);

    const QString K = CR + "(" + CR + "@Nr int" + CR + ")" + CR;
    const QString A = CR + "(" + CR + "@Name nvarchar(50)," + CR + "@Nr int" + CR + ")" + CR;
    const QString where = " FROM Kunden WHERE [Nr]=@Nr";
    EXPECT_EQ(g.spSelect, "CREATE PROCEDURE at_Kunden_s\r\n(\r\n@Nr int\r\n)\r\nAS\r\n"
                          "SELECT [Name],[Nr] FROM Kunden WHERE [Nr]=@Nr\r\nReturn");
    EXPECT_EQ(g.spInsert, "CREATE PROCEDURE at_Kunden_i" + A + "AS" + CR +
                              "INSERT INTO Kunden ([Name],[Nr]) VALUES (@Name,@Nr)" + CR + "Return");
    EXPECT_EQ(g.spUpdate, "CREATE PROCEDURE at_Kunden_u" + A + "AS" + CR +
                              "UPDATE Kunden SET [Name]=@Name WHERE [Nr]=@Nr" + CR + "Return");
    EXPECT_EQ(g.spDelete, "CREATE PROCEDURE at_Kunden_d" + K + "AS" + CR + "DELETE" + where + CR + "Return");
    EXPECT_EQ(g.spAVG, "CREATE PROCEDURE at_Kunden_AVG" + K + "AS" + CR + "SELECT AVG(Name)" + where + CR + "Return");
    EXPECT_EQ(g.spAVGD, "CREATE PROCEDURE at_Kunden_AVGD" + CR + K + "AS" + CR + "SELECT AVG( DISTINCT Name)" + where +
                            CR + "Return");
    EXPECT_EQ(g.spCOUNT, "CREATE PROCEDURE at_Kunden_COUNT" + K + "AS" + CR + "SELECT COUNT(Name)" + where + CR + "Return");
    EXPECT_EQ(g.spCOUNTD,
              "CREATE PROCEDURE at_Kunden_COUNTD" + K + "AS" + CR + "SELECT COUNT( DISTINCT Name)" + where + CR + "Return");
    EXPECT_EQ(g.spSUM, "CREATE PROCEDURE at_Kunden_SUM" + K + "AS" + CR + "SELECT SUM(Name)" + where + CR + "Return");
    EXPECT_EQ(g.spSUMD,
              "CREATE PROCEDURE at_Kunden_SUMD" + K + "AS" + CR + "SELECT SUM( DISTINCT Name)" + where + CR + "Return");
    EXPECT_EQ(g.spMIN, "CREATE PROCEDURE at_Kunden_MIN" + K + "AS" + CR + "SELECT MIN(Name)" + where + CR + "Return");
    EXPECT_EQ(g.spMAX, "CREATE PROCEDURE at_Kunden_MAX" + K + "AS" + CR + "SELECT MAX(Name)" + where + CR + "Return");
    EXPECT_EQ(g.spCOUNTSTAR, "CREATE PROCEDURE at_Kunden_cnt" + K + "AS" + CR + "SELECT COUNT(*)" + where + CR + "Return");

    EXPECT_EQ(g.selectCode, keyCode("Nr"));
    EXPECT_EQ(g.deleteCode, keyCode("Nr"));
    EXPECT_EQ(g.countCode, keyCode("Nr"));
    EXPECT_EQ(g.aggregateCode, keyCode("Nr"));
    EXPECT_EQ(g.insertCode, fieldCode("Name") + CR + fieldCode("Nr"));
    EXPECT_EQ(g.updateCode, fieldCode("Name") + CR + keyCode("Nr"));
    EXPECT_EQ(g.addNewCode, "rs.Fields.Append \"Name\",202,50" + attributesOf(db.conn(), "Kunden", "Name") + CR +
                                "rs.Fields.Append \"Nr\",3,-1" + attributesOf(db.conn(), "Kunden", "Nr"));
    // The four statement arguments receive nothing.
    EXPECT_TRUE(g.selectStatement.isEmpty() && g.insertStatement.isEmpty() && g.updateStatement.isEmpty() &&
                g.deleteStatement.isEmpty());

    // Without unicode the text types are varchar; a second call appends
    // its program lines to the first ones.
    Generated again = g;
    again.build(x, db.conn(), "Kunden", true, false, *used, order, "0");
    EXPECT_TRUE(again.spInsert.contains("@Name varchar(50)"));
    EXPECT_EQ(again.selectCode, keyCode("Nr") + CR + keyCode("Nr"));
    EXPECT_EQ(again.insertCode, g.insertCode + CR + g.insertCode);
}

TEST(Generator, JetStatementsPlainAndEmbedded) {
    JetFile db;
    db.conn().Execute("CREATE TABLE Kunden (Nr INTEGER NOT NULL PRIMARY KEY, Name NVARCHAR(50) NULL)");
    KVADOXUtilities x;
    auto used = dictionaryOf({{"Nr", kv::Variant("where")}, {"Name", kv::Variant("NORMAL")}});
    auto order = dictionaryOf({{"Name", kv::Variant("DESC")}});
    Generated g;
    g.build(x, db.conn(), "Kunden", false, false, *used, *order);
    EXPECT_EQ(g.spSelect, "SELECT [Name],[Nr] FROM Kunden WHERE [Nr]=[pNr] ORDER BY Name DESC;");
    EXPECT_EQ(g.spInsert, "INSERT INTO Kunden ([Name],[Nr]) VALUES ([pName],[pNr]);");
    EXPECT_EQ(g.spUpdate, "UPDATE Kunden SET [Name]=[pName] WHERE [Nr]=[pNr];");
    EXPECT_EQ(g.spDelete, "DELETE FROM Kunden WHERE [Nr]=[pNr];");
    EXPECT_EQ(g.spAVGD, "SELECT AVG( DISTINCT Name) FROM Kunden WHERE [Nr]=[pNr]");
    EXPECT_EQ(g.spMAX, "SELECT MAX(Name) FROM Kunden WHERE [Nr]=[pNr]");
    EXPECT_EQ(g.spCOUNTSTAR, "SELECT COUNT(*) FROM Kunden WHERE [Nr]=[pNr]");

    Generated e;
    g = e;
    g.build(x, db.conn(), "Kunden", false, true, *used, *order);
    EXPECT_EQ(g.spSelect, "SELECT [Name],[Nr] FROM Kunden WHERE [Nr]=\" & Convert2SQL(params(\"Nr\"), 3) & \" ORDER BY "
                          "Name DESC;");
    EXPECT_EQ(g.spUpdate, "UPDATE Kunden SET [Name]=\" & Convert2SQL(rs![Name], 202) & \" WHERE [Nr]=\" & "
                          "Convert2SQL(params(\"Nr\"), 3) & \";");
    EXPECT_EQ(g.spInsert, "INSERT INTO Kunden ([Name],[Nr]) VALUES (\" & Convert2SQL(rs![Name], 202) & \",\" & "
                          "Convert2SQL(rs![Nr], 3) & \");");
}

// Without key columns the condition is empty: the update and the delete
// reach every row of the table.
TEST(Generator, WithoutKeyColumnsUpdateAndDeleteReachEveryRow) {
    JetFile db;
    db.conn().Execute("CREATE TABLE Kunden (Nr INTEGER NOT NULL PRIMARY KEY, Name NVARCHAR(50) NULL)");
    db.conn().Execute("INSERT INTO Kunden VALUES (1, 'eins')");
    db.conn().Execute("INSERT INTO Kunden VALUES (2, 'zwei')");
    KVADOXUtilities x;
    auto used = dictionaryOf({{"Nr", kv::Variant("Normal")}, {"Name", kv::Variant("Normal")}});
    kv::Dictionary order;
    for (const bool sqlserver : {false, true}) {
        Generated g;
        g.build(x, db.conn(), "Kunden", sqlserver, false, *used, order);
        const QString A = CR + "(" + CR + "@Nr int," + CR + "@Name nvarchar(50)" + CR + ")" + CR;
        EXPECT_EQ(g.spUpdate, sqlserver ? "CREATE PROCEDURE at_Kunden_u" + A + "AS" + CR +
                                              "UPDATE Kunden SET [Nr]=@Nr,[Name]=@Name" + CR + "Return"
                                        : QString("UPDATE Kunden SET [Nr]=[pNr],[Name]=[pName];"));
        EXPECT_EQ(g.spDelete,
                  sqlserver ? "CREATE PROCEDURE at_Kunden_d" + CR + "AS" + CR + "DELETE FROM Kunden" + CR + "Return"
                            : QString("DELETE FROM Kunden;"));
        EXPECT_EQ(g.spCOUNTSTAR, sqlserver ? "CREATE PROCEDURE at_Kunden_cnt" + CR + "AS" + CR +
                                                 "SELECT COUNT(*) FROM Kunden" + CR + "Return"
                                           : QString("SELECT COUNT(*) FROM Kunden"));
        EXPECT_TRUE(g.spSelect.contains("SELECT [Nr],[Name] FROM Kunden")) << g.spSelect.toStdString();
        EXPECT_FALSE(g.spSelect.contains("WHERE"));
        if (!sqlserver) {
            db.conn().Execute(g.spDelete);
            EXPECT_EQ(db.conn().Execute("SELECT COUNT(*) FROM Kunden")->value(0).toLong(), 0);
        }
    }
}

TEST(Generator, KeyOnlyAndSkippedColumns) {
    ServerDatabase db;
    db.conn().Execute("CREATE TABLE Kunden (Nr INT NOT NULL PRIMARY KEY, Name NVARCHAR(50) NULL, Preis FLOAT NULL)");
    KVADOXUtilities x;
    // "Preis" has another role: no statement part, but an aggregate column.
    auto used = dictionaryOf({{"Nr", kv::Variant("WHERE")}, {"Preis", kv::Variant("Summe")}});
    kv::Dictionary order;
    Generated g;
    g.build(x, db.conn(), "Kunden", true, false, *used, order);
    EXPECT_EQ(g.spUpdate, "CREATE PROCEDURE at_Kunden_u" + CR + "(" + CR + "@Nr int" + CR + ")" + CR + "AS" + CR +
                              "UPDATE Kunden SET  WHERE [Nr]=@Nr" + CR + "Return");
    EXPECT_TRUE(g.spSUM.contains("SELECT SUM(Preis) FROM Kunden WHERE [Nr]=@Nr")) << g.spSUM.toStdString();
    EXPECT_TRUE(g.spSelect.contains("SELECT [Nr] FROM Kunden")) << g.spSelect.toStdString();
}

TEST(Generator, BadInputs) {
    JetFile db;
    db.conn().Execute("CREATE TABLE Kunden (Nr INTEGER NOT NULL PRIMARY KEY, Name NVARCHAR(50) NULL)");
    KVADOXUtilities x;
    kv::Dictionary order;
    auto used = dictionaryOf({{"Name", kv::Variant("Normal")}, {"Fehlt", kv::Variant("Normal")}});

    // A unicode text that is no Boolean fails before any output is written.
    Generated g;
    g.selectCode = "vorher";
    EXPECT_COM_ERROR(g.build(x, db.conn(), "Kunden", true, false, *used, order, "vielleicht"), kv::rt::TypeMismatch);
    EXPECT_EQ(g.selectCode, "vorher");
    EXPECT_TRUE(g.insertCode.isEmpty());

    // A column the table does not have: what was written stays.
    EXPECT_ANY_THROW(g.build(x, db.conn(), "Kunden", true, false, *used, order));
    EXPECT_EQ(g.insertCode, fieldCode("Name"));
    EXPECT_TRUE(g.spSelect.isEmpty());

    EXPECT_ANY_THROW(g.build(x, db.conn(), "Fehlt", true, false, *used, order));
}

// The host calls the generator late-bound with its 32 arguments; the
// by-reference outputs come back in the argument list.
TEST(Generator, LateBoundWithAllArguments) {
    JetFile db;
    db.conn().Execute("CREATE TABLE Kunden (Nr INTEGER NOT NULL PRIMARY KEY, Name NVARCHAR(50) NULL)");
    const kv::ObjectRef x = kv::createObject("KVBAdo.KVADOXUtilities");
    auto used = dictionaryOf({{"Nr", kv::Variant("WHERE")}, {"Name", kv::Variant("Normal")}});
    auto order = std::make_shared<kv::Dictionary>();
    QVector<kv::Variant> args(32, kv::Variant(""));
    args[0] = kv::Variant(kv::ObjectRef(db.connPtr()));
    args[1] = kv::Variant("Kunden");
    args[2] = kv::Variant("Kunden");
    args[27] = kv::Variant(false);
    args[28] = kv::Variant(false);
    args[29] = kv::Variant(kv::ObjectRef(used));
    args[30] = kv::Variant(kv::ObjectRef(order));
    args[31] = kv::Variant(true);
    EXPECT_EQ(kv::invoke(x.get(), "BuildSQLStatements", kv::vbMethod, args).toString(), "");
    EXPECT_EQ(args[7].toString(), "SELECT [Name],[Nr] FROM Kunden WHERE [Nr]=[pNr];");
    EXPECT_EQ(args[10].toString(), "DELETE FROM Kunden WHERE [Nr]=[pNr];");
    EXPECT_EQ(args[20].toString(), keyCode("Nr"));
}
