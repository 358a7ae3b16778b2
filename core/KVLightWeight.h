#pragma once
// KVLightWeight: cut, copy and paste of the selected text of any control
// that offers a readable and writable SelText property (reached by name).

#include <QObject>

namespace KVHCore {

class KVLightWeight : public QObject {
    Q_OBJECT
public:
    explicit KVLightWeight(QObject* parent = nullptr);

    Q_INVOKABLE void LWCut(QObject* ctrl);
    Q_INVOKABLE void LWCopy(QObject* ctrl);
    Q_INVOKABLE void LWPaste(QObject* ctrl);
};

}  // namespace KVHCore
