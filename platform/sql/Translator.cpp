// The writing of a statement in SQLite's dialect, token by token, and the
// order of the passes before it.
#include "platform/sql/Translator.h"

#include "platform/sql/TranslatorDates.h"
#include "platform/sql/TranslatorEmitter.h"

#include "platform/object/ComError.h"
#include "platform/sql/ProviderCodes.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace sql {

// Reports a statement that the translation cannot take, as ErrorsInCommand with "SQL" as its
// source.
void statementError(const QString& message) { kv::raise(err::ErrorsInCommand, QStringLiteral("SQL"), message); }

// Steps from i to the next token that TokenCursor::next yields, within tokens 0..to. The cursor is
// given an empty text view.
int nextSignificant(const std::vector<Token>& t, int i, int to) { return TokenCursor(QStringView(), t, 0, to).next(i); }

void Emitter::deleteStatement(int i, int b) {
    // DELETE [target.*|*|target] FROM rest
    int k = tok.next(i + 1);
    // k is the first token after DELETE. Each of the three shapes below leaves fromIdx on the
    // token that should read FROM, or at -1 when none matches.
    QString target;
    int fromIdx = -1;
    if (tok.is(k, u"FROM")) {
        fromIdx = k;
    } else if (k < b && tok[k].type == Tok::Op && tok.text(k) == u"*") {
        fromIdx = tok.next(k + 1);
    } else if (tok.isName(k)) {
        target = identifier(src, tok[k]);
        int k2 = tok.next(k + 1);
        // A dot after "t" means "t.*". The inner next lands on the "*" and the outer one on the
        // token after it, so DELETE t.* FROM t leaves k2 on FROM.
        if (k2 < b && tok[k2].type == Tok::Dot) k2 = tok.next(tok.next(k2 + 1) + 1);  // t.*
        fromIdx = k2;
    }
    // fromIdx is -1 when the word after DELETE was neither FROM, "*" nor a name.
    if (fromIdx < 0 || !tok.is(fromIdx, u"FROM")) {
        run(i, b);  // DELETE t WHERE ... (T-SQL without FROM) falls to SQLite's error
        return;
    }
    // Is there a join or a second FROM (T-SQL: DELETE FROM t FROM t JOIN ...)?
    bool complex = false;
    int depth = 0;
    int secondFrom = -1;
    // Only tokens at parenthesis depth 0 count, so a JOIN or comma inside a subquery leaves the
    // statement simple. The scan stops at the first top-level WHERE.
    for (int m = fromIdx + 1; m < b; ++m) {
        const Token& tk = tok[m];
        if (tk.type == Tok::LParen) ++depth;
        else if (tk.type == Tok::RParen) --depth;
        else if (depth == 0 && (isWord(src, tk, u"JOIN") || tk.type == Tok::Comma)) {
            complex = true;
        } else if (depth == 0 && isWord(src, tk, u"FROM")) {
            secondFrom = m;
            complex = true;
        } else if (depth == 0 && isWord(src, tk, u"WHERE")) {
            break;
        }
    }
    // A single table goes straight to SQLite's own DELETE, and the target and any "*" are dropped:
    // DELETE * FROM t WHERE x = 1 becomes DELETE FROM t WHERE x = 1.
    if (!complex) {
        writer.put(QStringLiteral("DELETE "));
        run(fromIdx, b);
        return;
    }
    // tableIdx is the first name after the first FROM. With a second FROM, that name is the target
    // and the join clause is read from the second FROM on.
    int tableIdx = tok.next(fromIdx + 1);
    if (secondFrom >= 0) {
        // DELETE FROM t FROM t JOIN ... : the target is the first name
        target = identifier(src, tok[tableIdx]);
        fromIdx = secondFrom;
    }
    // When no target is named, as in DELETE FROM a JOIN b ... or DELETE * FROM a, b, rows are
    // deleted from the first table of the FROM clause.
    if (target.isEmpty()) target = identifier(src, tok[tableIdx]);
    // resolve an alias of the FROM clause
    QString table = target;
    // The target may be an alias. In DELETE o FROM orders o JOIN c ON ..., "orders" after FROM is
    // followed by o (or AS o), so rows are deleted from orders while the subquery still selects
    // o.rowid.
    for (int m = fromIdx + 1; m < b; ++m) {
        if (!tok.isName(m)) continue;
        // a table reference follows FROM, JOIN or a comma
        const int pm = tok.previous(m);
        // A name counts as a table reference only when its preceding token, at or after `from`, is
        // FROM, JOIN or a comma.
        if (!(pm >= from && (tok.is(pm, u"FROM") || tok.is(pm, u"JOIN") || tok[pm].type == Tok::Comma))) continue;
        int n1 = tok.next(m + 1);
        int aliasIdx = tok.is(n1, u"AS") ? tok.next(n1 + 1) : n1;
        if (tok.isName(aliasIdx) && identifier(src, tok[aliasIdx]).compare(target, Qt::CaseInsensitive) == 0 &&
            identifier(src, tok[m]).compare(target, Qt::CaseInsensitive) != 0 && !tok.is(m, u"JOIN") &&
            !tok.is(m, u"ON")) {
            table = identifier(src, tok[m]);
            break;
        }
    }
    // The join becomes a row filter: DELETE FROM table WHERE rowid IN (SELECT target.rowid FROM
    // ...), with the FROM and WHERE clauses translated by run inside the subquery.
    writer.put(QStringLiteral("DELETE FROM "));
    writer.putName(table);
    writer.put(QStringLiteral(" WHERE rowid IN (SELECT "));
    writer.putName(target);
    writer.put(QStringLiteral(".rowid "));
    int end = b;
    // The closing ")" has to come before a final ";", so the run stops short of it and that
    // semicolon is not written.
    int semi = tok.previous(b);
    if (tok.is(semi, Tok::Semicolon)) end = semi;
    run(fromIdx, end);
    writer.put(u')');
}

