// kvhost run: scripts in, printed lines and exit code out.
#include "host/Script.h"
#include "platform/forms/Form.h"
#include "platform/forms/IntrinsicControls.h"
#include "platform/forms/ScriptHost.h"
#include "platform/object/ComError.h"
#include "platform/object/Object.h"
#include "platform/services/Services.h"
#include "platform/services/TestDoubles.h"
#include "support/DbFixture.h"
#include "support/ModalHelper.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringEncoder>

namespace {

// A class for scripts to drive: a default member, an object property, a
// by-reference parameter, events (one of them from the destructor), a
// message box, a modal window and a raised error.
class ScriptProbe : public QObject {
    Q_OBJECT
    Q_CLASSINFO("DefaultMember", "Caption")
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(kv::Variant Child READ Child WRITE setChild)
public:
    ~ScriptProbe() override { emit Ending(m_caption); }

    QString Caption() const { return m_caption; }
    void setCaption(const QString& caption) {
        m_caption = caption;
        emit Changed(caption, int(caption.size()));
    }
    kv::Variant Child() const { return kv::Variant(m_child); }
    void setChild(const kv::Variant& child) { m_child = child.toObject(); }

    Q_INVOKABLE void Twice(int& value) { value *= 2; }
    Q_INVOKABLE QStringList Names() const { return {QStringLiteral("a"), QStringLiteral("b")}; }
    Q_INVOKABLE int Ask(const QString& prompt, int style, const QString& title = QString()) {
        return kv::MsgBox(prompt, style, title);
    }
    Q_INVOKABLE int ShowModal() {
        QDialog dialog;
        dialog.setAttribute(Qt::WA_DontShowOnScreen);
        return dialog.exec();
    }
    Q_INVOKABLE bool CloseModal() {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog) dialog->accept();
        return dialog != nullptr;
    }
    Q_INVOKABLE void Fail() { kv::raise(kv::componentError(7), QStringLiteral("ScriptProbe"), QStringLiteral("kaputt")); }
    // A dialog of its own class, shown modeless: the call waits in an event
    // loop of its own until the dialog closes, and returns its answer.
    Q_INVOKABLE int ShowModeless();
    Q_INVOKABLE int AskDialog();

signals:
    void Changed(const QString& Text, int Length);
    void Ending(const QString& Caption);

private:
    QString m_caption;
    kv::ObjectRef m_child;
};

KV_REGISTER_CLASS(ScriptProbe, "HostTest.Probe", "");

// A control whose container's view (its Extender) carries a method of the
// same name as one of the control's own: late binding calls the Extender's.
class CarrierProbe : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE int Place(int left, int top) { return left + top; }
};

class ExtendedProbe : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* Extender READ Extender)
public:
    QObject* Extender() { return &m_carrier; }
    Q_INVOKABLE QString Place(const QString& where) { return where; }

private:
    CarrierProbe m_carrier;
};

KV_REGISTER_CLASS(ExtendedProbe, "HostTest.ExtendedProbe", "");

// A question dialog that is no form: its buttons tell their answers.
class DialogProbe : public QDialog {
public:
    DialogProbe() {
        setWindowTitle(QStringLiteral("Frage"));
        auto* text = new QPlainTextEdit(QStringLiteral("Wirklich?"), this);
        text->setObjectName(QStringLiteral("txtFrage"));
        for (const auto& [name, answer] : {std::pair{"cmdYes", kv::vbYes}, std::pair{"cmdNo", kv::vbNo}}) {
            auto* button = new QPushButton(QString::fromLatin1(name).mid(3), this);
            button->setObjectName(QString::fromLatin1(name));
            button->setProperty("answer", answer);
            button->move(0, answer == kv::vbYes ? 40 : 80);
            connect(button, &QPushButton::clicked, this, [this, a = answer] { done(a); });
        }
    }
};

int ScriptProbe::ShowModeless() {
    DialogProbe dialog;
    QEventLoop loop;
    connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    dialog.show();
    loop.exec();
    return dialog.result();
}

int ScriptProbe::AskDialog() {
    DialogProbe dialog;
    return dialog.exec();
}

// A control with a context menu: a right click pops up two items of the host
// form's menu; a picked item is reported by Picked.
class MenuProbe : public QWidget {
    Q_OBJECT
public:
    MenuProbe() {
        m_menu = new VB::Menu(QStringLiteral("mnuKontext"), QStringLiteral("Kontext"), &VB::hostForm());
        for (const char* caption : {"&Kopieren", "Einf\u00fcgen"}) {
            VB::Menu* item = m_menu->addItem(QString(), QString::fromUtf8(caption));
            connect(item, &VB::Menu::Click, this, [this, item] { emit Picked(item->Caption()); });
        }
    }
    ~MenuProbe() override { delete m_menu; }

signals:
    void Picked(const QString& Caption);

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::RightButton) VB::hostForm().PopupMenu(m_menu);
    }

private:
    VB::Menu* m_menu;
};

KV_REGISTER_CLASS(MenuProbe, "HostTest.MenuProbe", "");

// Opens a modal form with a text box and an OK button that closes it, and
// returns what the text box holds then.
class FormProbe : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE QString Ask() {
        VB::Form form;
        form.setCaption(QStringLiteral("Eingabe"));
        auto* text = form.create<VB::TextBox>(QStringLiteral("Text1"));
        auto* ok = form.create<VB::CommandButton>(QStringLiteral("cmdOK"));
        ok->setCaption(QStringLiteral("OK"));
        ok->setGeometry(0, 40, 80, 24);
        connect(ok, &VB::CommandButton::Click, &form, [&form] { form.unloadForm(); });
        form.Show(1);
        return text->Text();
    }
};

KV_REGISTER_CLASS(FormProbe, "HostTest.FormProbe", "");

struct ScriptRun {
    int exitCode;
    QString out;
    QString err;
};

ScriptRun run(const QString& script) {
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    const int code = kvhost::runScript(script, outStream, errStream);
    outStream.flush();
    errStream.flush();
    return {code, out, err};
}

struct Case {
    const char* name;
    const char* script;
    const char* out;
    int exitCode = 0;
    const char* err = "";
};

void expectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const ScriptRun r = run(QString::fromUtf8(c.script));
        EXPECT_EQ(r.out.toStdString(), c.out) << c.name;
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(r.err.toStdString(), c.err) << c.name;
    }
}

}  // namespace

TEST(HostScript, VariablesLiteralsAndMembers) {
    expectCases({
        {"literals print as CStr",
         "' literals\n\nx = 12\nPrint x\nPrint \"say \"\"hi\"\"\"\nPrint 1.5\nPrint Null\nPrint True\nPrint 7%\n"
         "Print #2003-05-07#\nPrint Empty\nPrint\nRem the end\n",
         "12\nsay \"hi\"\n1,5\nNull\nTrue\n7\n07.05.2003\n\n\n"},
        {"names in any letter case; a variable takes any value and can change kind",
         "x = \"a\"\nPRINT X\nx = 3\nprint x\nSet x = CreateObject(\"Scripting.Dictionary\")\nPrint x\n",
         "a\n3\nDictionary\n"},
        {"default member with arguments, read and assigned",
         "Set d = CreateObject(\"Scripting.Dictionary\")\nd.Add \"a\", 1\nCall d.Add(\"b\", 2)\nd(\"a\") = 5\n"
         "Print d(\"a\")\nPrint d.Item(\"b\")\nPrint d.Count\nPrint d.Exists(\"c\")\nd.Remove (\"a\")\nPrint d.Count\n"
         "Print d.Keys\n",
         "5\n2\n2\nFalse\n1\nb\n"},
        {"property Let and Set on a member; an object prints its default member",
         "Set p = CreateObject(\"HostTest.Probe\")\np.Caption = \"eins\"\nPrint p\nPrint p.Caption\n"
         "Set q = CreateObject(\"HostTest.Probe\")\nSet p.Child = q\np.Child.Caption = \"zwei\"\nPrint q\n"
         "Set p.Child = Nothing\nPrint p.Child\n",
         "eins\neins\nzwei\nNothing\n"},
        {"a bare variable meets a by-reference parameter; (x) passes a copy",
         "Set p = CreateObject(\"HostTest.Probe\")\nn = 3\np.Twice n\nPrint n\nCall p.Twice(n)\nPrint n\n"
         "p.Twice (n)\nPrint n\np.Twice fresh\nPrint fresh\n",
         "6\n12\n12\n0\n"},
        {"Set needs an object", "Set x = 5\nPrint \"nicht erreicht\"\n", "", 1,
         "Error 0x000001A8 (KVHost): Object required\n  in line 1: Set x = 5\n"},
        {"a member of something that is not an object", "x = 1\nPrint x.Foo\n", "", 1,
         "Error 0x000001A8 (KVHost): Object required\n  in line 2: Print x.Foo\n"},
        {"Nothing", "Set x = Nothing\nx.Foo\n", "", 1,
         "Error 0x0000005B (KVHost): Object variable or With block variable not set\n  in line 2: x.Foo\n"},
    });
}

// A number literal takes Visual Basic's type characters: % Integer, & Long,
// ! Single, # Double, @ Currency; a hexadecimal one % or &.
TEST(HostScript, NumberLiteralsTakeTheirTypeCharacters) {
    expectCases({
        {"decimal with each type character",
         "Print TypeName(255&) & \" \" & 255&\nPrint TypeName(7%) & \" \" & 7%\n"
         "Print TypeName(1.5!) & \" \" & 1.5!\nPrint TypeName(2#) & \" \" & 2#\n"
         "Print TypeName(3.25@) & \" \" & 3.25@\nPrint TypeName(1E3#) & \" \" & 1E3#\n",
         "Long 255\nInteger 7\nSingle 1,5\nDouble 2\nCurrency 3,25\nDouble 1000\n"},
        {"hexadecimal with and without a type character",
         "Print TypeName(&HF7F7F7&) & \" \" & &HF7F7F7&\nPrint TypeName(&HFF&) & \" \" & &HFF&\n"
         "Print TypeName(&HFF) & \" \" & &HFF\nPrint &HFFFF & \" \" & &HFFFF& & \" \" & &HFFFF%\n"
         "Print TypeName(&HF7F7F7) & \" \" & &HFFFFFFFF&\n",
         "Long 16250871\nLong 255\nInteger 255\n-1 65535 -1\nLong -1\n"},
        {"a type character beside an operator", "x = 5&+1&\nPrint TypeName(x) & \" \" & x\nPrint 2&*3!\n",
         "Long 6\n6\n"},
        {"& after a blank still joins texts", "Print 1 & 2\n", "12\n"},
    });
}

