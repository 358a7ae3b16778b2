#include "platform/sql/Translator.h"

#include "platform/ado/AdoEnums.h"
#include "platform/ComError.h"
#include "platform/Variant.h"

#include <QDate>
#include <QDateTime>
#include <QHash>

#include <vector>

namespace sql {

namespace {

[[noreturn]] void unsupported(const QString& what) {
    kv::raise(ADODB::err::ErrorsInCommand, QStringLiteral("SQL"), what);
}

bool needsQuoting(QStringView name) {
    if (name.isEmpty()) return true;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_')) return true;
    }
    return name.front().isDigit();
}

bool isTextType(const QString& upper) {
    static const char* const names[] = {"CHAR", "NCHAR", "VARCHAR", "NVARCHAR", "TEXT", "NTEXT", "MEMO",
                                        "LONGTEXT", "LONGCHAR", "STRING", "CHARACTER", "NOTE", "CLOB",
                                        "VARCHAR2", "NVARCHAR2", "ALPHANUMERIC", "SYSNAME"};
    for (const char* n : names)
        if (upper == QLatin1String(n)) return true;
    return false;
}

// Function names that are rewritten when followed by "(".
const QHash<QString, QString>& jetFunctionMap() {
    static const QHash<QString, QString> m = {
        {QStringLiteral("ISNULL"), QStringLiteral("kv_isnull")},
        {QStringLiteral("LEFT"), QStringLiteral("kv_left")},
        {QStringLiteral("RIGHT"), QStringLiteral("kv_right")},
        {QStringLiteral("DATE"), QStringLiteral("kv_today")},
        {QStringLiteral("TIME"), QStringLiteral("kv_time")},
        {QStringLiteral("FORMAT"), QStringLiteral("kv_format")},
        {QStringLiteral("LEFT$"), QStringLiteral("kv_left")},
        {QStringLiteral("RIGHT$"), QStringLiteral("kv_right")},
        {QStringLiteral("MID$"), QStringLiteral("mid")},
        {QStringLiteral("UCASE$"), QStringLiteral("ucase")},
        {QStringLiteral("LCASE$"), QStringLiteral("lcase")},
        {QStringLiteral("TRIM$"), QStringLiteral("trim")},
        {QStringLiteral("STR$"), QStringLiteral("str")},
    };
    return m;
}
const QHash<QString, QString>& tsqlFunctionMap() {
    static const QHash<QString, QString> m = {
        {QStringLiteral("ISNULL"), QStringLiteral("ifnull")},
        {QStringLiteral("LEFT"), QStringLiteral("kv_left")},
        {QStringLiteral("RIGHT"), QStringLiteral("kv_right")},
        {QStringLiteral("LEN"), QStringLiteral("kv_tlen")},
        {QStringLiteral("SCOPE_IDENTITY"), QStringLiteral("last_insert_rowid")},
        {QStringLiteral("GETUTCDATE"), QStringLiteral("kv_getutcdate")},
        {QStringLiteral("CEILING"), QStringLiteral("ceil")},
        {QStringLiteral("DATALENGTH"), QStringLiteral("kv_datalength")},
        {QStringLiteral("FORMAT"), QStringLiteral("kv_format")},
    };
    return m;
}

}  // namespace

int nextSignificant(const std::vector<Token>& t, int i, int to) {
    while (i < to && (t[size_t(i)].type == Tok::Space || t[size_t(i)].type == Tok::Comment)) ++i;
    return i;
}

QString numberLiteral(double v) {
    if (v == double(int64_t(v)) && v < 9e15 && v > -9e15) return QString::number(int64_t(v)) + QStringLiteral(".0");
    return QString::number(v, 'g', 17);
}

namespace {
// m/d/yyyy [h:nn[:ss]] without allocation; false when the text has another form.
bool fastJetDate(QStringView s, double& out) {
    int v[6] = {0, 0, 0, 0, 0, 0};
    int part = 0, digits = 0, i = 0;
    const int n = int(s.size());
    for (; i < n; ++i) {
        const char16_t c = s[i].unicode();
        if (c >= '0' && c <= '9') {
            v[part] = v[part] * 10 + (c - '0');
            if (++digits > 4) return false;
        } else if ((c == '/' && part < 2) || (c == ':' && part >= 3 && part < 5) || (c == ' ' && part == 2)) {
            if (!digits) return false;
            ++part;
            digits = 0;
        } else {
            return false;
        }
    }
    if (!digits || part < 2 || part == 3 || (part == 2 && v[2] < 100)) return false;
    const QDate d(v[2], v[0], v[1]);
    if (!d.isValid() || v[3] > 23 || v[4] > 59 || v[5] > 59) return false;
    out = kv::dayNumber(d) + (v[3] * 3600 + v[4] * 60 + v[5]) / 86400.0;
    return true;
}
}  // namespace

