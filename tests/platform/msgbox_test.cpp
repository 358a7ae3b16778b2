// MsgBox: the real dialog answered by keys, and the scripted double.
#include "platform/services/Services.h"
#include "platform/services/TestDoubles.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace kv;

namespace {

// Runs `act` on the message box once it is open (inside its modal loop).
void whenBoxOpens(std::function<void(QMessageBox*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        act(box);
    });
    timer->start();
}

QStringList buttonTexts(QMessageBox* box) {
    QStringList out;
    for (QAbstractButton* b : box->buttons()) out << b->text();
    return out;
}

}  // namespace

TEST(MsgBox, StyleValuesGiveButtonsDefaultsAndEscape) {
    EXPECT_EQ(msgBoxButtons(vbYesNoCancel | vbQuestion), (QVector<int>{vbYes, vbNo, vbCancel}));
    EXPECT_EQ(msgBoxButtons(vbAbortRetryIgnore), (QVector<int>{vbAbort, vbRetry, vbIgnore}));
    EXPECT_EQ(msgBoxButtons(vbRetryCancel), (QVector<int>{vbRetry, vbCancel}));
    EXPECT_EQ(msgBoxButtons(vbOKOnly | vbCritical), QVector<int>{vbOK});
    EXPECT_EQ(msgBoxDefaultAnswer(vbYesNoCancel | vbDefaultButton3), vbCancel);
    EXPECT_EQ(msgBoxDefaultAnswer(vbYesNo | vbDefaultButton2), vbNo);
    EXPECT_EQ(msgBoxDefaultAnswer(vbYesNo | vbDefaultButton3), vbYes);  // no third button
    EXPECT_EQ(msgBoxEscapeAnswer(vbOKOnly), vbOK);
    EXPECT_EQ(msgBoxEscapeAnswer(vbRetryCancel), vbCancel);
    EXPECT_EQ(msgBoxEscapeAnswer(vbYesNo), 0);
    EXPECT_EQ(msgBoxEscapeAnswer(vbAbortRetryIgnore), 0);
}

TEST(MsgBox, TheQtDialogIsAnsweredByKeys) {
    struct Case {
        int style;
        QVector<int> keys;  // pressed in turn on the open box
        int expected;
    };
    const Case cases[] = {
        {vbYesNoCancel | vbQuestion, {Qt::Key_N}, vbNo},                 // mnemonic of "&Nein"
        {vbYesNoCancel, {Qt::Key_Escape}, vbCancel},
        {vbOKCancel | vbDefaultButton2, {Qt::Key_Return}, vbCancel},    // the default button
        {vbYesNo, {Qt::Key_Escape, Qt::Key_Return}, vbYes},             // Escape cannot close it
        {vbAbortRetryIgnore | vbCritical, {Qt::Key_W}, vbRetry},         // "&Wiederholen"
        {vbOKOnly | vbInformation, {Qt::Key_Escape}, vbOK},
    };
    QtMessageBox service;
    for (const Case& c : cases) {
        QStringList texts;
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        bool stillOpenAfterFirstKey = false;
        whenBoxOpens([&](QMessageBox* box) {
            texts = buttonTexts(box);
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            QTest::keyClick(box, Qt::Key(c.keys[0]));
            if (c.keys.size() > 1) {
                QTest::qWait(20);
                stillOpenAfterFirstKey = box->isVisible();
                QTest::keyClick(box, Qt::Key(c.keys[1]));
            }
        });
        const int answer = service.show(QStringLiteral("Änderungen speichern?"), c.style, QStringLiteral("Adressen"));
        EXPECT_EQ(answer, c.expected) << "style " << c.style;
        EXPECT_EQ(title, QStringLiteral("Adressen"));
        EXPECT_EQ(text, QStringLiteral("Änderungen speichern?"));
        if (c.keys.size() > 1) {
            EXPECT_TRUE(stillOpenAfterFirstKey);
        }
        if ((c.style & 0xF) == vbYesNoCancel) {
            EXPECT_EQ(texts, (QStringList{QStringLiteral("&Ja"), QStringLiteral("&Nein"), QStringLiteral("Abbrechen")}));
            if (c.style & vbQuestion) {
                EXPECT_EQ(icon, QMessageBox::Question);
            }
        }
        if (c.style & vbCritical) {
            EXPECT_EQ(icon, QMessageBox::Critical);
        }
    }
}

TEST(MsgBox, TheScriptedDoubleAnswersAndRecords) {
    ServiceScope<ScriptedMessageBox> box(QVector<int>{vbNo});
    EXPECT_EQ(MsgBox(QStringLiteral("Löschen?"), vbYesNo | vbQuestion, QStringLiteral("Frage")), vbNo);
    // Script used up: the style's default button.
    EXPECT_EQ(MsgBox(QStringLiteral("Weiter?"), vbYesNo | vbDefaultButton2), vbNo);
    EXPECT_EQ(MsgBox(QStringLiteral("Fertig")), vbOK);
    EXPECT_EQ(box->prompts(), (QStringList{QStringLiteral("Löschen?"), QStringLiteral("Weiter?"), QStringLiteral("Fertig")}));
    EXPECT_EQ(box->shown()[0].title, QStringLiteral("Frage"));
    EXPECT_EQ(box->shown()[0].style, vbYesNo | vbQuestion);
    EXPECT_EQ(box->shown()[1].answer, vbNo);
}

TEST(MsgBox, AScopeRestoresTheServiceBefore) {
    MessageBoxService* before = &services().messageBox();
    {
        ServiceScope<ScriptedMessageBox> box;
        EXPECT_EQ(&services().messageBox(), &box.get());
    }
    EXPECT_EQ(&services().messageBox(), before);
    EXPECT_NE(dynamic_cast<QtMessageBox*>(&services().messageBox()), nullptr);
}
