// LIKE as the statements call it: pure-ASCII pattern and text take a byte
// path with the pattern compiled once per statement; everything else the
// general Unicode matcher. Both must answer alike.
#include "platform/sql/Functions.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QList>
#include <QString>

namespace {

struct Connection {
    sqlite3* db = nullptr;
    sql::SessionInfo session;
    Connection() {
        sqlite3_open(":memory:", &db);
        sql::registerFunctions(db, &session);
    }
    ~Connection() { sqlite3_close(db); }
    // like(pattern, text [, escape]) through a prepared statement; -1 for NULL.
    int like(const QString& pattern, const QString& text, const QString& escape = QString()) const {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, escape.isNull() ? "SELECT like(?1, ?2)" : "SELECT like(?1, ?2, ?3)", -1, &st, nullptr);
        const QByteArray p = pattern.toUtf8(), t = text.toUtf8(), e = escape.toUtf8();
        sqlite3_bind_text(st, 1, p.constData(), int(p.size()), SQLITE_TRANSIENT);
        if (!text.isNull()) sqlite3_bind_text(st, 2, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        if (!escape.isNull()) sqlite3_bind_text(st, 3, e.constData(), int(e.size()), SQLITE_TRANSIENT);
        int r = -2;
        if (sqlite3_step(st) == SQLITE_ROW) r = sqlite3_column_type(st, 0) == SQLITE_NULL ? -1 : sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        return r;
    }
    int exec(const char* text) const { return sqlite3_exec(db, text, nullptr, nullptr, nullptr); }
    QList<int> column(const char* text) const {
        QList<int> out;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, text, -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) out << sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        return out;
    }
};

}  // namespace

TEST(SqlLike, ByteAndUnicodePathsAgree) {
    struct Case {
        const char* pattern;
        const char* text;
        const char* escape;  // nullptr: none
        bool match;
    } cases[] = {
        {"SN%", "sn0000123", nullptr, true},           // case rule on ASCII
        {"%0012%", "SN0001234", nullptr, true},
        {"%0012%", "SN0002134", nullptr, false},
        {"%a%b%c", "xaybzc", nullptr, true},           // back to the last star
        {"%a%b%c", "xaybzcd", nullptr, false},
        {"%%%", "", nullptr, true},
        {"_", "", nullptr, false},
        {"", "", nullptr, true},
        {"", "x", nullptr, false},
        {"A_C", "abc", nullptr, true},
        {"[a-c]%", "Bonn", nullptr, true},             // ranges fold as the text does
        {"[A-C]%", "bonn", nullptr, true},
        {"[^a-c]%", "Bonn", nullptr, false},
        {"[!a-c]%", "Dorf", nullptr, true},
        {"[0-9][0-9]", "4x", nullptr, false},
        {"[]x", "[]x", nullptr, true},                  // an empty set is a plain "["
        {"[a-]", "-", nullptr, true},
        {"[^]", "q", nullptr, true},                    // a negated empty set takes any
        {"100!%", "100%", "!", true},                  // escaped wildcards
        {"100!%", "1000", "!", false},
        {"a!_b", "a_b", "!", true},
        {"a!_b", "axb", "!", false},
        {"ab!", "ab!", "!", true},                     // a trailing escape is itself
        {"%", "50%", "%", false},                      // "%" as escape is no wildcard
        {"50%%", "50%", "%", true},
        {"x\x01y", "X\x01Y", nullptr, true},           // control bytes are characters
        // Non-ASCII on either side goes the Unicode way.
        {"müll%", "MÜLLER", nullptr, true},
        {"m_ller", "MÜLLER", nullptr, true},
        {"%ß", "Straß", nullptr, true},
        {"k%", "\u212Aelvin", nullptr, true},          // KELVIN SIGN folds to k
        {"s_", "\u017Fx", nullptr, true},              // long s folds to s
        {"[a-z]", "é", nullptr, true},                 // a range goes by the collation: é lies beside e
        {"[a-z]", "1", nullptr, false},
        {"caf_", "café", nullptr, true},
        {"caf%", "cafe", "é", true},
    };
    Connection c;
    for (const Case& k : cases) {
        const QString p = QString::fromUtf8(k.pattern), t = QString::fromUtf8(k.text);
        const QString e = k.escape ? QString::fromUtf8(k.escape) : QString();
        EXPECT_EQ(c.like(p, t, e), k.match ? 1 : 0) << k.pattern << " / " << k.text;
        EXPECT_EQ(sql::likeMatch(p, t, e.isEmpty() ? QChar() : e[0]), k.match) << k.pattern << " / " << k.text;
    }
    // A "[" without its "]" is no pattern: SQL raises the runtime's 93.
    EXPECT_EQ(c.like(QStringLiteral("[x"), QStringLiteral("[x")), -2);
    EXPECT_EQ(c.like(QStringLiteral("ab[c-"), QStringLiteral("abc")), -2);
    EXPECT_EQ(c.like(QStringLiteral("a%"), QString()), -1);  // an unbound text is NULL
    EXPECT_EQ(c.like(QStringLiteral("a%"), QStringLiteral("a"), QStringLiteral("!!")), -2);
}

// One pattern over many rows (kept beside the statement), a pattern that
// changes per row, and an escape that changes under a kept pattern.
TEST(SqlLike, PatternsKeptAndChangedPerRow) {
    Connection c;
    ASSERT_EQ(c.exec("CREATE TABLE t (n INTEGER, s TEXT, p TEXT, e TEXT);"
                     "INSERT INTO t VALUES (1, 'SN0001', 'sn%', '!'), (2, 'Sn0002', '%2', '#'),"
                     " (3, 'Öl 3', 'öl%', '!'), (4, 'x_3', 'x!_%', '!'), (5, 'xy3', 'x!_%', '#'), (6, NULL, '%', '!')"),
              SQLITE_OK);
    EXPECT_EQ(c.column("SELECT n FROM t WHERE like('SN%', s) ORDER BY n"), (QList<int>{1, 2}));
    EXPECT_EQ(c.column("SELECT n FROM t WHERE like(p, s) ORDER BY n"), (QList<int>{1, 2, 3}));
    EXPECT_EQ(c.column("SELECT n FROM t WHERE like('x!_%', s, e) ORDER BY n"), (QList<int>{4}));
    EXPECT_EQ(c.column("SELECT n FROM t WHERE like(p, s, e) ORDER BY n"), (QList<int>{1, 2, 3, 4}));
    EXPECT_EQ(c.column("SELECT like('1_', 12) + like('1%', 2.5)"), (QList<int>{1}));  // numbers as their texts
}
