/*
 * Turns a script's text into a Program: a flat list of Statements in which If, ElseIf, Else and
 * the For, For Each and Do loops become jumps by statement index, plus the number of loop slots.
 * parse normalizes line ends and hands the tokens to Parser, which reads statements by recursive
 * descent and keeps a stack of open blocks whose exit and false-branch jumps are patched once the
 * block's end is known. Expressions become Expr trees, one function per operator level, with Depth
 * and an operator counter bounding their size. Parser also tracks the names a script defines, so
 * Option Explicit can refuse unknown variables and Name(...) of a name never defined is reported
 * after the whole text is read; Const values are folded while parsing.
 */
#include "host/ScriptParser.h"

#include "host/HostCall.h"
#include "host/Operators.h"
#include "platform/object/ComError.h"
#include "platform/object/Runtime.h"
#include "platform/services/Services.h"

#include <QHash>
#include <QSet>

#include <cmath>

namespace kvhost::script {

namespace {

// The types a declaration names: what a variable of the type starts with and
// how a constant's value becomes one. Any other type is a class.
struct DeclaredType {
    const char* name;
    kv::Variant (*convert)(const kv::Variant& value);
};
// Each convert turns a Variant into the type; initialValue feeds it an Integer 0, and Const feeds
// it the folded value, so "Const B As Long = 1" stores a Long 1 rather than an Integer.
const DeclaredType kTypes[] = {
    {"Byte", [](const kv::Variant& v) { return kv::Variant(kv::CByte(v)); }},
    {"Integer", [](const kv::Variant& v) { return kv::Variant(v.toInteger()); }},
    {"Long", [](const kv::Variant& v) { return kv::Variant(v.toLong()); }},
    {"Single", [](const kv::Variant& v) { return kv::Variant(kv::CSng(v)); }},
    {"Double", [](const kv::Variant& v) { return kv::Variant(v.toDouble()); }},
    {"Currency", [](const kv::Variant& v) { return kv::Variant(kv::CCur(v)); }},
    {"Date", [](const kv::Variant& v) { return kv::CVDate(v); }},
    {"String", [](const kv::Variant& v) { return kv::Variant(v.toString()); }},
    {"Boolean", [](const kv::Variant& v) { return kv::Variant(v.toBool()); }},
    {"Variant", [](const kv::Variant& v) { return v; }},
};

// A linear search with sameWord; a null result means a class or library type to initialValue, and
// a refused type to constStatement.
const DeclaredType* findType(const QString& name) {
    for (const DeclaredType& t : kTypes)
        if (sameWord(name, QLatin1String(t.name))) return &t;
    return nullptr;
}

// A declared variable's first value: 0 of a number type, "" of a String,
// False, the date 0, Empty of a Variant, Nothing of Object or a class.
kv::Variant initialValue(const QString& type) {
    // Not in the table means a class, whose variable starts as Nothing (an empty ObjectRef).
    // Variant and String are handled before convert because convert of Integer 0 would give
    // Integer 0 and "0"; every other type converts that 0, so Double gives 0.0, Boolean False and
    // Date CVDate(0).
    const DeclaredType* t = findType(type);
    if (!t) return kv::Variant(kv::ObjectRef());
    if (sameWord(type, QStringLiteral("Variant"))) return kv::Variant();
    if (sameWord(type, QStringLiteral("String"))) return kv::Variant(QString());
    return t->convert(kv::Variant(int16_t(0)));
}

// The words that no variable may take.
bool isReserved(const QString& word) {
    // Compared by sameWord, so the words are refused as variable, loop-variable and constant names
    // and as the head of a statement.
    for (const char* w : {"And",    "Or",   "Not",    "Xor",   "Eqv",      "Imp",   "Mod",  "Like", "Is",   "If",
                          "Then",   "Else", "ElseIf", "End",   "For",      "To",    "Step", "Next", "Each", "In",
                          "Do",     "Loop", "While",  "Until", "Wend",     "Exit",  "Dim",  "Set",  "Call", "Print",
                          "Option", "As",   "New",    "Sub",   "Function", "ReDim", "Const"})
        if (sameWord(word, QLatin1String(w))) return true;
    return false;
}

// Expressions and blocks nest at most this deep, and one expression has at
// most so many operators; more is refused rather than exhausting the stack.
constexpr int kMaxNesting = 64;
// Counts binary operators and ^ across one top-level expression, parenthesized parts included,
// because expression resets it only at nesting level 1.
constexpr int kMaxOperators = 1000;

// A text of the script in a message: a long one is cut.
QString shortened(const QString& text) {
    // A 50-character text becomes its first 40 characters followed by "..."; 40 or fewer are shown
    // whole.
    constexpr qsizetype kShown = 40;
    return text.size() <= kShown ? text : text.left(kShown) + QStringLiteral("...");
}

// Reads the token vector by index m_pos and appends Statements to m_out; block statements record
// jump indexes in m_blocks and patch them when the block closes, so a jump's target is only final
// once program returns.
class Parser {
public:
    // The globals count as defined, so Option Explicit accepts them and Screen(...) is not
    // reported as a call of an undefined name. m_text is held by reference, so the text must
    // outlive the parser.
    Parser(const QString& text, std::vector<Token> tokens, const Vocabulary& words)
        : m_text(text), m_tokens(std::move(tokens)), m_words(words) {
        for (const char* name : m_words.globals) m_defined.insert(foldName(QLatin1String(name)));
    }

    // Blank statements (runs of separators) are skipped; every statement must be followed by a
    // separator or the end, so "a = 1 b" fails at b.
    Program program() {
        while (!atEnd()) {
            if (atSeparator()) {
                ++m_pos;
                continue;
            }
            statement(false);
            if (!atSeparator() && !atEnd())
                fail(QStringLiteral("expected end of statement, found '%1'").arg(shortened(peek().text)));
        }
        if (!m_blocks.empty()) {
            const Block& open = m_blocks.back();
            // Indexed by Block::Kind, so its order must follow the enum: If, For, ForEach, Do.
            static const char* const missing[] = {"End If", "Next", "Next", "Loop"};
            throw SyntaxError(open.line, open.column,
                              QStringLiteral("%1 without %2").arg(open.opener, QLatin1String(missing[open.kind])));
        }
        // Name(...) of a name that is no function and no variable anywhere
        // in the script calls nothing: found before anything runs.
        for (const Token& call : m_calls)
            if (!m_defined.contains(foldName(call.text)))
                throw SyntaxError(call.line, call.column,
                                  QStringLiteral("Sub or Function not defined: %1").arg(call.text));
        // The slot count is the number of For and For Each loops, each of which took one slot in
        // forStatement.
        return Program{std::move(m_out), m_slots};
    }

private:
    // An open If, For, For Each or Do, kept on m_blocks from its opening statement to its End If,
    // Next or Loop; line and column place the "without" error of a block left open at the end.
    struct Block {
        enum Kind { If, For, ForEach, Do };
        Kind kind = If;
        QString opener;
        int line = 0, column = 0;
        int start = 0;           // For: the ForStart; Do: the top
        int pendingFalse = -1;   // If: the jump to the next branch
        std::vector<int> exits;  // jumps to the end of the block
        bool sawElse = false;
    };

