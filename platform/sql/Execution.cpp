// A command's way through the connection.
//
// A text is read once (executeText): a text cached as one statement runs at
// once; otherwise it is tokenized once into room kept per thread and nesting
// level, and the same tokens serve the classification (one plain statement,
// or a batch, call or form the layer runs), the translation and the batch
// runner, whose statements are translated from the batch's tokens when not
// cached.
//
// A one-row INSERT ... VALUES of numbers (alone or in sums and products of
// numbers), texts and NULL, as a command or as a statement of a server batch,
// runs as the statement of its text with those literals as "?"
// (prepareBoundValues): integers bound as 64-bit integers,
// decimals as the double SQLite's own CAST(text AS REAL) reads (the parser's
// conversion), a "-" folded into the value, texts as text. A text beginning
// with a digit (a possible date for a date column), a number SQLite would
// read otherwise, or a shape that does not prepare take the general way.
//
// An UPDATE ... SET ... WHERE with numbers and texts (no subquery, FROM,
// variable or parameter) runs so too, its literals as "?" wherever they
// stand after SET (a "-" stays an operator), once the text with "?" was
// found to translate as the text itself does with the literals in place of
// the "?" (shapeTranslatesAlike): the translation of a "?" may differ from
// that of a number (the server's "+" of a name and "?" is kv_add, its "/"
// follows the types of its operands). The verdict is kept per shape and the
// literals' kinds (whole numbers of 32 and of 64 bits, decimals, texts) for
// the schema version it was reached under; it is reached on a text whose
// literals differ from one another, so that a translation that moved them
// cannot read alike.

#include "platform/sql/Database.h"
#include "platform/sql/Database_p.h"

#include "platform/sql/CommandRunner.h"
#include "platform/sql/ProviderCodes.h"
#include "platform/sql/Schema.h"
#include "platform/sql/Translator.h"
#include "platform/sql/Values.h"

#include <sqlite3.h>

#include <deque>
#include <limits>

namespace sql {

namespace {

// A text of the server dialect longer than this (in characters) may be
// read a part at a time (executeText).
constexpr qsizetype kLongText = 1 << 16;

// Room for the tokens of a command, kept per thread and per nesting level (a
// command may run another one while its own tokens are still in use).
class TokenRoom {
public:
    TokenRoom() : m_level(level()++) {
        if (rooms().size() <= m_level) rooms().emplace_back();
    }
    ~TokenRoom() {
        --level();
        std::vector<Token>& r = tokens();
        if (r.capacity() > kKept) std::vector<Token>().swap(r);  // a long text's room goes with it
    }
    TokenRoom(const TokenRoom&) = delete;
    TokenRoom& operator=(const TokenRoom&) = delete;
    std::vector<Token>& tokens() { return rooms()[m_level]; }

private:
    static constexpr size_t kKept = 65536;
    static size_t& level() {
        thread_local size_t depth = 0;
        return depth;
    }
    static std::deque<std::vector<Token>>& rooms() {  // a deque: rooms stay where they are as it grows
        thread_local std::deque<std::vector<Token>> all;
        return all;
    }
    size_t m_level;
};

}  // namespace

// ---------------------------------------------------------------- execution

const CommandRunner& Database::runner() {
    if (!m_params.runner)
        raise(err::ErrorsInCommand, QStringLiteral("This connection runs single statements only."), 0,
              QStringLiteral("42000"));
    return *m_params.runner;
}

ExecResult Database::runSimple(const QString& text, std::vector<ParamValue>& params, bool wantRows) {
    return runPrepared(prepare(text), params, wantRows);
}

ExecResult Database::runPrepared(StmtRef s, std::vector<ParamValue>& params, bool wantRows, bool bound) {
    ExecResult r;
    if (!bound) bind(*s.stmt(), params);
    sqlite3_stmt* st = s.get();
    if (sqlite3_column_count(st) > 0) {
        const int rc = sqlite3_step(st);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            sqlite3_reset(st);
            raiseSqlite(rc);
        }
        r.hasColumns = true;
        r.columns = columnsOf(*s.stmt());
        if (!wantRows) {
            if (rc == SQLITE_ROW) stepToEnd(st);
            return r;
        }
        r.liveHasRow = rc == SQLITE_ROW;
        r.live = std::move(s);
        return r;
    }
    const int before = sqlite3_total_changes(m_db);
    stepToEnd(st);
    const bool dml = sqlite3_total_changes(m_db) != before || !sqlite3_stmt_readonly(st);
    const char* sqlText = sqlite3_sql(st);
    const bool isDml = sqlText && (qstrnicmp(sqlText, "INSERT", 6) == 0 || qstrnicmp(sqlText, "UPDATE", 6) == 0 ||
                                   qstrnicmp(sqlText, "DELETE", 6) == 0 || qstrnicmp(sqlText, "REPLACE", 7) == 0);
    r.recordsAffected = (isDml && dml) ? sqlite3_changes(m_db) : (isDml ? 0 : -1);
    m_session.rowcount = r.recordsAffected < 0 ? 0 : r.recordsAffected;
    m_session.error = 0;
    if (const auto& [schema, table] = s.stmt()->truncates; !table.isEmpty()) restartIdentity(*this, schema, table);
    return r;
}

