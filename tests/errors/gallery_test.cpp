// The gallery page: the preview shows the dialog's content, and the host
// form's button opens the real dialog with the collected errors.

#include "ErrorTestSupport.h"

#include "errors/ErrorIcons.h"
#include "errors/Gallery.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest/QTest>

using namespace KVHError;
using errtest::err;

namespace {

class ErrorGallery : public errtest::ErrorTest {};

// Saves a picture of `w` when KV_SCREENSHOT_DIR names a folder.
void shoot(QWidget& w, const QString& name) {
    const QString dir = qEnvironmentVariable("KV_SCREENSHOT_DIR");
    if (!dir.isEmpty()) w.grab().save(dir + QLatin1Char('/') + name);
}

}  // namespace

// Shown at the size the gallery gives a page, the sample form's text uses
// the width its group has.
TEST_F(ErrorGallery, TheSampleTextTakesTheWidthOfItsGroup) {
    std::unique_ptr<QWidget> page(makeGalleryPage(nullptr));
    page->setAttribute(Qt::WA_DontShowOnScreen);
    page->show();
    QApplication::processEvents();
    auto* intro = page->findChild<QLabel*>(QStringLiteral("lblIntro"));
    ASSERT_TRUE(intro);
    EXPECT_GE(intro->width(), 200);
}

TEST_F(ErrorGallery, PreviewAndButtonShowTheCollectedErrors) {
    std::unique_ptr<QWidget> page(makeGalleryPage(nullptr));
    page->resize(1000, 330);
    page->show();
    auto* preview = page->findChild<frmErroroutput*>(QStringLiteral("previewDialog"));
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->isExpanded());
    EXPECT_EQ(preview->grid()->rowCount(), 3);
    EXPECT_EQ(preview->textBox()->toPlainText(), QStringLiteral("Der Beleg konnte nicht gespeichert werden."));
    EXPECT_EQ(preview->StandardIcon(), IDI_EXCLAMATION);
    shoot(*page, QStringLiteral("gallery-error-dialog.png"));

    auto* button = page->findChild<QPushButton*>(QStringLiteral("btnReport"));
    ASSERT_TRUE(button);
    int rows = 0;
    QString caption, text;
    errtest::withDialog(
        [&](frmErroroutput& d) {
            QTest::mouseClick(d.button(3), Qt::LeftButton);
            rows = d.grid()->rowCount();
            caption = d.windowTitle();
            text = d.textBox()->toPlainText();
            shoot(d, QStringLiteral("error-dialog.png"));
            QTest::mouseClick(d.button(0), Qt::LeftButton);
        },
        [&] {
            QTest::mouseClick(button, Qt::LeftButton);
            return 0;
        });
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(caption, QStringLiteral("Fehler"));
    EXPECT_EQ(text, QStringLiteral("Der Beleg konnte nicht gespeichert werden."));
    EXPECT_FALSE(err().KVIsError());
    EXPECT_EQ(logLines().size(), 3);
}
