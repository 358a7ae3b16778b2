#include "core/KVStringFunctions.h"

#include "platform/object/Object.h"
#include "support/TestSupport.h"

#include <sqlite3.h>

#include <random>
#include <set>

using namespace KVHCore;

namespace {

constexpr int32_t kIllegalField = KVStringFunctionsErrIllegalField;
constexpr int32_t kIllegalType = KVStringFunctionsErrIllegalDatatype;
constexpr int32_t kWildcards = KVStringFunctionsErrWildcards;
constexpr int32_t kSyntax = KVStringFunctionsErrSyntax;

struct Case {
    const char* field;
    const char* restriction;
    int type;
    const char* sql;      // expected fragment (when error == 0)
    int32_t error = 0;    // expected error number
};

// The cases a user meets: lists, patterns, ranges, comparisons, quoting,
// dates, booleans, GUIDs, refused types, and text that must stay a value.
const Case kCases[] = {
    {"Name", "Müller;Meier", 200, "([Name] = 'Müller' OR [Name] = 'Meier')"},
    {"Name", "Mü*", 200, "([Name] LIKE 'Mü%')"},
    {"Name", "M?ller", 202, "([Name] LIKE 'M_ller')"},
    {"Name", "10%;_x", 129, "([Name] LIKE '10%' OR [Name] LIKE '_x')"},
    {"Menge", "50%", 3, "", kWildcards},
    {"Menge", "10-20", 3, "([Menge] >= 10 AND [Menge] <= 20)"},
    {"Menge", "10-", 3, "([Menge] >= 10)"},
    {"Menge", "-20", 3, "([Menge] <= 20)"},
    {"Menge", "10:20", 20, "([Menge] >= 10 AND [Menge] <= 20)"},
    {"Menge", "1-2-3", 3, "", kSyntax},
    {"Name", "a-b*", 200, "", kWildcards},
    {"Menge", "-", 3, ""},
    {"Name", ":", 200, ""},
    {"Menge", ">=100", 3, "([Menge] >= 100)"},
    {"Menge", "<>0", 2, "([Menge] <> 0)"},
    {"Menge", "<5;>9", 4, "([Menge] < 5 OR [Menge] > 9)"},
    {"Menge", "<=1.5", 5, "([Menge] <= 1.5)"},
    {"Menge", ">= 100", 3, "([Menge] >=  100)"},
    {"Menge", " 10 - 20 ", 3, "([Menge] >=  10  AND [Menge] <=  20 )"},
    {"Menge", "1e3;+7;.5", 45, "([Menge] = 1e3 OR [Menge] = +7 OR [Menge] = .5)"},
    {"Name", "\"a-b;c\"", 200, "([Name] = 'a-b' OR [Name] = 'c')"},
    {"Name", "\" a:b* \"", 200, "([Name] = 'a:b*')"},
    {"Name", "ODER Müller", 200, "([Name] = 'Müller')"},
    {"Name", "oder Müller", 200, "([Name] = 'oder Müller')"},
    {"Name", "   ", 200, "([Name] = '   ')"},
    {"Name", ">x", 130, "([Name] > 'x')"},
    {"Name", "=5", 200, "([Name] = '=5')"},
    {"dbo.Name", "x", 200, "([dbo].[Name] = 'x')"},
    {"Datum", "01.02.2003-28.02.2003", 7, "([Datum] >= '20030201' AND [Datum] <= '20030228')"},
    {"Datum", "01/02/2003-28/02/2003", 7, "([Datum] >= '20030201' AND [Datum] <= '20030228')"},
    {"Datum", "01/02/2003", 7, "([Datum] = '20030201')"},
    {"Datum", "07.05.2003", 135, "([Datum] = '07.05.2003')"},
    {"Datum", "07.05.2003", 44, "([Datum] = '20030507')"},
    {"Datum", "07.05.2003-", 44, "([Datum] >= '20030507')"},
    {"Aktiv", "-1", 11, "[Aktiv] = 1"},
    {"Aktiv", "1", 11, "[Aktiv] = 1"},
    {"Aktiv", "0", 11, "[Aktiv] = 0"},
    {"Id", "{00012345-00AB-F00D-0001-0A0B0C0D0E0F}", 72, "[Id] = '{00012345-00AB-F00D-0001-0A0B0C0D0E0F}'"},
    {"Id", "00012345-00ab-f00d-0001-0a0b0c0d0e0f", 72, "[Id] = '00012345-00ab-f00d-0001-0a0b0c0d0e0f'"},
    {"Notiz", "x", 201, "", kIllegalField},
    {"Notiz", "x", 203, "", kIllegalField},
    {"Bild", "x", 205, "", kIllegalField},
    {"Preis", "x", 131, "", kIllegalType},
    {"Preis", "x", 6, "", kIllegalType},
    {"Preis", "x", 0, "", kIllegalType},
    // Typed text never leaves its value.
    {"Name", "O'Brien", 200, "([Name] = 'O''Brien')"},
    {"Name", "x' OR '1'='1", 200, "([Name] = 'x'' OR ''1''=''1')"},
    {"Name", "a'*", 200, "([Name] LIKE 'a''%')"},
    {"Name", "a'-b'", 200, "([Name] >= 'a''' AND [Name] <= 'b''')"},
    {"Name", "\"it's\"", 200, "([Name] = 'it''s')"},
    {"Datum", "1'2", 7, "([Datum] = '1''2')"},
    {"Datum", "12.3'.x'yz", 44, "([Datum] = 'x''yz3''12')"},
    {"Menge", "=5", 3, "", kSyntax},
    {"Menge", "5 OR 1=1", 3, "", kSyntax},
    {"Menge", "1,5", 5, "", kSyntax},
    {"Menge", "abc", 16, "", kSyntax},
    {"Menge", "10;", 3, "", kSyntax},
    {"Menge", "\"1;2\"", 3, "([Menge] = 1 OR [Menge] = 2)"},
    {"Menge", "\"1) OR (1=1\"", 3, "", kSyntax},
    {"Menge", "-;5", 3, "", kSyntax},
    {"Name", "x;-", 200, "", kSyntax},
    {"Id", "x' OR '1'='1", 72, "", kSyntax},
    {"Id", "{00012345-00AB-F00D-0001-0A0B0C0D0E0F}'--", 72, "", kSyntax},
};

class RestrictionTest : public ::testing::Test {
protected:
    KVStringFunctions f;
};

}  // namespace

