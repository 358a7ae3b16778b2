#pragma once
// Portfolio (kvBasCtl.Portfolio): the folder of one address. On the left a
// tree of categories (documents by type, history, correspondence by
// category, prices), on the right one grid with the documents or the
// correspondence of the address for the selected node. The host sets the
// connection and the address, then calls RequeryData; the context menus'
// commands reach the host as Action(name, data) with "¦"-joined data, and
// correspondence files open with their programs.
//
// The control queries the database itself. Every value from outside enters
// the statements as a text literal with doubled apostrophes
// (FolderStatements_p.h). A failing query leaves the list empty and hidden;
// inside RequeryData it also reaches the host as the query's error.
//
// Tree: node keys "Mappe" (root), "Belege", "Historie", "Dokumente",
// "Preise"; below them "Belege_AN" ... "Belege_ER", "Dokumente_<category>",
// "Preise_LetzterPreis", "Preise_Sonderpreis". A collapsed category holds a
// dummy child ("-Belege" ...) until it is expanded; each expansion rebuilds
// its children from the current properties. "Belege" is selected at start.
//
// Only the visible rows of the grid are decorated (at most 100 per pass),
// after each load and each scroll; a decorated row carries its refined
// document type ("x" for correspondence) in the hidden column 0.

#include "platform/forms/UserControl.h"
#include "platform/object/ComError.h"
#include "platform/object/Export.h"
#include "platform/object/Variant.h"

#include <QHash>
#include <QIcon>
#include <QString>

#include <memory>
#include <optional>

class QPushButton;

namespace ADODB {
class Connection;
class Recordset;
}  // namespace ADODB

namespace kv KV_PUBLIC {
struct GalleryContext;
}
namespace MSComctlLib {
class ImageList;
class TreeView;
}  // namespace MSComctlLib

namespace MSHierarchicalFlexGridLib {
class MSHFlexGrid;
}

namespace VB {
class Menu;
}

namespace kvBasCtl {

// What the head of one document says about it.
struct DocumentHeadInfo {
    QString Betreff;
    QString Belegart;  // refined type: the head's Belegtyp for RG and GS, else the type code
    bool Storno = false;
    bool Erledigt = false;
    QString ERNummer;
};

class Portfolio : public VB::UserControl {
    Q_OBJECT
    Q_CLASSINFO("TypeName", "Portfolio")
    Q_PROPERTY(QString Username READ Username WRITE setUsername)
    Q_PROPERTY(QString Adressart READ Adressart WRITE setAdressart)
    Q_PROPERTY(QString Adressnummer READ Adressnummer WRITE setAdressnummer)
    Q_PROPERTY(QString AnsprPrtNr READ AnsprPrtNr WRITE setAnsprPrtNr)
    Q_PROPERTY(QString Belegarten READ Belegarten WRITE setBelegarten)
    Q_PROPERTY(kv::ObjectRef Connection READ Connection WRITE setConnection)

public:
    explicit Portfolio(QWidget* parent = nullptr);
    ~Portfolio() override;

    QString Username() const { return m_username; }
    void setUsername(const QString& v) { m_username = v; }
    QString Adressart() const { return m_adressart; }
    void setAdressart(const QString& v) { m_adressart = v; }
    QString Adressnummer() const { return m_adressnummer; }
    void setAdressnummer(const QString& v) { m_adressnummer = v; }
    QString AnsprPrtNr() const { return m_ansprPrtNr; }
    void setAnsprPrtNr(const QString& v) { m_ansprPrtNr = v; }
    QString Belegarten() const { return m_belegarten; }
    void setBelegarten(const QString& v) { m_belegarten = v; }
    kv::ObjectRef Connection() const { return m_connection; }
    void setConnection(const kv::ObjectRef& connection) { m_connection = connection; }

    // Rebuilds the tree parts that changed properties touch and shows the
    // selected node's list again. Raises when no node is selected or the
    // list's query fails.
    Q_INVOKABLE void RequeryData();
    // Opens a file with its program; False only when the file is not found.
    Q_INVOKABLE bool Starte_DateiMitAnwendung(QString& TmpPathName);

    QSize defaultSize() const override { return {500, 300}; }

signals:
    void Action(QString& Action, kv::Variant& Data);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend struct PortfolioTesting;  // controls/folder/PortfolioTesting.h
    // The gallery page expands the categories of the folder it shows.
    friend QWidget* portfolioGalleryPage(QWidget* parent, const kv::GalleryContext& context);

    // The icons of the sort arrows in the sorted column's header.
    QPixmap ascendingArrow() const;
    QPixmap descendingArrow() const;

    enum class List { Documents, Correspondence };

    void buildImages();
    void buildMenus();
    void layoutParts();
    QString selectedKey() const;
    QString selectedCategory() const;
    static QString SplitNodeKey(const QString& key, QString& item);
    std::optional<kv::ComError> ShowNodeContent(const QString& key);
    void ResetNode(const QString& name);
    void addNode(const QString& parent, const QString& key, const QString& text, const QString& image);
    void expandNode(QObject* node);
    void removeChildren(const QString& key);
    void LoadDocumentCategories();

    std::optional<kv::ComError> ShowDocuments(const QString& type);
    std::optional<kv::ComError> ShowCorrespondence(const QString& category);
    std::optional<kv::ComError> showList(List list, const QString& statement);
    void closeList(List list);

    void gridMouseDown(short button, short shift, float x, float y);
    void gridDoubleClick();

    void DecorateVisibleRows();
    // Decorate one data row (skipped when its marker is set).
    void DecorateDocumentRow(int row);
    void DecorateCorrespondenceRow(int row);
    void DecorateColumnHeaders();
    DocumentHeadInfo ReadDocumentHead(const QString& type, const QString& number);
    void SetRowBackColor(int row);
    kv::Variant rawValue(int row, int col) const;

    void ShowContextMenu();
    void popup(VB::Menu* menu, VB::Menu* defaultItem);
    void raiseAction(const QString& action, const QString& data);
    int selectionEndRow() const;
    void commandEdit();
    void commandCopy();
    void commandPreview(bool print);
    void openDocument();
    void selectWholeRow(int row);
    // The two roots of the stored path templates, read for the user anew.
    struct DocumentRoots {
        QString root;
        QString documents;
    };
    DocumentRoots documentRoots() const;

    std::shared_ptr<ADODB::Connection> connection() const;

    QString m_username, m_adressart, m_adressnummer, m_ansprPrtNr, m_belegarten;
    kv::ObjectRef m_connection;
    std::shared_ptr<ADODB::Recordset> m_documents, m_correspondence;
    std::shared_ptr<ADODB::Recordset> m_shown;  // the one the grid is bound to
    QString m_lastDocuments, m_lastCorrespondence;
    int m_documentsSort = -5;
    int m_correspondenceSort = -3;
    QString m_seenAdressart, m_seenBelegarten;

    MSComctlLib::TreeView* m_tree = nullptr;
    QPushButton* m_divider = nullptr;
    MSHierarchicalFlexGridLib::MSHFlexGrid* m_grid = nullptr;
    std::shared_ptr<MSComctlLib::ImageList> m_images;
    kv::ObjectRef m_ascending, m_descending;
    QHash<QString, VB::Menu*> m_menus;
    bool m_decoratePending = false;
};

}  // namespace kvBasCtl