void Emitter::run(int a, int b) {
    // lv holds the parenthesis depth and, for each depth, a TOP count that is written as LIMIT
    // when that level closes.
    Levels lv;
    // Tokens that stay as they are whatever surrounds them (plain names of
    // Jet too, when no name is read as a parameter): copied in runs.
    const bool plainNamesStay = jet() && opt.jetParameters.isEmpty();
    auto stays = [&](int k) __attribute__((always_inline)) {
        const Token& x = tok[k];
        // A token moves when a day value replaces it (a string read as a date), when an insertion
        // is marked at it, or when it lies inside a skipped range.
        if ((x.type == Tok::String || x.type == Tok::NString) && dateOf(k)) return false;
        if (marks.at(k)) return false;
        if (!skips.empty() && skipEnd(skips, k) > k) return false;
        // The mask has one bit per Tok value; uint32_t is wide enough because Tok has 20 members.
        constexpr uint32_t kAsTheyAre = (1u << int(Tok::Space)) | (1u << int(Tok::String)) | (1u << int(Tok::Number)) |
                                        (1u << int(Tok::Param)) | (1u << int(Tok::Variable)) | (1u << int(Tok::Comma)) |
                                        (1u << int(Tok::Dot));
        if ((1u << int(x.type)) & kAsTheyAre) return true;
        if (x.type == Tok::Op) {
            // all but Jet's "&", "+" (maybe a string's) and "=="
            const char16_t c = src[x.start].unicode();
            // One-character operators stay, except "+" and, on Jet, "&". Longer ones stay unless
            // they begin with "=", so "==" goes to opToken while ">=" or "<>" is copied.
            return x.len == 1 ? !(c == u'&' && jet()) && c != u'+' : c != u'=';
        }
        // Jet keywords are excluded because jetWord rewrites some of them, such as TRUE, FALSE and
        // MOD.
        return plainNamesStay && x.type == Tok::Word && (x.flags & PlainName) && !jetKeyword(keyword(text(src, x)));
    };
    bool moves = false;  // the token at i is known not to stay
    for (int i = a; i < b; ++i) {
        const Token& tk = tok[i];
        // Insertions marked at this token are flushed into the writer first. The token is then
        // known to move, since stays rejects any marked token.
        if (marks.at(i)) {
            marks.writeDue(i + 1, writer);
            moves = true;
        }
        // A skipped range is passed over whole. i lands on its last token, so the loop's ++i
        // resumes at the range's end, and that token still gets the stays test.
        if (const int end = skips.empty() ? -1 : skipEnd(skips, i); end > i) {
            i = end - 1;
            moves = false;
            continue;
        }
        // A run of staying tokens is copied as one slice of the source, from the start of its
        // first token to the end of its last.
        if (!moves && stays(i)) {
            int j = i + 1;
            while (j < b && stays(j)) ++j;
            writer.keepRange(tk.start, tok[j - 1].start + tok[j - 1].len);
            i = j - 1;
            moves = true;  // the one at j, unless the run ended with the range
            continue;
        }
        moves = false;
        // A string that dateTexts matched with a day value is written as that number instead of as
        // its quoted text.
        if (const double* day = (tk.type == Tok::String || tk.type == Tok::NString) ? dateOf(i) : nullptr) {
            writer.putNumber(*day);
            continue;
        }
        switch (tk.type) {
        case Tok::Space:
        case Tok::String:
        case Tok::Number:
        case Tok::Param:
        case Tok::Variable:
        case Tok::Comma:
        case Tok::Dot: writer.keep(tk); break;
        case Tok::Comment: writer.put(u' '); break;
        case Tok::NString:
            writer.keepRange(tk.start + 1, tk.start + tk.len);  // without the N
            break;
        case Tok::Hex:
            // 0x1F becomes SQLite's blob literal X'1F': the "0x" is cut off and the digits are
            // quoted.
            writer.put(QLatin1StringView("X'"));
            writer.put(text(src, tk).mid(2));
            writer.put(u'\'');
            break;
        case Tok::Date: {
            QStringView inner = text(src, tk).mid(1, tk.len - 2);
            const double day = parseJetDate(inner);
            // A date wherever it is a value of its own (a SELECT list, an
            // argument); beside an operator and as a default the number.
            const int p = tok.previous(i);
            // The day number goes out bare after an operator other than a concatenating "&", or
            // after DEFAULT, BETWEEN or AND. So WHERE d > #...# compares with the number, while
            // SELECT #...# writes kv_date(day).
            const bool plain =
                p >= from && ((tok[p].type == Tok::Op && !ampersandOp(p)) || tok.is(p, QLatin1StringView("DEFAULT")) ||
                              tok.is(p, QLatin1StringView("BETWEEN")) || tok.is(p, QLatin1StringView("AND")));
            if (!plain) writer.put("kv_date(");
            writer.putNumber(day);
            if (!plain) writer.put(u')');
            break;
        }
        case Tok::Guid: {
            QStringView v = text(src, tk);
            // The GUID runs from the second "{" to the first "}" after it, so {guid {ab-12}} is
            // written as the string '{AB-12}', upper-cased.
            int o = int(v.indexOf(u'{', 1));
            int c = int(v.indexOf(u'}', o));
            writer.put(quoteString(v.mid(o, c - o + 1).toString().toUpper()));
            break;
        }
        // The ":" is dropped, and aliasParam decides the parameter written for the name.
        case Tok::NamedParam: writer.putParam(aliasParam(text(src, tk).mid(1).toString())); break;
        case Tok::SysVar:
            sysVar(tk);
            break;
        case Tok::LParen:
            openParen(lv);
            writer.keep(tk);
            break;
        case Tok::RParen:
            // A TOP of the level being closed becomes its LIMIT inside the ")": (SELECT TOP 1 x
            // FROM t) becomes (SELECT x FROM t LIMIT 1).
            if (lv.depth >= 0 && lv.depth < lv.pendingLimit.size() && lv.pendingLimit[lv.depth].set)
                putLimit(lv.pendingLimit[lv.depth]);
            --lv.depth;
            writer.keep(tk);
            break;
        case Tok::Semicolon:
            // At depth 0 a ";" ends the statement, so the outer LIMIT is written before it.
            if (lv.depth == 0 && lv.pendingLimit[0].set) putLimit(lv.pendingLimit[0]);
            writer.keep(tk);
            break;
        case Tok::Op:
            opToken(i, a, b);
            break;
        case Tok::Quoted:
            if (quotedToken(i, a)) break;
            nameToken(i, a, b);
            break;
        case Tok::Word:
            if (!wordToken(lv, i, a, b)) nameToken(i, a, b);
            break;
        }
    }
    marks.writeDue(b + 1, writer);  // those after the last token, before a LIMIT
    // A top-level TOP not yet written at a ";" is written at the very end of the run.
    if (!lv.pendingLimit.empty() && lv.pendingLimit[0].set) putLimit(lv.pendingLimit[0]);
}