    // ---------------------------------------------------------------- tokens

    [[noreturn]] void fail(const QString& detail) const { throw SyntaxError(peek().line, peek().column, detail); }
    // Clamped to the last token, so looking or reading past the end keeps returning it; m_tokens
    // must never be empty.
    const Token& peek(int ahead = 0) const {
        const size_t at = std::min(m_pos + size_t(ahead), m_tokens.size() - 1);
        return m_tokens[at];
    }
    // Past the end it stays at the end token; one step back undoes it.
    const Token& next() {
        const Token& t = peek();
        ++m_pos;
        return t;
    }
    bool atEnd() const { return peek().type == Token::End; }
    bool atSeparator() const { return peek().type == Token::Separator; }
    // Else ends a statement too, so in "If a Then b Else c" the statement b stops before Else.
    bool atStatementEnd() const { return atEnd() || atSeparator() || isWord(0, "Else"); }
    bool isWord(int ahead, const char* word) const {
        return peek(ahead).type == Token::Word && sameWord(peek(ahead).text, QLatin1String(word));
    }
    bool acceptWord(const char* word) {
        if (!isWord(0, word)) return false;
        ++m_pos;
        return true;
    }
    void expectWord(const char* word) {
        if (!acceptWord(word)) fail(QStringLiteral("expected %1").arg(QLatin1String(word)));
    }
    bool peekPunct(const char* p, int ahead = 0) const {
        return peek(ahead).type == Token::Punct && peek(ahead).text == QLatin1String(p);
    }
    bool acceptPunct(const char* p) {
        if (!peekPunct(p)) return false;
        ++m_pos;
        return true;
    }
    void expectPunct(const char* p) {
        if (!acceptPunct(p)) fail(QStringLiteral("expected '%1'").arg(QLatin1String(p)));
    }

    // ---------------------------------------------------------------- statements

    int here() const { return int(m_out.size()); }

    // Returns the new statement's index, which jump and patch use as an address.
    int push(Statement s) {
        m_out.push_back(std::move(s));
        return here() - 1;
    }

    // Every statement made while one source statement is read, such as an If's conditional jump,
    // shares that statement's line and text.
    Statement begin(Statement::Kind kind) const {
        Statement s;
        s.kind = kind;
        s.line = m_statementLine;
        s.text = m_statementText;
        return s;
    }

    // The statement's text from its first token to the end of its line or
    // the next ":".
    void markStatement() {
        // The text runs from the first token up to the next Separator or End token, at most 200
        // characters, with whitespace simplified; a 250-character statement keeps its first 200
        // and gets "...".
        const Token& first = peek();
        m_statementLine = first.line;
        // Starts at m_pos, clamped like peek, and stops at the last token so m_tokens[end] stays
        // in range.
        size_t end = std::min(m_pos, m_tokens.size() - 1);
        while (end + 1 < m_tokens.size() && m_tokens[end].type != Token::Separator && m_tokens[end].type != Token::End)
            ++end;
        m_statementText =
            m_text.mid(first.start, std::min<qsizetype>(m_tokens[end].start - first.start, 200)).simplified();
        if (m_tokens[end].start - first.start > 200) m_statementText += QStringLiteral("...");
    }

    // More than 64 open blocks are refused. The returned reference is valid only until m_blocks
    // grows again, e.g. by a nested one-line If.
    Block& openBlock(Block::Kind kind, const char* what) {
        if (m_blocks.size() >= size_t(kMaxNesting)) fail(QStringLiteral("the blocks nest too deeply"));
        const Token& t = peek();
        Block b;
        b.kind = kind;
        b.opener = QLatin1String(what);
        b.line = t.line;
        b.column = t.column;
        m_blocks.push_back(std::move(b));
        return m_blocks.back();
    }

    // Only the innermost block may be closed: in "If ... For ... End If" the top is a For, so End
    // If fails as "End If without If". A request for For also accepts a For Each, so Next closes
    // both.
    Block& innermost(Block::Kind kind, const char* what) {
        if (m_blocks.empty() || m_blocks.back().kind != kind) {
            const bool loopMatch = kind == Block::For && !m_blocks.empty() && m_blocks.back().kind == Block::ForEach;
            if (!loopMatch) fail(QStringLiteral("%1 without %2").arg(QLatin1String(what), openerOf(kind)));
        }
        return m_blocks.back();
    }
    static QString openerOf(Block::Kind kind) {
        switch (kind) {
        case Block::If: return QStringLiteral("If");
        case Block::For:
        case Block::ForEach: return QStringLiteral("For");
        case Block::Do: return QStringLiteral("Do");
        }
        return QString();
    }

    // Sets the jump of the statement at index at to the index to.
    void patch(int at, int to) { m_out[size_t(at)].jump = to; }

    // here() is the index of the next statement to be made, the first one after the block; an If's
    // false jump that is still pending (no Else) goes there as well.
    void closeBlock() {
        Block& b = m_blocks.back();
        for (int at : b.exits) patch(at, here());
        if (b.pendingFalse >= 0) patch(b.pendingFalse, here());
        m_blocks.pop_back();
    }

    // A null condition jumps always; otherwise the jump is taken when the condition's value equals
    // when, so jump(c, false) skips a branch when c is False. Its target is left for patch.
    int jump(ExprPtr condition = nullptr, bool when = true) {
        Statement s = begin(Statement::Jump);
        s.value = std::move(condition);
        s.when = when;
        return push(std::move(s));
    }

