// KVResources (texts and pictures by number) and KVModResources (module
// names by number), on the built-in tables and on a host's own folder.

#include "platform/object/Object.h"
#include "resources/KVModResources.h"
#include "resources/KVResources.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTextStream>

#include <thread>

using namespace KVHResources;
using KVHModResources::KVModResources;

namespace {

KVResources& res() { return kv::globalInstance<KVResources>(); }

// An object without a default member, as an argument of R.
class NoDefault : public QObject {
    Q_OBJECT
};

// An object whose default member gives its text.
class WithDefault : public QObject {
    Q_OBJECT
    Q_CLASSINFO("DefaultMember", "Value")
    Q_PROPERTY(QString Value READ Value)
public:
    QString Value() const { return QStringLiteral("Vorgabe"); }
};

void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Every member of the published enums, read from the header.
struct Member {
    QString name;
    int32_t id;
};
QVector<Member> headerMembers(const QString& file) {
    QFile f(QStringLiteral(KV_SOURCE_DIR "/resources/") + file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QVector<Member> out;
    const QRegularExpression re(QStringLiteral("^\\s+(I[A-Z]+_\\w+) = (\\d+),$"));
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        auto m = re.match(line);
        if (m.hasMatch()) out.push_back({m.captured(1), m.captured(2).toInt()});
    }
    return out;
}

}  // namespace

TEST(KVResourcesTexts, FillsPlaceholdersInOrder) {
    const auto obj = std::make_shared<NoDefault>();
    const auto withDefault = std::make_shared<WithDefault>();
    struct Case {
        const char* what;
        int id;
        QVector<kv::Variant> args;
        QString expected;
    } cases[] = {
        {"one argument", 10055, {"Speichern"}, "Die Funktion Speichern konnte nicht ausgeführt werden."},
        {"no argument keeps the %", 10055, {}, "Die Funktion % konnte nicht ausgeführt werden."},
        {"button caption", 6003, {}, "&Mehr"},
        {"three in order", 8001, {"RG", "1", "5"}, "Frage 8001 (RG, 1, 5)"},
        {"fewer arguments", 8001, {"RG"}, "Frage 8001 (RG, %, %)"},
        {"more arguments than placeholders", 10055, {"A", "B", "C"}, "Die Funktion A konnte nicht ausgeführt werden."},
        // A "%" inside an argument stays as typed; the next argument goes to
        // the next placeholder of the text.
        {"% inside an argument", 8003, {"a%", "b"}, "Frage 8003 (a%, b)"},
        {"% inside the only argument", 10055, {"50%", "x"}, "Die Funktion 50% konnte nicht ausgeführt werden."},
        {"no such text", 99999, {"x"}, ""},
        {"numbers and dates in German", 8001, {int32_t(42), 1.5, kv::Variant::fromDate(QDate(2024, 3, 1))},
         "Frage 8001 (42, 1,5, 01.03.2024)"},
        {"Empty and Null as nothing", 8001, {kv::Variant(), kv::Variant::null(), "z"}, "Frage 8001 (, , z)"},
        {"object by its default member", 10055, {kv::Variant(kv::ObjectRef(withDefault))},
         "Die Funktion Vorgabe konnte nicht ausgeführt werden."},
        {"object without a text ends the filling", 8001, {"x", kv::Variant(kv::ObjectRef(obj)), "y"},
         "Frage 8001 (x, %, %)"},
    };
    for (const auto& c : cases) EXPECT_EQ(res().R(c.id, c.args), c.expected) << c.what;
}

TEST(KVResourcesTexts, QuotedTextsAreVerbatim) {
    const std::pair<int, const char*> quoted[] = {
        {IDS_BTN_ABORT, "&Abbruch"},  {IDS_BTN_LESS, "Weni&ger"},      {IDS_BTN_MORE, "&Mehr"},
        {IDS_BTN_OK, "&OK"},          {IDS_BTN_IGNORE, "&Ignorieren"}, {IDS_BTN_CANCEL, "&Abbrechen"},
        {IDS_BTN_RETRY, "&Wiederholen"}, {IDS_BTN_NO, "&Nein"},        {IDS_BTN_YES, "&Ja"},
        {IDS_GLE1_FEHFUNKTEXT, "Die Funktion % konnte nicht ausgeführt werden."},
    };
    for (const auto& [id, text] : quoted) EXPECT_EQ(res().R(id), QString::fromUtf8(text)) << id;
}