// A query level opens (its own TOP); the "(" is written by the caller.
void Emitter::openParen(Levels& lv) {
    // Each "(" opens a new level. Its slot is cleared so that a TOP from an earlier parenthesis at
    // the same depth is not carried over.
    ++lv.depth;
    checkNesting(lv.depth);
    if (lv.depth >= 0) {
        if (lv.pendingLimit.size() <= lv.depth) lv.pendingLimit.resize(lv.depth + 1);
        lv.pendingLimit[lv.depth].clear();
    }
}

void Emitter::putLimit(Limit& l) {
    writer.put(QLatin1StringView(" LIMIT "));
    // A parenthesized TOP writes its translated expression; a plain number writes its text.
    if (l.expr.isEmpty()) writer.put(l.count);
    else writer.put(l.expr);
    // Clearing the limit means it is written once, even when a ")" or ";" and the end of run both
    // reach the same level.
    l.clear();
}

// @@name: the function of the session that answers it.
void Emitter::sysVar(const Token& tk) {
    // The name is compared in upper case, so @@rowcount and @@ROWCOUNT map alike. Each known name
    // becomes a call or a constant, e.g. @@IDENTITY becomes kv_lastidentity().
    const QString v = text(src, tk).mid(2).toString().toUpper();
    if (v == QLatin1String("SERVERNAME")) writer.put("kv_servername()");
    else if (v == QLatin1String("VERSION")) writer.put("kv_version()");
    else if (v == QLatin1String("ROWCOUNT")) writer.put("kv_rowcount()");
    else if (v == QLatin1String("IDENTITY")) writer.put("kv_lastidentity()");
    else if (v == QLatin1String("ERROR")) writer.put("kv_error()");
    else if (v == QLatin1String("TRANCOUNT")) writer.put("kv_trancount()");
    else if (v == QLatin1String("SPID")) writer.put("kv_spid()");
    else if (v == QLatin1String("LANGUAGE")) writer.put("'Deutsch'");
    else if (v == QLatin1String("DBTS")) writer.put("total_changes()");
    else statementError(QStringLiteral("Unsupported system variable @@%1.").arg(v));
}

