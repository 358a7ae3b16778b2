#pragma once
// UpDown (kvBasCtl.UpDown): two small picture buttons stacked on each
// other. It holds no value and only reports clicks: UpClick, DownClick,
// UpDblClick, DownDblClick (a double click raises the click for its first
// press and the double click for its second). ControlEnabled False shows
// the disabled pictures and raises nothing; the buttons have no hover or
// pressed look. The control always takes the size of its two pictures
// (15 x 16 pixels), whatever size its container gives it.

#include "platform/forms/UserControl.h"

namespace VB {
class Image;
}

namespace kvBasCtl {

class UpDown : public VB::UserControl {
    Q_OBJECT
    Q_CLASSINFO("TypeName", "UpDown")
    Q_PROPERTY(bool ControlEnabled READ ControlEnabled WRITE setControlEnabled)

public:
    static constexpr int PictureWidth = 15;
    static constexpr int PictureHeight = 8;

    explicit UpDown(QWidget* parent = nullptr);

    bool ControlEnabled() const { return m_enabled; }
    void setControlEnabled(bool on);

    VB::Image* upButton() const { return m_up; }
    VB::Image* downButton() const { return m_down; }
    QSize defaultSize() const override { return {PictureWidth, 2 * PictureHeight}; }

signals:
    void UpClick();
    void DownClick();
    void UpDblClick();
    void DownDblClick();

protected:
    void initProperties() override;
    void readProperties(kv::PropertyBag& bag) override;
    void writeProperties(kv::PropertyBag& bag) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showPictures();
    void arrangeImages();

    VB::Image* m_up;
    VB::Image* m_down;
    VB::Image* m_upEnabled;
    VB::Image* m_downEnabled;
    VB::Image* m_upDisabled;
    VB::Image* m_downDisabled;
    bool m_enabled = true;
    bool m_arranging = false;
};

}  // namespace kvBasCtl
