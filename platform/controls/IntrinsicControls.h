#pragma once
// The list box and combo box of the forms runtime, as the host's forms and
// the control helpers use them: rows by index with texts, item data and
// selection states, the text part of a combo box with its selection, and
// the runtime's events (KeyPress with a changeable character, MouseDown and
// DragDrop with positions in twips; Click when the chosen row changes by the
// mouse, by keys or by ListIndex set in code). Manual dragging: `Drag` starts it, the
// mouse release ends it and raises DragDrop on the list box under the mouse.

#include "platform/object/Export.h"

#include "platform/object/Variant.h"

#include <QComboBox>
#include <QCursor>
#include <QListWidget>

namespace kv KV_PUBLIC {

// Mouse buttons as the runtime passes them.
enum MouseButtonConstants : int16_t { vbLeftButton = 1, vbRightButton = 2, vbMiddleButton = 4 };
// Drag actions.
enum DragConstants : int16_t { vbDragCancel = 0, vbBeginDrag = 1, vbEndDrag = 2 };

class ListBox : public QListWidget {
    Q_OBJECT
    Q_PROPERTY(int ListCount READ ListCount)
    Q_PROPERTY(int ListIndex READ ListIndex WRITE setListIndex)
    Q_PROPERTY(int TopIndex READ TopIndex WRITE setTopIndex)
    Q_PROPERTY(QString Text READ Text)
    Q_PROPERTY(short MultiSelect READ MultiSelect WRITE setMultiSelect)
    Q_PROPERTY(int SelCount READ SelCount)

public:
    explicit ListBox(QWidget* parent = nullptr);
    // A drag still running ends with the list (the drag cursor goes).
    ~ListBox() override;

    int ListCount() const { return count(); }
    int ListIndex() const { return currentRow(); }
    void setListIndex(int index);
    int TopIndex() const;
    void setTopIndex(int index);
    QString Text() const;
    // 0 single selection, 1 simple, 2 extended.
    short MultiSelect() const { return m_multiSelect; }
    void setMultiSelect(short mode);
    int SelCount() const { return int(selectedItems().size()); }

    // Appends, or inserts before `index` when given.
    Q_INVOKABLE void AddItem(const QString& item, const kv::Variant& index = kv::Variant::missing());
    Q_INVOKABLE void RemoveItem(int index);
    Q_INVOKABLE void Clear() { clear(); }
    Q_INVOKABLE QString List(int index) const;
    Q_INVOKABLE void setList(int index, const QString& text);
    Q_INVOKABLE bool Selected(int index) const;
    Q_INVOKABLE void setSelected(int index, bool selected);
    Q_INVOKABLE int ItemData(int index) const;
    Q_INVOKABLE void setItemData(int index, int value);
    // Height of one row in pixels (what LB_GETITEMHEIGHT answers).
    Q_INVOKABLE int ItemHeight() const;
    // vbBeginDrag starts a manual drag, vbDragCancel ends it without a drop,
    // vbEndDrag drops at the mouse position.
    Q_INVOKABLE void Drag(short action = vbBeginDrag);

    void setDragIcon(const QCursor& cursor) { m_dragIcon = cursor; m_hasDragIcon = true; }
    QCursor dragIcon() const { return m_dragIcon; }
    bool isDragging() const { return m_dragging; }

signals:
    void Click();
    void MouseDown(short Button, short Shift, float X, float Y);
    void MouseUp(short Button, short Shift, float X, float Y);
    void DragDrop(QObject* Source, float X, float Y);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void check(int index) const;
    void endDrag(bool drop, const QPoint& globalPos);

    short m_multiSelect = 0;
    QCursor m_dragIcon;
    bool m_hasDragIcon = false;
    bool m_dragging = false;
};

class ComboBox : public QComboBox {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE setText)
    Q_PROPERTY(int SelStart READ SelStart WRITE setSelStart)
    Q_PROPERTY(int SelLength READ SelLength WRITE setSelLength)
    Q_PROPERTY(QString SelText READ SelText WRITE setSelText)
    Q_PROPERTY(int ListIndex READ ListIndex WRITE setListIndex)
    Q_PROPERTY(int ListCount READ ListCount)

public:
    explicit ComboBox(QWidget* parent = nullptr);

    QString Text() const { return currentText(); }
    void setText(const QString& text);
    int SelStart() const;
    void setSelStart(int start);
    int SelLength() const;
    void setSelLength(int length);
    QString SelText() const;
    void setSelText(const QString& text);
    int ListIndex() const { return currentIndex(); }
    void setListIndex(int index);
    int ListCount() const { return count(); }

    Q_INVOKABLE void AddItem(const QString& item, const kv::Variant& index = kv::Variant::missing());
    Q_INVOKABLE void RemoveItem(int index);
    Q_INVOKABLE void Clear() { clear(); }
    Q_INVOKABLE QString List(int index) const;
    Q_INVOKABLE void setList(int index, const QString& text);
    Q_INVOKABLE int ItemData(int index) const;
    Q_INVOKABLE void setItemData(int index, int value);

signals:
    // An entry chosen from the list, by the user or by ListIndex in code.
    void Click();
    // The character of a key stroke; a handler may change it, 0 drops it.
    void KeyPress(short& KeyAscii);
    void Change();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // True when the key was consumed here.
    bool handleKey(QKeyEvent* event);
    // A text that is no longer the chosen entry's leaves no entry chosen
    // (ListIndex -1).
    void followText();
    void check(int index) const;
};

}  // namespace kv