TEST(HostScript, OperatorsAsVisualBasicAppliesThem) {
    expectCases({
        {"arithmetic and its precedence",
         "Print 1 + 2 * 3\nPrint (1 + 2) * 3\nPrint 2 ^ 3 ^ 2\nPrint -2 ^ 2\nPrint 2 ^ -1\nPrint 7 \\ 2\nPrint -7 \\ "
         "2\n"
         "Print 7 Mod 3\nPrint -7 Mod 3\nPrint 7.5 \\ 2\nPrint 1 / 4\nPrint 10 - 2 - 3\nPrint 2 * 3 Mod 4\n"
         "Print 10 \\ 3 * 2\nPrint 32767 + 1\nPrint 2147483647 + 1\nPrint 0.1 + 0.2 = 0.3\n",
         "7\n9\n64\n-4\n0,5\n3\n-3\n1\n-1\n4\n0,25\n5\n2\n1\n32768\n2147483648\nFalse\n"},
        {"texts: & joins anything, + joins two texts and adds a number",
         "Print \"a\" & 1 & True & Null\nPrint \"a\" + \"b\"\nPrint \"1\" + 2\nPrint 1 & 2\nPrint \"x\" & Empty & "
         "\"y\"\n",
         "a1True\nab\n3\n12\nxy\n"},
        {"comparisons give Booleans; texts compare by code, numbers as numbers",
         "Print 1 < 2\nPrint \"a\" < \"b\"\nPrint \"B\" < \"a\"\nPrint 2 >= 2\nPrint 3 <> 3\nPrint \"10\" = 10\n"
         "Print Empty = 0\nPrint Empty = \"\"\nPrint 1 = 1 = True\n",
         "True\nTrue\nTrue\nTrue\nFalse\nTrue\nTrue\nTrue\nTrue\n"},
        {"Like patterns",
         "Print \"Meier\" Like \"M*r\"\nPrint \"a1\" Like \"[a-c]#\"\nPrint \"x\" Like \"[!x]\"\nPrint \"ab\" Like "
         "\"a?\"\n",
         "True\nTrue\nFalse\nTrue\n"},
        {"logic on Booleans and bits on numbers; Not binds looser than comparisons",
         "Print Not True\nPrint Not 0\nPrint True And False\nPrint True Or False\nPrint True Xor True\n"
         "Print True Eqv False\nPrint False Imp False\nPrint 5 And 3\nPrint 5 Or 3\nPrint 5 Xor 3\n"
         "Print Not 1 = 2\nPrint 1 = 1 And 2 = 3 Or 4 = 4\n",
         "False\n-1\nFalse\nTrue\nFalse\nFalse\nTrue\n1\n7\n6\nTrue\nTrue\n"},
        {"Null goes through, except where the other side decides",
         "Print 1 + Null\nPrint Null = Null\nPrint Null And False\nPrint Null Or True\nPrint Not Null\n"
         "Print IsNull(Null & Null)\n",
         "Null\nNull\nFalse\nTrue\nNull\nTrue\n"},
        {"Is compares objects; Is Nothing",
         "Set a = CreateObject(\"Scripting.Dictionary\")\nSet b = a\nSet c = CreateObject(\"Scripting.Dictionary\")\n"
         "Print a Is b\nPrint a Is c\nPrint a Is Nothing\nSet n = Nothing\nPrint n Is Nothing\nPrint Not a Is "
         "Nothing\n",
         "True\nFalse\nFalse\nTrue\nTrue\n"},
        {"hexadecimal literals and constants",
         "Print &H10\nPrint &HFFFF\nPrint &H10000\nPrint vbYesNo + vbQuestion\nPrint Len(vbCrLf)\n",
         "16\n-1\n65536\n36\n2\n"},
        {"errors of operators",
         "On Error Resume Next\nx = 1 / 0\nx = 1 \\ 0\nx = 1 Mod 0\nx = \"a\" * 2\nx = 0 / 0\n"
         "Set d = CreateObject(\"Scripting.Dictionary\")\nx = d & \"\"\nx = 32767% * 100000 * 100000 * 100000\n",
         "Error 0x0000000B (KVHost): Division by zero\nError 0x0000000B (KVHost): Division by zero\n"
         "Error 0x0000000B (KVHost): Division by zero\nError 0x0000000D (KVHost): Type mismatch\n"
         "Error 0x00000006 (KVHost): Overflow\nError 0x0000000D (KVHost): Type mismatch\n"},
    });
}

// Currency is exact over its whole range: texts convert digit by digit,
// + - * keep every ten-thousandth; operators give the types the runtime
// documents (Currency beside a Double, Single beside Integer, Byte beside
// Byte, a Date beside a Date).
// An array is named by its elements' type, as TypeName and VarType give it.
TEST(HostScript, TypeNameAndVarTypeOfArrays) {
    expectCases({
        {"a component's list of texts is a String array",
         "Set p = CreateObject(\"HostTest.Probe\")\nPrint TypeName(p.Names) & \" \" & VarType(p.Names)\n",
         "String() 8200\n"},
        {"Array gives a Variant array",
         "a = Array(1, \"b\")\nPrint TypeName(a) & \" \" & VarType(a) & \" \" & (VarType(a) = vbArray + vbVariant)\n",
         "Variant() 8204 True\n"},
    });
}

TEST(HostScript, CurrencyIsExactAndOperatorsKeepTheirTypes) {
    expectCases({
        {"CCur of texts at the edge of its range",
         "Print CCur(\"922337203685477\")\nPrint CCur(\"922337203685477,5807\")\nPrint "
         "CCur(\"-922337203685477,5808\")\n"
         "Print CCur(\"99999999999999,9999\")\n",
         "922337203685477\n922337203685477,5807\n-922337203685477,5808\n99999999999999,9999\n"},
        {"arithmetic keeps every ten-thousandth",
         "Print CCur(\"1234567890123,4567\") * 1\nPrint CCur(\"900000000000000,0001\") - 1\n"
         "Print CCur(\"92233720368547,5807\") * 10\n",
         "1234567890123,4567\n899999999999999,0001\n922337203685475,807\n"},
        {"a whole-number literal is an Integer where it fits one: a Single times it stays a Single",
         "s = CSng(0.1)\nPrint s * 3\nPrint TypeName(s * 3) & \" \" & TypeName(3) & \" \" & TypeName(32768) & \" \" & "
         "TypeName(-32768)\nPrint Format(CSng(1.1), \"General Number\") & \" \" & Format(1.1, \"General Number\")\n"
         "Print 300 * 200 & \" \" & TypeName(300 * 200) & \" \" & TypeName(CSng(0.1) * 40000)\nPrint 1 / 4\n",
         "0,3\nSingle Integer Long Long\n1,1 1,1\n60000 Long Double\n0,25\n"},
        {"a Currency sum of ten times 0.1 is 1",
         "c = CCur(0)\nFor k = 1 To 10\nc = c + 0.1\nNext\nPrint TypeName(c) & \" \" & (c = 1) & \" \" & c\n",
         "Currency True 1\n"},
        {"result types",
         "Print TypeName(CCur(1) + 1.5#) & \" \" & TypeName(CCur(2) * CSng(1.5)) & \" \" & TypeName(CCur(2) * 1.5#)\n"
         "Print TypeName(CSng(1) + 1%) & \" \" & TypeName(CSng(1) * CByte(2)) & \" \" & TypeName(CSng(1) + 1&)\n"
         "Print TypeName(CByte(1) + CByte(2)) & \" \" & TypeName(CByte(200) + CByte(100)) & \" \" & CByte(200) + "
         "CByte(100)\n"
         "Print TypeName(1% / 2%) & \" \" & TypeName(CByte(1) / CByte(2)) & \" \" & TypeName(1& / 2%)\n",
         "Currency Currency Double\nSingle Single Double\nByte Integer 300\nSingle Single Double\n"},
        {"a Date beyond the year 9999 is a Double, and no Date",
         "x = #12/31/9999# + 1\nPrint TypeName(x) & \" \" & x\nPrint TypeName(-#12/31/9999#)\n"
         "Print CInt(\"&H0FFFF\") & \" \" & CLng(\"&O0177777\") & \" \" & Val(\"&H0000FFFF\")\n"
         "d = CVDate(#12/31/9999# + 1)\n",
         "Double 2958466\nDouble\n-1 -1 -1\n", 1,
         "Error 0x00000006 (KVHost): Overflow\n  in line 5: d = CVDate(#12/31/9999# + 1)\n  argument 1 of CVDate\n"},
        {"a Date plus a Date is a Date",
         "d = DateValue(\"07.03.2024\") + TimeValue(\"10:30:00\")\nPrint TypeName(d) & \" \" & d\n"
         "Print TypeName(#3/7/2024# - #3/1/2024#) & \" \" & #3/7/2024# - #3/1/2024#\n",
         "Date 07.03.2024 10:30:00\nDouble 6\n"},
        {"the runtime's constants: days, weeks, VarType's answers, key codes",
         "Print vbSunday & \" \" & vbSaturday & \" \" & vbUseSystemDayOfWeek & \" \" & vbFirstFourDays\n"
         "Print Weekday(#3/7/2024#, vbSunday) & \" \" & Weekday(#3/7/2024#, vbMonday)\n"
         "Print (VarType(CCur(1)) = vbCurrency) & \" \" & vbString & \" \" & vbDecimal & \" \" & vbArray\n"
         "Print vbKeyA & \" \" & vbKey0 & \" \" & vbKeyF12 & \" \" & vbKeyNumpad5 & \" \" & vbKeyReturn & \" \" & "
         "Len(vbNullChar)\n",
         "1 7 0 2\n5 4\nTrue 8 14 8192\n65 48 123 101 13 1\n"},
        {"Currency literals and grouped texts keep every digit",
         "Print 922337203685477.5807@\nPrint -922337203685477.5807@ - 0.0001@\nPrint 12345678901234.5678@ + 0.0001@\n"
         "Print CCur(\"12.345.678.901.234,5678\")\nPrint CCur(\"922.337.203.685.477,5807 €\")\n"
         "Print Str(123456789012.3456@)\nPrint Format(92233720368547.5807@, \"#,##0.0000\")\n",
         "922337203685477,5807\n-922337203685477,5808\n12345678901234,5679\n12345678901234,5678\n"
         "922337203685477,5807\n 123456789012.3456\n92.233.720.368.547,5807\n"},
        {"too large a Currency overflows", "x = CCur(\"922337203685477,5807\") + CCur(\"0,0001\")\n", "", 1,
         "Error 0x00000006 (KVHost): Overflow\n  in line 1: x = CCur(\"922337203685477,5807\") + CCur(\"0,0001\")\n"},
    });
}

