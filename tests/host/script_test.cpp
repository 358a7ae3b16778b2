// kvhost run: scripts in, printed lines and exit code out.
#include "host/Script.h"
#include "platform/ComError.h"
#include "platform/Object.h"
#include "platform/Services.h"
#include "platform/TestDoubles.h"
#include "platform/forms/Form.h"
#include "platform/forms/IntrinsicControls.h"
#include "platform/forms/ScriptHost.h"
#include "support/DbFixture.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QMouseEvent>
#include <QTimer>
#include <gtest/gtest.h>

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

signals:
    void Changed(const QString& Text, int Length);
    void Ending(const QString& Caption);

private:
    QString m_caption;
    kv::ObjectRef m_child;
};

KV_REGISTER_CLASS(ScriptProbe, "HostTest.Probe", "");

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
         "Error 0x000001A8 (KVHost): Object required\n"},
        {"a member of something that is not an object", "x = 1\nPrint x.Foo\n", "", 1,
         "Error 0x000001A8 (KVHost): Object required\n"},
        {"Nothing", "Set x = Nothing\nx.Foo\n", "", 1, "Error 0x0000005B (KVHost): Object variable or With block variable not set\n"},
    });
}

TEST(HostScript, ErrorsEndTheScriptOrAreSkipped) {
    expectCases({
        {"an error ends the script with exit 1",
         "Set p = CreateObject(\"HostTest.Probe\")\nPrint \"vorher\"\np.Fail\nPrint \"nachher\"\n", "vorher\n", 1,
         "Error 0x80040007 (ScriptProbe): kaputt\n"},
        {"On Error Resume Next prints the error and goes on; On Error GoTo 0 ends that",
         "On Error Resume Next\nSet x = CreateObject(\"No.Such.Class\")\nPrint \"weiter\"\nOn Error GoTo 0\n"
         "Set y = CreateObject(\"No.Such.Class\")\nPrint \"nicht erreicht\"\n",
         "Error 0x000001AD (KVHost): ActiveX component can't create object\nweiter\n", 1,
         "Error 0x000001AD (KVHost): ActiveX component can't create object\n"},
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
        const char* detail;
    };
    const SyntaxCase cases[] = {
        {"Print \"a\"\nPrint \"open\n", 2, "the text has no closing quote"},
        {"Print 1\n\nPrint y\n", 3, "Variable not defined: y"},
        {"x = \n", 1, "expected an expression"},
        {"Set x CreateObject(\"A.B\")\n", 1, "expected '='"},
        {"On Error Resume\n", 1, "expected On Error Resume Next or On Error GoTo 0"},
        {"x = 1\nx\n", 2, "expected a member call such as x.Member"},
        {"Print 1, 2\n", 1, "Print takes 0 to 1 argument(s)"},
        {"Print 12abc\n", 1, "malformed number"},
        {"Print 40000%\n", 1, "40000%: Overflow"},
        {"Print #gestern#\n", 1, "#gestern#: Type mismatch"},
        {"Print 1 ; 2\n", 1, "unexpected character ';'"},
        {"CreateObject = 1\n", 1, "CreateObject cannot be assigned"},
        {"Trace 5\n", 1, "expected a variable's name"},
        {"vbNo = 1\n", 1, "vbNo cannot be assigned"},
    };
    // Deep nesting is refused, not a crash.
    const QString deep = "Print " + QString(10000, '(') + "1" + QString(10000, ')') + "\n";
    EXPECT_EQ(run(deep).err.toStdString(), "Syntax error in line 1: the expression nests too deeply\n");
    for (const auto& c : cases) {
        const ScriptRun r = run(QString::fromUtf8(c.script));
        EXPECT_EQ(r.exitCode, 2) << c.script;
        EXPECT_EQ(r.out.toStdString(), "") << c.script;
        EXPECT_EQ(r.err, QStringLiteral("Syntax error in line %1: %2\n").arg(c.line).arg(QString::fromUtf8(c.detail)))
            << c.script << r.err.toStdString();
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
         "Error 0x80040007 (ScriptProbe): kaputt\n"},
        {"Wait and DoEvents run the event loop", "x = 1\nWait 5\nDoEvents\nPrint x\n", "1\n"},
    });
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
         "b.Click()\nb.DblClick()\nb.MouseUp(1, 0, 735, 210)\n"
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

TEST(HostScript, WritesAndReadsRowsOnTheServerProvider) {
    kvtest::ServerFixture server;
    server.createDatabase("Skript");
    const QString open = QStringLiteral("Set cn = CreateObject(\"ADODB.Connection\")\ncn.Open \"%1\"")
                             .arg(server.connectString("Skript"));
    expectRows(open + QString::fromUtf8(kRowsScript).arg("INT IDENTITY", "INT"), "Error 0x80040E37 (SQLOLEDB.1): ");
}

#include "script_test.moc"