// 1: one plain statement that the engine runs as it is; 2: a batch, a call,
// or a form that the layer runs itself.
int Database::classify(const CommandText& read) {
    const QString& text = read.key.text;
    const Token* toks = read.tokens;
    const int to = read.count;
    const int first = read.first;
    if (first >= to) raise(err::ErrorsInCommand, QStringLiteral("The command text is empty."));
    const Token& head = toks[first];
    const auto word = [&](const Token& t, QStringView w) { return isWord(text, t, w); };
    const auto headIs = [&](QStringView w) { return word(head, w); };
    const bool simpleWord = headIs(u"SELECT") || headIs(u"INSERT") || headIs(u"UPDATE") || headIs(u"DELETE") ||
                            headIs(u"WITH") || headIs(u"TRUNCATE");
    const auto significantAfter = [&](int i) {
        for (++i; i < to; ++i)
            if (toks[i].type != Tok::Space && toks[i].type != Tok::Comment) return i;
        return to;
    };
    if (m_params.dialect == Dialect::Jet) {
        const bool alone = head.type == Tok::Word && !simpleWord && significantAfter(first) >= to;  // a query's name
        return headIs(u"EXEC") || headIs(u"EXECUTE") || headIs(u"CREATE") || headIs(u"DROP") || headIs(u"ALTER") ||
                       head.type == Tok::Quoted || alone
                   ? 2
                   : 1;
    }
    if (!simpleWord) return 2;
    // one statement, no assignment to a variable, no GO, no second statement
    const bool select = headIs(u"SELECT"), insert = headIs(u"INSERT"), update = headIs(u"UPDATE"),
               del = headIs(u"DELETE"), with = headIs(u"WITH");
    int depth = 0;
    bool sawSet = false;
    for (int i = first + 1; i < to; ++i) {
        const Token& t = toks[i];
        if (t.type == Tok::LParen) {
            ++depth;
        } else if (t.type == Tok::RParen) {
            --depth;
        } else if (t.type == Tok::Semicolon) {
            if (significantAfter(i) < to) return 2;
        } else if (t.type == Tok::Variable && select && depth == 0) {
            const int n = significantAfter(i);
            if (n < to && toks[n].type == Tok::Op && sql::text(text, toks[n]) == u"=") return 2;
        } else if (t.type == Tok::Word && depth == 0) {
            if (word(t, u"SET") && update && !sawSet) {
                sawSet = true;
            } else if (word(t, u"GO") && t.lineStart && t.lineEnd) {
                return 2;
            } else if ((word(t, u"SELECT") && !insert && !with) || word(t, u"DECLARE") || word(t, u"IF") ||
                       word(t, u"PRINT") || word(t, u"EXEC") || word(t, u"EXECUTE") || word(t, u"SET") ||
                       word(t, u"BEGIN") || word(t, u"RETURN") || word(t, u"INSERT") || word(t, u"UPDATE") ||
                       (word(t, u"DELETE") && !del)) {
                // a second statement (SELECT after a UNION continues the first)
                int p = i - 1;
                while (p > first && (toks[p].type == Tok::Space || toks[p].type == Tok::Comment)) --p;
                const bool afterSetOperator = word(toks[p], u"UNION") || word(toks[p], u"ALL") ||
                                              word(toks[p], u"EXCEPT") || word(toks[p], u"INTERSECT");
                if (!(word(t, u"SELECT") && afterSetOperator)) return 2;
            }
        }
    }
    if (read.firstLines) return 0;
    return runner().isOnePlainStatement(*this, text, std::vector<Token>(toks, toks + to)) ? 1 : 2;
}

