// Late binding as Automation and Visual Basic document it: what an argument
// of each kind becomes in a parameter of each kind, passed each way — the
// value the member receives, what comes back into the argument, the error.
// One table, run for a C++ host calling kv::invoke and for scripts (kvhost
// run); more script cases in tests/host/script_test.cpp (LateBindingRules).
//
//  argument \ parameter   String/Long/Double/Boolean    Variant              object
//  value                  converted (13, 6, 94)         as it is             13 (Empty: Nothing)
//  object with a value    its default member's value    the object itself    the object
//  as default member      (again for an object read)    (read where a value
//                                                        is needed)
//  object, no default     438                           the object           the object
//  object, default needs  450                           the object           the object
//  arguments
//  Nothing                91                            Nothing              Nothing
//  left out               the declared default, else    Missing              449
//                         the shorter form, else 449
//
// By reference: a by-reference parameter writes back into the argument (a
// variable or an array element of a script, the argument list of
// kv::invoke), converted to the parameter's type; an object read through
// its default member for a parameter that takes no object went as a copy and
// stays in the argument, as does an argument whose conversion failed. In
// parentheses (and through kv::callMethod) an argument goes by value. Let
// assigns a value (an object gives its default member's), Set a reference.
#include "host/Script.h"
#include "platform/ado/Command.h"
#include "platform/ado/Parameter.h"
#include "platform/ado/Recordset.h"
#include "platform/object/Collection.h"
#include "platform/object/ComError.h"
#include "platform/object/Members.h"
#include "platform/object/Object.h"
#include "support/DbFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QSet>
#include <QTextStream>

#include <algorithm>
#include <functional>

using kv::Variant;

namespace {

// Stands for its value, as a Field does: the default member Value.
class ValueHolder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("DefaultMember", "Value")
    Q_PROPERTY(kv::Variant Value READ Value WRITE setValue)
public:
    explicit ValueHolder(Variant v = Variant()) : m_value(std::move(v)) {}
    kv::Variant Value() const { return m_value; }
    void setValue(const kv::Variant& v) { m_value = v; }

private:
    Variant m_value;
};

// Its default member is an object that stands for its value.
class Wrapper : public QObject {
    Q_OBJECT
    Q_CLASSINFO("DefaultMember", "Inner")
    Q_PROPERTY(kv::Variant Inner READ Inner)
public:
    explicit Wrapper(Variant v = Variant()) : m_inner(std::make_shared<ValueHolder>(std::move(v))) {}
    kv::Variant Inner() const { return Variant(m_inner); }

private:
    kv::ObjectRef m_inner;
};

// No default member.
class Plain : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE int Count() const { return 1; }
};

// The members a call reaches: one per kind of parameter. Each tells what it
// received; the by-reference ones change their argument.
class Callee : public QObject {
    Q_OBJECT
    Q_CLASSINFO("Optional.Step", "step=0.5; up=True")
    Q_PROPERTY(QString Name READ Name WRITE setName)
    Q_PROPERTY(kv::Variant Held READ Held WRITE setHeld)
public:
    QString Name() const { return m_name; }
    void setName(const QString& n) { m_name = n; }
    kv::Variant Held() const { return m_held; }
    void setHeld(const kv::Variant& v) { m_held = v; }

