// Runs the statements of `kvhost run` from the event loop.
//
// Each statement runs in its own turn of the event loop, and the next one is
// queued before it starts: when a statement opens a modal window (whose own
// event loop then runs), the following statements run inside that loop and
// can reach and close the window. A statement that merely pumps events
// (DoEvents, Wait) holds the script until it returns.
#include "host/Gallery.h"
#include "host/HostCall.h"
#include "host/Script.h"
#include "host/ScriptParser.h"

#include "platform/ComError.h"
#include "platform/Object.h"
#include "platform/Services.h"
#include "platform/forms/Form.h"
#include "platform/forms/ScriptHost.h"
#include "platform/forms/UserControl.h"

#include <QApplication>
#include <QEventLoop>
#include <QHash>
#include <QMenu>
#include <QMetaMethod>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

namespace kvhost::script {

namespace {

// ------------------------------------------------------------------ members

const QMetaObject* metaOf(const kv::Variant& v) {
    if (!v.isObject()) kv::raiseRuntime(kv::rt::ObjectRequired);
    if (!v.qobject()) kv::raiseRuntime(kv::rt::ObjectVariableNotSet);
    return v.qobject()->metaObject();
}

// The member a name stands for; empty is the default member.
QString memberOf(const QMetaObject* mo, const QString& name) {
    if (!name.isEmpty()) return name;
    const int ci = mo->indexOfClassInfo("DefaultMember");
    return ci >= 0 ? QString::fromLatin1(mo->classInfo(ci).value()) : QString();
}

bool hasProperty(const QMetaObject* mo, const QString& name) {
    for (int i = 0; i < mo->propertyCount(); ++i)
        if (name.compare(QLatin1String(mo->property(i).name()), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// The public methods of that name (slots count: late binding reaches them).
QVector<QMetaMethod> methodsNamed(const QMetaObject* mo, const QString& name) {
    QVector<QMetaMethod> found;
    for (int i = 0; i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        if (m.access() != QMetaMethod::Public) continue;
        if (m.methodType() != QMetaMethod::Method && m.methodType() != QMetaMethod::Slot) continue;
        if (name.compare(QLatin1String(m.name()), Qt::CaseInsensitive) == 0) found << m;
    }
    return found;
}

// A late-bound read. A property without parameters that is given arguments
// passes them on to the default member of its value, as Basic does for
// rs.Fields(0) or rs("Name").
kv::Variant get(const kv::Variant& target, const QString& name, QVector<kv::Variant>& args) {
    const QMetaObject* mo = metaOf(target);
    const QString member = memberOf(mo, name);
    if (!args.isEmpty() && !member.isEmpty() && methodsNamed(mo, member).isEmpty() && hasProperty(mo, member)) {
        const kv::Variant inner = kv::invoke(target.qobject(), member, kv::vbGet);
        return get(inner, QString(), args);
    }
    try {
        return kv::invoke(target.qobject(), name, kv::vbMethod, args);
    } catch (const kv::ComError& e) {
        // A form's controls are members of the form by their names
        // (f.Text1, f.Option1(2) for a member of an array).
        auto* form = qobject_cast<VB::Form*>(target.qobject());
        // The constituent controls of a user control are reached the same way
        // (folder.MSHFlexGrid1).
        auto* user = qobject_cast<VB::UserControl*>(target.qobject());
        if (e.number() != kv::rt::MemberNotSupported || (!form && !user) || name.isEmpty()) throw;
        if (user) {
            auto* part = user->findChild<VB::Control*>(name);
            if (!part || !args.isEmpty()) throw;
            return kv::Variant(kv::borrow(part));
        }
        QWidget* control = form->control(name);
        if (!control) throw;
        if (args.isEmpty()) return kv::Variant(kv::borrow(control));
        return kv::invoke(form->ControlArray(name), QString(), kv::vbGet, args);
    }
}

// Where a value is needed, an object gives its default member when that
// reads without arguments (a Field its Value); otherwise it stays itself.
kv::Variant valueOf(kv::Variant v) {
    for (int depth = 0; depth < 8 && v.isObject() && !v.isNothing(); ++depth) {
        const QMetaObject* mo = v.qobject()->metaObject();
        const QString member = memberOf(mo, QString());
        if (member.isEmpty()) break;
        bool readable = hasProperty(mo, member);
        for (const QMetaMethod& m : methodsNamed(mo, member)) readable = readable || m.parameterCount() == 0;
        if (!readable) break;
        v = kv::invoke(v.qobject(), QString(), kv::vbGet);
    }
    return v;
}

QString oneLine(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text.replace(QLatin1Char('\r'), QLatin1String("\\n"));
    return text;
}

// ------------------------------------------------------------------ events

// Prints each signal of one object as "name.Event(arg, ...)". The slots are
// made up at run time: slot k of this object stands for signal k.
class EventTracer : public QObject {
public:
    EventTracer(QObject* source, QString name, QTextStream& out) : m_name(std::move(name)), m_out(out) {
        const QMetaObject* mo = source->metaObject();
        const int offset = QObject::staticMetaObject.methodCount();
        // A control's events, not the signals of the Qt classes beneath it.
        const QStringList events = VB::EventTracer::eventNames(source);
        for (int i = offset; i < mo->methodCount(); ++i) {
            const QMetaMethod m = mo->method(i);
            if (m.methodType() != QMetaMethod::Signal || !events.contains(QString::fromLatin1(m.name()))) continue;
            m_signals << m;
            QMetaObject::connect(source, i, this, offset + int(m_signals.size()) - 1, Qt::DirectConnection);
        }
    }

    int qt_metacall(QMetaObject::Call call, int id, void** argv) override {
        id = QObject::qt_metacall(call, id, argv);
        if (id < 0 || call != QMetaObject::InvokeMetaMethod) return id;
        if (id < m_signals.size()) print(m_signals[id], argv);
        return -1;
    }

private:
    void print(const QMetaMethod& signal, void** argv) {
        QStringList args;
        for (int i = 0; i < signal.parameterCount(); ++i) {
            QMetaType type = signal.parameterMetaType(i);
            if (!type.isValid()) {
                QByteArray typeName = signal.parameterTypeName(i);
                if (typeName.endsWith('&')) typeName.chop(1);
                type = QMetaType::fromName(typeName);
            }
            try {
                args << (type.isValid() ? displayValue(kv::variantFromMeta(type, argv[i + 1])) : QStringLiteral("?"));
            } catch (const std::exception&) {
                args << QStringLiteral("?");
            }
        }
        m_out << m_name << '.' << signal.name() << '(' << args.join(QLatin1String(", ")) << ')' << Qt::endl;
    }

    QString m_name;
    QTextStream& m_out;
    QVector<QMetaMethod> m_signals;
};

// ------------------------------------------------------------------ message box

// Prints each box and answers it with the script's last `Answer`, when the
// box has that button, else with its default button.
class ScriptMessageBox : public kv::MessageBoxService {
public:
    ScriptMessageBox(QTextStream& out, const int& answer) : m_out(out), m_answer(answer) {}
    int show(const QString& prompt, int style, const QString& title) override {
        m_out << "MsgBox: " << (title.isEmpty() ? kv::applicationTitle() : title) << ": " << oneLine(prompt)
              << Qt::endl;
        return kv::msgBoxButtons(style).contains(m_answer) ? m_answer : kv::msgBoxDefaultAnswer(style);
    }

private:
    QTextStream& m_out;
    const int& m_answer;
};

}  // namespace

// ------------------------------------------------------------------ runner

class Runner : public QObject {
public:
    Runner(std::vector<Statement> statements, QTextStream& out, QTextStream& err)
        : m_statements(std::move(statements)), m_out(out), m_err(err) {}

    int run() {
        kv::ServiceScope<ScriptMessageBox> box(m_out, m_answer);
        // PopupMenu leaves its menu open, for a following Menu statement.
        const bool popupsWaited = VB::popupMenusWait();
        VB::setPopupMenusWait(false);
        QEventLoop loop;
        m_loop = &loop;
        schedule(0);
        loop.exec();
        m_loop = nullptr;
        VB::setPopupMenusWait(popupsWaited);
        return m_exitCode;
    }

    QTextStream& out() { return m_out; }

    kv::Variant eval(const ExprPtr& e) {
        if (!e) return kv::Variant::missing();
        switch (e->kind) {
        case Expr::Literal: return e->value;
        case Expr::Name: return variable(e->name);
        case Expr::Paren: return eval(e->base);
        case Expr::Function: {
            QVector<kv::Variant> args = evalArgs(e->args);
            return findFunction(e->name)->call(args);
        }
        case Expr::Chain: return evalSteps(*e, e->steps.size());
        }
        return kv::Variant();
    }

    // A value where the script needs one (Print, Let).
    kv::Variant evalValue(const ExprPtr& e) { return valueOf(eval(e)); }

    void assign(const ExprPtr& target, const kv::Variant& value, kv::CallType type) {
        if (type == kv::vbSet && !value.isObject()) kv::raiseRuntime(kv::rt::ObjectRequired);
        if (target->kind == Expr::Name) {
            setVariable(target->name, value);
            return;
        }
        // holder.Member(args) = value
        const kv::Variant holder = evalSteps(*target, target->steps.size() - 1);
        const Step& last = target->steps.back();
        QVector<kv::Variant> args = evalArgs(last.args);
        QVector<kv::Variant> withValue = args;
        withValue << value;
        try {
            metaOf(holder);
            kv::invoke(holder.qobject(), last.name, type, withValue);
        } catch (const kv::ComError& e) {
            if (e.number() != kv::rt::MemberNotSupported) throw;
            // The member cannot be assigned: assign the default member of
            // what it returns (rs("Name") = value sets the field's Value).
            const kv::Variant inner = get(holder, last.name, args);
            if (!inner.isObject() || inner.isNothing()) throw;
            kv::invoke(inner.qobject(), QString(), type, {value});
        }
        writeBack(last.args, args);
    }

    void call(const ExprPtr& chain) { evalSteps(*chain, chain->steps.size()); }

    void trace(const ExprPtr& name) {
        const kv::Variant v = eval(name);
        metaOf(v);
        // Tracing an object twice under one name prints its events once.
        const auto key = std::make_pair(v.qobject(), foldName(name->name));
        if (m_traced.contains(key)) return;
        m_traced << key;
        m_tracers.push_back(std::make_unique<EventTracer>(v.qobject(), name->name, m_out));
    }

    void setResumeNext(bool on) { m_resumeNext = on; }
    void setAnswer(int answer) { m_answer = answer; }

private:
    void schedule(int ms) { QTimer::singleShot(ms, this, [this] { step(); }); }

    void step() {
        // Inside a statement that pumps events the script waits, unless a
        // modal window opened: the next statements are meant for it.
        QWidget* modal = QApplication::activeModalWidget();
        if (m_depth > 0 && !modal) {
            schedule(10);
            return;
        }
        // The statements after one that showed the host form or opened a
        // modal window address it once it is active (Screen.ActiveForm,
        // focus events); the window system may take a moment.
        QWidget* shown = modal ? modal : (VB::hostForm().isVisible() ? &VB::hostForm() : nullptr);
        if (shown && shown != m_activated) {
            if (QApplication::activeWindow() != shown && m_activationWaits < 50) {
                if (m_activationWaits++ == 0) shown->activateWindow();
                schedule(10);
                return;
            }
            m_activated = shown;
            m_activationWaits = 0;
        }
        if (m_stop || m_next >= m_statements.size()) {
            finish();
            return;
        }
        const Statement& statement = m_statements[m_next++];
        schedule(0);
        ++m_depth;
        execute(statement);
        --m_depth;
    }

    void execute(const Statement& statement) {
        try {
            switch (statement.kind) {
            case Statement::Keyword: statement.command->run(*this, statement); break;
            case Statement::Let: assign(statement.target, evalValue(statement.value), kv::vbLet); break;
            case Statement::Set: assign(statement.target, eval(statement.value), kv::vbSet); break;
            case Statement::Call: call(statement.target); break;
            }
        } catch (const std::exception& e) {
            const kv::ComError error = comErrorOf(e);
            kv::Err().set(error);
            if (m_resumeNext) {
                m_out << error.toDisplayString() << Qt::endl;
            } else {
                m_out.flush();
                m_err << error.toDisplayString() << Qt::endl;
                m_exitCode = 1;
                m_stop = true;
            }
        }
    }

    void finish() {
        if (m_finished) return;
        if (m_depth > 0) {
            // The script ended with a modal window still open: close it so
            // the statement that opened it returns.
            if (QWidget* w = QApplication::activeModalWidget()) w->close();
            schedule(10);
            return;
        }
        m_finished = true;
        // Newest first, so that terminators run in the reverse order of
        // creation; the tracers outlive the objects to show their last events.
        for (auto it = m_order.crbegin(); it != m_order.crend(); ++it) m_variables[*it] = kv::Variant();
        m_variables.clear();
        // The host form belongs to the script: the next one starts with an
        // empty form, shown (controls that went with deleteLater included).
        VB::Form& form = VB::hostForm();
        for (QWidget* control : form.controls()) {
            form.removeControl(control);
            delete control;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_tracers.clear();
        m_traced.clear();
        m_out.flush();
        if (m_loop) m_loop->exit(m_exitCode);
    }

    kv::Variant evalSteps(const Expr& chain, size_t count) {
        kv::Variant current = eval(chain.base);
        for (size_t i = 0; i < count; ++i) {
            const Step& step = chain.steps[i];
            QVector<kv::Variant> args = evalArgs(step.args);
            current = get(current, step.name, args);
            writeBack(step.args, args);
        }
        return current;
    }

    QVector<kv::Variant> evalArgs(const std::vector<ExprPtr>& exprs) {
        QVector<kv::Variant> args;
        args.reserve(qsizetype(exprs.size()));
        for (const ExprPtr& e : exprs) args << eval(e);
        return args;
    }

    // A bare variable passed to a by-reference parameter takes the callee's
    // change; other arguments come back unchanged.
    void writeBack(const std::vector<ExprPtr>& exprs, const QVector<kv::Variant>& args) {
        for (size_t i = 0; i < exprs.size() && qsizetype(i) < args.size(); ++i)
            if (exprs[i] && exprs[i]->isBareName()) {
                const QString key = foldName(exprs[i]->name);
                if (!m_order.contains(key)) m_order << key;
                m_variables[key] = args[qsizetype(i)];
            }
    }

    // A variable, or the global object of that name while no variable has
    // taken it.
    kv::Variant variable(const QString& name) const {
        const QString key = foldName(name);
        if (const auto it = m_variables.constFind(key); it != m_variables.cend()) return *it;
        for (const Global& g : globals())
            if (key == foldName(QLatin1String(g.name))) return g.get();
        return kv::Variant();
    }

    void setVariable(const QString& name, const kv::Variant& value) {
        const QString key = foldName(name);
        m_order.removeAll(key);
        m_order << key;
        m_variables[key] = value;
    }

    std::vector<Statement> m_statements;
    QTextStream& m_out;
    QTextStream& m_err;
    QHash<QString, kv::Variant> m_variables;
    QStringList m_order;  // variables by their last assignment, oldest first
    std::vector<std::unique_ptr<EventTracer>> m_tracers;
    QSet<std::pair<QObject*, QString>> m_traced;
    QEventLoop* m_loop = nullptr;
    size_t m_next = 0;
    int m_depth = 0;
    QPointer<QWidget> m_activated;  // the last window waited for
    int m_activationWaits = 0;
    int m_answer = 0;
    int m_exitCode = 0;
    bool m_resumeNext = false;
    bool m_stop = false;
    bool m_finished = false;
};

// ------------------------------------------------------------------ statements

namespace {

void runPrint(Runner& r, const Statement& s) {
    r.out() << (s.args.empty() ? QString() : displayValue(r.evalValue(s.args[0]))) << Qt::endl;
}
void runTrace(Runner& r, const Statement& s) { r.trace(s.args[0]); }
void runResumeNext(Runner& r, const Statement&) { r.setResumeNext(true); }
void runGoTo0(Runner& r, const Statement&) { r.setResumeNext(false); }
void runAnswer(Runner& r, const Statement& s) { r.setAnswer(r.evalValue(s.args[0]).toLong()); }
void runDoEvents(Runner&, const Statement&) { kv::services().screen().doEvents(); }

void runWait(Runner& r, const Statement& s) {
    const int ms = r.evalValue(s.args[0]).toLong();
    if (ms < 0) kv::raiseRuntime(kv::rt::InvalidProcedureCall);
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The keys reach the focused control before the next statement runs, so
// that it sees what they did; the second argument (wait) changes nothing.
void runSendKeys(Runner& r, const Statement& s) {
    if (s.args.size() > 1 && s.args[1]) r.evalValue(s.args[1]);
    kv::services().keys().send(r.evalValue(s.args[0]).toString(), true);
}

// A control made by CreateObject is placed on the host form.
kv::Variant createObject(const QVector<kv::Variant>& args) {
    return kv::Variant(VB::createAndPlace(valueOf(args[0]).toString()));
}

QWidget* controlOf(Runner& r, const ExprPtr& e) {
    const kv::Variant v = r.eval(e);
    metaOf(v);
    auto* control = qobject_cast<QWidget*>(v.qobject());
    if (!control) kv::raiseRuntime(kv::rt::TypeMismatch);
    return control;
}

// Click x [, px, py]: a mouse click at the control's centre or at a point
// inside it (pixels).
void runMouse(Runner& r, const Statement& s, void (*press)(QWidget*, std::optional<QPoint>)) {
    QWidget* control = controlOf(r, s.args[0]);
    std::optional<QPoint> at;
    if (s.args.size() == 2) kv::raiseRuntime(kv::rt::ArgumentNotOptional);
    if (s.args.size() == 3) at = QPoint(r.evalValue(s.args[1]).toLong(), r.evalValue(s.args[2]).toLong());
    // The focus moves before the button goes down, as the window system
    // does it for a user's click: to the widget under the point or the
    // nearest of its parents that takes focus by clicks.
    if (control->isVisible() && control->isEnabled()) {
        const QPoint point = at.value_or(control->rect().center());
        QWidget* w = control->childAt(point);
        for (w = w ? w : control; w && !w->isWindow(); w = w->parentWidget())
            if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus)) {
                w->setFocus(Qt::MouseFocusReason);
                break;
            }
    }
    press(control, at);
}
void runClick(Runner& r, const Statement& s) { runMouse(r, s, VB::click); }
void runDblClick(Runner& r, const Statement& s) { runMouse(r, s, VB::doubleClick); }
void runRightClick(Runner& r, const Statement& s) { runMouse(r, s, VB::rightClick); }

// Menu "Caption": picks that item of the open popup menu.
void runMenu(Runner& r, const Statement& s) {
    const QString caption = r.evalValue(s.args[0]).toString();
    if (!VB::openPopupMenu() || !VB::pickPopupMenuItem(caption)) kv::raiseRuntime(kv::rt::InvalidProcedureCall);
}

}  // namespace

const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {"Print", 0, 1, false, runPrint},
        {"Trace", 1, 1, true, runTrace},
        {"On Error Resume Next", 0, 0, false, runResumeNext},
        {"On Error GoTo 0", 0, 0, false, runGoTo0},
        {"Answer", 1, 1, false, runAnswer},
        {"Wait", 1, 1, false, runWait},
        {"DoEvents", 0, 0, false, runDoEvents},
        {"SendKeys", 1, 2, false, runSendKeys},
        {"Click", 1, 3, false, runClick},
        {"DblClick", 1, 3, false, runDblClick},
        {"RightClick", 1, 3, false, runRightClick},
        {"Menu", 1, 1, false, runMenu},
    };
    return table;
}

const std::vector<Function>& functions() {
    static const std::vector<Function> table = {
        {"CreateObject", 1, 1, createObject},
    };
    return table;
}

const std::vector<Global>& globals() {
    static const std::vector<Global> table = {
        {"Screen", [] { return kv::Variant(kv::borrow(&VB::screen())); }},
        // The connect string of the demo database (made on first use).
        {"DemoDatabase", [] { return kv::Variant(demoConnectString()); }},
    };
    return table;
}

const Function* findFunction(const QString& name) {
    for (const Function& f : functions())
        if (name.compare(QLatin1String(f.name), Qt::CaseInsensitive) == 0) return &f;
    return nullptr;
}

}  // namespace kvhost::script

namespace kvhost {

int runScript(const QString& source, QTextStream& out, QTextStream& err) {
    std::vector<script::Statement> statements;
    try {
        statements = script::parse(source);
    } catch (const script::SyntaxError& e) {
        err << e.message() << Qt::endl;
        return 2;
    }
    script::Runner runner(std::move(statements), out, err);
    return runner.run();
}

}  // namespace kvhost