// Every text id of the published enums has a text with as many "%" as the
// digit after its category code says; the picture ids have a resource of
// their kind, except the names that have none.
TEST(KVResourcesTables, EveryPublishedIdHasItsResource) {
    const auto members = headerMembers(QStringLiteral("KVResourceIds.h"));
    int texts = 0, withPlaceholders = 0, bitmaps = 0, icons = 0, cursors = 0;
    const QRegularExpression textName(QStringLiteral("^IDS_[A-Z]{3}([1-3]?)_"));
    for (const auto& m : members) {
        if (m.name.startsWith(QLatin1String("IDS_"))) {
            if (m.id == 40001) {
                EXPECT_FALSE(KVResources::hasText(m.id));
                continue;
            }
            ASSERT_TRUE(KVResources::hasText(m.id)) << m.name.toStdString();
            ++texts;
            const auto match = textName.match(m.name);
            const int expected = match.hasMatch() ? match.captured(1).toInt() : 0;
            EXPECT_EQ(KVResources::text(m.id).count(QLatin1Char('%')), expected) << m.name.toStdString();
            if (expected) ++withPlaceholders;
            EXPECT_FALSE(KVResources::text(m.id).isEmpty());
        } else if (m.name.startsWith(QLatin1String("IDI_"))) {
            EXPECT_TRUE(res().icon(m.id)) << m.name.toStdString();
            ++icons;
        } else if (m.name.startsWith(QLatin1String("IDC_"))) {
            EXPECT_TRUE(res().cursor(m.id)) << m.name.toStdString();
            ++cursors;
        } else {
            const bool none = m.name.endsWith(QLatin1String("_QUIL")) || m.id == 221 || m.id == 269 ||
                              m.id == 308 || m.id == 222 || m.id == 223;
            EXPECT_EQ(bool(res().bitmap(m.id)), !none) << m.name.toStdString();
            if (!none) ++bitmaps;
        }
    }
    EXPECT_EQ(texts, 2031);
    EXPECT_EQ(withPlaceholders, 33);
    EXPECT_EQ(icons, 5);
    EXPECT_EQ(cursors, 2);
    EXPECT_EQ(bitmaps, 173);  // 170 bitmaps, three of them with two names
}

TEST(KVResourcesPictures, KindsAndFailures) {
    const kv::Variant logo = res().ResIcon(int32_t(267));
    ASSERT_TRUE(logo.isObject());
    auto* icon = logo.as<KVPicture>();
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->Type(), vbPicTypeIcon);
    EXPECT_FALSE(icon->icon().isNull());
    EXPECT_EQ(icon->Width(), 847);  // 32 pixels in HiMetric

    const kv::Variant drag = res().ResCursor(int32_t(IDC_DRAGMOVE));
    auto* cursor = drag.as<KVPicture>();
    ASSERT_TRUE(cursor);
    const QCursor qc = cursor->cursor();
    EXPECT_EQ(qc.shape(), Qt::BitmapCursor);
    EXPECT_FALSE(qc.pixmap().isNull());
    EXPECT_EQ(qc.hotSpot(), QPoint(0, 0));

    const kv::Variant bmp = res().ResBitmap(int32_t(IDB_SORTASC));
    ASSERT_TRUE(bmp.as<KVPicture>());
    EXPECT_EQ(bmp.as<KVPicture>()->Type(), vbPicTypeBitmap);
    EXPECT_EQ(bmp.as<KVPicture>()->image().size(), QSize(16, 16));

    // The id as text is accepted like the number.
    EXPECT_TRUE(res().ResCursor(QStringLiteral("222")).as<KVPicture>());
    EXPECT_TRUE(res().ResIcon(QStringLiteral("#267")).as<KVPicture>());

    EXPECT_COM_ERROR(res().ResIcon(int32_t(266)), 326);
    EXPECT_COM_ERROR(res().ResBitmap(int32_t(222)), 326);     // only a cursor
    EXPECT_COM_ERROR(res().ResBitmap(int32_t(IDB_NEW_QUIL)), 326);  // a name without a picture
    EXPECT_COM_ERROR(res().ResCursor(int32_t(267)), 326);     // only an icon
    EXPECT_COM_ERROR(res().ResIcon(QStringLiteral("Logo")), 326);
    EXPECT_COM_ERROR(res().ResIcon(kv::Variant()), 326);
}