    // One statement; inside the one-line If only simple ones.
    void statement(bool singleLine) {
        // Marks the text first so each statement made below carries it.
        markStatement();
        // From here on every later name is checked; statements before Option Explicit were read
        // without the checks.
        if (isWord(0, "Option") && isWord(1, "Explicit")) {
            m_pos += 2;
            m_explicit = true;
            return;
        }
        if (isWord(0, "If")) return ifStatement(singleLine);
        // Inside a one-line If the block statements are not recognized here, so a For there
        // reaches simpleStatement and fails as an unexpected reserved word.
        if (!singleLine) {
            if (isWord(0, "ElseIf")) return elseIfStatement();
            if (isWord(0, "Else")) {
                Block& b = innermost(Block::If, "Else");
                if (b.sawElse) fail(QStringLiteral("Else after Else"));
                ++m_pos;
                // The branch before Else ends with a jump to the end of the If; the pending false
                // jump of the last condition then lands on the first statement after Else, and -1
                // keeps closeBlock from patching it again.
                b.exits.push_back(jump());
                if (b.pendingFalse >= 0) patch(b.pendingFalse, here());
                b.pendingFalse = -1;
                b.sawElse = true;
                return;
            }
            if (isWord(0, "End") && isWord(1, "If")) {
                innermost(Block::If, "End If");
                m_pos += 2;
                return closeBlock();
            }
            if (isWord(0, "For")) return forStatement();
            if (isWord(0, "Next")) return nextStatement();
            if (isWord(0, "Do")) return doStatement();
            if (isWord(0, "Loop")) return loopStatement();
        }
        if (isWord(0, "Exit")) return exitStatement();
        if (isWord(0, "Dim")) return dimStatement();
        if (isWord(0, "Const")) return constStatement();
        if (isWord(0, "Print")) {
            ++m_pos;
            return printStatement();
        }
        // Debug.Print reads exactly like Print.
        if (isWord(0, "Debug") && peekPunct(".", 1) && isWord(2, "Print")) {
            m_pos += 3;
            return printStatement();
        }
        simpleStatement();
    }

    void ifStatement(bool singleLine) {
        // The conditional jump, taken when the condition is False, becomes pendingFalse and is
        // patched to the next ElseIf, Else or the end.
        Block& b = openBlock(Block::If, "If");
        ++m_pos;
        ExprPtr condition = expression();
        expectWord("Then");
        b.pendingFalse = jump(condition, false);
        // Then followed by a line end opens a block If that stays on m_blocks until End If; any
        // other token after Then starts the one-line form.
        if (atSeparator() && peek().text == QLatin1String("\n")) return;  // a block If
        if (atEnd()) fail(QStringLiteral("expected a statement after Then"));
        // The one-line form: statements up to the end of the line, an Else
        // with its own.
        lineStatements();
        if (acceptWord("Else")) {
            // Re-fetched because a nested one-line If inside lineStatements may have grown
            // m_blocks and left b dangling.
            Block& open = m_blocks.back();
            open.exits.push_back(jump());
            // "If x Then a : b Else c" makes Jump(x False), a, b, Jump, c: the false jump is
            // patched to c here and the unconditional one to after c by closeBlock.
            patch(open.pendingFalse, here());
            open.pendingFalse = -1;
            lineStatements();
        }
        closeBlock();
        (void)singleLine;
    }

    // At least one statement is required, so "Then Else" or a Then at the line's end with nothing
    // after fails; ":" joins more, and a line end, the end or Else stops the list.
    void lineStatements() {
        for (;;) {
            if (atEnd() || (atSeparator() && peek().text == QLatin1String("\n")) || isWord(0, "Else"))
                fail(QStringLiteral("expected a statement"));
            statement(true);
            if (atSeparator() && peek().text == QLatin1String(":")) {
                ++m_pos;
                continue;
            }
            break;
        }
    }

    void elseIfStatement() {
        // pendingFalse cannot be -1 here, since only an Else clears it in a block If and it sets
        // sawElse, which is refused above.
        Block& b = innermost(Block::If, "ElseIf");
        if (b.sawElse) fail(QStringLiteral("ElseIf after Else"));
        ++m_pos;
        b.exits.push_back(jump());
        // The previous condition's false jump now lands on the evaluation of this ElseIf's
        // condition, just after the jump that ends the previous branch.
        patch(b.pendingFalse, here());
        ExprPtr condition = expression();
        expectWord("Then");
        m_blocks.back().pendingFalse = jump(condition, false);
    }

    ExprPtr loopVariable() {
        // Any plain word that is not reserved, a literal word or constant, or a function; under
        // Option Explicit it must already be Dimmed.
        const Token& t = next();
        if (t.type != Token::Word || isReserved(t.text) || isLiteralWord(t.text) || isFunction(t.text)) {
            --m_pos;
            fail(QStringLiteral("expected a variable's name"));
        }
        return defineName(t.text);
    }

    void forStatement() {
        // A single ForStart or ForEachStart statement carries the variable, the start value or the
        // collection, and For's limit and optional Step.
        const bool each = isWord(1, "Each");
        Block& b = openBlock(each ? Block::ForEach : Block::For, each ? "For Each" : "For");
        m_pos += each ? 2 : 1;
        Statement s = begin(each ? Statement::ForEachStart : Statement::ForStart);
        s.target = loopVariable();
        if (each) {
            expectWord("In");
            s.value = expression();
        } else {
            expectPunct("=");
            s.value = expression();
            expectWord("To");
            s.limit = expression();
            if (acceptWord("Step")) s.step = expression();
        }
        // Each loop gets its own slot number, counted over the whole script.
        s.slot = m_slots++;
        b.start = push(std::move(s));
        // The start statement itself joins the exits, so closeBlock sets its jump to the statement
        // after the loop's Next.
        b.exits.push_back(b.start);
    }

    void nextStatement() {
        // "Next i" must name the For's variable by folded name; a bare Next closes whatever For or
        // For Each is innermost.
        Block& b = innermost(Block::For, "Next");
        ++m_pos;
        if (peek().type == Token::Word) {
            const Token& t = next();
            const Statement& start = m_out[size_t(b.start)];
            if (foldName(t.text) != foldName(start.target->name)) {
                --m_pos;
                fail(QStringLiteral("Next %1 does not close For %2").arg(t.text, start.target->name));
            }
        }
        Statement s = begin(b.kind == Block::For ? Statement::ForNext : Statement::ForEachNext);
        s.target = m_out[size_t(b.start)].target;
        s.slot = m_out[size_t(b.start)].slot;
        // The Next jumps to the first statement of the body: a For at index 4 gives a Next jumping
        // to 5.
        s.jump = b.start + 1;
        push(std::move(s));
        closeBlock();
    }

    // While/Until and its condition, if any; `until` tells which.
    ExprPtr loopCondition(bool& until) {
        // until is set before the word is taken; with neither While nor Until the result is null
        // and until false.
        until = isWord(0, "Until");
        if (!acceptWord("While") && !acceptWord("Until")) return nullptr;
        return expression();
    }

