// Labels place their first line at the face's Windows ascent. A text box inserts the characters a SendKeys run types
// (`kv::sendingKeys`, `kv::whenKeysSent`) in one edit and still raises KeyDown/KeyPress/Change/KeyUp per key.

#include "platform/forms/IntrinsicControls.h"

#include "platform/controls/ControlSupport.h"
#include "platform/forms/Font.h"
#include "platform/forms/Form.h"
#include "platform/forms/Picture.h"
#include "platform/forms/TabOrder_p.h"
#include "platform/object/ComError.h"
#include "platform/object/ControlClass.h"
#include "platform/object/Object.h"
#include "platform/services/Services.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRawFont>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace VB {

namespace {

Qt::Alignment qtAlignment(int alignment) {
    switch (alignment) {
    case vbRightJustify: return Qt::AlignRight | Qt::AlignVCenter;
    case vbCenter: return Qt::AlignHCenter | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

void checkRange(int value, int low, int high) {
    if (value < low || value > high) kv::raiseRuntime(kv::rt::InvalidPropertyValue);
}

// A control made by ProgID is owned by the widget it is placed on once it
// has a parent; until then the reference owns it.
template <class T>
void registerControl(const char* progId) {
    kv::ClassRegistry::instance().add(
        kv::ClassInfo{QString::fromLatin1(progId), QString(), &T::staticMetaObject, &kv::makeControl<T>});
}

// Check and option buttons take a click anywhere on the control, not only
// on the box and the caption.
class WholeCheckBox : public QCheckBox {
protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};
class WholeRadioButton : public QRadioButton {
public:
    // The arrow keys move the selection through the option group.
    std::function<void(bool forward)> arrow;

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void keyPressEvent(QKeyEvent* e) override {
        const bool modified = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        switch (modified ? 0 : e->key()) {
        case Qt::Key_Up:
        case Qt::Key_Left: arrow(false); return;
        case Qt::Key_Down:
        case Qt::Key_Right: arrow(true); return;
        default: QRadioButton::keyPressEvent(e);
        }
    }
};

// How much lower the system draws a label's first line than Qt would: it puts
// the baseline at the face's Windows ascent (usWinAscent of the OS/2 table),
// which for some faces (Tahoma) lies below the ascent Qt uses.
int windowsAscentShift(const QFont& font) {
    static QHash<QString, int> known;
    const QString key = font.key();
    if (auto it = known.constFind(key); it != known.constEnd()) return *it;
    const QRawFont raw = QRawFont::fromFont(font);
    const QByteArray os2 = raw.fontTable("OS/2");
    const QByteArray head = raw.fontTable("head");
    int shift = 0;
    if (os2.size() >= 78 && head.size() >= 20) {
        const int unitsPerEm = qFromBigEndian<quint16>(head.constData() + 18);
        const int winAscent = qFromBigEndian<quint16>(os2.constData() + 74);
        if (unitsPerEm > 0)
            shift = std::max(0, qRound(winAscent * raw.pixelSize() / unitsPerEm) - QFontMetrics(font).ascent());
    }
    known.insert(key, shift);
    return shift;
}

// The text of a Label, placed as the system places it; tells its control
// when the font changed (AutoSize).
class CaptionLabel : public QLabel {
public:
    explicit CaptionLabel(std::function<void()> fontChanged) : m_fontChanged(std::move(fontChanged)) { place(); }

protected:
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        if (event->type() != QEvent::FontChange) return;
        place();
        m_fontChanged();
    }

private:
    void place() { setContentsMargins(0, windowsAscentShift(font()), 0, 0); }
    std::function<void()> m_fontChanged;
};

}  // namespace

// ------------------------------------------------------------------ TextBox

// The editors of a text box. Qt lays a paragraph out again after every
// edit, so a long text typed by SendKeys cost the square of its length.
// While the key sender delivers a run of keys that only type characters, an
// editor holds the characters and inserts them in one edit when the run
// ends or anything else reaches the editor; the text box raises Change for
// every key and reads the text with the held characters in it.
class HeldKeys {
public:
    HeldKeys(QObject* editor, std::function<void()> typed, std::function<void(const QString&)> insert)
        : m_editor(editor), m_typed(std::move(typed)), m_insert(std::move(insert)) {}

    const QString& text() const { return m_text; }
    bool holding() const { return !m_text.isEmpty(); }
    bool committing() const { return m_committing; }

