#pragma once
// The text a translation writes: pieces of the source copied as they are
// (runs of tokens that stay are copied as one piece) and text of its own.

#include <QChar>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <cstring>

namespace sql {

struct Token;

class SqlWriter {
public:
    // `sizeHint`: the length of the source text the translation covers.
    // `original`: the source as a string, when the caller has one; a text
    // with nothing to translate then shares it.
    SqlWriter(QStringView src, const QString* original, qsizetype sizeHint)
        : src_(src), original_(original), sizeHint_(sizeHint) {}

    // Source characters [a, b) as they are; adjoining ones join one piece.
    void keepRange(int a, int b) {
        if (runTo_ != a) {
            flush();
            runFrom_ = a;
        }
        runTo_ = b;
    }
    void keep(const Token& tk);

    void put(QStringView s) {
        begin();
        write(s.data(), s.size());
    }
    void put(const QString& s) { put(QStringView(s)); }
    void put(QChar c) { put(QStringView(&c, 1)); }
    void put(char16_t c) { put(QChar(c)); }
    void put(QLatin1StringView s);
    void put(const char* latin1) { put(QLatin1StringView(latin1)); }
    // A name, quoted for SQLite when it needs it.
    void putName(QStringView name);
    // A number as SQLite reads it back exactly.
    void putNumber(double v);
    // The placeholder ?N.
    void putParam(int index);
    // Takes back a blank just written ("a & b" becomes "a, b").
    void dropTrailingBlank() {
        begin();
        if (len_ > 0 && text_[len_ - 1] == u' ') --len_;
    }

    // The text written, trimmed to its length.
    QString finish();

private:
    void flush();
    void start();
    void grow(qsizetype need);
    void begin() {
        flush();
        if (!started_) start();
    }
    void write(const QChar* p, qsizetype n) {
        if (len_ + n > cap_) grow(len_ + n + 16);
        memcpy(text_.data() + len_, p, size_t(n) * sizeof(QChar));
        len_ += n;
    }

    QStringView src_;
    const QString* original_;
    qsizetype sizeHint_;
    QString text_;
    // `len_` characters of `cap_` allocated ones are in use until finish().
    qsizetype len_ = 0, cap_ = 0;
    bool started_ = false;
    // Source characters that stay as they are, copied when something else is written.
    int runFrom_ = -1, runTo_ = -1;
};

// Does SQLite need the name quoted (anything but ASCII letters, digits and
// "_", or a digit first)?
bool needsQuoting(QStringView name);

// The text of a whole number SQLite reads back as a REAL ("45358.0"), as
// Latin-1 into `buf` (32 bytes at least); empty for other numbers.
QLatin1StringView wholeNumberText(double v, char* buf);

}  // namespace sql
