// The error dialog, offscreen, driven with real key and mouse events.

#include "ErrorTestSupport.h"
#include "platform/services/TestDoubles.h"

#include "core/KVComponentErrors.h"
#include "errors/ErrorIcons.h"
#include "platform/forms/Font.h"
#include "resources/KVResources.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest/QTest>

using namespace KVHError;
using errtest::err;
using errtest::focusIn;
using errtest::withDialog;

namespace {

// Each test starts from the shared fixture, with empty error lists, the log in a temporary folder
// that is deleted before the test, and the clock fixed, so log lines and answers do not depend on
// earlier tests.
class ErrorDialog : public errtest::ErrorTest {};

// Only buttons 0 to 2 are answer buttons; button 3 is the details toggle, which lookOf reports
// separately. isVisibleTo checks the dialog's own visibility settings for each button, so a hidden
// button drops out of the list.
QStringList visibleCaptions(frmErroroutput& d) {
    QStringList out;
    for (int i = 0; i < 3; ++i)
        if (d.button(i)->isVisibleTo(&d)) out << d.button(i)->text();
    return out;
}

// A missing item gives an empty string instead of a null dereference, so a test can read a row or
// column the grid does not fill and compare against an empty text.
QString cell(frmErroroutput& d, int row, int column) {
    auto* item = d.grid()->item(row, column);
    return item ? item->text() : QString();
}

// The click goes to the centre of the row's column 1 cell, in viewport coordinates. The tests
// expand the details before clicking, so the grid has a laid-out row to hit.
void clickRow(frmErroroutput& d, int row) {
    QTableWidget* g = d.grid();
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(row, 1)).center());
}

// One snapshot of how the dialog looks, compared field by field against each expected case;
// details tells whether the toggle button is offered.
struct Look {
    QString caption;
    int icon = 0;
    QStringList buttons;
    int defaultButton = 0;
    int cancelButton = 0;
    bool details = true;
};

// The fields are filled in the order Look declares them: caption, icon, answer captions, default,
// cancel, and whether button 3 is visible.
Look lookOf(frmErroroutput& d) {
    return Look{d.windowTitle(), d.StandardIcon(), visibleCaptions(d), d.defaultButton(), d.cancelButton(),
                d.button(3)->isVisibleTo(&d)};
}

}  // namespace

// Every style: icon, caption, buttons, default and cancel button, and the
// answers of Enter (pressed in the text box, which has the focus) and Escape.
TEST_F(ErrorDialog, StylesAnswerLikeAMessageBox) {
    // A missing variant stands for a left-out optional argument, so the dialog falls back to its
    // defaults for that argument.
    const kv::Variant none = kv::Variant::missing();
    // kind is the error kind, style holds the button, icon and default-button bits, more offers
    // the details toggle, and enter and escape are the expected answers. For example, style 3 +
    // 0x100 shows Ja/Nein/Abbrechen with default 1, so Enter answers 7, the same as Nein in the
    // Yes/No case, and Escape answers 2 through the cancel button.
    struct Case {
        const char* what;
        kv::Variant kind;
        int style;
        kv::Variant title;
        bool more;
        Look look;
        int enter;
        int escape;
    } cases[] = {
        {"OK only", none, 0, none, true, {"Fehler", IDI_EXCLAMATION, {"&OK"}, 0, 0, true}, 1, 1},
        {"question Yes/No with title", int32_t(ERR_QUESTION), 4, "Datenbank Update", true,
         {"Datenbank Update", IDI_QUESTION, {"&Ja", "&Nein"}, 0, 1, true}, 6, 7},
        {"Abort/Retry/Ignore, the style's icon wins", none, 2 + 48, none, true,
         {"Fehler", IDI_EXCLAMATION, {"&Abbruch", "&Wiederholen", "&Ignorieren"}, 0, 1, true}, 3, 4},
        {"Abort/Retry/Ignore sets the question icon", none, 2, none, true,
         {"Fehler", IDI_QUESTION, {"&Abbruch", "&Wiederholen", "&Ignorieren"}, 0, 1, true}, 3, 4},
        {"Yes/No/Cancel, second default", none, 3 + 0x100, none, true,
         {"Fehler", IDI_QUESTION, {"&Ja", "&Nein", "&Abbrechen"}, 1, 2, true}, 7, 2},
        {"Yes/No/Cancel, third default", none, 3 + 0x200, none, true,
         {"Fehler", IDI_QUESTION, {"&Ja", "&Nein", "&Abbrechen"}, 2, 2, true}, 2, 2},
        {"OK/Cancel", int32_t(ERR_INFORMATION), 1, none, true,
         {"Hinweis", IDI_ASTERISK, {"&OK", "&Abbrechen"}, 0, 1, true}, 1, 2},
        {"Retry/Cancel, critical", int32_t(ERR_PGMCLOSE), 5, none, true,
         {"Programmabruch", IDI_HAND, {"&Wiederholen", "&Abbrechen"}, 0, 1, true}, 4, 2},
        {"no details, fourth default stays on OK", int32_t(ERR_WARNING), 0x300, none, false,
         {"Warnung", IDI_EXCLAMATION, {"&OK"}, 0, 0, false}, 1, 1},
        {"style 7 is OK only", int32_t(ERR_FORMCLOSE), 7, none, true,
         {"Schwerer Fehler", IDI_HAND, {"&OK"}, 0, 0, true}, 1, 1},
        {"style 15 with the information bits", none, 15 + 64, none, true,
         {"Fehler", IDI_ASTERISK, {"&OK"}, 0, 0, true}, 1, 1},
        {"unknown kind: no icon, the entry's type as caption", int32_t(9), 0, none, true,
         {"Fehler", 0, {"&OK"}, 0, 0, true}, 1, 1},
        {"unknown kind with Yes/No gets the question icon", int32_t(9), 4, none, true,
         {"Fehler", IDI_QUESTION, {"&Ja", "&Nein"}, 0, 1, true}, 6, 7},
        {"question kind", int32_t(ERR_QUESTION), 0, none, false, {"Abfrage", IDI_QUESTION, {"&OK"}, 0, 0, false}, 1, 1},
    };
    // Each case opens a fresh dialog twice, once answered by Enter and once by Escape, so the look
    // is checked on both runs.
    for (const auto& c : cases) {
        for (const int key : {int(Qt::Key_Return), int(Qt::Key_Escape)}) {
            Look seen;
            bool collapsed = false;
            QString text;
            const int answer = withDialog(
                [&](frmErroroutput& d) {
                    seen = lookOf(d);
                    // The dialog must open collapsed even when details are offered: the grid is
                    // hidden and the size is exactly the collapsed one.
                    collapsed = !d.grid()->isVisibleTo(&d) && d.size() == frmErroroutput::collapsedSize();
                    text = d.textBox()->toPlainText();
                    // The key goes to the focus widget, which is the text box when the dialog
                    // opens, so Enter answers through the default button rather than through a
                    // focused button.
                    QTest::keyClick(focusIn(d), Qt::Key(key));
                },
                [&] { return err().KVErrShow(QStringLiteral("Nachricht"), c.kind, kv::Variant::missing(), c.style,
                                             c.title, c.more); });
            EXPECT_EQ(answer, key == Qt::Key_Return ? c.enter : c.escape) << c.what << (key == Qt::Key_Return ? " Enter" : " Escape");
            EXPECT_EQ(seen.caption, c.look.caption) << c.what;
            EXPECT_EQ(seen.icon, c.look.icon) << c.what;
            EXPECT_EQ(seen.buttons, c.look.buttons) << c.what;
            EXPECT_EQ(seen.defaultButton, c.look.defaultButton) << c.what;
            EXPECT_EQ(seen.cancelButton, c.look.cancelButton) << c.what;
            EXPECT_EQ(seen.details, c.look.details) << c.what;
            EXPECT_TRUE(collapsed) << c.what;
            EXPECT_EQ(text, QStringLiteral("Nachricht")) << c.what;
            // Answering the dialog empties the error list, including the entry added for the shown
            // message.
            EXPECT_FALSE(err().KVIsError()) << "the list is empty afterwards";
        }
    }
}

