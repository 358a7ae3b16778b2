// Stored procedures: made and dropped by a batch (their text checked as the
// server checks it then), parsed once and kept per thread by their text, and
// called (EXEC, Command objects) with their parameters bound to the frame of
// the call.

#include "platform/sql/Batch_p.h"

#include "platform/sql/LruCache.h"
#include "platform/sql/ProviderCodes.h"
#include "platform/sql/ServerStatements.h"
#include "platform/sql/Values.h"

#include <QScopeGuard>

#include <sqlite3.h>

#include <functional>
#include <memory>

namespace sql {

using namespace batchimpl;

namespace {

// A procedure's statements are read when it is created: what the batch
// grammar refuses, or a bare name where a statement belongs (a call without
// EXEC is taken only at the start of a batch), is a syntax error then. Names
// of tables are resolved only when it runs.
void checkProcedureBody(Database& db, const QString& body, const QVector<ProcParam>& params) {
    const auto toks = tokenize(body, db.dialect());
    const TokenCursor tok(body, toks, 0, int(toks.size()));
    // parentheses in pairs, as the server parses the body when it is made
    int depth = 0;
    for (int i = tok.next(0); i < tok.end(); i = tok.next(i + 1)) {
        if (tok.is(i, Tok::LParen)) ++depth;
        else if (tok.is(i, Tok::RParen) && --depth < 0) syntax(db, QStringLiteral("Incorrect syntax near ')'."));
    }
    if (depth > 0) {
        const int last = tok.previous(tok.end());
        syntax(db, QStringLiteral("Incorrect syntax near '%1'.").arg(last >= 0 ? tok.text(last) : QStringView()));
    }
    Parser parser(db, body, toks);
    const std::vector<Node> statements = parser.parseAll();
    if (statements.empty()) syntax(db, QStringLiteral("Incorrect syntax near 'AS'."));
    // the variables: the parameters and those a DECLARE before names
    QHash<QString, int> declared;  // folded name -> token of its declaration
    for (const ProcParam& p : params) declared.insert(p.name.toCaseFolded(), -1);
    std::vector<std::pair<int, int>> calls;  // EXEC statements: their parameter names are no variables
    const std::function<void(const std::vector<Node>&)> check = [&](const std::vector<Node>& nodes) {
        for (const Node& node : nodes) {
            if (node.kind == K::Exec && !parser.tok.isAny(node.from, u"EXEC", u"EXECUTE"))
                syntax(db, QStringLiteral("Incorrect syntax near '%1'.").arg(parser.tok.text(node.from)));
            if (node.kind == K::Exec) calls.emplace_back(node.from, node.to);
            if (node.kind == K::Declare)
                for (auto [a, b] : commaList(tok, node.from + 1, node.to))
                    if (const int v = tok.next(a, b); tok.is(v, Tok::Variable))
                        declared.insert(tok.text(v).toString().toCaseFolded(), v);
            check(node.children);
        }
    };
    check(statements);
    for (int i = tok.next(0); i < tok.end(); i = tok.next(i + 1)) {
        if (!tok.is(i, Tok::Variable)) continue;
        const auto it = declared.constFind(tok.text(i).toString().toCaseFolded());
        if (it != declared.cend() && *it <= i) continue;
        // EXEC proc @name = value: the procedure's parameter
        const bool named =
            tok.isOp(tok.next(i + 1), u"=") && std::any_of(calls.begin(), calls.end(), [&](const auto& call) {
                return i > tok.next(call.first + 1) && i < call.second;
            });
        if (named) continue;
        db.raise(err::ErrorsInCommand, QStringLiteral("Must declare the scalar variable \"%1\".").arg(tok.text(i)),
                 137);
    }
}

// A parameter or argument name as the procedure's frame keys it: with "@",
// without brackets, case folded.
QString foldedParamName(QString s) {
    if (!s.startsWith(u'@')) s.prepend(u'@');
    s.remove(u'[').remove(u']');
    return s.toCaseFolded();
}

// A stored procedure as parsed once: its declaration, its body, and per
// parameter the frame's key and the data type of the declared type.
struct ParsedProcedure {
    ProcDecl decl;
    ParsedBatch body;  // T-SQL only
    std::vector<QString> keys;
    std::vector<int> dataTypes;
    std::vector<QString> castTypes;  // castTypeOf the declared type
    std::vector<QString> temporaryTables;  // the # tables the body may make
};

// The local # tables a procedure's body makes (CREATE TABLE #t, SELECT ...
// INTO #t; INSERT INTO #t writes into one that is there), each name once.
std::vector<QString> temporaryTablesMade(const ParsedBatch& body) {
    const TokenCursor tok(body.text, body.tokens, 0, int(body.tokens.size()));
    std::vector<QString> names;
    for (int k = 0; k < tok.end(); ++k) {
        if (!tok.isName(k) || body.text.at(tok[k].start + (tok[k].type == Tok::Quoted ? 1 : 0)) != u'#') continue;
        const QString name = identifier(body.text, tok[k]);
        if (name.size() < 2 || name.at(1) == u'#') continue;  // ## tables belong to the server, not to a call
        const int before = tok.previous(k);
        const bool made = (tok.is(before, u"TABLE") && tok.is(tok.previous(before), u"CREATE")) ||
                          (tok.is(before, u"INTO") && !tok.isAny(tok.previous(before), u"INSERT", u"MERGE"));
        if (made && std::none_of(names.begin(), names.end(),
                                 [&](const QString& n) { return n.compare(name, Qt::CaseInsensitive) == 0; }))
            names.push_back(name);
    }
    return names;
}

// The # tables of `names` that are not there yet: those a call makes, and
// drops again when it ends (temporaryTablesEnd). One the caller has is the
// caller's.
std::vector<QString> temporaryTablesToEnd(Database& db, const std::vector<QString>& names) {
    std::vector<QString> absent;
    for (const QString& name : names)
        if (sqlite3_table_column_metadata(db.handle(), "temp", name.toUtf8().constData(), nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr) != SQLITE_OK)
            absent.push_back(name);
    return absent;
}

// A call ends, normally or by an error: the # tables it made go. Best
// effort, so that nothing hides the call's own outcome or error.
void temporaryTablesEnd(Database& db, const std::vector<QString>& names) {
    for (const QString& name : names) {
        try {
            db.exec(QStringLiteral("DROP TABLE IF EXISTS temp.") + quoteName(name));
        } catch (const kv::ComError&) {}
    }
}

// Parsed procedures of this thread by dialect and stored text (a changed
// text is another entry, so a procedure altered elsewhere is parsed anew);
// bounded, since a long-running host meets ever new procedure texts.
LruCache<QString, std::shared_ptr<const ParsedProcedure>>& procedureCache() {
    thread_local LruCache<QString, std::shared_ptr<const ParsedProcedure>> c(256);
    return c;
}

QString procedureKey(Dialect dialect, const QString& text) { return QString::number(int(dialect)) + u':' + text; }

std::shared_ptr<const ParsedProcedure> parsedProcedure(Database& db, const QString& text) {
    const QString key = procedureKey(db.dialect(), text);
    if (auto* hit = procedureCache().find(key)) return *hit;
    auto parsed = std::make_shared<ParsedProcedure>();
    parsed->decl = parseProcedure(text, db.dialect());
    if (db.dialect() == Dialect::TSql) {
        parsed->body = parseBatch(db, parsed->decl.body);
        parsed->temporaryTables = temporaryTablesMade(parsed->body);
    }
    for (const ProcParam& p : parsed->decl.params) {
        parsed->keys.push_back(foldedParamName(p.name));
        parsed->dataTypes.push_back(mapDeclaredType(p.type, Dialect::TSql).dataType);
        parsed->castTypes.push_back(castTypeOf(p.type));
    }
    procedureCache().insert(key, parsed);
    return parsed;
}

// An altered or dropped procedure's old text is parsed no more.
void forgetProcedureText(Database& db, const QString& text) {
    procedureCache().erase(procedureKey(db.dialect(), text));
}

// The parts of a called procedure's name (server.database.owner.name), each
// without its brackets; an empty part where two dots meet ("master..x").
QStringList nameParts(const QString& raw) {
    QStringList parts{QString()};
    const QString text = raw.trimmed();
    bool bracket = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (bracket) {
            if (c != u']') parts.last() += c;
            else if (i + 1 < text.size() && text.at(i + 1) == u']') parts.last() += text.at(++i);
            else bracket = false;
        } else if (c == u'[') {
            bracket = true;
        } else if (c == u'.') {
            parts << QString();
        } else {
            parts.last() += c;
        }
    }
    for (QString& part : parts) part = part.trimmed();
    return parts;
}

// Where a called name leads. A name qualified with a database is looked up
// in that database: the connection's own is the name alone, master (and
// msdb, which holds none of its own) the server's own procedures; any other
// database is out of reach, as its tables are. Unqualified, the name of a
// system procedure of the server is the server's, any other the database's.
struct CalledProcedure {
    QString name;         // the name alone
    bool server = false;  // the server's own procedures, else the database's
};

CalledProcedure calledProcedure(Database& db, const QString& raw) {
    const QStringList parts = nameParts(raw);
    CalledProcedure called{parts.last()};
    const QString owner = parts.size() >= 2 ? parts.at(parts.size() - 2) : QString();
    const QString database = parts.size() >= 3 ? parts.at(parts.size() - 3) : QString();
    const QString elsewhere = parts.size() >= 4 ? parts.first() : QString();  // a linked server
    if (parts.size() > 4 || called.name.isEmpty() ||
        (!owner.isEmpty() && owner.compare(QLatin1String("dbo"), Qt::CaseInsensitive) != 0))  // objects are dbo's
        db.raise(err::ErrorsInCommand,
                 QStringLiteral("Could not find stored procedure '%1'.").arg(parts.mid(parts.size() - 2).join(u'.')),
                 2812, QStringLiteral("42000"));
    if (!elsewhere.isEmpty())
        db.raise(err::ErrorsInCommand,
                 QStringLiteral("Server '%1' cannot be reached from this connection.").arg(elsewhere), 7202);
    if (!database.isEmpty() && database.compare(db.databaseName(), Qt::CaseInsensitive) != 0) {
        if (!db.server() || (database.compare(QLatin1String("master"), Qt::CaseInsensitive) != 0 &&
                             database.compare(QLatin1String("msdb"), Qt::CaseInsensitive) != 0))
            db.raise(err::ErrorsInCommand,
                     QStringLiteral("Database '%1' cannot be reached from this connection.").arg(database), 911);
        called.server = true;
        return called;
    }
    called.server = db.server() && namesSystemProcedure(called.name);
    return called;
}

}  // namespace

