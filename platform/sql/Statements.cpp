// A connection's statements: prepared from their text (translated, or
// refused with the provider's error), kept in the statement cache
// (StatementCache.h), bound and described. A prepared Command's statement is
// kept at once, any other text when it comes a second time.
//
// A statement's result columns are read again once SQLite prepared it again
// after a schema change (its re-prepare count, SQLITE_STMTSTATUS_REPREPARE: a
// "*" over a table made again or given a column). A statement whose
// translation read column types keeps the schema version it read (PRAGMA
// schema_version) and is translated again once the version moved, by this
// connection or another one (a prepared Command does not keep such a
// statement). A text refused by a schema older than the file's is prepared
// again once the connection read the current one.

#include "platform/sql/Database.h"
#include "platform/sql/Database_p.h"

#include "platform/sql/ProviderCodes.h"
#include "platform/sql/Translator.h"
#include "platform/sql/TranslatorDates.h"
#include "platform/sql/Values.h"

#include "platform/object/ComError.h"

#include <QScopeGuard>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace sql {

namespace {

// Whether a text's first word, after blanks and comments, is TRUNCATE: its
// translation deletes the rows, and the right it needs is the table's
// owner's (Authorizer.h).
bool startsWithTruncate(QStringView text) {
    qsizetype i = 0;
    for (;;) {
        while (i < text.size() && text.at(i).isSpace()) ++i;
        if (text.mid(i, 2) == u"--") {
            while (i < text.size() && text.at(i) != u'\n') ++i;
        } else if (text.mid(i, 2) == u"/*") {
            const qsizetype end = text.indexOf(u"*/", i + 2);
            i = end < 0 ? text.size() : end + 2;
        } else {
            break;
        }
    }
    return text.mid(i, 8).compare(u"TRUNCATE", Qt::CaseInsensitive) == 0;
}

}  // namespace

// ---------------------------------------------------------------- statements

void Database::clearCache() {
    m_statements.clear();
    m_columns.clear();  // a rolled-back change gives its version number back
}

bool Database::tryJetParameters(const QString& text, const QString& message, QSet<QString>& names) {
    if (m_params.dialect != Dialect::Jet) return false;
    static const QString prefix = QStringLiteral("no such column: ");
    if (!message.startsWith(prefix)) return false;
    QString name = message.mid(prefix.size()).trimmed();
    if (name.contains(u'.')) return false;  // a qualified name is a real column reference
    const QString folded = name.toCaseFolded();
    if (names.contains(folded) || names.size() > 50) return false;
    names.insert(folded);
    Q_UNUSED(text);
    return true;
}

StmtRef Database::prepare(const QString& text, bool translateIt, bool cache) {
    return providerErrors(
        *this, [&] { return prepareStatement(TextKey(text), translateIt, cache ? Keep::Repeated : Keep::Not); });
}

StmtRef Database::prepare(const TextKey& text) {
    return providerErrors(*this, [&] { return prepareStatement(text, true, Keep::Repeated); });
}

StmtRef Database::prepare(const QString& text, QStringView source, const std::vector<Token>& tokens, int from, int to) {
    return providerErrors(*this, [&] {
        const TextKey key(text);
        const CommandText read{key, tokens.data(), int(tokens.size()), from, source, from, to};
        return prepareStatement(key, true, Keep::Repeated, &read);
    });
}

StmtRef Database::cachedStatement(const TextKey& key) {
    Stmt* s = m_statements.find(key);
    if (!s || s->busy) return StmtRef();
    if (s->schemaVersion >= 0 && s->schemaVersion != statementSchemaVersion()) {
        // translated for the column types of an earlier schema
        m_statements.discard(key);
        return StmtRef();
    }
    if (s->changesSchema) ++m_rights.schemaEdits;  // about to run again
    return m_statements.lend(s);
}

TranslateOptions Database::translateOptions(int& readSchema) {
    TranslateOptions opt;
    opt.dialect = m_params.dialect;
    opt.currentDatabase = m_params.databaseName;
    opt.markUnnamedColumns = true;
    opt.collateExpressions = true;
    opt.tableColumns = [this, &readSchema](const QString& table) {
        const bool checked = readSchema >= 0;
        TableColumns columns = tableColumns(table, checked);
        readSchema = m_columnsMain;  // the version the lists hold for
        return columns;
    };
    return opt;
}

