#include "platform/sql/Tokenizer.h"

#include "platform/ado/AdoEnums.h"
#include "platform/ComError.h"

namespace sql {

namespace {

inline bool asciiLetter(char16_t u) { return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z'); }
inline bool isIdentStart(QChar c, Dialect d) {
    const char16_t u = c.unicode();
    if (u < 128) return asciiLetter(u) || u == '_' || (d == Dialect::TSql && u == '#');
    return c.isLetter() || c == u'_' || (d == Dialect::TSql && c == u'#') || c.unicode() > 127;
}
inline bool isIdentPart(QChar c, Dialect d) {
    const char16_t u = c.unicode();
    if (u < 128) return asciiLetter(u) || (u >= '0' && u <= '9') || u == '_' || u == '$' || (d == Dialect::TSql && u == '#');
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || (d == Dialect::TSql && c == u'#') ||
           c.unicode() > 127;
}

[[noreturn]] void syntax(const QString& what) {
    kv::raise(ADODB::err::ErrorsInCommand, QStringLiteral("SQL"), what);
}

}  // namespace

std::vector<Token> tokenize(QStringView s, Dialect d) {
    std::vector<Token> out;
    out.reserve(size_t(s.size() / 3 + 4));
    const int n = int(s.size());
    const QChar* p = s.data();
    int i = 0;
    bool atLineStart = true;
    auto push = [&](Tok t, int start, int len) {
        bool ls = false;
        if (t != Tok::Space && t != Tok::Comment) {
            ls = atLineStart;
            atLineStart = false;
        }
        out.push_back(Token{t, ls, false, start, len});
    };
    while (i < n) {
        const QChar c = p[i];
        const int start = i;
        if (c.isSpace()) {
            bool newline = false;
            while (i < n && p[i].isSpace()) {
                if (p[i] == u'\n') newline = true;
                ++i;
            }
            if (newline) {
                // mark the previous significant token as the end of its line
                for (auto it = out.rbegin(); it != out.rend(); ++it)
                    if (it->type != Tok::Space && it->type != Tok::Comment) {
                        it->lineEnd = true;
                        break;
                    }
                atLineStart = true;
            }
            out.push_back(Token{Tok::Space, false, false, start, i - start});
            continue;
        }
        if (c == u'-' && i + 1 < n && p[i + 1] == u'-') {
            while (i < n && p[i] != u'\n') ++i;
            out.push_back(Token{Tok::Comment, false, false, start, i - start});
            continue;
        }
        if (c == u'/' && i + 1 < n && p[i + 1] == u'*') {
            i += 2;
            while (i + 1 < n && !(p[i] == u'*' && p[i + 1] == u'/')) ++i;
            if (i + 1 >= n) syntax(QStringLiteral("Unterminated comment in SQL statement."));
            i += 2;
            out.push_back(Token{Tok::Comment, false, false, start, i - start});
            continue;
        }
        if (c == u'\'' || ((c == u'N' || c == u'n') && i + 1 < n && p[i + 1] == u'\'')) {
            const bool nstr = c != u'\'';
            i += nstr ? 2 : 1;
            for (;;) {
                if (i >= n) syntax(QStringLiteral("Unclosed quotation mark in SQL statement."));
                if (p[i] == u'\'') {
                    if (i + 1 < n && p[i + 1] == u'\'') {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            push(nstr ? Tok::NString : Tok::String, start, i - start);
            continue;
        }
        if (c == u'[' || c == u'`' || c == u'"') {
            const QChar close = c == u'[' ? u']' : c;
            ++i;
            for (;;) {
                if (i >= n) syntax(QStringLiteral("Unclosed quoted name in SQL statement."));
                if (p[i] == close) {
                    if (close != u']' && i + 1 < n && p[i + 1] == close) {
                        i += 2;
                        continue;
                    }
                    if (close == u']' && i + 1 < n && p[i + 1] == u']') {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            push(Tok::Quoted, start, i - start);
            continue;
        }
        if (c == u'#' && d == Dialect::Jet) {
            ++i;
            while (i < n && p[i] != u'#' && p[i] != u'\n') ++i;
            if (i >= n || p[i] != u'#') syntax(QStringLiteral("Syntax error in date in query expression."));
            ++i;
            push(Tok::Date, start, i - start);
            continue;
        }
        if (c == u'{') {
            // {guid {xxxxxxxx-...}}
            int j = i + 1;
            while (j < n && p[j].isSpace()) ++j;
            if (s.mid(j, 4).compare(u"guid", Qt::CaseInsensitive) == 0) {
                int k = s.indexOf(u'}', j);
                if (k >= 0) k = s.indexOf(u'}', k + 1);
                if (k < 0) syntax(QStringLiteral("Malformed GUID in query expression."));
                i = k + 1;
                push(Tok::Guid, start, i - start);
                continue;
            }
            ++i;
            push(Tok::Op, start, 1);
            continue;
        }
        if (c.isDigit() || (c == u'.' && i + 1 < n && p[i + 1].isDigit())) {
            if (c == u'0' && i + 1 < n && (p[i + 1] == u'x' || p[i + 1] == u'X')) {
                i += 2;
                while (i < n && (p[i].isDigit() || (p[i].toLower() >= u'a' && p[i].toLower() <= u'f'))) ++i;
                push(Tok::Hex, start, i - start);
                continue;
            }
            while (i < n && p[i].isDigit()) ++i;
            if (i < n && p[i] == u'.') {
                ++i;
                while (i < n && p[i].isDigit()) ++i;
            }
            if (i < n && (p[i] == u'e' || p[i] == u'E')) {
                int j = i + 1;
                if (j < n && (p[j] == u'+' || p[j] == u'-')) ++j;
                if (j < n && p[j].isDigit()) {
                    i = j;
                    while (i < n && p[i].isDigit()) ++i;
                }
            }
            push(Tok::Number, start, i - start);
            continue;
        }
        if (c == u'@') {
            if (i + 1 < n && p[i + 1] == u'@') {
                i += 2;
                while (i < n && isIdentPart(p[i], d)) ++i;
                push(Tok::SysVar, start, i - start);
            } else {
                ++i;
                while (i < n && isIdentPart(p[i], d)) ++i;
                push(Tok::Variable, start, i - start);
            }
            continue;
        }
        if (c == u':' && i + 1 < n && isIdentStart(p[i + 1], d)) {
            ++i;
            while (i < n && isIdentPart(p[i], d)) ++i;
            push(Tok::NamedParam, start, i - start);
            continue;
        }
        if (isIdentStart(c, d)) {
            while (i < n && isIdentPart(p[i], d)) ++i;
            push(Tok::Word, start, i - start);
            continue;
        }
        ++i;
        switch (c.unicode()) {
        case u'(': push(Tok::LParen, start, 1); break;
        case u')': push(Tok::RParen, start, 1); break;
        case u',': push(Tok::Comma, start, 1); break;
        case u';': push(Tok::Semicolon, start, 1); break;
        case u'.': push(Tok::Dot, start, 1); break;
        case u'?': push(Tok::Param, start, 1); break;
        default: {
            // two-character operators
            if (i < n) {
                const QChar c2 = p[i];
                if ((c == u'<' && (c2 == u'>' || c2 == u'=')) || (c == u'>' && c2 == u'=') ||
                    (c == u'!' && (c2 == u'=' || c2 == u'<' || c2 == u'>')) || (c == u'|' && c2 == u'|') ||
                    (c == u'=' && c2 == u'=')) {
                    ++i;
                }
            }
            push(Tok::Op, start, i - start);
        }
        }
    }
    for (auto it = out.rbegin(); it != out.rend(); ++it)
        if (it->type != Tok::Space && it->type != Tok::Comment) {
            it->lineEnd = true;
            break;
        }
    return out;
}

QString identifier(QStringView sql, const Token& t) {
    QStringView v = text(sql, t);
    if (t.type != Tok::Quoted) return v.toString();
    const QChar open = v.front();
    const QChar close = open == u'[' ? u']' : open;
    QString inner = v.mid(1, v.size() - 2).toString();
    inner.replace(QString(2, close), QString(close));
    return inner;
}

bool isWord(QStringView sql, const Token& t, QStringView word) {
    return t.type == Tok::Word && t.len == word.size() &&
           text(sql, t).compare(word, Qt::CaseInsensitive) == 0;
}

QString stringValue(QStringView sql, const Token& t) {
    QStringView v = text(sql, t);
    if (t.type == Tok::NString) v = v.mid(1);
    QString inner = v.mid(1, v.size() - 2).toString();
    if (inner.contains(u'\'')) inner.replace(QStringLiteral("''"), QStringLiteral("'"));
    return inner;
}

QString quoteName(QStringView name) {
    QString out;
    out.reserve(name.size() + 2);
    out += u'"';
    for (QChar c : name) {
        if (c == u'"') out += u'"';
        out += c;
    }
    out += u'"';
    return out;
}

QString quoteString(QStringView value) {
    QString out;
    out.reserve(value.size() + 2);
    out += u'\'';
    for (QChar c : value) {
        if (c == u'\'') out += u'\'';
        out += c;
    }
    out += u'\'';
    return out;
}

}  // namespace sql
