// Runs the statements of `kvhost run` from the event loop.
//
// Each statement runs in its own turn of the event loop, and the next one is
// queued before it starts: when a statement opens a modal window (whose own
// event loop then runs), the following statements run inside that loop and
// can reach and close the window. A statement that merely pumps events
// (DoEvents, Wait) holds the script until it returns, and so does one that
// shows a window of its work while it works (the package runner's progress
// window, marked by the property "kvShowsWork"): its call returns once the
// work is done.
#include "host/ScriptRuntime.h"

#include "host/HostCall.h"
#include "host/Operators.h"
#include "host/ScriptBuiltins.h"

#include "platform/forms/Form.h"
#include "platform/forms/ScriptHost.h"
#include "platform/forms/UserControl.h"
#include "platform/object/ComError.h"
#include "platform/object/Members.h"
#include "platform/object/Object.h"
#include "platform/object/Runtime.h"
#include "platform/services/Services.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QHash>
#include <QMenu>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

namespace kvhost::script {

namespace {

// The note of the running statement.
QString& errorNote() {
    static QString note;
    return note;
}

}  // namespace

void note(const QString& text) {
    if (errorNote().isEmpty()) errorNote() = text;
}

const QMetaObject* metaOf(const kv::Variant& v) {
    if (!v.isObject()) kv::raiseRuntime(kv::rt::ObjectRequired);
    if (!v.qobject()) kv::raiseRuntime(kv::rt::ObjectVariableNotSet);
    return v.qobject()->metaObject();
}

namespace {

// ------------------------------------------------------------------ members

// A late-bound read. A property without parameters that is given arguments
// passes them on to the default member of its value, as Basic does for
// rs.Fields(0) or rs("Name").
kv::Variant get(const kv::Variant& target, const QString& name, QVector<kv::Variant>& args) {
    const QMetaObject* mo = metaOf(target);
    if (!args.isEmpty() && kv::takesNoArguments(mo, name)) {
        const kv::Variant inner = kv::invoke(target.qobject(), name, kv::vbGet);
        if (inner.isArray()) return kv::arrayElement(*inner.arrayData(), args);
        return get(inner, QString(), args);
    }
    try {
        return kv::invoke(target.qobject(), name, kv::vbMethod, args);
    } catch (const kv::ComError& e) {
        if (isConversionError(e.number()))
            note(argumentAtFault(target.qobject(), name.isEmpty() ? kv::defaultMemberName(mo) : name, args));
        // A form's controls are members of the form by their names
        // (f.Text1, f.Option1(2) for a member of an array).
        auto* form = qobject_cast<VB::Form*>(target.qobject());
        // The constituent controls of a user control are reached the same way
        // (folder.MSHFlexGrid1).
        auto* user = qobject_cast<VB::UserControl*>(target.qobject());
        const auto unsupported = [&] {
            if (e.number() == kv::rt::MemberNotSupported)
                note(QStringLiteral("member %1 of %2")
                         .arg(name.isEmpty() ? QStringLiteral("(default)") : name, target.typeName()));
            throw;
        };
        auto* window = qobject_cast<QWidget*>(target.qobject());
        if (!form && !user && window && window->isWindow() && !name.isEmpty() && args.isEmpty() &&
            e.number() == kv::rt::MemberNotSupported) {
            if (auto* part = window->findChild<QWidget*>(name)) return kv::Variant(kv::borrow(part));
        }
        if (e.number() != kv::rt::MemberNotSupported || (!form && !user) || name.isEmpty()) unsupported();
        if (user) {
            auto* part = user->findChild<VB::Control*>(name);
            if (!part || !args.isEmpty()) unsupported();
            return kv::Variant(kv::borrow(part));
        }
        QWidget* control = form->control(name);
        if (!control) unsupported();
        if (args.isEmpty()) return kv::Variant(kv::borrow(control));
        return kv::invoke(form->ControlArray(name), QString(), kv::vbGet, args);
    }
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

namespace {

// Named arguments in the order of the member's parameters; `order` tells
// where each written argument went.
QVector<kv::Variant> arrange(const kv::Variant& target, const Step& step, const QVector<kv::Variant>& values,
                             std::vector<int>& order) {
    order.clear();
    if (step.argNames.isEmpty()) {
        for (int i = 0; i < int(values.size()); ++i) order.push_back(i);
        return values;
    }
    QList<QByteArray> parameters;
    for (const QMetaMethod& m : kv::methodsNamed(metaOf(target), step.name))
        if (m.parameterNames().size() > parameters.size()) parameters = m.parameterNames();
    QVector<kv::Variant> args;
    std::vector<bool> given;
    for (qsizetype i = 0; i < values.size(); ++i) {
        qsizetype at = i;
        if (!step.argNames[i].isEmpty()) {
            at = -1;
            for (qsizetype p = 0; p < parameters.size(); ++p)
                if (step.argNames[i].compare(QLatin1String(parameters[p]), Qt::CaseInsensitive) == 0) at = p;
            if (at < 0) {
                note(QStringLiteral("no parameter %1 in %2").arg(step.argNames[i], step.name));
                kv::raise(448, QString(), QStringLiteral("Named argument not found"));
            }
        }
        while (args.size() <= at) {
            args << kv::Variant::missing();
            given.push_back(false);
        }
        // A parameter takes one argument: by its place or by its name.
        if (given[size_t(at)]) {
            note(QStringLiteral("parameter %1 of %2 given twice")
                     .arg(QLatin1String(parameters.value(at, QByteArray::number(at + 1))), step.name));
            kv::raise(kv::rt::WrongNumberOfArguments, QString(), QStringLiteral("Named argument already specified"));
        }
        given[size_t(at)] = values[i].isMissing() ? false : true;
        args[at] = values[i];
        order.push_back(int(at));
    }
    return args;
}

// The items a For Each walks: an array's, or what a collection's
// enumerator gives.
QVector<kv::Variant> itemsOf(const kv::Variant& group) {
    if (group.isArray()) return group.arrayData()->items;
    metaOf(group);
    kv::Variant items;
    try {
        QVector<kv::Variant> none;
        items = kv::invokeDispId(group.qobject(), -4, kv::vbMethod, none);
    } catch (const kv::ComError& e) {
        if (e.number() != kv::rt::MemberNotSupported) throw;
        note(QStringLiteral("%1 is no collection").arg(group.typeName()));
        throw;
    }
    if (!items.isArray()) kv::raiseRuntime(kv::rt::TypeMismatch);
    return items.arrayData()->items;
}

constexpr int32_t kMaxArrayItems = 1 << 20;

class EventLoopRunner final : public QObject, public Runner {
public:
    EventLoopRunner(Program program, QTextStream& out, QTextStream& err)
        : m_statements(std::move(program.statements)), m_loops(size_t(program.loopSlots)), m_out(out), m_err(err) {}

    int run() {
        kv::ServiceScope<ScriptMessageBox> box(m_out, m_answer);
        // PopupMenu leaves its menu open, for a following Menu statement.
        const bool popupsWaited = VB::popupMenusWait();
        VB::setPopupMenusWait(false);
        kv::Err().Clear();
        QEventLoop loop;
        m_loop = &loop;
        schedule(0);
        loop.exec();
        m_loop = nullptr;
        VB::setPopupMenusWait(popupsWaited);
        return m_exitCode;
    }

    kv::Variant eval(const ExprPtr& e) override {
        if (!e) return kv::Variant::missing();
        switch (e->kind) {
        case Expr::Literal: return e->value;
        case Expr::Name: return variable(e->name);
        case Expr::Paren: return eval(e->base);
        case Expr::Function: {
            QVector<kv::Variant> args = evalArgs(e->args);
            const Function& f = functions()[size_t(e->function)];
            try {
                return f.call(*this, args);
            } catch (const kv::ComError& error) {
                // One argument: it is the one at fault.
                if ((error.number() == kv::rt::TypeMismatch || error.number() == kv::rt::InvalidProcedureCall) &&
                    args.size() == 1)
                    note(QStringLiteral("argument 1 of %1").arg(e->name));
                throw;
            }
        }
        case Expr::Chain: return evalSteps(*e, e->steps.size());
        case Expr::Unary: return applyUnary(e->op, evalValue(e->base));
        case Expr::Binary: {
            // the left operand first
            const kv::Variant left = e->op == Op::Is ? eval(e->base) : evalValue(e->base);
            return applyBinary(e->op, left, e->op == Op::Is ? eval(e->right) : evalValue(e->right));
        }
        }
        return kv::Variant();
    }

    void assign(const ExprPtr& target, const kv::Variant& value, kv::CallType type) {
        if (type == kv::vbSet && !value.isObject()) kv::raiseRuntime(kv::rt::ObjectRequired);
        if (target->kind == Expr::Name) {
            // An array is copied by assignment.
            if (value.isArray())
                setVariable(target->name, kv::Variant::array(std::make_shared<kv::ArrayData>(*value.arrayData())));
            else setVariable(target->name, value);
            return;
        }
        const Step& last = target->steps.back();
        // a(i) = value
        if (target->steps.size() == 1 && last.name.isEmpty() && target->base->kind == Expr::Name) {
            const QString key = foldName(target->base->name);
            const auto it = m_variables.find(key);
            if (it != m_variables.end() && it->isArray()) {
                QVector<kv::Variant> args = evalArgs(last.args);
                if (it->arrayData().use_count() > 1)
                    *it = kv::Variant::array(std::make_shared<kv::ArrayData>(*it->arrayData()));
                kv::arrayElement(*it->arrayData(), args) = value;
                return;
            }
        }
        // holder.Member(args) = value
        const kv::Variant holder = evalSteps(*target, target->steps.size() - 1);
        std::vector<ArgRef> refs;
        QVector<kv::Variant> args = evalArgs(last.args, &refs);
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
        writeBack(refs, args, {});
    }

    void call(const ExprPtr& target) {
        if (target->kind == Expr::Function) eval(target);
        else evalSteps(*target, target->steps.size());
    }

    void trace(const ExprPtr& name) override {
        const kv::Variant v = eval(name);
        metaOf(v);
        // Tracing an object twice under one name prints its events once.
        const auto key = std::make_pair(v.qobject(), foldName(name->name));
        if (m_traced.contains(key)) return;
        m_traced << key;
        m_tracers.push_back(std::make_unique<EventTracer>(v.qobject(), name->name, m_out));
    }

    void setResumeNext(bool on) override { m_resumeNext = on; }
    // Answer: a button for message boxes, a text for input boxes.
    void setAnswer(const kv::Variant& answer) override {
        if (answer.isString()) {
            m_answerText = answer.rawString();
            m_answerGiven = true;
        } else {
            m_answer = answer.toLong();
            m_buttonGiven = true;
        }
    }

    QString inputBox(const QString& prompt, const QString& title, const QString& defaultText) override {
        m_out << "InputBox: " << (title.isEmpty() ? kv::applicationTitle() : title) << ": " << oneLine(prompt)
              << Qt::endl;
        return m_answerGiven ? m_answerText : defaultText;
    }

private:
    struct Loop {
        kv::Variant limit, step;
        QVector<kv::Variant> items;
        qsizetype index = 0;
    };

    void schedule(int ms) {
        QTimer::singleShot(ms, this, [this] { step(); });
    }

    // The windows on screen other than the host form.
    static QSet<QWidget*> windowsShown() {
        QSet<QWidget*> shown;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != &VB::hostForm() && !qobject_cast<QMenu*>(w) && w->windowType() != Qt::ToolTip &&
                !w->property("kvShowsWork").toBool())
                shown << w;
        return shown;
    }

    // A window that the running statement opened, modal or not: the
    // statement waits in an event loop of its own for it, and the next
    // statements are meant for it. The newest active one first.
    QWidget* openedWindow() const {
        if (m_windowsBefore.empty()) return nullptr;
        const QSet<QWidget*>& before = m_windowsBefore.back();
        if (QWidget* modal = QApplication::activeModalWidget(); modal && !before.contains(modal)) return modal;
        if (QWidget* active = QApplication::activeWindow();
            active && windowsShown().contains(active) && !before.contains(active))
            return active;
        for (QWidget* w : windowsShown())
            if (!before.contains(w)) return w;
        return nullptr;
    }

    void step() {
        // Inside a statement that pumps events the script waits, unless the
        // statement opened a window (modal or not) and waits for it: the
        // next statements are meant for that window.
        QWidget* opened = m_depth > 0 ? openedWindow() : nullptr;
        if (m_depth > 0 && !opened) {
            schedule(10);
            return;
        }
        // The statements after one that showed the host form or opened a
        // window address it once it is active (Screen.ActiveForm, focus
        // events); the window system may take a moment.
        QWidget* shown = opened ? opened : (VB::hostForm().isVisible() ? &VB::hostForm() : nullptr);
        if (shown && shown != m_activated) {
            if (QApplication::activeWindow() != shown && m_activationWaits < 50) {
                if (m_activationWaits++ == 0) shown->activateWindow();
                schedule(10);
                return;
            }
            m_activated = shown;
            m_activationWaits = 0;
            if (opened && answerDialog(opened)) {
                schedule(0);
                return;
            }
        }
        if (m_stop || m_next >= m_statements.size()) {
            finish();
            return;
        }
        const Statement& statement = m_statements[m_next++];
        schedule(0);
        ++m_depth;
        m_windowsBefore.push_back(windowsShown());
        execute(statement);
        m_windowsBefore.pop_back();
        --m_depth;
    }

    // A dialog of this system whose buttons tell their answers (the error
    // dialog) takes the script's Answer as a message box does, printed the
    // same way. Without such a button the statements drive it.
    bool answerDialog(QWidget* dialog) {
        if (!m_buttonGiven) return false;
        for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
            if (!button->isVisible() || button->property("answer").toInt() != m_answer) continue;
            printDialog(dialog);
            button->click();
            return true;
        }
        return false;
    }

    static bool answersLikeABox(const QWidget* window) {
        for (const QAbstractButton* button : window->findChildren<QAbstractButton*>())
            if (button->property("answer").isValid()) return true;
        return false;
    }

    void printDialog(QWidget* dialog) {
        const auto* text = dialog->findChild<QPlainTextEdit*>();
        m_out << "MsgBox: " << dialog->windowTitle() << ": " << oneLine(text ? text->toPlainText() : QString())
              << Qt::endl;
    }

    void execute(const Statement& statement) {
        errorNote().clear();
        try {
            switch (statement.kind) {
            case Statement::Keyword: commands()[size_t(statement.command)].run(*this, statement); break;
            // Let assigns a value: an object gives its default member's (438
            // without one, 450 when it needs arguments); Set a reference.
            case Statement::Let: assign(statement.target, kv::valueOf(eval(statement.value)), kv::vbLet); break;
            case Statement::Set: assign(statement.target, eval(statement.value), kv::vbSet); break;
            case Statement::Call: call(statement.target); break;
            case Statement::Print: print(statement); break;
            case Statement::Dim: dim(statement); break;
            case Statement::Jump:
                if (!statement.value || truth(evalValue(statement.value)) == statement.when)
                    m_next = size_t(statement.jump);
                break;
            case Statement::ForStart: forStart(statement); break;
            case Statement::ForNext: forNext(statement); break;
            case Statement::ForEachStart: forEachStart(statement); break;
            case Statement::ForEachNext: forEachNext(statement); break;
            }
        } catch (const std::exception& e) {
            const kv::ComError error = comErrorOf(e);
            kv::Err().set(error);
            if (m_resumeNext) {
                m_out << error.toDisplayString() << Qt::endl;
            } else {
                m_out.flush();
                m_err << error.toDisplayString() << Qt::endl
                      << "  in line " << statement.line << ": " << statement.text << Qt::endl;
                if (!errorNote().isEmpty()) m_err << "  " << errorNote() << Qt::endl;
                m_exitCode = 1;
                m_stop = true;
            }
        }
    }

    // A condition: Null counts as False.
    static bool truth(const kv::Variant& v) { return !v.isNull() && v.toBool(); }

    // Print a; b, c
    void print(const Statement& s) {
        for (size_t i = 0; i < s.args.size(); ++i) {
            if (s.args[i]) write(displayValue(evalValue(s.args[i])));
            const QChar separator = s.separators[qsizetype(i)];
            if (separator == u',') write(QString((m_column / 14 + 1) * 14 - m_column, u' '));
        }
        if (s.separators.isEmpty() || s.separators.back() == u' ') {
            m_out << Qt::endl;
            m_column = 0;
        }
    }

    void write(const QString& text) {
        m_out << text;
        const qsizetype lineBreak = text.lastIndexOf(u'\n');
        m_column = lineBreak >= 0 ? int(text.size() - lineBreak - 1) : m_column + int(text.size());
    }

    // Dim makes a variable that does not exist yet: its type's first value,
    // or an array of them from 0 to its upper bound.
    void dim(const Statement& s) {
        for (qsizetype i = 0; i < s.names.size(); ++i) {
            if (m_variables.contains(foldName(s.names[i]))) continue;
            kv::Variant value = s.initial[size_t(i)];
            if (const ExprPtr& bound = s.args[size_t(i)]) {
                const int32_t upper = evalValue(bound).toLong();
                if (upper < -1) kv::raiseRuntime(kv::rt::SubscriptOutOfRange);
                // A script's array holds at most about a million values.
                if (upper >= kMaxArrayItems) kv::raiseRuntime(kv::rt::OutOfMemory);
                value = kv::Variant::array(QVector<kv::Variant>(upper + 1, value));
            } else if (!s.args[size_t(i)] && s.text.contains(QStringLiteral("()"))) {
                value = kv::Variant::array(QVector<kv::Variant>());
            }
            setVariable(s.names[i], value);
        }
    }

    bool inRange(const kv::Variant& v, const Loop& loop) {
        const bool down = applyBinary(Op::Lt, loop.step, kv::Variant(int16_t(0))).toBool();
        return applyBinary(down ? Op::Ge : Op::Le, v, loop.limit).toBool();
    }

    void forStart(const Statement& s) {
        Loop& loop = m_loops[size_t(s.slot)];
        const kv::Variant start = evalValue(s.value);
        loop.limit = evalValue(s.limit);
        loop.step = s.step ? evalValue(s.step) : kv::Variant(int16_t(1));
        for (const kv::Variant& v : {start, loop.limit, loop.step})
            if (v.isNull() || v.isString()) {
                if (v.isNull()) kv::raiseRuntime(kv::rt::InvalidUseOfNull);
                v.toDouble();
            }
        setVariable(s.target->name, start);
        if (!inRange(start, loop)) m_next = size_t(s.jump);
    }

    void forNext(const Statement& s) {
        const Loop& loop = m_loops[size_t(s.slot)];
        const kv::Variant v = applyBinary(Op::Add, variable(s.target->name), loop.step);
        setVariable(s.target->name, v);
        if (inRange(v, loop)) m_next = size_t(s.jump);
    }

    void forEachStart(const Statement& s) {
        Loop& loop = m_loops[size_t(s.slot)];
        loop.items = itemsOf(eval(s.value));
        loop.index = 0;
        if (loop.items.isEmpty()) {
            m_next = size_t(s.jump);
            return;
        }
        setVariable(s.target->name, loop.items.front());
    }

    void forEachNext(const Statement& s) {
        Loop& loop = m_loops[size_t(s.slot)];
        if (++loop.index >= loop.items.size()) {
            loop.items.clear();
            return;
        }
        setVariable(s.target->name, loop.items[loop.index]);
        m_next = size_t(s.jump);
    }

    void finish() {
        if (m_finished) return;
        if (m_depth > 0) {
            // The script ended with a window still open that a statement
            // waits for: close it so that the statement returns. A dialog
            // that answers like a message box (the error dialog) is printed
            // as one first: nothing else would show its text.
            if (QWidget* w = openedWindow()) {
                if (answersLikeABox(w) && !m_printedAtEnd.contains(w)) {
                    m_printedAtEnd << w;
                    printDialog(w);
                }
                w->close();
            }
            schedule(10);
            return;
        }
        m_finished = true;
        if (m_column > 0) m_out << Qt::endl;
        // Newest first, so that terminators run in the reverse order of
        // creation; the tracers outlive the objects to show their last events.
        // An object may show a dialog as it ends (the error list shows what
        // it collected): no statement is left to drive it, so it is printed
        // and closed as a dialog left open is.
        QTimer closer;
        closer.setInterval(10);
        QObject::connect(&closer, &QTimer::timeout, [this] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog || answerDialog(dialog)) return;
            if (answersLikeABox(dialog) && !m_printedAtEnd.contains(dialog)) {
                m_printedAtEnd << dialog;
                printDialog(dialog);
            }
            dialog->close();
        });
        closer.start();
        for (Loop& loop : m_loops) loop = Loop();
        for (auto it = m_order.crbegin(); it != m_order.crend(); ++it) m_variables[*it] = kv::Variant();
        m_variables.clear();
        closer.stop();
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
        std::vector<int> order;
        for (size_t i = 0; i < count; ++i) {
            const Step& step = chain.steps[i];
            std::vector<ArgRef> refs;
            const QVector<kv::Variant> values = evalArgs(step.args, &refs);
            if (current.isArray() && step.name.isEmpty()) {
                current = kv::arrayElement(*current.arrayData(), values);
                continue;
            }
            QVector<kv::Variant> args = arrange(current, step, values, order);
            try {
                current = get(current, step.name, args);
            } catch (...) {
                // What the member wrote to its by-reference parameters before
                // it raised reaches the caller's variables all the same.
                writeBack(refs, args, order);
                throw;
            }
            writeBack(refs, args, order);
        }
        return current;
    }