TEST(Pictures, ThePicturesTheControlsShowArePictogramsNotPlaceholders) {
    const int32_t shown[] = {IDB_SORTASC,      IDB_SORTDESC,          IDB_CALENDAR_UP,   IDB_DETAILS_UP,
                             IDB_DETAILS_DIS,  IDB_USER_UP,           IDB_USER_DOWN,     IDB_NOTE_UP,
                             IDB_TREE_AUFTRAG, IDB_TREE_LIEFERSCHEIN, IDB_TREE_RECHNUNG, IDB_TREE_GUTSCHRIFT,
                             IDB_TREE_STORNO,  IDB_TREE_ERLEDIGT,     IDB_TREE_OFFEN};
    QList<QImage> seen;
    for (int32_t id : shown) {
        SCOPED_TRACE(id);
        const auto picture = res().bitmap(id);
        ASSERT_TRUE(picture);
        const QImage image = picture->image().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(image.size(), QSize(16, 16));
        const QImage placeholder =
            QImage(QStringLiteral(":/KVHRes/pictures/bitmap%1.png").arg(id)).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(placeholder.isNull());
        EXPECT_NE(image, placeholder);
        EXPECT_FALSE(seen.contains(image));  // each its own
        seen << image;
    }
    // The greyed picture has no colour.
    const QImage greyed = res().bitmap(IDB_DETAILS_DIS)->image().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const QColor c = greyed.pixelColor(x, y);
            if (c.alpha() == 255) {
                EXPECT_TRUE(c.red() == c.green() && c.green() == c.blue()) << x << "," << y;
            }
        }
}

TEST(KVResourcesLateBound, ByProgIdOnAnyThread) {
    kv::ObjectRef obj = kv::createObject(QStringLiteral("KVHResources.KVResources"));
    ASSERT_TRUE(obj);
    EXPECT_EQ(kv::callMethod(obj.get(), QStringLiteral("R"), {int32_t(10055), "Drucken"}).toString(),
              QStringLiteral("Die Funktion Drucken konnte nicht ausgeführt werden."));
    EXPECT_EQ(kv::callMethod(obj.get(), QStringLiteral("R"), {int32_t(8001), "a", "b", "c"}).toString(),
              QStringLiteral("Frage 8001 (a, b, c)"));
    EXPECT_TRUE(kv::callMethod(obj.get(), QStringLiteral("ResIcon"), {int32_t(267)}).isObject());

    QString fromThread;
    std::thread t([&] { fromThread = kv::globalInstance<KVResources>().R(IDS_BTN_YES); });
    t.join();
    EXPECT_EQ(fromThread, QStringLiteral("&Ja"));
}

TEST(KVModResources, NamesByNumber) {
    auto& m = kv::globalInstance<KVModResources>();
    EXPECT_EQ(m.M(2), m.ResModuleString(2));
    EXPECT_FALSE(m.M(2).isEmpty());
    EXPECT_EQ(m.M(KVHModResources::IDS_MOD_CLSMODUL2305_CLS), QStringLiteral("clsModul2305.cls"));
    for (int bad : {1, 0, 2306, -1}) {
        EXPECT_COM_ERROR(m.M(bad), 326);
        EXPECT_COM_ERROR(m.ResModuleString(bad), 326);
    }
    // Names are unique and carry a module extension.
    QSet<QString> seen;
    for (int id = 2; id <= 2305; ++id) {
        const QString name = m.M(id);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\w+\\.(frm|cls|bas|ctl)$")).match(name).hasMatch()) << id;
        seen.insert(name);
    }
    EXPECT_EQ(seen.size(), 2304);

    kv::ObjectRef obj = kv::createObject(QStringLiteral("KVHModResources.KVModResources"));
    EXPECT_EQ(kv::callMethod(obj.get(), QStringLiteral("M"), {int32_t(2)}).toString(), m.M(2));
    EXPECT_COM_ERROR(kv::callMethod(obj.get(), QStringLiteral("M"), {int32_t(1)}), 326);
}