// The object is created by its registered name and called late-bound with trailing arguments left
// out; the left-out ones take their defaults. Enter on Yes/No answers vbYes, and the title
// argument becomes the caption.
TEST_F(ErrorDialog, LateBoundCallsWithLeftOutArguments) {
    kv::ObjectRef obj = kv::createObject(QStringLiteral("KVHError.KVError"));
    QString caption, text;
    int answer = withDialog(
        [&](frmErroroutput& d) {
            caption = d.windowTitle();
            QTest::keyClick(focusIn(d), Qt::Key_Return);
        },
        [&] {
            return kv::callMethod(obj.get(), QStringLiteral("KVErrShow"),
                                  {QStringLiteral("Frage"), int32_t(ERR_QUESTION), kv::Variant::missing(), int32_t(4),
                                   QStringLiteral("Datenbank Update")})
                .toLong();
        });
    EXPECT_EQ(answer, kv::vbYes);
    EXPECT_EQ(caption, QStringLiteral("Datenbank Update"));

    kv::Variant result;
    withDialog(
        [&](frmErroroutput& d) {
            text = d.textBox()->toPlainText();
            QTest::keyClick(focusIn(d), Qt::Key_Escape);
        },
        [&] {
            // ErrShowProc takes module, procedure, error number and description. Its result is
            // captured here because withDialog needs an int, hence the return of 0.
            result = kv::callMethod(obj.get(), QStringLiteral("ErrShowProc"),
                                    {QStringLiteral("modUpdate"), QStringLiteral("RunScript"), int32_t(91),
                                     QStringLiteral("Objektvariable nicht festgelegt")});
            return 0;
        });
    // ErrShowProc gives back an empty variant rather than the dialog's answer.
    EXPECT_TRUE(result.isEmpty());
    EXPECT_TRUE(text.startsWith(QStringLiteral("Fehler : 91\nObjektvariable nicht festgelegt\nDie Funktion RunScript")));
}