    Q_INVOKABLE QString Text(const QString& v) const { return v; }
    Q_INVOKABLE int Long(int v) const { return v; }
    Q_INVOKABLE short Integer(short v) const { return v; }
    Q_INVOKABLE double Double(double v) const { return v; }
    Q_INVOKABLE bool Flag(bool v) const { return v; }
    Q_INVOKABLE QString TextRef(QString& v) const {
        const QString got = v;
        v = QStringLiteral("neu");
        return got;
    }
    Q_INVOKABLE QString LongRef(int& v) const {
        const int got = v;
        v = 7;
        return QString::number(got);
    }
    // The kind of what arrived and, where it has one, its value.
    Q_INVOKABLE QString Any(const kv::Variant& v) const { return describe(v); }
    Q_INVOKABLE QString AnyRef(kv::Variant& v) const { return describe(v); }
    Q_INVOKABLE QString Object(const kv::ObjectRef& o) const { return o ? QStringLiteral("object") : QStringLiteral("Nothing"); }
    Q_INVOKABLE QString Pointer(QObject* o) const { return o ? QStringLiteral("object") : QStringLiteral("Nothing"); }
    // Optional parameters with declared defaults, the first one before the last.
    Q_INVOKABLE double Step(double value) const { return Step(value, 0.5, true); }
    Q_INVOKABLE double Step(double value, double step) const { return Step(value, step, true); }
    Q_INVOKABLE double Step(double value, double step, bool up) const { return up ? value + step : value - step; }
    // An optional parameter without a declared default.
    Q_INVOKABLE QString Join(const QString& a) const { return a; }
    Q_INVOKABLE QString Join(const QString& a, const QString& b, const QString& c) const { return a + b + c; }

private:
    static QString describe(const kv::Variant& v) {
        if (v.isMissing()) return QStringLiteral("Missing");
        if (v.isObject()) {
            QString text = QStringLiteral("object ") + v.typeName();
            try {
                text += QStringLiteral(" reads ") + v.toString();
            } catch (const kv::ComError& e) {
                text += QStringLiteral(" raises %1").arg(e.number());
            }
            return text;
        }
        return v.typeName() + QLatin1Char(' ') + (v.isNull() ? QStringLiteral("Null") : v.toString());
    }

    QString m_name;
    Variant m_held;
};

// Scripts make them by these names.
KV_REGISTER_CLASS(ValueHolder, "LateBinding.Value", "");
KV_REGISTER_CLASS(Wrapper, "LateBinding.Wrapper", "");
KV_REGISTER_CLASS(Plain, "LateBinding.Plain", "");
KV_REGISTER_CLASS(Callee, "LateBinding.Callee", "");

Variant object(kv::ObjectRef o) { return Variant(std::move(o)); }
Variant holding(Variant v) { return object(std::make_shared<ValueHolder>(std::move(v))); }

// The arguments of the table, made in C++ and by a script (into `a`).
struct Argument {
    const char* name;
    std::function<Variant()> make;
    const char* script;
    bool isObject = false;
};

const std::vector<Argument>& arguments() {
    static const std::vector<Argument> list{
        {"text", [] { return Variant(QStringLiteral("42")); }, "a = \"42\""},
        {"number", [] { return Variant(int16_t(42)); }, "a = 42%"},
        {"Empty", [] { return Variant(); }, "a = Empty"},
        {"Null", [] { return Variant::null(); }, "a = Null"},
        {"value object", [] { return holding(Variant(QStringLiteral("42"))); },
         "Set a = CreateObject(\"LateBinding.Value\")\na.Value = \"42\"", true},
        {"value object holding Null", [] { return holding(Variant::null()); },
         "Set a = CreateObject(\"LateBinding.Value\")\na.Value = Null", true},
        {"object whose default is a value object",
         [] { return object(std::make_shared<Wrapper>(Variant(int16_t(42)))); },
         "Set a = CreateObject(\"LateBinding.Wrapper\")\na.Inner.Value = 42%", true},
        {"object without default", [] { return object(std::make_shared<Plain>()); },
         "Set a = CreateObject(\"LateBinding.Plain\")", true},
        {"object whose default needs arguments", [] { return object(std::make_shared<kv::Collection>()); },
         "Set a = CreateObject(\"VBA.Collection\")", true},
        {"Nothing", [] { return object(nullptr); }, "Set a = Nothing", true},
    };
    return list;
}

// What a call gave: "=value" (the result as CStr), or "!number".
QString outcome(const std::function<Variant()>& call) {
    try {
        const Variant v = call();
        return QLatin1Char('=') + (v.isObject() ? v.typeName() : v.toString());
    } catch (const kv::ComError& e) {
        return QLatin1Char('!') + QString::number(e.number());
    }
}

struct Expected {
    const char* member;
    std::vector<const char*> outcomes;  // per argument, in the order of arguments()
    // What the argument holds after a call by reference (as Any describes
    // it), per argument; "" where it keeps what it held.
    std::vector<const char*> after = {};
};