TEST(HostScript, PrintAndTheRuntimeFunctions) {
    expectCases({
        {"Print: ';' joins, ',' moves to the next zone of 14 columns, a separator at the end keeps the line",
         "Print 1; 2\nPrint \"a\", \"b\"\nPrint \"abcdefghijklmnop\", \"x\"\nPrint , \"c\"\nPrint \"d\";\nPrint \"e\"\n"
         "Debug.Print \"f\", 1;\nDebug.Print\nPrint\nPrint \"g\",\n",
         "12\na             b\nabcdefghijklmnop            x\n              c\nde\nf             1\n\ng             "
         "\n"},
        {"texts",
         "Print Len(\"Hallo\")\nPrint Left(\"Hallo\", 2); Right(\"Hallo\", 2); Mid(\"Hallo\", 2, 3); Mid(\"Hallo\", "
         "4)\n"
         "Print UCase(\"straße\"); LCase(\"ABC\"); \"[\" & Trim(\"  x  \") & \"]\"\nPrint InStr(\"Hallo\", \"l\"); "
         "InStr(4, \"Hallo\", \"l\")\n"
         "Print Replace(\"a-b-c\", \"-\", \"+\")\nPrint Chr(65); Asc(\"a\"); ChrW(8364)\nPrint String(3, \"x\"); "
         "Space(2); \"|\"\n"
         "Print StrComp(\"a\", \"B\", vbTextCompare)\nPrint Join(Split(\"a,b,c\", \",\"), \"/\")\nPrint Split(\"a "
         "b\")(1)\n"
         "Print Len(Null)\nPrint StrReverse(\"abc\")\n",
         "5\nHaloalllo\nSTRAßEabc[x]\n34\na+b+c\nA97€\nxxx  |\n-1\na/b/c\nb\nNull\ncba\n"},
        {"conversions and Format (German regional settings)",
         "Print CStr(1.5); \"|\"; CLng(2.5); \"|\"; CInt(3.5); \"|\"; CDbl(\"1,25\"); \"|\"; CBool(1)\n"
         "Print Format(1234.5, \"#,##0.00\")\nPrint Format(#2003-05-07#, \"dd.mm.yyyy\")\nPrint Format(0.5, "
         "\"Percent\")\n"
         "Print Val(\"12abc\"); Hex(255); Oct(8); Round(2.5); Round(3.14159, 2)\nPrint CDate(\"07.05.2003\")\n"
         "Print TypeName(1); TypeName(\"a\"); TypeName(Null); TypeName(CreateObject(\"Scripting.Dictionary\"))\n"
         "Print VarType(1.5); IsNumeric(\"1,5\"); IsDate(\"31.02.2003\"); IsEmpty(Empty); IsObject(Nothing)\n",
         "1,5|2|4|1,25|True\n1.234,50\n07.05.2003\n50,00%\n12FF1023,14\n07.05."
         "2003\nIntegerStringNullDictionary\n5TrueFalseTrueTrue\n"},
        {"Int, Fix, Abs, Sgn and Str",
         "Print Int(-8.4); \"|\"; Fix(-8.4); \"|\"; Abs(-3); \"|\"; Sgn(-2.5); \"|[\"; Str(459); \"]\"; Str(-1.5)\n"
         "Print TypeName(Int(2.5)); TypeName(Fix(CCur(2.5))); TypeName(Abs(CInt(-2))); TypeName(Sgn(2.5)); "
         "TypeName(Int(Null)); TypeName(Str(1))\n"
         "Print Abs(CInt(-32767) - 1); \"|\"; Str(CDbl(\"0,25\")); \"|\"; Int(\"7,9\")\n",
         "-9|-8|3|-1|[ 459]-1.5\nDoubleCurrencyIntegerIntegerNullString\n32768| .25|7\n"},
        {"Sgn of Null", "Print Sgn(Null)\n", "", 1,
         "Error 0x0000005E (KVHost): Invalid use of Null\n  in line 1: Print Sgn(Null)\n  argument 1 of Sgn\n"},
        {"dates",
         "d = DateSerial(2024, 2, 29)\nPrint d\nPrint Year(d); Month(d); Day(d); Weekday(d)\nPrint DateAdd(\"m\", 1, "
         "d)\n"
         "Print DateDiff(\"d\", d, #2024-03-10#)\nPrint DatePart(\"q\", d)\nPrint TimeSerial(13, 5, 0)\nPrint "
         "Hour(#2024-01-01 13:05:09#); Minute(#2024-01-01 13:05:09#); Second(#2024-01-01 13:05:09#)\n"
         "Print IsDate(Now); VarType(Date); Now >= Date\n",
         "29.02.2024\n20242295\n29.03.2024\n10\n1\n13:05:00\n1359\nTrue7True\n"},
        {"message and input boxes answered by Answer",
         "Print MsgBox(\"Weiter?\", vbYesNo, \"Frage\")\nAnswer vbNo\nPrint MsgBox(\"Sicher?\", vbYesNo + vbQuestion, "
         "\"Frage\")\n"
         "Print InputBox(\"Name?\", \"Eingabe\", \"Meier\")\nAnswer \"Huber\"\nPrint InputBox(\"Name?\", \"Eingabe\", "
         "\"Meier\")\n"
         "MsgBox \"Fertig\", , \"Ende\"\n",
         "MsgBox: Frage: Weiter?\n6\nMsgBox: Frage: Sicher?\n7\nInputBox: Eingabe: Name?\nMeier\n"
         "InputBox: Eingabe: Name?\nHuber\nMsgBox: Ende: Fertig\n"},
        {"Err: Number, Description, Source, Clear, Raise",
         "On Error Resume Next\nx = 1 / 0\nPrint Err.Number; \" \"; Err.Description; \" \"; Err.Source\nErr.Clear\n"
         "Print Err.Number; \"[\"; Err.Description; \"]\"\nErr.Raise vbObjectError + 5, \"Skript\", \"eigener "
         "Fehler\"\n"
         "Print Err.Number - vbObjectError; Err.Source\nPrint Err\n",
         "Error 0x0000000B (KVHost): Division by zero\n11 Division by zero KVHost\n0[]\n"
         "Error 0x80040005 (Skript): eigener Fehler\n5Skript\n-2147221499\n"},
        {"named arguments",
         "Set d = CreateObject(\"Scripting.Dictionary\")\nd.Add Item:=\"eins\", Key:=1\nd.Add 2, Item:=\"zwei\"\n"
         "Print d(1); d(2)\n",
         "einszwei\n"},
    });
}