// An operator: Jet's "&" concatenates; "+" beside a string literal does too
// (on Jet only beside a text that does not read as a number: '3' + 1 adds).
void Emitter::opToken(int i, int a, int b) {
    const Token& tk = tok[i];
    QStringView op = text(src, tk);
    if (op.size() == 1 && op[0] == u'&' && jet()) {
        // binary_search requires concatOps to be sorted. An "&" listed there is written as a
        // comma; any other "&" becomes SQLite's "||".
        if (std::binary_search(concatOps.begin(), concatOps.end(), i)) {
            writer.dropTrailingBlank();  // "a & b" -> "a, b"
            writer.put(u',');
        } else {
            writer.put("||");
        }
    } else if (op.size() == 1 && op[0] == u'+') {
        // joins(k) tells whether token k makes "+" a concatenation. On T-SQL any string literal
        // does. On Jet a '...' or "..." text does so only when its trimmed content does not parse
        // as a double.
        auto joins = [&](int k) {
            const Token& x = tok[k];
            const bool string = x.type == Tok::String || x.type == Tok::NString ||
                                (jet() && x.type == Tok::Quoted && src[x.start] == u'"');
            if (!string || !jet()) return string;
            const QString inner = x.type == Tok::Quoted ? identifier(src, x)
                                                        : text(src, x).toString().section(u'\'', 1, -2);
            bool number = false;
            inner.trimmed().toDouble(&number);
            return !number;
        };
        const int p = tok.previous(i), n = tok.next(i + 1);
        // Only the nearest significant neighbour on each side, within a..b, is looked at. 'a' + 1
        // and x + 'b' become "||", while x + y stays "+".
        if ((p >= a && joins(p)) || (n < b && joins(n))) writer.put("||");
        else writer.keep(tk);
    } else if (op == u"==") {
        // Written as a single "=".
        writer.put(u'=');
    } else {
        writer.keep(tk);
    }
}

// A quoted name: Jet's "text" is a string, a name of a Jet parameter its
// placeholder; false when it is written as a name.
bool Emitter::quotedToken(int i, int a) {
    const Token& tk = tok[i];
    QString scratch;
    // nameOf yields the name without its quotes; scratch is passed to it as storage for that text.
    const QStringView name = nameOf(tk, scratch);
    if (jet() && src[tk.start] == u'"') {
        // Jet: "text" is a string
        if (!name.contains(u'\'')) {
            writer.put(u'\'');
            writer.put(name);
            writer.put(u'\'');
        } else {
            writer.put(quoteString(name));
        }
        return true;
    }
    // The parameter set is searched with the case-folded name, so any casing matches. After a dot,
    // as in [t].[p], the name is a column and is left to nameToken.
    if (!opt.jetParameters.isEmpty() && opt.jetParameters.contains(name.toString().toCaseFolded())) {
        int pv = tok.previous(i);
        if (!(pv >= a && tok[pv].type == Tok::Dot)) {
            writer.putParam(aliasParam(name.toString()));
            return true;
        }
    }
    return false;
}

// A word: keywords, functions and TOP; false when it is written as a name.
bool Emitter::wordToken(Levels& lv, int& i, int a, int b) {
    const Token& tk = tok[i];
    const QStringView w = text(src, tk);
    const Kw kw = keyword(w);
    // This is a fast path for a non-keyword word made only of ASCII letters, digits and "_". On
    // T-SQL it applies only when no "." follows, because dbo.x and db..x are rewritten by
    // nameToken.
    if (kw == Kw::None && (tk.flags & PlainName) && opt.jetParameters.isEmpty()) {
        // a plain name: as it is, unless a server name is qualified (dbo.x, db..x)
        if (jet()) {
            writer.keep(tk);
            return true;
        }
        const int d1 = tok.next(i + 1);
        if (!(d1 < b && tok[d1].type == Tok::Dot)) {
            writer.keep(tk);
            return true;
        }
    }
    const int n = tok.next(i + 1);
    // call means the next significant token is "(". It makes words such as TRUE or MOD read as
    // functions and enables function renaming.
    const bool call = n < b && tok[n].type == Tok::LParen;
    // SELECT is handled the same way in both dialects, because of its TOP.
    if (kw == Kw::Select) return selectWord(lv, i, n, b);
    return jet() ? jetWord(i, a, kw, call) : serverWord(lv, i, b, kw, n, call);
}

// SELECT [ALL|DISTINCT|DISTINCTROW] [TOP n]: TOP becomes the LIMIT of its level.
bool Emitter::selectWord(Levels& lv, int& i, int n, int b) {
    const Token& tk = tok[i];
    writer.keep(tk);
    // [ALL|DISTINCT|DISTINCTROW] TOP n [PERCENT]
    int k = n;
    QString between;
    // DISTINCTROW becomes DISTINCT, and ALL or DISTINCT are written upper-cased.
    if (tok.is(k, u"DISTINCTROW") || tok.is(k, u"DISTINCT") || tok.is(k, u"ALL")) {
        between = tok.is(k, u"DISTINCTROW") ? QStringLiteral("DISTINCT") : upper(k);
        k = tok.next(k + 1);
    }
    // TOP n is cut from the text and stored as the level's pending limit: SELECT DISTINCT TOP 5 a
    // FROM t becomes SELECT DISTINCT a FROM t LIMIT 5.
    if (tok.is(k, u"TOP")) {
        int v = tok.next(k + 1);
        Limit count;
        count.set = true;
        int after = v + 1;
        if (v < b && tok[v].type == Tok::Number) {
            count.count = tok.text(v);
        } else if (v < b && tok[v].type == Tok::LParen) {
            int cp = tok.matching(v);
            // A parenthesized count is translated by an Emitter of its own over the tokens inside.
            // Its nesting is counted from this level, and the parameter aliases are handed in and
            // taken back so names aliased on either side stay known to both.
            Emitter sub(src, tok.data(), to, v + 1, cp, opt, nullptr);
            sub.outerNesting = outerNesting + lv.depth + 1;
            checkNesting(lv.depth + 1);
            sub.out.aliasedParameters = out.aliasedParameters;
            sub.run(v + 1, cp);
            sub.finish();
            out.aliasedParameters = sub.out.aliasedParameters;
            count.expr = u'(' + sub.out.sql + u')';
            after = cp + 1;
        } else {
            statementError(QStringLiteral("Syntax error in TOP clause."));
        }
        // PERCENT and WITH TIES have no LIMIT form and are refused.
        int pc = tok.next(after);
        if (tok.is(pc, u"PERCENT")) statementError(QStringLiteral("TOP n PERCENT is not supported."));
        if (tok.is(pc, u"WITH")) statementError(QStringLiteral("TOP n WITH TIES is not supported."));
        if (lv.depth >= 0) {
            if (lv.pendingLimit.size() <= lv.depth) lv.pendingLimit.resize(lv.depth + 1);
            lv.pendingLimit[lv.depth] = std::move(count);
        }
        if (!between.isEmpty()) writer.put(u' ' + between);
        // i lands just before the token after the count. The blank before TOP and TOP n itself are
        // therefore never written; the modifier word has already been written in their place.
        i = after - 1;
        return true;
    }
    // Without TOP, the modifier word is written in its normalized form and skipped, so SELECT
    // DISTINCTROW a becomes SELECT DISTINCT a.
    if (!between.isEmpty()) {
        writer.put(u' ' + between);
        i = n;
    }
    // When neither a modifier nor TOP follows, only SELECT has been written, and i is left
    // unchanged.
    return true;
}

