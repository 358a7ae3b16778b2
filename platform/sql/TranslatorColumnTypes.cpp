#include "platform/sql/TranslatorPasses.h"

#include "platform/sql/TranslatorKeywords.h"

namespace sql {

namespace {

// The type T-SQL's CAST(x AS type) or CONVERT(type, x [, style]) in tokens
// [a, b) names, as a column would declare it (a text without a length has
// 30, a decimal without a precision is decimal(18,0)); empty for another
// expression and for the dates, which carry their type in their values.
QString castType(const StatementReader& r, int a, int b) {
    const TokenCursor& tok = r.tok;
    const int open = tok.next(a + 1);
    const int close = tok.previous(b);
    int first = -1, end = -1;  // the tokens of the type
    if (tok.is(a, u"CAST")) {
        for (int k = tok.next(open + 1); k < close; k = tok.next(k + 1)) {
            if (tok[k].type == Tok::LParen) k = tok.matching(k);
            else if (tok.is(k, u"CASE")) k = r.caseEnd(k, close);
            else if (tok.is(k, u"AS")) first = tok.next(k + 1), end = close;
        }
    } else if (tok.is(a, u"CONVERT")) {
        first = tok.next(open + 1);
        for (end = first; end < close && tok[end].type != Tok::Comma; ++end)
            if (tok[end].type == Tok::LParen) end = tok.matching(end);
    }
    if (first < 0 || first >= end) return {};
    QString type;
    for (int k = first; k < end; ++k)
        if (!TokenCursor::blank(tok[k]))
            type += tok[k].type == Tok::Quoted ? identifier(r.src, tok[k]) : tok.text(k).toString();
    const QString base = type.left(type.indexOf(u'(')).trimmed().toLower();
    if (base.contains(QLatin1String("date")) || base.contains(QLatin1String("time"))) return {};
    if (base == QLatin1String("float")) {
        // float(1) to float(24) is real
        const int open = int(type.indexOf(u'('));
        bool ok = false;
        const int bits = open < 0 ? 53 : type.mid(open + 1, type.indexOf(u')') - open - 1).trimmed().toInt(&ok);
        return ok && bits <= 24 ? QStringLiteral("real") : QStringLiteral("float");
    }
    if (type.contains(u'(')) return type;
    if (base.endsWith(QLatin1String("char")) || base.endsWith(QLatin1String("binary")))
        return type + QStringLiteral("(30)");
    if (base == QLatin1String("decimal") || base == QLatin1String("numeric") || base == QLatin1String("dec"))
        return type + QStringLiteral("(18,0)");
    return type;
}

}  // namespace

// The result columns of a query whose type its expression alone gives (a
// date literal, a call of a function that returns a date, Jet's CCur, CSng,
// CByte, CInt, CLng, CDbl, CBool, T-SQL's CAST and CONVERT; date arithmetic),
// so that they keep it where the values carry none (a Currency is a REAL) or
// a sorted result lost their mark.
void findColumnTypes(const StatementReader& r, Translation& out, const ExpressionTypes& types) {
    const TokenCursor& tok = r.tok;
    const int from = r.from;
    const QStringView src = r.src;
    const int first = tok.next(from);
    if (!tok.is(first, QLatin1StringView("SELECT"))) return;
    const auto items = r.selectItems(first);
    // the type of the expression where nothing above names one: computed
    // money, decimals and dates, aggregates, a view's computed column
    const auto byExpression = [&](size_t c) {
        if (!types.itemsKnown || c >= types.items.size()) return;
        for (const auto& typed : out.columnTypes)
            if (typed.first == int(c)) return;
        const ExprType& t = types.items[c];
        using Kind = ExprType::Kind;
        const bool whole = t.kind >= Kind::Bit && t.kind <= Kind::BigInt;
        const bool date = t.kind == Kind::Date || t.kind == Kind::SmallDate;
        if (t.data || whole || date)
            if (const QString declared = t.declared(); !declared.isEmpty())
                out.columnTypes.emplace_back(int(c), declared);
    };
    for (size_t c = 0; c < items.size(); ++c) {
        const auto [a, b] = r.unwrapped(items[c].first, items[c].second);
        if (a >= b) continue;
        const Token& tk = tok[a];
        bool star = tk.type == Tok::Op && text(src, tk) == u"*";
        if (tok.next(a + 1) < b && tok[tok.next(a + 1)].type == Tok::Dot) {
            const int at = tok.next(tok.next(a + 1) + 1);
            if (at < b && tok[at].type == Tok::Op && tok.text(at) == u"*") star = true;
        }
        if (star) {
            // the columns of "*" are counted by the expressions' types alone
            for (size_t k = c; k < types.items.size(); ++k) byExpression(k);
            return;
        }
        if (r.jet() && tok.isName(a) && tok.next(a + 1) < b && tok[tok.next(a + 1)].type == Tok::Dot &&
            tok.next(tok.next(a + 1) + 1) == tok.previous(b) && tok.isName(tok.previous(b)))
            out.columnQualifiers.emplace_back(int(c), identifier(src, tk));  // t.x
        if (tk.type == Tok::Date && tok.next(a + 1) >= b)
            out.columnTypes.emplace_back(int(c), QStringLiteral("DATETIME"));
        const size_t typedBefore = out.columnTypes.size();
        if (tk.type == Tok::Word && tok.next(a + 1) < b && tok[tok.next(a + 1)].type == Tok::LParen &&
            tok.matching(tok.next(a + 1)) == tok.previous(b)) {
            for (const auto& f : kTypedCalls)
                if ((r.jet() || !f.jetOnly) && tok.is(a, QLatin1StringView(f.function))) {
                    out.columnTypes.emplace_back(int(c), QString::fromLatin1(f.type));
                    break;
                }
            // T-SQL's CAST and CONVERT: the type they name
            if (!r.jet() && out.columnTypes.size() == typedBefore)
                if (const QString type = castType(r, a, b); !type.isEmpty()) out.columnTypes.emplace_back(int(c), type);
        }
        // computed dates: arithmetic, IIf and Nz (a lone column has its own declared type)
        if (out.columnTypes.size() == typedBefore && tok.next(a + 1) < b &&
            (r.jet() ? r.givesDate(a, b) : serverDateTerms(r, a, b) >= 0))
            out.columnTypes.emplace_back(int(c), QStringLiteral("DATETIME"));
        byExpression(c);
    }
}

}  // namespace sql