StmtRef Database::prepareIfSimple(const QString& text) {
    return providerErrors(*this, [&] {
        const TextKey key(text);
        if (StmtRef hit = cachedStatement(key); hit && hit.stmt()->oneStatement) return hit;
        TokenRoom room;
        const int count = tokenizeInto(text, m_params.dialect, room.tokens());
        const Token* tokens = room.tokens().data();
        const CommandText read{key, tokens, count, nextSignificant(room.tokens(), 0, count)};
        if (classify(read) != 1) return StmtRef();
        return prepareStatement(key, true, Keep::Always, &read);
    });
}

namespace {

// A literal of a one-row INSERT ... VALUES that the statement takes as a
// bound value instead: an integer, a decimal number or a text.
struct Literal {
    enum Kind : uint8_t { Integer, Decimal, Text } kind;
    bool negative;       // a number after "-"
    int start;           // of the "-" or the literal
    const Token* token;  // the literal
};

// Is the Number token a plain decimal: digits, or digits "." digits?
bool plainDecimal(QStringView number, bool& fraction) {
    fraction = false;
    bool digitBefore = false, digitAfter = false;
    for (QChar c : number) {
        if (c == u'.') {
            if (fraction || !digitBefore) return false;
            fraction = true;
        } else if (c >= u'0' && c <= u'9') {
            (fraction ? digitAfter : digitBefore) = true;
        } else {
            return false;
        }
    }
    return digitBefore && (!fraction || digitAfter);
}

// The text from `start` to `end` with each of the literals as "?".
void shapeOf(const QString& text, int start, int end, const std::vector<Literal>& literals, QString& shape) {
    shape.clear();
    shape.reserve(end - start);
    int from = start;
    for (const Literal& l : literals) {
        shape += QStringView(text).mid(from, l.start - from);
        shape += u'?';
        from = l.token->start + l.token->len;
    }
    shape += QStringView(text).mid(from, end - from);
}

// Tokens [first, count) of `text` as "INSERT ... VALUES (v, ...)" of one row whose values are numbers, texts
// and NULL only (a number may have a "-"), with nothing before VALUES that
// is a literal or a parameter: the text with each number (with its sign) and
// text as "?"
// (the statement it gives is the one a command of that text gets), and those
// literals in order. A value may also be numbers joined by "+", "-" and "*"
// ("5 * 1.5 + 10" -> "? * ? + ?"): such a value goes into a date column
// through kv_todate either way, and where the server dialect's "+" of
// "?" becomes kv_add, that adds two numbers as SQLite's own "+" does.
// A text that begins with a digit may be a date, which the translation
// writes into a date column as its day number: such a statement is left as
// it is.
bool valuesTemplate(const QString& text, const Token* t, int first, int count, QString& shape,
                    std::vector<Literal>& literals) {
    if (!isWord(text, t[first], u"INSERT")) return false;
    const auto next = [&](int i) {
        while (i < count && (t[i].type == Tok::Space || t[i].type == Tok::Comment)) ++i;
        return i;
    };
    int values = first + 1;
    for (; values < count && !isWord(text, t[values], u"VALUES"); ++values) {
        switch (t[values].type) {
        case Tok::String:
        case Tok::NString:
        case Tok::Number:
        case Tok::Hex:
        case Tok::Date:
        case Tok::Guid:
        case Tok::Param:
        case Tok::NamedParam:
        case Tok::Variable:
        case Tok::SysVar:
        case Tok::Semicolon: return false;
        default: break;
        }
    }
    int i = next(values + 1);
    if (i >= count || t[i].type != Tok::LParen) return false;
    literals.clear();
    for (i = next(i + 1);; i = next(i + 1)) {
        const int start = i < count ? t[i].start : 0;
        const bool negative = i < count && t[i].type == Tok::Op && t[i].len == 1 && text[t[i].start] == u'-';
        if (negative) i = next(i + 1);
        if (i >= count) return false;
        const Token& v = t[i];
        bool fraction = false;
        if (v.type == Tok::Number && plainDecimal(sql::text(text, v), fraction)) {
            literals.push_back({fraction ? Literal::Decimal : Literal::Integer, negative, start, &v});
            // the numbers of a sum or product: "+", "-" or "*", then a number
            for (int op = next(i + 1); op < count && t[op].type == Tok::Op && t[op].len == 1;
                 op = next(i + 1)) {
                const QChar c = text[t[op].start];
                if (c != u'+' && c != u'-' && c != u'*') break;
                i = next(op + 1);
                if (i >= count || t[i].type != Tok::Number || !plainDecimal(sql::text(text, t[i]), fraction))
                    return false;
                literals.push_back({fraction ? Literal::Decimal : Literal::Integer, false, t[i].start, &t[i]});
            }
        } else if (negative) {
            return false;
        } else if (v.type == Tok::String || v.type == Tok::NString) {
            const QStringView inner = sql::text(text, v).mid(v.type == Tok::NString ? 2 : 1).trimmed();
            if (!inner.isEmpty() && inner.front().isDigit()) return false;
            literals.push_back({Literal::Text, false, start, &v});
        } else if (!isWord(text, v, u"NULL")) {
            return false;
        }
        i = next(i + 1);
        if (i < count && t[i].type == Tok::Comma) continue;
        if (i >= count || t[i].type != Tok::RParen) return false;
        break;
    }
    const int end = t[i].start + t[i].len;  // of the closing parenthesis
    for (i = next(i + 1); i < count; i = next(i + 1))
        if (t[i].type != Tok::Semicolon) return false;
    if (literals.empty()) return false;
    shapeOf(text, t[first].start, end, literals, shape);
    return true;
}

// Tokens [first, count) of `text` as "UPDATE table SET ..." whose literals
// after SET are plain numbers and texts (a text that begins with a digit,
// a possible date, is left as it is), with no literal before SET and no
// subquery, FROM, variable or parameter anywhere: the text with each such
// number and text as "?" (a "-" stays an operator of the text), and those
// literals in order.
bool updateTemplate(const QString& text, const Token* t, int first, int count, QString& shape,
                    std::vector<Literal>& literals) {
    if (!isWord(text, t[first], u"UPDATE")) return false;
    int set = first + 1;
    for (; set < count && !isWord(text, t[set], u"SET"); ++set) {
        if (t[set].type != Tok::Word && t[set].type != Tok::Space && t[set].type != Tok::Comment &&
            t[set].type != Tok::Dot && t[set].type != Tok::Quoted)
            return false;
        if (isWord(text, t[set], u"TOP")) return false;
    }
    if (set >= count) return false;
    literals.clear();
    int end = t[set].start + t[set].len;
    bool trailing = false;  // after a semicolon: nothing more but blanks
    for (int i = set + 1; i < count; ++i) {
        const Token& v = t[i];
        if (v.type == Tok::Space || v.type == Tok::Comment) continue;
        if (trailing && v.type != Tok::Semicolon) return false;
        switch (v.type) {
        case Tok::Semicolon: trailing = true; continue;
        case Tok::Number: {
            bool fraction = false;
            if (!plainDecimal(sql::text(text, v), fraction)) return false;
            literals.push_back({fraction ? Literal::Decimal : Literal::Integer, false, v.start, &v});
            break;
        }
        case Tok::String:
        case Tok::NString: {
            const QStringView inner = sql::text(text, v).mid(v.type == Tok::NString ? 2 : 1).trimmed();
            if (!inner.isEmpty() && inner.front().isDigit()) return false;
            literals.push_back({Literal::Text, false, v.start, &v});
            break;
        }
        case Tok::Word:
            if (isWord(text, v, u"SELECT") || isWord(text, v, u"FROM")) return false;
            break;
        case Tok::Param:
        case Tok::NamedParam:
        case Tok::Variable:
        case Tok::SysVar:
        case Tok::Hex:
        case Tok::Date:
        case Tok::Guid: return false;
        default: break;
        }
        end = v.start + v.len;
    }
    if (literals.empty()) return false;
    shapeOf(text, t[first].start, end, literals, shape);
    return true;
}

// Jet's BEGIN TRANSACTION, COMMIT [TRANSACTION | WORK] and ROLLBACK
// [TRANSACTION | WORK] (a command's or a script's text): the connection's
// transaction levels, each COMMIT or ROLLBACK the innermost one; the levels
// of a caller that runs a script inside its own transaction (a transaction
// floor) are none of the script's: ending one raises as with no
// transaction open. False for any other text.
bool runJetTransactionStatement(Database& db, const QString& text) {
    // most statements start with another letter: no need to read their words
    const qsizetype lead = std::find_if(text.begin(), text.end(), [](QChar c) { return !c.isSpace(); }) - text.begin();
    if (lead < text.size()) {
        const char16_t c = text[lead].toUpper().unicode();
        if (c != u'B' && c != u'C' && c != u'R' && c != u'-' && c != u'/') return false;
    }
    QStringList words;
    for (const Token& t : tokenize(text, Dialect::Jet)) {
        if (t.type == Tok::Space || t.type == Tok::Comment || t.type == Tok::Semicolon) continue;
        if (t.type != Tok::Word || words.size() == 2) return false;
        words << sql::text(text, t).toString().toUpper();
    }
    if (words.isEmpty()) return false;
    const QString second = words.value(1);
    if (words[0] == QLatin1String("BEGIN")) {
        if (second != QLatin1String("TRANSACTION")) return false;
        db.begin();
        return true;
    }
    if (words[0] != QLatin1String("COMMIT") && words[0] != QLatin1String("ROLLBACK")) return false;
    if (!second.isEmpty() && second != QLatin1String("TRANSACTION") && second != QLatin1String("WORK")) return false;
    if (words[0] == QLatin1String("COMMIT")) db.commit();
    else db.rollback();
    return true;
}

}  // namespace

