#include "core/KVStringCollection.h"
#include "core/KVStringFunctions.h"

#include "platform/object/Collection.h"
#include "platform/object/Object.h"
#include "platform/object/Text.h"
#include "support/TestSupport.h"

using namespace KVHCore;

namespace {

QStringList fieldsOf(const kv::Variant& array) {
    QStringList out;
    for (const kv::Variant& v : array.arrayData()->items) out << v.toString();
    return out;
}

class StringFunctionsTest : public ::testing::Test {
protected:
    KVStringFunctions f;
};

}  // namespace

TEST_F(StringFunctionsTest, DateTexts) {
    const double may7 = kv::dayNumber(QDateTime(QDate(2003, 5, 7), QTime(14, 3, 9)));
    EXPECT_EQ(f.ConvertDateToFiletimeString(may7), QStringLiteral("2003/05/07 14:03:09"));

    kv::Variant text(QStringLiteral("07.05.2003"));
    EXPECT_EQ(f.ConvertDateToSQL(text).toString(), QStringLiteral("20030507"));
    EXPECT_EQ(text.varType(), kv::vbDate);  // written back as a date
    kv::Variant slashed(QStringLiteral("01/02/2003"));  // the regional order: 1 February
    EXPECT_EQ(f.ConvertDateToSQL(slashed).toString(), QStringLiteral("20030201"));
    kv::Variant junk(QStringLiteral("abc"));
    EXPECT_EQ(f.ConvertDateToSQL(junk).toString(), QStringLiteral("abc"));
    EXPECT_EQ(junk.varType(), kv::vbString);  // unchanged
    kv::Variant null = kv::Variant::null();
    EXPECT_NO_THROW(f.ConvertDateToSQL(null));

    struct {
        const char* in;
        const char* tmjToJmt;
        const char* jmtToTmj;
    } cases[] = {
        {"07.05.2003", "20030507", "20.5..07.0"},
        {"20030507", "073020", "07.05.2003"},
        {"__.__.____", "", "__._..__._"},
        {"____.__.__", "_.___.__", ""},
        {"", "", ""},
        {"1.2", "1.", "..1.2"},
    };
    for (const auto& c : cases) {
        QString in = QString::fromUtf8(c.in);
        SCOPED_TRACE(c.in);
        EXPECT_EQ(f.DreheDatumTMJnachJMT(in), QString::fromUtf8(c.tmjToJmt));
        EXPECT_EQ(f.DreheDatumJMTnachTMJ(in), QString::fromUtf8(c.jmtToTmj));
    }
}

TEST_F(StringFunctionsTest, CharacterTests) {
    for (int code : {32, 48, 65, 122, 228, 246, 252, 196, 214, 220}) EXPECT_TRUE(f.IsAlpha(code)) << code;
    for (int code : {0, 31, 123, 223, 255, -1}) EXPECT_FALSE(f.IsAlpha(code)) << code;
    EXPECT_TRUE(f.IsNumber(48));
    EXPECT_TRUE(f.IsNumber(57));
    EXPECT_FALSE(f.IsNumber(47));
    EXPECT_FALSE(f.IsNumber(58));
    QString s = QStringLiteral("Müller");
    EXPECT_TRUE(f.CharsInString(s, QStringLiteral("xü")));
    EXPECT_TRUE(f.CharsInString(s, QStringLiteral("?M")));
    EXPECT_FALSE(f.CharsInString(s, QStringLiteral("m")));  // case-sensitive
    EXPECT_FALSE(f.CharsInString(s, QString()));
}

TEST_F(StringFunctionsTest, TextChanges) {
    EXPECT_EQ(f.RemoveNewlines(QStringLiteral("a\r\nb\r\n\r\nc\rd\ne")), QStringLiteral("a b  c\rd\ne"));
    EXPECT_EQ(f.ReplaceString(QStringLiteral("a:b"), QStringLiteral(":"), QStringLiteral("-")).toString(),
              QStringLiteral("a-b"));
    EXPECT_EQ(f.ReplaceString(QStringLiteral("abc"), QStringLiteral("b"), QString()).toString(), QStringLiteral("ac"));
    // later pairs see the replaced character: a -> b -> c
    EXPECT_EQ(f.ReplaceString(QStringLiteral("abz"), QStringLiteral("ab"), QStringLiteral("bc")).toString(),
              QStringLiteral("ccz"));
    EXPECT_TRUE(f.ReplaceString(QString(), QStringLiteral("a"), QStringLiteral("b")).isEmpty());

    EXPECT_EQ(f.BracketFieldname(QStringLiteral("a.b")), QStringLiteral("[a].[b]"));
    EXPECT_EQ(f.BracketFieldname(QStringLiteral("Preis")), QStringLiteral("[Preis]"));
    EXPECT_EQ(f.BracketFieldname(QStringLiteral("dbo.Artikel.Preis")), QStringLiteral("[dbo].[Artikel].[Preis]"));
    EXPECT_EQ(f.MakeVariable(QStringLiteral("x")), QStringLiteral("$(x)"));
}

