#include "platform/sql/TranslatorPasses.h"

#include "platform/sql/TranslatorKeywords.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace sql {

namespace {

// Does the select item [a, e) name its column: a column or "*" (qualified
// or not), an alias (AS or not), an assignment to a variable?
bool namesItsColumn(const StatementReader& r, int a, int e) {
    const TokenCursor& tok = r.tok;
    const QStringView src = r.src;
    const int first = tok.next(a), last = tok.previous(e);
    if (first > last) return true;  // nothing there: the engine reports it
    auto namesColumn = [&](int k) {
        const Token& x = tok[k];
        if (x.type == Tok::Quoted) return !(r.jet() && src[x.start] == u'"');  // Jet's "text" is a string
        return x.type == Tok::Word && !tok.is(k, u"NULL") && !tok.is(k, u"TRUE") && !tok.is(k, u"FALSE") &&
               !tok.is(k, u"END") && keyword(text(src, x)) != Kw::CurrentTimestamp &&
               keyword(text(src, x)) != Kw::SystemUser && keyword(text(src, x)) != Kw::CurrentUser &&
               keyword(text(src, x)) != Kw::SessionUser;
    };
    auto isStar = [&](int k) { return tok[k].type == Tok::Op && tok.first(k) == u'*' && tok[k].len == 1; };
    // name(.name)* or name(.name)*.*
    bool path = true;
    for (int k = first, n = 0; k <= last; k = tok.next(k + 1), ++n) {
        const bool dotHere = tok[k].type == Tok::Dot;
        if ((n % 2 == 1) != dotHere || (!dotHere && !namesColumn(k) && !(k == last && isStar(k)))) {
            path = false;
            break;
        }
    }
    if (path) return true;
    const Token& f = tok[first];
    const int second = tok.next(first + 1);
    const bool assigns = second <= last && tok[second].type == Tok::Op && tok.text(second) == u"=";
    if (assigns && (f.type == Tok::Variable || (!r.jet() && namesColumn(first)))) return true;  // @v = x, name = x
    if (!namesColumn(last)) return false;
    const int before = tok.previous(last);
    if (before < first) return false;
    if (tok.is(before, u"AS")) return true;
    // "expr alias": after a value, never after an operator or a keyword that takes one
    const Token& p = tok[before];
    static constexpr QStringView kTakesOne[] = {u"AND",     u"OR",      u"NOT",      u"IS",   u"LIKE", u"IN",
                                                u"BETWEEN", u"COLLATE", u"ELSE",     u"THEN", u"WHEN", u"CASE",
                                                u"ESCAPE",  u"MOD",     u"DISTINCT", u"ALL",  u"TOP",  u"EXISTS"};
    if (p.type == Tok::Word)
        return !std::any_of(std::begin(kTakesOne), std::end(kTakesOne),
                            [&](QStringView w) { return tok.is(before, w); });
    return p.type == Tok::RParen || p.type == Tok::Number || p.type == Tok::String || p.type == Tok::NString ||
           p.type == Tok::Quoted;
}

}  // namespace

// The select list of the query at `select`: where each unnamed item ends.
void markUnnamedColumns(const StatementReader& r, int select, int b, Marks& marks) {
    const TokenCursor& tok = r.tok;
    int k = tok.next(select + 1);
    if (tok.is(k, u"DISTINCTROW") || tok.is(k, u"DISTINCT") || tok.is(k, u"ALL")) k = tok.next(k + 1);
    if (tok.is(k, u"TOP")) {
        const int v = tok.next(k + 1);
        if (v >= b) return;
        k = tok.next((tok[v].type == Tok::LParen ? tok.matching(v) : v) + 1);
    }
    static constexpr QStringView kEnds[] = {u"FROM",  u"INTO",   u"WHERE",     u"GROUP", u"HAVING", u"ORDER",
                                            u"UNION", u"EXCEPT", u"INTERSECT", u"LIMIT", u"WINDOW"};
    int depth = 0, cases = 0, item = k;
    auto close = [&](int e) {
        static const std::string alias = std::string(" AS ") + kUnnamedColumn;
        if (!namesItsColumn(r, item, e)) marks.add(tok.previous(e) + 1, alias.c_str());
    };
    int i = k;
    for (; i < b; ++i) {
        const Token& tk = tok[i];
        if (tk.type == Tok::LParen) {
            ++depth;
        } else if (tk.type == Tok::RParen) {
            if (--depth < 0) break;
        } else if (depth > 0) {
            continue;
        } else if (tk.type == Tok::Semicolon) {
            break;
        } else if (tk.type == Tok::Comma && cases == 0) {
            close(i);
            item = i + 1;
        } else if (tk.type == Tok::Word) {
            if (tok.is(i, u"CASE")) ++cases;
            else if (tok.is(i, u"END") && cases > 0) --cases;
            else if (cases == 0 &&
                     std::any_of(std::begin(kEnds), std::end(kEnds), [&](QStringView w) { return tok.is(i, w); }))
                break;
        }
    }
    close(i);
}

}  // namespace sql
