#include "host/Gallery.h"

#include "host/HostCall.h"
#include "platform/Gallery.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTextStream>

#include <cstdio>

namespace kvhost {

namespace {

// Builds the demo database when the data platform offers a way to do so.
using DemoBuilder = void (*)(const QString& path);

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

QString demoDatabasePath() { return dataFolder() + QStringLiteral("/demo.mdb"); }

int runGallery(const QString& screenshotDir) {
    loadAllDeliverables();
    kv::GalleryContext context;
    context.demoDatabase = demoDatabasePath();
    context.connectString =
        QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1;").arg(context.demoDatabase);

    auto& pages = kv::galleryPages();
    QTextStream out(stdout);
    if (!screenshotDir.isEmpty()) {
        QDir().mkpath(screenshotDir);
        for (const auto& page : pages) {
            QWidget* w = page.make(nullptr, context);
            w->setAttribute(Qt::WA_DontShowOnScreen);
            if (w->size().width() < 200) w->resize(900, 600);
            w->show();
            for (int i = 0; i < 5; ++i) QApplication::processEvents();
            const QString file = QDir(screenshotDir).filePath(page.name + QStringLiteral(".png"));
            w->grab().save(file);
            out << file << Qt::endl;
            w->close();
            delete w;
        }
        if (pages.empty()) out << "no gallery pages" << Qt::endl;
        return 0;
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
