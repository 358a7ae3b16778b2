#include "core/KVListBox.h"

#include "core/ResourceCursor.h"
#include "platform/controls/IntrinsicControls.h"
#include "platform/object/ComError.h"
#include "platform/object/Text.h"
#include "platform/services/Services.h"

namespace KVHCore {

KV_REGISTER_CLASS(KVListBox, "KVHCore.KVListBox", "");

KVListBox::KVListBox(QObject* parent) : QObject(parent) {}

KVListBox::~KVListBox() {
    for (const auto& c : m_connections) disconnect(c);
}

kv::ListBox* KVListBox::listBox() const { return m_list.as<kv::ListBox>(); }

kv::ListBox* KVListBox::requireList() const {
    kv::ListBox* list = listBox();
    if (!list) kv::raiseRuntime(kv::rt::ObjectVariableNotSet);
    return list;
}

void KVListBox::setListBox(kv::ObjectRef& list) {
    auto* box = qobject_cast<kv::ListBox*>(list.get());
    if (list && !box) kv::raiseRuntime(kv::rt::TypeMismatch);
    for (const auto& c : m_connections) disconnect(c);
    m_connections.clear();
    m_list.reset(list);
    if (!box) return;
    m_connections << connect(box, &kv::ListBox::MouseDown, this,
                             [this](short b, short s, float x, float y) {
                                 // An error must not unwind through the event loop: it
                                 // becomes the thread's pending error.
                                 kv::resumeNext([&] { onMouseDown(b, s, x, y); });
                             });
    m_connections << connect(box, &kv::ListBox::DragDrop, this,
                             [this](QObject* source, float x, float y) {
                                 kv::resumeNext([&] { onDragDrop(source, x, y); });
                             });
}

int KVListBox::ListIndexByPos(float y) const {
    kv::ListBox* list = requireList();
    const int itemHeight = std::max(list->ItemHeight(), 1);
    const int pixels = int(kv::bankersRound(double(y) / kv::TwipsPerPixelY()));
    const int index = pixels / itemHeight + list->TopIndex();
    return std::min(index, list->ListCount() - 1);
}

int KVListBox::Find(const QString& value) const {
    kv::ListBox* list = requireList();
    const int n = list->ListCount();
    for (int i = 0; i < n; ++i)
        if (kv::StrComp(list->List(i), value, kv::vbTextCompare) == 0) return i;
    return -1;
}

void KVListBox::SelectValue(const QString& value) {
    const int i = Find(value);
    if (i >= 0) requireList()->setSelected(i, true);
}

void KVListBox::ClearSelection() {
    kv::ListBox* list = requireList();
    for (int i = 0; i < list->ListCount(); ++i) list->setSelected(i, false);
}

void KVListBox::SelectAll() {
    kv::ListBox* list = requireList();
    for (int i = 0; i < list->ListCount(); ++i) list->setSelected(i, true);
}

void KVListBox::Delete(const QString& value) {
    const int i = Find(value);
    if (i >= 0) requireList()->RemoveItem(i);
}

void KVListBox::ListRowMove(short OldRow, short NewRow) {
    kv::ListBox* list = requireList();
    if (OldRow == NewRow) return;
    // Reading both rows first raises the list's own error for a bad index
    // before anything has changed.
    const int n = list->ListCount();
    for (short row : {OldRow, NewRow})
        if (row < 0 || row >= n) kv::raise(381, QString(), QStringLiteral("Invalid property array index"));

    struct Row {
        QString text;
        int data;
        bool selected;
    };
    auto read = [list](int i) { return Row{list->List(i), list->ItemData(i), list->Selected(i)}; };
    auto write = [list](int i, const Row& r) {
        list->setList(i, r.text);
        list->setItemData(i, r.data);
        list->setSelected(i, r.selected);
    };
    const int current = list->ListIndex();
    const Row moved = read(OldRow);
    const int step = NewRow < OldRow ? -1 : 1;
    for (int i = OldRow; i != NewRow; i += step) write(i, read(i + step));
    write(NewRow, moved);
    // The current row travels with its row as well.
    int newCurrent = current;
    if (current == OldRow) newCurrent = NewRow;
    else if (step > 0 && current > OldRow && current <= NewRow) newCurrent = current - 1;
    else if (step < 0 && current < OldRow && current >= NewRow) newCurrent = current + 1;
    if (newCurrent != current && newCurrent >= 0) list->setCurrentRow(newCurrent, QItemSelectionModel::NoUpdate);
}

void KVListBox::onMouseDown(short Button, short, float, float Y) {
    kv::ListBox* list = listBox();
    if (!list || !m_enableDragDrop || Button != kv::vbRightButton) return;
    m_dragStart = ListIndexByPos(Y);
    list->setDragIcon(resourceCursor(IDC_DRAGMOVE));
    list->Drag(kv::vbBeginDrag);
}

void KVListBox::onDragDrop(QObject*, float, float Y) {
    if (!listBox() || !m_enableDragDrop) return;
    ListRowMove(kv::Variant(int32_t(m_dragStart)).toInteger(), kv::Variant(int32_t(ListIndexByPos(Y))).toInteger());
}

}  // namespace KVHCore
