// A form writes in its Font ("MS Sans Serif" 8.25) unless a control has its own; `Font` is `StdFont`, kept in
// property bags. The designed faces come through `installDesignFonts()`: Tahoma and MS Sans Serif of Debian's
// fonts-wine registered from /usr/share/wine/fonts, Arial, Times New Roman and Courier New mapped to Liberation; a
// missing face is said once on standard error.

#include "platform/forms/Font.h"

#include "platform/object/ComError.h"
#include "platform/object/Object.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QTextStream>

namespace VB {

namespace {

// The faces forms are laid out for, and where a face with their metrics
// comes from: a file installed outside the font path (registered here), or a
// family of the font path that the name is mapped to.
struct DesignFace {
    const char* family;
    const char* file;
    const char* twin;
};

constexpr DesignFace kDesignFaces[] = {
    {"Tahoma", "tahoma.ttf", nullptr},
    {"Tahoma", "tahomabd.ttf", nullptr},
    {"MS Sans Serif", "ms_sans_serif.ttf", nullptr},
    {"Arial", nullptr, "Liberation Sans"},
    {"Times New Roman", nullptr, "Liberation Serif"},
    {"Courier New", nullptr, "Liberation Mono"},
};

// Where Debian's fonts-wine puts its faces.
const char kFaceFolder[] = "/usr/share/wine/fonts";

}  // namespace

KV_REGISTER_CLASS(Font, "StdFont", "{0BE35203-8F91-11CE-9DE3-00AA004BB851}");

void installDesignFonts() {
    static bool done = false;
    if (done || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    done = true;
    QStringList present;
    for (const DesignFace& face : kDesignFaces) {
        const QString family = QString::fromLatin1(face.family);
        if (QFontDatabase::hasFamily(family) && !present.contains(family)) present << family;
    }
    QStringList missing;
    for (const DesignFace& face : kDesignFaces) {
        const QString family = QString::fromLatin1(face.family);
        if (present.contains(family)) continue;  // the real face is installed
        bool found = false;
        if (face.file) {
            const QString file = QDir(QString::fromLatin1(kFaceFolder)).filePath(QString::fromLatin1(face.file));
            found = QFile::exists(file) && QFontDatabase::addApplicationFont(file) >= 0;
        } else if (QFontDatabase::hasFamily(QString::fromLatin1(face.twin))) {
            QFont::insertSubstitution(family, QString::fromLatin1(face.twin));
            found = true;
        }
        if (!found && !missing.contains(family)) missing << family;
    }
    if (!missing.isEmpty())
        QTextStream(stderr) << "kvforms: no face with the metrics of " << missing.join(QStringLiteral(", "))
                            << " is installed (fonts-wine, fonts-liberation2); the system's fallback stands in"
                            << Qt::endl;
}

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
    installDesignFonts();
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
