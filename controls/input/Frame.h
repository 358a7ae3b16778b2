#pragma once
// Frame (kvBasCtl.Frame): a thin border with rounded corners around a group
// of fields, with its title set into the top edge. The border is twelve
// line controls moved to the edges of the current size at every drawing;
// the title is a label over the top edge (hidden for a blank title), shown
// with one blank before and after the text. No events.

#include "platform/forms/UserControl.h"

#include <array>

namespace VB {
class Label;
class Line;
}  // namespace VB

namespace kvBasCtl {

class Frame : public VB::UserControl {
    Q_OBJECT
    Q_CLASSINFO("TypeName", "Frame")
    Q_PROPERTY(QString Title READ Title WRITE setTitle)

public:
    static constexpr int LineCount = 12;
    static constexpr int TitleColor = 0xD64500;

    explicit Frame(QWidget* parent = nullptr);

    QString Title() const { return m_title; }
    void setTitle(const QString& title);

    VB::Line* line(int index) const { return m_lines.at(std::size_t(index)); }
    VB::Label* titleLabel() const { return m_label; }
    QSize defaultSize() const override { return {200, 120}; }

protected:
    void initProperties() override;
    void readProperties(kv::PropertyBag& bag) override;
    void writeProperties(kv::PropertyBag& bag) override;
    void resizeEvent(QResizeEvent* event) override;
    void applyColors() override;

private:
    void drawBorder();

    std::array<VB::Line*, LineCount> m_lines{};
    VB::Label* m_label;
    QString m_title;
};

}  // namespace kvBasCtl
