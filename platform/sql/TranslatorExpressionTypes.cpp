// The type of each expression of a query as its dialect gives it, and the
// exact arithmetic of money and decimals.
//
// T-SQL (SQL Server 2000): two operands of different types combine into the
// type of higher precedence (datetime, smalldatetime, float, real, decimal,
// money, smallmoney, bigint, int, smallint, tinyint, bit, then the texts);
// decimals combine by precision and scale (e1 + e2: scale max(s1, s2),
// precision max(p1 - s1, p2 - s2) + scale + 1; e1 * e2: p1 + p2 + 1, s1 + s2;
// e1 / e2: scale max(6, s1 + p2 + 1), precision p1 - s1 + s2 + scale; at most
// 38 digits, the scale giving way first), whole numbers and money taking part
// as decimal(10,0), decimal(19,4) and so on. SUM of whole numbers is an int
// (bigint of bigint), of a decimal(p,s) a decimal(38,s), of money money, of
// floats a float; AVG likewise, a decimal's scale at least 6; MIN and MAX keep
// their argument's type, COUNT is an int. CASE and COALESCE give the type of
// highest precedence of their results, ISNULL and NULLIF their first
// argument's, CAST and CONVERT the type they name, a subquery its column's,
// UNION each column's of highest precedence over its queries. A whole-number
// literal is an int, one with a point a decimal of its digits (0.3 is
// decimal(1,1)), one with an exponent a float.
//
// Jet: the same, but as VBA combines numbers: "/" gives a Double (a Decimal
// of Decimals), "\" and Mod a Long, a Single beside a Long or a Currency a
// Double; a literal with a point is a Double; Sum and Avg of Currency are
// Currency, Avg of anything else a Double; IIf and Nz as CASE and ISNULL.
//
// Money and decimals are kept as Doubles: a sum or product of them is
// written exactly (SUM and AVG of money as kv_msum / kv_mavg, which count
// ten-thousandths; other money or decimal arithmetic on a column rounded to
// its scale, kv_exact(x, scale)).

#include "platform/sql/TranslatorPasses.h"

#include "platform/sql/TranslatorKeywords.h"
#include "platform/sql/Values.h"

#include "platform/object/ComError.h"

#include <QHash>

#include <algorithm>

namespace sql {

namespace {

using Kind = ExprType::Kind;

bool moneyKind(Kind k) { return k == Kind::SmallMoney || k == Kind::Money; }
bool numericKind(Kind k) { return k >= Kind::Bit && k <= Kind::Float; }
bool textKind(Kind k) { return k == Kind::Text || k == Kind::WideText || k == Kind::LongText; }
bool dateKind(Kind k) { return k == Kind::SmallDate || k == Kind::Date; }

ExprType of(Kind k, bool data = false) {
    ExprType t;
    t.kind = k;
    t.data = data;
    return t;
}
ExprType decimalType(int p, int s, bool data) {
    ExprType t = of(Kind::Decimal, data);
    if (p > 38) {
        // the whole digits are kept, the scale gives way (not below 6)
        s = std::max(std::min(s, 6), s - (p - 38));
        p = 38;
    }
    t.p = std::max(p, 1);
    t.s = std::clamp(s, 0, t.p);
    return t;
}
// A number's precision and scale as a decimal takes part in arithmetic.
std::pair<int, int> asDecimal(const ExprType& t) {
    switch (t.kind) {
    case Kind::Bit: return {1, 0};
    case Kind::TinyInt: return {3, 0};
    case Kind::SmallInt: return {5, 0};
    case Kind::Int: return {10, 0};
    case Kind::BigInt: return {19, 0};
    case Kind::SmallMoney: return {10, 4};
    case Kind::Money: return {19, 4};
    default: return {t.p, t.s};
    }
}

QString folded(const QString& name) { return name.toCaseFolded(); }

}  // namespace

ExprType ExprType::ofDeclared(QStringView declared, Dialect dialect) {
    if (declared.trimmed().isEmpty()) return {};
    const ColumnType ct = mapDeclaredType(declared, dialect);
    const QString upper = declared.trimmed().toString().toUpper();
    ExprType t;
    t.data = true;
    switch (ct.dataType) {
    case adBoolean: t.kind = Kind::Bit; break;
    case adUnsignedTinyInt: t.kind = Kind::TinyInt; break;
    case adSmallInt: t.kind = Kind::SmallInt; break;
    case adInteger: t.kind = Kind::Int; break;
    case adBigInt: t.kind = Kind::BigInt; break;
    case adCurrency: t.kind = upper.startsWith(QLatin1String("SMALLMONEY")) ? Kind::SmallMoney : Kind::Money; break;
    case adNumeric:
    case adDecimal:
        t.kind = Kind::Decimal;
        t.p = ct.precision;
        t.s = ct.scale == 255 ? 0 : ct.scale;
        break;
    case adSingle: t.kind = Kind::Real; break;
    case adDouble: t.kind = Kind::Float; break;
    case adDate:
    case adDBDate:
    case adDBTimeStamp: t.kind = upper.startsWith(QLatin1String("SMALLDATETIME")) ? Kind::SmallDate : Kind::Date; break;
    case adGUID: t.kind = Kind::Guid; break;
    case adChar:
    case adVarChar:
        t.kind = Kind::Text;
        t.p = ct.definedSize;
        break;
    case adWChar:
    case adVarWChar:
        t.kind = Kind::WideText;
        t.p = ct.definedSize;
        break;
    case adLongVarChar:
    case adLongVarWChar: t.kind = Kind::LongText; break;
    case adBinary:
    case adVarBinary:
        t.kind = Kind::Binary;
        t.p = ct.definedSize;
        break;
    default: t.kind = Kind::Unknown; break;
    }
    return t;
}

QString ExprType::declared() const {
    switch (kind) {
    case Kind::Unknown:
    case Kind::Null: return {};
    case Kind::Binary: return p > 0 && p <= 8000 ? QStringLiteral("varbinary(%1)").arg(p) : QStringLiteral("image");
    case Kind::Text: return p > 0 && p <= 8000 ? QStringLiteral("varchar(%1)").arg(p) : QStringLiteral("text");
    case Kind::WideText: return p > 0 && p <= 4000 ? QStringLiteral("nvarchar(%1)").arg(p) : QStringLiteral("ntext");
    case Kind::LongText: return QStringLiteral("ntext");
    case Kind::Guid: return QStringLiteral("uniqueidentifier");
    case Kind::Bit: return QStringLiteral("bit");
    case Kind::TinyInt: return QStringLiteral("tinyint");
    case Kind::SmallInt: return QStringLiteral("smallint");
    case Kind::Int: return QStringLiteral("int");
    case Kind::BigInt: return QStringLiteral("bigint");
    case Kind::SmallMoney: return QStringLiteral("smallmoney");
    case Kind::Money: return QStringLiteral("money");
    case Kind::Decimal: return QStringLiteral("decimal(%1,%2)").arg(p).arg(s);
    case Kind::Real: return QStringLiteral("real");
    case Kind::Float: return QStringLiteral("float");
    case Kind::SmallDate: return QStringLiteral("smalldatetime");
    case Kind::Date: return QStringLiteral("datetime");
    }
    return {};
}

namespace {

struct ScopeTable {
    QString key;    // folded alias, else the table's own name
    QString table;  // the table or view (empty: a derived table)
    std::vector<std::pair<QString, ExprType>> derived;
};
struct Scope {
    std::vector<ScopeTable> tables;
    const Scope* parent = nullptr;
};

using Columns = std::vector<std::pair<QString, ExprType>>;

class Typer {
public:
    Typer(const StatementReader& r, ExpressionTypes& out) : r(r), tok(r.tok), out(out) {
        lookup = r.opt.typeColumns ? r.opt.typeColumns : r.opt.tableColumns;
    }

