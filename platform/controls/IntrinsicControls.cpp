#include "platform/controls/IntrinsicControls.h"

#include "platform/controls/ControlSupport.h"
#include "platform/object/ComError.h"
#include "platform/services/Services.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>

namespace kv {

namespace {

constexpr int32_t kInvalidIndex = 381;
constexpr int kItemDataRole = Qt::UserRole + 7;

[[noreturn]] void badIndex() { kv::raise(kInvalidIndex, QString(), QStringLiteral("Invalid property array index")); }

short buttonOf(Qt::MouseButton b) {
    switch (b) {
    case Qt::LeftButton: return vbLeftButton;
    case Qt::RightButton: return vbRightButton;
    case Qt::MiddleButton: return vbMiddleButton;
    default: return 0;
    }
}

float twipsX(double px) { return float(px * TwipsPerPixelX()); }
float twipsY(double px) { return float(px * TwipsPerPixelY()); }

}  // namespace

// ------------------------------------------------------------------ ListBox

ListBox::ListBox(QWidget* parent) : QListWidget(parent) {
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::itemClicked, this, [this] { emit Click(); });
}

ListBox::~ListBox() {
    if (m_dragging) QApplication::restoreOverrideCursor();
}

void ListBox::check(int index) const {
    if (index < 0 || index >= count()) badIndex();
}

void ListBox::setListIndex(int index) {
    if (index < -1 || index >= count()) raiseRuntime(rt::InvalidPropertyValue);
    setCurrentRow(index);
    if (m_multiSelect == 0) {
        if (index >= 0) item(index)->setSelected(true);
        else clearSelection();
    }
    emit Click();
}

int ListBox::TopIndex() const { return count() == 0 ? 0 : verticalScrollBar()->value(); }

void ListBox::setTopIndex(int index) {
    if (index < 0 || index >= std::max(count(), 1)) raiseRuntime(rt::InvalidPropertyValue);
    const_cast<ListBox*>(this)->updateGeometries();
    verticalScrollBar()->setValue(index);
}

QString ListBox::Text() const {
    const int i = currentRow();
    return i >= 0 ? item(i)->text() : QString();
}

void ListBox::setMultiSelect(short mode) {
    if (mode < 0 || mode > 2) raiseRuntime(rt::InvalidPropertyValue);
    m_multiSelect = mode;
    setSelectionMode(mode == 0   ? QAbstractItemView::SingleSelection
                     : mode == 1 ? QAbstractItemView::MultiSelection
                                 : QAbstractItemView::ExtendedSelection);
}

void ListBox::AddItem(const QString& text, const Variant& index) {
    if (index.isMissing()) {
        addItem(text);
        return;
    }
    const int i = index.toLong();
    if (i < 0 || i > count()) raiseRuntime(rt::InvalidProcedureCall);
    insertItem(i, text);
}

void ListBox::RemoveItem(int index) {
    if (index < 0 || index >= count()) raiseRuntime(rt::InvalidProcedureCall);
    delete takeItem(index);
}

QString ListBox::List(int index) const {
    // Reading past the end gives "", as the runtime's list does; a negative
    // index other than -1 is an error.
    if (index < -1) badIndex();
    if (index == -1) return Text();
    return index < count() ? item(index)->text() : QString();
}

void ListBox::setList(int index, const QString& text) {
    check(index);
    item(index)->setText(text);
}

bool ListBox::Selected(int index) const {
    check(index);
    return item(index)->isSelected();
}

void ListBox::setSelected(int index, bool selected) {
    check(index);
    // In a single-select list the selected row is the current row.
    if (m_multiSelect == 0) {
        if (selected) setListIndex(index);
        else if (index == currentRow()) setListIndex(-1);
        return;
    }
    item(index)->setSelected(selected);
}

int ListBox::ItemData(int index) const {
    check(index);
    return item(index)->data(kItemDataRole).toInt();
}

void ListBox::setItemData(int index, int value) {
    check(index);
    item(index)->setData(kItemDataRole, value);
}

int ListBox::ItemHeight() const {
    const int h = count() > 0 ? sizeHintForRow(0) : -1;
    return h > 0 ? h : fontMetrics().height();
}

void ListBox::Drag(short action) {
    switch (action) {
    case vbBeginDrag:
        if (m_dragging) return;
        m_dragging = true;
        QApplication::setOverrideCursor(m_hasDragIcon ? m_dragIcon : QCursor(Qt::DragMoveCursor));
        // The release then reaches this list wherever the mouse is (the
        // headless platform cannot grab; its events come here anyway).
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) grabMouse();
        break;
    case vbDragCancel: endDrag(false, QCursor::pos()); break;
    case vbEndDrag: endDrag(true, QCursor::pos()); break;
    default: raiseRuntime(rt::InvalidProcedureCall);
    }
}

void ListBox::endDrag(bool drop, const QPoint& globalPos) {
    if (!m_dragging) return;
    m_dragging = false;
    if (QWidget::mouseGrabber() == this) releaseMouse();
    QApplication::restoreOverrideCursor();
    if (!drop) return;
    QWidget* target = viewport()->rect().contains(viewport()->mapFromGlobal(globalPos))
                          ? viewport()
                          : QApplication::widgetAt(globalPos);
    for (QWidget* w = target; w; w = w->parentWidget()) {
        if (auto* list = qobject_cast<ListBox*>(w)) {
            const QPointF p = list->viewport()->mapFromGlobal(QPointF(globalPos));
            emit list->DragDrop(this, twipsX(p.x()), twipsY(p.y()));
            return;
        }
    }
}

