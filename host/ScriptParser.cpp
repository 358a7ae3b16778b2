#include "host/ScriptParser.h"

#include "host/HostCall.h"
#include "platform/ComError.h"
#include "platform/Services.h"

#include <QScopeGuard>
#include <QSet>

namespace kvhost::script {

SyntaxError::SyntaxError(int line, const QString& detail)
    : std::runtime_error(detail.toStdString()), m_line(line), m_detail(detail) {}

QString SyntaxError::message() const { return QStringLiteral("Syntax error in line %1: %2").arg(m_line).arg(m_detail); }

namespace {

struct Token {
    enum Type { End, Word, Literal, Punct };
    Type type = End;
    QString text;             // a literal as written, a word, one punctuation character
    bool spaceBefore = false;  // "x.Member (a)" passes (a) as an argument
};

// Splits one line; a "'" outside a string starts a comment.
std::vector<Token> tokenize(const QString& line, int lineNo) {
    std::vector<Token> tokens;
    const qsizetype n = line.size();
    qsizetype i = 0;
    auto isWordStart = [](QChar c) { return c.isLetter() || c == QLatin1Char('_'); };
    auto isWordChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    auto isDigit = [&](qsizetype at) { return at < n && line[at].isDigit(); };
    while (i < n) {
        bool space = false;
        while (i < n && line[i].isSpace()) {
            ++i;
            space = true;
        }
        if (i >= n || line[i] == QLatin1Char('\'')) break;
        Token t;
        t.spaceBefore = space || tokens.empty();
        const QChar c = line[i];
        const qsizetype start = i;
        if (c == QLatin1Char('"')) {
            ++i;
            for (;;) {
                if (i >= n) throw SyntaxError(lineNo, QStringLiteral("the text has no closing quote"));
                if (line[i] == QLatin1Char('"')) {
                    if (i + 1 < n && line[i + 1] == QLatin1Char('"')) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            t.type = Token::Literal;
        } else if (c == QLatin1Char('#')) {
            const qsizetype close = line.indexOf(QLatin1Char('#'), i + 1);
            if (close < 0) throw SyntaxError(lineNo, QStringLiteral("the date has no closing #"));
            i = close + 1;
            t.type = Token::Literal;
        } else if (c.isDigit() || (c == QLatin1Char('.') && isDigit(i + 1)) ||
                   (c == QLatin1Char('-') && (isDigit(i + 1) || (i + 2 < n && line[i + 1] == QLatin1Char('.') &&
                                                                 line[i + 2].isDigit())))) {
            if (c == QLatin1Char('-')) ++i;
            while (i < n && (line[i].isDigit() || line[i] == QLatin1Char('.'))) ++i;
            if (i < n && (line[i] == QLatin1Char('e') || line[i] == QLatin1Char('E'))) {
                qsizetype j = i + 1;
                if (j < n && (line[j] == QLatin1Char('+') || line[j] == QLatin1Char('-'))) ++j;
                if (isDigit(j)) {
                    i = j;
                    while (isDigit(i)) ++i;
                }
            }
            if (i < n && line[i] == QLatin1Char('%')) ++i;
            if (i < n && isWordChar(line[i])) throw SyntaxError(lineNo, QStringLiteral("malformed number"));
            t.type = Token::Literal;
        } else if (c == QLatin1Char('-')) {
            // A lone "-" leaves an optional argument out, as on kvhost call's command line.
            ++i;
            t.type = Token::Literal;
        } else if (isWordStart(c)) {
            while (i < n && isWordChar(line[i])) ++i;
            t.type = Token::Word;
        } else if (QStringLiteral(".,()=").contains(c)) {
            ++i;
            t.type = Token::Punct;
        } else {
            throw SyntaxError(lineNo, QStringLiteral("unexpected character '%1'").arg(c));
        }
        t.text = line.mid(start, i - start);
        tokens.push_back(t);
    }
    tokens.push_back(Token{});
    return tokens;
}

bool sameWord(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The message-box constants, so that a script can say "Answer vbNo".
struct Constant {
    const char* name;
    int32_t value;
};
const Constant kConstants[] = {
    {"vbOK", kv::vbOK},     {"vbCancel", kv::vbCancel}, {"vbAbort", kv::vbAbort}, {"vbRetry", kv::vbRetry},
    {"vbIgnore", kv::vbIgnore}, {"vbYes", kv::vbYes},   {"vbNo", kv::vbNo},
};

const Constant* findConstant(const QString& word) {
    for (const Constant& c : kConstants)
        if (sameWord(word, QLatin1String(c.name))) return &c;
    return nullptr;
}

bool isLiteralWord(const QString& word) {
    for (const char* w : {"True", "False", "Null", "Empty"})
        if (sameWord(word, QLatin1String(w))) return true;
    return findConstant(word) != nullptr;
}

// Parentheses nest at most this deep; deeper input is refused rather than
// exhausting the stack.
constexpr int kMaxNesting = 64;

class LineParser {
public:
    LineParser(const QString& line, int lineNo, QSet<QString>& defined)
        : m_tokens(tokenize(line, lineNo)), m_line(lineNo), m_defined(defined) {}

    bool empty() const { return m_tokens.front().type == Token::End || isWord(0, "Rem"); }

    Statement statement() {
        Statement st;
        st.line = m_line;
        if (const Command* command = matchCommand()) {
            st.kind = Statement::Keyword;
            st.command = command;
            if (command->nameArgument) {
                const Token& t = next();
                if (t.type != Token::Word) fail(QStringLiteral("expected a variable's name"));
                st.args.push_back(nameExpr(t.text));
            } else if (!atEnd()) {
                st.args = argumentList(false, false);
            }
            const int count = int(st.args.size());
            if (count < command->minArgs || count > command->maxArgs)
                fail(QStringLiteral("%1 takes %2 argument(s)")
                         .arg(QLatin1String(command->words))
                         .arg(command->minArgs == command->maxArgs
                                  ? QString::number(command->minArgs)
                                  : QStringLiteral("%1 to %2").arg(command->minArgs).arg(command->maxArgs)));
        } else if (isWord(0, "Set")) {
            ++m_pos;
            st.kind = Statement::Set;
            st.target = assignable(target(false));
            expectPunct('=');
            st.value = expression();
            define(st.target);
        } else if (isWord(0, "Call")) {
            ++m_pos;
            st.kind = Statement::Call;
            st.target = callable(chain(false));
        } else {
            ExprPtr head = target(true);
            if (peekPunct('=')) {
                ++m_pos;
                st.kind = Statement::Let;
                st.target = assignable(head);
                st.value = expression();
                define(st.target);
            } else {
                st.kind = Statement::Call;
                auto call = std::make_shared<Expr>(*callable(head));
                if (!atEnd()) {
                    if (!call->steps.back().args.empty()) fail(QStringLiteral("expected end of statement"));
                    call->steps.back().args = argumentList(false, true);
                }
                st.target = call;
            }
        }
        if (!atEnd()) fail(QStringLiteral("expected end of statement, found '%1'").arg(peek().text));
        return st;
    }

private:
    [[noreturn]] void fail(const QString& detail) const { throw SyntaxError(m_line, detail); }
    const Token& peek(int ahead = 0) const {
        const size_t at = std::min(m_pos + size_t(ahead), m_tokens.size() - 1);
        return m_tokens[at];
    }
    const Token& next() {
        const Token& t = peek();
        if (m_pos < m_tokens.size() - 1) ++m_pos;
        return t;
    }
    bool atEnd() const { return peek().type == Token::End; }
    bool isWord(int ahead, const char* word) const {
        return peek(ahead).type == Token::Word && sameWord(peek(ahead).text, QLatin1String(word));
    }
    bool peekPunct(char c) const { return peek().type == Token::Punct && peek().text == QLatin1Char(c); }
    void expectPunct(char c) {
        if (!peekPunct(c)) fail(QStringLiteral("expected '%1'").arg(QLatin1Char(c)));
        ++m_pos;
    }

    const Command* matchCommand() {
        for (const Command& command : commands()) {
            const QStringList words = QString::fromLatin1(command.words).split(QLatin1Char(' '));
            if (!sameWord(peek().text, words.front()) || peek().type != Token::Word) continue;
            // The first word picks the statement; the rest must follow as written.
            bool all = true;
            for (int i = 1; i < words.size(); ++i) all = all && sameWord(peek(i).text, words[i]);
            if (!all) continue;
            m_pos += size_t(words.size());
            return &command;
        }
        // "On Error ..." with words that no statement has.
        if (isWord(0, "On")) fail(QStringLiteral("expected On Error Resume Next or On Error GoTo 0"));
        return nullptr;
    }

    ExprPtr nameExpr(const QString& name) {
        if (!m_defined.contains(foldName(name))) fail(QStringLiteral("Variable not defined: %1").arg(name));
        auto e = std::make_shared<Expr>();
        e->kind = Expr::Name;
        e->name = name;
        return e;
    }

    void define(const ExprPtr& target) {
        if (target->kind == Expr::Name) m_defined.insert(foldName(target->name));
    }

    ExprPtr assignable(const ExprPtr& e) {
        if (e->kind == Expr::Name || e->kind == Expr::Chain) return e;
        fail(QStringLiteral("expected a variable or a member on the left of '='"));
    }

    ExprPtr callable(const ExprPtr& e) {
        if (e->kind == Expr::Chain) return e;
        fail(QStringLiteral("expected a member call such as x.Member"));
    }

    // A comma-separated list; an empty place is a left-out argument. The
    // arguments of a member call may name new variables (by reference).
    std::vector<ExprPtr> argumentList(bool inParens, bool byReference) {
        std::vector<ExprPtr> args;
        if (inParens && peekPunct(')')) return args;
        for (;;) {
            if (peekPunct(',') || (inParens && peekPunct(')')) || (!inParens && atEnd()))
                args.push_back(nullptr);
            else
                args.push_back(byReference ? argument() : expression());
            if (!peekPunct(',')) break;
            ++m_pos;
        }
        return args;
    }

    // A variable's bare name as an argument may be new: a by-reference
    // parameter fills it.
    ExprPtr argument() {
        const Token& t = peek();
        const Token& after = peek(1);
        const bool ends = after.type == Token::End ||
                          (after.type == Token::Punct && (after.text == QLatin1String(",") || after.text == QLatin1String(")")));
        if (t.type == Token::Word && ends && !isLiteralWord(t.text) && !sameWord(t.text, QStringLiteral("Nothing")) &&
            !findFunction(t.text))
            m_defined.insert(foldName(t.text));
        return expression();
    }

    ExprPtr expression() { return chain(false); }

    ExprPtr primary() {
        const Token& t = next();
        if (t.type == Token::Word && findConstant(t.text)) {
            auto e = std::make_shared<Expr>();
            e->value = kv::Variant(findConstant(t.text)->value);
            return e;
        }
        if (t.type == Token::Literal || (t.type == Token::Word && isLiteralWord(t.text))) {
            auto e = std::make_shared<Expr>();
            try {
                e->value = kvhost::parseLiteral(t.text);
            } catch (const kv::ComError& error) {
                fail(QStringLiteral("%1: %2").arg(t.text, error.description()));
            }
            // The literal parser takes what it cannot read as a word; in a
            // script that is a typing error.
            const QChar first = t.text.front();
            if (e->value.isString() && first != QLatin1Char('"') && first != QLatin1Char('#'))
                fail(QStringLiteral("malformed number %1").arg(t.text));
            return e;
        }
        if (t.type == Token::Word && sameWord(t.text, QStringLiteral("Nothing"))) {
            auto e = std::make_shared<Expr>();
            e->value = kv::Variant(kv::ObjectRef());
            return e;
        }
        if (t.type == Token::Word) {
            if (const Function* f = findFunction(t.text)) {
                auto e = std::make_shared<Expr>();
                e->kind = Expr::Function;
                e->name = QString::fromLatin1(f->name);
                if (peekPunct('(')) {
                    ++m_pos;
                    e->args = argumentList(true, false);
                    expectPunct(')');
                }
                const int count = int(e->args.size());
                if (count < f->minArgs || count > f->maxArgs)
                    fail(QStringLiteral("wrong number of arguments for %1").arg(e->name));
                return e;
            }
            return nameExpr(t.text);
        }
        if (t.type == Token::Punct && t.text == QLatin1String("(")) {
            auto e = std::make_shared<Expr>();
            e->kind = Expr::Paren;
            e->base = expression();
            expectPunct(')');
            return e;
        }
        if (t.type == Token::End) fail(QStringLiteral("expected an expression"));
        fail(QStringLiteral("unexpected '%1'").arg(t.text));
    }

    // primary { .Name [(args)] | (args) }. At the start of a statement a "("
    // after a space begins the arguments instead.
    ExprPtr chain(bool statementHead) {
        if (++m_nesting > kMaxNesting) fail(QStringLiteral("the expression nests too deeply"));
        const auto leave = qScopeGuard([this] { --m_nesting; });
        ExprPtr base = primary();
        std::vector<Step> steps;
        bool lastHadParens = false;
        for (;;) {
            if (peekPunct('.')) {
                ++m_pos;
                const Token& name = next();
                if (name.type != Token::Word || name.spaceBefore) fail(QStringLiteral("expected a member name after '.'"));
                steps.push_back(Step{name.text, {}});
                lastHadParens = false;
            } else if (peekPunct('(') && !(statementHead && peek().spaceBefore) && base->kind != Expr::Literal) {
                ++m_pos;
                std::vector<ExprPtr> args = argumentList(true, true);
                expectPunct(')');
                // "(args)" right after a member are its arguments; after a
                // call's arguments, a default-member call on its result.
                if (!steps.empty() && !lastHadParens) steps.back().args = std::move(args);
                else steps.push_back(Step{QString(), std::move(args)});
                lastHadParens = true;
            } else {
                break;
            }
        }
        if (steps.empty()) return base;
        auto e = std::make_shared<Expr>();
        e->kind = Expr::Chain;
        e->base = base;
        e->steps = std::move(steps);
        return e;
    }

    // The left side of an assignment: a bare name (which need not exist
    // yet) or a chain.
    ExprPtr target(bool statementHead) {
        const Token& after = peek(1);
        const bool member = after.type == Token::Punct && (after.text == QLatin1String(".") || after.text == QLatin1String("("));
        if (peek().type == Token::Word && !member) {
            const QString name = next().text;
            if (findFunction(name) || isLiteralWord(name) || sameWord(name, QStringLiteral("Nothing")))
                fail(QStringLiteral("%1 cannot be assigned").arg(name));
            auto e = std::make_shared<Expr>();
            e->kind = Expr::Name;
            e->name = name;
            return e;
        }
        return chain(statementHead);
    }

    std::vector<Token> m_tokens;
    size_t m_pos = 0;
    int m_line;
    QSet<QString>& m_defined;
    int m_nesting = 0;
};

}  // namespace

std::vector<Statement> parse(const QString& source) {
    std::vector<Statement> statements;
    QSet<QString> defined;
    for (const Global& g : globals()) defined.insert(foldName(QLatin1String(g.name)));
    QString text = source;
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);  // a byte-order mark written by some editors
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        LineParser parser(lines[i], i + 1, defined);
        if (parser.empty()) continue;
        statements.push_back(parser.statement());
    }
    return statements;
}

}  // namespace kvhost::script
