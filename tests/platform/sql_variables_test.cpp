// T-SQL variables and procedure parameters hold values as declared: an
// assignment (DECLARE ... =, SET, SELECT @v =, an OUTPUT parameter, the
// value a call passes) converts into the declared type as CAST does, by the
// rules of the layer's own columns: whole numbers cut their fraction,
// decimals and money round to their scale, a value beyond the range is
// refused, texts are cut at their length in UTF-16 units (never inside a
// pair).
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "support/ProviderDb.h"

using namespace ADODB;

namespace {

class Variables : public ::testing::Test {
protected:
    void SetUp() override {
        db = kvtest::openProviderDb(false, "variablen");
        conn = db->conn;
    }
    // The first value of the batch's rows as text, or "error" when it raises.
    QString value(const QString& batch) {
        try {
            return conn->Execute(batch)->value(0).toString();
        } catch (const kv::ComError&) {
            return QStringLiteral("error");
        }
    }
    std::unique_ptr<kvtest::ProviderDb> db;
    std::shared_ptr<Connection> conn;
};

}  // namespace

TEST_F(Variables, AssignmentsConvertIntoTheDeclaredType) {
    const QString face = QStringLiteral("\U0001F600");
    const struct Case {
        QString batch;
        QString expected;
    } cases[] = {
        {"DECLARE @i int SET @i = 2.7 SELECT @i", "2"},
        {"DECLARE @i int SET @i = -2.7 SELECT @i", "-2"},
        {"DECLARE @i int = 2.7 SELECT @i", "2"},
        {"DECLARE @i int SELECT @i = 9.99 SELECT @i", "9"},
        {"DECLARE @i int SET @i = '12' SELECT @i", "12"},
        {"DECLARE @i int SET @i = 5 SET @i = @i / 2.0 SELECT @i", "2"},
        {"DECLARE @t tinyint SET @t = 300 SELECT @t", "error"},
        {"DECLARE @s smallint SET @s = 40000 SELECT @s", "error"},
        {"DECLARE @b bit SET @b = 5 SELECT @b", "1"},
        {"DECLARE @d decimal(5,2) SET @d = 1.005 SELECT @d * 100", "101"},
        {"DECLARE @d decimal(5,2) SET @d = -1.005 SELECT @d * 100", "-101"},
        {"DECLARE @d decimal(5,2) SET @d = 12345.6 SELECT @d", "error"},
        {"DECLARE @m money SET @m = 1.23456 SELECT @m * 10000", "12346"},
        {"DECLARE @s nvarchar(3) SET @s = 'abcdef' SELECT @s", "abc"},
        {"DECLARE @s varchar(3) SET @s = 'abcdef' SELECT @s", "abc"},
        {"DECLARE @s nvarchar(3) SELECT @s = N'wxyz' SELECT @s", "wxy"},
        {"DECLARE @s nvarchar(3) SET @s = N'a" + face + "b' SELECT @s", "a" + face},
        {"DECLARE @s nvarchar(3) SET @s = N'a" + face + "b' SELECT LEN(@s)", "3"},
        {"DECLARE @s nvarchar(2) SET @s = N'a" + face + "' SELECT LEN(@s)", "1"},
        {"DECLARE @s nvarchar(10) SET @s = N'abc' SELECT @s", "abc"},
        {"DECLARE @s nvarchar(3) SET @s = NULL SELECT COALESCE(@s, 'leer')", "leer"},
        // a number too long for the text: as CAST (8115)
        {"DECLARE @s nvarchar(3) SET @s = 12345 SELECT @s", "error"},
        {"DECLARE @s nvarchar(3) SET @s = 123 SELECT @s", "123"},
    };
    for (const Case& c : cases) EXPECT_EQ(value(c.batch), c.expected) << c.batch.toStdString();
}

TEST_F(Variables, ProcedureParametersTakeTheirValuesAsDeclared) {
    conn->Execute("CREATE PROCEDURE echo_text @p nvarchar(3) AS SELECT @p");
    conn->Execute("CREATE PROCEDURE echo_int @p int AS SELECT @p");
    conn->Execute("CREATE PROCEDURE out_int @p int OUTPUT AS SET @p = 7.9");
    conn->Execute("CREATE PROCEDURE echo_default @p nvarchar(2) = N'abc' AS SELECT @p");
    const struct Case {
        const char* batch;
        const char* expected;
    } cases[] = {
        {"EXEC echo_text N'abcd'", "abc"},
        {"EXEC echo_text @p = N'wxyz'", "wxy"},
        {"EXEC echo_int 2.7", "2"},
        {"EXEC echo_int '41'", "41"},
        {"DECLARE @r int EXEC out_int @r OUTPUT SELECT @r", "7"},
        {"DECLARE @r tinyint EXEC out_int @r OUTPUT SELECT @r", "7"},
        {"EXEC echo_default", "ab"},
    };
    for (const Case& c : cases) EXPECT_EQ(value(c.batch), c.expected) << c.batch;
}