    // A key that only types printable characters, while a run is on.
    static bool onlyTypes(const QKeyEvent* e) {
        const QString t = e->text();
        if (!kv::sendingKeys() || t.isEmpty() ||
            (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            return false;
        const QList<uint> characters = t.toUcs4();  // a pair is one character
        return std::all_of(characters.begin(), characters.end(), [](uint c) { return QChar::isPrint(char32_t(c)); });
    }
    void hold(QKeyEvent* e) {
        if (m_text.isEmpty()) {
            kv::whenKeysSent([this, editor = QPointer<QObject>(m_editor)] {
                if (editor) commit();
            });
        }
        m_text += e->text();
        e->accept();
        m_typed();
    }
    void commit() {
        if (m_text.isEmpty()) return;
        const QString held = std::exchange(m_text, QString());
        m_committing = true;
        m_insert(held);
        m_committing = false;
    }
    // Anything but a key reaching the editor sees the text as typed.
    void commitBefore(const QEvent* e) {
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride: break;
        default: commit();
        }
    }

private:
    QObject* m_editor;
    std::function<void()> m_typed;
    std::function<void(const QString&)> m_insert;
    QString m_text;
    bool m_committing = false;
};

class TypingLineEdit : public QLineEdit {
public:
    TypingLineEdit(QWidget* parent, std::function<void()> typed)
        : QLineEdit(parent), m_held(this, std::move(typed), [this](const QString& t) { insert(t); }) {}

    HeldKeys& held() { return m_held; }
    // The text as typed so far; the caret stands after the held characters.
    QString typedText() const {
        QString t = text();
        return m_held.holding() ? t.insert(cursorPosition(), m_held.text()) : t;
    }
    int typedCursor() const { return cursorPosition() + int(m_held.text().size()); }

protected:
    bool event(QEvent* e) override {
        m_held.commitBefore(e);
        return QLineEdit::event(e);
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (canHold(e)) return m_held.hold(e);
        m_held.commit();
        // a pair the length has no room for types nothing (the line would cut it in two)
        if (e->text().size() > 1 && e->text().at(0).isHighSurrogate() &&
            text().size() - selectedText().size() + e->text().size() > maxLength()) {
            e->accept();
            return;
        }
        QLineEdit::keyPressEvent(e);
    }

private:
    bool canHold(const QKeyEvent* e) const {
        if (!HeldKeys::onlyTypes(e) || isReadOnly() || echoMode() != Normal || !inputMask().isEmpty() || validator())
            return false;
        if (!m_held.holding() && hasSelectedText()) return false;
        return text().size() + m_held.text().size() + e->text().size() <= maxLength();
    }
    HeldKeys m_held;
};

class TypingTextEdit : public QPlainTextEdit {
public:
    TypingTextEdit(QWidget* parent, std::function<void()> typed)
        : QPlainTextEdit(parent), m_held(this, std::move(typed), [this](const QString& t) { insertPlainText(t); }) {}

