// The type of each computed result column as the dialect gives it, on both
// providers, through each reader: the field of a query (Type, Precision,
// NumericScale, the Variant type of its value and its text under German
// settings), the same expression as a view's column (read by a query and by
// "*"), and ADOX's column of that view. Money and decimals stay exact once
// computed.
//
// The fixture: ten rows of K with M = 0.1 (money / CURRENCY), Q = 3, P = 1.10
// (decimal(10,2)), Nr 1 to 10, D from 2 Jan 2024 10:30 on a day apart, T 'ab'.
#include "platform/ado/AdoEnums.h"
#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Parameter.h"
#include "platform/ado/Recordset.h"
#include "platform/adox/Catalog.h"
#include "support/DbFixture.h"
#include "support/ProviderDb.h"
#include "support/TestSupport.h"

using namespace ADODB;

namespace {

using Db = kvtest::ProviderDb;

std::unique_ptr<Db> openK(bool jet) {
    auto db = kvtest::openProviderDb(jet, QStringLiteral("Typen"));
    db->conn->Execute(jet ? QStringLiteral("CREATE TABLE K (Nr LONG, M CURRENCY, Q LONG, P DECIMAL(10,2), D DATETIME, "
                                           "F DOUBLE, T TEXT(5))")
                          : QStringLiteral("CREATE TABLE K (Nr int, M money, Q int, P decimal(10,2), D datetime, "
                                           "F float, T varchar(5))"));
    for (int n = 1; n <= 10; ++n)
        db->conn->Execute(QStringLiteral("INSERT INTO K VALUES (%1, 0.1, 3, 1.1, %2, 0.5, 'ab')")
                              .arg(n)
                              .arg(jet ? QStringLiteral("#1/%1/2024 10:30#").arg(n + 1)
                                       : QStringLiteral("'202401%1 10:30'").arg(n + 1, 2, 10, QLatin1Char('0'))));
    return db;
}

enum Where { Both, JetOnly, ServerOnly };

struct TypeRow {
    Where where;
    const char* expression;  // a result column over K (one row: WHERE Nr = 1 unless `whole`)
    bool whole;              // over all ten rows (an aggregate)
    int adoType;
    int precision;  // checked for decimals (adNumeric)
    int scale;
    const char* typeName;  // TypeName of the value
    const char* text;      // CStr of the value (German settings)
};

void checkField(const std::shared_ptr<Field>& f, const TypeRow& row, const std::string& where) {
    EXPECT_EQ(f->Type(), row.adoType) << where;
    if (row.adoType == adNumeric) {
        EXPECT_EQ(f->Precision(), row.precision) << where;
        EXPECT_EQ(f->NumericScale(), row.scale) << where;
    }
    const kv::Variant v = f->Value();
    EXPECT_EQ(v.typeName().toStdString(), row.typeName) << where;
    EXPECT_EQ(v.toString().toStdString(), row.text) << where;
}

void checkRows(bool jet, const std::vector<TypeRow>& rows) {
    auto db = openK(jet);
    int n = 0;
    for (const TypeRow& row : rows) {
        if ((row.where == JetOnly && !jet) || (row.where == ServerOnly && jet)) continue;
        const QString select =
            QStringLiteral("SELECT %1 AS X FROM K%2")
                .arg(QLatin1String(row.expression), row.whole ? QString() : QStringLiteral(" WHERE Nr = 1"));
        const std::string where = std::string(jet ? "Jet: " : "T-SQL: ") + row.expression;
        auto rs = db->conn->Execute(select);
        checkField(rs->Fields()->at(0), row, where);
        rs->Close();
        // the same as a view's column, by name and by "*", and as ADOX reads it
        const QString view = QStringLiteral("V%1").arg(++n);
        db->conn->Execute(QStringLiteral("CREATE VIEW %1 AS %2").arg(view, select));
        for (const QString& query :
             {QStringLiteral("SELECT X FROM %1").arg(view), QStringLiteral("SELECT * FROM %1").arg(view)}) {
            rs = db->conn->Execute(query);
            checkField(rs->Fields()->at(0), row, where + " (" + query.toStdString() + ")");
            rs->Close();
        }
        ADOX::Catalog cat;
        cat.setActiveConnection(db->conn);
        auto column = cat.Tables()->table(kv::Variant(view))->Columns()->column(kv::Variant("X"));
        EXPECT_EQ(column->Type(), row.adoType) << where << " (ADOX)";
        if (row.adoType == adNumeric) {
            EXPECT_EQ(column->Precision(), row.precision) << where << " (ADOX)";
            EXPECT_EQ(column->NumericScale(), row.scale) << where << " (ADOX)";
        }
    }
}

}  // namespace