// One row per member, that is per kind of parameter and by value or by
// reference.
const std::vector<Expected>& rulesTable() {
    static const std::vector<Expected> table{
        {"Text", {"=42", "=42", "=", "!94", "=42", "!94", "=42", "!438", "!450", "!91"}},
        {"Long", {"=42", "=42", "=0", "!94", "=42", "!94", "=42", "!438", "!450", "!91"}},
        {"Integer", {"=42", "=42", "=0", "!94", "=42", "!94", "=42", "!438", "!450", "!91"}},
        {"Double", {"=42", "=42", "=0", "!94", "=42", "!94", "=42", "!438", "!450", "!91"}},
        {"Flag", {"=True", "=True", "=False", "!94", "=True", "!94", "=True", "!438", "!450", "!91"}},
        {"Any",
         {"=String 42", "=Integer 42", "=Empty ", "=Null Null", "=object ValueHolder reads 42",
          "=object ValueHolder raises 94", "=object Wrapper reads 42", "=object Plain raises 438",
          "=object Collection raises 450", "=object Nothing raises 91"}},
        {"Object",
         {"!13", "!13", "=Nothing", "!13", "=object", "=object", "=object", "=object", "=object", "=Nothing"}},
        {"Pointer",
         {"!13", "!13", "=Nothing", "!13", "=object", "=object", "=object", "=object", "=object", "=Nothing"}},
        // by reference: a value comes back converted to the parameter's
        // type; an object read through its default member stays
        {"TextRef",
         {"=42", "=42", "=", "!94", "=42", "!94", "=42", "!438", "!450", "!91"},
         {"String neu", "String neu", "String neu", "", "", "", "", "", "", ""}},
        {"LongRef",
         {"=42", "=42", "=0", "!94", "=42", "!94", "=42", "!438", "!450", "!91"},
         {"Long 7", "Long 7", "Long 7", "", "", "", "", "", "", ""}},
        {"AnyRef",
         {"=String 42", "=Integer 42", "=Empty ", "=Null Null", "=object ValueHolder reads 42",
          "=object ValueHolder raises 94", "=object Wrapper reads 42", "=object Plain raises 438",
          "=object Collection raises 450", "=object Nothing raises 91"},
         {"", "", "", "", "", "", "", "", "", ""}},
    };
    return table;
}

// What an argument holds, as the member Any describes it.
QString described(Callee& callee, const Variant& v) { return kv::callMethod(&callee, "Any", {v}).toString(); }

// A cell: what the call gave, and what the argument holds afterwards.
struct Cell {
    QString outcome, after;
};

// The forms a script passes an argument in: a variable and an array element
// by reference, a variable in parentheses by value.
struct ScriptForm {
    const char* name;
    bool byReference;
};
const ScriptForm kScriptForms[] = {{"variable", true}, {"array element", true}, {"(variable)", false}};

// Runs every argument of the table through `member` in a script, one cell
// after the other: the call, then the argument described.
std::vector<Cell> scriptCells(const QString& member, const ScriptForm& form) {
    QString script = QStringLiteral("Set c = CreateObject(\"LateBinding.Callee\")\nDim arr(0)\nOn Error Resume Next\n");
    for (const Argument& a : arguments()) {
        script += QString::fromUtf8(a.script) + u'\n';
        QString passed = QStringLiteral("a"), held = QStringLiteral("a");
        if (QLatin1String(form.name) == QLatin1String("array element")) {
            script += QLatin1String(a.isObject ? "Set arr(0) = a\n" : "arr(0) = a\n");
            passed = held = QStringLiteral("arr(0)");
        } else if (!form.byReference) {
            passed = QStringLiteral("(a)");
        }
        script += QStringLiteral("Print \"#\"\nr = Empty\nr = c.%1(%2)\nPrint \"=\" & r\nPrint \"~\" & c.Any(%3)\n")
                      .arg(member, passed, held);
    }
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    const int code = kvhost::runScript(script, outStream, errStream);
    outStream.flush();
    errStream.flush();
    EXPECT_EQ(code, 0) << err.toStdString();
    std::vector<Cell> cells;
    for (const QString& block : out.split(QStringLiteral("#\n")).mid(1)) {
        Cell cell;
        for (const QString& line : block.split(u'\n')) {
            if (line.startsWith(QLatin1String("Error 0x"))) {
                bool ok = false;
                cell.outcome = u'!' + QString::number(line.mid(8, 8).toUInt(&ok, 16));
            } else if (line.startsWith(u'=') && cell.outcome.isEmpty()) {
                cell.outcome = line;
            } else if (line.startsWith(u'~')) {
                cell.after = line.mid(1);
            }
        }
        cells.push_back(cell);
    }
    return cells;
}

}  // namespace