// Tab moves from the text box to the default button and then wraps through the other buttons. The
// details button btn3 is in the cycle only when details are offered. Example: 3 + 0x100 with
// details gives btn1, btn2, btn3, btn0, then back to txtError.
TEST_F(ErrorDialog, TabOrderFollowsTheDefaultButton) {
    struct Case {
        int style;
        bool more;
        QStringList order;  // after the text box
    } cases[] = {
        {3, true, {"btn0", "btn1", "btn2", "btn3"}},
        {3 + 0x100, true, {"btn1", "btn2", "btn3", "btn0"}},
        {3 + 0x100, false, {"btn1", "btn2", "btn0"}},
        {3 + 0x200, true, {"btn2", "btn3", "btn0", "btn1"}},
        {3 + 0x300, true, {"btn3", "btn0", "btn1", "btn2"}},
    };
    for (const auto& c : cases) {
        QStringList seen;
        withDialog(
            [&](frmErroroutput& d) {
                // The focus is set explicitly, so the first Tab always starts from the text box.
                d.textBox()->setFocus();
                for (int i = 0; i < c.order.size(); ++i) {
                    QTest::keyClick(focusIn(d), Qt::Key_Tab);
                    seen << focusIn(d)->objectName();
                }
                // One more Tab after the listed buttons must close the cycle at the text box.
                QTest::keyClick(focusIn(d), Qt::Key_Tab);
                seen << focusIn(d)->objectName();  // round to the text box
                // Button 2 exists in every case because style 3 shows three answer buttons;
                // clicking it ends the dialog.
                d.button(2)->click();
            },
            [&] { return err().KVErrShow(QStringLiteral("x"), kv::Variant::missing(), kv::Variant::missing(), c.style,
                                         kv::Variant::missing(), c.more); });
        EXPECT_EQ(seen, c.order + QStringList{QStringLiteral("txtError")}) << c.style << " " << c.more;
    }
}

// Typed characters leave the message unchanged. Enter on a focused button answers that button, not
// the default: button 1 of Yes/No is Nein, so the answer is vbNo where Enter in the text box would
// give Yes.
TEST_F(ErrorDialog, EnterOnAFocusedButtonAndTypingInTheTextBox) {
    const int answer = withDialog(
        [&](frmErroroutput& d) {
            QTest::keyClicks(d.textBox(), QStringLiteral("abc"));
            EXPECT_EQ(d.textBox()->toPlainText(), QStringLiteral("Frage")) << "typed characters are discarded";
            d.button(1)->setFocus();
            QTest::keyClick(d.button(1), Qt::Key_Return);
        },
        [&] { return err().KVErrShow(QStringLiteral("Frage"), kv::Variant::missing(), kv::Variant::missing(), 4); });
    EXPECT_EQ(answer, kv::vbNo);
}

// The check depends on the font's metrics, so it is skipped when the font file is absent. The
// application font is saved first and restored at the end.
TEST_F(ErrorDialog, GridColumnsFollowTheLettersOfTheFont) {
    // MS Sans Serif of fonts-wine claims an average width in font units.
    if (!QFile::exists(QStringLiteral("/usr/share/wine/fonts/ms_sans_serif.ttf")))
        GTEST_SKIP() << "fonts-wine is not installed";
    VB::installDesignFonts();
    const QFont before = QApplication::font();
    QApplication::setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    // A listed entry plus the shown message give the grid rows to lay out.
    err().KVErr(QStringLiteral("Beleg gesperrt"), int32_t(ERR_WARNING), QStringLiteral("modA.bas"));
    withDialog(
        [&](frmErroroutput& d) {
            // Expanding the details lays out the grid, so the column positions can be measured.
            QTest::mouseClick(d.button(3), Qt::LeftButton);
            // The message column begins inside the grid.
            EXPECT_LT(d.grid()->columnViewportPosition(1), d.grid()->viewport()->width() / 2);
            d.button(0)->click();
        },
        [&] { return err().KVErrShow(QStringLiteral("Fehler"), kv::Variant::missing(), kv::Variant::missing(), 0); });
    QApplication::setFont(before);
}

// The dialog a host shows writes in the forms' face whatever the
// application's font is, and every caption fits inside its button.
TEST_F(ErrorDialog, WritesInTheFormsFaceWhateverTheApplicationFont) {
    // The expected face can only be checked where the font file exists.
    if (!QFile::exists(QStringLiteral("/usr/share/wine/fonts/ms_sans_serif.ttf")))
        GTEST_SKIP() << "fonts-wine is not installed";
    const QFont before = QApplication::font();
    const QFont applicationFonts[] = {QFont(QStringLiteral("DejaVu Sans"), 9),
                                      QFont(QStringLiteral("DejaVu Serif"), 14)};
    // The two application fonts differ in family and size; the dialog must keep its own 8.25 point
    // face under both.
    for (const QFont& font : applicationFonts) {
        SCOPED_TRACE(font.family().toStdString());
        QApplication::setFont(font);
        withDialog(
            [&](frmErroroutput& d) {
                EXPECT_EQ(d.font().family(), QStringLiteral("MS Sans Serif"));
                EXPECT_DOUBLE_EQ(d.font().pointSizeF(), 8.25);
                for (int i = 0; i < 3; ++i) {
                    QPushButton* b = d.button(i);
                    if (!b->isVisibleTo(&d)) continue;
                    // The mnemonic marker & is removed before measuring, since it is not drawn. At
                    // least 8 pixels must remain beside the caption in its button.
                    const int textWidth = b->fontMetrics().horizontalAdvance(QString(b->text()).remove(u'&'));
                    EXPECT_LE(textWidth + 8, b->width()) << b->text().toStdString();
                }
                d.button(0)->click();
            },
            [&] {
                // Abort/Retry/Ignore shows three captions at once, so all three answer buttons are
                // measured.
                return err().KVErrShow(QStringLiteral("Fehler"), kv::Variant::missing(), kv::Variant::missing(),
                                       int32_t(kv::vbAbortRetryIgnore));
            });
    }
    QApplication::setFont(before);
}