TEST_F(StringFunctionsTest, ResolveVariablesInDictionaryOrderIgnoringCase) {
    auto dict = std::make_shared<kv::Dictionary>();
    dict->Add(kv::Variant("x"), kv::Variant("C:"));
    dict->Add(kv::Variant("Y"), kv::Variant("$(Z)\\sub"));  // resolved further by a later key
    dict->Add(kv::Variant("z"), kv::Variant(int32_t(7)));
    kv::Variant v{kv::ObjectRef(dict)};
    EXPECT_EQ(f.ResolveVariables(QStringLiteral("Pfad $(X)\\datei $(y) $(unknown)"), v),
              QStringLiteral("Pfad C:\\datei 7\\sub $(unknown)"));
    kv::Variant none;
    EXPECT_COM_ERROR(f.ResolveVariables(QStringLiteral("a"), none), kv::rt::ObjectRequired);
}

TEST_F(StringFunctionsTest, StrSpanAndStrBreak) {
    struct {
        const char* text;
        short start;
        const char* seps;
        short span;
        short brk;
    } cases[] = {
        {"abc", 1, "-", 1, 4},  {"abc", 1, "", 1, 0},   {"---", 1, "-", 0, 1}, {"abc", 2, "", 2, 0},
        {"--a-b", 1, "-", 3, 1}, {"--a-b", 3, "-", 3, 4}, {"", 1, "-", 0, 1},    {"a-b", 4, "-", 0, 4},
    };
    for (const auto& c : cases) {
        QString text = QString::fromUtf8(c.text), seps = QString::fromUtf8(c.seps);
        SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(c.start) + " seps " + c.seps);
        EXPECT_EQ(f.StrSpan(text, c.start, seps), c.span);
        EXPECT_EQ(f.StrBreak(text, c.start, seps), c.brk);
    }
    QString text = QStringLiteral("abc"), seps = QStringLiteral("-");
    EXPECT_COM_ERROR(f.StrSpan(text, 0, seps), kv::rt::InvalidProcedureCall);
    EXPECT_COM_ERROR(f.StrBreak(text, -1, seps), kv::rt::InvalidProcedureCall);
    QString huge(40000, QLatin1Char('a'));
    EXPECT_COM_ERROR(f.StrSpan(huge, 1, seps), kv::rt::Overflow);
    // The position after a text of 32,767 characters does not fit in 16 bits.
    QString longest(32767, QLatin1Char('a'));
    EXPECT_EQ(f.StrBreak(longest, 1, seps = QStringLiteral("a")), 1);
    EXPECT_COM_ERROR(f.StrBreak(longest, 1, seps = QStringLiteral("-")), kv::rt::Overflow);
    EXPECT_COM_ERROR(f.GetToken(longest, seps), kv::rt::Overflow);
    QString empty;
    EXPECT_COM_ERROR(f.GetToken(longest, empty), kv::rt::Overflow);
    longest[32766] = QLatin1Char('-');
    EXPECT_EQ(f.GetToken(longest, seps).size(), 32766);
    EXPECT_EQ(f.GetToken(empty, seps), QString());
}

