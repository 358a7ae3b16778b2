#pragma once
// KVSSSplitter: refreshes the automatic sizing of a splitter control.

#include "core/HeldObject.h"

#include <QObject>

namespace KVHCore {

class KVSSSplitter : public QObject {
    Q_OBJECT
public:
    static constexpr const char* SplitterInterface = "{44B56FD5-720A-4693-B362-3A3932E86E21}";

    explicit KVSSSplitter(QObject* parent = nullptr);

    // Keeps the splitter (another kind of object raises 13) and sets its
    // AutoSize to 0 and then to 1.
    Q_INVOKABLE void Init(kv::ObjectRef& s);
    QObject* splitter() const { return m_splitter.get(); }

private:
    HeldObject m_splitter;
};

}  // namespace KVHCore