    // What an argument passed by reference writes back into: a variable, or
    // an element of an array variable (its indexes evaluated once, before
    // the call); `key` empty for any other argument.
    struct ArgRef {
        QString key;
        QVector<kv::Variant> indexes;
        bool element = false;
    };

    // The element of an array variable that `e` names, a(i): an array
    // variable's name with one argument list and nothing after it.
    const kv::Variant* arrayVariableOf(const Expr& e) const {
        if (e.kind != Expr::Chain || !e.base || e.base->kind != Expr::Name || e.steps.size() != 1) return nullptr;
        const Step& step = e.steps.front();
        if (!step.name.isEmpty() || step.args.empty()) return nullptr;
        for (const QString& name : step.argNames)
            if (!name.isEmpty()) return nullptr;
        const auto it = m_variables.constFind(foldName(e.base->name));
        return it != m_variables.cend() && it->isArray() ? &*it : nullptr;
    }

    QVector<kv::Variant> evalArgs(const std::vector<ExprPtr>& exprs, std::vector<ArgRef>* refs = nullptr) {
        QVector<kv::Variant> args;
        args.reserve(qsizetype(exprs.size()));
        for (const ExprPtr& e : exprs) {
            ArgRef ref;
            if (refs && e && e->isBareName()) {
                ref.key = foldName(e->name);
                args << eval(e);
            } else if (refs && e && arrayVariableOf(*e)) {
                ref.key = foldName(e->base->name);
                ref.element = true;
                ref.indexes = evalArgs(e->steps.front().args);
                // the indexes may have changed the variable (a function of it)
                const kv::Variant* array = arrayVariableOf(*e);
                if (!array) kv::raiseRuntime(kv::rt::TypeMismatch);
                args << kv::arrayElement(*array->arrayData(), ref.indexes);
            } else {
                args << eval(e);
            }
            if (refs) refs->push_back(std::move(ref));
        }
        return args;
    }

