#pragma once
// SNSearch (kvBasCtl.SNSearch): the serial-number search. Style 0 shows a
// search band (serial number, article number with the article information,
// a document-date range of two date inputs, the document types, the address
// column) above the result grid; Style 1 shows only the grid and the host
// calls SearchSN.
//
// SearchSN lists one row per document of the searched types whose
// positions match, ordered by date, type and number. It pumps events after
// every row so that the stop button works; a second call while a search
// runs is ignored. A search that fails says so in a message box (rows found
// before stay); a search that finds nothing says that.
//
// Commands on a result row reach the host as Action(Action, Data) with Data
// = type code "¦" document number: "EditBeleg" for order confirmations,
// "PreviewBeleg" / "PrintBeleg" for the other documents.

#include "platform/forms/UserControl.h"
#include "platform/object/Variant.h"

#include <QHash>

class QMenu;
class QAction;

namespace MSComCtl2 {
class Animation;
}
namespace MSHierarchicalFlexGridLib {
class MSHFlexGrid;
}
namespace VB {
class CheckBox;
class CommandButton;
class Label;
class OptionButton;
class Shape;
class TextBox;
}  // namespace VB

namespace kvBasCtl {

class SNSearch : public VB::UserControl {
    Q_OBJECT
    Q_CLASSINFO("TypeName", "SNSearch")
    Q_CLASSINFO("Optional.SearchSN", "Artikelnummer=\"\"; DatumVon=\"\"")
    Q_PROPERTY(QString Belegarten READ Belegarten WRITE setBelegarten)
    Q_PROPERTY(int Adresse READ Adresse WRITE setAdresse)
    Q_PROPERTY(int Style READ Style WRITE setStyle)
    Q_PROPERTY(kv::ObjectRef Session READ Session WRITE setSession)
    Q_PROPERTY(kv::ObjectRef Connection READ Connection WRITE setConnection)
public:
    explicit SNSearch(QWidget* parent = nullptr);
    ~SNSearch() override;

    QString Belegarten() const { return m_belegarten; }
    void setBelegarten(const QString& types);
    int Adresse() const { return m_adresse; }
    void setAdresse(int address);
    int Style() const { return m_style; }
    void setStyle(int style);
    kv::ObjectRef Session() const { return m_session; }
    // Takes the session's Connection (its failure reaches the caller) and
    // enables the article lookup.
    void setSession(const kv::ObjectRef& session);
    kv::ObjectRef Connection() const { return m_connection; }
    void setConnection(const kv::ObjectRef& connection) { m_connection = connection; }

    Q_INVOKABLE kv::Variant SearchSN(const QString& SerialNumber, const QString& Artikelnummer = QString(),
                                     const QString& DatumVon = QString(), const QString& DatumBis = QString());
    Q_INVOKABLE kv::Variant GetDataPart(const kv::Variant& FeldNr, const kv::Variant& Text, const kv::Variant& Trenner,
                                        const kv::Variant& TextKZ);

    // The search as the search button starts it.
    void searchFromForm();
    // The article lookup as the lookup button starts it.
    void lookupArticle();
    // Stops a running search at its next check.
    void stop() { m_stop = true; }
    bool isSearching() const { return m_searching; }

    MSHierarchicalFlexGridLib::MSHFlexGrid* grid() const { return m_grid; }
    QMenu* resultMenu() const { return m_menu; }
    QWidget* part(const QString& name) const;
    // The two date inputs (nullptr when the date input cannot be made).
    QObject* dateFrom() const { return m_dateFrom.get(); }
    QObject* dateTo() const { return m_dateTo.get(); }
    QSize defaultSize() const override;

signals:
    void Action(QString& Action, kv::Variant& Data);

protected:
    void initProperties() override;
    void readProperties(kv::PropertyBag& bag) override;
    void writeProperties(kv::PropertyBag& bag) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupResultGrid();
    void layoutParts();
    void insertResultRow(const QString& code, const QString& number, const QString& date, const QString& order,
                         const QString& orderedBy, const QString& shipTo, const QString& billTo);
    QString currentRowCode() const;
    kv::Variant currentRowData() const;
    void raiseAction(const QString& action);
    void showResultMenu(const QPoint& globalPos);
    void gridMouseDown(short button, float x, float y);
    void gridDblClick();
    void keyDown(short& keyCode, short shift);
    void keyPress(short& keyAscii);
    QString dateValue(const kv::ObjectRef& input) const;
    kv::Variant documentPicture(const QString& code) const;
    QList<QWidget*> searchForm() const;

    QString m_belegarten;
    int m_adresse = 0;
    int m_style = 0;
    kv::ObjectRef m_session;
    kv::ObjectRef m_connection;
    kv::ObjectRef m_sendKeys;
    kv::ObjectRef m_dateFrom;
    kv::ObjectRef m_dateTo;
    bool m_stop = false;
    bool m_searching = false;
    QHash<QString, kv::Variant> m_pictures;

    MSComCtl2::Animation* m_animation;
    VB::Label* m_lblSerial;
    VB::TextBox* m_serial;
    VB::Shape* m_shpSerial;
    VB::Label* m_lblArticle;
    VB::TextBox* m_article;
    VB::Shape* m_shpArticle;
    VB::CommandButton* m_lookup;
    VB::Label* m_lblFrom;
    VB::Label* m_lblTo;
    VB::Label* m_lblTypes;
    VB::CheckBox* m_chkAB;
    VB::CheckBox* m_chkLS;
    VB::CheckBox* m_chkRG;
    VB::CheckBox* m_chkGS;
    VB::Label* m_lblAddress;
    VB::OptionButton* m_optAddress[3];
    MSHierarchicalFlexGridLib::MSHFlexGrid* m_grid;
    VB::CommandButton* m_search;
    VB::CommandButton* m_stopButton;
    VB::Shape* m_frame;
    QMenu* m_menu;
    QAction* m_edit;
    QAction* m_preview;
    QAction* m_print;
};

}  // namespace kvBasCtl