StmtRef Database::prepareStatement(const TextKey& key, bool translateIt, Keep keep, const CommandText* read) {
    const QString& text = key.text;
    if (keep != Keep::Not) {
        if (StmtRef hit = cachedStatement(key)) return hit;
        if (m_statements.find(key)) keep = Keep::Not;  // in use: a private copy
        else if (keep == Keep::Repeated && !m_statements.seenBefore(key)) keep = Keep::Not;
    }
    bool cache = keep != Keep::Not;
    // names Jet read as parameters in this text, while the schema they were
    // no column of holds
    QSet<QString> names;
    if (!m_jetParams.isEmpty()) {
        if (const auto known = m_jetParams.constFind(text); known != m_jetParams.cend()) {
            if (known->schemaVersion == schemaVersion()) names = known->names;
            else m_jetParams.erase(known);
        }
    }
    bool schemaReadAgain = false;
    for (int attempt = 0;; ++attempt) {
        Translation tr;
        int readSchema = -1;  // the schema version whose columns the translation read
        if (translateIt) {
            TranslateOptions opt = translateOptions(readSchema);
            opt.jetParameters = names;
            // each linked table named by its own attached file
            QString linked;
            if (m_params.dialect == Dialect::Jet && m_objects.hasLinks() && m_objects.qualifyLinks(text, linked))
                tr = translate(linked, opt);
            else if (!read) tr = translate(text, opt);
            else if (read->source.isNull()) tr = translate({text, read->tokens, read->count}, opt);
            else tr = translate({read->source, read->tokens, read->count, read->from, read->to}, opt);
            if (tr.dependsOnSchema) cache = false;  // the day numbers hold for today's column types only
        } else {
            tr.sql = text;
        }
        sqlite3_stmt* st = nullptr;
        const char* tail = nullptr;
        m_rights.schemaChange = false;  // what SQLite itself reads for an ALTER or DROP holds for its prepare only
        m_rights.statementText = &tr.sql;
        m_rights.truncates = tr.firstWord == QLatin1String("DELETE") && startsWithTruncate(text);
        m_rights.defers = true;
        m_rights.forgetNoted();
        m_rights.truncatedSchema.clear();
        m_rights.truncatedTable.clear();
        // SQLite reads UTF-8: written here at once rather than by its own
        // character-by-character reading of UTF-16
        const QByteArray utf8 = tr.sql.toUtf8();
        const uint64_t editsBefore = m_rights.schemaEdits;
        int rc = sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()), cache ? SQLITE_PREPARE_PERSISTENT : 0,
                                    &st, &tail);
        m_rights.schemaChange = false;
        m_rights.statementText = nullptr;
        m_rights.truncates = false;
        m_rights.defers = false;
        if (rc == SQLITE_OK) {
            // Judged once, here: not kept for a later run (SQLite would
            // prepare it again without the whole statement in view) nor
            // run again over objects made or dropped since.
            if (!m_rights.throughViews.empty() || !m_rights.made.isEmpty() || !m_rights.dropped.isEmpty() ||
                !m_rights.renamed.empty())
                cache = false;
            bool judged = false;
            {
                // refused, or failed while judged (out of memory): no statement left behind
                auto unused = qScopeGuard([st] { sqlite3_finalize(st); });
                judged = afterPrepare(tr.sql);
                if (judged) unused.dismiss();
            }
            if (!judged) raiseSqliteMessage(SQLITE_AUTH, QString());
        } else {
            m_rights.forgetNoted();
        }
        if (rc != SQLITE_OK) {
            const QString msg = QString::fromUtf8(sqlite3_errmsg(m_db));
            sqlite3_finalize(st);
            if (tryJetParameters(text, msg, names)) {
                m_jetParams.insert(text, {names, schemaVersion()});
                continue;
            }
            // SQLite judged the text by the schema it read last; another
            // connection may have changed it since (a column added)
            if (!schemaReadAgain && (schemaReadAgain = readSchemaAgain())) continue;
            raiseSqliteMessage(rc, msg);
        }
        if (tail && tail < utf8.constData() + utf8.size()) {
            const QString rest = QString::fromUtf8(tail, utf8.constData() + utf8.size() - tail);
            const QChar* t = rest.constData();
            const QChar* end = t + rest.size();
            while (t < end && (t->isSpace() || *t == u';')) ++t;
            if (t < end) {
                sqlite3_finalize(st);
                raise(err::ErrorsInCommand, QStringLiteral("Characters found after end of SQL statement."), 0,
                      QStringLiteral("42000"));
            }
        }
        if (!st) {
            raise(err::ErrorsInCommand, QStringLiteral("The command text is empty."), 0, QStringLiteral("42000"));
        }
        Stmt* s = new Stmt;
        s->stmt = st;
        s->aliases = tr.aliasedParameters;
        s->columnTypes = std::move(tr.columnTypes);
        s->columnQualifiers = std::move(tr.columnQualifiers);
        s->tableAliases = std::move(tr.tableAliases);
        s->translatedColumns = sqlite3_column_count(st);
        s->truncates = {std::exchange(m_rights.truncatedSchema, {}), std::exchange(m_rights.truncatedTable, {})};
        // a translation that followed column types holds for the schema it
        // read; a name read as a parameter is one while no column takes it
        s->changesSchema = m_rights.schemaEdits != editsBefore;
        s->schemaVersion = -1;
        if (tr.readColumnTypes || !names.isEmpty()) s->schemaVersion = readSchema >= 0 ? readSchema : schemaVersion();
        s->oneStatement = read && read->source.isNull();
        return m_statements.add(key, s, cache);
    }
}

