// KVComboFind: type-ahead in a combo box, with real key presses.
#include "core/KVComboFind.h"
#include "platform/controls/IntrinsicControls.h"
#include "support/TestSupport.h"

#include <QLineEdit>
#include <QTest>

using KVHCore::KVComboFind;
using kv::ComboBox;

namespace {

class ComboFindTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* entry : {"Maier", "Mayer", "Meier"}) combo.AddItem(QString::fromUtf8(entry));
        kv::ObjectRef ref = kv::borrow(&combo);
        find.setCombo(ref);
        combo.show();
        combo.setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&combo));
    }
    // What the box shows: text, selection start and length, list index.
    std::tuple<QString, int, int, int> state() const {
        return {combo.Text(), combo.SelStart(), combo.SelLength(), combo.ListIndex()};
    }

    ComboBox combo;
    KVComboFind find;
};

using State = std::tuple<QString, int, int, int>;

TEST_F(ComboFindTest, TypingCompletesWithTheLastEntryThatBeginsWithTheText) {
    QTest::keyClicks(&combo, QStringLiteral("M"));
    EXPECT_EQ(state(), State(QStringLiteral("Meier"), 1, 4, 2));  // the last entry beginning with M
    QTest::keyClicks(&combo, QStringLiteral("a"));
    EXPECT_EQ(state(), State(QStringLiteral("Mayer"), 2, 3, 1));  // "Ma": the last one is Mayer
    QTest::keyClicks(&combo, QStringLiteral("x"));
    EXPECT_EQ(state(), State(QStringLiteral("Max"), 3, 0, -1));   // nothing continues it
}

TEST_F(ComboFindTest, AnEqualEntryWinsOverPrefixMatches) {
    combo.clear();
    for (const char* entry : {"ab", "AB", "abc", "abd"}) combo.AddItem(QString::fromUtf8(entry));
    QTest::keyClicks(&combo, QStringLiteral("AB"));
    EXPECT_EQ(state(), State(QStringLiteral("ab"), 2, 0, 0));  // the first equal entry, its own case
}

TEST_F(ComboFindTest, ControlKeysReachTheComboUnchanged) {
    QTest::keyClicks(&combo, QStringLiteral("Ma"));
    EXPECT_EQ(combo.Text(), QStringLiteral("Mayer"));
    QTest::keyClick(&combo, Qt::Key_Backspace);  // removes the selected completion
    EXPECT_EQ(combo.Text(), QStringLiteral("Ma"));
    QTest::keyClick(&combo, Qt::Key_Backspace);
    EXPECT_EQ(combo.Text(), QStringLiteral("M"));

    short seen = -1;
    QObject::connect(&combo, &ComboBox::KeyPress, &combo, [&seen](short& key) { seen = key; });
    QTest::keyClick(&combo, Qt::Key_Return);
    EXPECT_EQ(seen, 13);  // a handler after the helper still sees Enter
}

TEST_F(ComboFindTest, CharactersAbove127PassThrough) {
    QTest::keyClicks(&combo, QStringLiteral("M"));
    QTest::sendKeyEvent(QTest::Press, &combo, Qt::Key_Udiaeresis, QStringLiteral("ü"), {});
    QTest::sendKeyEvent(QTest::Release, &combo, Qt::Key_Udiaeresis, QStringLiteral("ü"), {});
    // "M" completes to Meier; "ü" is typed over the selected completion.
    EXPECT_EQ(combo.Text(), QStringLiteral("Mü"));
}

TEST_F(ComboFindTest, OnlyComboBoxesCanBeAttached) {
    kv::ListBox list;
    kv::ObjectRef ref = kv::borrow(&list);
    EXPECT_COM_ERROR(find.setCombo(ref), kv::rt::TypeMismatch);
}

}  // namespace