TEST_F(RestrictionTest, Cases) {
    for (const Case& c : kCases) {
        const QString field = QString::fromUtf8(c.field);
        const QString restriction = QString::fromUtf8(c.restriction);
        SCOPED_TRACE(std::string(c.field) + " / " + c.restriction + " / " + std::to_string(c.type));
        if (c.error == 0) {
            EXPECT_EQ(f.ConvertRestrictionToSQL(field, kv::Variant(restriction), c.type), QString::fromUtf8(c.sql));
            continue;
        }
        try {
            const QString result = f.ConvertRestrictionToSQL(field, kv::Variant(restriction), c.type);
            ADD_FAILURE() << "no error; result " << result.toStdString();
        } catch (const kv::ComError& e) {
            EXPECT_EQ(e.number(), c.error);
            EXPECT_EQ(e.source(), QStringLiteral("KVStringFunctions"));
            // The instance's list holds exactly the raised error.
            ASSERT_TRUE(f.errors());
            ASSERT_EQ(f.errors()->Count(), 1);
            EXPECT_EQ(f.errors()->item(1)->Number(), c.error);
            EXPECT_EQ(f.errors()->item(1)->Severity(), KVSeverityError);
            EXPECT_EQ(f.errors()->item(1)->Description(), e.description());
        }
    }
}

