#include "platform/sql/SqlWriter.h"

#include "platform/sql/Tokenizer.h"
#include "platform/sql/Translator.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

namespace sql {

bool needsQuoting(QStringView name) {
    // plain names: ASCII letters, digits and "_", not starting with a digit
    static constexpr auto plain = [] {
        std::array<bool, 128> a{};
        for (int c = 0; c < 128; ++c)
            a[size_t(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        return a;
    }();
    if (name.isEmpty()) return true;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (u >= 128 || !plain[u]) return true;
    }
    const char16_t f = name.front().unicode();
    return f >= '0' && f <= '9';
}

QLatin1StringView wholeNumberText(double v, char* buf) {
    if (!(v == double(int64_t(v)) && v < 9e15 && v > -9e15)) return QLatin1StringView();
    auto r = std::to_chars(buf, buf + 29, int64_t(v));
    *r.ptr++ = '.';
    *r.ptr++ = '0';
    return QLatin1StringView(buf, r.ptr - buf);
}

void SqlWriter::keep(const Token& tk) { keepRange(tk.start, tk.start + tk.len); }

void SqlWriter::grow(qsizetype need) {
    cap_ = std::max(need, cap_ * 2);
    if (len_ == 0 && text_.isEmpty()) text_ = QString(cap_, Qt::Uninitialized);
    else text_.resize(cap_);
}

void SqlWriter::start() {
    started_ = true;
    len_ = text_.size();
    grow(len_ + sizeHint_ + 16);
}

void SqlWriter::flush() {
    if (runFrom_ < 0) return;
    if (!started_) {
        if (original_ && text_.isEmpty() && runFrom_ == 0 && runTo_ == int(original_->size()) &&
            src_.data() == original_->constData()) {
            text_ = *original_;  // nothing to translate: share the text
            len_ = cap_ = text_.size();
            started_ = true;
            runFrom_ = runTo_ = -1;
            return;
        }
        start();
    }
    write(src_.data() + runFrom_, runTo_ - runFrom_);
    runFrom_ = runTo_ = -1;
}

void SqlWriter::put(QLatin1StringView s) {
    begin();
    if (len_ + s.size() > cap_) grow(len_ + s.size() + 16);
    QChar* w = text_.data() + len_;
    for (char c : s) *w++ = QChar(uchar(c));
    len_ += s.size();
}

void SqlWriter::putName(QStringView name) {
    if (!needsQuoting(name)) {
        put(name);
    } else if (!name.contains(u'"')) {
        put(u'"');
        put(name);
        put(u'"');
    } else {
        put(quoteName(name));
    }
}

void SqlWriter::putNumber(double v) {
    char buf[32];
    const QLatin1StringView whole = wholeNumberText(v, buf);
    if (!whole.isEmpty()) put(whole);
    else put(numberLiteral(v));
}

void SqlWriter::putParam(int index) {
    put(u'?');
    put(QString::number(index));
}

QString SqlWriter::finish() {
    flush();
    if (started_ && text_.size() != len_) text_.resize(len_);
    return std::move(text_);
}

}  // namespace sql