// Money: Currency once computed, exact to four places (SUM, AVG, MIN, MAX, +, -,
// times a whole number, ISNULL / Nz, CASE / IIf); beside a float a float.
TEST(SqlExpressionTypes, MoneyStaysCurrencyAndExact) {
    const std::vector<TypeRow> rows = {
        {Both, "M", false, adCurrency, 0, 0, "Currency", "0,1"},
        {Both, "SUM(M)", true, adCurrency, 0, 0, "Currency", "1"},
        {Both, "SUM(M) - 1", true, adCurrency, 0, 0, "Currency", "0"},
        {Both, "AVG(M)", true, adCurrency, 0, 0, "Currency", "0,1"},
        {Both, "MIN(M)", true, adCurrency, 0, 0, "Currency", "0,1"},
        {Both, "MAX(M)", true, adCurrency, 0, 0, "Currency", "0,1"},
        {Both, "M * Q", false, adCurrency, 0, 0, "Currency", "0,3"},
        {Both, "M * Nr", false, adCurrency, 0, 0, "Currency", "0,1"},
        {Both, "SUM(M * Q)", true, adCurrency, 0, 0, "Currency", "3"},
        {Both, "M + M + M", false, adCurrency, 0, 0, "Currency", "0,3"},
        {Both, "M - 1", false, adCurrency, 0, 0, "Currency", "-0,9"},
        {Both, "M * F", false, adDouble, 0, 0, "Double", "0,05"},
        {ServerOnly, "ISNULL(M, 0)", false, adCurrency, 0, 0, "Currency", "0,1"},
        {ServerOnly, "ISNULL(SUM(M), 0)", true, adCurrency, 0, 0, "Currency", "1"},
        {ServerOnly, "CASE WHEN Nr = 1 THEN M * Q ELSE 0 END", false, adCurrency, 0, 0, "Currency", "0,3"},
        {ServerOnly, "M / 4", false, adCurrency, 0, 0, "Currency", "0,025"},
        {ServerOnly, "SUM(M) / 3", true, adCurrency, 0, 0, "Currency", "0,3333"},
        {ServerOnly, "(M * 10) / 4", false, adCurrency, 0, 0, "Currency", "0,25"},
        {ServerOnly, "(SELECT SUM(M) FROM K)", false, adCurrency, 0, 0, "Currency", "1"},
        {JetOnly, "Nz(M, 0)", false, adCurrency, 0, 0, "Currency", "0,1"},
        {JetOnly, "IIf(Nr = 1, M * Q, 0)", false, adCurrency, 0, 0, "Currency", "0,3"},
        {JetOnly, "M / 4", false, adDouble, 0, 0, "Double", "0,025"},
    };
    checkRows(false, rows);
    checkRows(true, rows);
}

// A money total compared: "debit minus credit = 0" holds.
TEST(SqlExpressionTypes, MoneyComparesExactly) {
    for (bool jet : {false, true}) {
        auto db = openK(jet);
        const auto count = [&](const QString& sql) {
            return db->conn->Execute(sql)->Fields()->at(0)->Value().toLong();
        };
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM K WHERE M * Q = 0.3")), 10) << jet;
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM (SELECT Q FROM K GROUP BY Q HAVING SUM(M) = 1) AS G")), 1)
            << jet;
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM K WHERE (SELECT SUM(M) FROM K) - 1 = 0")), 10) << jet;
    }
}

// decimal(p,s): its precision and scale carried as T-SQL combines them.
TEST(SqlExpressionTypes, DecimalsCarryPrecisionAndScale) {
    const std::vector<TypeRow> rows = {
        {ServerOnly, "P", false, adNumeric, 10, 2, "Decimal", "1,1"},
        {ServerOnly, "P * 2", false, adNumeric, 21, 2, "Decimal", "2,2"},
        {ServerOnly, "P * Q", false, adNumeric, 21, 2, "Decimal", "3,3"},
        {ServerOnly, "(P * 10) / 4", false, adNumeric, 32, 13, "Decimal", "2,75"},
        {ServerOnly, "P + P", false, adNumeric, 11, 2, "Decimal", "2,2"},
        {ServerOnly, "P * P", false, adNumeric, 21, 4, "Decimal", "1,21"},
        {ServerOnly, "ISNULL(P, 0)", false, adNumeric, 10, 2, "Decimal", "1,1"},
        {ServerOnly, "SUM(P)", true, adNumeric, 38, 2, "Decimal", "11"},
        {ServerOnly, "AVG(P)", true, adNumeric, 38, 6, "Decimal", "1,1"},
        {ServerOnly, "MAX(P)", true, adNumeric, 10, 2, "Decimal", "1,1"},
        {ServerOnly, "P * M", false, adNumeric, 30, 6, "Decimal", "0,11"},
        {ServerOnly, "CAST(Q AS decimal(5,2))", false, adNumeric, 5, 2, "Decimal", "3"},
        {JetOnly, "P", false, adNumeric, 10, 2, "Decimal", "1,1"},
        {JetOnly, "MAX(P)", true, adNumeric, 10, 2, "Decimal", "1,1"},
        {JetOnly, "P * 2", false, adNumeric, 21, 2, "Decimal", "2,2"},
        {JetOnly, "P * 0.5", false, adDouble, 0, 0, "Double", "0,55"},
    };
    checkRows(false, rows);
    checkRows(true, rows);
}