double parseJetDate(QStringView text) {
    double fast = 0;
    if (fastJetDate(text.trimmed(), fast)) return fast;
    QString s = text.trimmed().toString();
    // date part
    static const QStringList dateFormats = {QStringLiteral("M/d/yyyy"), QStringLiteral("M/d/yy"),
                                            QStringLiteral("yyyy-M-d"), QStringLiteral("yyyy/M/d"),
                                            QStringLiteral("d.M.yyyy")};
    QString datePart = s, timePart;
    const int sp = s.indexOf(u' ');
    if (sp > 0) {
        datePart = s.left(sp);
        timePart = s.mid(sp + 1).trimmed();
    } else if (s.contains(u':')) {
        datePart.clear();
        timePart = s;
    }
    double day = 0;
    if (!datePart.isEmpty()) {
        QDate d;
        for (const QString& f : dateFormats) {
            d = QDate::fromString(datePart, f);
            if (d.isValid()) break;
        }
        if (d.isValid() && datePart.count(u'/') == 2 && datePart.section(u'/', 2).size() == 2) {
            // two-digit years: 00-29 -> 2000s, 30-99 -> 1900s
            const int yy = d.year() % 100;
            d = QDate(yy < 30 ? 2000 + yy : 1900 + yy, d.month(), d.day());
        }
        if (!d.isValid())
            unsupported(QStringLiteral("Syntax error in date in query expression '#%1#'.").arg(s));
        day = kv::dayNumber(d);
    }
    if (!timePart.isEmpty()) {
        QString tp = timePart.toUpper();
        bool pm = tp.endsWith(QLatin1String("PM")), am = tp.endsWith(QLatin1String("AM"));
        if (pm || am) tp = tp.left(tp.size() - 2).trimmed();
        const QStringList parts = tp.split(u':');
        bool ok1 = false, ok2 = true, ok3 = true;
        int h = parts.value(0).toInt(&ok1);
        int m = parts.size() > 1 ? parts[1].toInt(&ok2) : 0;
        int sec = parts.size() > 2 ? parts[2].toInt(&ok3) : 0;
        if (pm && h < 12) h += 12;
        if (am && h == 12) h = 0;
        if (!ok1 || !ok2 || !ok3 || parts.size() > 3 || h > 23 || m > 59 || sec > 59)
            unsupported(QStringLiteral("Syntax error in date in query expression '#%1#'.").arg(s));
        const double frac = (h * 3600 + m * 60 + sec) / 86400.0;
        day = day < 0 ? day - frac : day + frac;
    }
    return day;
}

namespace {

struct Emitter {
    QStringView src;
    const std::vector<Token>& t;
    int from, to;
    const TranslateOptions& opt;
    Translation out;
    bool jet() const { return opt.dialect == Dialect::Jet; }

    int next(int i) const { return nextSignificant(t, i, to); }
    int prevSig(int i) const {
        --i;
        while (i >= from && (t[size_t(i)].type == Tok::Space || t[size_t(i)].type == Tok::Comment)) --i;
        return i;
    }
    bool word(int i, QStringView w) const { return i < to && isWord(src, t[size_t(i)], w); }
    QString upper(int i) const { return text(src, t[size_t(i)]).toString().toUpper(); }
    bool isName(int i) const { return i < to && (t[size_t(i)].type == Tok::Word || t[size_t(i)].type == Tok::Quoted); }
    int matchParen(int i) const {  // i at LParen -> index of matching RParen
        int depth = 0;
        for (int k = i; k < to; ++k) {
            if (t[size_t(k)].type == Tok::LParen) ++depth;
            else if (t[size_t(k)].type == Tok::RParen && --depth == 0) return k;
        }
        unsupported(QStringLiteral("Missing ')' in SQL statement."));
    }

    void emitName(const QString& name) {
        if (needsQuoting(name)) out.sql += quoteName(name);
        else out.sql += name;
    }
    int aliasParam(const QString& name) {
        int idx = int(out.aliasedParameters.indexOf(name)) + 1;
        if (idx == 0) {
            out.aliasedParameters.append(name);
            idx = int(out.aliasedParameters.size());
        }
        return idx;
    }

