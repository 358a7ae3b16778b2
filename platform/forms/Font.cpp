#include "platform/forms/Font.h"

#include "platform/ComError.h"

namespace VB {

Font::Font(QObject* parent) : QObject(parent), m_name(QStringLiteral("MS Sans Serif")) {}

void Font::setName(const QString& name) {
    if (name.trimmed().isEmpty()) kv::raiseRuntime(kv::rt::InvalidPropertyValue);
    m_name = name;
    changed();
}

void Font::setSize(double size) {
    if (!(size > 0 && size <= 2160)) kv::raiseRuntime(kv::rt::InvalidPropertyValue);
    m_size = size;
    changed();
}

void Font::setItalic(bool italic) {
    m_italic = italic;
    changed();
}

void Font::setUnderline(bool underline) {
    m_underline = underline;
    changed();
}

void Font::setStrikethrough(bool strike) {
    m_strike = strike;
    changed();
}

void Font::setWeight(short weight) {
    m_weight = short(std::clamp<int>(weight, 0, 1000));
    changed();
}

void Font::assign(const Font& other) {
    if (&other == this) return;
    m_name = other.m_name;
    m_size = other.m_size;
    m_weight = other.m_weight;
    m_charset = other.m_charset;
    m_italic = other.m_italic;
    m_underline = other.m_underline;
    m_strike = other.m_strike;
    changed();
}

QFont Font::toQFont() const {
    QFont f(m_name);
    f.setPointSizeF(m_size);
    f.setWeight(QFont::Weight(std::clamp<int>(m_weight, 1, 1000)));
    f.setItalic(m_italic);
    f.setUnderline(m_underline);
    f.setStrikeOut(m_strike);
    return f;
}

void Font::setFromQFont(const QFont& font) {
    m_name = font.family();
    if (font.pointSizeF() > 0) m_size = font.pointSizeF();
    m_weight = short(font.weight());
    m_italic = font.italic();
    m_underline = font.underline();
    m_strike = font.strikeOut();
    changed();
}

}  // namespace VB