// Each argument kind into each parameter kind, for a C++ host: by value
// (kv::callMethod gives copies) and through kv::invoke, whose by-reference
// parameters write back into the argument list.
TEST(LateBindingRules, ArgumentKindsIntoParameterKinds) {
    Callee callee;
    for (const Expected& row : rulesTable()) {
        for (size_t i = 0; i < arguments().size(); ++i) {
            const Argument& a = arguments()[i];
            const Variant given = a.make();
            const QString before = described(callee, given);
            const QString copied = outcome([&] { return kv::callMethod(&callee, row.member, {given}); });
            EXPECT_EQ(copied.toStdString(), row.outcomes[i]) << row.member << " <- " << a.name;
            EXPECT_EQ(described(callee, given), before) << row.member << " <- " << a.name << " (copy)";
            QVector<Variant> args{given};
            const QString invoked = outcome([&] { return kv::invoke(&callee, row.member, kv::vbMethod, args); });
            EXPECT_EQ(invoked.toStdString(), row.outcomes[i]) << row.member << " <- " << a.name << " (invoke)";
            const char* after = row.after.empty() || !*row.after[i] ? nullptr : row.after[i];
            EXPECT_EQ(described(callee, args[0]), after ? QString::fromUtf8(after) : before)
                << row.member << " <- " << a.name << " (invoke)";
        }
    }
    // One step further: the value read is converted as a value would be.
    EXPECT_COM_ERROR(kv::callMethod(&callee, "Integer", {holding(Variant(int32_t(40000)))}), kv::rt::Overflow);
    EXPECT_COM_ERROR(kv::callMethod(&callee, "Long", {holding(Variant(QStringLiteral("viel")))}), kv::rt::TypeMismatch);
    EXPECT_EQ(kv::callMethod(&callee, "Double", {holding(Variant(QStringLiteral("1,5")))}), Variant(1.5));
}

// The same table for scripts, each argument passed as a variable, as an
// array element (both by reference) and in parentheses (by value).
TEST(LateBindingRules, ArgumentKindsIntoParameterKindsInScripts) {
    Callee callee;
    for (const ScriptForm& form : kScriptForms) {
        for (const Expected& row : rulesTable()) {
            const std::vector<Cell> cells = scriptCells(QString::fromLatin1(row.member), form);
            ASSERT_EQ(cells.size(), arguments().size()) << row.member << " " << form.name;
            for (size_t i = 0; i < arguments().size(); ++i) {
                const Argument& a = arguments()[i];
                EXPECT_EQ(cells[i].outcome.toStdString(), row.outcomes[i])
                    << row.member << " <- " << a.name << " as " << form.name;
                const bool written = form.byReference && !row.after.empty() && *row.after[i];
                const QString expected = written ? QString::fromUtf8(row.after[i]) : described(callee, a.make());
                EXPECT_EQ(cells[i].after, expected) << row.member << " <- " << a.name << " as " << form.name;
            }
        }
    }
}

// By reference: the callee's change reaches a variable; an object read
// through its default member stays in the argument.
TEST(LateBindingRules, ByReferenceArguments) {
    Callee callee;
    QVector<Variant> args{Variant(QStringLiteral("alt"))};
    EXPECT_EQ(kv::callMethod(&callee, "TextRef", args), Variant("alt"));
    EXPECT_EQ(kv::invoke(&callee, "TextRef", kv::vbMethod, args), Variant("alt"));
    EXPECT_EQ(args[0], Variant("neu"));

    const Variant field = holding(Variant(QStringLiteral("Müller")));
    args = {field};
    EXPECT_EQ(kv::invoke(&callee, "TextRef", kv::vbMethod, args), Variant("Müller"));
    EXPECT_EQ(args[0], field);
    args = {holding(Variant(int32_t(3)))};
    EXPECT_EQ(kv::invoke(&callee, "LongRef", kv::vbMethod, args), Variant("3"));
    EXPECT_TRUE(args[0].isObject());
    // a Variant by reference takes the object as it is and gives it back
    args = {field};
    EXPECT_EQ(kv::invoke(&callee, "AnyRef", kv::vbMethod, args), Variant("object ValueHolder reads Müller"));
    EXPECT_EQ(args[0], field);
    // an object without a value still fails a typed by-reference parameter
    args = {object(std::make_shared<Plain>())};
    EXPECT_COM_ERROR(kv::invoke(&callee, "TextRef", kv::vbMethod, args), kv::rt::MemberNotSupported);
}