    // The query at `select` (with the queries UNION joins to it): its result
    // columns; its expressions are marked as they are typed.
    Columns query(int select, const Scope* parent) {
        Columns columns = oneQuery(select, parent);
        // UNION [ALL], EXCEPT, INTERSECT: each column the type of highest precedence
        for (int k = queryEnd(select); k < r.to && isSetWord(k);) {
            int next = tok.next(k + 1);
            if (tok.is(next, u"ALL")) next = tok.next(next + 1);
            if (!tok.is(next, u"SELECT")) break;
            const Columns more = oneQuery(next, parent);
            for (size_t c = 0; c < columns.size() && c < more.size(); ++c)
                columns[c].second = choice(columns[c].second, more[c].second);
            if (more.size() != columns.size()) columns.clear();
            k = queryEnd(next);
        }
        return columns;
    }
    bool walked(int select) const { return std::find(done.begin(), done.end(), select) != done.end(); }

private:
    const StatementReader& r;
    const TokenCursor& tok;
    ExpressionTypes& out;
    std::function<TableColumns(const QString&)> lookup;
    std::vector<int> done;                   // the SELECTs walked
    QHash<QString, TableColumns> columnsOf;  // folded table -> its columns

    bool isSetWord(int k) const { return tok.is(k, u"UNION") || tok.is(k, u"EXCEPT") || tok.is(k, u"INTERSECT"); }
    bool clauseWord(int k) const {
        return tok.isAny(k, u"FROM", u"WHERE", u"GROUP", u"HAVING", u"ORDER", u"UNION", u"EXCEPT", u"INTERSECT",
                         u"INTO", u"LIMIT", u"FOR", u"OPTION", u"COMPUTE");
    }
    // The next clause word at this level from k (or the ")" closing the level, or the end).
    int clauseAt(int k) const {
        for (; k < r.to; k = tok.next(k + 1)) {
            if (tok[k].type == Tok::LParen) k = tok.matching(k);
            else if (tok[k].type == Tok::RParen || tok[k].type == Tok::Semicolon) return k;
            else if (tok.is(k, u"CASE")) k = r.caseEnd(k, r.to);
            else if (clauseWord(k)) return k;
        }
        return r.to;
    }
    // Where the query at `select` ends: its UNION, ")" or the end.
    int queryEnd(int select) const {
        int k = clauseAt(tok.next(select + 1));
        while (k < r.to && !isSetWord(k) && tok[k].type != Tok::RParen && tok[k].type != Tok::Semicolon)
            k = clauseAt(tok.next(k + 1));
        return k;
    }