// Late-bound callers pass any number of arguments after the id, a missing
// one in the middle included.
TEST(KVResourcesLateBound, AnyNumberOfArguments) {
    kvtest::TempDir dir;
    writeFile(dir.file(QStringLiteral("texts.tsv")), "7000\t%-%-%-%-%-%-%-%-%-%-%-%-%-%-%\n");
    KVResources::setTableFolder(dir.path());
    kv::ObjectRef obj = kv::createObject(QStringLiteral("KVHResources.KVResources"));
    QVector<kv::Variant> args{int32_t(7000)};
    for (int i = 1; i <= 14; ++i) args << (i == 7 ? kv::Variant::missing() : kv::Variant(int32_t(i)));
    EXPECT_EQ(kv::callMethod(obj.get(), QStringLiteral("R"), args).toString(),
              QStringLiteral("1-2-3-4-5-6--8-9-10-11-12-13-14-%"));
    EXPECT_EQ(kv::callMethod(obj.get(), QStringLiteral("R"), {int32_t(7000)}).toString(),
              QStringLiteral("%-%-%-%-%-%-%-%-%-%-%-%-%-%-%"));
    EXPECT_EQ(res().R(7000, "a", int32_t(2), 1.5), QStringLiteral("a-2-1,5-%-%-%-%-%-%-%-%-%-%-%-%"));
    KVResources::setTableFolder(QString());
}

// A host's folder replaces the built-in tables it holds; the others stay.
TEST(ResourceTables, HostFolderReplacesBuiltInTables) {
    kvtest::TempDir dir;
    writeFile(dir.file(QStringLiteral("texts.tsv")),
              "# eigene Texte\n6003\tMehr \\t Details\n10055\tFunktion % fehlgeschlagen\nkaputt\n");
    // Saved with a byte-order mark and CR LF, as a Windows editor does: the
    // first row counts like any other.
    writeFile(dir.file(QStringLiteral("modules.tsv")), "\xEF\xBB\xBF" "2\tHaupt.frm\r\n3\tNeben.bas\r\n");
    // Only a texts and a modules table: the pictures stay built in.
    KVResources::setTableFolder(dir.path());
    KVModResources::setTableFolder(dir.path());
    EXPECT_EQ(res().R(6003), QStringLiteral("Mehr \t Details"));
    EXPECT_EQ(res().R(10055, QVector<kv::Variant>{"Speichern"}), QStringLiteral("Funktion Speichern fehlgeschlagen"));
    EXPECT_EQ(res().R(6004), QString());  // the whole table is replaced
    EXPECT_TRUE(res().ResIcon(int32_t(267)).isObject());
    EXPECT_EQ(kv::globalInstance<KVModResources>().M(2), QStringLiteral("Haupt.frm"));
    EXPECT_EQ(kv::globalInstance<KVModResources>().M(3), QStringLiteral("Neben.bas"));
    EXPECT_COM_ERROR(kv::globalInstance<KVModResources>().M(4), 326);

    // A picture table of the host's with its own file.
    QImage img(8, 8, QImage::Format_ARGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(dir.file(QStringLiteral("logo.png"))));
    writeFile(dir.file(QStringLiteral("pictures.tsv")), "267\ticon\tlogo.png\n222\tcursor\tlogo.png\t3\t4\n");
    KVResources::setTableFolder(QString());
    KVModResources::setTableFolder(QString());
    EXPECT_EQ(res().R(6004), QStringLiteral("&OK"));

    // The environment variable names the folder as well.
    qputenv("KV_RESOURCE_DIR", dir.path().toLocal8Bit());
    EXPECT_EQ(res().ResIcon(int32_t(267)).as<KVPicture>()->image().size(), QSize(8, 8));
    EXPECT_EQ(res().ResCursor(int32_t(222)).as<KVPicture>()->hotSpot(), QPoint(3, 4));
    EXPECT_COM_ERROR(res().ResBitmap(int32_t(101)), 326);
    qunsetenv("KV_RESOURCE_DIR");
    EXPECT_TRUE(res().ResBitmap(int32_t(101)).isObject());
}

#include "resources_test.moc"
