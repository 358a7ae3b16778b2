// Runs the statements of `kvhost run` from the event loop.
//
// Each statement runs in its own turn of the event loop, and the next one is
// queued before it starts: when a statement opens a modal window (whose own
// event loop then runs), the following statements run inside that loop and
// can reach and close the window. A statement that merely pumps events
// (DoEvents, Wait) holds the script until it returns.
#include "host/Gallery.h"
#include "host/HostCall.h"
#include "host/HostData.h"
#include "host/Operators.h"
#include "host/Script.h"
#include "host/ScriptParser.h"

#include "platform/Services.h"
#include "platform/forms/Form.h"
#include "platform/forms/ScriptHost.h"
#include "platform/forms/UserControl.h"
#include "platform/object/ComError.h"
#include "platform/object/Members.h"
#include "platform/object/Object.h"
#include "platform/object/Runtime.h"
#include "platform/object/Text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QHash>
#include <QMenu>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSet>
#include <QStringDecoder>
#include <QTimer>
#include <QWidget>

namespace kvhost::script {

namespace {

// ------------------------------------------------------------------ members

// What the runtime's text of an error leaves out: the ProgID of a 429, the
// member of a 438, the argument of a 13 or 5. The first note of a statement
// counts.
QString& errorNote() {
    static QString note;
    return note;
}
void note(const QString& text) {
    if (errorNote().isEmpty()) errorNote() = text;
}

const QMetaObject* metaOf(const kv::Variant& v) {
    if (!v.isObject()) kv::raiseRuntime(kv::rt::ObjectRequired);
    if (!v.qobject()) kv::raiseRuntime(kv::rt::ObjectVariableNotSet);
    return v.qobject()->metaObject();
}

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
        while (args.size() <= at) args << kv::Variant::missing();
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

// The script's Err: the thread's pending error.
class ScriptErr : public QObject {
    Q_OBJECT
    Q_CLASSINFO("DefaultMember", "Number")
    Q_PROPERTY(int Number READ Number WRITE setNumber)
    Q_PROPERTY(QString Description READ Description WRITE setDescription)
    Q_PROPERTY(QString Source READ Source WRITE setSource)
public:
    int Number() const { return kv::Err().Number; }
    void setNumber(int number) { kv::Err().Number = number; }
    QString Description() const { return kv::Err().Description; }
    void setDescription(const QString& text) { kv::Err().Description = text; }
    QString Source() const { return kv::Err().Source; }
    void setSource(const QString& text) { kv::Err().Source = text; }
    Q_INVOKABLE void Clear() { kv::Err().Clear(); }
    Q_INVOKABLE void Raise(int number, const kv::Variant& source = kv::Variant(),
                           const kv::Variant& description = kv::Variant()) {
        const auto text = [](const kv::Variant& v) { return v.isMissing() || v.isEmpty() ? QString() : v.toString(); };
        kv::Err().Raise(number, text(source), text(description));
    }
};

}  // namespace

constexpr int32_t kMaxArrayItems = 1 << 20;

class Runner;

// A keyword statement and what runs it.
struct Command {
    KeywordSyntax syntax;
    void (*run)(Runner& runner, const Statement& statement);
};
// The keyword statements, in the order the parser tries them.
const std::vector<Command>& commands();

// A function that an expression may call by name: CreateObject, MsgBox and
// the runtime's functions.
struct Function {
    FunctionSyntax syntax;
    kv::Variant (*call)(Runner& runner, QVector<kv::Variant>& args);
};
const std::vector<Function>& functions();

// An object a script finds by name without making it (Screen, Err).
struct Global {
    const char* name;
    kv::Variant (*get)();
};
const std::vector<Global>& globals();

// The words of the tables above, for the parser.
const Vocabulary& vocabulary();

class Runner : public QObject {
public:
    Runner(Program program, QTextStream& out, QTextStream& err)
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

    QTextStream& out() { return m_out; }

    kv::Variant eval(const ExprPtr& e) {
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

    // A value where the script needs one (Print, Let).
    kv::Variant evalValue(const ExprPtr& e) { return kv::defaultValue(eval(e)); }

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
        writeBack(last.args, args, {});
    }

    void call(const ExprPtr& target) {
        if (target->kind == Expr::Function) eval(target);
        else evalSteps(*target, target->steps.size());
    }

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
    // Answer: a button for message boxes, a text for input boxes.
    void setAnswer(const kv::Variant& answer) {
        if (answer.isString()) {
            m_answerText = answer.rawString();
            m_answerGiven = true;
        } else {
            m_answer = answer.toLong();
            m_buttonGiven = true;
        }
    }