    const std::vector<TableColumn>* tableColumns(const QString& table) {
        if (!lookup) return nullptr;
        const QString key = folded(table);
        auto it = columnsOf.find(key);
        if (it == columnsOf.end()) {
            // a table that cannot be read (a view whose table is gone) has no
            // types: the statement fails, or not, as it would without them
            TableColumns read;
            try {
                read = lookup(table);
            } catch (const kv::ComError&) {}
            it = columnsOf.insert(key, read);
        }
        out.readColumns = true;
        return it->get();
    }

    // The tables of the FROM list [k, end), with their aliases; derived tables typed.
    void readTables(int k, int end, Scope& scope) {
        bool expectTable = true, inOn = false;
        for (k = tok.next(k); k < end; k = tok.next(k + 1)) {
            if (tok[k].type == Tok::Comma || tok.isAny(k, u"JOIN")) {
                expectTable = true;
                inOn = false;
                continue;
            }
            if (tok.isAny(k, u"ON", u"USING")) {
                inOn = true;
                continue;
            }
            if (inOn) {
                if (tok[k].type == Tok::LParen) k = tok.matching(k);
                continue;
            }
            if (tok[k].type == Tok::LParen) {
                const int close = tok.matching(k);
                const int inner = tok.next(k + 1);
                if (tok.is(inner, u"SELECT")) {
                    ScopeTable derived;
                    derived.derived = query(inner, scope.parent);
                    int alias = tok.next(close + 1);
                    if (tok.is(alias, u"AS")) alias = tok.next(alias + 1);
                    if (tok.isName(alias) && !clauseWord(alias)) {
                        derived.key = folded(identifier(r.src, tok[alias]));
                        k = alias;
                    } else {
                        k = close;
                    }
                    scope.tables.push_back(std::move(derived));
                    expectTable = false;
                    continue;
                }
                continue;  // Jet's (a INNER JOIN b ON ...): its tables follow
            }
            if (!expectTable || !tok.isName(k) ||
                tok.isAny(k, u"INNER", u"LEFT", u"RIGHT", u"FULL", u"OUTER", u"CROSS", u"NATURAL"))
                continue;
            // a name, qualified or not: dbo.t, db..t (the last part), Jet's link2.[t]
            QString name = identifier(r.src, tok[k]), before;
            int last = k;
            for (int dot = tok.next(last + 1); tok.is(dot, Tok::Dot);) {
                int part = tok.next(dot + 1);
                if (tok.is(part, Tok::Dot)) part = tok.next(part + 1);
                if (!tok.isName(part)) break;
                before = name;
                name = identifier(r.src, tok[part]);
                last = part;
                dot = tok.next(last + 1);
            }
            ScopeTable t;
            t.table = r.jet() && !before.isEmpty() && before.startsWith(QLatin1String("link"), Qt::CaseInsensitive)
                          ? before + u'.' + name
                          : name;
            t.key = folded(name);
            int alias = tok.next(last + 1);
            if (tok.is(alias, u"AS")) alias = tok.next(alias + 1);
            if (alias < end && tok.isName(alias) && !clauseWord(alias) &&
                !tok.isAny(alias, u"INNER", u"LEFT", u"RIGHT", u"FULL", u"OUTER", u"CROSS", u"JOIN", u"ON", u"WITH",
                           u"NATURAL", u"USING")) {
                t.key = folded(identifier(r.src, tok[alias]));
                last = alias;
            }
            scope.tables.push_back(std::move(t));
            k = last;
            expectTable = false;
        }
    }

    // The columns of a table of the scope, in order.
    Columns columnsOfTable(const ScopeTable& t) {
        if (t.table.isEmpty()) return t.derived;
        Columns cols;
        if (const auto* list = tableColumns(t.table))
            for (const TableColumn& c : *list)
                cols.emplace_back(c.name, ExprType::ofDeclared(c.declared, r.opt.dialect));
        return cols;
    }
    ExprType columnIn(const ScopeTable& t, const QString& column, bool& found) {
        if (t.table.isEmpty()) {
            for (const auto& [name, type] : t.derived)
                if (name.compare(column, Qt::CaseInsensitive) == 0) {
                    found = true;
                    return type;
                }
            return {};
        }
        if (const auto* list = tableColumns(t.table))
            for (const TableColumn& c : *list)
                if (c.name.compare(column, Qt::CaseInsensitive) == 0) {
                    found = true;
                    return ExprType::ofDeclared(c.declared, r.opt.dialect);
                }
        return {};
    }
    ExprType column(const QString& qualifier, const QString& column, const Scope& scope) {
        const QString key = folded(qualifier);
        for (const Scope* s = &scope; s; s = s->parent) {
            bool found = false;
            for (const ScopeTable& t : s->tables) {
                if (!qualifier.isEmpty() && t.key != key && folded(t.table) != key) continue;
                const ExprType type = columnIn(t, column, found);
                if (found) return type;
            }
        }
        return {};
    }

