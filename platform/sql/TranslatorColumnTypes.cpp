#include "platform/sql/TranslatorPasses.h"

#include "platform/sql/TranslatorKeywords.h"

namespace sql {

// The result columns of a query whose type its expression alone gives (a
// date literal, a call of a function that returns a date, Jet's CCur, CSng,
// CByte, CInt, CLng, CDbl, CBool), so that they keep it where the values
// carry none (a Currency is a REAL) or a sorted result lost their mark.
void findColumnTypes(const StatementReader& r, Translation& out) {
    const TokenCursor& tok = r.tok;
    const int from = r.from;
    const QStringView src = r.src;
    const int first = tok.next(from);
    if (!tok.is(first, QLatin1StringView("SELECT"))) return;
    const auto items = r.selectItems(first);
    for (size_t c = 0; c < items.size(); ++c) {
        const auto [a, b] = r.unwrapped(items[c].first, items[c].second);
        if (a >= b) continue;
        const Token& tk = tok[a];
        if (tk.type == Tok::Op && text(src, tk) == u"*") return;  // the columns of "*" are not counted here
        if (tok.next(a + 1) < b && tok[tok.next(a + 1)].type == Tok::Dot) {
            const int star = tok.next(tok.next(a + 1) + 1);
            if (star < b && tok[star].type == Tok::Op && tok.text(star) == u"*") return;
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
        }
        // computed dates: arithmetic, IIf and Nz (a lone column has its own declared type)
        if (r.jet() && out.columnTypes.size() == typedBefore && tok.next(a + 1) < b && r.givesDate(a, b))
            out.columnTypes.emplace_back(int(c), QStringLiteral("DATETIME"));
    }
}

}  // namespace sql