    void doStatement() {
        Block& b = openBlock(Block::Do, "Do");
        ++m_pos;
        // start is the index before the top condition's jump, so Loop goes back to evaluate that
        // condition again.
        b.start = here();
        bool until = false;
        // Do While c exits when c is False and Do Until c when c is True, both patched to the end
        // through exits.
        if (ExprPtr condition = loopCondition(until)) m_blocks.back().exits.push_back(jump(condition, until));
    }

    void loopStatement() {
        Block& b = innermost(Block::Do, "Loop");
        ++m_pos;
        bool until = false;
        ExprPtr condition = loopCondition(until);
        const int top = b.start;
        // The bottom jump's target, the top, is already known and set at once: Loop While c jumps
        // back when c is True, Loop Until c when c is False, a bare Loop always.
        patch(condition ? jump(condition, !until) : jump(), top);
        closeBlock();
    }

    void exitStatement() {
        ++m_pos;
        const bool isFor = isWord(0, "For");
        if (!isFor && !isWord(0, "Do")) fail(QStringLiteral("expected Exit For or Exit Do"));
        ++m_pos;
        // Searches outward past any If or other loop kinds: Exit For takes the nearest For or For
        // Each, Exit Do the nearest Do, and adds an unconditional jump to that block's exits.
        for (auto it = m_blocks.rbegin(); it != m_blocks.rend(); ++it) {
            const bool match = isFor ? (it->kind == Block::For || it->kind == Block::ForEach) : it->kind == Block::Do;
            if (!match) continue;
            it->exits.push_back(jump());
            return;
        }
        --m_pos;
        fail(QStringLiteral("Exit %1 outside a %1 loop").arg(isFor ? QStringLiteral("For") : QStringLiteral("Do")));
    }

    // Dim a, b(3), c As String: the names, an array's upper bound, the
    // value a declared type starts with (an array's items as well).
    void dimStatement() {
        // One Dim statement carries all its names, with args and initial kept parallel to names,
        // one entry per name.
        ++m_pos;
        Statement s = begin(Statement::Dim);
        for (;;) {
            const Token& t = next();
            if (t.type != Token::Word || isReserved(t.text) || isLiteralWord(t.text) || isFunction(t.text)) {
                --m_pos;
                fail(QStringLiteral("expected a variable's name"));
            }
            ExprPtr bound;
            // The bound is null both without parentheses and for empty ones, "b()".
            if (acceptPunct("(")) {
                if (!peekPunct(")")) bound = expression();
                expectPunct(")");
            }
            kv::Variant initial;
            if (acceptWord("As")) {
                // As New leaves the variable Empty until the script sets it.
                const bool made = acceptWord("New");
                const QString type = typeName();
                if (!made) initial = initialValue(type);
            }
            // Dim is what defines a name for Option Explicit; a name Dimmed twice is accepted.
            m_defined.insert(foldName(t.text));
            s.names << t.text;
            s.args.push_back(bound);
            s.initial.push_back(initial);
            if (!acceptPunct(",")) break;
        }
        push(std::move(s));
    }

    // A type after As: a word, or a class by its type library (ADODB.Recordset).
    QString typeName() {
        // Word tokens joined by ".", so "ADODB.Recordset" comes back as one name.
        const Token& type = next();
        if (type.type != Token::Word) {
            --m_pos;
            fail(QStringLiteral("expected a type"));
        }
        QString name = type.text;
        while (acceptPunct(".")) {
            const Token& part = next();
            if (part.type != Token::Word) {
                --m_pos;
                fail(QStringLiteral("expected a type"));
            }
            name += QLatin1Char('.') + part.text;
        }
        return name;
    }

    // Const A = 1, B As Long = A + 1: the value is worked out here, from
    // literals, constants and operators, and stands for the name from here on.
    void constStatement() {
        // Each constant of the list is stored before the next is read, so "Const A = 1, B = A + 1"
        // can use A.
        ++m_pos;
        for (;;) {
            const Token& t = next();
            const QString name = t.text;
            // A name already a constant or already defined (Dimmed, assigned, a global) is a
            // duplicate; a runtime or type-library constant's name fails the check below as a
            // literal word.
            if (t.type == Token::Word && (m_constants.contains(foldName(name)) || m_defined.contains(foldName(name)))) {
                --m_pos;
                fail(QStringLiteral("Duplicate declaration: %1").arg(name));
            }
            if (t.type != Token::Word || isReserved(name) || isLiteralWord(name) || isFunction(name)) {
                --m_pos;
                fail(QStringLiteral("expected a constant's name"));
            }
            const DeclaredType* type = nullptr;
            if (acceptWord("As")) {
                const Token& at = peek();
                // at is kept so the error points at the type, not past it.
                type = findType(typeName());
                if (!type)
                    throw SyntaxError(at.line, at.column,
                                      QStringLiteral("a constant takes a number, text, date or Boolean type"));
            }
            expectPunct("=");
            const Token& at = peek();
            const ExprPtr value = expression();
            try {
                // A ComError raised while folding or converting, such as an overflow, becomes a
                // SyntaxError at the value's first token, named after the constant.
                kv::Variant v = folded(value, at);
                m_constants.insert(foldName(name), type ? type->convert(v) : v);
            } catch (const kv::ComError& error) {
                throw SyntaxError(at.line, at.column, QStringLiteral("%1: %2").arg(name, error.description()));
            }
            if (!acceptPunct(",")) break;
        }
    }

    // The value of a constant expression.
    static kv::Variant folded(const ExprPtr& e, const Token& at) {
        // Only literals, parentheses and operators other than Is fold; a constant's name has
        // already become its value in primary. "Const B = A + 1" with A = 1 folds Binary(Add, 1,
        // 1) to 2, while a variable or function call fails.
        switch (e->kind) {
        case Expr::Literal: return e->value;
        case Expr::Paren: return folded(e->base, at);
        case Expr::Unary: return applyUnary(e->op, folded(e->base, at));
        case Expr::Binary:
            if (e->op != Op::Is) {
                const kv::Variant left = folded(e->base, at);
                return applyBinary(e->op, left, folded(e->right, at));
            }
            break;
        default: break;
        }
        throw SyntaxError(at.line, at.column, QStringLiteral("constant expression required"));
    }

    // Print a; b, c: ";" joins, "," moves to the next print zone; a
    // separator at the end keeps the line open.
    void printStatement() {
        // args and separators stay parallel: "Print a; b," gives [a, b] with ";," and "Print a"
        // gives [a] with " "; an empty place, as in "Print ; x", is a null argument.
        Statement s = begin(Statement::Print);
        while (!atStatementEnd()) {
            if (peekPunct(";") || peekPunct(",")) {
                s.args.push_back(nullptr);
            } else {
                s.args.push_back(expression());
            }
            if (peekPunct(";") || peekPunct(",")) {
                s.separators += next().text.front();
            } else {
                s.separators += QLatin1Char(' ');
                break;
            }
        }
        push(std::move(s));
    }