    // One query: the scope of its FROM list, the types of its items; its WHERE and HAVING marked.
    Columns oneQuery(int select, const Scope* parent) {
        done.push_back(select);
        Scope scope;
        scope.parent = parent;
        const auto items = r.selectItems(select);
        int k = clauseAt(tok.next(select + 1));
        if (tok.is(k, u"INTO")) k = clauseAt(tok.next(k + 1));
        if (tok.is(k, u"FROM")) {
            const int end = clauseAt(tok.next(k + 1));
            readTables(k + 1, end, scope);
            k = end;
        }
        Columns columns;
        for (const auto& [a0, b] : items) {
            int a = a0;
            // "*", "t.*": the columns of the tables
            const int last = tok.previous(b);
            if (tok.is(last, Tok::Op) && tok.text(last) == u"*") {
                const bool all = last == a;
                QString qualifier;
                if (!all) qualifier = folded(identifier(r.src, tok[a]));
                for (const ScopeTable& t : scope.tables)
                    if (all || t.key == qualifier || folded(t.table) == qualifier)
                        for (auto& c : columnsOfTable(t)) columns.push_back(std::move(c));
                continue;
            }
            QString name;
            // T-SQL's "name = expression"
            const int eq = tok.next(a + 1);
            if (!r.jet() && tok.isName(a) && tok.is(eq, Tok::Op) && tok.text(eq) == u"=") {
                name = identifier(r.src, tok[a]);
                a = tok.next(eq + 1);
            }
            const ExprType type = expr(a, b, scope);
            if (name.isEmpty()) name = aliasAfter(b);
            if (name.isEmpty() && tok.isName(last) && plainName(a, b)) name = identifier(r.src, tok[last]);
            columns.emplace_back(name, type);
        }
        // WHERE and HAVING: their arithmetic marked
        for (; k < r.to && !isSetWord(k) && tok[k].type != Tok::RParen && tok[k].type != Tok::Semicolon;) {
            const int end = clauseAt(tok.next(k + 1));
            if (tok.isAny(k, u"WHERE", u"HAVING")) expr(tok.next(k + 1), end, scope);
            k = end;
        }
        return columns;
    }
    QString aliasAfter(int b) const {
        int k = tok.next(b);
        if (tok.is(k, u"AS")) k = tok.next(k + 1);
        if (k < r.to && tok.isName(k) && !clauseWord(k)) return identifier(r.src, tok[k]);
        if (k < r.to && tok[k].type == Tok::String) return stringValue(r.src, tok[k]);
        return {};
    }
    bool plainName(int a, int b) const {
        for (int k = tok.next(a), n = 0; k < b; k = tok.next(k + 1), ++n)
            if (n % 2 == 1 ? tok[k].type != Tok::Dot : !tok.isName(k)) return false;
        return true;
    }

    // The type of highest precedence of two results (CASE, COALESCE, UNION).
    static ExprType choice(ExprType a, ExprType b) {
        if (a.kind == Kind::Null) return b;
        if (b.kind == Kind::Null) return a;
        if (a.kind == Kind::Unknown || b.kind == Kind::Unknown) return {};
        const bool data = a.data || b.data;
        if (a.kind == Kind::Decimal || b.kind == Kind::Decimal) {
            if (!numericKind(a.kind) || !numericKind(b.kind) || a.kind > Kind::Decimal || b.kind > Kind::Decimal) {
                ExprType t = a.kind > b.kind ? a : b;
                t.data = data;
                return t;
            }
            const auto [p1, s1] = asDecimal(a);
            const auto [p2, s2] = asDecimal(b);
            const int s = std::max(s1, s2);
            return decimalType(std::max(p1 - s1, p2 - s2) + s, s, data);
        }
        if (textKind(a.kind) && textKind(b.kind)) {
            ExprType t = a.kind > b.kind ? a : b;
            t.p = std::max(a.p, b.p);
            t.data = data;
            return t;
        }
        ExprType t = a.kind >= b.kind ? a : b;
        t.data = data;
        return t;
    }

    enum class Op { Add, Subtract, Multiply, Divide, Modulo, WholeDivide, Power, Concat };

