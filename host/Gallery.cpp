#include "host/Gallery.h"

#include "host/HostCall.h"
#include "host/HostData.h"
#include "platform/forms/Font.h"
#include "platform/object/ComError.h"
#include "platform/object/Regional.h"
#include "platform/services/Gallery.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace kvhost {

namespace {

QString dataFolder() {
    QString base = qEnvironmentVariable("KV_DEMO_DIR");
    if (base.isEmpty()) {
        base = qEnvironmentVariable("XDG_DATA_HOME");
        if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/share");
        base += QStringLiteral("/kvcomponents");
    }
    QDir().mkpath(base);
    return base;
}

}  // namespace

// The demo database, made on first run from the demo script. Its name is new
// with the script, so that a demo file of an older layout is not reused.
QString demoDatabasePath() { return dataFolder() + QStringLiteral("/kvdemo.mdb"); }

QString demoConnectString() {
    const QString path = demoDatabasePath();
    ensureDemoFile(path);
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1;").arg(path);
}

QLocale galleryLocale() {
    const QByteArray all = qgetenv("LC_ALL");
    if (all.isEmpty()) return QLocale(QLocale::German, QLocale::Germany);
    return QLocale(QString::fromLatin1(all));
}

int runGallery(const QString& screenshotDir) {
    // The pages show a German user's dates, numbers and calendars.
    const QLocale locale = galleryLocale();
    kv::setRegionalLocale(locale);
    QLocale::setDefault(locale);
    loadAllDeliverables();
    // Pages show what a host's forms show: the forms runtime's default font.
    QApplication::setFont(VB::Font().toQFont());
    kv::GalleryContext context;
    context.demoDatabase = demoDatabasePath();
    context.connectString = demoConnectString();

    auto& pages = kv::galleryPages();
    QTextStream out(stdout);
    if (!screenshotDir.isEmpty()) {
        if (!QDir().mkpath(screenshotDir)) {
            QTextStream(stderr) << "cannot create " << screenshotDir << Qt::endl;
            return 1;
        }
        // A page that fails is reported and the others are still rendered;
        // the exit code tells that something is missing.
        int failed = 0;
        // A page that opens a dialog while it is made or shown (an error
        // message) would wait for a user: the dialog's text is reported, the
        // dialog closed, and the page counts as failed.
        QString dialogText;
        QTimer closer;
        closer.setInterval(20);
        QObject::connect(&closer, &QTimer::timeout, [&dialogText] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog) return;
            QStringList texts;
            for (const QPlainTextEdit* t : dialog->findChildren<QPlainTextEdit*>()) texts << t->toPlainText();
            for (const QLabel* l : dialog->findChildren<QLabel*>())
                if (!l->text().isEmpty()) texts << l->text();
            if (!dialogText.isEmpty()) dialogText += QStringLiteral(" | ");
            dialogText += dialog->windowTitle() + QStringLiteral(": ") + texts.join(u' ').simplified();
            dialog->close();
        });
        closer.start();
        for (const auto& page : pages) {
            const QString file = QDir(screenshotDir).filePath(page.name + QStringLiteral(".png"));
            dialogText.clear();
            try {
                // The page may delete itself on close: hold it weakly.
                QPointer<QWidget> w(page.make(nullptr, context));
                const auto cleanup = qScopeGuard([&w] { delete w.data(); });
                if (!w) {
                    QTextStream(stderr) << page.name << ": the page could not be made" << Qt::endl;
                    ++failed;
                    continue;
                }
                w->setAttribute(Qt::WA_DontShowOnScreen);
                if (w->size().width() < 200) w->resize(900, 600);
                w->show();
                for (int i = 0; i < 5; ++i) QApplication::processEvents();
                if (!dialogText.isEmpty()) {
                    w->close();
                    QTextStream(stderr) << page.name << ": the page showed a dialog: " << dialogText << Qt::endl;
                    ++failed;
                    continue;
                }
                const bool saved = w->grab().save(file);
                w->close();
                if (!saved) {
                    QTextStream(stderr) << page.name << ": cannot write " << file << Qt::endl;
                    ++failed;
                    continue;
                }
                out << file << Qt::endl;
            } catch (const kv::ComError& e) {
                QTextStream(stderr) << page.name << ": " << e.toDisplayString() << Qt::endl;
                ++failed;
            }
        }
        closer.stop();
        if (pages.empty()) out << "no gallery pages" << Qt::endl;
        return failed ? 1 : 0;
    }

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("KV Komponenten – Galerie"));
    auto* central = new QWidget(&window);
    auto* layout = new QHBoxLayout(central);
    auto* list = new QListWidget(central);
    auto* stack = new QStackedWidget(central);
    list->setMaximumWidth(220);
    layout->addWidget(list);
    layout->addWidget(stack, 1);
    for (const auto& page : pages) {
        list->addItem(page.title);
        stack->addWidget(page.make(stack, context));
    }
    if (pages.empty()) stack->addWidget(new QLabel(QStringLiteral("Keine Komponenten mit sichtbaren Teilen."), stack));
    QObject::connect(list, &QListWidget::currentRowChanged, stack, &QStackedWidget::setCurrentIndex);
    window.setCentralWidget(central);
    window.resize(1200, 800);
    window.show();
    return QApplication::exec();
}

}  // namespace kvhost