    // Emit tokens [a, b) with translation.
    void run(int a, int b);
    void createTable(int i, int b);
    void deleteStatement(int i, int b);
};

void Emitter::deleteStatement(int i, int b) {
    // DELETE [target.*|*|target] FROM rest
    int k = next(i + 1);
    QString target;
    int fromIdx = -1;
    if (word(k, u"FROM")) {
        fromIdx = k;
    } else if (k < b && t[size_t(k)].type == Tok::Op && text(src, t[size_t(k)]) == u"*") {
        fromIdx = next(k + 1);
    } else if (isName(k)) {
        target = identifier(src, t[size_t(k)]);
        int k2 = next(k + 1);
        if (k2 < b && t[size_t(k2)].type == Tok::Dot) k2 = next(next(k2 + 1) + 1);  // t.*
        fromIdx = k2;
    }
    if (fromIdx < 0 || !word(fromIdx, u"FROM")) {
        run(i, b);  // DELETE t WHERE ... (T-SQL without FROM) falls to SQLite's error
        return;
    }
    // Is there a join or a second FROM (T-SQL: DELETE FROM t FROM t JOIN ...)?
    bool complex = false;
    int depth = 0;
    int secondFrom = -1;
    for (int m = fromIdx + 1; m < b; ++m) {
        const Token& tk = t[size_t(m)];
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
    if (!complex) {
        out.sql += QStringLiteral("DELETE ");
        run(fromIdx, b);
        return;
    }
    int tableIdx = next(fromIdx + 1);
    if (secondFrom >= 0) {
        // DELETE FROM t FROM t JOIN ... : the target is the first name
        target = identifier(src, t[size_t(tableIdx)]);
        fromIdx = secondFrom;
    }
    if (target.isEmpty()) target = identifier(src, t[size_t(tableIdx)]);
    // resolve an alias of the FROM clause
    QString table = target;
    for (int m = fromIdx + 1; m < b; ++m) {
        if (!isName(m)) continue;
        // a table reference follows FROM, JOIN or a comma
        const int pm = prevSig(m);
        if (!(pm >= from && (word(pm, u"FROM") || word(pm, u"JOIN") || t[size_t(pm)].type == Tok::Comma))) continue;
        int n1 = next(m + 1);
        int aliasIdx = word(n1, u"AS") ? next(n1 + 1) : n1;
        if (isName(aliasIdx) && identifier(src, t[size_t(aliasIdx)]).compare(target, Qt::CaseInsensitive) == 0 &&
            identifier(src, t[size_t(m)]).compare(target, Qt::CaseInsensitive) != 0 &&
            !word(m, u"JOIN") && !word(m, u"ON")) {
            table = identifier(src, t[size_t(m)]);
            break;
        }
    }
    out.sql += QStringLiteral("DELETE FROM ");
    emitName(table);
    out.sql += QStringLiteral(" WHERE rowid IN (SELECT ");
    emitName(target);
    out.sql += QStringLiteral(".rowid ");
    int end = b;
    int semi = prevSig(b);
    if (semi >= from && t[size_t(semi)].type == Tok::Semicolon) end = semi;
    run(fromIdx, end);
    out.sql += u')';
}

void Emitter::createTable(int i, int b) {
    // i at CREATE; emit up to the opening parenthesis
    int k = next(i + 1);
    bool temp = false;
    if (word(k, u"TEMP") || word(k, u"TEMPORARY")) {
        temp = true;
        k = next(k + 1);
    }
    // k at TABLE
    int nameIdx = next(k + 1);
    // qualified names: dbo.x
    int open = nameIdx;
    while (open < b && t[size_t(open)].type != Tok::LParen) ++open;
    if (open >= b) {
        run(i, b);
        return;
    }
    const QString tableName = identifier(src, t[size_t(prevSig(open))]);
    out.sql += QStringLiteral("CREATE ");
    if (temp || tableName.startsWith(u'#')) out.sql += QStringLiteral("TEMP ");
    out.sql += QStringLiteral("TABLE ");
    run(nameIdx, open);
    out.sql += u'(';
    const int close = matchParen(open);
    // split definitions
    std::vector<std::pair<int, int>> defs;
    int start = open + 1, depth = 0;
    for (int m = open + 1; m < close; ++m) {
        if (t[size_t(m)].type == Tok::LParen) ++depth;
        else if (t[size_t(m)].type == Tok::RParen) --depth;
        else if (depth == 0 && t[size_t(m)].type == Tok::Comma) {
            defs.emplace_back(start, m);
            start = m + 1;
        }
    }
    defs.emplace_back(start, close);
    auto isConstraint = [&](int a) {
        int f = next(a);
        return word(f, u"CONSTRAINT") || word(f, u"PRIMARY") || word(f, u"UNIQUE") || word(f, u"FOREIGN") ||
               word(f, u"CHECK");
    };
    // find the autoincrement column and primary keys
    QString autoCol;
    QStringList pkCols;
    int pkDefIdx = -1;
    bool otherColumnPk = false;
    for (size_t d = 0; d < defs.size(); ++d) {
        auto [a, e] = defs[d];
        if (isConstraint(a)) {
            for (int m = a; m < e; ++m)
                if (word(m, u"PRIMARY")) {
                    int lp = m;
                    while (lp < e && t[size_t(lp)].type != Tok::LParen) ++lp;
                    if (lp < e) {
                        for (int c = lp + 1; c < matchParen(lp); ++c)
                            if (isName(c) && !word(c, u"ASC") && !word(c, u"DESC"))
                                pkCols << identifier(src, t[size_t(c)]);
                    }
                    pkDefIdx = int(d);
                }
            continue;
        }
        int nm = next(a);
        int ty = next(nm + 1);
        bool autoinc = word(ty, u"COUNTER") || word(ty, u"AUTOINCREMENT");
        bool pk = false;
        for (int m = ty; m < e; ++m) {
            if (word(m, u"IDENTITY") || word(m, u"AUTOINCREMENT")) autoinc = true;
            if (word(m, u"PRIMARY")) pk = true;
        }
        if (autoinc && autoCol.isEmpty()) autoCol = identifier(src, t[size_t(nm)]);
        else if (pk) otherColumnPk = true;
    }
    bool autoAsPk = !autoCol.isEmpty() && !otherColumnPk &&
                    (pkCols.isEmpty() || (pkCols.size() == 1 && pkCols[0].compare(autoCol, Qt::CaseInsensitive) == 0));
    bool firstDef = true;
    for (size_t d = 0; d < defs.size(); ++d) {
        auto [a, e] = defs[d];
        if (int(d) == pkDefIdx && autoAsPk) continue;
        if (!firstDef) out.sql += u',';
        firstDef = false;
        if (isConstraint(a)) {
            run(a, e);
            continue;
        }
        int nm = next(a);
        out.sql += u' ';
        emitName(identifier(src, t[size_t(nm)]));
        int ty = next(nm + 1);
        const QString typeUpper = isName(ty) ? identifier(src, t[size_t(ty)]).toUpper() : QString();
        const bool autoinc = !autoCol.isEmpty() &&
                             identifier(src, t[size_t(nm)]).compare(autoCol, Qt::CaseInsensitive) == 0;
        // extent of the type name (possibly two words, e.g. "LONG BINARY") and its size
        int rest = ty;
        QString typeText;
        if (ty < e && (t[size_t(ty)].type == Tok::Word || t[size_t(ty)].type == Tok::Quoted)) {
            typeText = identifier(src, t[size_t(ty)]);
            rest = ty + 1;
            int n2 = next(rest);
            if (n2 < e && t[size_t(n2)].type == Tok::LParen) {
                int cp = matchParen(n2);
                for (int m = n2; m <= cp; ++m) typeText += text(src, t[size_t(m)]);
                rest = cp + 1;
            } else if (word(n2, u"BINARY") || word(n2, u"VARYING") || word(n2, u"PRECISION")) {
                typeText += u' ' + text(src, t[size_t(n2)]).toString();
                rest = n2 + 1;
            }
        }
        if (autoinc && autoAsPk) {
            out.sql += QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
        } else if (!typeText.isEmpty()) {
            out.sql += u' ';
            out.sql += autoinc ? QStringLiteral("INTEGER") : typeText;
            out.sql += u' ';
        }
        // constraints of the column
        bool hasCollate = false;
        for (int m = rest; m < e; ++m) {
            if (t[size_t(m)].type == Tok::Space || t[size_t(m)].type == Tok::Comment) continue;
            if (autoinc && autoAsPk &&
                (word(m, u"PRIMARY") || word(m, u"KEY") || word(m, u"NOT") || word(m, u"NULL") ||
                 word(m, u"CLUSTERED") || word(m, u"NONCLUSTERED") || word(m, u"ASC"))) {
                continue;
            }
            if (word(m, u"IDENTITY") || word(m, u"AUTOINCREMENT")) {
                int n2 = next(m + 1);
                if (n2 < e && t[size_t(n2)].type == Tok::LParen) m = matchParen(n2);
                continue;
            }
            if (word(m, u"ROWGUIDCOL")) continue;
            if (word(m, u"COLLATE")) {
                int n2 = next(m + 1);
                const QString coll = n2 < e ? upper(n2) : QString();
                out.sql += (coll.contains(QLatin1String("_CS")) || coll.contains(QLatin1String("BIN")) ||
                            coll == QLatin1String("BINARY"))
                               ? QStringLiteral(" COLLATE BINARY")
                               : QStringLiteral(" COLLATE NOCASE");
                hasCollate = true;
                m = n2;
                continue;
            }
            if (word(m, u"DEFAULT")) {
                out.sql += QStringLiteral(" DEFAULT ");
                int n2 = next(m + 1);
                if (n2 < e && t[size_t(n2)].type == Tok::Word && next(n2 + 1) < e &&
                    t[size_t(next(n2 + 1))].type == Tok::LParen) {
                    int cp = matchParen(next(n2 + 1));
                    out.sql += u'(';
                    run(n2, cp + 1);
                    out.sql += u')';
                    m = cp;
                } else if (n2 < e && t[size_t(n2)].type == Tok::LParen) {
                    int cp = matchParen(n2);
                    run(n2, cp + 1);
                    m = cp;
                } else if (n2 < e && t[size_t(n2)].type == Tok::Op && text(src, t[size_t(n2)]) == u"-") {
                    int n3 = next(n2 + 1);
                    out.sql += u'(';
                    run(n2, n3 + 1);
                    out.sql += u')';
                    m = n3;
                } else if (n2 < e) {
                    run(n2, n2 + 1);
                    m = n2;
                }
                continue;
            }
            run(m, m + 1);
            out.sql += u' ';
        }
        if (!hasCollate && isTextType(typeUpper)) out.sql += QStringLiteral(" COLLATE NOCASE");
    }
    out.sql += u')';
    // drop storage clauses after the definition (ON [PRIMARY], TEXTIMAGE_ON ...)
    int tail = prevSig(b);
    if (tail > close && t[size_t(tail)].type == Tok::Semicolon) out.sql += u';';
}

void Emitter::run(int a, int b) {
    std::vector<QString> pendingLimit(1);
    int depth = 0;
    for (int i = a; i < b; ++i) {
        const Token& tk = t[size_t(i)];
        switch (tk.type) {
        case Tok::Space:
            out.sql += text(src, tk);
            break;
        case Tok::Comment:
            out.sql += u' ';
            break;
        case Tok::String:
            out.sql += text(src, tk);
            break;
        case Tok::NString:
            out.sql += text(src, tk).mid(1);
            break;
        case Tok::Number:
            out.sql += text(src, tk);
            break;
        case Tok::Hex:
            out.sql += QStringLiteral("X'") + text(src, tk).mid(2).toString() + u'\'';
            break;
        case Tok::Date: {
            QStringView inner = text(src, tk).mid(1, tk.len - 2);
            out.sql += numberLiteral(parseJetDate(inner));
            break;
        }
        case Tok::Guid: {
            QStringView v = text(src, tk);
            int o = int(v.indexOf(u'{', 1));
            int c = int(v.indexOf(u'}', o));
            out.sql += quoteString(v.mid(o, c - o + 1).toString().toUpper());
            break;
        }
        case Tok::Param:
            out.sql += u'?';
            break;
        case Tok::NamedParam:
            out.sql += QStringLiteral("?%1").arg(aliasParam(text(src, tk).mid(1).toString()));
            break;
        case Tok::Variable:
            out.sql += text(src, tk);
            break;
        case Tok::SysVar: {
            const QString v = text(src, tk).mid(2).toString().toUpper();
            if (v == QLatin1String("SERVERNAME")) out.sql += QStringLiteral("kv_servername()");
            else if (v == QLatin1String("VERSION")) out.sql += QStringLiteral("kv_version()");
            else if (v == QLatin1String("ROWCOUNT")) out.sql += QStringLiteral("kv_rowcount()");
            else if (v == QLatin1String("IDENTITY")) out.sql += QStringLiteral("last_insert_rowid()");
            else if (v == QLatin1String("ERROR")) out.sql += QStringLiteral("kv_error()");
            else if (v == QLatin1String("TRANCOUNT")) out.sql += QStringLiteral("kv_trancount()");
            else if (v == QLatin1String("SPID")) out.sql += QStringLiteral("kv_spid()");
            else if (v == QLatin1String("LANGUAGE")) out.sql += QStringLiteral("'Deutsch'");
            else if (v == QLatin1String("DBTS")) out.sql += QStringLiteral("total_changes()");
            else unsupported(QStringLiteral("Unsupported system variable @@%1.").arg(v));
            break;
        }
        case Tok::LParen:
            ++depth;
            if (int(pendingLimit.size()) <= depth) pendingLimit.resize(size_t(depth) + 1);
            pendingLimit[size_t(depth)].clear();
            out.sql += u'(';
            break;
        case Tok::RParen:
            if (depth >= 0 && size_t(depth) < pendingLimit.size() && !pendingLimit[size_t(depth)].isEmpty()) {
                out.sql += QStringLiteral(" LIMIT ") + pendingLimit[size_t(depth)];
                pendingLimit[size_t(depth)].clear();
            }
            --depth;
            out.sql += u')';
            break;
        case Tok::Semicolon:
            if (depth == 0 && !pendingLimit[0].isEmpty()) {
                out.sql += QStringLiteral(" LIMIT ") + pendingLimit[0];
                pendingLimit[0].clear();
            }
            out.sql += u';';
            break;
        case Tok::Comma:
        case Tok::Dot:
            out.sql += text(src, tk);
            break;
        case Tok::Op: {
            QStringView op = text(src, tk);
            if (op == u"&" && jet()) {
                out.sql += QStringLiteral("||");
            } else if (op == u"+" && !jet()) {
                int p = prevSig(i), n = next(i + 1);
                bool str = (p >= a && (t[size_t(p)].type == Tok::String || t[size_t(p)].type == Tok::NString)) ||
                           (n < b && (t[size_t(n)].type == Tok::String || t[size_t(n)].type == Tok::NString));
                out.sql += str ? QStringLiteral("||") : QStringLiteral("+");
            } else if (op == u"==") {
                out.sql += u'=';
            } else {
                out.sql += op;
            }
            break;
        }
        case Tok::Quoted: {
            const QString name = identifier(src, tk);
            if (jet() && text(src, tk).front() == u'"') {
                out.sql += quoteString(name);  // Jet: "text" is a string
                break;
            }
            if (!opt.jetParameters.isEmpty() && opt.jetParameters.contains(name.toCaseFolded())) {
                int pv = prevSig(i);
                if (!(pv >= a && t[size_t(pv)].type == Tok::Dot)) {
                    out.sql += QStringLiteral("?%1").arg(aliasParam(name));
                    break;
                }
            }
            goto nameToken;
        }
        case Tok::Word: {
            const QStringView w = text(src, tk);
            const int n = next(i + 1);
            const bool call = n < b && t[size_t(n)].type == Tok::LParen;
            auto is = [&](const char* kw) {
                const QLatin1String k(kw);
                return w.size() == k.size() && w.compare(k, Qt::CaseInsensitive) == 0;
            };
            if (is("SELECT")) {
                out.sql += w;
                // [ALL|DISTINCT|DISTINCTROW] TOP n [PERCENT]
                int k = n;
                QString between;
                if (word(k, u"DISTINCTROW") || word(k, u"DISTINCT") || word(k, u"ALL")) {
                    between = word(k, u"DISTINCTROW") ? QStringLiteral("DISTINCT") : upper(k);
                    k = next(k + 1);
                }
                if (word(k, u"TOP")) {
                    int v = next(k + 1);
                    QString count;
                    int after = v + 1;
                    if (v < b && t[size_t(v)].type == Tok::Number) {
                        count = text(src, t[size_t(v)]).toString();
                    } else if (v < b && t[size_t(v)].type == Tok::LParen) {
                        int cp = matchParen(v);
                        Emitter sub{src, t, v + 1, cp, opt, {}};
                        sub.out.aliasedParameters = out.aliasedParameters;
                        sub.run(v + 1, cp);
                        out.aliasedParameters = sub.out.aliasedParameters;
                        count = u'(' + sub.out.sql + u')';
                        after = cp + 1;
                    } else {
                        unsupported(QStringLiteral("Syntax error in TOP clause."));
                    }
                    int pc = next(after);
                    if (word(pc, u"PERCENT"))
                        unsupported(QStringLiteral("TOP n PERCENT is not supported."));
                    if (word(pc, u"WITH"))
                        unsupported(QStringLiteral("TOP n WITH TIES is not supported."));
                    pendingLimit[size_t(depth)] = count;
                    if (!between.isEmpty()) out.sql += u' ' + between;
                    i = after - 1;
                    break;
                }
                if (!between.isEmpty()) {
                    out.sql += u' ' + between;
                    i = n;
                }
                break;
            }
            if (jet()) {
                if (!call && is("TRUE")) { out.sql += QStringLiteral("-1"); break; }
                if (!call && is("FALSE")) { out.sql += u'0'; break; }
                if (is("MOD") && !call) { out.sql += u'%'; break; }
                if (is("DISTINCTROW")) { out.sql += QStringLiteral("DISTINCT"); break; }
                if (call) {
                    auto it = jetFunctionMap().find(w.toString().toUpper());
                    if (it != jetFunctionMap().end()) { out.sql += *it; break; }
                }
                if (!opt.jetParameters.isEmpty() && opt.jetParameters.contains(w.toString().toCaseFolded())) {
                    int pv = prevSig(i);
                    if (!call && !(pv >= a && t[size_t(pv)].type == Tok::Dot)) {
                        out.sql += QStringLiteral("?%1").arg(aliasParam(w.toString()));
                        break;
                    }
                }
            } else {
                if (call) {
                    auto it = tsqlFunctionMap().find(w.toString().toUpper());
                    if (it != tsqlFunctionMap().end()) { out.sql += *it; break; }
                    if (is("DATEADD") || is("DATEDIFF") ||
                        is("DATEPART") || is("DATENAME")) {
                        out.sql += w;
                        out.sql += u'(';
                        int part = next(n + 1);
                        if (part < b && t[size_t(part)].type == Tok::Word) {
                            out.sql += quoteString(text(src, t[size_t(part)]));
                            i = part;
                        } else {
                            i = n;
                        }
                        break;
                    }
                    if (is("CONVERT")) {
                        // CONVERT(type, expr [, style]) -> kv_convert('type', expr [, style])
                        int cp = matchParen(n);
                        int comma = n + 1;
                        int d2 = 0;
                        for (; comma < cp; ++comma) {
                            if (t[size_t(comma)].type == Tok::LParen) ++d2;
                            else if (t[size_t(comma)].type == Tok::RParen) --d2;
                            else if (d2 == 0 && t[size_t(comma)].type == Tok::Comma) break;
                        }
                        QString type;
                        for (int m = n + 1; m < comma; ++m)
                            if (t[size_t(m)].type != Tok::Space) type += t[size_t(m)].type == Tok::Quoted
                                                                            ? identifier(src, t[size_t(m)])
                                                                            : text(src, t[size_t(m)]).toString();
                        out.sql += QStringLiteral("kv_convert(") + quoteString(type);
                        i = comma - 1;
                        break;
                    }
                } else {
                    if (is("SYSTEM_USER") || is("CURRENT_USER") ||
                        is("SESSION_USER")) {
                        out.sql += QStringLiteral("kv_system_user()");
                        break;
                    }
                    if (is("CURRENT_TIMESTAMP")) {
                        out.sql += QStringLiteral("getdate()");
                        break;
                    }
                    if (is("CLUSTERED") || is("NONCLUSTERED") ||
                        is("ROWGUIDCOL")) {
                        break;
                    }
                    if (is("TEXTIMAGE_ON") || (is("ON") && n < b && t[size_t(n)].type == Tok::Quoted &&
                                                                 identifier(src, t[size_t(n)]).toUpper() == QLatin1String("PRIMARY"))) {
                        i = n;
                        break;
                    }
                    if (is("WITH") && n < b && t[size_t(n)].type == Tok::LParen) {
                        int h = next(n + 1);
                        static const char* const hints[] = {"NOLOCK", "ROWLOCK", "UPDLOCK", "HOLDLOCK", "READPAST",
                                                            "TABLOCK", "TABLOCKX", "XLOCK", "PAGLOCK",
                                                            "READUNCOMMITTED", "READCOMMITTED", "SERIALIZABLE",
                                                            "REPEATABLEREAD", "PAD_INDEX", "FILLFACTOR",
                                                            "IGNORE_DUP_KEY", "STATISTICS_NORECOMPUTE",
                                                            "ALLOW_ROW_LOCKS", "ALLOW_PAGE_LOCKS", "DROP_EXISTING",
                                                            "SORT_IN_TEMPDB", "DATA_COMPRESSION", "ONLINE"};
                        bool hint = false;
                        for (const char* hn : hints)
                            if (word(h, QString::fromLatin1(hn))) hint = true;
                        if (hint) {
                            i = matchParen(n);
                            break;
                        }
                    }
                    if (n < b && t[size_t(n)].type == Tok::LParen && is("NOLOCK")) break;
                }
                // schema and database qualification
                if (n < b && t[size_t(n)].type == Tok::Dot) goto nameToken;
            }
            goto nameToken;
        }
        nameToken: {
            // dbo.x -> x ; db..x / db.dbo.x -> schema "master"/"msdb" or the current database
            int d1 = next(i + 1);
            if (tk.type == Tok::Word && !(!jet() && d1 < b && t[size_t(d1)].type == Tok::Dot) &&
                !needsQuoting(text(src, tk))) {
                out.sql += text(src, tk);
                break;
            }
            const QString name = identifier(src, tk);
            if (!jet() && d1 < b && t[size_t(d1)].type == Tok::Dot) {
                int afterDot = next(d1 + 1);
                const QString low = name.toLower();
                if (low == QLatin1String("dbo") && isName(afterDot)) {
                    int pv = prevSig(i);
                    if (!(pv >= a && t[size_t(pv)].type == Tok::Dot)) {
                        i = d1;  // drop "dbo."
                        break;
                    }
                }
                int objIdx = -1;
                if (afterDot < b && t[size_t(afterDot)].type == Tok::Dot) {
                    objIdx = next(afterDot + 1);  // db..x
                } else if (isName(afterDot) && identifier(src, t[size_t(afterDot)]).toLower() == QLatin1String("dbo")) {
                    int d2 = next(afterDot + 1);
                    if (d2 < b && t[size_t(d2)].type == Tok::Dot) objIdx = next(d2 + 1);  // db.dbo.x
                }
                if (objIdx >= 0 && isName(objIdx)) {
                    if (!opt.currentDatabase.isEmpty() && low == opt.currentDatabase.toLower()) {
                        // the current database (also master or msdb themselves): unqualified
                    } else if (low == QLatin1String("master") || low == QLatin1String("msdb")) {
                        out.sql += low + u'.';
                    } else if (low == QLatin1String("tempdb")) {
                        out.sql += QStringLiteral("temp.");
                    } else if (!opt.currentDatabase.isEmpty() &&
                               low == opt.currentDatabase.toLower()) {
                        // same database: unqualified
                    } else {
                        unsupported(QStringLiteral("Database '%1' cannot be reached from this connection.").arg(name));
                    }
                    i = objIdx - 1;
                    break;
                }
            }
            if (tk.type == Tok::Word && !needsQuoting(name)) out.sql += text(src, tk);
            else emitName(name);
            break;
        }
        }
    }
    if (!pendingLimit.empty() && !pendingLimit[0].isEmpty()) out.sql += QStringLiteral(" LIMIT ") + pendingLimit[0];
}

}  // namespace

Translation translate(QStringView sql, const std::vector<Token>& tokens, int from, int to,
                      const TranslateOptions& options) {
    Emitter e{sql, tokens, from, to, options, {}};
    int first = nextSignificant(tokens, from, to);
    if (first >= to) return e.out;
    e.out.firstWord = tokens[size_t(first)].type == Tok::Word ? text(sql, tokens[size_t(first)]).toString().toUpper()
                                                              : QString();
    const QString& fw = e.out.firstWord;
    e.out.sql.reserve(int((to > from ? tokens[size_t(to - 1)].start + tokens[size_t(to - 1)].len -
                                           tokens[size_t(from)].start
                                     : 0) + 16));
    if (fw == QLatin1String("PARAMETERS") && options.dialect == Dialect::Jet) {
        // PARAMETERS a Text, b Long; statement
        int k = first;
        while (k < to && tokens[size_t(k)].type != Tok::Semicolon) ++k;
        Translation t = translate(sql, tokens, k + 1, to, options);
        return t;
    }
    if (fw == QLatin1String("DELETE")) {
        e.deleteStatement(first, to);
    } else if (fw == QLatin1String("TRUNCATE")) {
        int k = e.next(first + 1);
        if (e.word(k, u"TABLE")) k = e.next(k + 1);
        e.out.sql += QStringLiteral("DELETE FROM ");
        e.run(k, to);
        e.out.firstWord = QStringLiteral("DELETE");
    } else if (fw == QLatin1String("CREATE") &&
               (e.word(e.next(first + 1), u"TABLE") ||
                ((e.word(e.next(first + 1), u"TEMP") || e.word(e.next(first + 1), u"TEMPORARY")) &&
                 e.word(e.next(e.next(first + 1) + 1), u"TABLE")))) {
        e.createTable(first, to);
    } else {
        e.run(first, to);
    }
    return e.out;
}

Translation translate(const QString& sql, const TranslateOptions& options) {
    const auto toks = tokenize(sql, options.dialect);
    return translate(sql, toks, 0, int(toks.size()), options);
}

}  // namespace sql