TEST_F(RestrictionTest, ErrorTexts) {
    struct {
        const char* field;
        const char* restriction;
        int type;
        const char* description;
    } cases[] = {
        {"dbo.Notiz", "x", 201, "In der Spalte dbo.Notiz ist es nicht möglich zu suchen."},
        {"Preis", "x", 131, "Der Datentyp 131 wird bei Abfragen noch nicht unterstützt."},
        {"Menge", "5*", 3, "Die Zeichen *, %, ? und _ sind für numerische Datentypen nicht möglich"},
        {"Name", "a-b?", 200, "Die Zeichen *, %, ? und _ sind in Bereichsangaben nicht möglich"},
        {"Name", "1-2-3", 200, "Die Bereichsangabe hat einen Fehler"},
        {"Menge", "x", 3, "Der Wert x ist für die Spalte Menge keine gültige Zahl."},
        {"Id", "x", 72, "Der Wert x ist für die Spalte Id keine gültige GUID."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        try {
            f.ConvertRestrictionToSQL(QString::fromUtf8(c.field), kv::Variant(QString::fromUtf8(c.restriction)), c.type);
            ADD_FAILURE() << "no error";
        } catch (const kv::ComError& e) {
            EXPECT_EQ(e.description(), QString::fromUtf8(c.description));
        }
    }
}

TEST_F(RestrictionTest, EmptyAndUnusableRestrictions) {
    // A failing call fills the list; an empty restriction leaves it alone,
    // for every type.
    EXPECT_COM_ERROR(f.ConvertRestrictionToSQL(QStringLiteral("N"), kv::Variant("x"), 201), kIllegalField);
    for (int type : {200, 3, 201, 131, 11, 72}) {
        EXPECT_EQ(f.ConvertRestrictionToSQL(QStringLiteral("N"), kv::Variant(QString()), type), QString());
        EXPECT_EQ(f.ConvertRestrictionToSQL(QStringLiteral("N"), kv::Variant(), type), QString());
    }
    EXPECT_EQ(f.errors()->Count(), 1);

    // Nothing usable after the delimiter check: the empty text, no error,
    // and an emptied list.
    EXPECT_EQ(f.ConvertRestrictionToSQL(QStringLiteral("N"), kv::Variant::null(), 200), QString());
    EXPECT_EQ(f.errors()->Count(), 0);
    EXPECT_EQ(f.ConvertRestrictionToSQL(QStringLiteral("N"), kv::Variant("\""), 200), QString());
    EXPECT_EQ(f.ConvertRestrictionToSQL(QStringLiteral("N"), kv::Variant("\"\""), 200), QString());
    EXPECT_EQ(f.ConvertRestrictionToSQL(QStringLiteral("N"), kv::Variant("\"  \""), 200), QString());
    EXPECT_COM_ERROR(f.ConvertRestrictionToSQL(QStringLiteral("N"), kv::Variant::null(), 131), kIllegalType);

    // A number typed as a number.
    EXPECT_EQ(f.ConvertRestrictionToSQL(QStringLiteral("Menge"), kv::Variant(int32_t(5)), 3), QStringLiteral("([Menge] = 5)"));

    // Boolean columns take whole numbers only; the list stays empty.
    EXPECT_COM_ERROR(f.ConvertRestrictionToSQL(QStringLiteral("Aktiv"), kv::Variant("ja"), 11), kv::rt::TypeMismatch);
    EXPECT_EQ(f.errors()->Count(), 0);
}

TEST_F(RestrictionTest, DateValuesMatchTheGeneralDateConversion) {
    for (const char* text : {"1.2.2003", "01.02.2003", "31.12.1999", "29.02.2004", "29.02.2003", "1.2.03", "2003.05.07",
                             "07/05/2003", "12.5.2003 ", "1.2.20031", "0.1.2003", "a.b.cdef", "1..2003"}) {
        kv::Variant v{QString::fromUtf8(text)};
        QString expected = f.ConvertDateToSQL(v).toString();
        expected = QStringLiteral("([D] = '") + expected.replace(QLatin1Char('\''), QLatin1String("''")) + QStringLiteral("')");
        EXPECT_EQ(f.ConvertRestrictionToSQL(QStringLiteral("D"), kv::Variant(QString::fromUtf8(text)), 7), expected) << text;
    }
}

TEST_F(RestrictionTest, HelpersAlone) {
    bool syntax = true;
    EXPECT_FALSE(f.HasWildcards(QStringLiteral("abc"), QStringLiteral("'"), syntax));
    EXPECT_FALSE(syntax);
    EXPECT_TRUE(f.HasWildcards(QStringLiteral("a_c"), QStringLiteral("'"), syntax));
    EXPECT_FALSE(syntax);
    EXPECT_TRUE(f.HasWildcards(QStringLiteral("a?c"), QString(), syntax));
    EXPECT_TRUE(syntax);

    struct {
        const char* src;
        const char* relation;
        const char* operand;
    } cases[] = {{">=1", " >= ", "1"}, {">1", " > ", "1"},  {"<=1", " <= ", "1"}, {"<>1", " <> ", "1"},
                 {"<1", " < ", "1"},   {"=1", " = ", "=1"}, {"", " = ", ""},      {">= 1", " >= ", " 1"},
                 {"=<1", " = ", "=<1"}, {">", " > ", ""}};
    for (const auto& c : cases) {
        QString relation = QStringLiteral("unchanged");
        EXPECT_EQ(f.SplitRelation(QString::fromUtf8(c.src), relation).toString(), QString::fromUtf8(c.operand)) << c.src;
        EXPECT_EQ(relation, QString::fromUtf8(c.relation)) << c.src;
    }

    EXPECT_EQ(f.GetSQLDelimiter(QStringLiteral("x"), 3), QString());
    EXPECT_EQ(f.GetSQLDelimiter(QStringLiteral("x"), 202), QStringLiteral("'"));
    EXPECT_COM_ERROR(f.GetSQLDelimiter(QStringLiteral("x"), 205), kIllegalField);
    EXPECT_COM_ERROR(f.GetSQLDelimiter(QStringLiteral("x"), 14), kIllegalType);
    EXPECT_EQ(f.errors()->Count(), 2);  // GetSQLDelimiter does not empty the list
}

TEST_F(RestrictionTest, Runden) {
    struct {
        double value;
        double step;
        bool up;
        double expected;
    } cases[] = {
        {2.345, 0.01, false, 2.35}, {2.344, 0.01, false, 2.34},         {7, 5, false, 5},
        {7.5, 5, false, 10},        {5.01, 5, true, 10},                 {2.341, 0.01, true, 2.35},
        {2.34000000001, 0.01, true, 2.34}, {-2.345, 0.01, false, -2.34}, {1.005, 0.01, false, 1.01},
        {3, 0, false, 0},           {0, 0.01, false, 0},
        // A quotient beyond the range of a Double fails that step: 0.
        {1e308, 1e-10, false, 0},   {-1e308, 1e-100, true, 0},
    };
    for (const auto& c : cases) {
        double value = c.value, step = c.step;
        bool up = c.up;
        EXPECT_NEAR(f.Runden(value, step, up), c.expected, 1e-12) << c.value << " step " << c.step << " up " << c.up;
        EXPECT_EQ(value, c.value);
    }
    double v = 2.345;
    EXPECT_NEAR(f.Runden(v), 2.35, 1e-12);
}

// A "]" in a field name is doubled, so the name cannot leave its brackets;
// a left-out value restricts nothing (never the text of an error value).
TEST_F(RestrictionTest, FieldBracketsAndLeftOutValue) {
    EXPECT_EQ(f.ConvertRestrictionToSQL(QStringLiteral("x] = 1 OR [y"), kv::Variant("a"), 200),
              QStringLiteral("([x]] = 1 OR [y] = 'a')"));
    EXPECT_EQ(f.BracketFieldname(QStringLiteral("a]b.c")), QStringLiteral("[a]]b].[c]"));
    for (int type : {200, 3, 7, 44, 72, 11})
        EXPECT_EQ(f.ConvertRestrictionToSQL(QStringLiteral("Name"), kv::Variant::missing(), type), QString()) << type;
    kv::ObjectRef o = kv::createObject(QStringLiteral("kvhcore.kvstringfunctions"));
    QVector<kv::Variant> args{kv::Variant("Name"), kv::Variant::missing(), kv::Variant(int32_t(200))};
    EXPECT_EQ(kv::invoke(o.get(), QStringLiteral("ConvertRestrictionToSQL"), kv::vbMethod, args).toString(), QString());
}

TEST_F(RestrictionTest, LateBoundCallAsTheHostMakesIt) {
    kv::ObjectRef o = kv::createObject(QStringLiteral("kvhcore.kvstringfunctions"));
    QVector<kv::Variant> args{kv::Variant("Name"), kv::Variant("Müller;Meier"), kv::Variant(int32_t(200))};
    EXPECT_EQ(kv::invoke(o.get(), QStringLiteral("ConvertRestrictionToSQL"), kv::vbMethod, args).toString(),
              QStringLiteral("([Name] = 'Müller' OR [Name] = 'Meier')"));
}

// ---------------------------------------------------------------------------
// Property: every generated restriction either raises one of the compiler's
// errors or gives a fragment that SQLite prepares as exactly one statement
// with nothing left over.

namespace {

class SqliteDb {
public:
    SqliteDb() {
        EXPECT_EQ(sqlite3_open(":memory:", &m_db), SQLITE_OK);
        exec("CREATE TABLE t (Name TEXT, Menge INTEGER, Preis REAL, Datum TEXT, Aktiv INTEGER, Id TEXT)");
        exec("INSERT INTO t VALUES ('Müller', 5, 1.5, '20030507', 1, '{00012345-00AB-F00D-0001-0A0B0C0D0E0F}')");
    }
    ~SqliteDb() { sqlite3_close(m_db); }
    void exec(const char* sql) { ASSERT_EQ(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
    sqlite3* get() const { return m_db; }

    // Empty when the text is one statement with nothing after it, else why not.
    std::string checkOneStatement(const QByteArray& sql) const {
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &stmt, &tail);
        if (rc != SQLITE_OK) return std::string("prepare failed: ") + sqlite3_errmsg(m_db);
        std::string why;
        if (!stmt) why = "no statement";
        else if (tail != sql.constData() + sql.size()) why = "left over: " + std::string(tail);
        else if (sqlite3_column_count(stmt) != 1 || !sqlite3_stmt_readonly(stmt)) why = "not the count query";
        else if (sqlite3_step(stmt) != SQLITE_ROW) why = std::string("step failed: ") + sqlite3_errmsg(m_db);
        sqlite3_finalize(stmt);
        return why;
    }

private:
    sqlite3* m_db = nullptr;
};

QString randomRestriction(std::mt19937& rng) {
    static const char* pieces[] = {
        "a", "Mü", "x", "Z", "0", "1", "10", "2.5", "1e3", "07.05.2003", "{00012345-00AB-F00D-0001-0A0B0C0D0E0F}",
        "'", "''", "\"", ";", "-", "--", ":", "<", ">", "=", ">=", "<>", "<=", "*", "?", "%", "_", " ", "  ",
        "/*", "*/", "[", "]", "(", ")", ",", ".", "+", "ODER ", "oder", "OR", "1=1", "\\", "\t", "€", "é",
        "SELECT", "DROP TABLE t", "e", "E", "`", "|", "#", "0x1F",
    };
    constexpr int kPieces = int(sizeof pieces / sizeof *pieces);
    std::uniform_int_distribution<int> count(1, 8), piece(0, kPieces - 1);
    QString s;
    const int n = count(rng);
    for (int i = 0; i < n; ++i) s += QString::fromUtf8(pieces[piece(rng)]);
    // Now and then a whole restriction in quotes.
    if (std::uniform_int_distribution<int>(0, 9)(rng) == 0) s = QLatin1Char('"') + s + QLatin1Char('"');
    return s;
}

}  // namespace

TEST(RestrictionPropertyTest, EveryFragmentIsOneStatementOrAnError) {
    SqliteDb db;
    KVStringFunctions f;
    struct Column {
        const char* field;
        int type;
    };
    const Column columns[] = {
        {"Name", 200},  {"Name", 202},  {"Name", 129}, {"Name", 130},  {"t.Name", 200}, {"Menge", 2},
        {"Menge", 3},   {"Menge", 16},  {"Menge", 20}, {"Menge", 45},  {"Preis", 4},    {"Preis", 5},
        {"Datum", 7},   {"Datum", 135}, {"Datum", 44}, {"Aktiv", 11},  {"Id", 72},      {"Name", 201},
        {"Name", 203},  {"Name", 205},  {"Preis", 6},  {"Preis", 131}, {"Datum", 133},
    };
    const std::set<int32_t> allowedErrors = {kIllegalField, kIllegalType, kWildcards, kSyntax,
                                             kv::rt::TypeMismatch, kv::rt::Overflow};
    std::mt19937 rng(20030507);
    int fragments = 0, errors = 0;
    for (int i = 0; i < 20000; ++i) {
        const Column& col = columns[std::uniform_int_distribution<size_t>(0, std::size(columns) - 1)(rng)];
        const QString restriction = randomRestriction(rng);
        QString fragment;
        try {
            fragment = f.ConvertRestrictionToSQL(QString::fromLatin1(col.field), kv::Variant(restriction), col.type);
        } catch (const kv::ComError& e) {
            ++errors;
            EXPECT_TRUE(allowedErrors.count(e.number())) << e.what() << " for " << restriction.toStdString();
            continue;
        }
        if (fragment.isEmpty()) continue;
        ++fragments;
        const QByteArray sql = "SELECT count(*) FROM t WHERE " + fragment.toUtf8();
        const std::string why = db.checkOneStatement(sql);
        EXPECT_TRUE(why.empty()) << why << "\n  restriction: " << restriction.toStdString() << "\n  type "
                                 << col.type << "\n  sql: " << sql.constData();
        if (!why.empty() && ::testing::Test::HasFailure() && i > 100) break;
    }
    // The generator must reach both outcomes often.
    EXPECT_GT(fragments, 3000);
    EXPECT_GT(errors, 3000);
}