    QString inputBox(const QString& prompt, const QString& title, const QString& defaultText) {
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
            if (w->isVisible() && w != &VB::hostForm() && !qobject_cast<QMenu*>(w) && w->windowType() != Qt::ToolTip)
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
            case Statement::Let: assign(statement.target, evalValue(statement.value), kv::vbLet); break;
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
        for (Loop& loop : m_loops) loop = Loop();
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
        std::vector<int> order;
        for (size_t i = 0; i < count; ++i) {
            const Step& step = chain.steps[i];
            const QVector<kv::Variant> values = evalArgs(step.args);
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
                writeBack(step.args, args, order);
                throw;
            }
            writeBack(step.args, args, order);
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
    void writeBack(const std::vector<ExprPtr>& exprs, const QVector<kv::Variant>& args, const std::vector<int>& order) {
        for (size_t i = 0; i < exprs.size(); ++i) {
            const qsizetype at = order.empty() ? qsizetype(i) : (i < order.size() ? order[i] : -1);
            if (at < 0 || at >= args.size() || !exprs[i] || !exprs[i]->isBareName()) continue;
            const QString key = foldName(exprs[i]->name);
            if (!m_order.contains(key)) m_order << key;
            m_variables[key] = args[at];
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

// ------------------------------------------------------------------ statements

namespace {

void runTrace(Runner& r, const Statement& s) { r.trace(s.args[0]); }
void runResumeNext(Runner& r, const Statement&) {
    kv::Err().Clear();
    r.setResumeNext(true);
}
void runGoTo0(Runner& r, const Statement&) { r.setResumeNext(false); }
void runAnswer(Runner& r, const Statement& s) { r.setAnswer(r.evalValue(s.args[0])); }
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
    const QString keys = r.evalValue(s.args[0]).toString();
    if (s.args.size() > 1 && s.args[1]) r.evalValue(s.args[1]);
    kv::services().keys().send(keys, true);
}

// A control made by CreateObject is placed on the host form.
kv::Variant createObject(Runner&, QVector<kv::Variant>& args) {
    const QString progId = kv::defaultValue(args[0]).toString();
    try {
        return kv::Variant(VB::createAndPlace(progId));
    } catch (const kv::ComError& e) {
        if (e.number() == kv::rt::CantCreateObject) note(QStringLiteral("ProgID: %1").arg(progId));
        throw;
    }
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
    if (s.args.size() == 3) {
        const int32_t x = r.evalValue(s.args[1]).toLong();
        at = QPoint(x, r.evalValue(s.args[2]).toLong());
    }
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
    if (!VB::openPopupMenu()) {
        note(QStringLiteral("no popup menu is open"));
        kv::raiseRuntime(kv::rt::InvalidProcedureCall);
    }
    if (!VB::pickPopupMenuItem(caption)) {
        note(QStringLiteral("the open popup menu has no item \"%1\"").arg(caption));
        kv::raiseRuntime(kv::rt::InvalidProcedureCall);
    }
}

}  // namespace

const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {{"Trace", 1, 1, true}, runTrace},
        {{"On Error Resume Next", 0, 0, false}, runResumeNext},
        {{"On Error GoTo 0", 0, 0, false}, runGoTo0},
        {{"Answer", 1, 1, false}, runAnswer},
        {{"Wait", 1, 1, false}, runWait},
        {{"DoEvents", 0, 0, false}, runDoEvents},
        {{"SendKeys", 1, 2, false}, runSendKeys},
        {{"Click", 1, 3, false}, runClick},
        {{"DblClick", 1, 3, false}, runDblClick},
        {{"RightClick", 1, 3, false}, runRightClick},
        {{"Menu", 1, 1, false}, runMenu},
    };
    return table;
}

// The arguments of a runtime function: a value where one is needed, and a
// conversion that fails names the argument it failed on.
class Args {
public:
    Args(const char* function, QVector<kv::Variant>& values) : m_function(function), m_values(values) {}

    bool has(int i) const { return i < m_values.size() && !m_values[i].isMissing(); }
    const kv::Variant& raw(int i) const { return m_values[i]; }
    kv::Variant value(int i) const { return has(i) ? kv::defaultValue(m_values[i]) : kv::Variant(); }
    bool isNull(int i) const { return has(i) && value(i).isNull(); }