// Jet's keywords and functions, and names read as parameters; false for a name.
bool Emitter::jetWord(int& i, int a, Kw kw, bool call) {
    const Token& tk = tok[i];
    const QStringView w = text(src, tk);
    // TRUE and FALSE used as values become -1 and 0. Followed by "(", they are treated as calls
    // instead.
    if (!call && kw == Kw::True) {
        writer.put("-1");
        return true;
    }
    if (!call && kw == Kw::False) {
        writer.put(u'0');
        return true;
    }
    // MOD used as an operator is rewritten: a MOD b becomes a % b.
    if (kw == Kw::Mod && !call) {
        writer.put(u'%');
        return true;
    }
    // This is a DISTINCTROW that is not right after SELECT; selectWord handles the one that is.
    if (kw == Kw::DistinctRow) {
        writer.put("DISTINCT");
        return true;
    }
    if (call) {
        // jetFunction replaces only the name of the function. The "(" and the arguments go through
        // run as usual.
        if (const char* f = jetFunction(kw)) {
            writer.put(f);
            return true;
        }
    }
    // A declared parameter that is neither called nor after a dot becomes a placeholder. Returning
    // false sends any other word to nameToken.
    if (!opt.jetParameters.isEmpty() && opt.jetParameters.contains(w.toString().toCaseFolded())) {
        int pv = tok.previous(i);
        if (!call && !(pv >= a && tok[pv].type == Tok::Dot)) {
            writer.putParam(aliasParam(w.toString()));
            return true;
        }
    }
    return false;
}

// The server's table hints, date functions, CONVERT and niladic functions; false for a name.
bool Emitter::serverWord(Levels& lv, int& i, int b, Kw kw, int n, bool call) {
    const Token& tk = tok[i];
    // When WITH is directly followed by "(" and the first word inside is a known hint, the WITH
    // and the whole list are dropped: i moves to the matching ")". FROM t WITH (NOLOCK) keeps only
    // FROM t.
    if (kw == Kw::With && call) {
        // table hints and index options: WITH (NOLOCK), WITH (PAD_INDEX = OFF)
        static const char* const hints[] = {"NOLOCK", "ROWLOCK", "UPDLOCK", "HOLDLOCK", "READPAST",
                                            "TABLOCK", "TABLOCKX", "XLOCK", "PAGLOCK",
                                            "READUNCOMMITTED", "READCOMMITTED", "SERIALIZABLE",
                                            "REPEATABLEREAD", "PAD_INDEX", "FILLFACTOR",
                                            "IGNORE_DUP_KEY", "STATISTICS_NORECOMPUTE",
                                            "ALLOW_ROW_LOCKS", "ALLOW_PAGE_LOCKS", "DROP_EXISTING",
                                            "SORT_IN_TEMPDB", "DATA_COMPRESSION", "ONLINE"};
        const int h = tok.next(n + 1);
        bool hint = false;
        for (const char* hn : hints)
            if (tok.is(h, QLatin1StringView(hn))) hint = true;
        if (hint) {
            i = tok.matching(n);
            return true;
        }
    }
    if (call) {
        // tsqlFunction renames a server function; as on Jet, only the name changes.
        if (const char* f = tsqlFunction(kw)) {
            writer.put(f);
            return true;
        }
        // The date part is a bare word, so it is quoted: DATEADD(day, 1, d) becomes DATEADD('day',
        // 1, d). The "(" is written here and a level is opened, because i moves past the source
        // "(".
        if (kw == Kw::DateAdd || kw == Kw::DateDiff || kw == Kw::DatePart || kw == Kw::DateName) {
            writer.keep(tk);
            writer.put(u'(');
            openParen(lv);  // the "(" is passed over: its ")" closes this level
            int part = tok.next(n + 1);
            if (part < b && tok[part].type == Tok::Word) {
                writer.put(quoteString(tok.text(part)));
                i = part;
            } else {
                i = n;
            }
            return true;
        }
        if (kw == Kw::Convert) {
            // CONVERT(type, expr [, style]) -> kv_convert('type', expr [, style])
            int cp = tok.matching(n);
            int comma = n + 1;
            int d2 = 0;
            for (; comma < cp; ++comma) {
                if (tok[comma].type == Tok::LParen) ++d2;
                else if (tok[comma].type == Tok::RParen) --d2;
                else if (d2 == 0 && tok[comma].type == Tok::Comma) break;
            }
            QString type;
            // The type text is rebuilt from its tokens with the blanks left out and any quoted
            // name unquoted.
            for (int m = n + 1; m < comma; ++m)
                if (tok[m].type != Tok::Space)
                    type += tok[m].type == Tok::Quoted ? identifier(src, tok[m]) : tok.text(m).toString();
            writer.put("kv_convert(");
            openParen(lv);  // the "(" is passed over: its ")" closes this level
            writer.put(quoteString(type));
            // i stops just before the comma, so the loop writes ", x, 104)" next. With no comma
            // (comma == cp), it stops before the ")".
            i = comma - 1;
            return true;
        }
    } else {
        if (kw == Kw::SystemUser) {
            writer.put("kv_system_user()");
            return true;
        }
        if (kw == Kw::CurrentUser || kw == Kw::SessionUser) {  // the database user, as USER_NAME()
            writer.put("user_name()");
            return true;
        }
        if (kw == Kw::CurrentTimestamp) {
            writer.put("getdate()");
            return true;
        }
        // CLUSTERED, NONCLUSTERED and ROWGUIDCOL are dropped: the method returns true with nothing
        // written.
        if (kw == Kw::Clustered || kw == Kw::NonClustered || kw == Kw::RowGuidCol) return true;
        // TEXTIMAGE_ON, and ON followed by [PRIMARY], are dropped together with the token after
        // them, with i moving onto that token.
        if (kw == Kw::TextImageOn || (kw == Kw::On && n < b && tok[n].type == Tok::Quoted &&
                                      identifier(src, tok[n]).toUpper() == QLatin1String("PRIMARY"))) {
            i = n;
            return true;
        }
    }
    return false;
}