TEST(HostScript, StatementsAndBlocks) {
    expectCases({
        {"If blocks, ElseIf, Else and the one-line form",
         "For i = 1 To 4\n  If i = 1 Then\n    Print \"eins\"\n  ElseIf i = 2 Then\n    Print \"zwei\"\n  ElseIf i = 3 "
         "Then\n"
         "  Else\n    Print \"mehr\"\n  End If\nNext\nIf True Then Print \"a\": Print \"b\" Else Print \"c\"\n"
         "If False Then Print \"a\" Else Print \"c\": Print \"d\"\nIf Null Then Print \"null\" Else Print \"nicht "
         "null\"\n"
         "x = 5: If x > 3 Then If x > 4 Then Print \"groß\"\n",
         "eins\nzwei\nmehr\na\nb\nc\nd\nnicht null\ngroß\n"},
        {"For with Step, downwards, not at all; the variable after the loop",
         "For i = 1 To 10 Step 3: Print i;: Next: Print\nFor i = 3 To 1 Step -1\nPrint i;\nNext i\nPrint\n"
         "For i = 5 To 1\nPrint \"nie\"\nNext\nPrint i\nFor x = 0 To 1 Step 0.25: Print x; \" \";: Next\nPrint\n",
         "14710\n321\n5\n0 0,25 0,5 0,75 1 \n"},
        {"For Each over arrays, collections and a dictionary's keys; nested loops; Exit For",
         "a = Array(1, \"zwei\", 3)\nFor Each v In a: Print v; \" \";: Next\nPrint\n"
         "Set c = CreateObject(\"VBA.Collection\")\nc.Add \"x\"\nc.Add \"y\"\nFor Each v In c\nPrint v\nNext\n"
         "For Each v In Array()\nPrint \"nie\"\nNext\n"
         "For i = 1 To 3\n  For j = 1 To 3\n    If j > i Then Exit For\n    Print i * j;\n  Next\nNext\nPrint\n",
         "1 zwei 3 \nx\ny\n124369\n"},
        {"Do loops in all forms; Exit Do",
         "i = 0\nDo While i < 3\ni = i + 1\nLoop\nPrint i\nDo Until i = 0: i = i - 1: Loop\nPrint i\n"
         "Do\ni = i + 2\nLoop While i < 5\nPrint i\nDo\ni = i + 1\nLoop Until True\nPrint i\n"
         "Do\ni = i + 1\nIf i > 10 Then Exit Do\nLoop\nPrint i\n",
         "3\n0\n6\n7\n11\n"},
        {"Dim, arrays and their bounds; an array is copied by assignment",
         "Option Explicit\nDim a(3), i, b, s\nFor i = 0 To 3: a(i) = i * i: Next\nPrint a(3); UBound(a); LBound(a)\n"
         "b = a\nb(0) = 99\nPrint a(0); b(0)\nDim e()\nPrint UBound(e)\ns = Split(\"x;y\", \";\")\nPrint s(UBound(s))\n"
         "Dim t As String, n As Long\nPrint IsEmpty(t); \"[\"; t; \"]\"; n\n",
         "930\n099\n-1\ny\nFalse[]0\n"},
        {"an array a call returns is indexed",
         "Set d = CreateObject(\"Scripting.Dictionary\")\nd.Add \"k\", 1\nd.Add \"m\", 2\nPrint d.Keys()(1)\nPrint "
         "d.Keys(0)\n",
         "m\nk\n"},
        {"continuations, colons, comments and Rem",
         "x = 1 + _\n    2 ' drei\nPrint x: Print \"a: b\" ' : kein Trenner\nRem Print \"nie\"\nPrint \"it's\"\n",
         "3\na: b\nit's\n"},
        {"runtime errors in blocks name the line", "For i = 1 To 3\n  If i = 2 Then\n    x = 1 / 0\n  End If\nNext\n",
         "", 1, "Error 0x0000000B (KVHost): Division by zero\n  in line 3: x = 1 / 0\n"},
        {"array bounds", "Dim a(2)\na(3) = 1\n", "", 1,
         "Error 0x00000009 (KVHost): Subscript out of range\n  in line 2: a(3) = 1\n"},
        {"For Each needs a group", "For Each v In 5\nNext\n", "", 1,
         "Error 0x000001A8 (KVHost): Object required\n  in line 1: For Each v In 5\n"},
    });
}

TEST(HostScript, DeclarationsAsVisualBasicHasThem) {
    expectCases({
        {"without Option Explicit a variable never assigned is Empty",
         "Print IsEmpty(y)\nPrint y & \"x\"; y + 1\nx = y\nPrint TypeName(x)\nIf y Then Print \"nie\"\n",
         "True\nx1\nEmpty\n"},
        {"a declared type gives its first value",
         "Dim a As Long, b As String, c As Boolean, d As Date, e As Variant, f As Object, g As Integer\n"
         "Dim h As Double, i As Currency, j As Byte, k As Single, l As Scripting.Dictionary, m As Collection\n"
         "Print a; \"[\"; b; \"]\"; c; \" \"; CDbl(d); \" \"; IsEmpty(e); g; h; i; j; k\n"
         "Print TypeName(a); \" \"; TypeName(b); \" \"; TypeName(c); \" \"; TypeName(d); \" \"; TypeName(e); \" \"; "
         "TypeName(f); \" \"; TypeName(g); \" \"; TypeName(h); \" \"; TypeName(i); \" \"; TypeName(j); \" \"; "
         "TypeName(k); \" \"; TypeName(l); \" \"; TypeName(m)\n"
         "Print f Is Nothing; l Is Nothing; d = 0\n",
         "0[]False 0 True00000\n"
         "Long String Boolean Date Empty Nothing Integer Double Currency Byte Single Nothing Nothing\n"
         "TrueTrueTrue\n"},
        {"the items of a declared array start the same way",
         "Dim n(2) As Long, s(1) As String, o(1) As Object\nPrint n(2); TypeName(n(0)); \"[\"; s(1); \"]\"; "
         "o(0) Is Nothing\n",
         "0Long[]True\n"},
        {"a variable that exists keeps its value; As New leaves it Empty until set",
         "x = 5\nDim x As String\nPrint x\nDim d As New Scripting.Dictionary\nPrint IsEmpty(d)\n", "5\nTrue\n"},
        {"the ADO, ADOX and SQL-DMO constants by name, in any letter case",
         "Print adOpenForwardOnly; adOpenKeyset; adOpenDynamic; adOpenStatic; ADOPENSTATIC\n"
         "Print adLockReadOnly; adLockPessimistic; adLockOptimistic; adLockBatchOptimistic\n"
         "Print adUseServer; adUseClient; adCmdText; adCmdTable; adCmdStoredProc; adStateOpen\n"
         "Print adInteger; \" \"; adVarWChar; \" \"; adDate; \" \"; adParamInput; adParamOutput\n"
         "Print adKeyPrimary; adColNullable; SQLDMOLogin_Standard; SQLDMOExec_ContinueOnError\n",
         "01233\n1234\n231241\n3 202 7 12\n1222\n"},
        {"the foreign key rules and the script types of tables' indexes and constraints",
         "Print adRINone; \" \"; adRICascade; \" \"; adRISetNull; \" \"; adRISetDefault\n"
         "Print SQLDMOScript_Indexes; \" \"; SQLDMOScript_DRI_All; \" \"; SQLDMOScript_DRI_AllKeys\n",
         "0 1 2 3\n73736 532676608 469762048\n"},
        {"Const: a value from literals, constants and operators, in any letter case after",
         "Const NETTO = 100, SATZ = 19\nConst STEUER = NETTO * SATZ \\ 100, TEXT As String = \"Summe: \"\n"
         "Print TEXT & NETTO + steuer\nConst N As Long = 2.6, K = -(adOpenStatic + 1) ^ 2\nPrint N; TypeName(N); K\n",
         "Summe: 119\n3Long-16\n"},
        {"a name with arguments is an array, or an object's default member, wherever the script sets it",
         "Dim a(2)\na(1) = 7\nPrint a(1)\nFor i = 1 To 2\nIf i = 2 Then Print d(\"k\")\n"
         "Set d = CreateObject(\"Scripting.Dictionary\")\nd(\"k\") = i\nNext\n",
         "7\n1\n"},
        {"constants under Option Explicit",
         "Option Explicit\nConst MAX = 3\nDim i\nFor i = 1 To MAX: Print i;: Next\nPrint\nPrint adCmdText\n",
         "123\n1\n"},
    });
}

TEST(HostScript, AFileThatIsNoUtf8IsReadAsWindows1252) {
    const struct {
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"Print \"M\xC3\xBCller\"\n", QStringLiteral("Print \"M\u00fcller\"\n")},
        {"\xEF\xBB\xBFPrint 1\n", QStringLiteral("Print 1\n")},
        {"Print \"M\xFCller\"\n", QStringLiteral("Print \"M\u00fcller\"\n")},
        {"Print \"\x80 \x84Gru\xDF\x93 \x81\x9F\"",
         QStringLiteral("Print \"\u20ac \u201eGru\u00df\u201c \u0081\u0178\"")},
        {"' \xE4\nPrint \"\xC3\xA4\"\n", QStringLiteral("' \u00e4\nPrint \"\u00c3\u00a4\"\n")},
    };
    for (const auto& c : cases) EXPECT_EQ(kvhost::scriptText(c.bytes), c.text) << c.bytes.toStdString();
}