// SQLite's reading of a number's text is the one its parser gives the same
// literal: a value bound in its place is the very same double.
bool Database::realOf(QStringView number, double& value) {
    if (!m_realOf && sqlite3_prepare_v3(m_db, "SELECT CAST(?1 AS REAL)", -1, SQLITE_PREPARE_PERSISTENT, &m_realOf,
                                        nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_realOf);
        m_realOf = nullptr;
        return false;
    }
    const bool read = bindText(m_realOf, 1, number) == SQLITE_OK && sqlite3_step(m_realOf) == SQLITE_ROW;
    if (read) value = sqlite3_column_double(m_realOf, 0);
    sqlite3_reset(m_realOf);
    sqlite3_clear_bindings(m_realOf);
    return read;
}

StmtRef Database::prepareBoundValues(const QString& text, const Token* tokens, int from, int to) {
    QString shape;
    std::vector<Literal> literals;
    literals.reserve(16);
    while (from < to && (tokens[from].type == Tok::Space || tokens[from].type == Tok::Comment)) ++from;
    if (from >= to) return StmtRef();
    const bool update = isWord(text, tokens[from], u"UPDATE");
    if (!(update ? updateTemplate(text, tokens, from, to, shape, literals)
                 : valuesTemplate(text, tokens, from, to, shape, literals)))
        return StmtRef();
    if (update) {
        // the literals as written and their kinds (a whole number beyond 32
        // bits is a decimal to the server dialect)
        std::vector<QStringView> written;
        QString kinds;
        written.reserve(literals.size());
        for (const Literal& l : literals) {
            const QStringView w = sql::text(text, *l.token);
            written.push_back(w);
            if (l.kind == Literal::Text) {
                kinds += l.token->type == Tok::NString ? u'n' : u't';
            } else if (l.kind == Literal::Decimal) {
                kinds += u'd';
            } else {
                bool fits = false;
                const qint64 n = w.toLongLong(&fits);
                if (!fits) return StmtRef();  // SQLite reads it as a double
                kinds += n > std::numeric_limits<int32_t>::max() ? u'l' : u'i';
            }
        }
        if (!shapeTranslatesAlike(text, tokens, to, from, to, shape, written, kinds)) return StmtRef();
    }
    StmtRef s;
    try {
        s = prepareStatement(TextKey(shape), true, Keep::Repeated);
    } catch (const kv::ComError& e) {
        // Running out of memory is no reason to try the text another way: the
        // engine may have rolled the caller's transaction back with it
        if (e.number() == kv::rt::OutOfMemory || (m_engineLevels > 0 && sqlite3_get_autocommit(m_db))) throw;
        m_session.error = 0;
        return StmtRef();
    }
    sqlite3_stmt* st = s.get();
    if (sqlite3_bind_parameter_count(st) != int(literals.size()) || !s.stmt()->aliases.isEmpty()) return StmtRef();
    for (int k = 0; k < int(literals.size()); ++k) {
        const Literal& literal = literals[size_t(k)];
        const Token& v = *literal.token;
        const QStringView written = sql::text(text, v);
        if (sqlite3_bind_parameter_name(st, k + 1)) return StmtRef();
        int rc = SQLITE_OK;
        switch (literal.kind) {
        case Literal::Integer: {
            bool fits = false;
            const qint64 n = written.toLongLong(&fits);
            if (!fits) return StmtRef();  // SQLite reads it as a double
            rc = sqlite3_bind_int64(st, k + 1, literal.negative ? -n : n);
            break;
        }
        case Literal::Decimal: {
            double d = 0;
            if (!realOf(written, d)) return StmtRef();
            rc = sqlite3_bind_double(st, k + 1, literal.negative ? -d : d);
            break;
        }
        case Literal::Text: {
            const QStringView quoted = written.mid(v.type == Tok::NString ? 1 : 0);
            const QStringView inner = quoted.mid(1, quoted.size() - 2);
            rc = inner.contains(u'\'') ? bindText(st, k + 1, stringValue(text, v)) : bindText(st, k + 1, inner);
            break;
        }
        }
        if (rc != SQLITE_OK) return StmtRef();
    }
    return s;
}

