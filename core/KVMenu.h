#pragma once
// KVMenu: a host form's layer over the thread's classic menu and tool bar.
// Shows, hides, enables, disables, checks and renames bar items by item
// name or by text id (through the host's resource component), keeps a
// snapshot of the bar layout for the form, and puts the bar back to the
// thread's startup layout when the form releases its KVMenu.

#include "core/HeldObject.h"
#include "platform/controls/ActiveBar.h"

#include <QObject>

namespace KVHCore {

enum KVMenuProperty : int32_t { kvVisible = 0, kvEnabled = 1, kvChecked = 2, kvCaption = 3 };

class KVMenu : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool HasSavedMenu READ HasSavedMenu)

public:
    // Takes the thread's registered bar (which may be none yet).
    explicit KVMenu(QObject* parent = nullptr);
    // Puts the bar back to the startup layout and tells the basket manager;
    // never raises.
    ~KVMenu() override;

    // Registers the bar for instances made from now on (this one keeps its
    // own), creates the resource component when a ProgID is given, and
    // saves the default and startup layouts of this instance's bar.
    Q_INVOKABLE void Init(kv::ObjectRef& bar, const QString& progidresourcedll);
    Q_INVOKABLE void InitOnceAtProgramStart(kv::ObjectRef& bar, const QString& progidresourcedll,
                                            kv::ObjectRef& pSammelkorbManagerObj = noObject());
    Q_INVOKABLE void SaveStartupMenu();
    Q_INVOKABLE void LoadStartupMenu();
    Q_INVOKABLE void SaveDefaultMenu();
    Q_INVOKABLE void LoadDefaultMenu();
    bool HasSavedMenu() const;
    Q_INVOKABLE void LoadMenu();
    Q_INVOKABLE void MenuVisible(const kv::Variant& name);
    Q_INVOKABLE void MenuInvisible(const kv::Variant& name);
    Q_INVOKABLE void MenuEnabled(const kv::Variant& name);
    Q_INVOKABLE void MenuDisabled(const kv::Variant& name);
    Q_INVOKABLE void MenuChecked(const kv::Variant& name);
    Q_INVOKABLE void MenuUnChecked(const kv::Variant& name);
    Q_INVOKABLE void MenuCaption(const kv::Variant& name, const QString& caption);
    // The bar's tool of that name or text id; Nothing when anything fails.
    Q_INVOKABLE ActiveBarLibrary::Tool* Item(const kv::Variant& v) const;
    Q_INVOKABLE void SaveMenu();
    Q_INVOKABLE void WriteMenu(const QString& filename, const QString& band = QString());
    Q_INVOKABLE void ReadMenu(const QString& filename, const QString& band = QString());

    ActiveBarLibrary::ActiveBar* bar() const { return m_Bar.as<ActiveBarLibrary::ActiveBar>(); }
    const kv::Variant& savedLayout() const { return m_saved; }

private:
    ActiveBarLibrary::ActiveBar* requireBar() const;
    QString itemName(const kv::Variant& name) const;
    void SetMenuItemProperty(const kv::Variant& name, int what, const kv::Variant& value);
    void LocalizeBarDialogs();
    static ActiveBarLibrary::ActiveBar* asBar(const kv::ObjectRef& bar);

    HeldObject m_Bar;
    kv::Variant m_saved;
};

}  // namespace KVHCore