StmtRef Database::prepareTranslated(const QString& sqliteText, const QStringList& aliases, bool cache) {
    StmtRef r = prepare(sqliteText, false, cache);
    r.stmt()->aliases = aliases;
    return r;
}

namespace {

// A parameter's name without its marks ("@", ":", "$") and brackets.
QStringView bareParamName(QStringView n) {
    while (n.startsWith(u'@') || n.startsWith(u':') || n.startsWith(u'$')) n = n.mid(1);
    if (n.size() >= 2 && n.startsWith(u'[') && n.endsWith(u']')) n = n.mid(1, n.size() - 2);
    return n;
}

}  // namespace

void Database::bind(Stmt& s, const std::vector<ParamValue>& params) {
    sqlite3_stmt* st = s.stmt;
    const int n = sqlite3_bind_parameter_count(st);
    if (n == 0) return;
    size_t pos = 0;
    auto nextPositional = [&]() -> const ParamValue* {
        while (pos < params.size() && params[pos].direction == 4) ++pos;  // return values
        return pos < params.size() ? &params[pos++] : nullptr;
    };
    auto byName = [&](const QString& name) -> const ParamValue* {
        const QStringView wanted = bareParamName(name);
        for (const ParamValue& p : params)
            if (p.direction != 4 && !p.name.isEmpty() &&
                bareParamName(p.name).compare(wanted, Qt::CaseInsensitive) == 0)
                return &p;
        return nullptr;
    };
    for (int i = 1; i <= n; ++i) {
        const char* raw = sqlite3_bind_parameter_name(st, i);
        const ParamValue* p = nullptr;
        if (!raw) {
            p = nextPositional();
        } else if (raw[0] == '?') {
            const int idx = atoi(raw + 1) - 1;
            p = (idx >= 0 && idx < s.aliases.size()) ? byName(s.aliases[idx]) : nullptr;
            if (!p) p = nextPositional();
        } else {
            p = byName(QString::fromUtf8(raw));
            if (!p && m_params.dialect == Dialect::TSql)
                raise(err::ErrorsInCommand, QStringLiteral("Must declare the scalar variable \"%1\".").arg(QString::fromUtf8(raw)),
                      0, QStringLiteral("42000"));
            if (!p) p = nextPositional();
        }
        if (!p) {
            raise(err::ColumnNotFound, QStringLiteral("No value given for one or more required parameters."), 0,
                  QStringLiteral("07002"));
        }
        int rc;
        if (p->dataType != 0 && p->dataType != adVariant) {
            rc = bindValue(st, i, coerce(p->value, p->dataType), m_params.dialect);
        } else {
            rc = bindValue(st, i, p->value, m_params.dialect);
        }
        if (rc != SQLITE_OK) raiseSqlite(rc);
    }
}

