// Week numbers and Format as SQL sees them, on a Jet file and on a local
// server database: both dialects count weeks as the runtime does.
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "support/DbFixture.h"
#include "support/TestSupport.h"

using namespace ADODB;

namespace {

kv::Variant scalar(Connection& conn, const QString& sql) { return conn.Execute(sql)->value(0); }

}  // namespace

TEST(SqlWeeks, JetDatePartCountsWeeksFromSundayWithTheFirstOfJanuary) {
    kvtest::TempDir dir;
    auto conn = kvtest::createJetDatabase(dir.file(QStringLiteral("wochen.mdb")));
    struct Case {
        const char* expr;
        int week;
    } cases[] = {
        {"DatePart('ww', #1/1/2005#)", 1},   // a Saturday: week 1, not ISO week 53
        {"DatePart('ww', #1/2/2005#)", 2},   // Sunday begins week 2
        {"DatePart('ww', #12/31/2003#)", 53},
        {"DatePart('ww', #1/1/2005#, 2, 2)", 53},  // Monday and four days: ISO, the last week of 2004
        {"DatePart('ww', #1/3/2005#, 2, 2)", 1},
        {"DatePart('ww', #1/9/2005#, 2, 3)", 1},   // Monday and the first full week
        {"DatePart('ww', #1/10/2005#, 2, 3)", 2},
        {"DatePart('ww', #1/2/2005#, 2)", 1},      // Monday weeks, week of 1 January
        {"DatePart('w', #1/2/2005#)", 1},          // Sunday
        {"DatePart('w', #1/2/2005#, 2)", 7},       // Sunday when weeks begin on Monday
        {"DatePart('yyyy', #1/2/2005#)", 2005},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scalar(*conn, QStringLiteral("SELECT ") + QString::fromLatin1(c.expr)).toLong(), c.week) << c.expr;
    EXPECT_ANY_THROW(conn->Execute(QStringLiteral("SELECT DatePart('ww', #1/1/2005#, 9)")));
    // Format reaches SQL as the runtime's own.
    EXPECT_EQ(scalar(*conn, QStringLiteral("SELECT Format(#1/1/2005#, 'ww')")).toString(), QStringLiteral("1"));
    EXPECT_EQ(scalar(*conn, QStringLiteral("SELECT Format(1234567, 'Standard')")).toString(),
              QStringLiteral("1.234.567,00"));
    EXPECT_EQ(scalar(*conn, QStringLiteral("SELECT Format(1234567, 'Currency')")).toString(),
              QStringLiteral("1.234.567,00 €"));
    EXPECT_EQ(scalar(*conn, QStringLiteral("SELECT Format(12.5, '0.00E+00')")).toString(), QStringLiteral("1,25E+01"));
    // Letters of a named or number pattern are no date tokens: the number stays a number.
    EXPECT_EQ(scalar(*conn, QStringLiteral("SELECT Format(2, '0 \"Stunden\"')")).toString(), QStringLiteral("2 Stunden"));
    EXPECT_EQ(scalar(*conn, QStringLiteral("SELECT Format(0, 'Yes/No')")).toString(), QStringLiteral("No"));
    EXPECT_EQ(scalar(*conn, QStringLiteral("SELECT Format(38353, 'Short Date')")).toString(), QStringLiteral("01.01.2005"));
    EXPECT_EQ(scalar(*conn, QStringLiteral("SELECT Format('abc', '>')")).toString(), QStringLiteral("ABC"));
}

TEST(SqlWeeks, ServerDatePartWeekMatchesJet) {
    kvtest::ServerFixture server;
    auto conn = server.createDatabase(QStringLiteral("Wochen"));
    EXPECT_EQ(scalar(*conn, QStringLiteral("SELECT DATEPART(wk, '2005-01-01')")).toLong(), 1);
    EXPECT_EQ(scalar(*conn, QStringLiteral("SELECT DATEPART(week, '2005-01-02')")).toLong(), 2);
    EXPECT_EQ(scalar(*conn, QStringLiteral("SELECT DATEPART(ww, '2003-12-31')")).toLong(), 53);
    EXPECT_EQ(scalar(*conn, QStringLiteral("SELECT DATEPART(dw, '2005-01-02')")).toLong(), 1);
}
