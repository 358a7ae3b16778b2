// Controls.Add with every creatable control class the installed libraries
// register: each is placed as a working control that its form keeps; a class
// that is no control raises and places nothing.
#include "platform/forms/Form.h"
#include "platform/forms/IntrinsicControls.h"
#include "platform/object/ComError.h"
#include "platform/object/Object.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include "FormsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// The ProgIDs of every control class (a widget) in the registry, with every
// library on the search path loaded.
QStringList creatableControls() {
    kv::ClassRegistry& registry = kv::ClassRegistry::instance();
    registry.loadAllLibraries();
    QStringList progIds;
    for (const kv::ClassInfo& info : registry.classes())
        if (info.meta && info.meta->inherits(&QWidget::staticMetaObject)) progIds << info.progId;
    progIds.sort(Qt::CaseInsensitive);
    return progIds;
}

// Deletes whatever waits for the event loop (deleteLater), as the next
// statement of a script would see it.
void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool hasSignal(const QObject* object, const char* signature) {
    return object->metaObject()->indexOfSignal(QMetaObject::normalizedSignature(signature)) >= 0;
}

// Whether the widget or one inside it takes the focus with the Tab key.
bool takesTabFocus(QWidget* control) {
    QList<QWidget*> widgets = control->findChildren<QWidget*>();
    widgets.prepend(control);
    for (QWidget* w : widgets)
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(control->window()) && w->isEnabled()) return true;
    return false;
}

}  // namespace

TEST(ControlsAdd, TheRegistryHoldsTheControlsOfEveryLibrary) {
    // The table below runs over what the registry finds: the classes of the
    // libraries of this build must be among them, else it proves nothing.
    const QStringList progIds = creatableControls();
    for (const char* expected :
         {"VB.TextBox", "VB.Frame", "MSComCtl2.UpDown", "MSFlexGridLib.MSFlexGrid", "kvBasCtl.UpDownBox",
          "kvBasCtl.DateInput", "kvBasCtl.kvCombo", "kvBasCtl.kvSearchCombo", "kvBasCtl.Frame", "kvBasCtl.Keywords",
          "kvBasCtl.SNSearch", "kvBasCtl.SelectionFields", "KVFldg.FileDialogBox"})
        EXPECT_TRUE(progIds.contains(QString::fromLatin1(expected), Qt::CaseInsensitive)) << expected;
}

TEST(ControlsAdd, EveryCreatableControlClassIsPlacedAndWorks) {
    for (const QString& progId : creatableControls()) {
        SCOPED_TRACE(progId.toStdString());
        VB::Form form;
        auto* first = form.create<VB::TextBox>(QStringLiteral("txtErstes"));
        first->setGeometry(8, 8, 100, 24);
        QObject* controls = form.Controls();
        const int before = kv::getProperty(controls, QStringLiteral("Count")).toLong();

        kv::Variant added = kv::callMethod(controls, QStringLiteral("Add"), {progId, QStringLiteral("ctlNeu")});
        settle();
        // The form keeps the control: the reference Add returned still reaches it.
        QWidget* control = nullptr;
        try {
            control = qobject_cast<QWidget*>(added.qobject());
        } catch (const kv::ComError& e) {
            ADD_FAILURE() << "the added control is gone: " << e.what();
            continue;
        }
        ASSERT_TRUE(control);
        EXPECT_EQ(kv::getProperty(controls, QStringLiteral("Count")).toLong(), before + 1);
        EXPECT_EQ(kv::invoke(controls, QString(), kv::vbGet, {QStringLiteral("ctlNeu")}).qobject(), control);
        EXPECT_TRUE(form.isAncestorOf(control));

        // Properties and methods reach it late-bound, its own and its container's.
        EXPECT_EQ(kv::getProperty(control, QStringLiteral("Name")).toString(), "ctlNeu");
        EXPECT_FALSE(kv::getProperty(control, QStringLiteral("Visible")).toBool());
        kv::callMethod(control, QStringLiteral("Move"), {120.0, 600.0});
        EXPECT_EQ(kv::getProperty(control, QStringLiteral("Left")).toDouble(), 120.0);
        EXPECT_EQ(kv::getProperty(control, QStringLiteral("Top")).toDouble(), 600.0);
        kv::setProperty(control, QStringLiteral("Visible"), true);
        EXPECT_TRUE(kv::getProperty(control, QStringLiteral("Visible")).toBool());

        // Its events are raised: the Tab key from the text box brings the
        // focus to it (a control that takes the focus).
        form.Show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        first->SetFocus();
        settle();
        std::optional<QSignalSpy> gotFocus;
        if (hasSignal(control, "GotFocus()")) gotFocus.emplace(control, SIGNAL(GotFocus()));
        const bool focusable = takesTabFocus(control);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        settle();
        if (focusable) {
            EXPECT_TRUE(control == QApplication::focusWidget() || control->isAncestorOf(QApplication::focusWidget()));
            if (gotFocus) {
                EXPECT_EQ(gotFocus->count(), 1);
            }
        }
        form.Hide();

        // Remove ends it; a reference kept reads as disconnected.
        kv::callMethod(controls, QStringLiteral("Remove"), {QStringLiteral("ctlNeu")});
        EXPECT_EQ(kv::getProperty(controls, QStringLiteral("Count")).toLong(), before);
        EXPECT_COM_ERROR(added.object(), kv::RPC_E_DISCONNECTED);
    }
}

