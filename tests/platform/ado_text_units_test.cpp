// Texts as both providers count them: UTF-16 units. Each way a text reaches
// a column (a statement's literal, a Command's parameter, a recordset's
// field written at once or in a client batch) keeps a character beyond the
// basic plane (a surrogate pair) and a combining sequence whole, and refuses
// half of a pair by name, with the same error on every path, writing
// nothing. A text column's length, LEN and DATALENGTH count units.
//
// | path \ text          | a pair "x😀y"  | half a pair "x\uD83Dy" | a low half | e + U+0301 |
// |----------------------|----------------|------------------------|------------|------------|
// | literal              | kept, LEN 4    | refused, names U+D83D  | refused    | kept       |
// | parameter            | kept           | refused                | refused    | kept       |
// | field, Update        | kept           | refused                | refused    | kept       |
// | client UpdateBatch   | kept           | refused                | refused    | kept       |
//
// | column of 3 units     | '😀a' (3) | '😀😀' (4) | 'ab😀' (4) | 'a😀 ' (T-SQL: blank dropped) |
// |-----------------------|-----------|------------|------------|-------------------------------|
// | literal and parameter | kept      | too long   | too long   | kept as 'a😀' / Jet too long  |
#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Parameter.h"
#include "platform/ado/Recordset.h"
#include "platform/services/RegistryStore.h"
#include "support/ProviderDb.h"

using namespace ADODB;

namespace {

const QString kPair = QStringLiteral("x\U0001F600y");
const QString kHalf = QStringLiteral("x") + QChar(0xD83D) + QStringLiteral("y");
const QString kLowHalf = QStringLiteral("x") + QChar(0xDE00) + QStringLiteral("y");
const QString kCombining = QStringLiteral("xe\u0301y");

// The text a call raised with, empty for none.
QString raisedText(const std::function<void()>& f) {
    try {
        f();
    } catch (const kv::ComError& e) {
        return e.description().isEmpty() ? QStringLiteral("error %1").arg(e.number()) : e.description();
    }
    return QString();
}

class TextUnits : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        db = kvtest::openProviderDb(GetParam(), "einheiten");
        conn = db->conn;
        conn->Execute(jet() ? "CREATE TABLE w (id LONG PRIMARY KEY, t TEXT(50), k TEXT(3))"
                            : "CREATE TABLE w (id int PRIMARY KEY, t nvarchar(50), k nvarchar(3), v varchar(10))");
    }
    bool jet() const { return GetParam(); }
    // A literal of the dialect's own kind.
    QString literal(const QString& text) const {
        QString quoted = text;
        quoted.replace(u'\'', QStringLiteral("''"));
        return (jet() ? QStringLiteral("'") : QStringLiteral("N'")) + quoted + u'\'';
    }
    void byLiteral(int id, const QString& column, const QString& text) {
        conn->Execute(QStringLiteral("INSERT INTO w (id, %1) VALUES (%2, %3)").arg(column).arg(id).arg(literal(text)));
    }
    void byParameter(int id, const QString& column, const QString& text) {
        auto cmd = std::make_shared<Command>();
        cmd->setActiveConnection(conn);
        cmd->setCommandText(QStringLiteral("INSERT INTO w (id, %1) VALUES (?, ?)").arg(column));
        cmd->Parameters()->Append(cmd->createParameter("id", adInteger));
        cmd->Parameters()->Append(cmd->createParameter("t", adVarWChar, adParamInput, 50));
        cmd->Parameters()->at(0)->setValue(kv::Variant(int32_t(id)));
        cmd->Parameters()->at(1)->setValue(kv::Variant(text));
        int n = 0;
        cmd->Execute(n, kv::Variant::missing(), adExecuteNoRecords);
    }
    void byField(int id, const QString& column, const QString& text, CursorLocationEnum location) {
        auto rs = std::make_shared<Recordset>();
        rs->setCursorLocation(location);
        const bool batch = location == adUseClient;
        rs->Open("SELECT id, " + column + " FROM w", conn, batch ? adOpenStatic : adOpenKeyset,
                 batch ? adLockBatchOptimistic : adLockOptimistic);
        rs->AddNew();
        rs->setValue("id", kv::Variant(int32_t(id)));
        rs->setValue(column, kv::Variant(text));
        rs->Update();
        if (batch) rs->UpdateBatch();
    }
    kv::Variant scalar(const QString& sql) { return conn->Execute(sql)->value(0); }
    long rows() { return scalar("SELECT COUNT(*) FROM w").toLong(); }

    std::unique_ptr<kvtest::ProviderDb> db;
    std::shared_ptr<Connection> conn;
};

struct WritePath {
    const char* name;
    void (TextUnits::*write)(int, const QString&, const QString&);
};

}  // namespace