bool Database::shapeTranslatesAlike(const QString& text, const Token* tokens, int count, int from, int to,
                                    const QString& shape, const std::vector<QStringView>& literals,
                                    const QString& kinds) {
    const QString key = shape + u'\n' + kinds;
    const int version = statementSchemaVersion();
    if (const auto known = m_shapes.constFind(key); known != m_shapes.cend() && known->schemaVersion == version)
        return known->alike;
    // Judged on texts whose literals differ from one another: a translation
    // that moved two of them would otherwise read alike.
    for (size_t a = 0; a < literals.size(); ++a)
        for (size_t b = a + 1; b < literals.size(); ++b)
            if (literals[a] == literals[b]) return false;
    // the statement without what follows its last word
    while (to > from && (tokens[to - 1].type == Tok::Space || tokens[to - 1].type == Tok::Comment ||
                         tokens[to - 1].type == Tok::Semicolon))
        --to;
    bool alike = false;
    try {
        int readSchema = -1;
        const TranslateOptions opt = translateOptions(readSchema);
        const Translation asWritten = translate(StatementText(text, tokens, count, from, to), opt);
        const Translation asShape = translate(shape, opt);
        if (!asWritten.dependsOnSchema && !asShape.dependsOnSchema && asWritten.aliasedParameters.isEmpty()) {
            // the shape's translation with the literals back in place of its "?"
            QString filled;
            filled.reserve(asWritten.sql.size());
            size_t next = 0;
            alike = true;
            for (const QChar c : asShape.sql) {
                if (c != u'?') {
                    filled += c;
                } else if (next < literals.size()) {
                    filled += literals[next++];
                } else {
                    alike = false;
                    break;
                }
            }
            alike = alike && next == literals.size() && filled == asWritten.sql;
        }
    } catch (const kv::ComError&) {
        // a text that does not translate takes the general way, which reports it
        m_session.error = 0;
        return false;
    }
    if (m_shapes.size() >= 256) m_shapes.clear();
    m_shapes.insert(key, {version, alike});
    return alike;
}