    ExprType arithmetic(ExprType l, Op op, ExprType rt) const {
        const bool data = l.data || rt.data;
        const bool jet = r.jet();
        if (op == Op::Concat) return of(Kind::WideText, data).withSize(l.p + rt.p);
        if (l.kind == Kind::Null || rt.kind == Kind::Null) return of(Kind::Null, data);
        if (l.kind == Kind::Unknown || rt.kind == Kind::Unknown) return {};
        if (dateKind(l.kind) || dateKind(rt.kind)) {
            if (op == Op::Subtract && dateKind(l.kind) && dateKind(rt.kind))
                return of(jet ? Kind::Float : Kind::Date, data);
            if (op == Op::Add || op == Op::Subtract) return of(Kind::Date, data);
            return {};
        }
        if (textKind(l.kind) || textKind(rt.kind)) {
            if (op == Op::Add && textKind(l.kind) && textKind(rt.kind) && !jet) {
                ExprType t =
                    of(l.kind == Kind::WideText || rt.kind == Kind::WideText ? Kind::WideText : Kind::Text, data);
                return t.withSize(l.p + rt.p);
            }
            if (jet || (textKind(l.kind) && textKind(rt.kind))) return {};
            return textKind(l.kind) ? rt : l;  // T-SQL reads the text as the number
        }
        if (!numericKind(l.kind) || !numericKind(rt.kind)) return {};
        if (op == Op::Power) return of(Kind::Float, data);
        Kind hi = std::max(l.kind, rt.kind);
        if (jet) {
            if (op == Op::WholeDivide || op == Op::Modulo)
                return of(hi == Kind::BigInt ? Kind::BigInt : Kind::Int, data);
            if (op == Op::Divide && hi != Kind::Decimal) return of(Kind::Float, data);
            const Kind lo = std::min(l.kind, rt.kind);
            if (hi == Kind::Real && (lo == Kind::Int || lo == Kind::BigInt || moneyKind(lo)))
                return of(Kind::Float, data);
        }
        if (hi != Kind::Decimal) return of(hi, data);
        const auto [p1, s1] = asDecimal(l);
        const auto [p2, s2] = asDecimal(rt);
        switch (op) {
        case Op::Add:
        case Op::Subtract: {
            const int s = std::max(s1, s2);
            return decimalType(std::max(p1 - s1, p2 - s2) + s + 1, s, data);
        }
        case Op::Multiply: return decimalType(p1 + p2 + 1, s1 + s2, data);
        case Op::Divide: {
            const int s = std::max(6, s1 + p2 + 1);
            return decimalType(p1 - s1 + s2 + s, s, data);
        }
        default: {
            const int s = std::max(s1, s2);
            return decimalType(std::min(p1 - s1, p2 - s2) + s, s, data);
        }
        }
    }

    // An operand ends at k (what follows an operator there is a binary one).
    bool operandEnds(int k) const {
        return k >= r.from && (tok[k].type == Tok::RParen || tok.is(k, u"END") || r.operandValue(k));
    }
    bool booleanWord(int k) const {
        return tok.isAny(k, u"AND", u"OR", u"NOT", u"IS", u"LIKE", u"BETWEEN", u"IN", u"EXISTS", u"ESCAPE");
    }

public:
    // The type of [a, b); its money and decimal arithmetic marked exact.
    // `inside`: an operand of arithmetic (the arithmetic around it is marked).
    ExprType expr(int a, int b, const Scope& scope, bool inside = false) {
        // deeper than any statement the engine takes: left to its own error
        if (depth > kDeepest) return {};
        ++depth;
        const ExprType t = exprAt(a, b, scope, inside);
        --depth;
        return t;
    }

private:
    static constexpr int kDeepest = 256;
    int depth = 0;

    ExprType exprAt(int a, int b, const Scope& scope, bool inside) {
        a = tok.next(a, b);
        b = tok.previous(b) + 1;
        if (a >= b) return {};
        // a condition: its parts typed one by one (their arithmetic marked)
        int additive = -1, multiplicative = -1, power = -1, concat = -1;
        bool condition = false;
        for (int k = a; k < b; k = tok.next(k + 1)) {
            const Token& t = tok[k];
            if (t.type == Tok::LParen) {
                k = tok.matching(k);
                continue;
            }
            if (tok.is(k, u"CASE")) {
                k = r.caseEnd(k, b);
                continue;
            }
            if (r.comparisonOp(k) || (t.type == Tok::Word && booleanWord(k))) {
                condition = true;
                break;
            }
            const bool binary = operandEnds(tok.previous(k)) && k > a;
            if (t.type == Tok::Op && binary) {
                const QStringView o = tok.text(k);
                if (o == u"+" || o == u"-") additive = k;
                else if (o == u"*" || o == u"/" || o == u"%" || o == u"\\") multiplicative = k;
                else if (o == u"^" && r.jet()) power = k;
                else if (o == u"&" && r.jet()) concat = k;
                else if (o == u"||") concat = k;
                else if (o == u"&" || o == u"|" || o == u"^") additive = k;  // T-SQL's bitwise operators
            } else if (binary && r.jet() && tok.is(k, u"MOD")) {
                multiplicative = k;
            }
        }
        if (condition) {
            // split at the words and operators of conditions; each part typed
            int part = a;
            for (int k = a; k < b; k = tok.next(k + 1)) {
                if (tok[k].type == Tok::LParen) {
                    k = tok.matching(k);
                    continue;
                }
                if (tok.is(k, u"CASE")) {
                    k = r.caseEnd(k, b);
                    continue;
                }
                if (!(r.comparisonOp(k) || (tok[k].type == Tok::Word && booleanWord(k)))) continue;
                if (part < k) expr(part, k, scope);
                part = tok.next(k + 1);
            }
            if (part < b) expr(part, b, scope);
            return {};
        }
        ExprType type;
        int op = concat >= 0 ? concat : additive >= 0 ? additive : multiplicative >= 0 ? multiplicative : power;
        if (op >= 0) {
            const QStringView o = tok.text(op);
            const Op kind = concat >= 0                       ? Op::Concat
                            : o == u"+"                       ? Op::Add
                            : o == u"-"                       ? Op::Subtract
                            : o == u"*"                       ? Op::Multiply
                            : o == u"/"                       ? Op::Divide
                            : o == u"\\"                      ? Op::WholeDivide
                            : o == u"^" && r.jet()            ? Op::Power
                            : o == u"%" || tok.is(op, u"MOD") ? Op::Modulo
                                                              : Op::Add;
            const ExprType left = expr(a, op, scope, true);
            const ExprType right = expr(tok.next(op + 1), b, scope, true);
            type = arithmetic(left, kind, right);
            // T-SQL divides money and decimals with their fraction: a whole
            // value kept as a whole number is divided as a Double
            if (kind == Op::Divide && !r.jet() && type.data && (moneyKind(type.kind) || type.kind == Kind::Decimal))
                out.wraps.push_back({a, op, QStringLiteral("CAST("), QStringLiteral(" AS REAL)")});
            if (!inside) exact(a, b, type);
            return type;
        }
        // a sign before an operand
        if (tok[a].type == Tok::Op && (tok.text(a) == u"-" || tok.text(a) == u"+" || tok.text(a) == u"~"))
            return expr(tok.next(a + 1), b, scope, inside);
        if (tok.is(a, u"NOT")) {
            expr(tok.next(a + 1), b, scope);
            return {};
        }
        return primary(a, b, scope, inside);
    }

private:
    // Money or decimal arithmetic on a column: exact (once, around the whole).
    void exact(int a, int b, const ExprType& t) {
        if (!t.data) return;
        if (moneyKind(t.kind)) out.wraps.push_back({a, b, QStringLiteral("kv_exact("), QStringLiteral(", 4)")});
        else if (t.kind == Kind::Decimal)
            out.wraps.push_back({a, b, QStringLiteral("kv_exact("), QStringLiteral(", %1)").arg(t.s)});
    }

