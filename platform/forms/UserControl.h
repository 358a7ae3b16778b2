#pragma once
// The base of user controls: a control made of constituent controls, with
// design-time properties kept in a property bag.
//
// Persistence: a new control gets InitProperties; a control restored from
// its container's saved state gets ReadProperties(PropBag); saving raises
// WriteProperties(PropBag). Handlers write each property with its default,
// so a property at its default is not stored. PropertyChanged(name) tells the
// container that the saved state is stale.
//
// Focus: EnterFocus when the focus moves into the control or one of its
// constituent controls, ExitFocus when it leaves them (before the
// extender's LostFocus); moves between windows raise neither. With
// KeyPreview the control sees the keys of its constituent controls first.

#include "platform/forms/Control.h"
#include "platform/object/Export.h"
#include "platform/services/Services.h"

namespace VB KV_PUBLIC {

class UserControl;

// What the container tells the control (Ambient).
class AmbientProperties : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool UserMode READ UserMode)
    Q_PROPERTY(int BackColor READ BackColor)
    Q_PROPERTY(int ForeColor READ ForeColor)
    Q_PROPERTY(QObject* Font READ Font)
    Q_PROPERTY(QString DisplayName READ DisplayName)
    Q_PROPERTY(int ScaleUnits READ ScaleUnits)
public:
    explicit AmbientProperties(UserControl* control);
    // True at run time; a designer hosting the control sets it False.
    bool UserMode() const;
    // The form's colours and font; the system's when the control sits on
    // no form.
    int BackColor() const;
    int ForeColor() const;
    QObject* Font() const;
    // The extender's name ("UserControl1").
    QString DisplayName() const;
    int ScaleUnits() const { return 1; }  // twips

private:
    UserControl* m_control;
};

class UserControl : public Control {
    Q_OBJECT
    Q_PROPERTY(QObject* Ambient READ Ambient)
    Q_PROPERTY(int BackStyle READ BackStyle WRITE setBackStyle)
    Q_PROPERTY(bool KeyPreview READ KeyPreview WRITE setKeyPreview)
    Q_PROPERTY(float ScaleWidth READ ScaleWidth)
    Q_PROPERTY(float ScaleHeight READ ScaleHeight)
public:
    explicit UserControl(QWidget* parent = nullptr);

    QObject* Ambient() const { return m_ambient; }
    // 0 transparent (the container shows through where nothing is drawn),
    // 1 opaque in BackColor.
    int BackStyle() const { return m_backStyle; }
    void setBackStyle(int style);
    bool KeyPreview() const { return m_keyPreview; }
    void setKeyPreview(bool on) { m_keyPreview = on; }
    float ScaleWidth() const { return Width(); }
    float ScaleHeight() const { return Height(); }

    // Marks the saved state stale and raises the container's notice.
    Q_INVOKABLE void PropertyChanged(const QString& propertyName = QString());

    // The container's side of persistence.
    void initNew();
    void readFrom(const kv::PropertyBag& bag);
    void writeTo(kv::PropertyBag& bag);
    QByteArray saveProperties();
    void loadProperties(const QByteArray& contents);
    bool isDirty() const { return m_dirty; }

    static void setUserMode(bool on);
    static bool userMode();

    void raiseEnterFocus() override { emit EnterFocus(); }
    void raiseExitFocus() override { emit ExitFocus(); }
    bool keyPreview() const override { return m_keyPreview; }

signals:
    void InitProperties();
    void ReadProperties(kv::PropertyBag* PropBag);
    void WriteProperties(kv::PropertyBag* PropBag);
    void Show();
    void Hide();
    void Resize();
    void EnterFocus();
    void ExitFocus();
    void AmbientChanged(const QString& PropertyName);
    // The container's notice of PropertyChanged.
    void propertyChanged(const QString& propertyName);

protected:
    // Subclasses may override these instead of handling the signals.
    virtual void initProperties() { emit InitProperties(); }
    virtual void readProperties(kv::PropertyBag& bag) { emit ReadProperties(&bag); }
    virtual void writeProperties(kv::PropertyBag& bag) { emit WriteProperties(&bag); }
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void applyColors() override;

private:
    AmbientProperties* m_ambient;
    int m_backStyle = 1;
    bool m_keyPreview = false;
    bool m_dirty = false;
};

}  // namespace VB
