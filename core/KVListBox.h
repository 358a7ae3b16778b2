#pragma once
// KVListBox: searching, selecting, deleting and moving rows of a list box
// of a host form, the row under a mouse position, and moving a row by
// dragging it with the right mouse button.

#include "core/HeldObject.h"

#include <QObject>

namespace kv {
class ListBox;
}

namespace KVHCore {

class KVListBox : public QObject {
    Q_OBJECT
public:
    explicit KVListBox(QObject* parent = nullptr);
    ~KVListBox() override;

    // Set only: the list box whose mouse-down and drag-drop events this
    // object handles from now on; anything but a list box raises 13.
    Q_INVOKABLE void setListBox(kv::ObjectRef& list);
    kv::ListBox* listBox() const;
    // Let only: whether right-button dragging moves rows.
    Q_INVOKABLE void setEnableDragDrop(bool enable) { m_enableDragDrop = enable; }
    bool enableDragDrop() const { return m_enableDragDrop; }
    int dragStartRow() const { return m_dragStart; }

    // The row at vertical position y (twips, from the list's top).
    Q_INVOKABLE int ListIndexByPos(float y) const;
    // The first row whose text equals the value, ignoring case; -1.
    Q_INVOKABLE int Find(const QString& value) const;
    Q_INVOKABLE void SelectValue(const QString& value);
    Q_INVOKABLE void ClearSelection();
    Q_INVOKABLE void SelectAll();
    Q_INVOKABLE void Delete(const QString& value);
    // Moves row OldRow to NewRow with its item data and selection state;
    // both rows are checked before anything changes.
    Q_INVOKABLE void ListRowMove(short OldRow, short NewRow);

    // The event handling (public for hosts that forward events themselves).
    void onMouseDown(short Button, short Shift, float X, float Y);
    void onDragDrop(QObject* Source, float X, float Y);

private:
    kv::ListBox* requireList() const;

    HeldObject m_list;
    bool m_enableDragDrop = false;
    int m_dragStart = 0;
    QVector<QMetaObject::Connection> m_connections;
};

}  // namespace KVHCore