// MIN and MAX keep their argument's type: dates stay dates (also through
// GROUP BY, ISNULL and arithmetic of days).
TEST(SqlExpressionTypes, MinAndMaxKeepTheirArgumentsType) {
    const std::vector<TypeRow> rows = {
        {ServerOnly, "MAX(D)", true, adDBTimeStamp, 0, 0, "Date", "11.01.2024 10:30:00"},
        {ServerOnly, "MIN(D)", true, adDBTimeStamp, 0, 0, "Date", "02.01.2024 10:30:00"},
        {ServerOnly, "ISNULL(MAX(D), GETDATE())", true, adDBTimeStamp, 0, 0, "Date", "11.01.2024 10:30:00"},
        {ServerOnly, "MAX(D) + 1", true, adDBTimeStamp, 0, 0, "Date", "12.01.2024 10:30:00"},
        {ServerOnly, "MAX(Q)", true, adInteger, 0, 0, "Long", "3"},
        {ServerOnly, "MAX(T)", true, adVarChar, 0, 0, "String", "ab"},
        {ServerOnly, "COUNT(*)", true, adInteger, 0, 0, "Long", "10"},
        {JetOnly, "MAX(D)", true, adDate, 0, 0, "Date", "11.01.2024 10:30:00"},
        {JetOnly, "MIN(D)", true, adDate, 0, 0, "Date", "02.01.2024 10:30:00"},
        {JetOnly, "Nz(MAX(D), Now())", true, adDate, 0, 0, "Date", "11.01.2024 10:30:00"},
        {JetOnly, "MAX(Q)", true, adInteger, 0, 0, "Long", "3"},
    };
    checkRows(false, rows);
    checkRows(true, rows);
}

// A view's computed columns: the type their expression gives.
TEST(SqlExpressionTypes, ViewColumnsKeepTheirExpressionsType) {
    const std::vector<TypeRow> rows = {
        {ServerOnly, "DATEADD(day, 1, D)", false, adDBTimeStamp, 0, 0, "Date", "03.01.2024 10:30:00"},
        {ServerOnly, "CAST(Q AS varchar(5))", false, adVarChar, 0, 0, "String", "3"},
        {ServerOnly, "CAST(F AS real)", false, adSingle, 0, 0, "Single", "0,5"},
        {ServerOnly, "Q * 2", false, adInteger, 0, 0, "Long", "6"},
        {ServerOnly, "Q / 2", false, adInteger, 0, 0, "Long", "1"},
        {ServerOnly, "F * 2", false, adDouble, 0, 0, "Double", "1"},
        {JetOnly, "CDate(D)", false, adDate, 0, 0, "Date", "02.01.2024 10:30:00"},
        {JetOnly, "D + 1", false, adDate, 0, 0, "Date", "03.01.2024 10:30:00"},
        {JetOnly, "CCur(Q)", false, adCurrency, 0, 0, "Currency", "3"},
        {JetOnly, "Q / 2", false, adDouble, 0, 0, "Double", "1,5"},
    };
    checkRows(false, rows);
    checkRows(true, rows);
}

// A date computed by MIN, MAX or a subquery converts as a date: T-SQL
// counts its days from 1 Jan 1900 (CAST(d AS int) rounds to the nearest day).
TEST(SqlExpressionTypes, AComputedDateConvertsAsADate) {
    const std::vector<TypeRow> rows = {
        {ServerOnly, "CAST(MAX(D) AS float)", true, adDouble, 0, 0, "Double", "45300,4375"},
        {ServerOnly, "CAST(D AS float)", false, adDouble, 0, 0, "Double", "45291,4375"},
        {ServerOnly, "CAST((SELECT MIN(D) FROM K) AS int)", false, adInteger, 0, 0, "Long", "45291"},
        {ServerOnly, "CONVERT(varchar(10), MAX(D), 104)", true, adVarChar, 0, 0, "String", "11.01.2024"},
        {JetOnly, "CDbl(MAX(D))", true, adDouble, 0, 0, "Double", "45302,4375"},
    };
    checkRows(false, rows);
    checkRows(true, rows);
}

