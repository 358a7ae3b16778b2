// A command's text as batches: the batches between lines holding only GO,
// each run with the command's named parameters as variables; a long text
// read a part at a time; Jet's EXEC of a stored query.

#include "platform/sql/Batch_p.h"

#include "platform/sql/ProviderCodes.h"

namespace sql {

using namespace batchimpl;

namespace {

// ------------------------------------------------------------ long batches
// A long text is read a part at a time: tokens are kept from the statement
// being read to the end of the part read so far, so that running it takes
// the memory of its longest statement, not that of its text.

constexpr qsizetype kPart = 1 << 14;  // characters read at a time, to the end of a line

// Where a part of at least `least` characters from `from` ends: after the
// end of a line, or at the text's end.
qsizetype partEnd(const QString& text, qsizetype from, qsizetype least) {
    if (from + least >= text.size()) return text.size();
    const qsizetype lineEnd = text.indexOf(u'\n', from + least);
    return lineEnd < 0 ? text.size() : lineEnd + 1;
}

// The tokens of a part of the text from `from` (of `least` characters at
// least), written to `room` with their places in the whole text; a string,
// name or comment that goes on past the part's end takes the part further.
// Returns where the part ended.
qsizetype readPart(const QString& text, qsizetype from, qsizetype least, std::vector<Token>& room, int& count) {
    for (;;) {
        const qsizetype end = partEnd(text, from, least);
        try {
            count = tokenizeInto(QStringView(text).mid(from, end - from), Dialect::TSql, room);
        } catch (const kv::ComError&) {
            if (end >= text.size()) throw;  // the text's own fault
            least *= 2;
            continue;
        }
        for (int k = 0; k < count; ++k) room[size_t(k)].start += int(from);
        return end;
    }
}

// A line holding only GO (blanks and comments beside it).
bool isGoLine(QStringView text, const Token& t) { return t.lineStart && t.lineEnd && isWord(text, t, u"GO"); }

// One batch of a long text (up to a GO line or the text's end), read
// statement by statement.
class BatchReader {
public:
    BatchReader(Database& db, const QString& text, qsizetype from) : m_db(db), m_text(text), m_next(from) {}
    // The next statement of the batch (its token places hold until the
    // next call); false at the batch's end.
    bool next(Node& node);
    const std::vector<Token>& tokens() const { return m_tokens; }
    // Once next() answered false: where the next batch starts (after the
    // GO), or the text's end; whether the batch held nothing but blanks.
    qsizetype end() const { return m_end; }
    bool blank() const { return m_blank; }

private:
    void readOn();
    // Do two significant tokens other than ";" follow from token k on in
    // what was read? (Where a statement ends is decided looking at most
    // one word into the next one.)
    bool followed(int k) const {
        int seen = 0;
        for (; k < int(m_tokens.size()); ++k) {
            const Tok type = m_tokens[size_t(k)].type;
            if (type != Tok::Space && type != Tok::Comment && type != Tok::Semicolon && ++seen == 2) return true;
        }
        return false;
    }