// Every path keeps a pair and a combining sequence whole and refuses half a
// pair (either half) by name, as a statement's text does, storing nothing.
TEST_P(TextUnits, EveryWritePathKeepsPairsAndRefusesHalfAPair) {
    const std::function<void(int, const QString&)> paths[] = {
        [&](int id, const QString& t) { byLiteral(id, "t", t); },
        [&](int id, const QString& t) { byParameter(id, "t", t); },
        [&](int id, const QString& t) { byField(id, "t", t, adUseServer); },
        [&](int id, const QString& t) { byField(id, "t", t, adUseClient); },
    };
    const char* const names[] = {"literal", "parameter", "field, Update", "client UpdateBatch"};
    int id = 0;
    for (size_t p = 0; p < std::size(paths); ++p) {
        SCOPED_TRACE(names[p]);
        for (const QString& whole : {kPair, kCombining}) {
            ++id;
            EXPECT_EQ(raisedText([&] { paths[p](id, whole); }), QString());
            EXPECT_EQ(scalar(QStringLiteral("SELECT t FROM w WHERE id = %1").arg(id)).toString(), whole);
            EXPECT_EQ(scalar(QStringLiteral("SELECT %1(t) FROM w WHERE id = %2").arg(jet() ? "Len" : "LEN").arg(id))
                          .toLong(),
                      whole.size());
        }
        const long before = rows();
        for (const auto& [half, code] : {std::pair{kHalf, "U+D83D"}, std::pair{kLowHalf, "U+DE00"}}) {
            const QString why = raisedText([&] { paths[p](++id, half); });
            EXPECT_TRUE(why.contains(QStringLiteral("Invalid character %1 (half of a surrogate pair)").arg(code)))
                << why.toStdString();
        }
        EXPECT_EQ(rows(), before);
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM w WHERE t LIKE '%?%'").toLong(), 0);
    }
}

// A text column's length counts UTF-16 units on every path: a character
// beyond the basic plane takes two; T-SQL drops blanks beyond the length
// (never half a pair), Jet refuses them.
TEST_P(TextUnits, AColumnsLengthCountsUnits) {
    const QString face = QStringLiteral("\U0001F600");
    const QString tooLong = jet() ? QStringLiteral("The field is too small") : QStringLiteral("would be truncated");
    struct Row {
        QString text;
        QString stored;  // empty: refused
    } rows_[] = {
        {face + "a", face + "a"},
        {"abc", "abc"},
        {face + face, {}},
        {"ab" + face, {}},
        {face + face + face, {}},
        {"a" + face + " ", jet() ? QString() : "a" + face},
        {"abc ", jet() ? QString() : "abc"},
        {"ab ", "ab "},
    };
    const std::function<void(int, const QString&)> paths[] = {
        [&](int id, const QString& t) { byLiteral(id, "k", t); },
        [&](int id, const QString& t) { byParameter(id, "k", t); },
    };
    int id = 0;
    for (const auto& path : paths) {
        for (const Row& row : rows_) {
            SCOPED_TRACE(row.text.toStdString());
            const QString why = raisedText([&] { path(++id, row.text); });
            if (row.stored.isEmpty()) {
                EXPECT_TRUE(why.contains(tooLong)) << why.toStdString();
                continue;
            }
            EXPECT_EQ(why, QString());
            EXPECT_EQ(scalar(QStringLiteral("SELECT k FROM w WHERE id = %1").arg(id)).toString(), row.stored);
        }
    }
    if (jet()) return;
    // LEN, DATALENGTH and a CAST to the column's own type count alike
    conn->Execute("INSERT INTO w (id, k, v) VALUES (100, N'a" + face + "', N'a" + face + "')");
    struct Count {
        const char* expression;
        long expected;
    } counts[] = {
        {"LEN(k)", 3},
        {"DATALENGTH(k)", 6},
        {"LEN(v)", 3},
        {"DATALENGTH(v)", 3},
        {"LEN(CAST(k AS nvarchar(3)))", 3},
        {"CASE WHEN CAST(k AS nvarchar(3)) = k THEN 1 ELSE 0 END", 1},
    };
    for (const Count& c : counts)
        EXPECT_EQ(scalar(QStringLiteral("SELECT %1 FROM w WHERE id = 100").arg(c.expression)).toLong(), c.expected)
            << c.expression;
}