    // A variable or an array variable's element passed to a by-reference
    // parameter takes the callee's change; other arguments (a property, a
    // constant, an expression, a variable in parentheses) come back
    // unchanged.
    void writeBack(const std::vector<ArgRef>& refs, const QVector<kv::Variant>& args, const std::vector<int>& order) {
        for (size_t i = 0; i < refs.size(); ++i) {
            const qsizetype at = order.empty() ? qsizetype(i) : (i < order.size() ? order[i] : -1);
            const ArgRef& ref = refs[i];
            if (at < 0 || at >= args.size() || ref.key.isEmpty()) continue;
            if (!ref.element) {
                if (!m_order.contains(ref.key)) m_order << ref.key;
                m_variables[ref.key] = args[at];
                continue;
            }
            const auto it = m_variables.find(ref.key);
            if (it == m_variables.end() || !it->isArray()) continue;
            kv::Variant& element = kv::arrayElement(*it->arrayData(), ref.indexes);
            if (element == args[at]) continue;
            // an array is copied by assignment: change this variable's own
            if (it->arrayData().use_count() > 1)
                *it = kv::Variant::array(std::make_shared<kv::ArrayData>(*it->arrayData()));
            kv::arrayElement(*it->arrayData(), ref.indexes) = args[at];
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
    std::vector<Loop> m_loops;
    QTextStream& m_out;
    QTextStream& m_err;
    QHash<QString, kv::Variant> m_variables;
    QStringList m_order;  // variables by their last assignment, oldest first
    std::vector<std::unique_ptr<EventTracer>> m_tracers;
    QSet<std::pair<QObject*, QString>> m_traced;
    QEventLoop* m_loop = nullptr;
    size_t m_next = 0;
    int m_depth = 0;
    int m_column = 0;                             // of the line Print leaves open
    std::vector<QSet<QWidget*>> m_windowsBefore;  // per running statement, the windows before it
    QPointer<QWidget> m_activated;                // the last window waited for
    QSet<QWidget*> m_printedAtEnd;                // dialogs printed while the script ends
    int m_activationWaits = 0;
    int m_answer = 0;
    QString m_answerText;
    bool m_answerGiven = false;
    bool m_buttonGiven = false;
    int m_exitCode = 0;
    bool m_resumeNext = false;
    bool m_stop = false;
    bool m_finished = false;
};

}  // namespace

kv::Variant Runner::evalValue(const ExprPtr& e) { return kv::defaultValue(eval(e)); }

int run(Program program, QTextStream& out, QTextStream& err) {
    EventLoopRunner runner(std::move(program), out, err);
    return runner.run();
}

}  // namespace kvhost::script