    void simpleStatement() {
        // Tried in order: a keyword statement of the vocabulary, Set, Call, a function called as a
        // statement, then an assignment or a member call.
        Statement st = begin(Statement::Keyword);
        if (const int index = matchCommand(); index >= 0) {
            const KeywordSyntax* command = &m_words.keywords[size_t(index)];
            st.command = index;
            // The argument is a bare variable's name read through nameExpr, so Option Explicit
            // applies to it.
            if (command->nameArgument) {
                const Token& t = next();
                if (t.type != Token::Word) {
                    --m_pos;
                    fail(QStringLiteral("expected a variable's name"));
                }
                // Stepped back so that a failure in nameExpr points at the name itself.
                --m_pos;
                st.args.push_back(nameExpr(t.text));
                ++m_pos;
            } else if (!atStatementEnd()) {
                st.args = argumentList(false, false, nullptr);
            }
            const int count = int(st.args.size());
            if (count < command->minArgs || count > command->maxArgs)
                fail(QStringLiteral("%1 takes %2 argument(s)")
                         .arg(QLatin1String(command->words))
                         .arg(command->minArgs == command->maxArgs
                                  ? QString::number(command->minArgs)
                                  : QStringLiteral("%1 to %2").arg(command->minArgs).arg(command->maxArgs)));
        } else if (acceptWord("Set")) {
            st.kind = Statement::Set;
            st.target = assignable(target(false));
            expectPunct("=");
            // The target is defined before its value is read, so in "x = x(1)" x counts as defined
            // and x(1) is not recorded as a call.
            define(st.target);
            st.value = expression();
        } else if (acceptWord("Call")) {
            st.kind = Statement::Call;
            st.target = callable(postfix(false));
        } else if (peek().type == Token::Word && isFunction(peek().text) && !peekPunct("=", 1)) {
            // A function called as a statement: MsgBox "Fertig", , "Ende"
            st.kind = Statement::Call;
            st.target = functionCall(true);
        } else {
            if (peek().type == Token::Word && isReserved(peek().text))
                fail(QStringLiteral("unexpected '%1'").arg(peek().text));
            // At the head of a statement a "(" after a space starts the arguments, not an index.
            ExprPtr head = target(true);
            if (acceptPunct("=")) {
                st.kind = Statement::Let;
                st.target = assignable(head);
                define(st.target);
                st.value = expression();
            } else {
                st.kind = Statement::Call;
                // A bare name is not callable, so a statement of only "Foo" fails; "rs.Open sql,
                // cn" is the chain rs.Open with [sql, cn] as its last step's arguments.
                auto call = std::make_shared<Expr>(*callable(head));
                if (!atStatementEnd()) {
                    // "rs.Open(sql) x" is refused: the last step already has parenthesized
                    // arguments.
                    if (!call->steps.back().args.empty()) fail(QStringLiteral("expected end of statement"));
                    Step& last = call->steps.back();
                    last.args = argumentList(false, true, &last.argNames);
                }
                st.target = call;
            }
        }
        push(std::move(st));
    }

    // The keyword statement that starts here: its place in the vocabulary,
    // or -1.
    int matchCommand() {
        // The vocabulary's order decides: the first keyword whose words all match wins. A keyword
        // of several words, separated by spaces, consumes one token per word.
        for (size_t index = 0; index < m_words.keywords.size(); ++index) {
            const KeywordSyntax& command = m_words.keywords[index];
            const QStringList words = QString::fromLatin1(command.words).split(QLatin1Char(' '));
            if (peek().type != Token::Word || !sameWord(peek().text, words.front())) continue;
            // "Answer = 1" assigns a variable of that name.
            if (peekPunct("=", 1) || peekPunct(".", 1)) continue;
            bool all = true;
            // Later words are compared by text only, whatever their token type.
            for (int i = 1; i < words.size(); ++i) all = all && sameWord(peek(i).text, words[i]);
            if (!all) continue;
            m_pos += size_t(words.size());
            return int(index);
        }
        // Reached only when nothing matched, so any other statement starting with On fails here.
        if (isWord(0, "On")) fail(QStringLiteral("expected On Error Resume Next or On Error GoTo 0"));
        return -1;
    }

    // A function of the vocabulary by name: its place, or -1.
    int functionIndex(const QString& word) const {
        // A linear search with sameWord; the index is the one an Expr::Function stores.
        for (size_t index = 0; index < m_words.functions.size(); ++index)
            if (sameWord(word, QLatin1String(m_words.functions[index].name))) return int(index);
        return -1;
    }
    bool isFunction(const QString& word) const { return functionIndex(word) >= 0; }

    // ---------------------------------------------------------------- names

    // A constant by name: the script's own (Const), then the runtime's and
    // the type libraries'.
    std::optional<kv::Variant> constant(const QString& word) const {
        // The script's Const values are looked up first; m_words.constant may be null, in which
        // case only those exist.
        if (const auto it = m_constants.constFind(foldName(word)); it != m_constants.cend()) return *it;
        return m_words.constant ? m_words.constant(word) : std::nullopt;
    }

    // A word that stands for a value and takes none.
    bool isLiteralWord(const QString& word) const {
        // Every constant, the script's or the libraries', counts, so a constant's name can be no
        // variable, loop variable or assignment target.
        for (const char* w : {"True", "False", "Null", "Empty", "Nothing"})
            if (sameWord(word, QLatin1String(w))) return true;
        return constant(word).has_value();
    }

    // A variable read: without Option Explicit one never assigned is Empty.
    ExprPtr nameExpr(const QString& name) {
        // Under Option Explicit a name not yet defined at this point in the text fails, even if a
        // Dim follows later.
        if (m_explicit && !m_defined.contains(foldName(name)))
            fail(QStringLiteral("Variable not defined: %1").arg(name));
        auto e = std::make_shared<Expr>();
        e->kind = Expr::Name;
        e->name = name;
        return e;
    }

    ExprPtr defineName(const QString& name) {
        if (m_explicit && !m_defined.contains(foldName(name))) {
            // Callers have already passed the name with next(), so the position steps back for the
            // error to point at it.
            --m_pos;
            fail(QStringLiteral("Variable not defined: %1").arg(name));
        }
        m_defined.insert(foldName(name));
        auto e = std::make_shared<Expr>();
        e->kind = Expr::Name;
        e->name = name;
        return e;
    }