    HeldKeys& held() { return m_held; }
    // 0: no limit.
    void setLimit(int limit) { m_limit = limit; }
    QString typedText() const {
        QString t = toPlainText();
        return m_held.holding() ? t.insert(textCursor().position(), m_held.text()) : t;
    }
    int typedCursor() const { return textCursor().position() + int(m_held.text().size()); }

protected:
    bool event(QEvent* e) override {
        m_held.commitBefore(e);
        return QPlainTextEdit::event(e);
    }
    bool viewportEvent(QEvent* e) override {
        m_held.commitBefore(e);
        return QPlainTextEdit::viewportEvent(e);
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (canHold(e)) return m_held.hold(e);
        m_held.commit();
        // Ctrl+Enter makes a line where Enter is the Default button's.
        const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
        if (enter && (e->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
            if (!isReadOnly()) textCursor().insertBlock();
            return;
        }
        QPlainTextEdit::keyPressEvent(e);
    }

private:
    bool canHold(const QKeyEvent* e) const {
        if (!HeldKeys::onlyTypes(e) || isReadOnly() || overwriteMode()) return false;
        if (!m_held.holding() && textCursor().hasSelection()) return false;
        const qsizetype length = document()->characterCount() - 1 + m_held.text().size() + e->text().size();
        return m_limit == 0 || length <= m_limit;
    }
    HeldKeys m_held;
    int m_limit = 0;
};

namespace {

// A multi-line editor holds a line break as one character; the text box's
// Text has carriage return and line feed for it, and its positions count
// both. The position in `text` (Text) of the editor's position `at`.
int textPosition(const QString& text, int at) {
    int i = 0;
    for (int j = 0; j < at && i < text.size(); ++j)
        i += text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n') ? 2 : 1;
    return i;
}

// The editor's position of the position `at` in `text` (Text); inside a
// line break, the position after it.
int editorPosition(const QString& text, int at) {
    int j = 0;
    for (int i = 0; i < at && i < text.size(); ++j)
        i += text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n') ? 2 : 1;
    return j;
}

// The first `length` units of `text` (MaxLength counts UTF-16 units, as the
// edit control does), one fewer where the last would be half of a pair: a
// cut keeps pairs whole.
QString leftWhole(const QString& text, int length) {
    if (length >= text.size()) return text;
    return text.left(length > 0 && text[length - 1].isHighSurrogate() ? length - 1 : length);
}

QString withCrLf(QString text) { return text.replace(QLatin1Char('\n'), QLatin1String("\r\n")); }
QString withoutCrLf(QString text) { return text.replace(QLatin1String("\r\n"), QLatin1String("\n")); }

}  // namespace

TextBox::TextBox(QWidget* parent) : Control(parent) {
    setBackColor(int(0x80000005));
    setForeColor(int(0x80000008));
    setMultiLine(false);
}

void TextBox::commitTyped() const {
    if (m_line) m_line->held().commit();
    if (m_multi) m_multi->held().commit();
}

bool TextBox::holdingTyped() const { return m_line ? m_line->held().holding() : m_multi && m_multi->held().holding(); }

void TextBox::setMultiLine(bool multi) {
    if (multi == MultiLine() && (m_line || m_multi)) return;
    commitTyped();
    const QString text = (m_line || m_multi) ? Text() : QString();
    if (multi) {
        m_multi = new TypingTextEdit(this, [this] { emit Change(); });
        m_multi->setLimit(m_maxLength);
        m_line = nullptr;
        connect(m_multi, &QPlainTextEdit::textChanged, this, [this] {
            if (m_multi->held().committing()) return;  // Change was raised for each held key
            if (m_maxLength > 0 && m_multi->toPlainText().size() > m_maxLength) {
                QTextCursor c = m_multi->textCursor();
                const QString t = leftWhole(m_multi->toPlainText(), m_maxLength);
                const QSignalBlocker block(m_multi);
                m_multi->setPlainText(t);
                c.setPosition(int(t.size()));
                m_multi->setTextCursor(c);
            }
            emit Change();
        });
        m_setText = QString();
        m_multi->setPlainText(withoutCrLf(text));
        m_setText = text;
        m_setTextShown = m_multi->toPlainText();
        m_multi->setReadOnly(m_locked);
        setInner(m_multi);
    } else {
        m_line = new TypingLineEdit(this, [this] { emit Change(); });
        m_multi = nullptr;
        m_line->setText(text);
        m_line->setReadOnly(m_locked);
        m_line->setMaxLength(m_maxLength > 0 ? m_maxLength : 32767);
        if (!m_passwordChar.isEmpty()) m_line->setEchoMode(QLineEdit::Password);
        m_line->setAlignment(qtAlignment(m_alignment));
        connect(m_line, &QLineEdit::textChanged, this, [this] {
            if (!m_line->held().committing()) emit Change();  // raised for each held key already
        });
        setInner(m_line);
    }
    applyColors();
}

// A multi-line text reads as it was set (line breaks of any kind) until it
// is edited; then each line break is carriage return and line feed.
QString TextBox::Text() const {
    if (!m_multi) return m_line->typedText();
    const QString typed = m_multi->typedText();
    return !m_setText.isNull() && typed == m_setTextShown ? m_setText : withCrLf(typed);
}

void TextBox::setText(const QString& text) {
    commitTyped();
    if (text == Text()) return;  // no Change for the same text
    const QString t = m_maxLength > 0 ? leftWhole(text, m_maxLength) : text;
    if (m_multi) {
        m_setText = QString();
        m_multi->setPlainText(withoutCrLf(t));
        m_setText = t;
        m_setTextShown = m_multi->toPlainText();
    } else {
        m_line->setText(t);
    }
}

int TextBox::SelStart() const {
    if (holdingTyped()) return m_multi ? textPosition(Text(), m_multi->typedCursor()) : m_line->typedCursor();
    if (m_multi) return textPosition(Text(), m_multi->textCursor().selectionStart());
    return m_line->hasSelectedText() ? m_line->selectionStart() : m_line->cursorPosition();
}

int TextBox::SelLength() const {
    if (holdingTyped()) return 0;
    if (m_multi) {
        const QTextCursor c = m_multi->textCursor();
        const QString text = Text();
        return textPosition(text, c.selectionEnd()) - textPosition(text, c.selectionStart());
    }
    return int(m_line->selectedText().size());
}

QString TextBox::SelText() const {
    if (holdingTyped()) return QString();
    if (m_multi) {
        const int start = SelStart();
        return Text().mid(start, SelLength());
    }
    return m_line->selectedText();
}

void TextBox::setSelection(int start, int length) {
    commitTyped();
    const QString text = Text();
    const int size = int(text.size());
    start = std::clamp(start, 0, size);
    length = std::clamp(length, 0, size - start);
    if (m_multi) {
        QTextCursor c = m_multi->textCursor();
        c.setPosition(editorPosition(text, start));
        c.setPosition(editorPosition(text, start + length), QTextCursor::KeepAnchor);
        m_multi->setTextCursor(c);
    } else {
        m_line->setSelection(start, length);
        if (length == 0) m_line->setCursorPosition(start);
    }
}

// SelStart moves the caret and drops the selection, as the runtime does.
void TextBox::setSelStart(int start) {
    if (start < 0) kv::raiseRuntime(kv::rt::InvalidPropertyValue);
    setSelection(start, 0);
}

void TextBox::setSelLength(int length) {
    if (length < 0) kv::raiseRuntime(kv::rt::InvalidPropertyValue);
    setSelection(SelStart(), length);
}

void TextBox::setSelText(const QString& text) {
    commitTyped();
    if (m_multi) {
        m_multi->textCursor().insertText(withoutCrLf(text));
        return;
    }
    // as much as the length leaves room for, the line's own cut without half a pair
    const int room = m_line->maxLength() - int(m_line->text().size() - m_line->selectedText().size());
    m_line->insert(leftWhole(text, std::max(room, 0)));
}

void TextBox::setLocked(bool locked) {
    commitTyped();
    m_locked = locked;
    if (m_multi) m_multi->setReadOnly(locked);
    else m_line->setReadOnly(locked);
}

void TextBox::setMaxLength(int length) {
    if (length < 0) kv::raiseRuntime(kv::rt::InvalidPropertyValue);
    commitTyped();
    m_maxLength = length;
    if (m_line) {
        // the line cuts a longer text itself; first without half a pair
        if (length > 0 && m_line->text().size() > length) m_line->setText(leftWhole(m_line->text(), length));
        m_line->setMaxLength(length > 0 ? length : 32767);
    }
    if (m_multi) m_multi->setLimit(length);
}

void TextBox::setPasswordChar(const QString& c) {
    commitTyped();
    m_passwordChar = c.left(1);
    if (m_line) m_line->setEchoMode(m_passwordChar.isEmpty() ? QLineEdit::Normal : QLineEdit::Password);
}

void TextBox::setAlignment(int alignment) {
    checkRange(alignment, 0, 2);
    m_alignment = alignment;
    if (m_line) m_line->setAlignment(qtAlignment(alignment));
    else m_multi->document()->setDefaultTextOption(QTextOption(qtAlignment(alignment)));
}

void TextBox::copyPropertiesTo(Control& other) const {
    Control::copyPropertiesTo(other);
    auto& t = static_cast<TextBox&>(other);
    t.setMultiLine(MultiLine());
    t.setMaxLength(m_maxLength);
    t.setPasswordChar(m_passwordChar);
    t.setAlignment(m_alignment);
    t.setLocked(m_locked);
    t.setText(Text());
}

// ------------------------------------------------------------------ Label

Label::Label(QWidget* parent)
    : Control(parent), m_label(new CaptionLabel([this] {
          if (m_autoSize) resize(m_label->sizeHint());
      })) {
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setInner(m_label);
    m_label->setFocusPolicy(Qt::NoFocus);
}

QString Label::Caption() const { return m_caption; }

namespace {

// A caption as the label shows it: "&x" underlines its access key x, "&&" is
// one "&".
QString labelDisplayText(const QString& caption, bool* rich) {
    QString out;
    *rich = false;
    for (int i = 0; i < caption.size(); ++i) {
        const QChar c = caption[i];
        if (c == u'&' && i + 1 < caption.size()) {
            const QChar next = caption[++i];
            if (next == u'&') {
                out += QStringLiteral("&amp;");
            } else {
                out += QStringLiteral("<u>") + QString(next).toHtmlEscaped() + QStringLiteral("</u>");
                *rich = true;
            }
            continue;
        }
        out += QString(c).toHtmlEscaped();
    }
    if (!*rich) {
        QString plain = caption;
        return plain.replace(QLatin1String("&&"), QLatin1String("&"));
    }
    return out.replace(u'\n', QLatin1String("<br>"));
}

}  // namespace

void Label::setCaption(const QString& caption) {
    if (caption == m_caption) return;
    m_caption = caption;
    bool rich = false;
    const QString shown = labelDisplayText(caption, &rich);
    m_label->setTextFormat(rich ? Qt::RichText : Qt::PlainText);
    m_label->setText(shown);
    if (m_autoSize) resize(m_label->sizeHint());
    emit Change();
}

void Label::setAlignment(int alignment) {
    checkRange(alignment, 0, 2);
    m_alignment = alignment;
    m_label->setAlignment((qtAlignment(alignment) & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
}

void Label::setAutoSize(bool on) {
    m_autoSize = on;
    if (on) resize(m_label->sizeHint());
}

bool Label::WordWrap() const { return m_label->wordWrap(); }
void Label::setWordWrap(bool on) { m_label->setWordWrap(on); }

void Label::setBackStyle(int style) {
    checkRange(style, 0, 1);
    m_backStyle = style;
    m_label->setAutoFillBackground(style == vbOpaque);
    setAttribute(Qt::WA_TranslucentBackground, style == vbTransparent);
}

void Label::setBorderStyle(int style) {
    checkRange(style, 0, 1);
    m_borderStyle = style;
    m_label->setFrameStyle(style ? QFrame::Box | QFrame::Plain : QFrame::NoFrame);
}

void Label::copyPropertiesTo(Control& other) const {
    Control::copyPropertiesTo(other);
    auto& l = static_cast<Label&>(other);
    l.setAlignment(m_alignment);
    l.setWordWrap(WordWrap());
    l.setBackStyle(m_backStyle);
    l.setBorderStyle(m_borderStyle);
    l.setAutoSize(m_autoSize);
    l.setCaption(Caption());
}

// ------------------------------------------------------------------ CommandButton

namespace {

// The caption without its access-key marks ("&&" is an ampersand).
QString shownCaption(const QString& caption) {
    QString shown;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&' && i + 1 < caption.size()) ++i;
        shown += caption[i];
    }
    return shown;
}

// A command button's caption that does not fit on one line wraps at its
// blanks, each line centred, the lines centred in the button, as the
// runtime's button does; one that fits (or a button with a picture) is
// drawn by the style as it is.
class CaptionButton : public QPushButton {
protected:
    void paintEvent(QPaintEvent* event) override {
        QStyleOptionButton option;
        initStyleOption(&option);
        const QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
        if (!option.icon.isNull() || fontMetrics().horizontalAdvance(shownCaption(text())) <= area.width()) {
            QPushButton::paintEvent(event);
            return;
        }
        QStylePainter painter(this);
        option.text.clear();
        painter.drawControl(QStyle::CE_PushButton, option);
        const int mnemonic = style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this) ? Qt::TextShowMnemonic
                                                                                             : Qt::TextHideMnemonic;
        painter.drawItemText(area, Qt::AlignCenter | Qt::TextWordWrap | mnemonic, palette(), isEnabled(), text(),
                             QPalette::ButtonText);
    }
};

}  // namespace

CommandButton::CommandButton(QWidget* parent) : Control(parent), m_button(new CaptionButton) {
    m_button->setAutoDefault(false);
    setInner(m_button);
    connect(m_button, &QPushButton::clicked, this, [this] { emit Click(); });
}

QString CommandButton::Caption() const { return m_button->text(); }
void CommandButton::setCaption(const QString& caption) { m_button->setText(caption); }

namespace {
template <class Member>
void clearOthers(CommandButton* self, Member member) {
    Form* form = formOf(self);
    if (!form) return;
    for (QWidget* w : form->controls())
        if (auto* b = qobject_cast<CommandButton*>(w); b && b != self) (b->*member)(false);
}
}  // namespace

void CommandButton::setDefault(bool on) {
    if (on) clearOthers(this, &CommandButton::setDefault);
    m_default = on;
    m_button->setDefault(on);
}

void CommandButton::setCancel(bool on) {
    if (on) clearOthers(this, &CommandButton::setCancel);
    m_cancel = on;
}

void CommandButton::setStyle(int style) {
    checkRange(style, 0, 1);
    m_style = style;
    showPicture();
}

kv::Variant CommandButton::Picture() const { return pictureOf(m_picture); }
void CommandButton::setPicture(const kv::Variant& picture) { setPicturePixmap(pixmapOf(picture)); }

void CommandButton::setPicturePixmap(const QPixmap& pixmap) {
    m_picture = pixmap;
    showPicture();
}

// The picture shows on graphical buttons only.
void CommandButton::showPicture() {
    const bool shown = m_style == vbButtonGraphical && !m_picture.isNull();
    m_button->setIcon(shown ? QIcon(m_picture) : QIcon());
    if (shown) m_button->setIconSize(m_picture.size());
}

void CommandButton::setValue(bool on) {
    if (on) emit Click();
}

void CommandButton::copyPropertiesTo(Control& other) const {
    Control::copyPropertiesTo(other);
    auto& b = static_cast<CommandButton&>(other);
    b.setCaption(Caption());
    b.m_style = m_style;
    b.setPicturePixmap(m_picture);
}

// ------------------------------------------------------------------ CheckBox

CheckBox::CheckBox(QWidget* parent) : Control(parent), m_box(new WholeCheckBox) {
    setInner(m_box);
    // The user's click cycles between unchecked and checked only.
    connect(m_box, &QCheckBox::clicked, this, [this] {
        if (m_box->checkState() == Qt::PartiallyChecked) m_box->setCheckState(Qt::Checked);
    });
    connect(m_box, &QCheckBox::stateChanged, this, [this] { emit Click(); });
}

QString CheckBox::Caption() const { return m_box->text(); }
void CheckBox::setCaption(const QString& caption) { m_box->setText(caption); }

int CheckBox::Value() const {
    switch (m_box->checkState()) {
    case Qt::Checked: return vbChecked;
    case Qt::PartiallyChecked: return vbGrayed;
    default: return vbUnchecked;
    }
}

void CheckBox::setValue(int value) {
    checkRange(value, 0, 2);
    if (value == vbGrayed) m_box->setTristate(true);
    m_box->setCheckState(value == vbChecked ? Qt::Checked : value == vbGrayed ? Qt::PartiallyChecked : Qt::Unchecked);
}

void CheckBox::copyPropertiesTo(Control& other) const {
    Control::copyPropertiesTo(other);
    auto& c = static_cast<CheckBox&>(other);
    c.setCaption(Caption());
    const QSignalBlocker block(c.m_box);
    c.setValue(Value());
}

// ------------------------------------------------------------------ OptionButton

OptionButton::OptionButton(QWidget* parent) : Control(parent) {
    auto* button = new WholeRadioButton;
    m_button = button;
    m_button->setAutoExclusive(false);
    setInner(m_button);
    // Down and Right go to the next option of the group in tab order, Up and
    // Left to the one before, round the group: the focus moves, then the
    // option is selected (Click).
    button->arrow = [this](bool forward) {
        QList<OptionButton*> group;
        for (OptionButton* b : optionGroup(this))
            if (b->isVisible() && b->isEnabled()) group.append(b);
        const qsizetype n = group.size(), i = group.indexOf(this);
        if (i < 0 || n < 2) return;
        QPointer<OptionButton> next = group[(i + (forward ? 1 : n - 1)) % n];
        next->m_button->setFocus(Qt::TabFocusReason);
        if (next && next->m_button->hasFocus()) next->setValue(true);
    };
    connect(m_button, &QRadioButton::clicked, this, [this] {
        m_button->setChecked(false);  // setValue decides, and raises Click
        setValue(true);
    });
}

QString OptionButton::Caption() const { return m_button->text(); }
void OptionButton::setCaption(const QString& caption) { m_button->setText(caption); }
bool OptionButton::Value() const { return m_button->isChecked(); }

void OptionButton::setValue(bool on) {
    if (on == Value()) return;
    m_button->setChecked(on);
    if (on) {
        for (OptionButton* b : optionGroup(this))
            if (b != this) b->m_button->setChecked(false);
    }
    // The group's tab stop is its selected option.
    if (Form* f = formOf(this)) f->updateTabOrder();
    if (on) emit Click();
}

QList<OptionButton*> optionGroup(const OptionButton* option) {
    QList<OptionButton*> group;
    if (QWidget* container = option->parentWidget()) {
        for (QObject* o : container->children())
            if (auto* b = qobject_cast<OptionButton*>(o)) group.append(b);
    }
    std::stable_sort(group.begin(), group.end(),
                     [](OptionButton* a, OptionButton* b) { return a->TabIndex() < b->TabIndex(); });
    return group;
}

void OptionButton::copyPropertiesTo(Control& other) const {
    Control::copyPropertiesTo(other);
    static_cast<OptionButton&>(other).setCaption(Caption());
}

// ------------------------------------------------------------------ Frame

Frame::Frame(QWidget* parent) : Control(parent), m_box(new QGroupBox) {
    setInner(m_box);
    m_box->setFocusPolicy(Qt::NoFocus);
}

QString Frame::Caption() const { return m_box->title(); }
void Frame::setCaption(const QString& caption) { m_box->setTitle(caption); }

void Frame::setBorderStyle(int style) {
    checkRange(style, 0, 1);
    m_borderStyle = style;
    m_box->setFlat(style == 0);
}

QWidget* Frame::area() const { return m_box; }

void Frame::copyPropertiesTo(Control& other) const {
    Control::copyPropertiesTo(other);
    auto& f = static_cast<Frame&>(other);
    f.setCaption(Caption());
    f.setBorderStyle(m_borderStyle);
}

// ------------------------------------------------------------------ PictureBox

PictureBox::PictureBox(QWidget* parent) : Control(parent) {
    setFocusPolicy(Qt::StrongFocus);
    attachControlEvents(this, this);
}

kv::Variant PictureBox::Picture() const { return pictureOf(m_picture); }
void PictureBox::setPicture(const kv::Variant& picture) { setPicturePixmap(pixmapOf(picture)); }

void PictureBox::setPicturePixmap(const QPixmap& pixmap) {
    m_picture = pixmap;
    update();
}

void PictureBox::setScaleMode(int mode) {
    if (mode != vbTwips && mode != vbPoints && mode != vbPixels) kv::raiseRuntime(kv::rt::InvalidPropertyValue);
    m_scaleMode = mode;
}

float PictureBox::unitsPerPixelX() const {
    const double t = kv::TwipsPerPixelX();
    return float(m_scaleMode == vbPixels ? 1.0 : m_scaleMode == vbPoints ? t / 20.0 : t);
}

float PictureBox::unitsPerPixelY() const {
    const double t = kv::TwipsPerPixelY();
    return float(m_scaleMode == vbPixels ? 1.0 : m_scaleMode == vbPoints ? t / 20.0 : t);
}

float PictureBox::ScaleWidth() const { return width() * unitsPerPixelX(); }
float PictureBox::ScaleHeight() const { return height() * unitsPerPixelY(); }

void PictureBox::setBorderStyle(int style) {
    checkRange(style, 0, 1);
    m_borderStyle = style;
    update();
}

QPointF PictureBox::toPixels(float x, float y) const { return {x / unitsPerPixelX(), y / unitsPerPixelY()}; }

void PictureBox::ensureCanvas() {
    // The drawing keeps what it has; a larger box grows it.
    if (m_canvas.width() < width() || m_canvas.height() < height()) {
        QImage grown(std::max(width(), m_canvas.width()), std::max(height(), m_canvas.height()),
                     QImage::Format_ARGB32_Premultiplied);
        grown.fill(Qt::transparent);
        if (!m_canvas.isNull()) QPainter(&grown).drawImage(0, 0, m_canvas);
        m_canvas = grown;
    }
}

void PictureBox::Cls() {
    ensureCanvas();
    m_canvas.fill(Qt::transparent);
    m_currentX = m_currentY = 0;
    update();
}

void PictureBox::Line(float x1, float y1, float x2, float y2, const kv::Variant& colorArg, const kv::Variant& boxArg) {
    const int color = colorArg.isMissing() ? -1 : colorArg.toLong();
    const int box = boxArg.isMissing() ? 0 : boxArg.toLong();
    checkRange(box, 0, 2);
    ensureCanvas();
    QPainter p(&m_canvas);
    const QColor c = kv::colorFromOle(color == -1 ? ForeColor() : color);
    p.setPen(c);
    const QRectF r(toPixels(x1, y1), toPixels(x2, y2));
    if (box == 0) p.drawLine(r.topLeft(), r.bottomRight());
    else if (box == 1) p.drawRect(r.normalized());
    else p.fillRect(r.normalized().adjusted(0, 0, 1, 1), c);
    m_currentX = x2;
    m_currentY = y2;
    update();
}

void PictureBox::PSet(float x, float y, int color) {
    ensureCanvas();
    QPainter p(&m_canvas);
    p.setPen(kv::colorFromOle(color == -1 ? ForeColor() : color));
    p.drawPoint(toPixels(x, y));
    m_currentX = x;
    m_currentY = y;
    update();
}

void PictureBox::Print(const QString& text) {
    ensureCanvas();
    QPainter p(&m_canvas);
    p.setPen(kv::colorFromOle(ForeColor()));
    p.setFont(font_().toQFont());
    const QFontMetrics fm(p.font());
    const QPointF at = toPixels(m_currentX, m_currentY);
    p.drawText(at + QPointF(0, fm.ascent()), text);
    m_currentX = 0;
    m_currentY += fm.height() * unitsPerPixelY();
    update();
}

void PictureBox::resizeEvent(QResizeEvent* event) {
    Control::resizeEvent(event);
    ensureCanvas();
}

void PictureBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kv::colorFromOle(BackColor()));
    if (!m_picture.isNull()) p.drawPixmap(0, 0, m_picture);
    p.drawImage(0, 0, m_canvas);
    emit Paint();
    if (m_borderStyle) {
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

// ------------------------------------------------------------------ Image

Image::Image(QWidget* parent) : Control(parent) { attachControlEvents(this, this); }

kv::Variant Image::Picture() const { return pictureOf(m_picture); }
void Image::setPicture(const kv::Variant& picture) { setPicturePixmap(pixmapOf(picture)); }

// Without Stretch the control takes the picture's size.
void Image::setPicturePixmap(const QPixmap& pixmap) {
    m_picture = pixmap;
    if (!m_stretch && !pixmap.isNull()) resize(pixmap.size());
    update();
}

void Image::setStretch(bool on) {
    m_stretch = on;
    update();
}

void Image::paintEvent(QPaintEvent*) {
    if (m_picture.isNull()) return;
    QPainter p(this);
    if (m_stretch) p.drawPixmap(rect(), m_picture);
    else p.drawPixmap(0, 0, m_picture);
}

// ------------------------------------------------------------------ Shape

Shape::Shape(QWidget* parent) : Control(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void Shape::setShapeKind(int shape) {
    checkRange(shape, 0, 5);
    m_shape = shape;
    update();
}
void Shape::setFillStyle(int style) {
    checkRange(style, 0, 7);
    m_fillStyle = style;
    update();
}
void Shape::setFillColor(int color) {
    m_fillColor = color;
    update();
}
void Shape::setBorderColor(int color) {
    m_borderColor = color;
    update();
}
void Shape::setBorderWidth(int width) {
    checkRange(width, 1, 8192);
    m_borderWidth = width;
    update();
}
void Shape::setBackStyle(int style) {
    checkRange(style, 0, 1);
    m_backStyle = style;
    update();
}

void Shape::setBorderStyle(int style) {
    if (style < 0 || style > 6) kv::raiseRuntime(kv::rt::InvalidPropertyValue);
    m_borderStyle = style;
    update();
}

void Shape::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF r = QRectF(rect()).adjusted(m_borderWidth / 2.0, m_borderWidth / 2.0, -m_borderWidth / 2.0 - 0.5,
                                       -m_borderWidth / 2.0 - 0.5);
    if (m_shape == 1 || m_shape == 3 || m_shape == 5) {  // square kinds: centred, the shorter side
        const double side = std::min(r.width(), r.height());
        r = QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
    }
    if (m_backStyle == vbOpaque) p.fillRect(rect(), kv::colorFromOle(BackColor()));
    p.setPen(m_borderStyle == 0 ? QPen(Qt::NoPen) : QPen(kv::colorFromOle(m_borderColor), m_borderWidth));
    p.setBrush(m_fillStyle == 1 ? QBrush(Qt::NoBrush) : QBrush(kv::colorFromOle(m_fillColor)));
    const double radius = std::min(r.width(), r.height()) / 6;
    switch (m_shape) {
    case 2:
    case 3: p.drawEllipse(r); break;
    case 4:
    case 5: p.drawRoundedRect(r, radius, radius); break;
    default: p.drawRect(r); break;
    }
}

// ------------------------------------------------------------------ Line

Line::Line(QWidget* parent) : Control(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    relocate();
}

void Line::relocate() {
    const int x1 = pixelsX(m_x1), y1 = pixelsY(m_y1), x2 = pixelsX(m_x2), y2 = pixelsY(m_y2);
    setGeometry(QRect(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2), std::max(y1, y2)))
                    .adjusted(0, 0, m_width, m_width));
    update();
}

void Line::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(QPen(kv::colorFromOle(m_color), m_width));
    const QPoint origin = pos();
    p.drawLine(QPoint(pixelsX(m_x1), pixelsY(m_y1)) - origin, QPoint(pixelsX(m_x2), pixelsY(m_y2)) - origin);
}