// Three entries go into the list: a warning with a module, a second entry added while a component
// error is pending, and the shown message. The grid lists them newest first, and the pending
// error's number and source fill row 1.
TEST_F(ErrorDialog, DetailsToggleAndGridShowsEveryEntry) {
    err().KVErr(QStringLiteral("ältester Fehler"), int32_t(ERR_WARNING), QStringLiteral("modA.bas"));
    kv::Err().set(kv::ComError(kv::componentError(7), QStringLiteral("KVBAdo"), QStringLiteral("Zeitüberschreitung")));
    err().KVErr(QStringLiteral("mittlerer"), kv::Variant::missing(), int32_t(2));
    // The pending error is cleared so it does not also attach to the message shown below.
    kv::Err().Clear();
    const int answer = withDialog(
        [&](frmErroroutput& d) {
            EXPECT_EQ(d.button(3)->text(), QStringLiteral("&Mehr"));
            QTest::mouseClick(d.button(3), Qt::LeftButton);
            EXPECT_EQ(d.button(3)->text(), QStringLiteral("Weni&ger"));
            EXPECT_TRUE(d.grid()->isVisibleTo(&d));
            EXPECT_EQ(d.size(), frmErroroutput::expandedSize());
            // Heights are twips divided by 15, the twips per pixel at 96 dpi: 3765 / 15 = 251
            // here, and 1575 / 15 = 105 when collapsed.
            EXPECT_EQ(d.size().height(), 251);  // 3765 twips
            ASSERT_EQ(d.grid()->rowCount(), 3);
            EXPECT_EQ(cell(d, 0, 1), QStringLiteral("neuester"));
            EXPECT_EQ(cell(d, 1, 0), QStringLiteral("Fehler"));
            EXPECT_EQ(cell(d, 1, 3), QStringLiteral("7"));
            EXPECT_EQ(cell(d, 1, 4), QStringLiteral("KVBAdo"));
            EXPECT_EQ(cell(d, 2, 0), QStringLiteral("Warnung"));
            EXPECT_EQ(cell(d, 2, 2), QStringLiteral("modA.bas"));
            EXPECT_EQ(d.textBox()->toPlainText(), QStringLiteral("neuester"));

            // A row click replaces the text box with that entry's full text, including the module
            // line and, for row 1, the system error line.
            clickRow(d, 2);
            EXPECT_EQ(d.textBox()->toPlainText(), QStringLiteral("ältester Fehler\n in Modul: modA.bas\n"));
            clickRow(d, 1);
            EXPECT_TRUE(d.textBox()->toPlainText().endsWith(
                QStringLiteral("Systemfehler-Nr: 7 in Modul: KVBAdo\nBeschreibung: Zeitüberschreitung")));

            QTest::mouseClick(d.button(3), Qt::LeftButton);
            EXPECT_EQ(d.button(3)->text(), QStringLiteral("&Mehr"));
            EXPECT_FALSE(d.grid()->isVisibleTo(&d));
            EXPECT_EQ(d.size().height(), 105);  // 1575 twips
            // Clicking OK answers 1, the same as Enter in the OK-only case.
            QTest::mouseClick(d.button(0), Qt::LeftButton);
        },
        [&] { return err().KVErrShow(QStringLiteral("neuester")); });
    EXPECT_EQ(answer, 1);
    EXPECT_FALSE(err().KVIsError());
}