    Database& m_db;
    const QString& m_text;
    qsizetype m_next;      // the text not read yet starts here
    qsizetype m_end = -1;  // where the batch ended, once read to its end
    qsizetype m_least = kPart;
    std::vector<Token> m_tokens, m_room;
    int m_pos = 0;  // the first token not read as a statement yet
    bool m_blank = true;
};

// The next part of the text; the tokens before m_pos go.
void BatchReader::readOn() {
    m_tokens.erase(m_tokens.begin(), m_tokens.begin() + m_pos);
    m_pos = 0;
    int count = 0;
    const qsizetype end = readPart(m_text, m_next, m_least, m_room, count);
    int k = 0;
    while (k < count && !isGoLine(m_text, m_room[size_t(k)])) ++k;
    m_blank =
        m_blank && std::all_of(m_room.begin(), m_room.begin() + k, [](const Token& t) { return t.type == Tok::Space; });
    m_tokens.insert(m_tokens.end(), m_room.begin(), m_room.begin() + k);
    if (k < count) m_end = m_room[size_t(k)].start + m_room[size_t(k)].len;
    else if (end >= m_text.size()) m_end = m_text.size();
    else m_next = end;
}

bool BatchReader::next(Node& node) {
    for (;;) {
        int i = m_pos;
        while (i < int(m_tokens.size())) {
            const Tok type = m_tokens[size_t(i)].type;
            if (type != Tok::Space && type != Tok::Comment && type != Tok::Semicolon) break;
            ++i;
        }
        if (i >= int(m_tokens.size())) {
            m_pos = i;
            if (m_end >= 0) return false;
            readOn();
            continue;
        }
        node = Node{};
        if (m_end >= 0) {  // the whole batch is read: a syntax error is the batch's
            m_pos = Parser(m_db, m_text, m_tokens).parseStatement(i, node);
            m_least = kPart;
            return true;
        }
        // The statement may go on in the part not read yet: taken when what
        // was read holds another statement after it, else read on and again.
        const int error = m_db.session().error;
        int end = -1;
        try {
            end = Parser(m_db, m_text, m_tokens).parseStatement(i, node);
        } catch (const kv::ComError&) {
            m_db.session().error = error;
            end = -1;
        }
        if (end >= 0 && followed(end)) {
            m_pos = end;
            m_least = kPart;
            return true;
        }
        m_pos = i;
        m_least *= 2;  // a long statement: parts as long as it
        readOn();
    }
}

// What reading a batch of a long text without running it found (a syntax
// error raises here, before anything of the batch runs).
struct BatchShape {
    bool writes = false;    // a statement writes (and none manages transactions)
    bool compound = false;  // more than one plain statement
    bool blank = true;      // nothing but blanks
    qsizetype end = 0;      // where the next batch starts
};

BatchShape readBatchShape(Database& db, const QString& text, qsizetype from) {
    BatchReader reader(db, text, from);
    BatchShape shape;
    Node node;
    int statements = 0;
    bool plain = true, own = false, writes = false;
    while (reader.next(node)) {
        ++statements;
        plain = plain && node.kind == K::Plain;
        readWrapperWords(TokenCursor(text, reader.tokens(), node.from, node.to), own, writes);
    }
    shape.writes = writes && !own;
    shape.compound = statements > 1 || (statements == 1 && !plain);
    shape.blank = reader.blank();
    shape.end = reader.end();
    return shape;
}

// The variables a command's named parameters give a batch.
Frame commandFrame(const std::vector<ParamValue>& params) {
    Frame frame;
    for (const ParamValue& p : params)
        if (!p.name.isEmpty() && p.direction != 4) {
            QString n = p.name.startsWith(u'@') ? p.name : u'@' + p.name;
            frame.vars.insert(n.toCaseFolded(), Var{p.value, adVariant, QString()});
        }
    return frame;
}

// A long text, batch by batch: the whole text is read once first (a string
// or comment left open anywhere runs nothing of it), each batch once more
// before it runs (a syntax error anywhere in it runs nothing of it), then
// its statements run as they are read.
ExecResult runLongText(Database& db, const QString& text, std::vector<ParamValue>& params, bool wantRows) {
    {
        std::vector<Token> room;
        int count = 0;
        for (qsizetype from = 0; from < text.size();) from = readPart(text, from, kPart, room, count);
    }
    ExecResult all;
    bool any = false;
    for (qsizetype from = 0; from < text.size();) {
        const BatchShape shape = readBatchShape(db, text, from);
        if (!shape.blank) {
            any = true;
            db.startScope();
            Frame frame = commandFrame(params);
            ExecResult r = runWrapped(db, shape.writes && shape.compound, frame, wantRows, 0, [&](Runner& runner) {
                BatchReader reader(db, text, from);
                Node node;
                while (reader.next(node)) {
                    runner.runStatement(frame, text, reader.tokens(), node);
                    if (frame.returned || frame.breakLoop || frame.continueLoop) break;
                }
            });
            all.messages << r.messages;
            all.recordsAffected = r.recordsAffected;
            all.addResultSets(std::move(r));
        }
        from = shape.end;
    }
    if (!any) db.raise(err::ErrorsInCommand, QStringLiteral("The command text is empty."));
    return all;
}

ExecResult runOneBatch(Database& db, const QString& text, std::vector<Token> tokens, Frame& frame, bool wantRows,
                       int depth) {
    return runParsed(db, parseBatch(db, text, std::move(tokens)), frame, wantRows, depth);
}

// Where token k starts in the text; the text's end for k past the last token.
int tokenStart(const TokenCursor& tok, int k) { return k < tok.end() ? tok[k].start : int(tok.source().size()); }

}  // namespace

std::vector<std::pair<int, int>> goBatches(QStringView text, const std::vector<Token>& toks) {
    const TokenCursor tok(text, toks, 0, int(toks.size()));
    std::vector<std::pair<int, int>> out;
    const int count = tok.end();
    for (int k = 0, from = 0; k <= count; ++k) {
        if (k < count && !isGoLine(text, toks[size_t(k)])) continue;
        if (std::any_of(toks.begin() + from, toks.begin() + k, [](const Token& t) { return t.type != Tok::Space; }))
            out.emplace_back(from, k);  // not blanks alone
        from = k + 1;
    }
    return out;
}

QStringList splitGo(const QString& text) {
    const auto toks = tokenize(text, Dialect::TSql);
    const TokenCursor tok(text, toks, 0, int(toks.size()));
    QStringList out;
    for (const auto& [from, to] : goBatches(text, toks))
        out << text.mid(tokenStart(tok, from), tokenStart(tok, to) - tokenStart(tok, from));
    return out;
}

ExecResult runBatch(Database& db, const QString& text, std::vector<ParamValue>& params, bool wantRows) {
    return runBatch(db, text, tokenize(text, db.dialect()), params, wantRows);
}

ExecResult runBatch(Database& db, const QString& text, std::vector<Token> toks, std::vector<ParamValue>& params,
                    bool wantRows) {
    if (db.dialect() == Dialect::Jet) {
        // Jet: EXEC[UTE] query args, CREATE/DROP PROCEDURE and VIEW, or a bare query name
        const TokenCursor tok(text, toks, 0, int(toks.size()));
        const int n = tok.end();
        const int i = tok.next(0);
        const bool exec = tok.isAny(i, u"EXEC", u"EXECUTE");
        if (exec || !tok.isAny(i, u"CREATE", u"DROP", u"ALTER")) {
            const int k = exec ? tok.next(i + 1) : i;
            if (k >= n) db.raise(err::ErrorsInCommand, QStringLiteral("Query name expected after EXECUTE."));
            const QString name = identifier(text, tok[k]);
            std::vector<ParamValue> args = params;
            // literal arguments after the name
            Frame f;
            ExecResult scratch;
            Runner r{db, scratch, false};
            const int start = tok.next(k + 1);
            if (start < n) {
                args.clear();
                for (auto [a, b] : commaList(tok, start, n)) {
                    ParamValue p;
                    p.value = r.eval(f, rangeText(tok, a, b));
                    args.push_back(p);
                }
            }
            ExecResult res = callProcedure(db, name, args, false, wantRows);
            return res;
        }
        Frame f;
        return runOneBatch(db, text, std::move(toks), f, wantRows, 0);
    }
    if (toks.empty() && !text.isEmpty()) return runLongText(db, text, params, wantRows);
    // The batches between GO lines, each with its share of the tokens read
    // already (their places counted from the batch's start): a script is
    // tokenized once, however many batches it holds.
    const std::vector<std::pair<int, int>> pieces = goBatches(text, toks);
    const int count = int(toks.size());
    if (pieces.empty()) db.raise(err::ErrorsInCommand, QStringLiteral("The command text is empty."));
    const bool one = pieces.size() == 1 && pieces[0] == std::pair<int, int>(0, count);
    ExecResult all;
    const TokenCursor tok(text, toks, 0, count);
    for (const auto& [from, to] : pieces) {
        const int first = tokenStart(tok, from), last = tokenStart(tok, to);
        const QString b = one ? text : text.mid(first, last - first);
        std::vector<Token> batchTokens;
        if (one) {
            batchTokens = std::move(toks);
        } else {
            batchTokens.assign(toks.begin() + from, toks.begin() + to);
            for (Token& t : batchTokens) t.start -= first;
        }
        if (!one) db.startScope();
        // named parameters of the command are visible as variables
        Frame frame = commandFrame(params);
        ExecResult r = runOneBatch(db, b, std::move(batchTokens), frame, wantRows, 0);
        all.messages << r.messages;
        all.recordsAffected = r.recordsAffected;
        all.addResultSets(std::move(r));
    }
    return all;
}

}  // namespace sql