void ListBox::mousePressEvent(QMouseEvent* event) {
    QListWidget::mousePressEvent(event);
    emit MouseDown(buttonOf(event->button()), shiftFromModifiers(event->modifiers()), twipsX(event->position().x()),
                   twipsY(event->position().y()));
}

// The arrow and page keys, Home, End and a typed letter move the chosen row:
// a move clicks.
void ListBox::keyPressEvent(QKeyEvent* event) {
    const int before = currentRow();
    QListWidget::keyPressEvent(event);
    if (currentRow() != before) emit Click();
}

void ListBox::mouseReleaseEvent(QMouseEvent* event) {
    if (m_dragging) {
        endDrag(true, event->globalPosition().toPoint());
        return;
    }
    QListWidget::mouseReleaseEvent(event);
    emit MouseUp(buttonOf(event->button()), shiftFromModifiers(event->modifiers()), twipsX(event->position().x()),
                 twipsY(event->position().y()));
}

// ------------------------------------------------------------------ ComboBox

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    lineEdit()->installEventFilter(this);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
        followText();
        emit Change();
    });
}

void ComboBox::followText() {
    const int i = currentIndex();
    if (i < 0 || itemText(i) == currentText()) return;
    // The text keeps what was typed or set, caret and selection included.
    QLineEdit* e = lineEdit();
    const QString text = e->text();
    const int cursor = e->cursorPosition();
    const int selStart = e->selectionStart();
    const int selLength = int(e->selectedText().size());
    setCurrentIndex(-1);
    e->setText(text);
    if (selLength > 0) {
        // The caret stays at the end where the selection was made from.
        if (cursor == selStart) e->setSelection(selStart + selLength, -selLength);
        else e->setSelection(selStart, selLength);
    } else {
        e->setCursorPosition(cursor);
    }
}

void ComboBox::check(int index) const {
    if (index < 0 || index >= count()) badIndex();
}

void ComboBox::setText(const QString& text) {
    setEditText(text);
    followText();
    emit Change();
}

int ComboBox::SelStart() const {
    const QLineEdit* e = lineEdit();
    return e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
}

void ComboBox::setSelStart(int start) {
    if (start < 0) raiseRuntime(rt::InvalidPropertyValue);
    lineEdit()->setCursorPosition(std::min<int>(start, int(currentText().size())));
}

int ComboBox::SelLength() const { return int(lineEdit()->selectedText().size()); }

void ComboBox::setSelLength(int length) {
    if (length < 0) raiseRuntime(rt::InvalidPropertyValue);
    const int start = SelStart();
    const int len = std::min<int>(length, int(currentText().size()) - start);
    if (len <= 0) lineEdit()->setCursorPosition(start);
    else lineEdit()->setSelection(start, len);
}

QString ComboBox::SelText() const { return lineEdit()->selectedText(); }

void ComboBox::setSelText(const QString& text) {
    lineEdit()->insert(text);
    followText();
    emit Change();
}

void ComboBox::setListIndex(int index) {
    if (index < -1 || index >= count()) raiseRuntime(rt::InvalidPropertyValue);
    if (index == currentIndex()) {
        if (index >= 0) setEditText(itemText(index));
    } else {
        setCurrentIndex(index);
    }
    if (index == -1) setEditText(QString());
    emit Click();
}

void ComboBox::AddItem(const QString& text, const Variant& index) {
    const QString keep = currentText();
    if (index.isMissing()) {
        addItem(text);
    } else {
        const int i = index.toLong();
        if (i < 0 || i > count()) raiseRuntime(rt::InvalidProcedureCall);
        insertItem(i, text);
    }
    // Adding rows never changes what the text part shows.
    if (currentText() != keep) {
        setCurrentIndex(-1);
        setEditText(keep);
    }
}

void ComboBox::RemoveItem(int index) {
    if (index < 0 || index >= count()) raiseRuntime(rt::InvalidProcedureCall);
    removeItem(index);
}

QString ComboBox::List(int index) const {
    if (index < -1) badIndex();
    if (index == -1) return currentText();
    return index < count() ? itemText(index) : QString();
}

void ComboBox::setList(int index, const QString& text) {
    check(index);
    setItemText(index, text);
}

int ComboBox::ItemData(int index) const {
    check(index);
    return itemData(index, kItemDataRole).toInt();
}

void ComboBox::setItemData(int index, int value) {
    check(index);
    QComboBox::setItemData(index, value, kItemDataRole);
}

bool ComboBox::handleKey(QKeyEvent* event) {
    short ascii = 0;
    switch (event->key()) {
    case Qt::Key_Backspace: ascii = 8; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: ascii = 13; break;
    case Qt::Key_Escape: ascii = 27; break;
    case Qt::Key_Tab: return false;
    default: {
        const QString text = event->text();
        if (text.size() != 1 || text[0].unicode() < 32 || text[0] == QChar(127)) {
            // Ctrl combinations give the control characters 1 to 26.
            if ((event->modifiers() & Qt::ControlModifier) && event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z)
                ascii = short(event->key() - Qt::Key_A + 1);
            else
                return false;
        } else {
            ascii = short(text[0].unicode());
        }
    }
    }
    const short original = ascii;
    emit KeyPress(ascii);
    if (ascii == 0) return true;
    if (ascii == original) return false;
    // The handler replaced the character: type that one instead.
    if (ascii >= 32) {
        lineEdit()->insert(QString(QChar(ushort(ascii))));
        followText();
        emit Change();
    }
    return true;
}

void ComboBox::keyPressEvent(QKeyEvent* event) {
    if (handleKey(event)) {
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

bool ComboBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lineEdit() && event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event)))
        return true;
    return QComboBox::eventFilter(watched, event);
}

}  // namespace kv