// ------------------------------------------------------------------ Timer

TimerControl::TimerControl(QWidget* parent) : Control(parent) {
    Control::setVisible_(false);
}

TimerControl::~TimerControl() {
    if (m_id) kv::services().timers().kill(m_id);
}

void TimerControl::setInterval(int ms) {
    checkRange(ms, 0, 65535);
    m_interval = ms;
    restart();
}

void TimerControl::setTimerEnabled(bool on) {
    m_enabled = on;
    restart();
}

// Setting Interval or Enabled starts the count anew.
void TimerControl::restart() {
    if (m_id) kv::services().timers().kill(m_id);
    m_id = 0;
    if (m_enabled && m_interval > 0) {
        QPointer<TimerControl> self(this);
        m_id = kv::services().timers().create(m_interval, [self] {
            if (self) emit self->Timer();
        });
    }
}

// ------------------------------------------------------------------ ListBox, ComboBox

ListBox::ListBox(QWidget* parent) : kv::ListBox(parent), m_extender(new WidgetExtender(this)) {
    attachControlEvents(this, this);
}

ComboBox::ComboBox(QWidget* parent) : kv::ComboBox(parent), m_extender(new WidgetExtender(this)) {
    attachControlEvents(this, this);
    connect(this, QOverload<int>::of(&QComboBox::activated), this, [this] { emit Click(); });
}

// ------------------------------------------------------------------ ProgIDs

namespace {
struct Registrations {
    Registrations() {
        registerControl<TextBox>("VB.TextBox");
        registerControl<Label>("VB.Label");
        registerControl<CommandButton>("VB.CommandButton");
        registerControl<CheckBox>("VB.CheckBox");
        registerControl<OptionButton>("VB.OptionButton");
        registerControl<Frame>("VB.Frame");
        registerControl<PictureBox>("VB.PictureBox");
        registerControl<Image>("VB.Image");
        registerControl<Shape>("VB.Shape");
        registerControl<Line>("VB.Line");
        registerControl<TimerControl>("VB.Timer");
        registerControl<ListBox>("VB.ListBox");
        registerControl<ComboBox>("VB.ComboBox");
    }
};
const Registrations registrations;
}  // namespace

}  // namespace VB
