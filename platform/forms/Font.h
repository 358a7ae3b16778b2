#pragma once
// The Font object of forms and controls (StdFont): a face, a size in points
// and the styles. A control that shows a Font follows its changes
// (FontChanged); assigning a Font to a control copies its values. A property
// bag keeps a Font (its properties) and reads it back as a new one.

#include "platform/object/Export.h"

#include <QFont>
#include <QObject>
#include <QString>

namespace VB KV_PUBLIC {

// Makes the faces that forms are laid out for reachable by their Windows
// names: registers the metric-compatible Tahoma and MS Sans Serif faces,
// which are installed outside the font path, and maps Arial, Times New Roman
// and Courier New to the faces that share their metrics. Runs once, when the
// first form, control or font needs it (a GUI application must exist); a
// face that is not installed falls back to the system's choice, which is
// said once on standard error.
void installDesignFonts();

class Font : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE setName)
    Q_PROPERTY(double Size READ Size WRITE setSize)
    Q_PROPERTY(bool Bold READ Bold WRITE setBold)
    Q_PROPERTY(bool Italic READ Italic WRITE setItalic)
    Q_PROPERTY(bool Underline READ Underline WRITE setUnderline)
    Q_PROPERTY(bool Strikethrough READ Strikethrough WRITE setStrikethrough)
    Q_PROPERTY(short Weight READ Weight WRITE setWeight)
    Q_PROPERTY(short Charset READ Charset WRITE setCharset)
    Q_CLASSINFO("DefaultMember", "Name")
    Q_CLASSINFO("PersistAs", "StdFont")

public:
    // "MS Sans Serif", 8 points, regular.
    explicit Font(QObject* parent = nullptr);

    QString Name() const { return m_name; }
    void setName(const QString& name);
    double Size() const { return m_size; }
    // A size <= 0 or above 2160 points raises 380.
    void setSize(double size);
    bool Bold() const { return m_weight >= 700; }
    void setBold(bool bold) { setWeight(bold ? 700 : 400); }
    bool Italic() const { return m_italic; }
    void setItalic(bool italic);
    bool Underline() const { return m_underline; }
    void setUnderline(bool underline);
    bool Strikethrough() const { return m_strike; }
    void setStrikethrough(bool strike);
    // 100..900; other values snap as the runtime does (below 550 regular,
    // from 550 bold) for Bold, and are kept as given for Weight.
    short Weight() const { return m_weight; }
    void setWeight(short weight);
    short Charset() const { return m_charset; }
    void setCharset(short charset) { m_charset = charset; }

    // Copies another font's values (one FontChanged).
    void assign(const Font& other);
    QFont toQFont() const;
    void setFromQFont(const QFont& font);

signals:
    void FontChanged();

private:
    void changed() { emit FontChanged(); }
    QString m_name;
    double m_size = 8.25;
    short m_weight = 400;
    short m_charset = 0;
    bool m_italic = false;
    bool m_underline = false;
    bool m_strike = false;
};

}  // namespace VB
