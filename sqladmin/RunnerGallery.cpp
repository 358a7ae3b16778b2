// The package runner's gallery page: the progress window as it looks in the
// middle of a run of a demo package that copies master data and documents
// of the demo database into a new Jet file.
#include "platform/services/Gallery.h"

#include "platform/ado/Connection.h"
#include "platform/dts/Package.h"
#include "platform/dts/Tasks.h"
#include "platform/object/ComError.h"
#include "platform/sql/Database.h"
#include "sqladmin/DTSRunner.h"
#include "sqladmin/ProgressForm.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace KVBSql7Uti {

namespace {

template <class T>
std::shared_ptr<T> as(const kv::ObjectRef& o) {
    return std::static_pointer_cast<T>(o);
}

// The demo package: a clean-up that fails (its table is long gone), an SQL
// step and three pumps; the documents' pump reports every two rows.
void saveDemoPackage(const QString& file) {
    DTS::Package p;
    p.m_name = QStringLiteral("Demo");
    auto step = [&](const QString& task, const QString& description) {
        auto s = as<DTS::Step>(p.steps().New());
        s->m_name = QStringLiteral("Schritt ") + task;
        s->m_description = description;
        s->m_taskName = task;
        p.steps().Add(s);
    };
    auto sql = [&](const QString& name, const QString& statement, const QString& description) {
        auto t = as<DTS::Task>(p.tasks().New(QStringLiteral("DTSExecuteSQLTask")));
        t->setName(name);
        as<DTS::ExecuteSQLTask>(t->customTaskRef())->m_connectionId = 2;
        as<DTS::ExecuteSQLTask>(t->customTaskRef())->m_sql = statement;
        p.tasks().Add(t);
        step(name, description);
    };
    auto pump = [&](const QString& table, int progressRows) {
        auto t = as<DTS::Task>(p.tasks().New(QStringLiteral("DTSDataPumpTask")));
        t->setName(table);
        auto custom = as<DTS::DataPumpTask>(t->customTaskRef());
        custom->m_sourceId = 1;
        custom->m_sourceObject = table;
        custom->m_destinationId = 2;
        custom->m_destinationObject = table;
        custom->m_progressRows = progressRows;
        p.tasks().Add(t);
        step(table, QStringLiteral("Copy Data from %1 to [Demo].[dbo].[%1] Task").arg(table));
    };
    sql(QStringLiteral("Altlasten"), QStringLiteral("DROP TABLE Belegindex_Alt"), QStringLiteral("Alte Tabellen entfernen"));
    sql(QStringLiteral("Leeren"), QStringLiteral("DELETE FROM Laendernamen"), QStringLiteral("Zieltabellen leeren"));
    pump(QStringLiteral("Laendernamen"), 1000);
    pump(QStringLiteral("Belegindex"), 2);
    pump(QStringLiteral("Zahlungsbedingungen"), 1000);
    p.SaveToStorageFile(file);
}

QWidget* makeRunnerPage(QWidget* parent, const kv::GalleryContext& context) {
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(QStringLiteral("Konvertierung der Demo-Datenbank in eine neue Datei: der "
                                                "Fortschritt während der Übernahme der Belege"),
                                 page));
    auto* shot = new QLabel(page);
    layout->addWidget(shot, 1, Qt::AlignTop | Qt::AlignLeft);

    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("neu.mdb"));
    const QString packages = dir.filePath(QStringLiteral("demo.dts"));
    sql::Database::createFile(target);
    {
        auto c = std::make_shared<ADODB::Connection>();
        c->Open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + target + u';');
        c->Execute(QStringLiteral("CREATE TABLE Laendernamen (Kennung TEXT(3), BezeichnungDefault TEXT(50))"));
        c->Execute(QStringLiteral("CREATE TABLE Belegindex (Verursacher TEXT(20), Belegart TEXT(2), Belegnummer "
                                 "TEXT(20), Belegdatum DATETIME, InfoWertNetto CURRENCY)"));
        c->Execute(QStringLiteral("CREATE TABLE Zahlungsbedingungen (ZahlbedSchl TEXT(10), Kurztext TEXT(50))"));
        c->Close();
    }
    saveDemoPackage(packages);

    DTSRunner runner;
    runner.SetConnectionProperties(QStringLiteral("Demo1"), QString(), context.demoDatabase, QString(), QString());
    runner.SetConnectionProperties(QStringLiteral("Neu2"), QString(), target, QString(), QString());
    runner.setBatchMode(true);
    runner.setTaskLog(dir.filePath(QStringLiteral("import.log")));
    // The picture is taken at the documents' first progress report.
    QObject::connect(&runner.package(), &DTS::Package::OnProgress, shot,
                     [&runner, shot](const QString& step, const QString&, int, int, int) {
                         if (step == QLatin1String("Schritt Belegindex") && shot->pixmap().isNull() &&
                             runner.progressWindow())
                             shot->setPixmap(runner.progressWindow()->grab());
                     });
    kv::Variant owner{kv::ObjectRef()};
    kv::Variant save(false);
    runner.RunPackage(QStringLiteral("Demo"), packages, owner, save);
    delete runner.progressWindow();  // the failed clean-up leaves it open
    return page;
}

}  // namespace

}  // namespace KVBSql7Uti

KV_REGISTER_GALLERY_PAGE(QStringLiteral("package-runner"), QStringLiteral("Paket-Konvertierung mit Fortschritt"),
                         &KVBSql7Uti::makeRunnerPage);