TEST_F(StringFunctionsTest, GetTokenContinuesThePendingText) {
    QString seps = QStringLiteral("-");
    QString empty;
    QString empty2;
    EXPECT_EQ(f.GetToken(empty, seps), QString());  // nothing pending on a fresh instance

    QString range = QStringLiteral("3-5");
    EXPECT_EQ(f.GetToken(range, seps), QStringLiteral("3"));
    EXPECT_EQ(f.GetToken(empty, seps), QStringLiteral("5"));
    EXPECT_EQ(f.GetToken(empty, seps), QString());
    EXPECT_EQ(f.GetToken(empty, seps), QString());
    EXPECT_EQ(range, QStringLiteral("3-5"));  // never changed

    QString doubled = QStringLiteral("--a--b--");
    QStringList tokens;
    for (QString t = f.GetToken(doubled, seps); !t.isEmpty(); t = f.GetToken(empty2, seps)) tokens << t;
    EXPECT_EQ(tokens, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    // Two separators, and a new text in the middle of a sequence restarts.
    QString multi = QStringLiteral("x y,z");
    QString sep2 = QStringLiteral(" ,");
    EXPECT_EQ(f.GetToken(multi, sep2), QStringLiteral("x"));
    QString other = QStringLiteral("q");
    EXPECT_EQ(f.GetToken(other, sep2), QStringLiteral("q"));
    EXPECT_EQ(f.GetToken(empty, sep2), QString());

    // Each instance has its own tokenizer; the global one is per thread.
    KVStringFunctions g;
    QString ab = QStringLiteral("a-b");
    f.GetToken(ab, seps);
    EXPECT_EQ(g.GetToken(empty, seps), QString());
    EXPECT_EQ(f.GetToken(empty, seps), QStringLiteral("b"));
    EXPECT_EQ(&kv::globalInstance<KVStringFunctions>(), &kv::globalInstance<KVStringFunctions>());
}

TEST_F(StringFunctionsTest, SplitString) {
    struct {
        const char* text;
        const char* seps;
        QStringList fields;
    } cases[] = {
        {"", ";", {QString()}},
        {"a;", ";", {"a", ""}},
        {"a;;b;", ";", {"a", "", "b", ""}},
        {"a-b:c", "-:", {"a", "b", "c"}},
        {"abc", "", {"abc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        kv::Variant fields;
        EXPECT_EQ(f.SplitString(fields, kv::Variant(QString::fromUtf8(c.text)), QString::fromUtf8(c.seps)),
                  c.fields.size());
        ASSERT_TRUE(fields.isArray());
        EXPECT_EQ(fields.arrayData()->lower.value(0), 1);
        EXPECT_EQ(fieldsOf(fields), c.fields);
    }
    kv::Variant fields;
    EXPECT_COM_ERROR(f.SplitString(fields, kv::Variant::null(), QStringLiteral(";")), kv::rt::InvalidUseOfNull);
}

TEST_F(StringFunctionsTest, SplitCommandLine) {
    struct {
        const char* line;
        int max;
        QStringList args;
    } cases[] = {
        {"a  \"b c\" d", 10, {"a", "b c", "d"}},
        {"a  \"b c\" d", 2, {"a", "b c"}},
        {"", 10, {}},
        {"x\"y z\"", 10, {"xy z"}},
        {"\"\" a", 10, {"a"}},
        {"\ta\t\tb ", 10, {"a", "b"}},
        {"a b", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(KVStringFunctions::splitCommandLineText(QString::fromUtf8(c.line), c.max), c.args);
    }
    KVStringFunctions::setCommandLine(QStringLiteral("a  \"b c\" d"));
    kv::Variant args = f.SplitCommandLine();
    ASSERT_TRUE(args.isArray());
    EXPECT_EQ(args.arrayData()->lower.value(0), 1);
    EXPECT_EQ(fieldsOf(args), (QStringList{"a", "b c", "d"}));
    kv::Variant two(int32_t(2));
    EXPECT_EQ(fieldsOf(f.SplitCommandLine(two)), (QStringList{"a", "b c"}));
    KVStringFunctions::setCommandLine(QString());
    EXPECT_TRUE(f.SplitCommandLine().isEmpty());
}

TEST_F(StringFunctionsTest, SplitTextNeverLosesCharacters) {
    const QString longLine = QStringLiteral("123456789\r\nabcdefghijklmnopqrstuvwxyz");
    struct {
        QString text;
        int minFirst;
        int limit;
        QString first;
        QString rest;
    } cases[] = {
        {QStringLiteral("Erste Zeile. Zweite Zeile"), 1, 15, QStringLiteral("Erste Zeile."), QStringLiteral("Zweite Zeile")},
        {longLine, 1, 20, QStringLiteral("123456789"), QStringLiteral("abcdefghijklmnopqrstuvwxyz")},
        {QStringLiteral("abcdefghijklmnopqrstuvwxyz"), 1, 10, QStringLiteral("abcdefghij"), QStringLiteral("klmnopqrstuvwxyz")},
        {QStringLiteral("abcdefghijkl mnop"), 1, 10, QStringLiteral("abcdefghij"), QStringLiteral("kl mnop")},
        {QStringLiteral("eins, zwei, drei, vier"), 1, 15, QStringLiteral("eins,"), QStringLiteral("zwei, drei, vier")},
        {QStringLiteral("eins, zwei, drei, vier"), 6, 15, QStringLiteral("eins, zwei,"), QStringLiteral("drei, vier")},
        {QStringLiteral("eins zwei drei vier"), 6, 15, QStringLiteral("eins zwei"), QStringLiteral("drei vier")},
        {QStringLiteral("kurz"), 1, 10, QStringLiteral("kurz"), QString()},
        {QString(), 1, 10, QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QString first = QStringLiteral("old"), rest = QStringLiteral("old");
        f.SplitText(c.text, first, rest, c.minFirst, c.limit);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(rest, c.rest);
    }
    QString first, rest;
    EXPECT_COM_ERROR(f.SplitText(QStringLiteral("a b c d e f g h"), first, rest, 0, 3), kv::rt::InvalidProcedureCall);
    // late bound, the outputs emptied before the error reach the caller too
    QVector<kv::Variant> args{kv::Variant("a b c d e f g h"), kv::Variant("alt"), kv::Variant("alt"), kv::Variant(0),
                              kv::Variant(3)};
    EXPECT_COM_ERROR(kv::invoke(&f, QStringLiteral("SplitText"), kv::vbMethod, args), kv::rt::InvalidProcedureCall);
    EXPECT_EQ(args[1], kv::Variant(QString()));
    EXPECT_EQ(args[2], kv::Variant(QString()));
}

TEST_F(StringFunctionsTest, ScramblerRoundTripsShortTexts) {
    for (QString text : {QStringLiteral("Geheim"), QStringLiteral("äöüß ÄÖÜ €"), QString(), QString(200, QChar(0xFF))}) {
        QString code = f.KVCode(text);
        EXPECT_GE(code.size(), text.size() + 4);
        EXPECT_LE(code.size(), text.size() + 10);
        EXPECT_NE(code.mid(1, text.size()), text.isEmpty() ? QStringLiteral("x") : text);
        EXPECT_EQ(f.KVDecode(code), text);
    }
    QString tooLong(300, QLatin1Char('a'));
    EXPECT_EQ(f.KVCode(tooLong), QString());
    QString empty;
    EXPECT_EQ(f.KVDecode(empty), QString());
    QString truncated = QStringLiteral("\x01" "ab");  // claims far more characters than it holds
    EXPECT_NO_THROW(f.KVDecode(truncated));
}

TEST_F(StringFunctionsTest, Paths) {
    EXPECT_EQ(f.MakePath(kv::Variant("C:\\"), kv::Variant("Daten\\"), kv::Variant("\\Liste.txt")),
              QStringLiteral("C:\\Daten\\Liste.txt"));
    EXPECT_EQ(f.MakePath(kv::Variant("\\\\srv\\share\\"), kv::Variant("a")), QStringLiteral("\\\\srv\\share\\a"));
    EXPECT_EQ(f.MakePath(), QString());
    EXPECT_EQ(f.MakePath(kv::Variant(int32_t(1)), kv::Variant(int32_t(2))), QStringLiteral("1\\2"));
    EXPECT_EQ(f.MakeNameInSameDir(QStringLiteral("C:\\Daten\\Liste.txt"), QStringLiteral("neu.txt")),
              QStringLiteral("C:\\Daten\\neu.txt"));
    EXPECT_EQ(f.MakeNameInSameDir(QStringLiteral("Liste.txt"), QStringLiteral("neu.txt")), QStringLiteral("neu.txt"));

    // late-bound with several arguments, by ProgID
    kv::ObjectRef o = kv::createObject(QStringLiteral("KVHCore.KVStringFunctions"));
    EXPECT_EQ(kv::callMethod(o.get(), QStringLiteral("MakePath"), {kv::Variant("a\\"), kv::Variant("b"), kv::Variant("c")})
                  .toString(),
              QStringLiteral("a\\b\\c"));
}

TEST(StringCollectionTest, PositionsFromOne) {
    KVStringCollection c;
    QString a = QStringLiteral("a"), b = QStringLiteral("b"), cc = QStringLiteral("c");
    EXPECT_EQ(c.Add(a), a);
    c.Add(b);
    c.Add(cc);
    kv::Variant two(int32_t(2));
    EXPECT_EQ(c.Item(two), b);
    c.Remove(two);
    EXPECT_EQ(c.Count(), 2);
    EXPECT_EQ(c.Item(two), cc);
    for (kv::Variant bad : {kv::Variant(int32_t(0)), kv::Variant(int32_t(3)), kv::Variant("a"), kv::Variant()}) {
        EXPECT_COM_ERROR(c.Item(bad), kv::rt::InvalidProcedureCall);
        EXPECT_COM_ERROR(c.Remove(bad), kv::rt::InvalidProcedureCall);
    }
    EXPECT_EQ(c.Count(), 2);
    kv::Variant all = c.NewEnum();
    EXPECT_EQ(fieldsOf(all), (QStringList{"a", "c"}));
}