ExecResult Database::executeText(const QString& text, std::vector<ParamValue>& params, bool wantRows) {
    const TextKey key(text);
    // a text run before as one statement: its statement at once
    if (StmtRef hit = cachedStatement(key)) {
        if (hit.stmt()->oneStatement) return runPrepared(std::move(hit), params, wantRows);
    }
    // A long text of the server dialect whose first lines show a batch is
    // read by the batch runner a part at a time as it runs: its tokens are
    // never all kept at once.
    if (m_params.dialect == Dialect::TSql && text.size() > kLongText) {
        const qsizetype lineEnd = text.indexOf(u'\n', kLongText / 4);
        TokenRoom room;
        int count = -1;
        try {
            if (lineEnd >= 0) count = tokenizeInto(QStringView(text).left(lineEnd + 1), Dialect::TSql, room.tokens());
        } catch (const kv::ComError&) {
            count = -1;  // a string or comment goes on past these lines: the whole text decides
        }
        if (count > 0) {
            CommandText read{key, room.tokens().data(), count, nextSignificant(room.tokens(), 0, count)};
            read.firstLines = true;
            if (read.first < count && classify(read) == 2) return runner().runBatch(*this, text, {}, params, wantRows);
        }
    }
    TokenRoom room;
    const int count = tokenizeInto(text, m_params.dialect, room.tokens());
    const CommandText read{key, room.tokens().data(), count, nextSignificant(room.tokens(), 0, count)};
    if (classify(read) != 1)
        return runner().runBatch(*this, text, std::vector<Token>(read.tokens, read.tokens + count), params, wantRows);
    if (StmtRef shaped = prepareBoundValues(text, read.tokens, read.first, read.count))
        return runPrepared(std::move(shaped), params, wantRows, true);
    return runPrepared(prepareStatement(key, true, Keep::Repeated, &read), params, wantRows);
}