namespace batchimpl {

void Runner::saveProcedure(const At& x) {
    const auto& [src, t, node, tok] = x;
    const QString text = rangeText(tok, node.from, node.to);
    const ProcDecl decl = checkProcedureText(db, text);
    StoredText old;
    const bool exists = db.objects().findProcedure(decl.name, old);
    if (node.kind == K::AlterProc && !exists)
        db.raise(err::ErrorsInCommand,
                 QStringLiteral("Cannot alter the procedure '%1', because it does not exist.").arg(decl.name), 15151);
    if (exists) forgetProcedureText(db, old.text);
    QString stored = text;  // a Jet query: the statement alone
    int start = tok[node.from].start;
    if (db.dialect() == Dialect::TSql) {
        // The server keeps the text as it was written: comments before the
        // header (when the procedure starts its batch) and after the body.
        const bool startsBatch = tok.previous(node.from) < 0;
        int first = startsBatch ? 0 : node.from;
        while (first < node.from && tok[first].type == Tok::Space) ++first;
        int last = node.to;
        while (last > first && tok[last - 1].type == Tok::Space) --last;
        start = tok[first].start;
        stored = src.mid(start, tok[last - 1].start + tok[last - 1].len - start);
    }
    if (node.kind == K::AlterProc)  // keep the text in its CREATE form
        stored.replace(tok[node.from].start - start, tok[node.from].len, QStringLiteral("CREATE"));
    db.objects().saveProcedure(decl.name, stored, node.kind == K::AlterProc);
}

void Runner::dropProcedures(const At& x) {
    bool ifExists = false;
    for (const QString& name : dropNames(x, ifExists)) {
        StoredText old;
        if (db.objects().findProcedure(name, old)) forgetProcedureText(db, old.text);
        if (!db.objects().dropProcedure(name) && !ifExists)
            db.raise(err::ErrorsInCommand,
                     QStringLiteral("Cannot drop the procedure '%1', because it does not exist.").arg(name), 3701);
    }
}

void Runner::exec(Frame& f, const At& x) {
    const auto& [src, t, node, tok] = x;
    int k = node.from;
    if (tok.isAny(k, u"EXEC", u"EXECUTE")) k = x.sig(k + 1);
    // EXEC ('dynamic sql') / EXEC (@sql)
    if (k < node.to && tok[k].type == Tok::LParen) {
        const QString text = eval(f, rangeText(tok, k, node.to)).toString();
        // its statements are the caller's own, also in a procedure of dbo
        const int outerChain = db.setOwnershipChain(0);
        const auto chainBack = qScopeGuard([this, outerChain] { db.setOwnershipChain(outerChain); });
        std::vector<ParamValue> none;
        ExecResult r = runBatch(db, text, none, wantRows);
        result.messages << r.messages;
        result.addResultSets(std::move(r));
        return;
    }
    QString returnVar;
    if (k < node.to && tok[k].type == Tok::Variable) {
        returnVar = tok.text(k).toString();
        k = x.sig(k + 1);
        if (k < node.to && tok[k].type == Tok::Op) k = x.sig(k + 1);
    }
    // procedure name (possibly qualified)
    int nameEnd = k;
    while (nameEnd < node.to && (tok.isName(nameEnd) || tok[nameEnd].type == Tok::Dot)) ++nameEnd;
    // the name as called, each part in brackets: the call looks it up in the database it names
    QString name;
    for (int i = k; i < nameEnd; ++i)
        name += tok[i].type == Tok::Dot ? QStringLiteral(".")
                                        : u'[' + identifier(src, tok[i]).replace(u']', QStringLiteral("]]")) + u']';
    if (nameEnd == k || tok[nameEnd - 1].type == Tok::Dot) syntax(db, QStringLiteral("Incorrect syntax near EXEC."));
    // arguments
    std::vector<ParamValue> args;
    std::vector<QString> outVars;
    bool named = false;
    for (auto [a, b] : commaList(tok, nameEnd, node.to)) {
        int i = x.sig(a);
        ParamValue p;
        if (i < b && tok[i].type == Tok::Variable) {
            const int eq = tok.next(i + 1, b);
            if (eq < b && tok.isOp(eq, u"=")) {
                p.name = tok.text(i).toString();
                named = true;
                i = tok.next(eq + 1, b);
            }
        }
        int end = b;
        bool output = false;
        int last = end - 1;
        while (last > i && TokenCursor::blank(tok[last])) --last;
        if (last >= i && tok.isAny(last, u"OUTPUT", u"OUT")) {
            output = true;
            end = last;
        }
        const QString valueText = rangeText(tok, i, end);
        if (valueText.compare(QLatin1String("DEFAULT"), Qt::CaseInsensitive) == 0) {
            p.value = kv::Variant::missing();
        } else {
            p.value = eval(f, valueText);
        }
        p.direction = output ? 3 : 1;
        outVars.push_back(output ? valueText : QString());
        args.push_back(p);
    }
    if (depth > 32)
        db.raise(err::ErrorsInCommand, QStringLiteral("Maximum stored procedure nesting level exceeded (limit 32)."),
                 217);
    ParamValue ret;
    ret.direction = 4;
    args.insert(args.begin(), ret);
    outVars.insert(outVars.begin(), QString());
    ExecResult r = callProcedure(db, name, args, named, wantRows);
    result.messages << r.messages;
    result.addResultSets(std::move(r));
    for (size_t i = 1; i < args.size(); ++i)
        if (!outVars[i].isEmpty() && outVars[i].startsWith(u'@')) assign(f, outVars[i], args[i].value);
    if (!returnVar.isEmpty()) assign(f, returnVar, args[0].value);
}

}  // namespace batchimpl

