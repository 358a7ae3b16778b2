// The standard picture object, LoadPicture, pictures on widgets and the
// image list.
#include "platform/services/Picture.h"
#include "platform/controls/ImageList.h"
#include "platform/object/ComError.h"
#include "platform/object/Object.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using stdole::Picture;

namespace {

QImage sample(int w, int h, QColor colour = Qt::red) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

}  // namespace

TEST(LoadPicture, ReadsBitmapsIconsAndPngsWithTheirSizeInHimetric) {
    kvtest::TempDir dir;
    struct Case {
        const char* file;
        const char* format;
        QSize size;
        int type;
        int width, height;  // HiMetric
    };
    const Case cases[] = {
        {"knopf.bmp", "BMP", {16, 16}, stdole::vbPicTypeBitmap, 423, 423},
        {"zeile.png", "PNG", {32, 20}, stdole::vbPicTypeBitmap, 847, 529},
        {"symbol.ico", "ICO", {32, 32}, stdole::vbPicTypeIcon, 847, 847},
        // The content decides, not the ending.
        {"falsch benannt.bmp", "PNG", {1, 1}, stdole::vbPicTypeBitmap, 26, 26},
    };
    for (const Case& c : cases) {
        const QString path = dir.file(QString::fromUtf8(c.file));
        ASSERT_TRUE(sample(c.size.width(), c.size.height()).save(path, c.format)) << c.file;
        const auto picture = kv::LoadPicture(path);
        EXPECT_EQ(picture->Type(), c.type) << c.file;
        EXPECT_EQ(picture->image().size(), c.size) << c.file;
        EXPECT_EQ(picture->Width(), c.width) << c.file;
        EXPECT_EQ(picture->Height(), c.height) << c.file;
        EXPECT_NE(picture->Handle(), 0) << c.file;
        EXPECT_EQ(Picture::fromHandle(picture->Handle()), picture) << c.file;
        EXPECT_EQ(stdole::pixelsFromHimetric(picture->Width()), c.size.width()) << c.file;
    }
}