    std::vector<std::pair<int, int>> arguments(int open, int close) const {
        std::vector<std::pair<int, int>> args;
        int start = tok.next(open + 1);
        for (int k = start; k < close; k = tok.next(k + 1)) {
            if (tok[k].type == Tok::LParen) k = tok.matching(k);
            else if (tok.is(k, u"CASE")) k = r.caseEnd(k, close);
            else if (tok[k].type == Tok::Comma) {
                args.emplace_back(start, k);
                start = tok.next(k + 1);
            }
        }
        if (start < close) args.emplace_back(start, close);
        return args;
    }

    ExprType literal(int a) const {
        const Token& t = tok[a];
        const QStringView v = tok.text(a);
        switch (t.type) {
        case Tok::Number: {
            if (v.contains(u'e') || v.contains(u'E')) return of(Kind::Float);
            const qsizetype point = v.indexOf(u'.');
            if (point >= 0) {
                if (r.jet()) return of(Kind::Float);
                int whole = 0;
                bool lead = true;
                for (qsizetype i = 0; i < point; ++i) {
                    if (lead && v[i] == u'0') continue;
                    lead = false;
                    ++whole;
                }
                const int scale = int(v.size() - point - 1);
                return decimalType(whole + scale, scale, false);
            }
            bool ok = false;
            const qlonglong n = v.toLongLong(&ok);
            if (ok && n <= 2147483647LL) return of(Kind::Int);
            return r.jet() ? of(Kind::Float) : decimalType(int(v.size()), 0, false);
        }
        case Tok::String: return of(Kind::Text).withSize(int(stringValue(r.src, t).size()));
        case Tok::NString: return of(Kind::WideText).withSize(int(stringValue(r.src, t).size()));
        case Tok::Date: return of(Kind::Date);
        default: return {};
        }
    }

    ExprType primary(int a, int b, const Scope& scope, bool inside) {
        const int last = tok.previous(b);
        if (tok[a].type == Tok::LParen && tok.matching(a) == last) {
            const int inner = tok.next(a + 1);
            if (tok.is(inner, u"SELECT")) {
                const Columns cols = query(inner, &scope);
                if (cols.size() != 1) return {};
                if (dateKind(cols[0].second.kind))
                    out.wraps.push_back({a, last + 1, QStringLiteral("kv_date("), QStringLiteral(")")});
                return cols[0].second;
            }
            const auto args = arguments(a, last);
            if (args.size() > 1) {  // a list: IN (a, b, ...)
                for (const auto& [x, y] : args) expr(x, y, scope);
                return {};
            }
            return expr(inner, last, scope, inside);
        }
        if (tok.is(a, u"CASE") && r.caseEnd(a, b) == last) return caseType(a, last, scope);
        if (a == last) {
            if (tok.is(a, u"NULL")) return of(Kind::Null);
            if (r.jet() && tok.isAny(a, u"TRUE", u"FALSE")) return of(Kind::Bit);
            if (tok[a].type == Tok::Quoted && r.jet() && tok.first(a) == u'"')
                return of(Kind::WideText).withSize(int(stringValue(r.src, tok[a]).size()));
            if (tok.isName(a)) return column(QString(), identifier(r.src, tok[a]), scope);
            return literal(a);
        }
        // a qualified column: t.c, dbo.t.c
        if (plainName(a, b)) {
            int qualifier = -1;
            for (int k = a; k < last; k = tok.next(k + 1))
                if (tok.isName(k)) qualifier = k;
            return column(identifier(r.src, tok[qualifier]), identifier(r.src, tok[last]), scope);
        }
        // a call: name(...)
        const int open = tok.next(a + 1);
        if (tok.isName(a) && tok.is(open, Tok::LParen) && tok.matching(open) == last) return call(a, open, last, scope);
        return {};
    }