INSTANTIATE_TEST_SUITE_P(Providers, TextUnits, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Jet" : "Server"; });

// The registry keeps a pair and a combining sequence, and refuses half a
// pair rather than keep "?": the store with its status, SaveSetting with
// error 5 that names it.
TEST(RegistryTextUnits, KeepsPairsAndRefusesHalfAPair) {
    kv::RegistryStore& store = kv::RegistryStore::instance();
    for (const QString& whole : {kPair, kCombining}) {
        ASSERT_EQ(store.setStringAt(kv::HKEY_CURRENT_USER, "Software\\Einheiten", "Wert", whole), kv::ERROR_SUCCESS);
        QString back;
        ASSERT_EQ(store.queryStringAt(kv::HKEY_CURRENT_USER, "Software\\Einheiten", "Wert", &back), kv::ERROR_SUCCESS);
        EXPECT_EQ(back, whole);
        kv::SaveSetting("Einheiten", "Abschnitt", "Schluessel", whole);
        EXPECT_EQ(kv::GetSetting("Einheiten", "Abschnitt", "Schluessel"), whole);
    }
    for (const QString& half : {kHalf, kLowHalf}) {
        EXPECT_EQ(store.setStringAt(kv::HKEY_CURRENT_USER, "Software\\Einheiten", "Wert", half),
                  kv::ERROR_INVALID_PARAMETER);
        EXPECT_EQ(store.setStringAt(kv::HKEY_CURRENT_USER, "Software\\Einheiten", half, "x"),
                  kv::ERROR_INVALID_PARAMETER);
        try {
            kv::SaveSetting("Einheiten", "Abschnitt", "Schluessel", half);
            ADD_FAILURE() << "half a pair saved";
        } catch (const kv::ComError& e) {
            EXPECT_EQ(e.number(), 5);
            EXPECT_TRUE(e.description().contains("(half of a surrogate pair)")) << e.description().toStdString();
        }
    }
    EXPECT_EQ(kv::GetSetting("Einheiten", "Abschnitt", "Schluessel"), kCombining);
}

// A LIKE range goes by the collation, as >= and < under it do: a letter with
// an umlaut lies beside its base letter; case does not count; "^" negates.
TEST_P(TextUnits, LikeRangesGoByTheCollation) {
    const struct Case {
        const char* word;
        const char* range;
        bool in;
    } cases[] = {
        {"Äpfel", "[A-F]", true}, {"Öl", "[M-P]", true},     {"Über", "[T-V]", true},  {"äpfel", "[A-F]", true},
        {"Apfel", "[A-F]", true}, {"Gurke", "[A-F]", false}, {"Zebra", "[T-V]", false}, {"Äpfel", "[^A-F]", false},
        {"Öl", "[A-N]", false},   {"Öl", "[AO]", false},     {"ßig", "[R-T]", true},
    };
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.word) + " " + c.range);
        byLiteral(++id, "t", QString::fromUtf8(c.word));
        const QString pattern = QString::fromUtf8(c.range) + "%";  // ADO's Jet takes ANSI wildcards too
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM w WHERE id = %1 AND t LIKE '%2'").arg(id).arg(pattern))
                      .toLong(),
                  c.in ? 1 : 0);
    }
}

// The text functions count UTF-16 units: a piece that takes a pair whole is
// the pair; one that cuts a pair, or a character made of one half, is
// refused by name (never "?"), and an UPDATE with it changes nothing.
TEST_P(TextUnits, TextFunctionsThatCutAPairAreRefused) {
    const QString face = QStringLiteral("\U0001F600");
    const struct Case {
        const char* jetExpr;
        const char* serverExpr;
        QString result;  // empty: refused, naming the half
        const char* half;
    } cases[] = {
        {"Mid('a%1b', 2, 2)", "SUBSTRING(N'a%1b', 2, 2)", face, nullptr},
        {"Mid('a%1b', 2, 1)", "SUBSTRING(N'a%1b', 2, 1)", {}, "U+D83D"},
        {"Mid('a%1b', 3, 2)", "SUBSTRING(N'a%1b', 3, 2)", {}, "U+DE00"},
        {"Left('a%1', 3)", "LEFT(N'a%1', 3)", "a" + face, nullptr},
        {"Left('a%1', 2)", "LEFT(N'a%1', 2)", {}, "U+D83D"},
        {"Right('%1b', 2)", "RIGHT(N'%1b', 2)", {}, "U+DE00"},
        {"Len('a%1')", "LEN(N'a%1')", "3", nullptr},
        {"Right('%1', 1)", "NCHAR(55357)", {}, jet() ? "U+DE00" : "U+D83D"},
        {"Left('%1', 1) & Right('%1', 1)", "NCHAR(55357) + NCHAR(56832)", {}, "U+D83D"},
        {"'x'", "UNICODE(SUBSTRING(N'a%1b', 2, 1))", jet() ? "x" : QString(), "U+D83D"},
    };
    for (const Case& c : cases) {
        const QString expr = QString::fromUtf8(jet() ? c.jetExpr : c.serverExpr).arg(face);
        SCOPED_TRACE(expr.toStdString());
        QString value;
        const QString why = raisedText([&] { value = scalar("SELECT " + expr).toString(); });
        if (c.result.isEmpty()) {
            EXPECT_TRUE(why.contains(QStringLiteral("%1 (half of a surrogate pair)").arg(c.half))) << why.toStdString();
        } else {
            EXPECT_EQ(why, QString());
            EXPECT_EQ(value, c.result);
        }
    }
    byLiteral(1, "t", "a" + face);
    const QString cut = jet() ? "UPDATE w SET t = Left(t, 2)" : "UPDATE w SET t = LEFT(t, 2)";
    EXPECT_TRUE(raisedText([&] { conn->Execute(cut); }).contains("(half of a surrogate pair)"));
    EXPECT_EQ(scalar("SELECT t FROM w WHERE id = 1").toString(), "a" + face);
}