// Let assigns a value, Set a reference.
TEST(LateBindingRules, LetAssignsTheValueSetTheReference) {
    Callee callee;
    const Variant field = holding(Variant(QStringLiteral("Meier")));
    kv::invoke(&callee, "Name", kv::vbLet, {field});
    EXPECT_EQ(callee.Name(), "Meier");
    kv::invoke(&callee, "Held", kv::vbLet, {field});
    EXPECT_EQ(callee.Held(), Variant("Meier"));
    kv::invoke(&callee, "Held", kv::vbSet, {field});
    EXPECT_EQ(callee.Held(), field);
    kv::setProperty(&callee, "Held", field);  // an object goes by Set
    EXPECT_EQ(callee.Held(), field);
    EXPECT_COM_ERROR(kv::invoke(&callee, "Held", kv::vbLet, {object(std::make_shared<Plain>())}),
                     kv::rt::MemberNotSupported);
    EXPECT_COM_ERROR(kv::invoke(&callee, "Held", kv::vbLet, {object(std::make_shared<kv::Collection>())}),
                     kv::rt::WrongNumberOfArguments);
    EXPECT_COM_ERROR(kv::invoke(&callee, "Name", kv::vbLet, {object(nullptr)}), kv::rt::ObjectVariableNotSet);
    // the default member assigned through arguments: holder(0) = field
    auto list = std::make_shared<kv::Collection>();
    auto target = std::make_shared<ValueHolder>();
    list->Add(object(target));
    kv::invoke(list.get(), QString(), kv::vbLet, {Variant(int32_t(1)), field});
    EXPECT_EQ(target->Value(), Variant("Meier"));
}

// An optional argument left out anywhere takes its default: the declared
// one, else the shorter form's; one without either raises 449.
TEST(LateBindingRules, OptionalArgumentsLeftOutAnywhere) {
    Callee callee;
    const Variant missing = Variant::missing();
    EXPECT_EQ(kv::callMethod(&callee, "Step", {Variant(1.0)}), Variant(1.5));
    EXPECT_EQ(kv::callMethod(&callee, "Step", {Variant(1.0), missing, Variant(false)}), Variant(0.5));
    EXPECT_EQ(kv::callMethod(&callee, "Step", {Variant(1.0), Variant(2.0), missing}), Variant(3.0));
    EXPECT_EQ(kv::callMethod(&callee, "Step", {Variant(1.0), missing, missing}), Variant(1.5));
    EXPECT_COM_ERROR(kv::callMethod(&callee, "Step", {missing, Variant(1.0), Variant(true)}),
                     kv::rt::ArgumentNotOptional);
    EXPECT_COM_ERROR(kv::callMethod(&callee, "Join", {Variant("a"), missing, Variant("c")}),
                     kv::rt::ArgumentNotOptional);
    EXPECT_EQ(kv::callMethod(&callee, "Any", {missing}), Variant("Missing"));
}

