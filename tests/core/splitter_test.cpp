// KVSSSplitter refreshing the splitter's automatic sizing.
#include "core/KVSSSplitter.h"
#include "platform/controls/SSSplitter.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QTest>

namespace {

// Records every AutoSize value it is given.
class RecordingSplitter : public kv::SSSplitter {
    Q_OBJECT
    Q_PROPERTY(short AutoSize READ AutoSize WRITE setAutoSizeRecorded)
public:
    using kv::SSSplitter::SSSplitter;
    void setAutoSizeRecorded(short mode) {
        values << mode;
        setAutoSize(mode);
    }
    QVector<short> values;
};

TEST(SSSplitterTest, InitSetsAutoSizeOffAndOnAndTheSplitterFillsItsForm) {
    QWidget form;
    form.resize(400, 300);
    auto* splitter = new RecordingSplitter(&form);
    splitter->addPane(new QLabel(QStringLiteral("links")));
    splitter->addPane(new QLabel(QStringLiteral("rechts")));
    splitter->setGeometry(10, 10, 50, 50);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    KVHCore::KVSSSplitter helper;
    kv::ObjectRef ref = kv::borrow(splitter);
    helper.Init(ref);
    EXPECT_EQ(splitter->values, (QVector<short>{0, 1}));
    EXPECT_EQ(splitter->geometry(), form.contentsRect());

    form.resize(500, 320);  // and it follows the form
    QTest::qWait(1);
    EXPECT_EQ(splitter->geometry(), form.contentsRect());
}

TEST(SSSplitterTest, OtherObjectsAreATypeMismatch) {
    KVHCore::KVSSSplitter helper;
    QObject other;
    kv::ObjectRef ref = kv::borrow(&other);
    EXPECT_COM_ERROR(helper.Init(ref), kv::rt::TypeMismatch);
}

}  // namespace

#include "splitter_test.moc"
