// Forms: life cycle, Default and Cancel buttons, Controls, control arrays,
// modal forms answered by the test helper.
#include "platform/forms/Form.h"
#include "platform/forms/Font.h"
#include "platform/forms/IntrinsicControls.h"
#include "platform/forms/UserControl.h"
#include "platform/object/Object.h"
#include "platform/services/Services.h"
#include "support/ModalHelper.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include "FormsTestSupport.h"

#include <gtest/gtest.h>

// A user control whose Tag means something of its own, and one built on it.
class TaggedBox : public VB::UserControl {
    Q_OBJECT
    Q_PROPERTY(QString Tag READ Tag)
public:
    QString Tag() const { return QStringLiteral("eigenes Tag"); }
};

class WiderTaggedBox : public TaggedBox {
    Q_OBJECT
    Q_PROPERTY(int Breite READ Breite)
public:
    int Breite() const { return 2; }
};

namespace {

void activate(QWidget* w) {
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
}

TEST(FormLifeCycle, LoadOnceThenQueryUnloadAndUnloadMayCancel) {
    VB::Form form;
    QStringList events;
    short cancelQuery = 1, cancelUnload = 0;
    QObject::connect(&form, &VB::Form::Load, [&] { events << "Load"; });
    QObject::connect(&form, &VB::Form::QueryUnload, [&](short& cancel, short mode) {
        events << QStringLiteral("QueryUnload %1").arg(mode);
        cancel = cancelQuery;
    });
    QObject::connect(&form, &VB::Form::Unload, [&](short& cancel) {
        events << "Unload";
        cancel = cancelUnload;
    });
    form.Show();
    form.Hide();
    form.Show();
    EXPECT_EQ(events, QStringList{"Load"});

    EXPECT_FALSE(VB::Unload(form));  // QueryUnload cancels
    EXPECT_TRUE(form.isVisible());
    cancelQuery = 0;
    cancelUnload = 1;
    EXPECT_FALSE(VB::Unload(form));  // Unload cancels
    EXPECT_TRUE(form.isLoaded());
    EXPECT_EQ(events, (QStringList{"Load", "QueryUnload 1", "QueryUnload 1", "Unload"}));

    // The close box: UnloadMode 0, cancelled the same way.
    events.clear();
    cancelUnload = 0;
    cancelQuery = 1;
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    cancelQuery = 0;
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.isLoaded());
    EXPECT_EQ(events, (QStringList{"QueryUnload 0", "QueryUnload 0", "Unload"}));
    EXPECT_FALSE(VB::forms().contains(&form));
}