    void define(const ExprPtr& target) {
        // Only a bare name is defined by an assignment; a.b = 1 or a(1) = 1 defines nothing.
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

    // A comma-separated list; an empty place or a lone "-" is a left-out
    // argument. The arguments of a member call may name new variables (by
    // reference) and be named (name:=value).
    std::vector<ExprPtr> argumentList(bool inParens, bool byReference, QStringList* names) {
        std::vector<ExprPtr> args;
        // "()" is zero arguments, not one left out; without parentheses "MsgBox x, , t" gives [x,
        // null, t].
        if (inParens && peekPunct(")")) return args;
        auto endsArgument = [&](int ahead) {
            const Token& t = peek(ahead);
            return t.type == Token::End || t.type == Token::Separator ||
                   (t.type == Token::Punct && (t.text == QLatin1String(",") || t.text == QLatin1String(")"))) ||
                   (t.type == Token::Word && sameWord(t.text, QStringLiteral("Else")));
        };
        for (;;) {
            QString name;
            // name:=value needs a word followed by the ":=" token; both are consumed and the word
            // recorded for this argument.
            if (names && peek().type == Token::Word && peekPunct(":=", 1)) {
                name = next().text;
                ++m_pos;
            }
            if (endsArgument(0)) {
                args.push_back(nullptr);
            } else if (peekPunct("-") && endsArgument(1)) {
                ++m_pos;
                args.push_back(nullptr);
            } else {
                args.push_back(byReference ? argument() : expression());
            }
            if (names) *names << name;
            if (!acceptPunct(",")) break;
        }
        // names gets one entry per argument, "" when positional; when none is named it is cleared,
        // so an empty list means all positional. "f a, b:=1" passes; "f b:=1, a" fails.
        if (names && !names->join(QString()).isEmpty()) {
            // Positional arguments come first.
            bool named = false;
            for (const QString& n : *names) {
                if (!n.isEmpty()) named = true;
                else if (named) fail(QStringLiteral("a positional argument after a named one"));
            }
        } else if (names) {
            names->clear();
        }
        return args;
    }

    // A variable's bare name as an argument may be new: a by-reference
    // parameter fills it (under Option Explicit it needs its Dim as well).
    ExprPtr argument() {
        // Without Option Explicit a lone name followed by ",", ")", a separator or the end becomes
        // defined, so a later Name(...) of it is not reported as an undefined call.
        const Token& t = peek();
        const Token& after = peek(1);
        const bool ends =
            after.type == Token::End || after.type == Token::Separator ||
            (after.type == Token::Punct && (after.text == QLatin1String(",") || after.text == QLatin1String(")")));
        if (!m_explicit && t.type == Token::Word && ends && !isLiteralWord(t.text) && !isReserved(t.text) &&
            !isFunction(t.text))
            m_defined.insert(foldName(t.text));
        return expression();
    }

    // ---------------------------------------------------------------- expressions

    struct Depth {
        // Each nested expression, operand and postfix raises m_nesting, and more than 64 fails;
        // the destructor lowers it again even when fail throws, leaving m_nesting at 0 after every
        // top-level expression.
        explicit Depth(Parser& p) : parser(p) {
            if (++parser.m_nesting > kMaxNesting) parser.fail(QStringLiteral("the expression nests too deeply"));
        }
        ~Depth() { --parser.m_nesting; }
        Parser& parser;
    };

    static ExprPtr binary(Op op, ExprPtr left, ExprPtr right) {
        auto e = std::make_shared<Expr>();
        e->kind = Expr::Binary;
        e->op = op;
        e->base = std::move(left);
        e->right = std::move(right);
        return e;
    }
    static ExprPtr unary(Op op, ExprPtr operand) {
        auto e = std::make_shared<Expr>();
        e->kind = Expr::Unary;
        e->op = op;
        e->base = std::move(operand);
        return e;
    }

    struct Level {
        const char* words[6];
        Op ops[6];
    };

    // The binary operators by level, weakest first; Not sits between And
    // and the comparisons, negation between \ and ^.
    ExprPtr expression() {
        Depth depth(*this);
        // Only the outermost expression resets the count, so parenthesized and argument
        // expressions share the limit of the one they sit in.
        if (m_nesting == 1) m_operators = 0;
        return level(0);
    }

    std::optional<Op> operatorAt(int lvl) const {
        struct Entry {
            const char* text;
            bool word;
            Op op;
        };
        // The index is the level passed to level(): 0 is Imp, 5 the comparisons, 10 "*" and "/";
        // word operators match through isWord, punctuation by exact token.
        static const std::vector<std::vector<Entry>> levels = {
            {{"Imp", true, Op::Imp}},
            {{"Eqv", true, Op::Eqv}},
            {{"Xor", true, Op::Xor}},
            {{"Or", true, Op::Or}},
            {{"And", true, Op::And}},
            {{"=", false, Op::Eq},
             {"<>", false, Op::Ne},
             {"<", false, Op::Lt},
             {">", false, Op::Gt},
             {"<=", false, Op::Le},
             {">=", false, Op::Ge},
             {"Like", true, Op::Like},
             {"Is", true, Op::Is}},
            {{"&", false, Op::Concat}},
            {{"+", false, Op::Add}, {"-", false, Op::Sub}},
            {{"Mod", true, Op::Mod}},
            {{"\\", false, Op::IntDiv}},
            {{"*", false, Op::Mul}, {"/", false, Op::Div}},
        };
        if (lvl >= int(levels.size())) return std::nullopt;
        for (const Entry& e : levels[size_t(lvl)])
            if (e.word ? isWord(0, e.text) : peekPunct(e.text)) return e.op;
        return std::nullopt;
    }

    // The comparison level, where Not is read before its operand.
    static constexpr int kCompareLevel = 5;
    // One past the last table level: level(11) goes to negation.
    static constexpr int kLevels = 11;

    ExprPtr level(int lvl) {
        // Not takes a whole comparison: "Not a = b" is Not(a = b) and "Not a And b" is (Not a) And
        // b, since level 4 reads its left side at level 5.
        if (lvl == kCompareLevel && isWord(0, "Not")) {
            ++m_pos;
            Depth depth(*this);
            return unary(Op::Not, level(kCompareLevel));
        }
        if (lvl == kLevels) return negation();
        // Left-associative: "a - b - c" builds Binary(Sub, Binary(Sub, a, b), c).
        ExprPtr left = level(lvl + 1);
        while (const auto op = operatorAt(lvl)) {
            if (++m_operators > kMaxOperators) fail(QStringLiteral("the expression is too long"));
            ++m_pos;
            Depth depth(*this);
            left = binary(*op, left, level(lvl + 1));
        }
        return left;
    }

    ExprPtr negation() {
        // The operand of a minus is read through power, so "-2 ^ 2" is Neg(Pow(2, 2)), giving -4;
        // a unary plus is dropped.
        if (acceptPunct("-")) {
            Depth depth(*this);
            return unary(Op::Neg, negation());
        }
        if (acceptPunct("+")) return negation();
        return power();
    }

    ExprPtr power() {
        // Left-associative as well: "2 ^ 3 ^ 2" is (2 ^ 3) ^ 2, which is 64.
        ExprPtr left = postfix(false);
        while (acceptPunct("^")) {
            Depth depth(*this);
            ExprPtr right;
            if (++m_operators > kMaxOperators) fail(QStringLiteral("the expression is too long"));
            // One minus is allowed right after ^, so "2 ^ -1" is Pow(2, Neg(1)).
            if (acceptPunct("-")) right = unary(Op::Neg, postfix(false));
            else right = postfix(false);
            left = binary(Op::Pow, left, right);
        }
        return left;
    }

    ExprPtr literal(const Token& t) {
        auto e = std::make_shared<Expr>();
        const auto overflow = [&] {
            return SyntaxError(t.line, t.column, QStringLiteral("%1: Overflow").arg(shortened(t.text)));
        };
        // The digits start after the two-character prefix and are read in base 16.
        if (t.text.startsWith(QLatin1Char('&'))) {
            // &H...: an Integer when it fits 16 bits, else a Long; % and &
            // choose the type, the bits read as that type's.
            QString digits = t.text.mid(2);
            // A trailing non-alphanumeric character, % or &, is the type character and is chopped
            // off.
            const QChar suffix = digits.back().isLetterOrNumber() ? QChar() : digits.back();
            if (!suffix.isNull()) digits.chop(1);
            bool ok = false;
            const qulonglong v = digits.toULongLong(&ok, 16);
            if (!ok || v > 0xFFFFFFFFull || (suffix == u'%' && v > 0xFFFF)) throw overflow();
            // &HFFFF is an Integer -1, &HFFFF& a Long 65535, &H10000 a Long 65536 and &HFFFFFFFF a
            // Long -1; more than 32 bits, or more than 16 with %, overflows.
            const bool integer = suffix == u'%' || (suffix.isNull() && v <= 0xFFFF);
            e->value = integer ? kv::Variant(int16_t(uint16_t(v))) : kv::Variant(int32_t(uint32_t(v)));
            return e;
        }
        const QChar suffix = t.text.back();
        if (t.text.front().isDigit() || t.text.front() == u'.') {
            // &, !, # and @ select Long, Single, Double and Currency; the number without its type
            // character is read as a Double first.
            if (suffix == u'&' || suffix == u'!' || suffix == u'#' || suffix == u'@') {
                // A decimal number with its type character: the value in that type.
                const QString number = t.text.chopped(1);
                bool ok = false;
                const double v = number.toDouble(&ok);
                if (!ok)
                    throw SyntaxError(t.line, t.column, QStringLiteral("malformed number %1").arg(shortened(t.text)));
                // A Long must be written whole, so "1.5&" and "1e3&" are malformed, and above
                // INT32_MAX overflows; a negative literal does not exist here, negation being an
                // operator.
                if (suffix == u'&') {
                    if (number.contains(u'.') || number.contains(u'e', Qt::CaseInsensitive))
                        throw SyntaxError(t.line, t.column,
                                          QStringLiteral("malformed number %1").arg(shortened(t.text)));
                    if (v > INT32_MAX) throw overflow();
                    e->value = kv::Variant(int32_t(v));
                } else if (suffix == u'!') {
                    // The Single check is on the narrowed value, so "1e39!" overflows though it
                    // fits a Double.
                    if (std::isinf(float(v))) throw overflow();
                    e->value = kv::Variant(float(v));
                } else if (suffix == u'#') {
                    if (std::isinf(v)) throw overflow();
                    e->value = kv::Variant(v);
                } else {
                    // a Currency literal keeps every digit it has (no Double between)
                    kv::Decimal exact;
                    // When fromText cannot read the text the Double is converted instead; a
                    // ComError from either way is an overflow.
                    try {
                        e->value = kv::Decimal::fromText(number, QLatin1Char('.'), exact)
                                       ? kv::Variant(exact.toCurrency())
                                       : kv::Variant(kv::Currency::fromDouble(v));
                    } catch (const kv::ComError&) {
                        throw overflow();
                    }
                }
                return e;
            }
        }
        try {
            // True, False, Null and Empty also reach here from primary and go through parseLiteral
            // like plain numbers, quoted text and # dates.
            e->value = kvhost::parseLiteral(t.text);
        } catch (const kv::ComError& error) {
            throw SyntaxError(t.line, t.column, QStringLiteral("%1: %2").arg(shortened(t.text), error.description()));
        }
        if (e->value.varType() == kv::vbDouble && std::isinf(e->value.rawDouble()))
            throw SyntaxError(t.line, t.column, QStringLiteral("%1: Overflow").arg(shortened(t.text)));
        // a whole number in a script is an Integer where it fits one, as in VB
        // (CSng(0.1) * 3 stays a Single); a larger one a Long
        if (e->value.varType() == kv::vbLong && e->value.rawLong() >= INT16_MIN && e->value.rawLong() <= INT16_MAX)
            e->value = kv::Variant(int16_t(e->value.rawLong()));
        // A token that starts with neither a quote nor # must not come back as text.
        const QChar first = t.text.front();
        if (e->value.isString() && first != QLatin1Char('"') && first != QLatin1Char('#'))
            throw SyntaxError(t.line, t.column, QStringLiteral("malformed number %1").arg(shortened(t.text)));
        return e;
    }

    ExprPtr primary() {
        const Token& t = next();
        if (t.type == Token::Word) {
            // Constants come first, so a Const or library constant is replaced by its value here,
            // which is what lets folded work on constant names.
            if (const std::optional<kv::Variant> value = constant(t.text)) {
                auto e = std::make_shared<Expr>();
                e->value = *value;
                return e;
            }
            // Nothing is no constant; it becomes an empty ObjectRef value.
            if (sameWord(t.text, QStringLiteral("Nothing"))) {
                auto e = std::make_shared<Expr>();
                e->value = kv::Variant(kv::ObjectRef());
                return e;
            }
            // Stepping back before each failure below makes the error point at the word itself.
            if (isLiteralWord(t.text)) return literal(t);
            if (isFunction(t.text)) {
                --m_pos;
                return functionCall(false);
            }
            if (isReserved(t.text)) {
                --m_pos;
                fail(QStringLiteral("unexpected '%1'").arg(shortened(t.text)));
            }
            --m_pos;
            // Under Option Explicit an undefined Name(...) fails at once instead of waiting for
            // the end of the program.
            if (m_explicit && !m_defined.contains(foldName(t.text)) && peekPunct("(", 1))
                fail(QStringLiteral("Sub or Function not defined: %1").arg(t.text));
            ExprPtr e = nameExpr(t.text);
            ++m_pos;
            return e;
        }
        if (t.type == Token::Literal) return literal(t);
        if (t.type == Token::Punct && t.text == QLatin1String("(")) {
            auto e = std::make_shared<Expr>();
            e->kind = Expr::Paren;
            e->base = expression();
            expectPunct(")");
            return e;
        }
        --m_pos;
        if (t.type == Token::End || t.type == Token::Separator) fail(QStringLiteral("expected an expression"));
        fail(QStringLiteral("unexpected '%1'").arg(shortened(t.text)));
    }

    // Name(args); as a statement also Name args.
    ExprPtr functionCall(bool statement) {
        // Only called where isFunction has matched the next word, so index is never -1.
        const int index = functionIndex(next().text);
        const FunctionSyntax* f = &m_words.functions[size_t(index)];
        auto e = std::make_shared<Expr>();
        e->kind = Expr::Function;
        e->name = QString::fromLatin1(f->name);
        e->function = index;
        // As a statement a "(" after a space starts the first argument: "MsgBox (a), 1" gives
        // [(a), 1]. In an expression a name without "(" takes no arguments, as in "x = Now".
        if (peekPunct("(") && !(statement && peek().spaceBefore)) {
            ++m_pos;
            e->args = argumentList(true, false, nullptr);
            expectPunct(")");
        } else if (statement && !atStatementEnd()) {
            e->args = argumentList(false, false, nullptr);
        }
        const int count = int(e->args.size());
        if (count < f->minArgs || count > f->maxArgs) {
            // Stepped back so the error points at the last token read.
            --m_pos;
            fail(QStringLiteral("wrong number of arguments for %1").arg(e->name));
        }
        return e;
    }

    // primary { .Name [(args)] | (args) | !Name }. At the start of a
    // statement a "(" after a space begins the arguments instead.
    ExprPtr postfix(bool statementHead) {
        // head is copied before primary moves past it, for the call check below.
        Depth depth(*this);
        const Token head = peek();
        ExprPtr base = primary();
        // A Name(...) whose name is not yet defined is kept; program checks it once the whole
        // script is read, where a later Dim or assignment may define it.
        if (base->kind == Expr::Name && peekPunct("(") && !(statementHead && peek().spaceBefore) &&
            !m_defined.contains(foldName(base->name)))
            m_calls.push_back(head);
        std::vector<Step> steps;
        bool lastHadParens = false;
        for (;;) {
            if (peekPunct(".") || peekPunct("!")) {
                const bool bang = next().text == QLatin1String("!");
                const Token& name = next();
                if (name.type != Token::Word || name.spaceBefore) {
                    --m_pos;
                    fail(QStringLiteral("expected a member name after '%1'").arg(bang ? '!' : '.'));
                }
                // "rs!Field" becomes a step with no member and the text "Field" as its one
                // argument; lastHadParens is set so a following "(x)" is a new step rather than
                // Field's arguments.
                if (bang) {
                    auto key = std::make_shared<Expr>();
                    key->value = kv::Variant(name.text);
                    steps.push_back(Step{QString(), {key}, {}});
                    lastHadParens = true;
                } else {
                    steps.push_back(Step{name.text, {}, {}});
                    lastHadParens = false;
                }
            } else if (peekPunct("(") && !(statementHead && peek().spaceBefore) && base->kind != Expr::Literal) {
                ++m_pos;
                QStringList names;
                std::vector<ExprPtr> args = argumentList(true, true, &names);
                expectPunct(")");
                // "(args)" right after a member are its arguments; after a
                // call's arguments, a default-member call on its result.
                if (!steps.empty() && !lastHadParens) {
                    steps.back().args = std::move(args);
                    steps.back().argNames = std::move(names);
                } else {
                    steps.push_back(Step{QString(), std::move(args), std::move(names)});
                }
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
        // A bare word not followed by ".", "(" or "!" is the variable itself; anything else, such
        // as a(1) or a.b, is read as a chain. The caller defines the name.
        const Token& after = peek(1);
        const bool member =
            after.type == Token::Punct &&
            (after.text == QLatin1String(".") || after.text == QLatin1String("(") || after.text == QLatin1String("!"));
        if (peek().type == Token::Word && !member) {
            const QString name = peek().text;
            if (isFunction(name) || isLiteralWord(name) || isReserved(name))
                fail(QStringLiteral("%1 cannot be assigned").arg(name));
            if (m_explicit && !m_defined.contains(foldName(name)))
                fail(QStringLiteral("Variable not defined: %1").arg(name));
            ++m_pos;
            auto e = std::make_shared<Expr>();
            e->kind = Expr::Name;
            e->name = name;
            return e;
        }
        return postfix(statementHead);
    }

    // Refers to the normalized text that parse keeps alive for the parser's whole life; token
    // starts index into it.
    const QString& m_text;
    std::vector<Token> m_tokens;
    const Vocabulary& m_words;
    size_t m_pos = 0;
    // Folded names of the globals and of every variable the script has Dimmed, assigned, looped
    // over or passed by reference so far in the text.
    QSet<QString> m_defined;
    QHash<QString, kv::Variant> m_constants;  // Const, by folded name
    bool m_explicit = false;
    int m_nesting = 0;
    int m_operators = 0;  // of the expression being read
    std::vector<Block> m_blocks;
    std::vector<Token> m_calls;  // Name(...) of a name not defined where it stood
    std::vector<Statement> m_out;
    // Next loop slot; also the total returned with the Program.
    int m_slots = 0;
    int m_statementLine = 0;
    QString m_statementText;
};

}  // namespace

Program parse(const QString& source, const Vocabulary& vocabulary) {
    QString text = source;
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);  // a byte-order mark written by some editors
    // CRLF is replaced before the lone CR, so a CRLF ends one line rather than two.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));  // a lone CR ends a line as well
    Parser parser(text, tokenize(text), vocabulary);
    return parser.program();
}

}  // namespace kvhost::script
