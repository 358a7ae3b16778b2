// MsgBox: a Qt message box with the runtime's button sets and answers.
#include "platform/object/Regional.h"
#include "platform/services/Services.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace kv {

QVector<int> msgBoxButtons(int style) {
    switch (style & 0xF) {
    case vbOKCancel: return {vbOK, vbCancel};
    case vbAbortRetryIgnore: return {vbAbort, vbRetry, vbIgnore};
    case vbYesNoCancel: return {vbYes, vbNo, vbCancel};
    case vbYesNo: return {vbYes, vbNo};
    case vbRetryCancel: return {vbRetry, vbCancel};
    default: return {vbOK};
    }
}

int msgBoxDefaultAnswer(int style) {
    const QVector<int> buttons = msgBoxButtons(style);
    const int index = (style >> 8) & 0x3;
    return buttons.value(index < buttons.size() ? index : 0);
}

int msgBoxEscapeAnswer(int style) {
    const QVector<int> buttons = msgBoxButtons(style);
    if (buttons.contains(vbCancel)) return vbCancel;
    if (buttons.size() == 1) return vbOK;
    return 0;
}

QString applicationTitle() {
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("KVHost") : name;
}

namespace {

QString buttonText(int answer) {
    const bool german = regionalLocale().language() == QLocale::German;
    switch (answer) {
    case vbOK: return QStringLiteral("OK");
    case vbCancel: return german ? QStringLiteral("Abbrechen") : QStringLiteral("Cancel");
    case vbAbort: return german ? QStringLiteral("&Abbrechen") : QStringLiteral("&Abort");
    case vbRetry: return german ? QStringLiteral("&Wiederholen") : QStringLiteral("&Retry");
    case vbIgnore: return german ? QStringLiteral("&Ignorieren") : QStringLiteral("&Ignore");
    case vbYes: return german ? QStringLiteral("&Ja") : QStringLiteral("&Yes");
    case vbNo: return german ? QStringLiteral("&Nein") : QStringLiteral("&No");
    }
    return QString();
}

QMessageBox::Icon iconOf(int style) {
    switch (style & 0x70) {
    case vbCritical: return QMessageBox::Critical;
    case vbQuestion: return QMessageBox::Question;
    case vbExclamation: return QMessageBox::Warning;
    case vbInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

}  // namespace

int QtMessageBox::show(const QString& prompt, int style, const QString& title) {
    // The box is a child of the active window. Should that window be deleted
    // while the box is open, it takes the box with it and exec() returns:
    // hence the box lives on the heap, watched, and the answer is then the
    // one closing the box gives.
    const QPointer<QMessageBox> box = new QMessageBox(QApplication::activeWindow());
    box->setWindowTitle(title.isEmpty() ? applicationTitle() : title);
    box->setText(prompt);
    box->setTextFormat(Qt::PlainText);
    box->setIcon(iconOf(style));
    box->setWindowModality(Qt::ApplicationModal);

    const QVector<int> answers = msgBoxButtons(style);
    const int defaultAnswer = msgBoxDefaultAnswer(style);
    const int escapeAnswer = msgBoxEscapeAnswer(style);
    QHash<QAbstractButton*, int> answerOf;
    for (int answer : answers) {
        // ActionRole for all: only the button named below closes the box on
        // Escape, and a box without one cannot be closed that way.
        QPushButton* b = box->addButton(buttonText(answer), QMessageBox::ActionRole);
        answerOf.insert(b, answer);
        b->setProperty("kvAnswer", answer);  // lets tests answer the box by value
        if (answer == defaultAnswer) box->setDefaultButton(b);
        if (answer == escapeAnswer) box->setEscapeButton(b);
    }
    box->exec();
    int answer = 0;
    if (box) {
        answer = answerOf.value(box->clickedButton(), 0);
        delete box.data();
    }
    return answer ? answer : (escapeAnswer ? escapeAnswer : defaultAnswer);
}

}  // namespace kv
