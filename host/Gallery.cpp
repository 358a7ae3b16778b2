#include "host/Gallery.h"

#include "host/HostCall.h"
#include "platform/ComError.h"
#include "platform/Gallery.h"
#include "platform/ado/Connection.h"
#include "platform/sql/Database.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPointer>
#include <QScopeGuard>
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

// The demo database: a Jet file with the tables the gallery's components
// read, made on first run.
const char* const kDemoSchema[] = {
    "CREATE TABLE Optionen (id COUNTER PRIMARY KEY, Bereich VARCHAR(255) NOT NULL, Schluessel VARCHAR(255) NOT NULL, "
    "Beschreibung VARCHAR(255), CONSTRAINT uqOptionen UNIQUE (Bereich, Schluessel))",
    "CREATE TABLE Optionswerte (id LONG NOT NULL, Wert MEMO, Benutzer VARCHAR(50), "
    "CONSTRAINT uqOptionswerte UNIQUE (id, Benutzer))",
    "INSERT INTO Optionen (Bereich, Schluessel, Beschreibung) VALUES ('KVOffAnbindung', 'RootPfad', 'Wurzelpfad')",
    "INSERT INTO Optionswerte (id, Wert, Benutzer) VALUES (1, 'C:\\KORVANT\\Dokumente', 'Standard')",
    "CREATE TABLE Laendernamen (Laenderkennzeichen VARCHAR(3) PRIMARY KEY, Bezeichnung VARCHAR(50))",
    "INSERT INTO Laendernamen VALUES ('D', 'Deutschland')",
    "INSERT INTO Laendernamen VALUES ('A', 'Österreich')",
    "INSERT INTO Laendernamen VALUES ('CH', 'Schweiz')",
    "CREATE TABLE Kontaktgruppen (Kontaktgruppe VARCHAR(10) PRIMARY KEY, Bezeichnung VARCHAR(50), Historie BIT)",
    "INSERT INTO Kontaktgruppen VALUES ('KUN', 'Kunden', 0)",
    "INSERT INTO Kontaktgruppen VALUES ('LIE', 'Lieferanten', 0)",
};

void ensureDemoDatabase(const QString& path) {
    if (QFileInfo::exists(path)) return;
    const QString temp = path + QStringLiteral(".new");
    QFile::remove(temp);
    {
        sql::Database::createFile(temp);
        auto conn = std::make_shared<ADODB::Connection>();
        conn->Open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1;").arg(temp));
        for (const char* statement : kDemoSchema) conn->Execute(QString::fromUtf8(statement));
        conn->Close();
    }
    // Only a complete database takes the demo's name.
    QFile::rename(temp, path);
}

}  // namespace

QString demoDatabasePath() { return dataFolder() + QStringLiteral("/demo.mdb"); }

int runGallery(const QString& screenshotDir) {
    loadAllDeliverables();
    kv::GalleryContext context;
    context.demoDatabase = demoDatabasePath();
    ensureDemoDatabase(context.demoDatabase);
    context.connectString =
        QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1;").arg(context.demoDatabase);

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
        for (const auto& page : pages) {
            const QString file = QDir(screenshotDir).filePath(page.name + QStringLiteral(".png"));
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