ProcDecl checkProcedureText(Database& db, const QString& text) {
    const ProcDecl decl = parseProcedure(text, db.dialect());
    if (db.dialect() == Dialect::TSql) {
        checkProcedureBody(db, decl.body, decl.params);
    } else {
        if (isBlankStatement(tokenize(decl.body, Dialect::Jet)))
            syntax(db, QStringLiteral("Syntax error in PROCEDURE clause."));
    }
    return decl;
}

ProcDecl parseProcedure(const QString& text, Dialect dialect) {
    const auto t = tokenize(text, dialect);
    const TokenCursor tok(text, t, 0, int(t.size()));
    const int n = tok.end();
    auto fail = [&](const QString& m) { kv::raise(err::ErrorsInCommand, QStringLiteral("SQL"), m); };
    ProcDecl d;
    int i = tok.next(0);
    if (!tok.isAny(i, u"CREATE", u"ALTER")) fail(QStringLiteral("CREATE PROCEDURE expected."));
    i = tok.next(i + 1);
    if (!tok.isAny(i, u"PROC", u"PROCEDURE")) fail(QStringLiteral("CREATE PROCEDURE expected."));
    i = tok.next(i + 1);
    QString name;
    while (tok.isName(i) || tok.is(i, Tok::Dot)) {
        if (tok.is(i, u"AS") && !name.isEmpty()) break;
        name += tok[i].type == Tok::Dot ? QStringLiteral(".") : identifier(text, tok[i]);
        i = tok.next(i + 1);
        if (i < n && tok[i].type != Tok::Dot && !name.endsWith(u'.')) break;
    }
    const int dot = int(name.lastIndexOf(u'.'));
    if (dot >= 0) name = name.mid(dot + 1);
    if (name.isEmpty()) fail(QStringLiteral("The procedure needs a name."));
    d.name = name;
    // ";1" group numbers are not kept
    if (tok.is(i, Tok::Semicolon)) i = tok.next(tok.next(i + 1) + 1);
    bool paren = false;
    if (tok.is(i, Tok::LParen)) {
        paren = true;
        i = tok.next(i + 1);
    }
    // The end of a parameter's type or default: ")" or a comma at depth 0, or
    // at depth 0 a word that `stops`.
    const auto clauseEnd = [&](int from, const auto& stops) {
        int depth = 0, j = from;
        for (; j < n; ++j) {
            const Token& tk = tok[j];
            if (tk.type == Tok::LParen) ++depth;
            else if (tk.type == Tok::RParen) {
                if (depth == 0) break;
                --depth;
            } else if (depth == 0 && (tk.type == Tok::Comma || stops(j))) break;
        }
        return j;
    };
    while (tok.is(i, Tok::Variable)) {
        ProcParam p;
        p.name = tok.text(i).toString();
        i = tok.next(i + 1);
        if (tok.is(i, u"AS")) i = tok.next(i + 1);
        const int typeStart = i;
        const int j = clauseEnd(typeStart, [&](int k) {
            return (tok[k].type == Tok::Op && tok.first(k) == u'=') || tok.isAny(k, u"OUTPUT", u"OUT", u"WITH") ||
                   (k > typeStart && tok.is(k, u"AS"));
        });
        p.type = rangeText(tok, typeStart, j);
        i = tok.next(j);
        if (tok.is(i, Tok::Op) && tok.first(i) == u'=') {
            // default: up to a comma, OUTPUT, ")" or AS at depth 0
            const int k = tok.next(i + 1);
            const int e = clauseEnd(k, [&](int q) { return tok.isAny(q, u"OUTPUT", u"OUT", u"AS"); });
            p.hasDefault = true;
            p.defaultText = rangeText(tok, k, e);
            i = tok.next(e);
        }
        if (tok.isAny(i, u"OUTPUT", u"OUT")) {
            p.output = true;
            i = tok.next(i + 1);
        }
        d.params.append(p);
        if (tok.is(i, Tok::Comma)) i = tok.next(i + 1);
    }
    if (paren) {
        if (!tok.is(i, Tok::RParen)) fail(QStringLiteral("Incorrect syntax in the parameter list of %1.").arg(name));
        i = tok.next(i + 1);
    }
    if (tok.is(i, u"WITH")) {
        while (i < n && !tok.is(i, u"AS")) ++i;
    }
    if (!tok.is(i, u"AS")) fail(QStringLiteral("Incorrect syntax near the procedure '%1': AS expected.").arg(name));
    d.body = text.mid(tok[i].start + tok[i].len);
    return d;
}