// A uniqueidentifier made text is its 36 characters without braces.
TEST(SqlExpressionTypes, AGuidAsTextHasNoBraces) {
    auto db = kvtest::openProviderDb(false, QStringLiteral("Guids"));
    db->conn->Execute(QStringLiteral("CREATE TABLE G (id uniqueidentifier, s varchar(36))"));
    db->conn->Execute(QStringLiteral("INSERT INTO G (id) VALUES ('6f9619ff-8b86-d011-b42d-00c04fc964ff')"));
    const struct {
        const char* expression;
        const char* text;
    } rows[] = {
        {"CAST(id AS varchar(36))", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
        {"CONVERT(nvarchar(50), id)", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
        {"CAST(id AS char(8))", "6F9619FF"},
        {"LEN(id)", "36"},
        {"CAST(id AS uniqueidentifier)", "{6F9619FF-8B86-D011-B42D-00C04FC964FF}"},
        {"id", "{6F9619FF-8B86-D011-B42D-00C04FC964FF}"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(db->conn->Execute(QStringLiteral("SELECT %1 FROM G").arg(QLatin1String(row.expression)))
                      ->Fields()
                      ->at(0)
                      ->Value()
                      .toString()
                      .toStdString(),
                  row.text)
            << row.expression;
}

namespace {

// Writes `value` into D of a new row of Z through `path`: "parameter" (an
// INSERT with a parameter), "addnew", "edit" (a row there changed),
// "batch" (UpdateBatch).
void writeDate(const std::shared_ptr<Connection>& conn, const QString& path, const kv::Variant& value) {
    conn->Execute(QStringLiteral("DELETE FROM Z"));
    if (path == QLatin1String("parameter")) {
        auto cmd = std::make_shared<Command>();
        cmd->setActiveConnection(conn);
        cmd->setCommandText(QStringLiteral("INSERT INTO Z (Nr, D) VALUES (1, ?)"));
        cmd->Parameters()->Append(
            cmd->createParameter(QString(), value.isString() ? adVarChar : adDBTimeStamp, adParamInput, 40, value));
        cmd->Execute();
        return;
    }
    if (path == QLatin1String("edit")) conn->Execute(QStringLiteral("INSERT INTO Z (Nr) VALUES (1)"));
    auto rs = std::make_shared<Recordset>();
    rs->setCursorLocation(adUseClient);
    const bool batch = path == QLatin1String("batch");
    rs->Open(QStringLiteral("SELECT Nr, D FROM Z"), conn, adOpenStatic,
             batch ? adLockBatchOptimistic : adLockOptimistic);
    if (path != QLatin1String("edit")) {
        rs->AddNew();
        rs->setValue(kv::Variant("Nr"), kv::Variant(int32_t(1)));
    }
    rs->setValue(kv::Variant("D"), value);
    if (batch) rs->UpdateBatch();
    else rs->Update();
}

}  // namespace

// A date text given to a parameter or a field keeps its milliseconds to
// 1/300 s, as the server's SQL does; a date before 1753 is refused on every
// path of the server (Jet keeps it).
TEST(SqlExpressionTypes, DateWritesFollowTheServersDatetime) {
    const struct {
        const char* text;
        const char* stored;  // CONVERT(varchar, D, 121)
    } texts[] = {
        {"2024-03-07 10:00:00.500", "2024-03-07 10:00:00.500"},
        {"2024-03-07 23:59:59.999", "2024-03-08 00:00:00.000"},
        {"2024-03-07 10:00:00.002", "2024-03-07 10:00:00.003"},
        {"20240307 10:00", "2024-03-07 10:00:00.000"},
    };
    auto db = kvtest::openProviderDb(false, QStringLiteral("Datumswerte"));
    db->conn->Execute(QStringLiteral("CREATE TABLE Z (Nr int PRIMARY KEY, D datetime)"));
    for (const char* path : {"parameter", "addnew", "edit", "batch"}) {
        for (const auto& t : texts) {
            writeDate(db->conn, QLatin1String(path), kv::Variant(QLatin1String(t.text)));
            EXPECT_EQ(db->conn->Execute(QStringLiteral("SELECT CONVERT(varchar(23), D, 121) FROM Z"))
                          ->Fields()
                          ->at(0)
                          ->Value()
                          .toString()
                          .toStdString(),
                      t.stored)
                << path << " " << t.text;
        }
        // before 1753: refused, nothing written
        const kv::Variant old = kv::Variant::date(kv::Variant(QStringLiteral("01.01.1600")).toDate());
        SCOPED_TRACE(path);
        EXPECT_COM_ERROR(writeDate(db->conn, QLatin1String(path), old), int32_t(0x80040E57));
        EXPECT_EQ(db->conn->Execute(QStringLiteral("SELECT COUNT(*) FROM Z WHERE D IS NOT NULL"))->value(0).toLong(), 0)
            << path;
        // the first day of the range
        writeDate(db->conn, QLatin1String(path),
                  kv::Variant::date(kv::Variant(QStringLiteral("01.01.1753 12:00")).toDate()));
        EXPECT_EQ(db->conn->Execute(QStringLiteral("SELECT CONVERT(varchar(23), D, 121) FROM Z"))->value(0).toString(),
                  QStringLiteral("1753-01-01 12:00:00.000"))
            << path;
    }
    // Jet's dates begin in the year 100
    auto jet = kvtest::openProviderDb(true, QStringLiteral("Datumswerte"));
    jet->conn->Execute(QStringLiteral("CREATE TABLE Z (Nr LONG PRIMARY KEY, D DATETIME)"));
    for (const char* path : {"parameter", "addnew", "edit", "batch"}) {
        writeDate(jet->conn, QLatin1String(path),
                  kv::Variant::date(kv::Variant(QStringLiteral("01.01.1600")).toDate()));
        EXPECT_EQ(jet->conn->Execute(QStringLiteral("SELECT Year(D) FROM Z"))->value(0).toLong(), 1600) << path;
    }
}

// ALTER COLUMN into a date type reads each text as the column's dates are
// written (a smalldatetime to the minute), so that it compares as a date; a
// text that is no date fails as a write of it does, and nothing changes.
TEST(SqlExpressionTypes, AlterColumnMakesTextsDates) {
    const struct {
        bool jet;
        const char* type;
        const char* text;
        const char* shown;  // CStr of the value read
    } rows[] = {
        {false, "datetime", "2024-03-05 10:00", "05.03.2024 10:00:00"},
        {false, "datetime", "20240305 10:00:40", "05.03.2024 10:00:40"},
        {false, "smalldatetime", "2024-03-05 10:00:40", "05.03.2024 10:01:00"},
        {true, "DATETIME", "2024-03-05 10:00", "05.03.2024 10:00:00"},
        {true, "DATETIME", "05.03.2024", "05.03.2024"},
    };
    for (const auto& row : rows) {
        auto db = kvtest::openProviderDb(row.jet, QStringLiteral("Umbau"));
        db->conn->Execute(row.jet ? QStringLiteral("CREATE TABLE A (Nr LONG, d TEXT(30))")
                                  : QStringLiteral("CREATE TABLE A (Nr int, d varchar(30))"));
        db->conn->Execute(QStringLiteral("INSERT INTO A VALUES (1, '%1')").arg(QLatin1String(row.text)));
        db->conn->Execute(QStringLiteral("ALTER TABLE A ALTER COLUMN d %1").arg(QLatin1String(row.type)));
        const std::string where = std::string(row.type) + " " + row.text;
        EXPECT_EQ(db->conn->Execute(QStringLiteral("SELECT d FROM A"))->value(0).toString().toStdString(), row.shown)
            << where;
        EXPECT_EQ(db->conn->Execute(QStringLiteral("SELECT COUNT(*) FROM A WHERE d < '2024-03-06'"))->value(0).toLong(),
                  1)
            << where;
        EXPECT_EQ(db->conn->Execute(QStringLiteral("SELECT COUNT(*) FROM A WHERE d > '2024-03-04'"))->value(0).toLong(),
                  1)
            << where;
    }
    for (bool jet : {false, true}) {
        auto db = kvtest::openProviderDb(jet, QStringLiteral("Umbau"));
        db->conn->Execute(jet ? QStringLiteral("CREATE TABLE A (Nr LONG, d TEXT(30))")
                              : QStringLiteral("CREATE TABLE A (Nr int, d varchar(30))"));
        db->conn->Execute(QStringLiteral("INSERT INTO A VALUES (1, 'morgen')"));
        EXPECT_COM_ERROR(db->conn->Execute(QStringLiteral("ALTER TABLE A ALTER COLUMN d DATETIME")),
                         int32_t(0x80040E07));
        EXPECT_EQ(db->conn->Execute(QStringLiteral("SELECT d FROM A"))->value(0).toString(), QStringLiteral("morgen"));
    }
}