ExecResult Database::execute(const QString& text, int commandType, std::vector<ParamValue>& params, bool wantRows) {
    const CommandClock clock(*this);
    startCommand();
    startScope();
    return providerErrors(*this, [&] { return executeCommand(text, commandType, params, wantRows); });
}

ExecResult Database::executeCommand(const QString& text, int commandType, std::vector<ParamValue>& params,
                                    bool wantRows) {
    switch (commandType) {
    case adCmdStoredProc: return runner().callProcedure(*this, text, params, false, wantRows);
    case adCmdTable:
    case adCmdTableDirect: {
        QString name = text.trimmed();
        if (name.startsWith(u'[') && name.endsWith(u']')) name = name.mid(1, name.size() - 2);
        return runSimple(QStringLiteral("SELECT * FROM ") + quoteName(name), params, wantRows);
    }
    default:
        break;
    }
    if (m_params.dialect == Dialect::Jet && commandType != adCmdStoredProc && runJetTransactionStatement(*this, text))
        return ExecResult();
    if (commandType == adCmdUnknown || commandType == adCmdUnspecified) {
        // a bare name: a procedure, or a table
        const QStringView t = QStringView(text).trimmed();  // a view: a long text is not copied
        bool bare = !t.isEmpty();
        for (QChar c : t)
            if (!(c.isLetterOrNumber() || c == u'_' || c == u'[' || c == u']' || c == u'.')) {
                bare = false;
                break;
            }
        static const QSet<QString> keywords = {QStringLiteral("COMMIT"), QStringLiteral("ROLLBACK"),
                                               QStringLiteral("BEGIN"), QStringLiteral("RETURN")};
        if (bare && !keywords.contains(t.toString().toUpper())) {
            StoredText info;
            QString name = t.toString();
            name.remove(u'[').remove(u']');
            if (name.startsWith(QLatin1String("dbo."), Qt::CaseInsensitive)) name = name.mid(4);
            // a name qualified with a database: a procedure of that database, or refused
            if (name.contains(u'.')) return runner().callProcedure(*this, t.toString(), params, false, wantRows);
            if ((m_params.server && runner().namesSystemProcedure(name)) || m_objects.findProcedure(name, info))
                return runner().callProcedure(*this, name, params, false, wantRows);
            if (auto system = runner().runSystemProcedure(*this, name, params, false)) return std::move(*system);
            return runSimple(QStringLiteral("SELECT * FROM ") + quoteName(name), params, wantRows);
        }
    }
    return executeText(text, params, wantRows);
}

}  // namespace sql
