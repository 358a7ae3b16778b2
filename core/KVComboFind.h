#pragma once
// KVComboFind: type-ahead for a combo box of a host form. While the user
// types, the combo box takes the matching list entry and the completed part
// of its text is selected, so the next key replaces it.

#include "core/HeldObject.h"

#include <QObject>

namespace kv {
class ComboBox;
}

namespace KVHCore {

class KVComboFind : public QObject {
    Q_OBJECT
public:
    explicit KVComboFind(QObject* parent = nullptr);
    ~KVComboFind() override;

    // Set only: the combo box whose key presses this object handles from now
    // on; anything but a combo box of the runtime raises 13.
    Q_INVOKABLE void setCombo(kv::ObjectRef& combo);
    kv::ComboBox* combo() const;

    // The key-press handling (public for hosts that forward keys themselves).
    void onKeyPress(short& KeyAscii);

private:
    HeldObject m_combo;
    QMetaObject::Connection m_connection;
};

}  // namespace KVHCore
