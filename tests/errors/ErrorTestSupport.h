#pragma once
// Shared set-up of the error reporting tests: a clean error list, the log
// in a temporary folder, a fixed date, and a driver for the modal dialog.

#include "errors/ErrorList.h"
#include "errors/KVError.h"
#include "errors/frmErroroutput.h"
#include "platform/object/Object.h"
#include "platform/services/Services.h"
#include "platform/services/TestDoubles.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <functional>

namespace errtest {

inline KVHError::KVError& err() { return kv::globalInstance<KVHError::KVError>(); }

// A clean thread state with the log in a temporary folder and the date
// fixed to Tuesday, 5 March 2024.
class ErrorTest : public ::testing::Test {
protected:
    void SetUp() override {
        kv::Err().Clear();
        err().KVClearError();
        err().KVErrInitLogging(logPath(), 0, KVHError::OPEN_APPEND);
        QFile::remove(logPath());
    }
    void TearDown() override {
        kv::Err().Clear();
        err().KVClearError();
        err().KVErrInitLogging(QString(), 0, KVHError::OPEN_APPEND);
    }
    QString logPath() const { return m_dir.file(QStringLiteral("KV.Log")); }
    QByteArray logBytes() const {
        QFile f(logPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QList<QByteArray> logLines() const {
        QList<QByteArray> lines = logBytes().split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        return lines;
    }
    KVHError::Entry entry(int position) const { return KVHError::entryAt(*KVHError::threadState().errors, position); }

    kvtest::TempDir m_dir;
    kv::ServiceScope<kv::FixedClock> m_clock{QDateTime(QDate(2024, 3, 5), QTime(10, 30))};
};

// Runs `call`, which opens the error dialog, and drives the dialog with
// `interact` once it is up. `interact` must close it (by a button, a key
// or the frame); should it not, the dialog is closed without an answer so
// that the test cannot hang.
inline int withDialog(const std::function<void(KVHError::frmErroroutput&)>& interact,
                      const std::function<int()>& call, bool* shown = nullptr) {
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<KVHError::frmErroroutput*>(QApplication::activeModalWidget());
        if (!dialog) return;
        seen = true;
        interact(*dialog);
        if (dialog->isVisible()) dialog->done(0);
    });
    const int answer = call();
    if (shown) *shown = seen;
    else EXPECT_TRUE(seen) << "the dialog did not show";
    return answer;
}

// The widget that has the keyboard focus in the dialog (the window's focus
// widget, also while the offscreen window is not the active one).
inline QWidget* focusIn(KVHError::frmErroroutput& dialog) {
    QWidget* w = dialog.focusWidget();
    return w ? w : &dialog;
}

}  // namespace errtest