    ExprType caseType(int a, int end, const Scope& scope) {
        ExprType result = of(Kind::Null);
        bool any = false;
        int k = tok.next(a + 1);
        int part = k;
        enum { Input, Condition, Result } at = Input;
        const auto close = [&](int upto) {
            if (part >= upto) return;
            const ExprType t = expr(part, upto, scope);
            if (at == Result) {
                result = any ? choice(result, t) : t;
                any = true;
            }
        };
        for (; k < end; k = tok.next(k + 1)) {
            if (tok[k].type == Tok::LParen) {
                k = tok.matching(k);
                continue;
            }
            if (tok.is(k, u"CASE")) {
                k = r.caseEnd(k, end);
                continue;
            }
            if (tok.isAny(k, u"WHEN", u"THEN", u"ELSE")) {
                close(k);
                at = tok.is(k, u"WHEN") ? Condition : Result;
                part = tok.next(k + 1);
            }
        }
        close(end);
        return any ? result : ExprType{};
    }

    ExprType call(int a, int open, int close, const Scope& scope) {
        auto args = arguments(open, close);
        const QStringView name = tok.text(a);
        const auto is = [&](const char* w) {
            const QLatin1StringView word(w);
            return name.size() == word.size() && sameLetters(name, word);
        };
        // CAST(x AS type), CONVERT(type, x [, style])
        if (!r.jet() && (is("CAST") || is("CONVERT"))) {
            if (is("CAST")) {
                int as = -1;
                for (int k = tok.next(open + 1); k < close; k = tok.next(k + 1)) {
                    if (tok[k].type == Tok::LParen) k = tok.matching(k);
                    else if (tok.is(k, u"CASE")) k = r.caseEnd(k, close);
                    else if (tok.is(k, u"AS")) as = k;
                }
                if (as < 0) return {};
                const ExprType into = castTypeOf(tok.next(as + 1), close);
                guidAsText(tok.next(open + 1), as, expr(tok.next(open + 1), as, scope), into);
                return withData(into, true);
            }
            if (args.empty()) return {};
            const ExprType into = castTypeOf(args[0].first, args[0].second);
            for (size_t i = 1; i < args.size(); ++i) {
                const ExprType t = expr(args[i].first, args[i].second, scope);
                if (i == 1) guidAsText(args[i].first, args[i].second, t, into);
            }
            return withData(into, true);
        }
        // date parts are keywords, not columns
        const bool partFirst = is("DATEADD") || is("DATEDIFF") || is("DATEPART") || is("DATENAME");
        std::vector<ExprType> types;
        for (size_t i = 0; i < args.size(); ++i) {
            if (i == 0 && partFirst && !r.jet()) {
                types.push_back({});
                continue;
            }
            int x = args[i].first;
            if (tok.isAny(x, u"DISTINCT", u"ALL")) x = tok.next(x + 1);
            types.push_back(tok.is(x, Tok::Op) && tok.text(x) == u"*" ? ExprType{} : expr(x, args[i].second, scope));
        }
        const ExprType first = types.empty() ? ExprType{} : types[0];
        for (const auto& f : kTypedCalls)
            if ((r.jet() || !f.jetOnly) && is(f.function))
                return withData(ExprType::ofDeclared(QString::fromLatin1(f.type), r.opt.dialect), true);
        if (is("COUNT")) return of(Kind::Int, true);
        if (is("COUNT_BIG")) return of(Kind::BigInt, true);
        if (is("MIN") || is("MAX") || (r.jet() && (is("FIRST") || is("LAST")))) {
            // a date is handed on as one (a CAST of it counts its days as dates do)
            if (dateKind(first.kind))
                out.wraps.push_back({a, close + 1, QStringLiteral("kv_date("), QStringLiteral(")")});
            return withData(first, true);
        }
        if (is("SUM") || is("AVG")) return aggregate(a, close, is("AVG"), first);
        if (is("STDEV") || is("STDEVP") || is("VAR") || is("VARP")) return of(Kind::Float, true);
        if ((!r.jet() && is("ISNULL")) || (r.jet() && is("NZ")) || is("NULLIF"))
            return first.kind == Kind::Null && types.size() > 1 ? types[1] : first;
        if (is("COALESCE") || (r.jet() && is("IIF"))) {
            ExprType t = of(Kind::Null);
            for (size_t i = r.jet() && is("IIF") ? 1 : 0; i < types.size(); ++i) t = choice(t, types[i]);
            return t;
        }
        if (is("ABS") || is("ROUND") || is("POWER") || is("RADIANS") || is("DEGREES") ||
            (r.jet() && (is("INT") || is("FIX"))))
            return numericKind(first.kind) ? first : ExprType{};
        if (is("CEILING") || is("FLOOR")) {
            if (first.kind == Kind::Decimal) return decimalType(first.p, 0, first.data);
            return numericKind(first.kind) ? first : ExprType{};
        }
        if (!r.jet() && (is("LEN") || is("DATALENGTH")) && !args.empty())
            guidAsText(args[0].first, args[0].second, first, of(Kind::Text));
        if (is("DATEDIFF") || is("DATEPART") || is("YEAR") || is("MONTH") || is("DAY") || is("LEN") ||
            is("CHARINDEX") || is("PATINDEX") || is("DATALENGTH") || is("SIGN") ||
            (r.jet() && (is("HOUR") || is("MINUTE") || is("SECOND") || is("WEEKDAY") || is("INSTR") || is("SGN"))))
            return of(Kind::Int, first.data);
        return {};
    }
    // A uniqueidentifier made text: its 36 characters without braces.
    void guidAsText(int a, int b, const ExprType& from, const ExprType& into) {
        if (from.kind != Kind::Guid || !textKind(into.kind)) return;
        a = tok.next(a, b);
        b = tok.previous(b) + 1;
        if (a < b) out.wraps.push_back({a, b, QStringLiteral("kv_guidtext("), QStringLiteral(")")});
    }
    static ExprType withData(ExprType t, bool data) {
        t.data = data;
        return t;
    }
    ExprType castTypeOf(int a, int b) const {
        QString type;
        for (int k = a; k < b; ++k)
            if (!TokenCursor::blank(tok[k]))
                type += tok[k].type == Tok::Quoted ? identifier(r.src, tok[k]) : tok.text(k).toString();
        QString base = type.left(type.indexOf(u'(')).trimmed().toLower();
        if (base == QLatin1String("float")) {
            const int open = int(type.indexOf(u'('));
            bool ok = false;
            const int bits = open < 0 ? 53 : type.mid(open + 1, type.indexOf(u')') - open - 1).trimmed().toInt(&ok);
            return of(ok && bits <= 24 ? Kind::Real : Kind::Float);
        }
        if (!type.contains(u'(')) {
            if (base.endsWith(QLatin1String("char")) || base.endsWith(QLatin1String("binary")))
                type += QStringLiteral("(30)");
            else if (base == QLatin1String("decimal") || base == QLatin1String("numeric") ||
                     base == QLatin1String("dec"))
                type += QStringLiteral("(18,0)");
        }
        return ExprType::ofDeclared(type, r.opt.dialect);
    }