// A name: dbo.x -> x; db..x / db.dbo.x -> schema "master"/"msdb" or the current database.
void Emitter::nameToken(int& i, int a, int b) {
    const Token& tk = tok[i];
    // dbo.x -> x ; db..x / db.dbo.x -> schema "master"/"msdb" or the current database
    const bool dotAfter = !jet() && [&] {
        const int d1 = tok.next(i + 1);
        return d1 < b && tok[d1].type == Tok::Dot;
    }();
    // A word with no "." after it is written directly: a plain name as it stands, any other quoted
    // by putName.
    if (tk.type == Tok::Word && !dotAfter) {
        if (tk.flags & PlainName) writer.keep(tk);
        else writer.putName(text(src, tk));
        return;
    }
    QString scratch;
    const QStringView name = nameOf(tk, scratch);
    if (dotAfter) {
        const int d1 = tok.next(i + 1);
        int afterDot = tok.next(d1 + 1);
        // dbo.x loses its "dbo." when dbo is not itself after a dot. i moves onto the dot, so the
        // loop resumes with x.
        if (equalsAscii(name, "dbo") && tok.isName(afterDot)) {
            int pv = tok.previous(i);
            if (!(pv >= a && tok[pv].type == Tok::Dot)) {
                i = d1;  // drop "dbo."
                return;
            }
        }
        int objIdx = -1;
        // db..x and db.dbo.x name an object of database db. Any other shape, such as t.col, leaves
        // objIdx at -1.
        if (afterDot < b && tok[afterDot].type == Tok::Dot) {
            objIdx = tok.next(afterDot + 1);  // db..x
        } else if (tok.isName(afterDot)) {
            QString s2;
            if (equalsAscii(nameOf(tok[afterDot], s2), "dbo")) {
                int d2 = tok.next(afterDot + 1);
                if (d2 < b && tok[d2].type == Tok::Dot) objIdx = tok.next(d2 + 1);  // db.dbo.x
            }
        }
        if (objIdx >= 0 && tok.isName(objIdx)) {
            const QString low = name.toString().toLower();
            // The current database is dropped, master and msdb stay as schema names (lower-cased),
            // tempdb becomes temp, and any other database is refused. tempdb.dbo.x becomes temp.x.
            if (!opt.currentDatabase.isEmpty() && low == opt.currentDatabase.toLower()) {
                // the current database (also master or msdb themselves): unqualified
            } else if (low == QLatin1String("master") || low == QLatin1String("msdb")) {
                writer.put(low + u'.');
            } else if (low == QLatin1String("tempdb")) {
                writer.put("temp.");
            } else {
                statementError(QStringLiteral("Database '%1' cannot be reached from this connection.").arg(name));
            }
            // i lands just before the object name, so the loop continues with x itself.
            i = objIdx - 1;
            return;
        }
    }
    // Otherwise the name is written alone: a word that needs no quoting as it stands, any other
    // through putName.
    if (tk.type == Tok::Word && !needsQuoting(name)) writer.keep(tk);
    else writer.putName(name);
}