namespace {

// Jet names result columns of one name from different tables by table (or the
// alias the query gives it) and column: "a.ID", "b.ID".
void qualifySharedNames(Stmt& s, bool positionsHold) {
    std::vector<ColumnInfo>& columns = s.columns;
    const auto qualifierOf = [&](size_t c) -> QString {
        const ColumnInfo& ci = columns[c];
        if (ci.table.isEmpty() || ci.name.compare(ci.origin, Qt::CaseInsensitive) != 0) return {};  // an alias
        if (positionsHold)
            for (const auto& [column, written] : s.columnQualifiers)
                if (column == int(c)) return written;
        QString alias;
        int aliases = 0;
        const QString table = ci.table.toCaseFolded();
        for (const auto& [aliased, name] : s.tableAliases)
            if (aliased == table) {
                alias = name;
                ++aliases;
            }
        return aliases == 1 ? alias : ci.table;
    };
    std::vector<QString> qualifiers(columns.size());
    for (size_t c = 0; c < columns.size(); ++c) qualifiers[c] = qualifierOf(c);
    std::vector<QString> names(columns.size());
    for (size_t c = 0; c < columns.size(); ++c) {
        if (qualifiers[c].isEmpty()) continue;
        for (size_t k = 0; k < columns.size(); ++k)
            if (k != c && !qualifiers[k].isEmpty() &&
                columns[k].name.compare(columns[c].name, Qt::CaseInsensitive) == 0 &&
                qualifiers[k].compare(qualifiers[c], Qt::CaseInsensitive) != 0)
                names[c] = qualifiers[c] + u'.' + columns[c].name;
    }
    for (size_t c = 0; c < columns.size(); ++c)
        if (!names[c].isEmpty()) columns[c].name = names[c];
}

}  // namespace

const std::vector<ColumnInfo>& Database::columnsOf(Stmt& s) {
    sqlite3_stmt* st = s.stmt;
    // the columns of the statement as SQLite prepared it last (a `*` reads
    // the table's columns of now)
    const int prepared = sqlite3_stmt_status(st, SQLITE_STMTSTATUS_REPREPARE, 0);
    if (s.columnsKnown && s.columnsPrepared == prepared) return s.columns;
    const int n = sqlite3_column_count(st);
    const bool positionsHold = n == s.translatedColumns;
    s.columns.clear();
    s.columns.reserve(size_t(n));
    for (int c = 0; c < n; ++c) {
        ColumnInfo ci;
        const char* name = sqlite3_column_name(st, c);
        if (name && strncmp(name, kUnnamedColumn, sizeof kUnnamedColumn - 1) == 0)
            ci.name = m_params.dialect == Dialect::Jet ? QStringLiteral("Expr%1").arg(1000 + c) : QString();
        else ci.name = QString::fromUtf8(name);
        const char* decl = sqlite3_column_decltype(st, c);
        ci.declaredType = decl ? QString::fromUtf8(decl) : QString();
        const char* tab = sqlite3_column_table_name(st, c);
        const char* org = sqlite3_column_origin_name(st, c);
        const char* dbn = sqlite3_column_database_name(st, c);
        const bool linked = dbn && strcmp(dbn, "main") != 0 && m_objects.linkSchema(QString::fromUtf8(dbn));
        if (tab && org && dbn && (strcmp(dbn, "main") == 0 || linked)) {
            ci.table = QString::fromUtf8(tab);
            ci.origin = QString::fromUtf8(org);
            if (linked) ci.schema = QString::fromUtf8(dbn);
            const char* dt = nullptr;
            const char* coll = nullptr;
            int notNull = 0, pk = 0, autoinc = 0;
            if (sqlite3_table_column_metadata(m_db, dbn, tab, org, &dt, &coll, &notNull, &pk, &autoinc) == SQLITE_OK) {
                ci.notNull = notNull;
                ci.primaryKey = pk;
                ci.autoIncrement = autoinc;
            }
        }
        if (ci.declaredType.isEmpty()) {
            // a type by the expression alone holds also where the values carry none
            if (positionsHold)
                for (const auto& [column, type] : s.columnTypes)
                    if (column == c) ci.declaredType = type;
            ci.typeFromValue = ci.declaredType.isEmpty();
        }
        const ColumnType ct = mapDeclaredType(ci.declaredType, m_params.dialect, 0);
        ci.dataType = ct.dataType;
        ci.definedSize = ct.definedSize;
        ci.precision = ct.precision;
        ci.scale = ct.scale;
        ci.isLong = ct.isLong;
        ci.fixed = ct.fixed;
        s.columns.push_back(ci);
    }
    if (m_params.dialect == Dialect::Jet && n > 1) qualifySharedNames(s, positionsHold);
    s.columnsKnown = true;
    s.columnsPrepared = prepared;
    return s.columns;
}