QVector<ProcParam> procedureParameters(Database& db, const QString& name) {
    // The server's own procedures declare no parameters the engine could
    // read (each takes its arguments by place or by name as it runs): none
    // are listed, and the caller appends those it passes.
    const CalledProcedure called = calledProcedure(db, name);
    if (called.server && namesSystemProcedure(called.name)) return {};
    StoredText info;
    if (called.server || !db.objects().findProcedure(called.name, info))
        db.raise(err::ErrorsInCommand, QStringLiteral("Could not find stored procedure '%1'.").arg(name), 2812);
    if (db.dialect() == Dialect::Jet && !info.text.trimmed().startsWith(QLatin1String("CREATE"), Qt::CaseInsensitive))
        return {};
    return parsedProcedure(db, info.text)->decl.params;
}

ExecResult callProcedure(Database& db, const QString& rawName, std::vector<ParamValue>& params, bool byName,
                         bool wantRows) {
    db.startCommand();
    // the procedure is a scope of its own: the caller's SCOPE_IDENTITY() is as it was after it
    InsertedRows callerScope = std::exchange(db.session().scopeInserted, {});
    const auto scopeEnds = qScopeGuard([&db, &callerScope] { db.session().scopeInserted = std::move(callerScope); });
    const CalledProcedure called = calledProcedure(db, rawName);
    const QString& name = called.name;
    StoredText info;
    // the server's own procedures first: no procedure of the database stands in for one
    if (called.server || !db.objects().findProcedure(name, info)) {
        if (auto system = runSystemProcedure(db, name, params, byName)) return std::move(*system);
        db.raise(err::ErrorsInCommand, QStringLiteral("Could not find stored procedure '%1'.").arg(name), 2812,
                 QStringLiteral("42000"));
    }
    // EXECUTE permission, unless a procedure of dbo calls one of dbo (the ownership chain); the
    // statements of dbo's procedure reach dbo's tables in the chain, a user's procedure's are the caller's
    const QString owner = db.rightsInside().ownerOf(name);
    const int outerChain = db.setOwnershipChain(owner.isEmpty() ? 1 : 0);
    const auto chainEnds = qScopeGuard([&db, outerChain] { db.setOwnershipChain(outerChain); });
    if ((outerChain == 0 || !owner.isEmpty()) && !db.rightsInside().may(QStringLiteral("EXECUTE"), name))
        db.raise(err::ErrorsInCommand,
                 QStringLiteral("EXECUTE permission denied on object '%1', database '%2', owner '%3'.")
                     .arg(name, db.databaseName(), owner.isEmpty() ? QStringLiteral("dbo") : owner),
                 229);
    const bool createForm = info.text.trimmed().startsWith(QLatin1String("CREATE"), Qt::CaseInsensitive);
    if (db.dialect() == Dialect::Jet && !createForm) {
        // a stored Jet query: its parameters bind in order
        ExecResult r = db.execute(info.text, 1, params, wantRows);
        return r;
    }
    const std::shared_ptr<const ParsedProcedure> parsed = parsedProcedure(db, info.text);
    const ProcDecl* decl = &parsed->decl;
    if (db.dialect() == Dialect::Jet) {
        // CREATE PROCEDURE q (a Text, ...) AS statement: positional
        return db.execute(decl->body, 1, params, wantRows);
    }
    Frame frame;
    // inputs in order (return values excluded)
    std::vector<ParamValue*> inputs;
    ParamValue* retParam = nullptr;
    for (ParamValue& p : params) {
        if (p.direction == 4) {
            if (!retParam) retParam = &p;
        } else {
            inputs.push_back(&p);
        }
    }
    std::vector<ParamValue*> bound(size_t(decl->params.size()), nullptr);
    if (byName) {
        for (ParamValue* p : inputs) {
            bool found = false;
            const QString key = foldedParamName(p->name);
            for (int k = 0; k < decl->params.size(); ++k)
                if (parsed->keys[size_t(k)] == key) {
                    bound[size_t(k)] = p;
                    found = true;
                }
            if (!found && !p->name.isEmpty())
                db.raise(err::ErrorsInCommand, QStringLiteral("%1 has no parameter named %2.").arg(name, p->name),
                         8145);
        }
    } else {
        if (inputs.size() > size_t(decl->params.size()))
            db.raise(err::ErrorsInCommand,
                     QStringLiteral("Procedure or function %1 has too many arguments specified.").arg(name), 8144);
        for (size_t k = 0; k < inputs.size(); ++k) bound[k] = inputs[k];
    }
    ExecResult scratch;
    Runner helper{db, scratch, false};
    for (int k = 0; k < decl->params.size(); ++k) {
        const ProcParam& pp = decl->params[k];
        Var v;
        v.dataType = parsed->dataTypes[size_t(k)];
        kv::Variant value;
        if (bound[size_t(k)] && !bound[size_t(k)]->value.isMissing() &&
            !(bound[size_t(k)]->direction == 2 && bound[size_t(k)]->value.isEmpty())) {
            value = bound[size_t(k)]->value;
        } else if (pp.hasDefault) {
            Frame empty;
            value = helper.eval(empty, pp.defaultText);
        } else if (bound[size_t(k)] && bound[size_t(k)]->direction == 2) {
            value = kv::Variant::null();
        } else {
            db.raise(err::ErrorsInCommand,
                     QStringLiteral("Procedure or function '%1' expects parameter '%2', which was not supplied.")
                         .arg(name, pp.name),
                     201, QStringLiteral("42000"));
        }
        v.castType = parsed->castTypes[size_t(k)];
        value = helper.declaredValue(value, v.castType);
        try {
            v.value = coerce(value, v.dataType);
        } catch (const kv::ComError& e) {
            db.raise(err::CantConvert,
                     QStringLiteral("Error converting the value of %1: %2").arg(pp.name, e.description()), 8114,
                     QStringLiteral("22018"));
        }
        frame.vars.insert(parsed->keys[size_t(k)], v);
    }
    static thread_local int depth = 0;
    if (depth > 32)
        db.raise(err::ErrorsInCommand, QStringLiteral("Maximum stored procedure nesting level exceeded (limit 32)."),
                 217);
    ++depth;
    // only a procedure that makes # tables looks for them
    const std::vector<QString> temporary =
        parsed->temporaryTables.empty() ? std::vector<QString>() : temporaryTablesToEnd(db, parsed->temporaryTables);
    ExecResult r;
    const int trancount = db.session().trancount;
    try {
        r = runParsed(db, parsed->body, frame, wantRows, depth);
    } catch (...) {
        --depth;
        temporaryTablesEnd(db, temporary);
        throw;
    }
    --depth;
    temporaryTablesEnd(db, temporary);
    for (int k = 0; k < decl->params.size(); ++k) {
        ParamValue* p = bound[size_t(k)];
        if (p && decl->params[k].output && (p->direction == 2 || p->direction == 3))
            p->value = frame.vars.value(parsed->keys[size_t(k)]).value;
    }
    if (retParam) retParam->value = frame.returnValue;
    r.returnValue = frame.returnValue;
    r.hasReturnValue = true;
    // the procedure ended with other levels open than it began with: the
    // server says so, the levels stay as the procedure left them
    if (const int now = db.session().trancount; now != trancount)
        db.statementError(DbError(err::ErrorsInCommand, db.providerName(),
                                  QStringLiteral("Transaction count after EXECUTE indicates that a COMMIT or ROLLBACK "
                                                 "TRANSACTION statement is missing. Previous count = %1, current "
                                                 "count = %2.")
                                      .arg(trancount)
                                      .arg(now),
                                  266, QStringLiteral("25000")));
    return r;
}

}  // namespace sql