// With nothing listed and no message, the dialog opens with an empty text and an empty grid, and a
// click into the empty grid leaves the text unchanged. Escape on OK/Cancel answers 2.
TEST_F(ErrorDialog, EmptyListShowsAnEmptyDialogAndIgnoresGridClicks) {
    const int answer = withDialog(
        [&](frmErroroutput& d) {
            EXPECT_EQ(d.textBox()->toPlainText(), QString());
            QTest::mouseClick(d.button(3), Qt::LeftButton);
            EXPECT_EQ(d.grid()->rowCount(), 0);
            QTest::mouseClick(d.grid()->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
            EXPECT_EQ(d.textBox()->toPlainText(), QString());
            QTest::keyClick(focusIn(d), Qt::Key_Escape);
        },
        [&] { return err().KVErrShow(kv::Variant::missing(), kv::Variant::missing(), kv::Variant::missing(), 1); });
    EXPECT_EQ(answer, 2);
}

// With no message given, the pending error supplies the text as its description followed by its
// source in parentheses. The grid row shows the same text, and exactly one log line is written.
TEST_F(ErrorDialog, PendingErrorWithoutMessageShowsItsDescriptionAndSource) {
    kv::Err().set(kv::ComError(kv::componentError(12), QStringLiteral("KVBSqlUt"), QStringLiteral("Kein Server")));
    QString text, gridMessage;
    withDialog(
        [&](frmErroroutput& d) {
            text = d.textBox()->toPlainText();
            gridMessage = cell(d, 0, 1);
            QTest::keyClick(focusIn(d), Qt::Key_Return);
        },
        [&] { return err().KVErrShow(); });
    EXPECT_EQ(text, QStringLiteral("Kein Server(KVBSqlUt)"));
    EXPECT_EQ(gridMessage, text);
    EXPECT_EQ(logLines().size(), 1);
}

// Closing by the frame answers 0, and the list is still cleared.
TEST_F(ErrorDialog, FrameCloseAnswersZero) {
    const int answer = withDialog([](frmErroroutput& d) { d.close(); },
                                  [] { return err().KVErrShow(QStringLiteral("x"), kv::Variant::missing(),
                                                              kv::Variant::missing(), 4); });
    EXPECT_EQ(answer, 0);
    EXPECT_FALSE(err().KVIsError());
}

// Two records go into a component error collection, and the last one added is in grid row 0.
TEST_F(ErrorDialog, ComponentErrorShow) {
    KVHCore::KVComponentErrors records;
    records.add(KVHCore::KVSeverityError, kv::componentError(4200), QStringLiteral("KVBSetting"),
                QStringLiteral("Fehler beim Suchen der Einstellungen"));
    records.add(KVHCore::KVSeverityError, kv::componentError(4201), QStringLiteral("KVBSetting"),
                QStringLiteral("Fehler beim Speichern der Einstellungen"));
    // The records live on the stack, so the shared pointer gets a deleter that does nothing and
    // never frees them.
    kv::Variant collection{kv::ObjectRef(std::shared_ptr<QObject>(&records, [](QObject*) {}))};
    Look look;
    QStringList types;
    const int answer = withDialog(
        [&](frmErroroutput& d) {
            look = lookOf(d);
            for (int r = 0; r < d.grid()->rowCount(); ++r) types << cell(d, r, 0);
            EXPECT_EQ(cell(d, 0, 3), QString::number(kv::componentError(4201)));
            QTest::keyClick(focusIn(d), Qt::Key_Return);
        },
        [&] { return err().KVComponentErrShow(collection); });
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(look.caption, QStringLiteral("Fehler"));
    EXPECT_EQ(look.buttons, QStringList{QStringLiteral("&OK")});
    EXPECT_TRUE(look.details);
    EXPECT_EQ(types, (QStringList{QStringLiteral("Fehler"), QStringLiteral("Fehler")}));
    // Each record is logged as a line of its own, and both rows take the error kind's caption.
    EXPECT_EQ(logLines().size(), 2);
    EXPECT_FALSE(err().KVIsError());
}

// The ErrShowProc text depends on the number. A nonzero number gives the numbered error with the
// procedure line, under the caption Fehler, with details. Zero with a blank description gives the
// procedure and module under Hinweis, and zero with a description gives that description plus a
// newline and blank. The module column holds the first argument in every case.
TEST_F(ErrorDialog, ErrShowProcMessages) {
    struct Case {
        int number;
        QString description;
        QString text;
        QString caption;
        bool details;
    } cases[] = {
        {5, QStringLiteral("Ungültiger Aufruf"),
         QStringLiteral("Fehler : 5\nUngültiger Aufruf\nDie Funktion cmdOK_Click konnte nicht ausgeführt werden."),
         QStringLiteral("Fehler"), true},
        {0, QStringLiteral("   "), QStringLiteral("Prozedur cmdOK_Click/frmMain"), QStringLiteral("Hinweis"), false},
        {0, QStringLiteral("Vorgang beendet"), QStringLiteral("Vorgang beendet\n "), QStringLiteral("Hinweis"), false},
    };
    for (const auto& c : cases) {
        Look look;
        QString text, module;
        bool shown = false;
        // The lambda lets the result be const; shown is passed so that withDialog does not assert
        // by itself, and the test asserts it below.
        const kv::Variant result = [&] {
            kv::Variant r;
            withDialog(
                [&](frmErroroutput& d) {
                    look = lookOf(d);
                    text = d.textBox()->toPlainText();
                    module = cell(d, 0, 2);
                    QTest::keyClick(focusIn(d), Qt::Key_Return);
                },
                [&] {
                    r = err().ErrShowProc(QStringLiteral("frmMain"), QStringLiteral("cmdOK_Click"), c.number,
                                          c.description);
                    return 0;
                },
                &shown);
            return r;
        }();
        EXPECT_TRUE(shown);
        EXPECT_TRUE(result.isEmpty());
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(module, QStringLiteral("frmMain"));
        EXPECT_EQ(look.caption, c.caption);
        EXPECT_EQ(look.details, c.details);
    }
}

// The form is passed as the last argument. ERR_FORMCLOSE and ERR_PGMCLOSE hide it only after the
// answer, while ERR_NORMAL leaves it open; it stays visible while the dialog is up in all three
// kinds.
TEST_F(ErrorDialog, FormCloseKindsCloseTheFormAfterTheAnswer) {
    for (const int kind : {int(ERR_FORMCLOSE), int(ERR_PGMCLOSE), int(ERR_NORMAL)}) {
        QWidget form;
        form.show();
        bool visibleDuringDialog = false;
        withDialog(
            [&](frmErroroutput& d) {
                visibleDuringDialog = form.isVisible();
                QTest::keyClick(focusIn(d), Qt::Key_Return);
            },
            [&] {
                return err().KVErrShow(QStringLiteral("x"), int32_t(kind), kv::Variant::missing(), 0,
                                       kv::Variant::missing(), true, kv::Variant(kv::borrow(&form)));
            });
        EXPECT_TRUE(visibleDuringDialog);
        EXPECT_EQ(form.isVisible(), kind == ERR_NORMAL) << kind;
    }
}

// Inside an open dialog, KVErrShow and ErrShowProc fall back to a plain OK-only message box from
// the scripted service. The nested call answers 0 and adds neither a list entry nor a log line.
// The hourglass pointer is set to the default for the dialog and put back afterwards.
TEST_F(ErrorDialog, CallWhileOpenGetsAPlainBoxAndIsNeitherCollectedNorLogged) {
    kv::ServiceScope<kv::ScriptedMessageBox> box;
    kv::ServiceScope<kv::FakeScreen> screen;
    screen->setMousePointer(kv::vbHourglass);
    int nested = -1, countDuring = -1, pointerDuring = -1;
    withDialog(
        [&](frmErroroutput& d) {
            pointerDuring = screen->mousePointer();
            nested = err().KVErrShow(QStringLiteral("Zweiter Aufruf"));
            // so is one that comes through ErrShowProc
            err().ErrShowProc(QStringLiteral("modTest"), QStringLiteral("Dritter"), 0,
                              QStringLiteral("Dritter Aufruf"));
            countDuring = err().KVErrCount();
            QTest::keyClick(focusIn(d), Qt::Key_Return);
        },
        [&] { return err().KVErrShow(QStringLiteral("Erster Aufruf")); });
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(countDuring, 1) << "the second error is not collected";
    // The nested ErrShowProc prompt ends with CR LF and a blank, while the dialog's text box shows
    // the same pattern with a plain newline.
    EXPECT_EQ(box->prompts(), (QStringList{QStringLiteral("Zweiter Aufruf"), QStringLiteral("Dritter Aufruf\r\n ")}));
    EXPECT_EQ(box->shown().value(0).style, kv::vbOKOnly);
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 1) << "nor logged";
    EXPECT_TRUE(lines.at(0).contains(";Erster Aufruf;"));
    EXPECT_EQ(pointerDuring, kv::vbDefault);
    EXPECT_EQ(screen->mousePointer(), kv::vbHourglass) << "restored afterwards";
}

