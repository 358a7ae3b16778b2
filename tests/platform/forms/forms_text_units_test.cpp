// A text box counts its text in UTF-16 units, as the edit control does, and
// keeps a character beyond the basic plane (a surrogate pair) whole: a
// MaxLength set in code, a Text or SelText set longer and typed keys cut
// before a pair, never inside it. SendKeys types such a character as one
// keystroke and refuses half of a pair.
#include "platform/forms/Form.h"
#include "platform/forms/IntrinsicControls.h"
#include "platform/object/Text.h"
#include "platform/services/Services.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QTest>
#include "FormsTestSupport.h"

#include <functional>

#include <gtest/gtest.h>

namespace {

const QString kFace = QStringLiteral("\U0001F600");

class TextUnitsBox : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        text = form.create<VB::TextBox>("Text1");
        text->setGeometry(10, 10, 160, 24);
        text->setMultiLine(GetParam());
        QObject::connect(text, &VB::TextBox::Change, [this] { ++changes; });
        form.Show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        text->SetFocus();
    }
    VB::Form form;
    VB::TextBox* text = nullptr;
    int changes = 0;
};

}  // namespace

TEST_P(TextUnitsBox, MaxLengthCutsBeforeAPairNeverInsideIt) {
    struct Case {
        const char* what;
        std::function<void(VB::TextBox&)> act;
        QString text;
    } cases[] = {
        {"MaxLength set in code over a longer text",
         [](VB::TextBox& t) {
             t.setText("ab" + kFace + "c");
             t.setMaxLength(3);
         },
         GetParam() ? "ab" + kFace + "c" : "ab"},
        {"Text set longer", [](VB::TextBox& t) {
             t.setMaxLength(3);
             t.setText("ab" + kFace + "c");
         },
         "ab"},
        {"Text set to fill it exactly", [](VB::TextBox& t) {
             t.setMaxLength(4);
             t.setText("ab" + kFace + "c");
         },
         "ab" + kFace},
        {"SelText set longer", [](VB::TextBox& t) {
             t.setMaxLength(4);
             t.setText("a");
             t.setSelStart(1);
             t.setSelText(kFace + kFace);
         },
         "a" + kFace},
        {"keys typed beyond it", [](VB::TextBox& t) {
             t.setMaxLength(3);
             t.setText("");
             kv::SendKeys("ab" + kFace, true);
         },
         "ab"},
        {"keys typed up to it", [](VB::TextBox& t) {
             t.setMaxLength(4);
             t.setText("");
             kv::SendKeys("ab" + kFace + "c", true);
         },
         "ab" + kFace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        text->setMaxLength(0);
        text->setText("");
        c.act(*text);
        EXPECT_EQ(text->Text(), c.text);
        EXPECT_EQ(kv::halfSurrogateAt(text->Text()), -1);
        text->setSelStart(0);
        text->setSelLength(int(text->Text().size()));
        EXPECT_EQ(kv::halfSurrogateAt(text->SelText()), -1);
    }
}

// SendKeys types a pair as one keystroke (one Change), also in braces and
// repeated; half a pair raises 5 and types nothing.
TEST_P(TextUnitsBox, SendKeysTypesAPairAndRefusesHalfOfOne) {
    struct Case {
        QString keys;
        QString text;
        int changes;
    } cases[] = {
        {"a" + kFace + "b", "a" + kFace + "b", 3},
        {"{" + kFace + "}", kFace, 1},
        {"{" + kFace + " 2}", kFace + kFace, 2},
        {"xe\u0301", "xe\u0301", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys.toStdString());
        text->setText("");
        changes = 0;
        kv::SendKeys(c.keys, true);
        EXPECT_EQ(text->Text(), c.text);
        EXPECT_EQ(changes, c.changes);
    }
    for (const QString& half : {QString("a") + QChar(0xD83D), QString("a") + QChar(0xDE00) + "b",
                                QString("{") + QChar(0xD83D) + "}"}) {
        text->setText("");
        EXPECT_COM_ERROR(kv::SendKeys(half, true), kv::rt::InvalidProcedureCall);
        EXPECT_EQ(text->Text(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, TextUnitsBox, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "MultiLine" : "SingleLine"; });