    // SUM and AVG: their type; of money exact (kv_msum, kv_mavg), of decimals rounded to their scale.
    ExprType aggregate(int a, int close, bool average, const ExprType& arg) {
        const bool jet = r.jet();
        ExprType t;
        switch (arg.kind) {
        case Kind::Bit:
        case Kind::TinyInt:
        case Kind::SmallInt:
        case Kind::Int:
            if (jet) return average ? of(Kind::Float, true) : ExprType{};
            t = of(Kind::Int, true);
            break;
        case Kind::BigInt: t = of(jet && average ? Kind::Float : Kind::BigInt, true); break;
        case Kind::SmallMoney:
        case Kind::Money:
            out.renames.emplace_back(a, QLatin1String(average ? "kv_mavg" : "kv_msum"));
            return of(Kind::Money, true);
        case Kind::Decimal:
            if (jet && average) return of(Kind::Float, true);
            t = decimalType(38, average && !jet ? std::max(arg.s, 6) : arg.s, true);
            out.wraps.push_back({a, close + 1, QStringLiteral("kv_exact("), QStringLiteral(", %1)").arg(t.s)});
            return t;
        case Kind::Real:
        case Kind::Float: return of(Kind::Float, true);
        default: return {};
        }
        return t;
    }
};

}  // namespace

ExprType ExprType::withSize(int n) const {
    ExprType t = *this;
    t.p = n;
    return t;
}

ExpressionTypes typeExpressions(const StatementReader& r) {
    ExpressionTypes out;
    if (!r.opt.tableColumns && !r.opt.typeColumns) return out;
    const TokenCursor& tok = r.tok;
    bool any = false;
    for (int k = r.from; k < r.to && !any; ++k) any = tok.is(k, u"SELECT");
    if (!any) return out;
    Typer typer(r, out);
    const int first = tok.next(r.from);
    for (int k = first; k < r.to; ++k) {
        if (!tok.is(k, u"SELECT") || typer.walked(k)) continue;
        const auto columns = typer.query(k, nullptr);
        if (k == first) {
            out.itemsKnown = true;
            for (const auto& c : columns) out.items.push_back(c.second);
        }
    }
    return out;
}

std::vector<QString> queryColumnTypes(const QString& select, const TranslateOptions& options) {
    std::vector<Token> tokens;
    const int count = tokenizeInto(select, options.dialect, tokens);
    const StatementReader r(select, tokens.data(), 0, count, options);
    const ExpressionTypes types = typeExpressions(r);
    std::vector<QString> out;
    for (const ExprType& t : types.items) out.push_back(t.declared());
    return out;
}

void ExpressionTypes::apply(Marks& marks, Skips& skips) const {
    // the new name before the token after the old one: inside what opens at the old one
    for (const auto& [index, name] : renames) {
        skips.emplace_back(index, index + 1);
        marks.add(index + 1, name);
    }
    for (const Wrap& w : wraps) marks.addRange(w.begin, w.end, w.open, w.close);
}

}  // namespace sql