TEST(ControlsAdd, WhatIsNoControlRaisesAndPlacesNothing) {
    struct Case {
        const char* progId;
        const char* name;
        int error;
    };
    const Case cases[] = {
        {"Scripting.Dictionary", "dicNeu", 711},  // a class, but no control
        {"StdFont", "fntNeu", 711},
        {"VB.NoSuchControl", "ctlNeu", 711},  // no class
        {"kvBasCtl.NoSuchControl", "ctlNeu", 711},
        {"kvBasCtl.UpDownBox", "txtErstes", 727},  // the name is taken
        {"kvBasCtl.UpDownBox", "", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progId);
        VB::Form form;
        form.create<VB::TextBox>(QStringLiteral("txtErstes"));
        QObject* controls = form.Controls();
        EXPECT_COM_ERROR(kv::callMethod(controls, QStringLiteral("Add"),
                                        {QString::fromLatin1(c.progId), QString::fromLatin1(c.name)}),
                         c.error);
        settle();
        EXPECT_EQ(kv::getProperty(controls, QStringLiteral("Count")).toLong(), 1);
        EXPECT_EQ(form.client()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 1);
    }
}

TEST(ControlsAdd, ANewControlEndsWithItsLastReferenceUntilAContainerTakesIt) {
    for (const char* progId : {"VB.TextBox", "kvBasCtl.UpDownBox", "kvBasCtl.DateInput", "MSComCtl2.UpDown"}) {
        SCOPED_TRACE(progId);
        // Made and dropped: nothing is left behind.
        kv::ObjectRef loose = kv::createObject(QString::fromLatin1(progId));
        QPointer<QObject> watchLoose = loose.get();
        loose.reset();
        EXPECT_TRUE(watchLoose.isNull());

        // Given a parent: the parent keeps it, and a reference kept longer
        // than the parent knows it is gone.
        auto parent = std::make_unique<QWidget>();
        kv::ObjectRef placed = kv::createObject(QString::fromLatin1(progId));
        QPointer<QObject> watchPlaced = placed.get();
        qobject_cast<QWidget*>(placed.get())->setParent(parent.get());
        kv::Variant held(placed);
        placed.reset();
        ASSERT_FALSE(watchPlaced.isNull());
        EXPECT_TRUE(kv::isAlive(held.object()));
        parent.reset();
        EXPECT_TRUE(watchPlaced.isNull());
        EXPECT_COM_ERROR(held.object(), kv::RPC_E_DISCONNECTED);
    }
}
