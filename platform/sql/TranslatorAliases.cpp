#include "platform/sql/TranslatorPasses.h"

namespace sql {

// SELECT name = expression (also 'name' = and [name] =): expression AS name.
Skips assignedAliases(const StatementReader& r, Marks& marks) {
    const TokenCursor& tok = r.tok;
    const int from = r.from, to = r.to;
    const QStringView src = r.src;
    Skips skips;
    for (int i = from; i < to; ++i) {
        if (!tok.is(i, u"SELECT")) continue;
        for (const auto& [begin, end] : r.selectItems(i)) {
            const int first = tok.next(begin), eq = tok.next(first + 1), value = tok.next(eq + 1);
            const Tok type = tok[first].type;
            if (!(type == Tok::Word || type == Tok::Quoted || type == Tok::String) || eq >= end || value >= end ||
                !r.comparisonOp(eq) || tok.text(eq) != u"=")
                continue;
            if (type == Tok::Word && !r.operandWord(first)) continue;
            const QString name = type == Tok::String ? stringValue(src, tok[first]) : identifier(src, tok[first]);
            skips.emplace_back(first, value);
            marks.add(end, QStringLiteral(" AS ") + quoteName(name));
        }
    }
    return skips;
}

}  // namespace sql