TEST(LoadPicture, EmptyNameMissingFileAndNoPicture) {
    const auto empty = kv::LoadPicture(QString());
    EXPECT_EQ(empty->Type(), stdole::vbPicTypeNone);
    EXPECT_EQ(empty->Handle(), 0);
    EXPECT_EQ(empty->Width(), 0);
    EXPECT_TRUE(empty->pixmap().isNull());

    kvtest::TempDir dir;
    EXPECT_COM_ERROR(kv::LoadPicture(dir.file(QStringLiteral("fehlt.bmp"))), kv::rt::FileNotFound);
    QFile text(dir.file(QStringLiteral("kein bild.bmp")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("Das ist kein Bild.");
    text.close();
    EXPECT_COM_ERROR(kv::LoadPicture(text.fileName()), 481);
}

TEST(Picture, HandleNamesThePictureOnlyWhileItLives) {
    int handle = 0;
    {
        const auto picture = Picture::make(sample(4, 4), stdole::vbPicTypeBitmap);
        handle = picture->Handle();
        EXPECT_EQ(Picture::fromHandle(handle), picture);
        EXPECT_EQ(kv::getProperty(picture.get(), QStringLiteral("Handle")).toLong(), handle);
        EXPECT_EQ(kv::getProperty(picture.get(), QStringLiteral("Type")).toLong(), int(stdole::vbPicTypeBitmap));
    }
    EXPECT_EQ(Picture::fromHandle(handle), nullptr);
    EXPECT_EQ(Picture::fromHandle(0), nullptr);
}

TEST(Picture, WidgetsShowItAndGiveTheSameObjectBack) {
    const auto picture = Picture::make(sample(16, 16, Qt::blue), stdole::vbPicTypeBitmap);
    QPushButton button;
    QLabel box;
    kv::setWidgetPicture(&button, picture);
    kv::setWidgetPicture(&box, picture);
    EXPECT_EQ(kv::widgetPicture(&button), picture);
    EXPECT_EQ(kv::widgetPicture(&box), picture);
    EXPECT_FALSE(button.icon().isNull());
    EXPECT_EQ(button.iconSize(), QSize(16, 16));
    EXPECT_EQ(box.pixmap().toImage().pixelColor(3, 3), QColor(Qt::blue));

    kv::setWidgetPicture(&button, std::make_shared<Picture>());  // an empty picture clears
    kv::setWidgetPicture(&box, nullptr);
    EXPECT_EQ(kv::widgetPicture(&button), nullptr);
    EXPECT_TRUE(button.icon().isNull());
    EXPECT_TRUE(box.pixmap().isNull());
}

TEST(ImageList, ImagesByIndexAndKeyAddInsertAndRemove) {
    auto list = kv::createObjectAs<MSComctlLib::ImageList>(QStringLiteral("mscomctllib.imagelist"));
    ASSERT_TRUE(list);
    QObject* images = kv::getProperty(list.get(), QStringLiteral("ListImages")).qobject();
    ASSERT_TRUE(images);
    const kv::Variant red(kv::ObjectRef(Picture::make(sample(16, 16, Qt::red), stdole::vbPicTypeBitmap)));
    const kv::Variant green(kv::ObjectRef(Picture::make(sample(16, 16, Qt::green), stdole::vbPicTypeBitmap)));
    const kv::Variant blue(kv::ObjectRef(Picture::make(sample(32, 32, Qt::blue), stdole::vbPicTypeBitmap)));

    kv::callMethod(images, QStringLiteral("Add"), {kv::Variant::missing(), QStringLiteral("Ordner"), red});
    kv::callMethod(images, QStringLiteral("Add"), {kv::Variant::missing(), QStringLiteral("Dokument"), green});
    // Index 1 inserts before the first image; the others move up.
    kv::callMethod(images, QStringLiteral("Add"), {int32_t(1), QStringLiteral("Brief"), blue});
    EXPECT_EQ(kv::getProperty(images, QStringLiteral("Count")).toLong(), 3);

    auto keyAt = [&](const kv::Variant& indexOrKey) {
        QObject* image = kv::invoke(images, QString(), kv::vbGet, {indexOrKey}).qobject();
        return kv::getProperty(image, QStringLiteral("Key")).toString() + QLatin1Char('@') +
               kv::getProperty(image, QStringLiteral("Index")).toString();
    };
    EXPECT_EQ(keyAt(int32_t(1)), QStringLiteral("Brief@1"));
    EXPECT_EQ(keyAt(QStringLiteral("ORDNER")), QStringLiteral("Ordner@2"));
    EXPECT_EQ(keyAt(int32_t(3)), QStringLiteral("Dokument@3"));
    EXPECT_EQ(list->ImageWidth(), 32);  // the first image gives the size
    EXPECT_EQ(list->pixmap(QStringLiteral("Ordner")).size(), QSize(32, 32));

    kv::callMethod(images, QStringLiteral("Remove"), {QStringLiteral("Brief")});
    EXPECT_EQ(keyAt(int32_t(1)), QStringLiteral("Ordner@1"));
    kv::callMethod(images, QStringLiteral("Remove"), {int32_t(2)});
    EXPECT_EQ(kv::getProperty(images, QStringLiteral("Count")).toLong(), 1);

    EXPECT_COM_ERROR(kv::callMethod(images, QStringLiteral("Item"), {int32_t(2)}), 35600);
    EXPECT_COM_ERROR(kv::callMethod(images, QStringLiteral("Item"), {QStringLiteral("Brief")}), 35601);
    EXPECT_COM_ERROR(kv::callMethod(images, QStringLiteral("Add"), {kv::Variant::missing(), QStringLiteral("ordner"), red}),
                     35602);
    EXPECT_COM_ERROR(kv::callMethod(images, QStringLiteral("Add"),
                                    {kv::Variant::missing(), QStringLiteral("Leer"), kv::Variant(kv::ObjectRef(std::make_shared<Picture>()))}),
                     kv::rt::InvalidPropertyValue);
    EXPECT_TRUE(list->pixmap(QStringLiteral("fehlt")).isNull());
}