TEST(FormLifeCycle, StartsCentredOnItsOwnerOrTheScreen) {
    VB::Form owner;
    owner.setGeometry(100, 80, 600, 400);
    owner.Show();
    VB::Form child;
    child.resize(200, 100);
    child.setStartUpPosition(VB::vbStartUpOwner);
    child.Show(kv::Variant(VB::vbModeless), kv::Variant(kv::borrow(&owner)));
    EXPECT_LE((child.frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 2);
    VB::Form centred;
    centred.resize(200, 100);
    centred.setStartUpPosition(VB::vbStartUpScreen);
    centred.Show();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((centred.frameGeometry().center() - screen.center()).manhattanLength(), 2);
    EXPECT_COM_ERROR(centred.setStartUpPosition(4), 380);
}

TEST(FormLifeCycle, ActivateAndDeactivateBetweenForms) {
    VB::Form one, two;
    QStringList events;
    QObject::connect(&one, &VB::Form::Activate, [&] { events << "one Activate"; });
    QObject::connect(&one, &VB::Form::Deactivate, [&] { events << "one Deactivate"; });
    QObject::connect(&two, &VB::Form::Activate, [&] { events << "two Activate"; });
    one.Show();
    activate(&one);
    two.Show();
    activate(&two);
    EXPECT_EQ(events, (QStringList{"one Activate", "one Deactivate", "two Activate"}));
    EXPECT_EQ(VB::screen().ActiveForm(), &two);
}

// A reference held by a caller outlives a form that deletes itself on
// Unload, or a control unloaded at run time: a call on it raises, never
// reaching the deleted object.
TEST(FormLifeCycle, AHeldReferenceToAnObjectThatWentAwayRaises) {
    struct Case {
        const char* name;
        std::function<kv::Variant(QPointer<VB::Form>&)> hold;  // what the caller keeps
        std::function<void(VB::Form&)> end;                    // how it goes away
    };
    const std::vector<Case> cases{
        {"the active form, unloaded by its own button",
         [](QPointer<VB::Form>& form) {
             auto* cancel = form->create<VB::CommandButton>("cmdCancel");
             cancel->setGeometry(10, 10, 80, 26);
             QObject::connect(cancel, &VB::Control::Click, form, [f = form.data()] { VB::Unload(*f); });
             QObject::connect(form, &VB::Form::Unload, form, [f = form.data()](short&) { f->deleteLater(); });
             form->Show();
             activate(form);
             return kv::getProperty(&VB::screen(), "ActiveForm");
         },
         [](VB::Form& form) {
             QTest::mouseClick(form.control("cmdCancel")->findChild<QPushButton*>(), Qt::LeftButton);
         }},
        {"a form deleted at once", [](QPointer<VB::Form>& form) { return kv::Variant(kv::borrow(form.data())); },
         [](VB::Form& form) { delete &form; }},
        {"a control loaded at run time and unloaded",
         [](QPointer<VB::Form>& form) {
             form->create<VB::TextBox>("txtPos", nullptr, 0);
             form->loadControl("txtPos", 1);
             return kv::callMethod(form->ControlArray("txtPos"), "Item", {kv::Variant(1)});
         },
         [](VB::Form& form) { form.unloadControl("txtPos", 1); }},
        {"a control of a deleted form",
         [](QPointer<VB::Form>& form) { return kv::Variant(kv::borrow(form->create<VB::TextBox>("Text1"))); },
         [](VB::Form& form) { form.deleteLater(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<VB::Form> form = new VB::Form;
        const kv::Variant held = c.hold(form);
        ASSERT_TRUE(held.isObject() && held.qobject());
        const kv::ObjectRef ref = held.object();
        EXPECT_TRUE(kv::isAlive(ref));
        EXPECT_FALSE(kv::getProperty(held.qobject(), "Name").toString().isEmpty());
        c.end(*form);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(kv::isAlive(ref));
        EXPECT_COM_ERROR(kv::getProperty(held.qobject(), "Name"), kv::RPC_E_DISCONNECTED);
        EXPECT_COM_ERROR(held.typeName(), kv::RPC_E_DISCONNECTED);
        EXPECT_FALSE(held.isNothing());
        delete form.data();
    }
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        text = form.create<VB::TextBox>("Text1");
        ok = form.create<VB::CommandButton>("cmdOK");
        cancel = form.create<VB::CommandButton>("cmdCancel");
        text->setGeometry(10, 10, 100, 24);
        ok->setGeometry(10, 40, 80, 26);
        cancel->setGeometry(100, 40, 80, 26);
        ok->setCaption("OK");
        cancel->setCaption("Abbrechen");
        ok->setDefault(true);
        cancel->setCancel(true);
        QObject::connect(ok, &VB::Control::Click, [this] {
            clicks << "OK " + text->Text();
            if (form.windowModality() != Qt::NonModal) form.Hide();
        });
        QObject::connect(cancel, &VB::Control::Click, [this] {
            clicks << "Cancel";
            VB::Unload(form);
        });
    }
    VB::Form form;
    VB::TextBox* text = nullptr;
    VB::CommandButton* ok = nullptr;
    VB::CommandButton* cancel = nullptr;
    QStringList clicks;
};

TEST_F(DialogTest, EnterClicksTheDefaultAndEscapeTheCancelButton) {
    form.Show();
    activate(&form);
    text->SetFocus();
    QTest::keyClicks(QApplication::focusWidget(), "abc");
    QStringList lost;
    QObject::connect(text, &VB::Control::LostFocus, [&] { lost << "LostFocus"; });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(clicks, QStringList{"OK abc"});
    EXPECT_EQ(lost, QStringList{"LostFocus"});  // the focus went to the button first
    text->SetFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(clicks, (QStringList{"OK abc", "Cancel"}));
    EXPECT_FALSE(form.isLoaded());
}

TEST_F(DialogTest, OnlyOneDefaultButton) {
    cancel->setDefault(true);
    EXPECT_FALSE(ok->Default());
    EXPECT_TRUE(cancel->Default());
}

TEST_F(DialogTest, ModalFormAnsweredByTheHelper) {
    kvtest::onNextModal([](QWidget* modal) {
        kvtest::typeInto(modal, "Text1", "Müller");
        kvtest::clickControl(modal, "cmdOK");
    });
    form.Show(VB::vbModal);  // returns when OK hides the form
    EXPECT_FALSE(kvtest::modalPending());
    EXPECT_EQ(clicks, QStringList{"OK Müller"});
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.isLoaded());

    kvtest::cancelNextModal();  // the close box
    form.Show(VB::vbModal);
    EXPECT_FALSE(form.isLoaded());
}

TEST_F(DialogTest, ShowingAVisibleFormModallyFails) {
    form.Show();
    EXPECT_COM_ERROR(form.Show(VB::vbModal), 400);
}

TEST(ModalHelper, AnswersARealMessageBox) {
    kv::ServiceScope<kv::QtMessageBox> box;
    kvtest::answerNextMessageBox(kv::vbNo);
    EXPECT_EQ(kv::MsgBox("Änderungen speichern?", kv::vbYesNoCancel | kv::vbQuestion), kv::vbNo);
    kvtest::cancelNextModal();
    EXPECT_EQ(kv::MsgBox("Änderungen speichern?", kv::vbYesNoCancel), kv::vbCancel);
}

TEST(FormControls, CreationOrderTypeTestAndAddByProgId) {
    VB::Form form;
    form.create<VB::Label>("Label1");
    form.create<VB::TextBox>("Text1");
    auto* controls = static_cast<VB::ControlsCollection*>(form.Controls());
    QObject* added = controls->Add("VB.CheckBox", "Check1");
    ASSERT_TRUE(added);
    QStringList names, types;
    for (int i = 0; i < controls->Count(); ++i) {
        names << controls->Item(kv::Variant(i))->objectName();
        types << VB::typeName(controls->Item(kv::Variant(i)));
    }
    EXPECT_EQ(names, (QStringList{"Label1", "Text1", "Check1"}));
    EXPECT_EQ(types, (QStringList{"Label", "TextBox", "CheckBox"}));
    EXPECT_TRUE(VB::typeOfIs(added, "checkbox"));
    EXPECT_TRUE(VB::typeOfIs(added, "Control"));
    EXPECT_FALSE(VB::typeOfIs(added, "TextBox"));
    EXPECT_FALSE(static_cast<VB::Control*>(added)->Visible());  // Add makes it hidden
    EXPECT_EQ(controls->Item(kv::Variant(QStringLiteral("check1"))), added);

    EXPECT_COM_ERROR(controls->Add("VB.TextBox", "Text1"), 727);
    EXPECT_COM_ERROR(controls->Add("VB.NoSuchControl", "X1"), 711);
    EXPECT_COM_ERROR(controls->Item(kv::Variant(QStringLiteral("Nope"))), 730);
    EXPECT_COM_ERROR(controls->Remove(kv::Variant(QStringLiteral("Text1"))), 365);
    controls->Remove(kv::Variant(QStringLiteral("Check1")));
    EXPECT_EQ(controls->Count(), 2);
}

TEST(FormControls, ControlArraysLoadAndUnloadMembers) {
    VB::Form form;
    auto* first = form.create<VB::TextBox>("txtPos", nullptr, 0);
    first->setText("Vorlage");
    first->setMaxLength(10);
    first->setGeometry(5, 5, 90, 22);
    auto* loaded = qobject_cast<VB::TextBox*>(form.loadControl("txtPos", 3));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->arrayIndex(), 3);
    EXPECT_EQ(loaded->Text(), "Vorlage");
    EXPECT_EQ(loaded->MaxLength(), 10);
    EXPECT_FALSE(loaded->Visible());
    EXPECT_EQ(loaded->geometry(), first->geometry());

    auto* array = qobject_cast<VB::ControlArray*>(form.ControlArray("txtPos"));
    ASSERT_TRUE(array);
    EXPECT_EQ(array->Count(), 2);
    EXPECT_EQ(array->LBound(), 0);
    EXPECT_EQ(array->UBound(), 3);
    EXPECT_EQ(array->Item(3), loaded);
    EXPECT_COM_ERROR(array->Item(2), 340);

    EXPECT_COM_ERROR(form.loadControl("txtPos", 3), 360);
    EXPECT_COM_ERROR(form.unloadControl("txtPos", 0), 362);
    form.create<VB::Label>("Label1");
    EXPECT_COM_ERROR(form.loadControl("Label1", 1), 343);
    form.unloadControl("txtPos", 3);
    EXPECT_EQ(array->Count(), 1);
    EXPECT_COM_ERROR(form.unloadControl("txtPos", 3), 340);
}

TEST(FormControls, AddAndItemLateBound) {
    VB::Form form;
    auto* frame = form.create<VB::Frame>("Frame1");
    QObject* controls = form.Controls();
    const kv::Variant added = kv::callMethod(controls, "Add", {kv::Variant(QStringLiteral("VB.Label")),
                                                              kv::Variant(QStringLiteral("lblInfo")),
                                                              kv::Variant(kv::borrow(frame))});
    ASSERT_TRUE(added.qobject());
    EXPECT_TRUE(frame->isAncestorOf(static_cast<QWidget*>(added.qobject())));
    EXPECT_EQ(kv::getProperty(controls, "Count").toLong(), 2);
    kv::setProperty(added.qobject(), "Caption", kv::Variant(QStringLiteral("Hinweis")));
    EXPECT_EQ(kv::invoke(controls, QString(), kv::vbGet, {kv::Variant(QStringLiteral("lblInfo"))})
                  .qobject()
                  ->property("Caption")
                  .toString(),
              "Hinweis");
}

TEST(FormControls, LateBoundFromTheClassRegistry) {
    // Every intrinsic control is creatable by its ProgID and answers its Name.
    for (const char* progId : {"VB.TextBox", "VB.Label", "VB.CommandButton", "VB.CheckBox", "VB.OptionButton",
                               "VB.Frame", "VB.PictureBox", "VB.Image", "VB.Shape", "VB.Line", "VB.Timer",
                               "VB.ListBox", "VB.ComboBox"}) {
        SCOPED_TRACE(progId);
        kv::ObjectRef o = kv::createObject(progId);
        ASSERT_TRUE(o);
        kv::setProperty(o.get(), "Name", kv::Variant(QStringLiteral("X1")));
        EXPECT_EQ(kv::getProperty(o.get(), "Name").toString(), "X1");
        kv::setProperty(o.get(), "Left", kv::Variant(300.0));
        EXPECT_EQ(kv::getProperty(o.get(), "Left").toDouble(), 300.0);  // 20 pixels at 15 twips
        EXPECT_EQ(VB::typeName(o.get()), QString::fromLatin1(progId).mid(3));
    }
}

TEST(FormControls, ListAndComboAnswerTheExtenderPropertiesThroughTheirExtender) {
    // Every intrinsic control answers the properties its container gives it,
    // on itself and on its Extender alike.
    VB::Form form;
    for (const char* progId :
         {"VB.TextBox", "VB.Label", "VB.CommandButton", "VB.CheckBox", "VB.OptionButton", "VB.Frame", "VB.PictureBox",
          "VB.Image", "VB.Shape", "VB.Line", "VB.Timer", "VB.ListBox", "VB.ComboBox"}) {
        SCOPED_TRACE(progId);
        kv::ObjectRef o = kv::createObject(progId);
        auto* w = qobject_cast<QWidget*>(o.get());
        ASSERT_TRUE(w);
        w->setParent(&form);
        struct Case {
            const char* name;
            kv::Variant value;
        };
        const Case cases[] = {{"Name", QStringLiteral("lst1")},   {"Left", 300.0},  {"Top", 150.0},
                              {"Width", 1500.0},                  {"Visible", false}, {"Enabled", false},
                              {"ToolTipText", QStringLiteral("Hilfe")}, {"Tag", QStringLiteral("x")}};
        for (const Case& c : cases) {
            kv::setProperty(w, c.name, c.value);
            EXPECT_EQ(kv::getProperty(w, c.name).toString(), c.value.toString()) << c.name;
        }
        EXPECT_EQ(w->objectName(), "lst1");
        EXPECT_EQ(w->geometry().topLeft(), QPoint(20, 10));
        EXPECT_EQ(w->width(), 100);
        // The timer's own Enabled starts and stops it.
        EXPECT_EQ(w->isEnabled(), QByteArray(progId) == "VB.Timer");
        EXPECT_EQ(w->toolTip(), "Hilfe");
        auto* font = qobject_cast<VB::Font*>(kv::getProperty(w, "Font").object().get());
        ASSERT_TRUE(font);
        font->setName(QStringLiteral("Arial"));
        font->setSize(12);
        EXPECT_EQ(w->font().pointSizeF(), 12);

        const kv::Variant extender = kv::getProperty(w, "Extender");
        ASSERT_TRUE(extender.isObject() && !extender.isNothing());
        for (const Case& c : cases) {
            if (QByteArray(progId) == "VB.Timer" && QByteArray(c.name) == "Enabled") continue;
            EXPECT_EQ(kv::getProperty(extender.object().get(), c.name).toString(), c.value.toString()) << c.name;
        }
        EXPECT_EQ(kv::getProperty(extender.object().get(), "Font").object().get(), font);
    }
    // A property a control's class declares comes before the extender's, in
    // the classes built on it too.
    VB::Form owner;
    for (VB::UserControl* box :
         {static_cast<VB::UserControl*>(new TaggedBox), static_cast<VB::UserControl*>(new WiderTaggedBox)}) {
        box->setParent(&owner);
        EXPECT_EQ(kv::getProperty(box, "Tag").toString(), "eigenes Tag") << box->metaObject()->className();
        EXPECT_TRUE(kv::getProperty(box->Extender(), "Tag").isEmpty());
    }
    // A combo's height follows its font.
    kv::ObjectRef combo = kv::createObject("VB.ComboBox");
    EXPECT_COM_ERROR(kv::setProperty(combo.get(), "Height", kv::Variant(900.0)), 450);
}

}  // namespace

#include "forms_form_test.moc"