// Every member of every component with an optional parameter before its
// last one (a shorter form of the member ends before it) takes a value when
// that argument is left out: the parameter is a Variant (the member tests
// for Missing) or the class declares its default ("Optional.<member>").
TEST(LateBindingRules, EveryOptionalParameterBeforeTheLastHasADefault) {
    kv::ClassRegistry::instance().loadAllLibraries();
    QStringList lacking, covered;
    for (const kv::ClassInfo& c : kv::ClassRegistry::instance().classes()) {
        const QMetaObject* mo = c.meta;
        if (mo == &Callee::staticMetaObject) continue;  // this test's own
        QMap<QByteArray, QVector<QMetaMethod>> byName;
        for (int i = QObject::staticMetaObject.methodCount(); i < mo->methodCount(); ++i) {
            const QMetaMethod m = mo->method(i);
            if (m.access() != QMetaMethod::Public) continue;
            if (m.methodType() != QMetaMethod::Method && m.methodType() != QMetaMethod::Slot) continue;
            byName[m.name().toLower()] << m;
        }
        QSet<QString> declared;  // "member.parameter", folded
        for (int i = 0; i < mo->classInfoCount(); ++i) {
            const QByteArray key(mo->classInfo(i).name());
            if (!key.startsWith("Optional.")) continue;
            for (const QString& entry : QString::fromLatin1(mo->classInfo(i).value()).split(u';'))
                declared << QString::fromLatin1(key.mid(9)).toLower() + u'.' + entry.section(u'=', 0, 0).trimmed().toLower();
        }
        for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
            const QMetaMethod* longest = nullptr;
            for (const QMetaMethod& m : *it)
                if (!longest || m.parameterCount() > longest->parameterCount()) longest = &m;
            const int count = longest->parameterCount();
            for (int p = 0; p + 1 < count; ++p) {
                const bool optional = std::any_of(it->begin(), it->end(), [p](const QMetaMethod& m) {
                    return m.parameterCount() <= p;
                });
                if (!optional) continue;
                QByteArray type = longest->parameterTypeName(p);
                if (type.endsWith('&')) type.chop(1);
                if (type.startsWith("const ")) type = type.mid(6);
                const QString where = QString::fromLatin1(mo->className()) + QStringLiteral("::") + QString::fromLatin1(longest->name()) +
                                      u'(' + QString::fromLatin1(longest->parameterNames().value(p)) + u')';
                if (type == "kv::Variant") continue;
                if (declared.contains(QString::fromLatin1(it.key()) + u'.' +
                                      QString::fromLatin1(longest->parameterNames().value(p)).toLower())) {
                    covered << where;
                    continue;
                }
                lacking << where;
            }
        }
    }
    lacking.removeDuplicates();
    EXPECT_TRUE(lacking.isEmpty()) << lacking.join(u'\n').toStdString();
    EXPECT_TRUE(covered.contains("KVHCore::KVStringFunctions::Runden(Rundenauf)")) << covered.join(u'\n').toStdString();
}

// The components as a C++ host reaches them: a Field of a real Jet file
// and a text box where the members want a value.
class LateBoundComponents : public ::testing::Test {
protected:
    void SetUp() override {
        cn = kvtest::createJetDatabase(dir.file("werte.mdb"),
                                       "CREATE TABLE Kunde (Nr LONG PRIMARY KEY, Name VARCHAR(40), Wert DOUBLE, "
                                       "Zeichen LONG);\n"
                                       "INSERT INTO Kunde VALUES (1, 'M\u00fcller;Meier', 2.345, 65);\n");
        rs = std::make_shared<ADODB::Recordset>();
        rs->Open(Variant("SELECT Nr, Name, Wert, Zeichen FROM Kunde"), Variant(kv::ObjectRef(cn)), 3, 3);
    }
    Variant field(const QString& name) { return kv::invoke(rs.get(), QString(), kv::vbGet, {Variant(name)}); }
    static Variant call(const kv::ObjectRef& o, const QString& member, QVector<Variant> args) {
        return kv::invoke(o.get(), member, kv::vbMethod, args);
    }

    kvtest::TempDir dir;
    std::shared_ptr<ADODB::Connection> cn;
    std::shared_ptr<ADODB::Recordset> rs;
};

TEST_F(LateBoundComponents, AFieldOrATextBoxWhereAValueIsWanted) {
    const kv::ObjectRef s = kv::createObject("KVHCore.KVStringFunctions");
    const Variant name = field("Name");
    ASSERT_TRUE(name.isObject());
    EXPECT_EQ(call(s, "ConvertRestrictionToSQL", {Variant("Name"), name, Variant(int32_t(200))}),
              Variant("([Name] = 'M\u00fcller' OR [Name] = 'Meier')"));
    const Variant box = Variant(kv::createObject("VB.TextBox"));
    kv::invoke(box.qobject(), "Text", kv::vbLet, {Variant("Mei*")});
    EXPECT_EQ(call(s, "ConvertRestrictionToSQL", {Variant("Name"), box, Variant(int32_t(200))}),
              Variant("([Name] LIKE 'Mei%')"));
    EXPECT_EQ(call(s, "RemoveNewlines", {name}), Variant("M\u00fcller;Meier"));
    EXPECT_EQ(call(s, "IsAlpha", {field("Zeichen")}), Variant(true));
    EXPECT_NEAR(call(s, "Runden", {field("Wert")}).toDouble(), 2.35, 1e-12);
    QVector<Variant> args{name, Variant(int16_t(1)), Variant(";")};
    EXPECT_EQ(kv::invoke(s.get(), "StrBreak", kv::vbMethod, args), Variant(int16_t(7)));
    EXPECT_TRUE(args[0].isObject());  // the field went as a copy of its value
    // an object without a default member, and one whose default needs arguments
    EXPECT_COM_ERROR(call(s, "RemoveNewlines", {Variant(kv::ObjectRef(cn->Errors()))}), kv::rt::WrongNumberOfArguments);
    EXPECT_COM_ERROR(call(s, "RemoveNewlines", {Variant(s)}), kv::rt::MemberNotSupported);
}

