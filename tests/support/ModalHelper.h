#pragma once
// Answers modal windows from a test. A form shown modally or a message box
// blocks the test until it closes; arm the helper first, then make the call
// that shows the window:
//
//     kvtest::onNextModal([](QWidget* dialog) {
//         kvtest::typeInto(dialog, "Text1", "Müller");
//         kvtest::clickControl(dialog, "cmdOK");
//     });
//     form.Show(VB::vbModal);
//
//     kvtest::answerNextMessageBox(kv::vbNo);
//     kv::MsgBox("Speichern?", kv::vbYesNo);   // the real Qt box, answered No
//
// The action runs once, as soon as a new modal window is up; when none
// comes within the timeout, the test fails.

#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace kvtest {

void onNextModal(std::function<void(QWidget* modal)> action, int timeoutMs = 5000);
// Clicks the button of that answer (kv::vbYes, ...) in the next message box.
void answerNextMessageBox(int answer, int timeoutMs = 5000);
// Closes the next modal window as its close box does (a form: UnloadMode 0;
// a message box: its Escape answer).
void cancelNextModal(int timeoutMs = 5000);
// Whether an armed action is still waiting.
bool modalPending();

// While it lives, closes a modal window that stays up for `intervalMs`, so
// that a run which leaves one waiting still ends; leftOpen() says whether it
// had to (the run under test failed then).
class ModalWatchdog {
public:
    explicit ModalWatchdog(int intervalMs = 10000);
    bool leftOpen() const { return m_leftOpen; }

private:
    QTimer m_timer;
    bool m_leftOpen = false;
};

// The widget named `name` inside `root` (object name, letter case
// ignored); fails the test and returns nullptr when there is none.
QWidget* findNamed(QWidget* root, const QString& name);
// Gives the named control the focus and types the text as key strokes.
void typeInto(QWidget* root, const QString& name, const QString& text);
// A left click at the centre of the named control.
void clickControl(QWidget* root, const QString& name);

}  // namespace kvtest