TableColumns Database::tableColumns(const QString& table, bool versionsChecked) {
    if (!versionsChecked || m_columnsMain < 0) {
        const int main = schemaVersion();
        const InternalWork internal;
        if (!m_tempSchemaVersion) m_tempSchemaVersion = prepareOrRaise("PRAGMA temp.schema_version");
        const int rc = sqlite3_step(m_tempSchemaVersion);
        const int temp = rc == SQLITE_ROW ? sqlite3_column_int(m_tempSchemaVersion, 0) : -1;
        sqlite3_reset(m_tempSchemaVersion);
        if (rc != SQLITE_ROW) raiseSqlite(rc);
        if (main != m_columnsMain || temp != m_columnsTemp) {
            m_columns.clear();
            m_columnsMain = main;
            m_columnsTemp = temp;
        }
    }
    if (const auto it = m_columns.constFind(table); it != m_columns.cend()) return *it;
    // a linked table named by its file ("link2.Kunden") is read there; of
    // another qualified name the table's own name is looked up
    const qsizetype dot = table.lastIndexOf(u'.');
    const bool linked = dot > 0 && m_objects.linkSchema(QStringView(table).left(dot));
    // a view over a table that is gone fails as a statement using it would
    const EngineFailure fail = [this](int rc, const QString& message) { raiseSqliteMessage(rc, message); };
    std::vector<TableColumn> read =
        linked ? readTableColumns(m_db, m_tableInfo, m_params.dialect, table.mid(dot + 1), table.left(dot), fail)
               : readTableColumns(m_db, m_tableInfo, m_params.dialect, dot > 0 ? table.mid(dot + 1) : table, QString(),
                                  fail);
    if (!linked) typeViewColumns(dot > 0 ? table.mid(dot + 1) : table, read);
    auto columns = std::make_shared<const std::vector<TableColumn>>(std::move(read));
    if (m_columns.size() >= 256) m_columns.clear();  // a connection touching many tables keeps the latest
    m_columns.insert(table, columns);
    return columns;
}

// A view's computed columns (SQLite declares no type for them): the type
// its query's expression gives, read from the view's text as it was made.
void Database::typeViewColumns(const QString& name, std::vector<TableColumn>& columns) {
    if (std::none_of(columns.begin(), columns.end(), [](const TableColumn& c) { return c.declared.isEmpty(); })) return;
    thread_local int depth = 0;  // views over views (a cycle is refused when a view is made)
    if (depth > 32) return;
    QString text;
    {
        const InternalWork internal;
        sqlite3_stmt* st = nullptr;
        const char* query =
            "SELECT v.text FROM main.sqlite_master m JOIN main.__kv_views v ON v.name = m.name COLLATE NOCASE "
            "WHERE m.type = 'view' AND m.name = ?1 COLLATE NOCASE";
        if (sqlite3_prepare_v2(m_db, query, -1, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            return;  // a file without the layer's table of view texts
        }
        const QByteArray utf8 = name.toUtf8();
        sqlite3_bind_text(st, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW)
            text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                                     sqlite3_column_bytes(st, 0));
        sqlite3_finalize(st);
    }
    if (text.isEmpty()) return;
    ++depth;
    const auto back = qScopeGuard([] { --depth; });
    TranslateOptions opt;
    opt.dialect = m_params.dialect;
    opt.currentDatabase = m_params.databaseName;
    opt.tableColumns = [this](const QString& table) { return tableColumns(table, true); };
    std::vector<QString> types;
    try {
        types = queryColumnTypes(text, opt);
    } catch (const kv::ComError&) {
        return;  // a text the layer cannot read: its columns as SQLite has them
    }
    for (size_t c = 0; c < columns.size() && c < types.size(); ++c) {
        TableColumn& column = columns[c];
        if (!column.declared.isEmpty() || types[c].isEmpty()) continue;
        column.declared = types[c];
        const int type = mapDeclaredType(column.declared, m_params.dialect).dataType;
        column.isDate = isDateDataType(type);
        column.isWide = type == adWChar || type == adVarWChar || type == adLongVarWChar;
    }
}

}  // namespace sql
