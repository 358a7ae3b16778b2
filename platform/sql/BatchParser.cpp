// The statements of a batch read into a tree (Batch_p.h, Parser): where each
// statement ends and what kind it is, with the blocks, IF/ELSE and WHILE
// bodies nested; the token ranges the runner reads its parts from.

#include "platform/sql/Batch_p.h"

#include "platform/sql/ProviderCodes.h"
#include "platform/sql/ServerStatements.h"

namespace sql {

using namespace batchimpl;

namespace batchimpl {

// The words a statement's extent turns on: first those that start a
// statement, then those read around them (as kStatementWords lists them).
// clang-format off
enum class W : int8_t {
    // Other holds -1, below every listed word, so the range test in startsStatement never takes it
    // as the start of a statement.
    Other = -1,
    // word() casts the index of the matched entry straight to W, so these enumerators must stay in
    // the same order as kStatementWords; Select through Restore are the words that start a
    // statement, Case and the words after it are only read around one.
    Select, Insert, Update, Delete, Declare, Set, If, Else, Begin, End, While, Return, Print, Exec, Execute, Create,
    Alter, Drop, Truncate, Use, Commit, Rollback, RaisError, Break, Continue, Grant, Revoke, Deny, Backup, Restore,
    Case, To, From, Values, With, Union, All, Except, Intersect, For, On
};
// clang-format on

namespace {

// The position of each word is its W value; the static_assert below checks only that the count
// matches, not the order.
constexpr KeywordSet kStatementWords({u"SELECT",   u"INSERT", u"UPDATE",    u"DELETE",   u"DECLARE",   u"SET",
                                      u"IF",       u"ELSE",   u"BEGIN",     u"END",      u"WHILE",     u"RETURN",
                                      u"PRINT",    u"EXEC",   u"EXECUTE",   u"CREATE",   u"ALTER",     u"DROP",
                                      u"TRUNCATE", u"USE",    u"COMMIT",    u"ROLLBACK", u"RAISERROR", u"BREAK",
                                      u"CONTINUE", u"GRANT",  u"REVOKE",    u"DENY",     u"BACKUP",    u"RESTORE",
                                      u"CASE",     u"TO",     u"FROM",      u"VALUES",   u"WITH",      u"UNION",
                                      u"ALL",      u"EXCEPT", u"INTERSECT", u"FOR",      u"ON"});
static_assert(kStatementWords.size() == int(W::On) + 1);

// This relies on Select..Restore being contiguous in W; inserting a new starting word after
// Restore would leave it out.
bool startsStatement(W w) { return w >= W::Select && w <= W::Restore; }

}  // namespace

// Raises error 102 with SQLSTATE 42000; being noreturn, every caller stops parsing at the call.
[[noreturn]] void syntax(Database& db, const QString& what) {
    db.raise(err::ErrorsInCommand, what, 102, QStringLiteral("42000"));
}

// Stray semicolons between statements are skipped, so "; ;SELECT 1;" yields one node; each node's
// to is where the next statement is looked for.
std::vector<Node> Parser::parseAll() {
    std::vector<Node> out;
    int i = tok.next(0);
    while (i < n) {
        if (tok[i].type == Tok::Semicolon) {
            i = tok.next(i + 1);
            continue;
        }
        Node node;
        i = parseStatement(i, node);
        out.push_back(std::move(node));
        i = tok.next(i);
    }
    return out;
}

W Parser::word(int i) const { return W(tok.which(i, kStatementWords)); }

// SAVE TRAN[SACTION] starts a statement (SAVE alone may name a column).
bool Parser::isSaveTransaction(int i) const {
    return tok.is(i, u"SAVE") && tok.isAny(tok.next(i + 1), u"TRAN", u"TRANSACTION");
}

// Finds where the statement at `start` ends: a semicolon at depth 0, or a depth-0 word outside
// CASE that starts a statement (that word's index is returned, being the next statement's first
// token), or n. Words inside parentheses never end it, so a subquery stays part of it. With
// conditionOnly (IF/WHILE) the first starting word ends it before any of the exceptions below,
// e.g. "IF @a = 1 SELECT 2" returns the index of SELECT.
int Parser::statementEnd(int start, bool conditionOnly) const {
    const W w = word(start);
    int depth = 0, caseDepth = 0;
    bool sawSet = false, sawValues = false, sawSelect = w == W::Select;
    const bool cte = w == W::With;
    // GRANT/REVOKE/DENY: the permissions before TO/FROM name statements
    bool permissions = w == W::Grant || w == W::Revoke || w == W::Deny;
    // ALTER TABLE name DROP|ALTER ...: the word after the table's name is the change
    const int tableName =
        w == W::Alter && tok.is(tok.next(start + 1), u"TABLE") ? lastOfName(tok.next(tok.next(start + 1) + 1)) : -1;
    for (int i = start + 1; i < n; ++i) {
        switch (tok[i].type) {
        case Tok::LParen: ++depth; continue;
        case Tok::RParen: --depth; continue;
        case Tok::Semicolon:
            if (depth == 0) return i;
            continue;
        case Tok::Word:
            if (depth == 0) break;
            continue;
        default: continue;
        }
        const W u = word(i);
        if (caseDepth == 0 && isSaveTransaction(i)) return i;
        if (u == W::Case) {
            ++caseDepth;
            continue;
        }
        // END closes a CASE only while one is open; otherwise it falls through to the
        // starting-word test and ends the statement, as the END of a block must.
        if (u == W::End && caseDepth > 0) {
            --caseDepth;
            continue;
        }
        // Once TO or FROM is met, the words after it are read normally again.
        if (permissions && (u == W::To || u == W::From)) permissions = false;
        if (caseDepth > 0 || !startsStatement(u)) {
            if (u == W::Values) sawValues = true;
            continue;
        }
        if (conditionOnly) return i;
        const int before = tok.previous(i);
        const W pw = word(before);
        // Also skips GRANT in "WITH GRANT OPTION".
        if (permissions || (u == W::Grant && pw == W::With)) continue;
        if (u == W::If && w == W::Drop && tok.is(tok.next(i + 1), u"EXISTS")) continue;
        if ((u == W::Drop || u == W::Alter) && tableName >= 0 && before == tableName) continue;
        if (u == W::Select) {
            if (pw == W::Union || pw == W::All || pw == W::Except || pw == W::Intersect) continue;
            // The first SELECT of INSERT ... SELECT belongs to the INSERT unless VALUES or a
            // SELECT came first; the first SELECT after a WITH list is the CTE's query.
            if ((w == W::Insert && !sawValues && !sawSelect) || (cte && !sawSelect)) {
                sawSelect = true;
                continue;
            }
            // DECLARE c CURSOR FOR SELECT ...: the query is part of the declaration.
            if (w == W::Declare && pw == W::For) continue;
        }
        // Only the first SET belongs to UPDATE: in "UPDATE t SET a = 1 SET @x = 2" the second SET
        // starts a new statement.
        if (u == W::Set && w == W::Update && !sawSet) {
            sawSet = true;
            continue;
        }
        // "ON DELETE"/"ON UPDATE" of a foreign key; after "SET option ON"
        // the word starts the next statement.
        if ((u == W::Delete || u == W::Update) && pw == W::On && w != W::Set) continue;
        // A CTE may also feed its first INSERT, UPDATE or DELETE.
        if (cte && !sawSelect && (u == W::Insert || u == W::Update || u == W::Delete)) {
            sawSelect = true;
            continue;
        }
        return i;
    }
    return n;
}

// Follows a dotted name and returns the index of its last part, or -1 when i is not a name or a
// dot is followed by something else. For "dbo.t DROP" starting at dbo: the dot leads to t, the
// token after t is no dot, so t's index is returned.
int Parser::lastOfName(int i) const {
    int last = i;
    while (tok.isName(last)) {
        const int dot = tok.next(last + 1);
        if (!tok.is(dot, Tok::Dot)) return last;
        last = tok.next(dot + 1);
    }
    return -1;
}

// k is TRAN, TRANSACTION or WORK; a following Word token that does not start a statement is the
// transaction's name. "BEGIN TRAN t1 SELECT" ends one past t1, "BEGIN TRAN SELECT" one past TRAN.
int Parser::afterTransactionName(int k) const {
    const int name = tok.next(k + 1);
    return (tok.is(name, Tok::Word) && !startsStatement(word(name)) ? name : k) + 1;
}

// Nesting counts BEGIN, IF, WHILE and ELSE bodies; past kMaxNesting the batch is refused. A
// missing body (end of tokens) is reported with the owner's keyword.
int Parser::parseNested(int i, Node& node, QStringView owner) {
    if (i >= n) syntax(db, QStringLiteral("Incorrect syntax near '%1': statement missing.").arg(owner));
    if (++nesting > kMaxNesting)
        syntax(db, QStringLiteral("The batch is nested too deeply (more than %1 levels of BEGIN, IF and WHILE).")
                       .arg(kMaxNesting));
    const int end = parseStatement(i, node);
    --nesting;
    return end;
}

// Fills node.from, node.to and node.kind and returns node.to; a statement whose kind is not set
// here keeps the Node's default.
int Parser::parseStatement(int i, Node& node) {
    node.from = i;
    if (tok[i].type != Tok::Word) syntax(db, QStringLiteral("Incorrect syntax near '%1'.").arg(tok.text(i)));
    const W w = word(i);
    switch (w) {
    case W::Begin: {
        const int k = tok.next(i + 1);
        if (tok.isAny(k, u"TRAN", u"TRANSACTION")) {
            node.kind = K::BeginTran;
            node.to = afterTransactionName(k);
            return node.to;
        }
        node.kind = K::Block;
        int j = k;
        // Semicolons inside the block are skipped; each child is parsed nested until END, and
        // node.to is one past END. Running out of tokens first is an error.
        for (;;) {
            j = tok.next(j);
            if (j >= n) syntax(db, QStringLiteral("Incorrect syntax: BEGIN without END."));
            if (tok[j].type == Tok::Semicolon) {
                ++j;
                continue;
            }
            if (word(j) == W::End) break;
            Node child;
            j = parseNested(j, child, u"BEGIN");
            node.children.push_back(std::move(child));
        }
        node.to = j + 1;
        return node.to;
    }
    case W::If:
    case W::While: {
        const QStringView owner = w == W::If ? QStringView(u"IF") : QStringView(u"WHILE");
        node.kind = w == W::If ? K::If : K::While;
        // The condition is [i + 1, condTo), where condTo is the first statement word after
        // IF/WHILE; if none follows there is no body.
        node.condFrom = i + 1;
        node.condTo = statementEnd(i, true);
        if (node.condTo >= n) syntax(db, QStringLiteral("Incorrect syntax near '%1': statement missing.").arg(owner));
        Node body;
        int j = parseNested(tok.next(node.condTo), body, owner);
        node.children.push_back(std::move(body));
        // Semicolons between the body and ELSE are looked past, so "IF c SELECT 1; ELSE SELECT 2"
        // pairs the ELSE with the IF; without ELSE, to stays at the body's end.
        int k = tok.next(j);
        while (tok.is(k, Tok::Semicolon)) k = tok.next(k + 1);
        if (node.kind == K::If && word(k) == W::Else) {
            Node other;
            j = parseNested(tok.next(k + 1), other, u"ELSE");
            node.children.push_back(std::move(other));
        }
        node.to = j;
        return j;
    }
    case W::Else:
    case W::End:
        syntax(db, QStringLiteral("Incorrect syntax near '%1'.")
                       .arg(w == W::Else ? QStringView(u"ELSE") : QStringView(u"END")));
    case W::Create:
    case W::Alter: {
        const bool create = w == W::Create;
        const int what = tok.next(i + 1);
        // A procedure or view takes the rest of the batch as its body, so to is n.
        if (tok.isAny(what, u"PROC", u"PROCEDURE")) {
            node.kind = create ? K::CreateProc : K::AlterProc;
            node.to = n;
            return n;
        }
        if (tok.is(what, u"VIEW")) {
            node.kind = create ? K::CreateView : K::AlterView;
            node.to = n;
            return n;
        }
        if (tok.isAny(what, u"TRIGGER", u"FUNCTION"))
            syntax(db, QStringLiteral("CREATE %1 is not supported by the local server.")
                           .arg(tok.is(what, u"TRIGGER") ? QStringView(u"TRIGGER") : QStringView(u"FUNCTION")));
        // CREATE DATABASE is run, ALTER DATABASE does nothing; both end at statementEnd.
        if (tok.is(what, u"DATABASE")) {
            node.kind = create ? K::CreateDb : K::NoOp;
            node.to = statementEnd(i);
            return node.to;
        }
        break;
    }
    case W::Drop: {
        const int what = tok.next(i + 1);
        // A DROP of any other object keeps the default kind.
        if (tok.isAny(what, u"PROC", u"PROCEDURE")) node.kind = K::DropProc;
        else if (tok.is(what, u"VIEW")) node.kind = K::DropView;
        else if (tok.is(what, u"DATABASE")) node.kind = K::DropDb;
        break;
    }
    case W::Declare: node.kind = K::Declare; break;
    case W::Set: node.kind = K::Set; break;
    case W::Return: node.kind = K::Return; break;
    case W::Print: node.kind = K::Print; break;
    case W::Exec:
    case W::Execute: node.kind = K::Exec; break;
    case W::Use: node.kind = K::Use; break;
    case W::RaisError: node.kind = K::RaisError; break;
    case W::Break:
    case W::Continue:
        node.kind = w == W::Break ? K::Break : K::Continue;
        node.to = i + 1;
        return node.to;
    case W::Grant:
    case W::Revoke:
    case W::Deny: node.kind = K::ServerAdmin; break;
    case W::Commit:
    case W::Rollback: {
        node.kind = w == W::Commit ? K::Commit : K::Rollback;
        const int k = tok.next(i + 1);
        node.to = tok.isAny(k, u"TRAN", u"TRANSACTION", u"WORK") ? afterTransactionName(k) : i + 1;
        return node.to;
    }
    case W::Select: {
        const int k = tok.next(i + 1);
        // Only the first item is checked: "SELECT @v = ..." is an assignment.
        if (tok.is(k, Tok::Variable) && tok.isOp(tok.next(k + 1), u"=")) node.kind = K::SelectAssign;
        break;
    }
    default:
        // Besides SAVE TRAN and server statements, a statement starting with any word that does
        // not start one (except WITH and TRUNCATE) is a procedure call, e.g. "myproc 1, 2".
        if (isSaveTransaction(i)) {
            node.kind = K::SaveTran;
            node.to = afterTransactionName(tok.next(i + 1));
            return node.to;
        }
        if (isServerStatement(tok, i)) node.kind = K::ServerAdmin;
        else if (!startsStatement(w) && w != W::With && w != W::Truncate)
            node.kind = K::Exec;  // a bare procedure call: "name args"
        break;
    }
    node.to = statementEnd(i);
    return node.to;
}

// Tokens [from, to) without blanks and comments around them and semicolons after them.
std::pair<int, int> trimmedRange(const TokenCursor& tok, int from, int to) {
    // Blank tokens are skipped at the front; blanks and semicolons are dropped from the back,
    // which can leave an empty range.
    from = tok.next(from, to);
    while (to > from && (TokenCursor::blank(tok[to - 1]) || tok[to - 1].type == Tok::Semicolon)) --to;
    return {from, to};
}

QString rangeText(const TokenCursor& tok, int from, int to) {
    std::tie(from, to) = trimmedRange(tok, from, to);
    if (from >= to) return QString();
    // The text is cut from the source between the first and last kept tokens, so comments and
    // spacing inside stay as written.
    return tok.source().mid(tok[from].start, tok[to - 1].start + tok[to - 1].len - tok[from].start).toString();
}

// Items of a comma list at depth 0 in [from, to).
std::vector<std::pair<int, int>> commaList(const TokenCursor& tok, int from, int to) {
    // Only commas at depth 0 split, so "f(1, 2), 3" gives two items. Empty items between commas
    // are kept, but a trailing one is dropped, so "a, b," gives two.
    std::vector<std::pair<int, int>> out;
    int depth = 0, start = from;
    for (int i = from; i < to; ++i) {
        if (tok[i].type == Tok::LParen) ++depth;
        else if (tok[i].type == Tok::RParen) --depth;
        else if (tok[i].type == Tok::Comma && depth == 0) {
            out.emplace_back(start, i);
            start = i + 1;
        }
    }
    if (tok.next(start, to) < to) out.emplace_back(start, to);
    return out;
}

// An object name as written ([dbo].[x], "x", dbo.x) -> x
QString cleanName(QString name) {
    // "[dbo].[x]" becomes "dbo.x", then "x"; brackets are removed anywhere in the name, and quotes
    // only when both ends hold the same one.
    name = name.trimmed();
    name.remove(u'[').remove(u']');
    if (name.startsWith(QLatin1String("dbo."), Qt::CaseInsensitive)) name = name.mid(4);
    if (name.size() >= 2 && (name.front() == u'"' || name.front() == u'`') && name.back() == name.front())
        name = name.mid(1, name.size() - 2);
    return name;
}

}  // namespace batchimpl

// The session's error is saved before parsing and put back on a parse error, so this test leaves
// the session as it found it and answers false.
bool isOnePlainStatement(Database& db, const QString& text, const std::vector<Token>& tokens) {
    const int error = db.session().error;
    try {
        Parser parser(db, text, tokens);
        const std::vector<Node> nodes = parser.parseAll();
        return nodes.size() == 1 && nodes[0].kind == K::Plain;
    } catch (const kv::ComError&) {
        db.session().error = error;
        return false;  // the batch runner reports it
    }
}

}  // namespace sql