namespace {

// The upper-case first word; the common ones without a new string.
QString upperWord(QStringView w) {
    // The four common statement words return a shared static QString instead of a fresh upper-case
    // copy.
    static const struct {
        const char* lower;
        QString upper;
    } common[] = {{"select", QStringLiteral("SELECT")}, {"insert", QStringLiteral("INSERT")},
                  {"update", QStringLiteral("UPDATE")}, {"delete", QStringLiteral("DELETE")}};
    for (const auto& c : common)
        if (equalsAscii(w, c.lower)) return c.upper;
    return w.toString().toUpper();
}

// Analysis passes first mark insertions and skipped ranges on the Emitter; the first word then
// chooses how the tokens in [from, to) are written.
Translation translateTokens(QStringView sql, const Token* tokens, int count, int from, int to,
                            const TranslateOptions& options, const QString* original) {
    Emitter e(sql, tokens, count, from, to, options, original);
    int first = e.tok.next(from);
    // A range with no significant token gives an empty translation.
    if (first >= to) return e.out;
    e.out.firstWord = tokens[first].type == Tok::Word ? upperWord(text(sql, tokens[first])) : QString();
    const QString& fw = e.out.firstWord;
    // The day values found by dateTexts feed dateOf in run. Any such value makes the result depend
    // on the schema.
    DateTexts dates = dateTexts(sql, tokens, first, to, options);
    e.dates = std::move(dates.days);
    e.out.dependsOnSchema = !e.dates.empty();
    e.out.readColumnTypes = dates.typed;
    // markConversions is defined here but called only after each branch's other passes, so its
    // ranges are added after theirs.
    const auto markConversions = [&] {
        for (const auto& c : dates.conversions) {
            if (c.target.date) e.marks.addRange(c.begin, c.end, "kv_todate(", ")");
            else e.marks.addRange(c.begin, c.end, "kv_put(", writeRuleClose(c.target.rule));
        }
        // the checks' texts are made only for a statement that has such values
        const bool identities = !dates.identityValues.empty() || dates.rows.begin >= 0;
        // identityCheck is shared by the identity values and by the row columns built below.
        const QString identityCheck =
            identities ? QStringLiteral("kv_identityvalue(") + quoteString(dates.identityTable) + u',' : QString();
        for (const auto& [begin, end] : dates.identityValues) e.marks.addRange(begin, end, identityCheck, ")");
        if (!dates.identityUpdates.empty()) {
            const QString identityUpdate =
                QStringLiteral("kv_identityupdate(") + quoteString(dates.identityColumnSet) + u',';
            for (const auto& [begin, end] : dates.identityUpdates) e.marks.addRange(begin, end, identityUpdate, ")");
        }
        if (dates.rows.begin < 0) return;
        // WITH kv_rows(kv_1, ...) AS (select) SELECT kv_1, kv_todate(kv_2), kv_put(kv_3, ...) ... FROM kv_rows
        QString names, values;
        for (size_t k = 0; k < dates.rows.targets.size(); ++k) {
            const QString name = QStringLiteral("kv_%1").arg(k + 1);
            const WriteTarget& into = dates.rows.targets[k];
            names += (k ? QStringLiteral(", ") : QString()) + name;
            // An identity column is checked inside its conversion, so kv_todate or kv_put wraps
            // the kv_identityvalue call.
            const bool identity = k < dates.rows.identities.size() && dates.rows.identities[k];
            const QString value = identity ? identityCheck + name + u')' : name;
            values += (k ? QStringLiteral(", ") : QString()) +
                      (into.date                           ? QStringLiteral("kv_todate(") + value + u')'
                       : into.rule.kind != WriteKind::None ? QStringLiteral("kv_put(") + value + writeRuleClose(into.rule)
                                                           : value);
        }
        e.marks.add(dates.rows.begin, QStringLiteral("WITH kv_rows(") + names + QStringLiteral(") AS ("));
        e.marks.add(dates.rows.end, QStringLiteral(") SELECT ") + values + QStringLiteral(" FROM kv_rows"));
    };
    // statements of SQLite's own that reach files, settings or pointers: Jet SQL has none of them
    if (options.dialect == Dialect::Jet && (fw == QLatin1String("ATTACH") || fw == QLatin1String("DETACH") ||
                                            fw == QLatin1String("VACUUM") || fw == QLatin1String("PRAGMA")))
        statementError(
            QStringLiteral("Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', 'SELECT', or 'UPDATE'."));
    // The Jet passes mark concatenations (concatOps feeds opToken), date arguments, booleans and
    // choices, then sort so the insertions are in order.
    if (options.dialect == Dialect::Jet) {
        e.concatOps = markConcatenations(e, e.marks);
        const auto wrapped = dateArguments(sql, tokens, first, to, options, e.out.readColumnTypes);
        for (const auto& [begin, end] : wrapped) e.marks.addRange(begin, end, "kv_date(", ")");
        if (!wrapped.empty()) e.out.dependsOnSchema = true;
        markBooleanItems(e, e.marks);
        markChoices(e, e.marks, e.skips);
        e.marks.sort();
    }
    // Expression types are read for both dialects. When they need marks, column types are read and
    // exact arithmetic is switched on.
    const ExpressionTypes types = typeExpressions(e);
    findColumnTypes(e, e.out, types);
    if (types.marks()) e.out.readColumnTypes = e.out.exactArithmetic = true;
    else if (types.readColumns && !e.out.columnTypes.empty()) e.out.readColumnTypes = true;
    if (options.dialect == Dialect::Jet && options.markUnnamedColumns && fw == QLatin1String("SELECT"))
        e.out.tableAliases = tableAliases(sql, tokens, first, to, options);
    // The PARAMETERS declarations are skipped up to the first ";", and a fresh call translates
    // only the statement after it. The passes already run on e are discarded.
    if (fw == QLatin1String("PARAMETERS") && options.dialect == Dialect::Jet) {
        // PARAMETERS a Text, b Long; statement
        int k = first;
        while (k < to && tokens[k].type != Tok::Semicolon) ++k;
        return translateTokens(sql, tokens, count, k + 1, to, options, nullptr);
    }
    // DELETE has a writer of its own; the passes mark its values before deleteStatement writes it.
    if (fw == QLatin1String("DELETE")) {
        if (options.dialect == Dialect::TSql) markServerExpressions(e, e.marks, e.skips);
        // a quotient is one value: the conversion into its column wraps it whole
        markDivisors(e, e.marks, e.skips);
        markConversions();
        e.marks.sort();
        e.deleteStatement(first, to);
    } else if (fw == QLatin1String("TRUNCATE")) {
        int k = e.tok.next(first + 1);
        if (e.tok.is(k, u"TABLE")) k = e.tok.next(k + 1);
        e.writer.put(QLatin1StringView("DELETE FROM "));
        e.run(k, to);
        e.out.firstWord = QStringLiteral("DELETE");
    } else if (fw == QLatin1String("CREATE") &&
               (e.tok.is(e.tok.next(first + 1), u"TABLE") ||
                ((e.tok.is(e.tok.next(first + 1), u"TEMP") || e.tok.is(e.tok.next(first + 1), u"TEMPORARY")) &&
                 e.tok.is(e.tok.next(e.tok.next(first + 1) + 1), u"TABLE")))) {
        // CREATE [TEMP|TEMPORARY] TABLE, DROP INDEX and ALTER TABLE each have a writer of their
        // own.
        e.createTable(first, to);
    } else if (fw == QLatin1String("DROP") && e.tok.is(e.tok.next(first + 1), u"INDEX")) {
        e.dropIndex(first, to);
    } else if (fw == QLatin1String("ALTER") && e.tok.is(e.tok.next(first + 1), u"TABLE")) {
        e.alterTable(first, to);
    } else {
        int select = first;
        // When unnamed columns are marked, the outer SELECT of a WITH statement is the first
        // SELECT at parenthesis depth 0 after the common table expressions.
        if (options.markUnnamedColumns && fw == QLatin1String("WITH")) {
            // the query after the common table expressions
            for (int depth = 0; select < to; ++select) {
                const Tok type = tokens[select].type;
                if (type == Tok::LParen) ++depth;
                else if (type == Tok::RParen) --depth;
                else if (depth == 0 && e.tok.is(select, u"SELECT")) break;
            }
        }
        // The skips from assignedAliases are set first, because every later pass reads them.
        if (options.dialect == Dialect::TSql) {
            e.skips = assignedAliases(e, e.marks);
            markDateCasts(e, e.marks, e.skips);
            // first: its ranges lie inside those of the same extent the passes below make
            markServerExpressions(e, e.marks, e.skips);
        }
        if (options.markUnnamedColumns && select < to && e.tok.is(select, u"SELECT"))
            markUnnamedColumns(e, select, to, e.marks);
        if (options.collateExpressions) markCollations(e, e.skips, e.marks);
        if (options.dialect == Dialect::TSql) {
            bool typed = false;
            for (const auto& [begin, end] : wholeSums(sql, tokens, first, to, options, typed))
                e.marks.addRange(begin, end, "kv_int(", ")");
            if (typed) e.out.readColumnTypes = true;
        }
        // a quotient is one value: the conversion into its column wraps it whole
        markDivisors(e, e.marks, e.skips);
        // exact money and decimals: around the quotients, inside the conversions
        types.apply(e.marks, e.skips);
        // The conversions are added after all the other marks of this branch, and only then are
        // the marks sorted.
        markConversions();
        e.marks.sort();
        e.run(first, to);
    }
    // Any insertions still pending, at whatever position, are written after the last token.
    e.marks.writeDue(std::numeric_limits<int>::max(), e.writer);
    if (e.readDateColumns()) e.out.dependsOnSchema = e.out.readColumnTypes = true;
    e.finish();
    return std::move(e.out);
}

}  // namespace

Translation translate(const StatementText& statement, const TranslateOptions& options) {
    const StatementText& s = statement;
    // A statement that is already tokenized is translated directly within its own from..to range.
    if (s.tokens) return translateTokens(s.sql, s.tokens, s.count, s.from, s.to, options, s.whole);
    // the tokens stay in room kept per thread (a translation never starts another one)
    thread_local std::vector<Token> room;
    std::vector<Token> big;
    // Texts of up to 65536 characters reuse the per-thread vector. Longer ones use a local vector
    // freed on return, because tokenizeInto never shrinks its room and the kept vector would
    // otherwise hold that size.
    std::vector<Token>& tokens = s.sql.size() <= 65536 ? room : big;
    const int count = tokenizeInto(s.sql, options.dialect, tokens);
    return translateTokens(s.sql, tokens.data(), count, 0, count, options, s.whole);
}

}  // namespace sql
