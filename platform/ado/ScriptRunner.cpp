#include "platform/ado/ScriptRunner.h"

#include "platform/ado/Connection.h"
#include "platform/ado/ScriptRunnerTesting.h"
#include "platform/object/ComError.h"
#include "platform/sql/Database.h"
#include "platform/sql/Tokenizer.h"

#include <algorithm>

namespace ADODB {

namespace {

thread_local qsizetype largestHeldText = 0;

void held(qsizetype characters) { largestHeldText = std::max(largestHeldText, characters); }

}  // namespace

qsizetype ScriptRunnerTesting::largestHeld() { return largestHeldText; }
void ScriptRunnerTesting::reset() { largestHeldText = 0; }

// ------------------------------------------------------------ splitter

ScriptSplitter::ScriptSplitter(sql::Dialect dialect, QString lineEnd)
    : m_dialect(dialect), m_lineEnd(std::move(lineEnd)) {}

bool ScriptSplitter::isGoLine(const QString& line) const {
    const QString t = line.trimmed();
    if (t.size() < 2 || t.left(2).compare(QLatin1String("GO"), Qt::CaseInsensitive) != 0) return false;
    const QString rest = t.mid(2);
    if (rest.isEmpty()) return true;
    if (!rest.at(0).isSpace() && !rest.startsWith(QLatin1String("--"))) return false;
    const QString after = rest.trimmed();
    return after.isEmpty() || after.startsWith(QLatin1String("--"));
}

void ScriptSplitter::handOn(const ScriptPieceRunner& run) {
    QString piece;
    piece.swap(m_piece);
    const bool significant = m_significant;
    m_significant = false;
    if (significant) run(m_dialect == sql::Dialect::Jet ? piece.trimmed() : piece);
}

void ScriptSplitter::addLine(const QString& line, const ScriptPieceRunner& run) {
    if (m_dialect == sql::Dialect::TSql && !m_inComment && m_quote.isNull() && isGoLine(line)) {
        handOn(run);
        return;
    }
    const qsizetype n = line.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = line.at(i);
        const QChar next = i + 1 < n ? line.at(i + 1) : QChar();
        if (m_inComment) {
            if (c == u'*' && next == u'/') {
                m_inComment = false;
                ++i;
            }
            continue;
        }
        if (!m_quote.isNull()) {
            if (c == m_quote) {
                if (next == m_quote) ++i;  // doubled: still inside
                else m_quote = QChar();
            }
            continue;
        }
        if (c == u'-' && next == u'-') break;  // the rest of the line is a comment
        if (c == u'/' && next == u'*') {
            m_inComment = true;
            ++i;
            continue;
        }
        if (c.isSpace()) continue;
        if (c == u';' && m_dialect == sql::Dialect::Jet && m_depth == 0) {
            m_piece += QStringView(line).mid(start, i - start);
            held(m_piece.size());
            handOn(run);
            start = i + 1;
            continue;
        }
        m_significant = true;
        if (c == u'\'' || c == u'"' || c == u'`') m_quote = c;
        else if (c == u'[') m_quote = u']';
        else if (c == u'(') ++m_depth;
        else if (c == u')') --m_depth;
    }
    m_piece += QStringView(line).mid(start);
    m_piece += m_lineEnd;
    held(m_piece.size());
}

void ScriptSplitter::finish(const ScriptPieceRunner& run) { handOn(run); }

// ------------------------------------------------------------ runner

namespace {

// BEGIN TRANSACTION, COMMIT [TRANSACTION | WORK] and ROLLBACK [TRANSACTION |
// WORK] of a Jet script: the connection's transaction levels. A ROLLBACK
// inside a caller's transaction (a transaction floor) ends all of them.
bool runJetTransactionStatement(ADODB::Connection& connection, const QString& statement) {
    // most statements start with another letter: no need to read their words
    const qsizetype lead =
        std::find_if(statement.begin(), statement.end(), [](QChar c) { return !c.isSpace(); }) - statement.begin();
    if (lead < statement.size()) {
        const char16_t c = statement[lead].toUpper().unicode();
        if (c != u'B' && c != u'C' && c != u'R' && c != u'-' && c != u'/') return false;
    }
    QStringList words;
    for (const sql::Token& t : sql::tokenize(statement, sql::Dialect::Jet)) {
        if (t.type == sql::Tok::Space || t.type == sql::Tok::Comment) continue;
        if (t.type != sql::Tok::Word || words.size() == 2) return false;
        words << sql::text(statement, t).toString().toUpper();
    }
    if (words.isEmpty()) return false;
    const QString second = words.value(1);
    if (words[0] == QLatin1String("BEGIN")) {
        if (second != QLatin1String("TRANSACTION")) return false;
        connection.BeginTrans();
        return true;
    }
    if (words[0] != QLatin1String("COMMIT") && words[0] != QLatin1String("ROLLBACK")) return false;
    if (!second.isEmpty() && second != QLatin1String("TRANSACTION") && second != QLatin1String("WORK")) return false;
    if (words[0] == QLatin1String("COMMIT")) {
        connection.CommitTrans();
    } else if (connection.database().transactionFloor() > 0) {
        while (connection.transactionLevel() > 0) connection.RollbackTrans();
    } else {
        connection.RollbackTrans();
    }
    return true;
}

}  // namespace

void runSqlScript(ADODB::Connection& connection, const ScriptLineSource& nextLine) {
    const bool server = connection.isServer();
    ScriptSplitter splitter(server ? sql::Dialect::TSql : sql::Dialect::Jet, QStringLiteral("\n"));
    const ScriptPieceRunner run = [&](const QString& piece) {
        // a script's queries are run to their end; their rows go nowhere
        int affected = 0;
        if (server || !runJetTransactionStatement(connection, piece))
            connection.Execute(piece, affected, int(ADODB::adCmdUnknown) | int(ADODB::adExecuteNoRecords));
    };
    QString line;
    while (nextLine(line)) splitter.addLine(line, run);
    splitter.finish(run);
}

void runSqlScript(ADODB::Connection& connection, const QString& script) {
    qsizetype pos = 0;
    runSqlScript(connection, [&](QString& line) {
        if (pos >= script.size()) return false;
        qsizetype end = pos;
        while (end < script.size() && script.at(end) != u'\r' && script.at(end) != u'\n') ++end;
        line = script.mid(pos, end - pos);
        pos = end < script.size() && script.at(end) == u'\r' && end + 1 < script.size() && script.at(end + 1) == u'\n'
                  ? end + 2
                  : end + 1;
        return true;
    });
}

}  // namespace ADODB