// A file that is no text in the script's code pages is refused with its
// encoding named; the message holds no byte of the file.
TEST(HostScript, AFileInUtf16OrWithNulBytesIsNamed) {
    const QString script = QStringLiteral("Print 1\n");
    const auto encoded = [&](QStringConverter::Encoding encoding, bool bom) {
        QStringEncoder encoder(encoding, bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
        return QByteArray(encoder(script));
    };
    const QString readAs = QStringLiteral("; kvhost reads scripts in UTF-8 or Windows-1252");
    const struct {
        const char* name;
        QByteArray bytes;
        QString problem;
    } cases[] = {
        {"UTF-16 LE with a byte order mark", encoded(QStringConverter::Utf16LE, true),
         "the file is UTF-16 (little-endian) text" + readAs},
        {"UTF-16 BE with a byte order mark", encoded(QStringConverter::Utf16BE, true),
         "the file is UTF-16 (big-endian) text" + readAs},
        {"UTF-16 LE without one", encoded(QStringConverter::Utf16LE, false),
         "the file is UTF-16 (little-endian) text" + readAs},
        {"UTF-16 BE without one", encoded(QStringConverter::Utf16BE, false),
         "the file is UTF-16 (big-endian) text" + readAs},
        {"a NUL byte in a text", QByteArray("Print 1\n\0\n", 10),
         "the file holds a NUL byte at offset 8, so it is no text"},
        {"UTF-8", encoded(QStringConverter::Utf8, false), ""},
        {"UTF-8 with a byte order mark", encoded(QStringConverter::Utf8, true), ""},
        {"Windows-1252", "Print \"M\xFCller\"\n", ""},
        {"empty", QByteArray(), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(kvhost::scriptEncodingProblem(c.bytes), c.problem) << c.name;
    // A control character in a script is named by its code, not printed.
    EXPECT_EQ(run(QStringLiteral("Print 1 \u0001 2\n")).err.toStdString(),
              "Syntax error in line 1, column 9: unexpected character U+0001\n");
}

// A script holds as many lines as a Visual Basic module at most: a longer one
// is refused once the reading reaches the first line beyond, whatever follows.
TEST(HostScript, AScriptOfMoreLinesThanAModuleHoldsIsRefusedAtOnce) {
    const QString comments = QStringLiteral("' eine Zeile\n").repeated(65533);
    EXPECT_EQ(run(comments + QStringLiteral("Print 1\n")).out.toStdString(), "1\n");
    const ScriptRun beyond = run(comments + QStringLiteral("Print 1\nPrint 2\n"));
    EXPECT_EQ(beyond.exitCode, 2);
    EXPECT_EQ(beyond.out.toStdString(), "");
    EXPECT_EQ(beyond.err.toStdString(), "Syntax error in line 65535, column 1: a script holds at most 65534 lines\n");
    // a million lines with a syntax error in the last
    const QString million = QStringLiteral("x = x + 1\n").repeated(999999) + QStringLiteral("x = = 1\n");
    EXPECT_EQ(run(million).err.toStdString(),
              "Syntax error in line 65535, column 1: a script holds at most 65534 lines\n");
}

TEST(HostScript, ErrorsEndTheScriptOrAreSkipped) {
    expectCases({
        {"an error ends the script with exit 1",
         "Set p = CreateObject(\"HostTest.Probe\")\nPrint \"vorher\"\np.Fail\nPrint \"nachher\"\n", "vorher\n", 1,
         "Error 0x80040007 (ScriptProbe): kaputt\n  in line 3: p.Fail\n"},
        {"On Error Resume Next prints the error and goes on; On Error GoTo 0 ends that",
         "On Error Resume Next\nSet x = CreateObject(\"No.Such.Class\")\nPrint \"weiter\"\nOn Error GoTo 0\n"
         "Set y = CreateObject(\"No.Such.Class\")\nPrint \"nicht erreicht\"\n",
         "Error 0x000001AD (KVHost): ActiveX component can't create object\nweiter\n", 1,
         "Error 0x000001AD (KVHost): ActiveX component can't create object\n"
         "  in line 5: Set y = CreateObject(\"No.Such.Class\")\n  ProgID: No.Such.Class\n"},
        {"every On Error statement clears Err, On Error GoTo 0 too",
         "On Error Resume Next\nx = 1 / 0\nPrint Err.Number\nOn Error GoTo 0\nPrint Err.Number\n"
         "On Error Resume Next\nx = 1 / 0\nOn Error Resume Next\nPrint Err.Number\n",
         "Error 0x0000000B (KVHost): Division by zero\n11\n0\nError 0x0000000B (KVHost): Division by zero\n0\n"},
        {"unknown member and wrong argument count",
         "on error resume next\nSet d = CreateObject(\"Scripting.Dictionary\")\nd.NoSuch\nd.Add 1\nd.Add 1, 2, 3\n"
         "Print d.Count\n",
         "Error 0x000001B6 (KVHost): Object doesn't support this property or method\n"
         "Error 0x000001C1 (KVHost): Argument not optional\n"
         "Error 0x000001C2 (KVHost): Wrong number of arguments or invalid property assignment\n0\n"},
    });
}

TEST(HostScript, SyntaxErrorsNameTheLineAndNothingRuns) {
    struct SyntaxCase {
        const char* script;
        int line;
        int column;
        const char* detail;
    };
    const SyntaxCase cases[] = {
        {"Print \"a\"\nPrint \"open\n", 2, 7, "the text has no closing quote"},
        {"Option Explicit\nPrint 1\n\nPrint y\n", 4, 7, "Variable not defined: y"},
        {"x = \n", 1, 5, "expected an expression"},
        {"Set x CreateObject(\"A.B\")\n", 1, 7, "expected '='"},
        {"On Error Resume\n", 1, 1, "expected On Error Resume Next or On Error GoTo 0"},
        {"x = 1\nx\n", 2, 2, "expected a member call such as x.Member"},
        {"Answer 1, 2\n", 1, 12, "Answer takes 1 argument(s)"},
        {"Print 12abc\n", 1, 7, "malformed number"},
        {"Print 40000%\n", 1, 7, "40000%: Overflow"},
        {"Print #gestern#\n", 1, 7, "#gestern#: Type mismatch"},
        {"Print 1 ? 2\n", 1, 9, "unexpected character '?'"},
        {"CreateObject = 1\n", 1, 1, "CreateObject cannot be assigned"},
        {"Trace 5\n", 1, 7, "expected a variable's name"},
        {"vbNo = 1\n", 1, 1, "vbNo cannot be assigned"},
        // expressions
        {"Print 1 +\n", 1, 10, "expected an expression"},
        {"x = (1 + 2\nPrint x\n", 1, 11, "expected ')'"},
        {"Print 1 2\n", 1, 9, "expected end of statement, found '2'"},
        {"x = 1 And\n", 1, 10, "expected an expression"},
        {"Print Len(\"a\", 2)\n", 1, 17, "wrong number of arguments for Len"},
        {"Set d = CreateObject(\"Scripting.Dictionary\")\nd.Add Key:=1, 2\n", 2, 16,
         "a positional argument after a named one"},
        {"Option Explicit\nPrint x!\n", 2, 7, "Variable not defined: x"},
        {"Print x!\n", 1, 9, "expected a member name after '!'"},
        {"Print Then\n", 1, 7, "unexpected 'Then'"},
        // blocks
        {"x = 1\nIf x Then\nPrint 1\n", 2, 1, "If without End If"},
        {"For i = 1 To 3\nPrint i\n", 1, 1, "For without Next"},
        {"Do\n", 1, 1, "Do without Loop"},
        {"Next\n", 1, 1, "Next without For"},
        {"Loop\n", 1, 1, "Loop without Do"},
        {"Else\n", 1, 1, "Else without If"},
        {"End If\n", 1, 1, "End If without If"},
        {"Exit For\n", 1, 6, "Exit For outside a For loop"},
        {"Do\nExit For\nLoop\n", 2, 6, "Exit For outside a For loop"},
        {"Exit Sub\n", 1, 6, "expected Exit For or Exit Do"},
        {"For i = 1 To 2\nNext j\n", 2, 6, "Next j does not close For i"},
        {"For i = 1 To 2\nDo\nNext\nLoop\n", 3, 1, "Next without For"},
        {"x = 1\nIf x Then\nElse\nElse\nEnd If\n", 4, 1, "Else after Else"},
        {"If 1 Then Print 1 Else\n", 1, 23, "expected a statement"},
        {"For 5 = 1 To 2\nNext\n", 1, 5, "expected a variable's name"},
        {"Dim 5\n", 1, 5, "expected a variable's name"},
        {"Option Explicit\nDim a\na = 1\nb = 2\n", 4, 1, "Variable not defined: b"},
        {"Option Explicit\nFor i = 1 To 2\nNext\n", 2, 5, "Variable not defined: i"},
        {"Print 1 + _\n", 2, 1, "expected an expression"},
        {"Print &HFFFFFFFFF\n", 1, 7, "&HFFFFFFFFF: Overflow"},
        // number literals with a type character
        {"Print 2147483648&\n", 1, 7, "2147483648&: Overflow"},
        {"Print &H10000%\n", 1, 7, "&H10000%: Overflow"},
        {"Print &H100000000&\n", 1, 7, "&H100000000&: Overflow"},
        {"Print 1.5&\n", 1, 7, "malformed number 1.5&"},
        {"Print 5&x\n", 1, 7, "malformed number"},
        {"Print 1E39!\n", 1, 7, "1E39!: Overflow"},
        {"Print 1E300@\n", 1, 7, "1E300@: Overflow"},
        // Option Explicit sees every name of a statement, the arguments of a member call included
        {"Option Explicit\nDim t\nSet t = CreateObject(\"VB.TextBox\")\nt.Move nirgends, 10\n", 4, 8,
         "Variable not defined: nirgends"},
        {"Option Explicit\nDim t\nPrint \"vorher\"\nSet t = CreateObject(\"VB.TextBox\")\nt.Move 10, nirgends\n", 5, 12,
         "Variable not defined: nirgends"},
        {"Option Explicit\nDim rs, sql, cn\nrs.Open sql, cn, adOpenKeyset, adLockOptimistik\n", 3, 32,
         "Variable not defined: adLockOptimistik"},
        {"Option Explicit\nDim p\nCall p.Twice(neu)\n", 3, 14, "Variable not defined: neu"},
        {"Option Explicit\nDim d\nd.Add Key:=1, Item:=wert\n", 3, 21, "Variable not defined: wert"},
        {"Option Explicit\nDim d\nPrint d.Item(schluessel)\n", 3, 14, "Variable not defined: schluessel"},
        {"Option Explicit\nDim d\nd(1).Add schluessel, 1\n", 3, 10, "Variable not defined: schluessel"},
        {"Option Explicit\nTrace t\n", 2, 7, "Variable not defined: t"},
        // constants
        {"Const MAX = 3\nMAX = 4\n", 2, 1, "MAX cannot be assigned"},
        {"adOpenKeyset = 1\n", 1, 1, "adOpenKeyset cannot be assigned"},
        {"Const A = 1\nConst a = 2\n", 2, 7, "Duplicate declaration: a"},
        {"x = 1\nConst X = 2\n", 2, 7, "Duplicate declaration: X"},
        {"Const N = Len(\"abc\")\n", 1, 11, "constant expression required"},
        {"y = 1\nConst N = y + 1\n", 2, 11, "constant expression required"},
        {"Const N = 1 / 0\n", 1, 11, "N: Division by zero"},
        {"Const N As Integer = 40000\n", 1, 22, "N: Overflow"},
        {"Const N As Object = Nothing\n", 1, 12, "a constant takes a number, text, date or Boolean type"},
        {"Const vbOK = 1\n", 1, 7, "expected a constant's name"},
        {"Const N\n", 1, 8, "expected '='"},
        {"Print 1e999\n", 1, 7, "1e999: Overflow"},
        // a call of a name that is no function and no variable of the script
        {"Print \"l\xc3\xa4uft schon\"\nPrint UCas(\"abc\")\n", 2, 7, "Sub or Function not defined: UCas"},
        {"x = 1 + Lenn(\"a\")\n", 1, 9, "Sub or Function not defined: Lenn"},
        {"Call Machwas(1)\n", 1, 6, "Sub or Function not defined: Machwas"},
        {"Set t = CreateObject(\"VB.TextBox\")\nt.Move Breite(1), 10\n", 2, 8, "Sub or Function not defined: Breite"},
        {"Option Explicit\nDim a\nPrint Unbekannt(a)\n", 3, 7, "Sub or Function not defined: Unbekannt"},
    };
    // Deep nesting is refused, not a crash, in expressions and in blocks.
    const QString deep = "Print " + QString(10000, '(') + "1" + QString(10000, ')') + "\n";
    EXPECT_EQ(run(deep).err.toStdString(), "Syntax error in line 1, column 39: the expression nests too deeply\n");
    QString ifs;
    for (int i = 0; i < 1000; ++i) ifs += "If True Then\n";
    EXPECT_EQ(run(ifs).err.toStdString(), "Syntax error in line 65, column 1: the blocks nest too deeply\n");
    EXPECT_EQ(run("Print " + QString(5000, '-') + "1\n").exitCode, 2);
    EXPECT_EQ(run("Print " + QString("Not ").repeated(5000) + "1\n").exitCode, 2);
    for (const auto& c : cases) {
        const ScriptRun r = run(QString::fromUtf8(c.script));
        EXPECT_EQ(r.exitCode, 2) << c.script;
        EXPECT_EQ(r.out.toStdString(), "") << c.script;
        EXPECT_EQ(r.err.toStdString(), QStringLiteral("Syntax error in line %1, column %2: %3\n")
                                           .arg(c.line)
                                           .arg(c.column)
                                           .arg(QString::fromUtf8(c.detail))
                                           .toStdString())
            << c.script;
    }
}

TEST(HostScript, TraceMessageBoxesAndReleaseOrder) {
    expectCases({
        {"traced events; objects end newest first",
         "\xEF\xBB\xBFSet a = CreateObject(\"HostTest.Probe\")\nSet b = CreateObject(\"HostTest.Probe\")\nTrace a\nTrace b\n"
         "Trace a\n"
         "a.Caption = \"alt\"\nb.Caption = \"neu\"\n",
         "a.Changed(alt, 3)\nb.Changed(neu, 3)\nb.Ending(neu)\na.Ending(alt)\n"},
        {"Set x = Nothing ends the object at once",
         "Set a = CreateObject(\"HostTest.Probe\")\nTrace a\na.Caption = \"x\"\nSet a = Nothing\nPrint \"danach\"\n",
         "a.Changed(x, 1)\na.Ending(x)\ndanach\n"},
    });
    // A box without a title shows the application's.
    const ScriptRun boxes = run("Set p = CreateObject(\"HostTest.Probe\")\nPrint p.Ask(\"Weiter?\", 4, \"Frage\")\n"
                                "Answer vbNo\nPrint p.Ask(\"Sicher?\", 4, \"Frage\")\nPrint p.Ask(\"Nur OK\", 0)\n"
                                "Print p.Ask(\"Nochmal?\", 3, \"Frage\")\n");
    EXPECT_EQ(boxes.exitCode, 0);
    EXPECT_EQ(boxes.out, QStringLiteral("MsgBox: Frage: Weiter?\n6\nMsgBox: Frage: Sicher?\n7\nMsgBox: %1: Nur OK\n1\n"
                                        "MsgBox: Frage: Nochmal?\n7\n")
                             .arg(kv::applicationTitle()))
        << boxes.out.toStdString();
}

TEST(HostScript, AModalWindowDoesNotStopTheScript) {
    // The statement that opens the window returns only when the window is
    // closed; the statements after it run meanwhile.
    expectCases({
        {"modal", "Set p = CreateObject(\"HostTest.Probe\")\nPrint p.ShowModal\nPrint p.CloseModal\nPrint \"zu\"\n",
         "True\n1\nzu\n"},
        {"a window left open is closed at the end",
         "Set p = CreateObject(\"HostTest.Probe\")\nPrint p.ShowModal\nPrint \"offen\"\n", "offen\n0\n"},
        {"an error while the window is open ends the script and closes the window",
         "Set p = CreateObject(\"HostTest.Probe\")\nPrint p.ShowModal\np.Fail\nPrint \"nicht erreicht\"\n", "0\n", 1,
         "Error 0x80040007 (ScriptProbe): kaputt\n  in line 3: p.Fail\n"},
        {"Wait and DoEvents run the event loop", "x = 1\nWait 5\nDoEvents\nPrint x\n", "1\n"},
    });
}

// An object that shows a dialog as it ends (the error list shows what it
// collected) does so after the last statement: the dialog is printed as one
// left open and closed, and the run ends.
TEST(HostScript, ADialogShownAsTheObjectsEndIsPrintedAndClosed) {
    struct Case {
        const char* name;
        const char* script;
        const char* printed;  // in the output after the script's own lines
    };
    const Case cases[] = {
        {"an entry left with an answer given",
         "Set e = CreateObject(\"KVHError.KVError\")\nAnswer vbOK\ne.KVErr \"Die Datei fehlt.\"\nPrint \"fertig\"\n",
         "Die Datei fehlt."},
        {"an entry left without an answer",
         "Set e = CreateObject(\"KVHError.KVError\")\ne.KVErr \"Kein Netz.\"\nPrint \"fertig\"\n", "Kein Netz."},
        {"released by the script: the statement waits, the end closes it",
         "Set e = CreateObject(\"KVHError.KVError\")\ne.KVErr \"Zuletzt.\"\nPrint \"fertig\"\nSet e = Nothing\n",
         "Zuletzt."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::ModalWatchdog watchdog;
        const ScriptRun r = run(QString::fromUtf8(c.script));
        EXPECT_FALSE(watchdog.leftOpen());
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("fertig\n"))) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(c.printed))) << r.out.toStdString();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST(HostScript, AWindowAStatementWaitsForIsDrivenByTheNextOnes) {
    expectCases({
        {"a modeless dialog: the call waits, the next statements reach it as the active form",
         "Set p = CreateObject(\"HostTest.Probe\")\nPrint p.ShowModeless\nSet d = Screen.ActiveForm\n"
         "Print d.txtFrage.plainText\nClick d.cmdNo\nPrint \"danach\"\n",
         "Wirklich?\n7\ndanach\n"},
        {"Answer answers a dialog whose buttons tell their answers, modal or not, printed as a message box",
         "Set p = CreateObject(\"HostTest.Probe\")\nAnswer vbYes\nPrint p.AskDialog\nAnswer vbNo\nPrint "
         "p.ShowModeless\n",
         "MsgBox: Frage: Wirklich?\n6\nMsgBox: Frage: Wirklich?\n7\n"},
        {"an answer the dialog has no button for leaves it to the statements",
         "Set p = CreateObject(\"HostTest.Probe\")\nAnswer vbCancel\nPrint p.AskDialog\nClick "
         "Screen.ActiveForm.cmdYes\n",
         "6\n"},
        {"a modeless dialog left open is printed as a message box and closed at the end",
         "Set p = CreateObject(\"HostTest.Probe\")\nPrint p.ShowModeless\nPrint \"offen\"\n",
         "offen\nMsgBox: Frage: Wirklich?\n0\n"},
        {"so is a modal one", "Set p = CreateObject(\"HostTest.Probe\")\nPrint p.AskDialog\nPrint \"offen\"\n",
         "offen\nMsgBox: Frage: Wirklich?\n0\n"},
        {"Wait inside holds the script: the dialog was there before it",
         "Set p = CreateObject(\"HostTest.Probe\")\nPrint p.ShowModeless\nWait 5\nPrint \"nach Wait\"\nClick "
         "Screen.ActiveForm.cmdYes\n",
         "nach Wait\n6\n"},
    });
}

TEST(HostScript, LimitsGiveCleanErrors) {
    QString sum = "x = 1";
    for (int i = 0; i < 1000; ++i) sum += " + 1";
    EXPECT_EQ(run(sum + "\n").err.toStdString(), "");
    EXPECT_EQ(run(sum + " + 1\n").err.toStdString(),
              "Syntax error in line 1, column 4007: the expression is too long\n");
    // A very long expression is refused before it could exhaust the stack.
    QString huge = "x = 1";
    for (int i = 0; i < 200000; ++i) huge += "+1";
    EXPECT_EQ(run(huge + "\n").exitCode, 2);
    EXPECT_EQ(run("Print " + QString(300, '9') + "x\n").err.toStdString(),
              "Syntax error in line 1, column 7: malformed number\n");
    EXPECT_EQ(run("Print &H" + QString(300, 'F') + "\n").err.toStdString(),
              "Syntax error in line 1, column 7: &HFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF...: Overflow\n");
    expectCases({
        {"an Integer literal too large for any number", "Print 99999999999%\n", "", 2,
         "Syntax error in line 1, column 7: 99999999999%: Overflow\n"},
        {"an array too large", "Dim a(2147483647)\n", "", 1,
         "Error 0x00000007 (KVHost): Out of memory\n  in line 1: Dim a(2147483647)\n"},
        {"a lone CR ends a line", "Print 1\rPrint 2\r", "1\n2\n"},
        {"a named argument the member does not have", "Set d = CreateObject(\"Scripting.Dictionary\")\nd.Add Nope:=1\n",
         "", 1,
         "Error 0x000001C0 (KVHost): Named argument not found\n  in line 2: d.Add Nope:=1\n  no parameter Nope in "
         "Add\n"},
    });
    // The statement of a runtime error is cut when long.
    const ScriptRun cut = run("x = \"" + QString(300, 'a') + "\" / 2\n");
    EXPECT_EQ(
        cut.err.toStdString(),
        ("Error 0x0000000D (KVHost): Type mismatch\n  in line 1: x = \"" + QString(195, 'a') + "...\n").toStdString());
}

TEST(HostScript, SendKeysGoesToTheKeySender) {
    kv::ServiceScope<kv::RecordingKeySender> keys;
    const ScriptRun r = run("SendKeys \"ab{ENTER}\"\nSendKeys \"%{F4}\", True\n");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(keys->strings(), (QStringList{"ab{ENTER}", "%{F4}"}));
    // A script's keys arrive before its next statement, with or without wait.
    ASSERT_EQ(keys->sent().size(), 2);
    EXPECT_TRUE(keys->sent()[0].wait);
    EXPECT_TRUE(keys->sent()[1].wait);
}

TEST(HostScript, ControlsOnTheHostForm) {
    expectCases({
        {"a text box made by CreateObject takes keys; its events are traced",
         "Set t = CreateObject(\"VB.TextBox\")\nTrace t\nt.SetFocus\nSendKeys \"ab\"\nPrint t.Text\n",
         "t.KeyDown(65, 0)\nt.KeyPress(97)\nt.Change()\nt.KeyUp(65, 0)\n"
         "t.KeyDown(66, 0)\nt.KeyPress(98)\nt.Change()\nt.KeyUp(66, 0)\nab\n"},
        {"an unknown ProgID is reported and the script goes on",
         "On Error Resume Next\nSet x = CreateObject(\"VB.NoSuchControl\")\nSet t = CreateObject(\"VB.TextBox\")\n"
         "Print t.Name\n",
         "Error 0x000001AD (KVHost): ActiveX component can't create object\nTextBox1\n"},
        {"a command button clicked at its centre, at a point, twice",
         "Set b = CreateObject(\"VB.CommandButton\")\nb.Caption = \"Los\"\nTrace b\nClick b\nClick b, 2, 3\n"
         "DblClick b\n",
         "b.GotFocus()\nb.MouseDown(1, 0, 735, 210)\nb.MouseUp(1, 0, 735, 210)\n"
         "b.Click()\nb.MouseDown(1, 0, 30, 45)\nb.MouseUp(1, 0, 30, 45)\n"
         "b.Click()\nb.MouseDown(1, 0, 735, 210)\nb.MouseUp(1, 0, 735, 210)\n"
         "b.Click()\nb.MouseDown(1, 0, 735, 210)\nb.MouseUp(1, 0, 735, 210)\n"
         "b.Click()\n"},
        {"a disabled button cannot be clicked; Click takes an object and both coordinates",
         "On Error Resume Next\nSet b = CreateObject(\"VB.CommandButton\")\nb.Enabled = False\nTrace b\nClick b\n"
         "Click 5\nClick b, 1\nPrint \"weiter\"\n",
         "Error 0x00000005 (KVHost): Invalid procedure call or argument\n"
         "Error 0x000001A8 (KVHost): Object required\n"
         "Error 0x000001C1 (KVHost): Argument not optional\nweiter\n"},
        {"the focus moves by SetFocus and by a click, with Validate before LostFocus",
         "Set a = CreateObject(\"VB.TextBox\")\nSet b = CreateObject(\"VB.TextBox\")\nTrace a\nTrace b\nb.SetFocus\n"
         "Click a\nPrint Screen.ActiveControl.Name\nPrint Screen.ActiveForm.TextBox2.Name\n",
         "b.GotFocus()\nb.Validate(False)\nb.LostFocus()\na.GotFocus()\n"
         "a.MouseDown(1, 0, 735, 165)\na.MouseUp(1, 0, 735, 165)\na.Click()\nTextBox1\nTextBox2\n"},
        {"a right click opens a popup menu; Menu picks an item by caption",
         "Set m = CreateObject(\"HostTest.MenuProbe\")\nTrace m\nRightClick m\nMenu \"kopieren\"\nRightClick m\n"
         "Menu \"Einf\u00fcgen\"\nOn Error Resume Next\nMenu \"Kopieren\"\n",
         "m.Picked(&Kopieren)\nm.Picked(Einf\u00fcgen)\n"
         "Error 0x00000005 (KVHost): Invalid procedure call or argument\n"},
        {"a modal form is driven through Screen.ActiveForm and its controls by name",
         "Set p = CreateObject(\"HostTest.FormProbe\")\nPrint p.Ask\nSet f = Screen.ActiveForm\nPrint f.Caption\n"
         "f.Text1.SetFocus\nSendKeys \"Hallo\"\nClick f.cmdOK\nPrint \"zu\"\n",
         "Eingabe\nHallo\nzu\n"},
    });
}

TEST(HostScript, OperandsAndArgumentsAreEvaluatedLeftToRight) {
    expectCases({
        {"the operands of every operator",
         "x = MsgBox(\"a\", , \"o\") & MsgBox(\"b\", , \"o\")\n"
         "x = MsgBox(\"c\", , \"o\") + MsgBox(\"d\", , \"o\") * MsgBox(\"e\", , \"o\")\n"
         "x = MsgBox(\"f\", , \"o\") = MsgBox(\"g\", , \"o\") Or MsgBox(\"h\", , \"o\")\n"
         "x = MsgBox(\"i\", , \"o\") ^ MsgBox(\"j\", , \"o\")\n",
         "MsgBox: o: a\nMsgBox: o: b\nMsgBox: o: c\nMsgBox: o: d\nMsgBox: o: e\nMsgBox: o: f\nMsgBox: o: g\n"
         "MsgBox: o: h\nMsgBox: o: i\nMsgBox: o: j\n"},
        {"Is",
         "Set p = CreateObject(\"HostTest.Probe\")\n"
         "x = IIf(MsgBox(\"k\", , \"o\"), p, p) Is IIf(MsgBox(\"l\", , \"o\"), p, p)\n",
         "MsgBox: o: k\nMsgBox: o: l\n"},
        {"the arguments of functions, members and host statements",
         "x = Mid(MsgBox(\"a\", , \"o\"), MsgBox(\"b\", , \"o\"), MsgBox(\"c\", , \"o\"))\n"
         "Set p = CreateObject(\"HostTest.Probe\")\nx = p.Ask(MsgBox(\"d\", , \"o\"), MsgBox(\"e\", , \"o\"), \"p\")\n"
         "Set b = CreateObject(\"VB.CommandButton\")\nClick b, MsgBox(\"f\", , \"o\"), MsgBox(\"g\", , \"o\")\n"
         "SendKeys MsgBox(\"h\", , \"o\") & \"\", MsgBox(\"i\", , \"o\")\n",
         "MsgBox: o: a\nMsgBox: o: b\nMsgBox: o: c\nMsgBox: o: d\nMsgBox: o: e\nMsgBox: p: 1\nMsgBox: o: f\n"
         "MsgBox: o: g\nMsgBox: o: h\nMsgBox: o: i\n"},
    });
}

TEST(HostScript, AMemberCallThatRefusesAnArgumentNamesIt) {
    expectCases({
        {"by position and name", "Set p = CreateObject(\"HostTest.Probe\")\nPrint p.Ask(\"Weiter?\", \"viel\")\n", "",
         1,
         "Error 0x0000000D (KVHost): Type mismatch\n  in line 2: Print p.Ask(\"Weiter?\", \"viel\")\n"
         "  argument 2 (style) of Ask\n"},
        {"a named argument by its place in the member",
         "Set p = CreateObject(\"HostTest.Probe\")\np.Ask style:=Null, prompt:=\"x\"\n", "", 1,
         "Error 0x0000005E (KVHost): Invalid use of Null\n  in line 2: p.Ask style:=Null, prompt:=\"x\"\n"
         "  argument 2 (style) of Ask\n"},
        {"a by-reference argument", "Set p = CreateObject(\"HostTest.Probe\")\nn = \"zwei\"\np.Twice n\n", "", 1,
         "Error 0x0000000D (KVHost): Type mismatch\n  in line 3: p.Twice n\n  argument 1 (value) of Twice\n"},
        {"a member the control's extender carries", "Set t = CreateObject(\"VB.TextBox\")\nt.Move \"links\", 0\n", "",
         1, "Error 0x0000000D (VB): Type mismatch\n  in line 2: t.Move \"links\", 0\n  argument 1 (left) of Move\n"},
        {"the extender's member before the control's own of the same name",
         "Set e = CreateObject(\"HostTest.ExtendedProbe\")\nPrint e.Place(1, 2)\ne.Place \"links\", 0\n", "3\n", 1,
         "Error 0x0000000D (KVHost): Type mismatch\n  in line 3: e.Place \"links\", 0\n  argument 1 (left) of Place\n"},
    });
}

// Late binding as Visual Basic documents it, for scripts: an object where a
// value is wanted gives its default member's value (438 without one, 450
// when it needs arguments, 91 for Nothing); Let assigns a value, Set a
// reference; a variable or an array variable's element passed by reference
// takes the callee's change, an expression, a property, a dictionary item
// or a variable in parentheses does not; an optional argument takes its
// default wherever it is left out; a parameter takes one argument. The same
// rules for a C++ host are in tests/platform/latebinding_test.cpp.
TEST(HostScript, LateBindingRules) {
    expectCases({
        {"an object where a value is wanted: a text box, a probe whose default member is its caption",
         "Set s = CreateObject(\"KVHCore.KVStringFunctions\")\nSet t = CreateObject(\"VB.TextBox\")\n"
         "t.Text = \"M\u00fcller;Meier\"\nPrint s.ConvertRestrictionToSQL(\"Name\", t, 200)\n"
         "Print s.RemoveNewlines(t)\nSet p = CreateObject(\"HostTest.Probe\")\np.Caption = \"65\"\n"
         "Print s.IsAlpha(p)\np.Caption = \"2,345\"\nPrint s.Runden(p)\nPrint TypeName(p)\n",
         "([Name] = 'M\u00fcller' OR [Name] = 'Meier')\nM\u00fcller;Meier\nTrue\n2,35\nScriptProbe\n"},
        {"an object without a usable default member where a value is wanted",
         "On Error Resume Next\nSet s = CreateObject(\"KVHCore.KVStringFunctions\")\n"
         "Set c = CreateObject(\"VBA.Collection\")\nx = s.RemoveNewlines(s)\nx = s.RemoveNewlines(c)\n"
         "x = s.RemoveNewlines(Nothing)\n",
         "Error 0x000001B6 (KVHCore): Object doesn't support this property or method\n"
         "Error 0x000001C2 (KVHCore): Wrong number of arguments or invalid property assignment\n"
         "Error 0x0000005B (KVHCore): Object variable or With block variable not set\n"},
        {"Let assigns a value: an object gives its default member's, else 438 or 450",
         "On Error Resume Next\nSet s = CreateObject(\"KVHCore.KVStringFunctions\")\n"
         "Set c = CreateObject(\"VBA.Collection\")\nq = s\nPrint TypeName(q)\nq = c\nDim a(1)\na(0) = s\n"
         "Print TypeName(a(0))\nSet p = CreateObject(\"HostTest.Probe\")\np.Caption = \"Wert\"\nq = p\n"
         "Print TypeName(q); q\nSet q = p\nPrint TypeName(q)\n",
         "Error 0x000001B6 (KVHost): Object doesn't support this property or method\nEmpty\n"
         "Error 0x000001C2 (KVHost): Wrong number of arguments or invalid property assignment\n"
         "Error 0x000001B6 (KVHost): Object doesn't support this property or method\nEmpty\nStringWert\nScriptProbe\n"},
        {"an array variable's element passed by reference takes the change; a copy in parentheses does not",
         "Set s = CreateObject(\"KVHCore.KVStringFunctions\")\nDim a(2)\nr = s.SplitRelation(\">=6\", a(1))\n"
         "Print r; \"|\"; a(1); \"|\"\nx = \"\"\nr = s.SplitRelation(\"<5\", x)\nPrint x\n"
         "r = s.SplitRelation(\"<>5\", (a(2)))\nPrint \"[\"; a(2); \"]\"\nSet p = CreateObject(\"HostTest.Probe\")\n"
         "Dim n(1)\nn(0) = 3\np.Twice n(0)\nPrint n(0)\ni = 1\nn(i) = 4\nCall p.Twice(n(i))\nPrint n(1)\n"
         "b = n\np.Twice b(1)\nPrint b(1); n(1)\n",
         "6| >= |\n < \n[]\n6\n8\n168\n"},
        {"a dictionary item, a property and an expression go by value",
         "Set p = CreateObject(\"HostTest.Probe\")\nSet d = CreateObject(\"Scripting.Dictionary\")\nd.Add \"a\", 3\n"
         "p.Twice d(\"a\")\nPrint d(\"a\")\nn = 2\np.Twice n + 0\nPrint n\n",
         "3\n2\n"},
        {"an optional argument left out before the last takes its default",
         "Set s = CreateObject(\"KVHCore.KVStringFunctions\")\nPrint s.Runden(5.001, , True)\n"
         "Print s.Runden(zahl:=5.001, Aufrunden:=True)\nPrint s.Runden(5.001)\nPrint s.Runden(5.001, , False)\n"
         "Print s.Runden(Aufrunden:=True, zahl:=5.001, Rundenauf:=0.1)\n",
         "5,01\n5,01\n5\n5\n5,1\n"},
        {"a parameter given by its place and by its name, or by its name twice",
         "On Error Resume Next\nSet c = CreateObject(\"VBA.Collection\")\nc.Add \"f\", \"kf\", Key:=\"kg\"\n"
         "Print c.Count\nc.Add Item:=\"a\", Item:=\"b\"\nPrint c.Count\nc.Add \"g\", Key:=\"kg\"\nPrint c(\"kg\")\n",
         "Error 0x000001C2 (KVHost): Named argument already specified\n0\n"
         "Error 0x000001C2 (KVHost): Named argument already specified\n0\ng\n"},
        {"Null or a number where an object is wanted",
         "On Error Resume Next\nSet u = CreateObject(\"KVBAdo.KVADOUtilities\")\n"
         "x = u.BuildSelectStatement(Null, \"T\")\nx = u.BuildSelectStatement(5, \"T\")\n",
         "Error 0x0000000D (KVBAdo): Type mismatch\nError 0x0000000D (KVBAdo): Type mismatch\n"},
    });
}

namespace {

// Writes and reads rows through ADODB on the open connection `cn`; the
// table is made with the provider's own column types.
const char* const kRowsScript = R"bas(
cn.Execute "CREATE TABLE Werte (id %1 PRIMARY KEY, Name VARCHAR(50), Wert %2)"
cn.Execute "INSERT INTO Werte (Name, Wert) VALUES ('eins', 1)", n
Print n
Set rs = CreateObject("ADODB.Recordset")
rs.Open "SELECT Name, Wert FROM Werte ORDER BY id", cn, 3, 3
rs.AddNew
rs("Name") = "zwei"
rs.Fields("Wert").Value = 2
rs.Update
rs.MoveFirst
Print rs.Fields(0).Value
Print rs("Wert")
rs.MoveNext
Print rs.Fields("Name")
Print rs.Fields(1)
rs.MoveNext
Print rs.EOF
On Error Resume Next
cn.Execute "SELECT * FROM Fehlt"
Print rs.RecordCount
rs.Close
)bas";

void expectRows(const QString& script, const QString& errorStart) {
    const ScriptRun r = run(script);
    EXPECT_EQ(r.err.toStdString(), "");
    EXPECT_EQ(r.exitCode, 0);
    const QStringList lines = r.out.split('\n');
    ASSERT_EQ(lines.size(), 9) << r.out.toStdString();
    EXPECT_EQ(lines.mid(0, 6), (QStringList{"1", "eins", "1", "zwei", "2", "True"})) << r.out.toStdString();
    EXPECT_TRUE(lines[6].startsWith(errorStart)) << lines[6].toStdString();
    EXPECT_EQ(lines[7], "2");
}

}  // namespace

TEST(HostScript, MakesAJetFileWritesAndReadsRows) {
    kvtest::TempDir dir;
    const QString file = dir.file("daten.mdb");
    const QString make = QStringLiteral("' a Jet file through ADOX, rows through ADODB\n"
                                        "Set cat = CreateObject(\"ADOX.Catalog\")\n"
                                        "Set cn = cat.Create(\"%1\")")
                             .arg(kvtest::jetConnectString(file));
    expectRows(make + QString::fromUtf8(kRowsScript).arg("COUNTER", "LONG"),
               "Error 0x80040E37 (Microsoft.Jet.OLEDB.4.0): ");
    EXPECT_TRUE(QFileInfo::exists(file));
}

TEST(HostScript, TheAdoConstantsReachTheRecordset) {
    kvtest::TempDir dir;
    const QByteArray script = QStringLiteral(
                                  "Option Explicit\nDim cat, cn, rs\nSet cat = CreateObject(\"ADOX.Catalog\")\n"
                                  "Set cn = cat.Create(\"%1\")\ncn.Execute \"CREATE TABLE Werte (Name VARCHAR(10))\"\n"
                                  "Set rs = CreateObject(\"ADODB.Recordset\")\nrs.CursorLocation = adUseServer\n"
                                  "rs.Open \"SELECT Name FROM Werte\", cn, adOpenKeyset, adLockOptimistic, adCmdText\n"
                                  "Print rs.CursorType; rs.LockType; rs.State = adStateOpen\n")
                                  .arg(kvtest::jetConnectString(dir.file("k.mdb")))
                                  .toUtf8();
    expectCases({{"Option Explicit with the constants of rs.Open", script.constData(), "13True\n"}});
}

TEST(HostScript, WritesAndReadsRowsOnTheServerProvider) {
    kvtest::ServerFixture server;
    server.createDatabase("Skript");
    const QString open = QStringLiteral("Set cn = CreateObject(\"ADODB.Connection\")\ncn.Open \"%1\"")
                             .arg(server.connectString("Skript"));
    expectRows(open + QString::fromUtf8(kRowsScript).arg("INT IDENTITY", "INT"), "Error 0x80040E37 (SQLOLEDB.1): ");
}

// A Field where the components want a value, through a script: the
// restriction compiler, the data-access utilities, a dictionary's item.
TEST(HostScript, AFieldWhereAValueIsWanted) {
    kvtest::TempDir dir;
    const QByteArray script =
        QStringLiteral(
            "Set cat = CreateObject(\"ADOX.Catalog\")\nSet cn = cat.Create(\"%1\")\n"
            "cn.Execute \"CREATE TABLE Kunde (Nr LONG PRIMARY KEY, Name VARCHAR(40), Wert DOUBLE)\"\n"
            "cn.Execute \"INSERT INTO Kunde VALUES (1, 'M\u00fcller;Meier', 2.345)\"\n"
            "Set rs = CreateObject(\"ADODB.Recordset\")\nrs.Open \"SELECT * FROM Kunde\", cn, 3, 3\n"
            "Set s = CreateObject(\"KVHCore.KVStringFunctions\")\n"
            "Print s.ConvertRestrictionToSQL(\"Name\", rs!Name, 200)\nPrint s.Runden(rs!Wert)\n"
            "Print s.RemoveNewlines(rs(\"Name\"))\n"
            "Set u = CreateObject(\"KVBAdo.KVADOUtilities\")\n"
            "Print u.WHERECriteria(\"Name\", rs(\"Name\"), adVarWChar)\n"
            "Print u.WHERECriteriaForVBVartype(\"Name\", rs!Name)\n"
            "Set d = CreateObject(\"Scripting.Dictionary\")\nd.Add \"Name\", rs(\"Name\")\n"
            "Print u.BuildSelectStatement(d, \"Kunde\")\n"
            "Set cmd = CreateObject(\"ADODB.Command\")\nu.AddVBParam cmd, \"@n\", rs!Name\n"
            "Print cmd.Parameters(0).Type; cmd.Parameters(0).Value\nPrint VarType(rs!Name)\n")
            .arg(kvtest::jetConnectString(dir.file("f.mdb")))
            .toUtf8();
    expectCases({{"rs!Name and rs(\"Name\") as values", script.constData(),
                  "([Name] = 'M\u00fcller' OR [Name] = 'Meier')\n2,35\nM\u00fcller;Meier\n"
                  "[Name]  = 'M\u00fcller;Meier' \n[Name]  = 'M\u00fcller;Meier' \n"
                  "SELECT * FROM Kunde WHERE [Name]  = 'M\u00fcller;Meier' \n202M\u00fcller;Meier\n8\n"}});
}

#include "script_test.moc"