// A text table holding only a comment line leaves every caption empty, and the details toggle then
// does not expand. Escape on Yes/No still answers vbNo, so the answers do not depend on the
// captions. The table folder is reset afterwards.
TEST_F(ErrorDialog, WithoutTextsTheButtonsAreEmptyAndDetailsStayClosed) {
    kvtest::TempDir dir;
    QFile f(dir.file(QStringLiteral("texts.tsv")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("# keine Texte\n");
    f.close();
    KVHResources::KVResources::setTableFolder(dir.path());
    QStringList captions;
    bool expanded = true;
    const int answer = withDialog(
        [&](frmErroroutput& d) {
            captions = visibleCaptions(d);
            QTest::mouseClick(d.button(3), Qt::LeftButton);
            expanded = d.grid()->isVisibleTo(&d);
            QTest::keyClick(focusIn(d), Qt::Key_Escape);
        },
        [&] { return err().KVErrShow(QStringLiteral("x"), kv::Variant::missing(), kv::Variant::missing(), 4); });
    KVHResources::KVResources::setTableFolder(QString());
    EXPECT_EQ(captions, (QStringList{QString(), QString()}));
    EXPECT_FALSE(expanded);
    EXPECT_EQ(answer, kv::vbNo);
}

// The end of a KVError object shows what is pending only where a dialog
// can be answered: inside a running event loop and not while an exception
// unwinds.
TEST_F(ErrorDialog, ObjectEndShowsPendingErrorsOnlyInsideAnEventLoop) {
    // With no event loop running, the object's end shows nothing and the error stays listed.
    auto obj = std::make_shared<KVError>();
    obj->KVErr(QStringLiteral("offen"));
    obj.reset();  // no event loop runs
    EXPECT_EQ(err().KVErrCount(), 1);

    try {
        auto unwinding = std::make_shared<KVError>();
        // Ender's destructor runs as the throw unwinds the try block, so the object ends while an
        // exception is in flight.
        struct Ender {
            std::shared_ptr<KVError> object;
            ~Ender() { object.reset(); }
        } ender{std::move(unwinding)};
        throw std::runtime_error("Abbruch");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(err().KVErrCount(), 1) << "not shown while unwinding";

    bool shown = false;
    QString text;
    QEventLoop loop;
    // The timer runs this body inside loop.exec, so an event loop is running when the third object
    // ends. withDialog's own timer then fires inside the dialog's modal loop.
    QTimer::singleShot(0, [&] {
        withDialog(
            [&](frmErroroutput& d) {
                text = d.textBox()->toPlainText();
                QTest::keyClick(focusIn(d), Qt::Key_Return);
            },
            [&] {
                auto ending = std::make_shared<KVError>();
                ending.reset();
                return 0;
            },
            &shown);
        loop.quit();
    });
    // The loop returns only after the body has shown the dialog and called quit.
    loop.exec();
    EXPECT_TRUE(shown);
    EXPECT_EQ(text, QStringLiteral("offen"));
    // The pending entry is shown as the text and then cleared.
    EXPECT_EQ(err().KVErrCount(), 0);
}

// A grid row shows its own entry also when errors arrive while the dialog
// is open (a host's event reporting through KVErr meanwhile).
TEST_F(ErrorDialog, GridRowsKeepTheirEntriesWhenErrorsArriveWhileOpen) {
    // An entry added while the dialog is open is logged but gets no grid row: the grid keeps its
    // two rows, and row 1 still shows "alt".
    err().KVErr(QStringLiteral("alt"));
    QString clicked;
    withDialog(
        [&](frmErroroutput& d) {
            err().KVErr(QStringLiteral("während des Dialogs"));
            QTest::mouseClick(d.button(3), Qt::LeftButton);
            // A failing ASSERT only leaves this lambda; withDialog then closes the still-visible
            // dialog, so the test does not hang.
            ASSERT_EQ(d.grid()->rowCount(), 2);
            clickRow(d, 1);
            clicked = d.textBox()->toPlainText();
            QTest::keyClick(focusIn(d), Qt::Key_Return);
        },
        [&] { return err().KVErrShow(QStringLiteral("neu")); });
    EXPECT_EQ(clicked, QStringLiteral("alt\n"));
    EXPECT_EQ(logLines().size(), 3) << "the late error is logged";
}

// The first write of a thread that fails adds the log note; when it fails
// for the error being shown, that error stays the dialog's text (the
// update wizard asks its questions without the details button).
TEST_F(ErrorDialog, ShownErrorStaysTheTextWhenTheLogCannotBeWritten) {
    // The log points into a folder that does not exist, so writing fails for each case. Grid row 1
    // holds the log note, while the text box keeps the shown error. The question case offers no
    // details, and the component errors case passes the records directly instead of wrapped in a
    // variant.
    KVHCore::KVComponentErrors records;
    records.add(KVHCore::KVSeverityError, kv::componentError(4200), QStringLiteral("KVBSetting"),
                QStringLiteral("Einstellung fehlt"));
    const QString question = QStringLiteral("Soll die Datenbank aktualisiert werden?");
    struct Case {
        const char* what;
        std::function<int()> call;
        QString text;
        int answer;
    } cases[] = {
        {"question",
         [&] {
             return err().KVErrShow(question, int32_t(ERR_QUESTION), kv::Variant::missing(), int32_t(kv::vbYesNo),
                                    QStringLiteral("Datenbank Update"), false);
         },
         question, kv::vbYes},
        {"component errors", [&] { return err().KVComponentErrShow(records); }, QStringLiteral("Einstellung fehlt"),
         kv::vbOK},
    };
    for (const auto& c : cases) {
        err().KVErrInitLogging(m_dir.file(QStringLiteral("fehlt/KV.Log")), 0, OPEN_APPEND);
        QString text, second;
        const int answer = withDialog(
            [&](frmErroroutput& d) {
                text = d.textBox()->toPlainText();
                second = cell(d, 1, 1);
                QTest::keyClick(focusIn(d), Qt::Key_Return);
            },
            c.call);
        EXPECT_EQ(text, c.text) << c.what;
        EXPECT_EQ(second, QStringLiteral("Logfile konnte nicht geschrieben werden")) << c.what;
        EXPECT_EQ(answer, c.answer) << c.what;
    }
}

// Should the dialog's owner go while the dialog is open, it takes the
// dialog with it: the call answers 0 and the list is cleared.
TEST_F(ErrorDialog, OwnerGoesWhileTheDialogIsOpen) {
    // The owner is made the active window, so the dialog is created as its child. The timer
    // deletes the owner while the modal dialog is up, instead of closing the dialog through
    // withDialog. KVErrShow must then return 0, leave the list empty and clear the dialogOpen
    // flag.
    QPointer<QWidget> owner = new QWidget;
    owner->show();
    QApplication::setActiveWindow(owner);
    bool childOfOwner = false;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<frmErroroutput*>(QApplication::activeModalWidget());
        childOfOwner = d && d->parentWidget() == owner;
        delete owner.data();
    });
    const int answer = err().KVErrShow(QStringLiteral("x"), kv::Variant::missing(), kv::Variant::missing(), 4);
    ASSERT_TRUE(owner.isNull());
    EXPECT_TRUE(childOfOwner) << "the dialog was the owner's child";
    EXPECT_EQ(answer, 0);
    EXPECT_FALSE(err().KVIsError());
    EXPECT_FALSE(threadState().dialogOpen);
}

// A KVError object that ends while the dialog is open leaves the pending
// errors to that dialog: no second, empty message box.
TEST_F(ErrorDialog, ObjectEndWhileTheDialogIsOpenShowsNothingMore) {
    // The scripted box records every plain message box, so an empty record shows that the ending
    // object left the pending errors to the open dialog.
    kv::ServiceScope<kv::ScriptedMessageBox> box;
    withDialog(
        [&](frmErroroutput& d) {
            auto ending = std::make_shared<KVError>();
            ending.reset();
            QTest::keyClick(focusIn(d), Qt::Key_Return);
        },
        [&] { return err().KVErrShow(QStringLiteral("offen")); });
    EXPECT_TRUE(box->shown().isEmpty());
}

// Without a collection nothing is copied; the dialog still shows what is
// listed, in the kind asked for.
TEST_F(ErrorDialog, ComponentErrorShowWithoutACollectionKeepsTheKind) {
    // A string is not a collection, so nothing is copied. The dialog shows the entry already
    // listed, under the caption of the kind passed, Hinweis for ERR_INFORMATION.
    err().KVErr(QStringLiteral("schon gesammelt"));
    kv::Variant notACollection{QStringLiteral("keine")};
    QString caption, text;
    const int answer = withDialog(
        [&](frmErroroutput& d) {
            caption = d.windowTitle();
            text = d.textBox()->toPlainText();
            QTest::keyClick(focusIn(d), Qt::Key_Return);
        },
        [&] { return err().KVComponentErrShow(notACollection, int32_t(ERR_INFORMATION)); });
    EXPECT_EQ(answer, kv::vbOK);
    EXPECT_EQ(caption, QStringLiteral("Hinweis"));
    EXPECT_EQ(text, QStringLiteral("schon gesammelt"));
}

// The text box breaks lines at word boundaries, and a word longer than a
// line anywhere; a text holding a run of more than 500 characters without a
// blank is broken anywhere, since looking for word boundaries along such a
// run at every line takes a time that grows with the square of its length
// (a message of 300,000 characters without blanks froze the dialog for
// seconds). Grid cells hold at most 1024 characters of their text (a cell
// shows fewer); the text box the whole text.
TEST_F(ErrorDialog, ALongTextWithoutBlanksIsBrokenAnywhere) {
    // words(n) puts a blank at every eighth character, so each run is 7 characters and never comes
    // near 500.
    const auto words = [](int length) {
        QString s(length, u'w');
        for (int i = 7; i < length; i += 8) s[i] = u' ';
        return s;
    };
    // The runs decide the wrap mode. 500 x's keep word wrapping, while 501 switch to anywhere.
    // "C:\Daten" plus 100 times "\Ordner" is 8 + 700 = 708 characters without a blank, so it also
    // switches. Ten runs of 400 separated by CR LF stay at word wrapping, since a line break ends
    // a run.
    struct Case {
        const char* name;
        QString text;
        QTextOption::WrapMode wrap;
    } cases[] = {
        {"words", QStringLiteral("Die Datei konnte nicht gelesen werden."), QTextOption::WrapAtWordBoundaryOrAnywhere},
        {"500 characters without a blank", QString(500, u'x'), QTextOption::WrapAtWordBoundaryOrAnywhere},
        {"501 characters without a blank", QString(501, u'x'), QTextOption::WrapAnywhere},
        {"a long run among words", words(100) + QString(20000, u'x') + words(100), QTextOption::WrapAnywhere},
        {"a long path", QStringLiteral("C:\\Daten") + QStringLiteral("\\Ordner").repeated(100),
         QTextOption::WrapAnywhere},
        {"20000 characters in words", words(20000), QTextOption::WrapAtWordBoundaryOrAnywhere},
        {"long runs split by line breaks", (QString(400, u'x') + QStringLiteral("\r\n")).repeated(10),
         QTextOption::WrapAtWordBoundaryOrAnywhere},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTextOption::WrapMode wrap = QTextOption::NoWrap;
        QString shown, gridMessage;
        withDialog(
            [&](frmErroroutput& d) {
                wrap = d.textBox()->wordWrapMode();
                shown = d.textBox()->toPlainText();
                gridMessage = cell(d, 0, 1);
                QTest::keyClick(focusIn(d), Qt::Key_Return);
            },
            [&] { return err().KVErrShow(c.text); });
        EXPECT_EQ(wrap, c.wrap);
        // The text box turns CR LF into a plain newline and otherwise shows the whole text.
        EXPECT_EQ(shown, QString(c.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        // left(1024) keeps shorter texts whole, so only texts over 1024 characters are cut in the
        // grid cell.
        EXPECT_EQ(gridMessage, c.text.left(1024));
    }

    // A row click shows the entry's long text by the same rule.
    kv::Err().set(kv::ComError(kv::componentError(5), QStringLiteral("KVBAdo"), QString(30000, u'y')));
    err().KVErr(QStringLiteral("kurz"));
    kv::Err().Clear();
    // Both start at NoWrap, so a row click that does not set a mode would fail the checks below.
    QTextOption::WrapMode first = QTextOption::NoWrap, clicked = QTextOption::NoWrap;
    QString description;
    withDialog(
        [&](frmErroroutput& d) {
            QTest::mouseClick(d.button(3), Qt::LeftButton);
            clickRow(d, 1);
            clicked = d.textBox()->wordWrapMode();
            description = cell(d, 1, 5);
            // Going back to row 0 must restore word wrapping: the mode follows each text shown,
            // not the last long one.
            clickRow(d, 0);
            first = d.textBox()->wordWrapMode();
            QTest::mouseClick(d.button(0), Qt::LeftButton);
        },
        [&] { return err().KVErrShow(QStringLiteral("neuester")); });
    EXPECT_EQ(clicked, QTextOption::WrapAnywhere);
    EXPECT_EQ(first, QTextOption::WrapAtWordBoundaryOrAnywhere);
    EXPECT_EQ(description, QString(1024, u'y'));
}
