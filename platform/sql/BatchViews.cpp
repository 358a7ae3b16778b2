// Views made by a batch (CREATE/ALTER/DROP VIEW), their query checked as
// both engines check it when a view is made, and the views whose query read
// the types of columns made again when a table changes (remakeTypedViews).

#include "platform/sql/Batch_p.h"

#include "platform/sql/Authorizer.h"
#include "platform/sql/ProviderCodes.h"
#include "platform/sql/Translator.h"

#include <QScopeGuard>

#include <sqlite3.h>

namespace sql {

using namespace batchimpl;

namespace {

// Both engines read a view's query when the view is made: a table it does
// not have (the view itself among them) is an error then, as it would be when
// the view is used; so is, on the server, a column it does not have (Jet takes
// an unknown name for a parameter). The view `name` missing behind another
// view the query reads is left to checkViewCycle, once the view is made.
void checkViewQuery(Database& db, const QString& select, const QString& name) {
    sqlite3_stmt* st = nullptr;
    const QByteArray text = select.toUtf8();
    const int rc = sqlite3_prepare_v2(db.handle(), text.constData(), int(text.size()), &st, nullptr);
    sqlite3_finalize(st);
    if (rc == SQLITE_OK) return;
    const QString msg = QString::fromUtf8(sqlite3_errmsg(db.handle()));
    const auto named = [&](QLatin1StringView prefix) {
        QString name = msg.mid(prefix.size()).trimmed();
        if (name.startsWith(QLatin1String("main."))) name = name.mid(5);
        return name;
    };
    const bool jet = db.dialect() == Dialect::Jet;
    // SQLite writes "main." before the tables of a view it reads
    if (msg.compare(QLatin1String("no such table: main.") + name, Qt::CaseInsensitive) == 0) return;
    if (msg.startsWith(QLatin1String("no such table: ")))
        db.raise(err::NoSuchTable, db.missingObjectText(named(QLatin1StringView("no such table: "))), jet ? 0 : 208,
                 QStringLiteral("42S02"));
    if (jet) return;
    if (msg.startsWith(QLatin1String("no such column: ")))
        db.raise(err::ErrorsInCommand,
                 QStringLiteral("Invalid column name '%1'.").arg(named(QLatin1StringView("no such column: "))), 207,
                 QStringLiteral("42S22"));
    db.raiseSqlite(rc, select);
}

// Both engines refuse a view that reads itself through other views (W over V
// over W) when it is made or changed; SQLite would take it and fail where it
// is used. The view `name` is made: the layer's own query of it (no right of
// the caller's is asked: making a view needs none to read it) finds the
// cycle; any other failure is left to the view's use, as before.
void checkViewCycle(Database& db, const QString& name) {
    sqlite3_stmt* st = nullptr;
    const QByteArray text = (QStringLiteral("SELECT * FROM ") + quoteName(name)).toUtf8();
    int rc;
    {
        const InternalWork internal;
        rc = sqlite3_prepare_v2(db.handle(), text.constData(), int(text.size()), &st, nullptr);
        sqlite3_finalize(st);
    }
    // the view named in SQLite's words may be another of the cycle: the one made is named
    if (rc != SQLITE_OK &&
        QString::fromUtf8(sqlite3_errmsg(db.handle())).endsWith(QLatin1String(" is circularly defined")))
        db.raiseSqliteMessage(rc, QStringLiteral("view %1 is circularly defined").arg(name));
}

// A view's query as SQLite keeps it; `readTypes` tells whether the
// translation read the types of columns (a date text compared with a column,
// Jet's "&"): such a view is made again when tables change.
Translation translateView(Database& db, const QString& select, bool& readTypes) {
    TranslateOptions opt;
    opt.dialect = db.dialect();
    opt.currentDatabase = db.databaseName();
    opt.tableColumns = [&db, &readTypes](const QString& table) {
        readTypes = true;
        return db.tableColumns(table);
    };
    // the types of its expressions are read again from its text whenever it is used
    opt.typeColumns = [&db](const QString& table) { return db.tableColumns(table); };
    opt.markUnnamedColumns = true;
    opt.collateExpressions = true;
    Translation tr = translate(select, opt);
    if (tr.exactArithmetic) readTypes = true;
    return tr;
}

// Marks the SQLite text of a view whose query read the types of columns.
const char kTypedViewMark[] = "/*kv:typed*/";

QString viewStatement(const QString& name, const QString& translated, bool readTypes) {
    return QStringLiteral("CREATE VIEW ") + quoteName(name) + QStringLiteral(" AS ") +
           (readTypes ? QLatin1StringView(kTypedViewMark) + u' ' : QString()) + translated;
}

}  // namespace

namespace batchimpl {

void Runner::saveView(const At& x) {
    const auto& [src, t, node, tok] = x;
    int k = x.sig(x.sig(node.from + 1) + 1);  // the name
    int as = k;
    while (as < node.to && !tok.is(as, u"AS")) ++as;
    if (as >= node.to) syntax(db, QStringLiteral("Incorrect syntax near VIEW: AS expected."));
    const QString name = cleanName(rangeText(tok, k, as));
    const QString select = rangeText(tok, as + 1, node.to);
    bool readTypes = false;
    const Translation tr = translateView(db, select, readTypes);
    checkViewQuery(db, tr.sql, name);
    {
        // ALTER VIEW of a view that is there: it keeps its owner and permissions (a view made
        // by it is made as by CREATE VIEW)
        const bool outer = db.setAlteringView(node.kind == K::AlterView && db.hasTableOrView(name));
        const auto back = qScopeGuard([this, outer] { db.setAlteringView(outer); });
        // the savepoint is the layer's own; the view's statements stay checked as the caller's
        const auto savepoint = [this](const char* statement) {
            const InternalWork internal;
            db.exec(QLatin1StringView(statement));
        };
        savepoint("SAVEPOINT kv_view_made");
        try {
            if (node.kind == K::AlterView) db.exec(QStringLiteral("DROP VIEW IF EXISTS ") + quoteName(name));
            db.exec(viewStatement(name, tr.sql, readTypes));
            checkViewCycle(db, name);
        } catch (...) {
            savepoint("ROLLBACK TO kv_view_made; RELEASE kv_view_made");
            db.clearCache();
            throw;
        }
        savepoint("RELEASE kv_view_made");
    }
    db.objects().saveViewText(name, select);
    db.clearCache();
}

void Runner::dropViews(const At& x) {
    bool ifExists = false;
    for (const QString& name : dropNames(x, ifExists)) {
        db.exec(QStringLiteral("DROP VIEW ") + QString(ifExists ? QStringLiteral("IF EXISTS ") : QString()) +
                quoteName(name));
        db.objects().dropViewText(name);
    }
    db.clearCache();
}

}  // namespace batchimpl

void remakeTypedViews(Database& db, const QString& table) {
    struct Kept {
        QString name, sql, text;
    };
    std::vector<Kept> views;
    {
        // the marked views (a query of the schema alone: this runs after every change of a table)
        const InternalWork internal;
        const QByteArray query =
            QByteArrayLiteral("SELECT name, sql FROM main.sqlite_master WHERE type = 'view' AND instr(sql, '") +
            kTypedViewMark + QByteArrayLiteral("') > 0");
        sqlite3_stmt* st = db.prepareOrRaise(query.constData());
        const auto finalize = qScopeGuard([&st] { sqlite3_finalize(st); });  // after an error's message is read
        const auto column = [&st](int i) {
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
        };
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) views.push_back(Kept{column(0), column(1), QString()});
        if (rc != SQLITE_DONE) db.raiseSqlite(rc);
    }
    if (views.empty()) return;
    for (Kept& v : views) {
        // the text as written, kept by the layer
        const InternalWork internal;
        sqlite3_stmt* st = db.prepareOrRaise("SELECT text FROM main.__kv_views WHERE name = ?1 COLLATE NOCASE");
        const auto finalize = qScopeGuard([&st] { sqlite3_finalize(st); });  // after an error's message is read
        const QByteArray name = v.name.toUtf8();
        if (const int bound = sqlite3_bind_text(st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            bound != SQLITE_OK)
            db.raiseSqlite(bound);
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) v.text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        else if (rc != SQLITE_DONE) db.raiseSqlite(rc);
    }
    std::erase_if(views, [&](const Kept& v) {
        return v.text.isEmpty() || (!table.isEmpty() && !v.text.contains(table, Qt::CaseInsensitive));
    });
    bool changed = false;
    for (const Kept& v : views) {
        QString statement;
        try {
            // marked still while its tables are missing (nothing read then)
            bool readTypes = false;
            statement = viewStatement(v.name, translateView(db, v.text, readTypes).sql, true);
        } catch (const kv::ComError& e) {
            if (e.number() != err::ErrorsInCommand) throw;  // the engine failed
            continue;  // a text the translator refuses now: the view stays as it is
        }
        if (statement == v.sql) continue;
        // the view as its text reads now, or as it was (and the error)
        const InternalWork internal;
        db.exec(QStringLiteral("SAVEPOINT kv_view"));
        try {
            db.exec(QStringLiteral("DROP VIEW ") + quoteName(v.name));
            db.execKeptView(statement);  // the kept text is data: one query, checked as the user's
            db.exec(QStringLiteral("RELEASE kv_view"));
        } catch (const kv::ComError&) {
            sqlite3_exec(db.handle(), "ROLLBACK TO kv_view; RELEASE kv_view", nullptr, nullptr, nullptr);
            db.clearCache();
            throw;
        }
        changed = true;
    }
    if (changed) db.clearCache();
}

}  // namespace sql