TEST_F(LateBoundComponents, AFieldInTheDataAccessUtilities) {
    const kv::ObjectRef u = kv::createObject("KVBAdo.KVADOUtilities");
    const Variant name = field("Name");
    EXPECT_EQ(call(u, "WHERECriteria", {Variant("Name"), name, Variant(int32_t(202))}).toString(),
              "[Name]  = 'M\u00fcller;Meier' ");
    EXPECT_EQ(call(u, "WHERECriteriaForVBVartype", {Variant("Name"), name}).toString(),
              "[Name]  = 'M\u00fcller;Meier' ");
    EXPECT_EQ(call(u, "WHERECriteriaForVBVartype", {Variant("Wert"), field("Wert")}).toString(),
              "[Wert]  = 2.345 ");
    const kv::ObjectRef d = kv::createObject("Scripting.Dictionary");
    call(d, "Add", {Variant("Name"), name});
    EXPECT_EQ(call(u, "BuildSelectStatement", {Variant(d), Variant("Kunde")}).toString(),
              "SELECT * FROM Kunde WHERE [Name]  = 'M\u00fcller;Meier' ");
    const auto cmd = std::make_shared<ADODB::Command>();
    call(u, "AddVBParam", {Variant(kv::ObjectRef(cmd)), Variant("@n"), name});
    const Variant parameter = kv::invoke(cmd->Parameters().get(), "Item", kv::vbGet, {Variant(int32_t(0))});
    EXPECT_EQ(kv::getProperty(parameter.qobject(), "Type"), Variant(int32_t(202)));
    EXPECT_EQ(kv::getProperty(parameter.qobject(), "Value"), Variant("M\u00fcller;Meier"));
}

// Every optional parameter left out before the last takes its default.
TEST_F(LateBoundComponents, RundenWithTheStepLeftOut) {
    const kv::ObjectRef s = kv::createObject("KVHCore.KVStringFunctions");
    const Variant missing = Variant::missing();
    EXPECT_NEAR(call(s, "Runden", {Variant(5.001), missing, Variant(true)}).toDouble(), 5.01, 1e-12);
    EXPECT_NEAR(call(s, "Runden", {Variant(5.001), missing, Variant(false)}).toDouble(), 5.0, 1e-12);
    EXPECT_NEAR(call(s, "Runden", {Variant(5.001), Variant(0.1), missing}).toDouble(), 5.0, 1e-12);
    EXPECT_NEAR(call(s, "Runden", {Variant(5.001), missing, missing}).toDouble(), 5.0, 1e-12);
    EXPECT_NEAR(call(s, "Runden", {Variant(5.001)}).toDouble(), 5.0, 1e-12);
}

// The other members with optional parameters before their last one.
TEST_F(LateBoundComponents, OtherMembersWithAnArgumentLeftOutBeforeTheLast) {
    const Variant missing = Variant::missing();
    const auto cmd = std::make_shared<ADODB::Command>();
    const Variant p = call(cmd, "CreateParameter", {missing, Variant(int32_t(3)), Variant(int32_t(1)), missing,
                                                    Variant(int32_t(5))});
    EXPECT_EQ(kv::getProperty(p.qobject(), "Name"), Variant(""));
    EXPECT_EQ(kv::getProperty(p.qobject(), "Value"), Variant(int32_t(5)));
    const kv::ObjectRef errors = kv::createObject("KVHCore.KVComponentErrors");
    const Variant record = call(errors, "Add", {Variant(int32_t(4)), Variant(int32_t(5)), missing,
                                                Variant("Beschreibung"), missing, Variant(int32_t(7))});
    EXPECT_EQ(kv::getProperty(record.qobject(), "Source"), Variant(""));
    EXPECT_EQ(kv::getProperty(record.qobject(), "Description"), Variant("Beschreibung"));
    EXPECT_EQ(kv::getProperty(record.qobject(), "HelpContext"), Variant(int32_t(7)));
}

#include "latebinding_test.moc"