    template <class F>
    auto convert(int i, F f) const {
        try {
            return f(value(i));
        } catch (const kv::ComError& e) {
            if (e.number() == kv::rt::TypeMismatch || e.number() == kv::rt::InvalidProcedureCall ||
                e.number() == kv::rt::Overflow || e.number() == kv::rt::InvalidUseOfNull)
                note(QStringLiteral("argument %1 of %2").arg(i + 1).arg(QLatin1String(m_function)));
            throw;
        }
    }
    QString text(int i) const {
        return convert(i, [](const kv::Variant& v) { return v.toString(); });
    }
    int32_t number(int i, int32_t otherwise = 0) const {
        if (!has(i)) return otherwise;
        return convert(i, [](const kv::Variant& v) { return v.toLong(); });
    }
    // The runtime function itself raises 5 for a bad value: which argument
    // was it is told by `i`.
    template <class F>
    kv::Variant call(int i, F f) const {
        try {
            return f();
        } catch (const kv::ComError& e) {
            if (e.number() == kv::rt::InvalidProcedureCall || e.number() == kv::rt::TypeMismatch)
                note(QStringLiteral("argument %1 of %2").arg(i + 1).arg(QLatin1String(m_function)));
            throw;
        }
    }

private:
    const char* m_function;
    QVector<kv::Variant>& m_values;
};

kv::Variant textArray(const QStringList& parts) {
    QVector<kv::Variant> items;
    items.reserve(parts.size());
    for (const QString& p : parts) items << kv::Variant(p);
    return kv::Variant::array(items, 0);
}

QStringList textsOf(const Args& a, int i) {
    const kv::Variant v = a.raw(i);
    if (!v.isArray()) {
        note(QStringLiteral("argument %1 of Join").arg(i + 1));
        kv::raiseRuntime(kv::rt::TypeMismatch);
    }
    QStringList parts;
    for (const kv::Variant& item : v.arrayData()->items) parts << item.toString();
    return parts;
}

// The bound of an array's dimension (1 the first).
kv::Variant bound(const Args& a, bool upper) {
    const kv::Variant v = a.raw(0);
    if (!v.isArray()) {
        note(QStringLiteral("argument 1 of %1").arg(upper ? QStringLiteral("UBound") : QStringLiteral("LBound")));
        kv::raiseRuntime(kv::rt::TypeMismatch);
    }
    const int dimension = a.number(1, 1);
    const kv::ArrayData& data = *v.arrayData();
    if (dimension < 1 || dimension > data.count.size()) kv::raiseRuntime(kv::rt::SubscriptOutOfRange);
    const int32_t lower = data.lower[dimension - 1];
    return kv::Variant(upper ? lower + data.count[dimension - 1] - 1 : lower);
}

kv::Variant datePart(const Args& a, const char* interval) {
    if (a.isNull(0)) return kv::Variant::null();
    return kv::DatePart(QLatin1String(interval), a.value(0));
}

#define KV_FN(NAME, MIN, MAX, BODY)                                                         \
    Function {                                                                              \
        {NAME, MIN, MAX}, [](Runner& runner, QVector<kv::Variant>& values) -> kv::Variant { \
            [[maybe_unused]] Runner& r = runner;                                            \
            [[maybe_unused]] const Args a(NAME, values);                                    \
            BODY                                                                            \
        }                                                                                   \
    }
// A text function: Null in, Null out.
#define KV_TEXT_FN(NAME, MIN, MAX, BODY) KV_FN(NAME, MIN, MAX, if (a.isNull(0)) return kv::Variant::null(); BODY)

const std::vector<Function>& functions() {
    static const std::vector<Function> table = {
        {{"CreateObject", 1, 1}, createObject},
        KV_FN("MsgBox", 1, 3,
              return kv::Variant(int32_t(kv::MsgBox(a.text(0), a.number(1), a.has(2) ? a.text(2) : QString())));),
        KV_FN("InputBox", 1, 3,
              return kv::Variant(
                  r.inputBox(a.text(0), a.has(1) ? a.text(1) : QString(), a.has(2) ? a.text(2) : QString()));),
        // conversions
        KV_FN("CStr", 1, 1, return kv::Variant(a.text(0));),
        KV_FN("CLng", 1, 1, return kv::Variant(a.number(0));),
        KV_FN("CInt", 1, 1, return kv::Variant(a.convert(0, [](const kv::Variant& v) { return v.toInteger(); }));),
        KV_FN("CDbl", 1, 1, return kv::Variant(a.convert(0, [](const kv::Variant& v) { return v.toDouble(); }));),
        KV_FN("CSng", 1, 1, return kv::Variant(a.convert(0, [](const kv::Variant& v) { return kv::CSng(v); }));),
        KV_FN("CBool", 1, 1, return kv::Variant(a.convert(0, [](const kv::Variant& v) { return v.toBool(); }));),
        KV_FN("CByte", 1, 1, return kv::Variant(a.convert(0, [](const kv::Variant& v) { return kv::CByte(v); }));),
        KV_FN("CCur", 1, 1, return kv::Variant(a.convert(0, [](const kv::Variant& v) { return kv::CCur(v); }));),
        KV_FN("CDate", 1, 1, return a.convert(0, [](const kv::Variant& v) { return kv::CVDate(v); });),
        KV_FN("CVDate", 1, 1, return a.convert(0, [](const kv::Variant& v) { return kv::CVDate(v); });),
        KV_FN("Val", 1, 1, return kv::Val(a.text(0));),
        KV_FN("Hex", 1, 1, return kv::Hex(a.value(0));),
        KV_FN("Oct", 1, 1, return kv::Oct(a.value(0));),
        KV_FN("Round", 1, 2, return a.call(1, [&] { return kv::Round(a.value(0), a.value(1)); });),
        KV_FN("Int", 1, 1, return a.convert(0, [](const kv::Variant& v) { return kv::Int(v); });),
        KV_FN("Fix", 1, 1, return a.convert(0, [](const kv::Variant& v) { return kv::Fix(v); });),
        KV_FN("Abs", 1, 1, return a.convert(0, [](const kv::Variant& v) { return kv::Abs(v); });),
        KV_FN("Sgn", 1, 1, return kv::Variant(a.convert(0, [](const kv::Variant& v) { return kv::Sgn(v); }));),
        KV_FN("Str", 1, 1, return a.convert(0, [](const kv::Variant& v) { return kv::Str(v); });),
        // texts
        KV_FN("Len", 1, 1, if (a.isNull(0)) return kv::Variant::null();
              return kv::Variant(int32_t(kv::Len(a.text(0))));),
        KV_TEXT_FN("Left", 2, 2, return a.call(1, [&] { return kv::Variant(kv::Left(a.text(0), a.number(1))); });),
        KV_TEXT_FN("Right", 2, 2, return a.call(1, [&] { return kv::Variant(kv::Right(a.text(0), a.number(1))); });),
        KV_TEXT_FN("Mid", 2, 3,
                   return a.call(a.has(2) && a.number(2) < 0 ? 2 : 1,
                                 [&] {
                                     return kv::Variant(a.has(2) ? kv::Mid(a.text(0), a.number(1), a.number(2))
                                                                 : kv::Mid(a.text(0), a.number(1)));
                                 });),
        KV_TEXT_FN("UCase", 1, 1, return kv::Variant(kv::UCase(a.text(0)));),
        KV_TEXT_FN("LCase", 1, 1, return kv::Variant(kv::LCase(a.text(0)));),
        KV_TEXT_FN("Trim", 1, 1, return kv::Variant(kv::Trim(a.text(0)));),
        KV_TEXT_FN("LTrim", 1, 1, return kv::Variant(kv::LTrim(a.text(0)));),
        KV_TEXT_FN("RTrim", 1, 1, return kv::Variant(kv::RTrim(a.text(0)));),
        KV_TEXT_FN("StrReverse", 1, 1, return kv::Variant(kv::StrReverse(a.text(0)));),
        KV_FN("InStr", 2, 4,
              {
                  // InStr(text, find) or InStr(start, text, find[, compare])
                  if (!a.has(2)) {
                      if (a.isNull(0) || a.isNull(1)) return kv::Variant::null();
                      return kv::Variant(int32_t(kv::InStr(a.text(0), a.text(1))));
                  }
                  if (a.isNull(1) || a.isNull(2)) return kv::Variant::null();
                  return a.call(0, [&] {
                      return kv::Variant(int32_t(kv::InStr(a.number(0), a.text(1), a.text(2), a.number(3))));
                  });
              }),
        KV_TEXT_FN("InStrRev", 2, 4,
                   return a.call(2,
                                 [&] {
                                     return kv::Variant(
                                         int32_t(kv::InStrRev(a.text(0), a.text(1), a.number(2, -1), a.number(3))));
                                 });),
        KV_TEXT_FN("Replace", 3, 6,
                   return a.call(3,
                                 [&] {
                                     return kv::Variant(kv::Replace(a.text(0), a.text(1), a.text(2), a.number(3, 1),
                                                                    a.number(4, -1), a.number(5)));
                                 });),
        KV_FN("Split", 1, 4,
              return textArray(
                  kv::Split(a.text(0), a.has(1) ? a.text(1) : QStringLiteral(" "), a.number(2, -1), a.number(3)));),
        KV_FN("Join", 1, 2, return kv::Variant(kv::Join(textsOf(a, 0), a.has(1) ? a.text(1) : QStringLiteral(" ")));),
        KV_FN("StrComp", 2, 3, return kv::StrComp(a.value(0), a.value(1), a.number(2));),
        KV_FN("Space", 1, 1, return a.call(0, [&] { return kv::Variant(kv::Space(a.number(0))); });),
        KV_FN("String", 2, 2, return a.call(0, [&] { return kv::String(a.value(0), a.value(1)); });),
        KV_FN("Chr", 1, 1, return kv::Variant(kv::Chr(a.number(0)));),
        KV_FN("ChrW", 1, 1, return kv::Variant(kv::ChrW(a.number(0)));),
        KV_FN("Asc", 1, 1, return kv::Variant(int32_t(kv::Asc(a.text(0))));),
        KV_FN("AscW", 1, 1, return kv::Variant(int32_t(kv::AscW(a.text(0))));),
        KV_FN("Format", 1, 4,
              {
                  const QString pattern = a.has(1) ? a.text(1) : QString();
                  if (a.has(2) || a.has(3))
                      return a.call(2, [&] {
                          return kv::Variant(kv::Format(a.value(0), pattern, a.number(2, 1), a.number(3, 1)));
                      });
                  return a.call(1, [&] { return kv::Variant(kv::Format(a.value(0), pattern)); });
              }),
        // dates
        KV_FN("Now", 0, 0, return kv::Variant::date(kv::Now());),
        KV_FN("Date", 0, 0, return kv::DateValue(kv::Variant::date(kv::Now()));),
        KV_FN("Time", 0, 0, return kv::TimeValue(kv::Variant::date(kv::Now()));),
        KV_FN("DateAdd", 3, 3, return a.call(0, [&] { return kv::DateAdd(a.text(0), a.value(1), a.value(2)); });),
        KV_FN("DateDiff", 3, 5,
              return a.call(
                  0, [&] { return kv::DateDiff(a.text(0), a.value(1), a.value(2), a.number(3, 1), a.number(4, 1)); });),
        KV_FN("DatePart", 2, 4,
              return a.call(0, [&] { return kv::DatePart(a.text(0), a.value(1), a.number(2, 1), a.number(3, 1)); });),
        KV_FN("DateSerial", 3, 3, return kv::DateSerial(a.value(0), a.value(1), a.value(2));),
        KV_FN("TimeSerial", 3, 3, return kv::TimeSerial(a.value(0), a.value(1), a.value(2));),
        KV_FN("DateValue", 1, 1, return kv::DateValue(a.value(0));),
        KV_FN("TimeValue", 1, 1, return kv::TimeValue(a.value(0));),
        KV_FN("Weekday", 1, 2, return kv::Weekday(a.value(0), a.number(1, 1));),
        KV_FN("Year", 1, 1, return datePart(a, "yyyy");),
        KV_FN("Month", 1, 1, return datePart(a, "m");),
        KV_FN("Day", 1, 1, return datePart(a, "d");),
        KV_FN("Hour", 1, 1, return datePart(a, "h");),
        KV_FN("Minute", 1, 1, return datePart(a, "n");),
        KV_FN("Second", 1, 1, return datePart(a, "s");),
        // kinds of values
        KV_FN("IsDate", 1, 1, return kv::Variant(kv::IsDate(a.value(0)));),
        KV_FN("IsNumeric", 1, 1, return kv::Variant(a.value(0).isNumeric());),
        KV_FN("IsNull", 1, 1, return kv::Variant(a.value(0).isNull());),
        KV_FN("IsEmpty", 1, 1, return kv::Variant(a.value(0).isEmpty());),
        KV_FN("IsObject", 1, 1, return kv::Variant(a.raw(0).isObject());),
        KV_FN("IsArray", 1, 1, return kv::Variant(a.raw(0).isArray());),
        KV_FN("TypeName", 1, 1, return kv::Variant(a.raw(0).typeName());),
        KV_FN("VarType", 1, 1, return kv::Variant(int32_t(a.raw(0).varType()));),
        KV_FN("IIf", 3, 3, return a.raw(a.value(0).isNull() || !a.value(0).toBool() ? 2 : 1);),
        // arrays
        KV_FN("Array", 0, 1000, return kv::Variant::array(values, 0);),
        KV_FN("UBound", 1, 2, return bound(a, true);),
        KV_FN("LBound", 1, 2, return bound(a, false);),
    };
    return table;
}

#undef KV_TEXT_FN
#undef KV_FN

const std::vector<Global>& globals() {
    static const std::vector<Global> table = {
        {"Screen", [] { return kv::Variant(kv::borrow(&VB::screen())); }},
        {"Err",
         [] {
             static ScriptErr err;
             return kv::Variant(kv::borrow(&err));
         }},
        // The connect string of the demo database (made on first use).
        {"DemoDatabase", [] { return kv::Variant(demoConnectString()); }},
    };
    return table;
}

namespace {

// The constants a script may name.
struct Constant {
    const char* name;
    int32_t value;
};
const Constant kConstants[] = {
    {"vbOK", kv::vbOK},         {"vbCancel", kv::vbCancel},
    {"vbAbort", kv::vbAbort},   {"vbRetry", kv::vbRetry},
    {"vbIgnore", kv::vbIgnore}, {"vbYes", kv::vbYes},
    {"vbNo", kv::vbNo},         {"vbOKOnly", 0},
    {"vbOKCancel", 1},          {"vbAbortRetryIgnore", 2},
    {"vbYesNoCancel", 3},       {"vbYesNo", 4},
    {"vbRetryCancel", 5},       {"vbCritical", 16},
    {"vbQuestion", 32},         {"vbExclamation", 48},
    {"vbInformation", 64},      {"vbBinaryCompare", 0},
    {"vbTextCompare", 1},       {"vbObjectError", int32_t(0x80040000)},
};

const Constant* findConstant(const QString& word) {
    for (const Constant& c : kConstants)
        if (word.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0) return &c;
    return nullptr;
}

// Texts a script may name: vbCrLf and its kin.
struct TextConstant {
    const char* name;
    const char16_t* value;
};
const TextConstant kTextConstants[] = {
    {"vbCrLf", u"\r\n"},    {"vbCr", u"\r"},  {"vbLf", u"\n"},
    {"vbNewLine", u"\r\n"}, {"vbTab", u"\t"}, {"vbNullString", u""},
};

const TextConstant* findTextConstant(const QString& word) {
    for (const TextConstant& c : kTextConstants)
        if (word.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0) return &c;
    return nullptr;
}

// The value of a constant the runtime or a type library gives by name.
std::optional<kv::Variant> builtInConstant(const QString& word) {
    if (const Constant* c = findConstant(word)) return kv::Variant(c->value);
    if (const TextConstant* c = findTextConstant(word)) return kv::Variant(QString::fromUtf16(c->value));
    if (const std::optional<int32_t> value = kvhost::libraryConstant(word)) return kv::Variant(*value);
    return std::nullopt;
}

}  // namespace

const Vocabulary& vocabulary() {
    static const Vocabulary words = [] {
        Vocabulary v;
        for (const Command& c : commands()) v.keywords.push_back(c.syntax);
        for (const Function& f : functions()) v.functions.push_back(f.syntax);
        for (const Global& g : globals()) v.globals.push_back(g.name);
        v.constant = builtInConstant;
        return v;
    }();
    return words;
}

}  // namespace kvhost::script

namespace kvhost {

QString scriptText(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    return utf8.hasError() ? kv::fromAnsi(bytes) : text;
}

int runScript(const QString& source, QTextStream& out, QTextStream& err) {
    script::Program program;
    try {
        program = script::parse(source, script::vocabulary());
    } catch (const script::SyntaxError& e) {
        err << e.message() << Qt::endl;
        return 2;
    }
    script::Runner runner(std::move(program), out, err);
    return runner.run();
}

}  // namespace kvhost

#include "ScriptRunner.moc"
