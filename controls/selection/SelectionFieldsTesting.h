#pragma once
// What the selection panel's tests and benchmarks reach beyond its
// interface: the rows and their widgets, the value list, the field menu, the
// layout figures and the steps a click or key runs. Not installed.

#include "controls/selection/SelectionFields.h"

namespace kvBasCtl {

struct SelectionFieldsTesting {
    static const QVector<FieldDefinition>& fields(const SelectionFields& panel) { return panel.m_fields; }
    static QString groupKey(const SelectionFields& panel, int row) { return panel.m_groupKeys.value(row); }
    static bool groupExpanded(const SelectionFields& panel, const QString& key) { return panel.groupExpanded(key); }
    static bool rowShown(const SelectionFields& panel, int row) { return panel.rowShown(row); }
    static QLineEdit* valueBox(const SelectionFields& panel, int row) { return panel.valueBox(row); }
    static QLabel* captionLabel(const SelectionFields& panel, int row) { return panel.captionLabel(row); }
    static QLabel* titleLabel(const SelectionFields& panel, int row) { return panel.titleLabel(row); }
    static QLabel* groupImage(const SelectionFields& panel, int row) { return panel.groupImage(row); }
    static QFrame* fieldBorder(const SelectionFields& panel, int row) { return panel.fieldBorder(row); }
    static QScrollBar* scrollBar(const SelectionFields& panel) { return panel.m_scrollBar; }
    static MSFlexGridLib::MSFlexGrid* valueList(const SelectionFields& panel) { return panel.m_box; }
    static QLabel* openButton(const SelectionFields& panel) { return panel.m_btnOpen; }
    static QLabel* detailsButton(const SelectionFields& panel) { return panel.m_btnShowDetails; }
    static QMenu* fieldMenu(const SelectionFields& panel) { return panel.m_menu; }
    static QAction* menuAction(const SelectionFields& panel, const QString& name) { return panel.menuAction(name); }
    static QWidget* focusSink(const SelectionFields& panel) { return panel.m_dummy; }
    static int topOffset(const SelectionFields& panel) { return panel.m_topOffset; }
    static int contentHeight(const SelectionFields& panel) { return panel.m_contentHeight; }
    static int currentField(const SelectionFields& panel) { return panel.m_currentField; }
    static int loadedRows(const SelectionFields& panel) { return int(panel.m_rows.size()); }
    static int buildCount(const SelectionFields& panel) { return panel.m_buildCount; }
    static int listMarker(const SelectionFields& panel) { return panel.m_listMarker; }
    static QStringList listValues(const SelectionFields& panel) { return panel.m_listValues; }
    static bool rebuildPending(const SelectionFields& panel) { return panel.m_rebuildPending; }
    // Group toggle as a click on a group's image.
    static void toggleGroup(SelectionFields& panel, int row) { panel.toggleGroup(row); }
    // The field menu as a right click on a row's label (-1: the free area).
    static void showFieldMenu(SelectionFields& panel, int row, const QPoint& globalPos) {
        panel.showFieldMenu(row, globalPos);
    }
    // Snapshot around a rebuild.
    static void SaveFieldValues(SelectionFields& panel) { panel.SaveFieldValues(); }
    static void RestoreFieldValues(SelectionFields& panel) { panel.RestoreFieldValues(); }
    static void BuildFieldList(SelectionFields& panel) { panel.BuildFieldList(); }
    // The value-list dialog of the current row.
    static void editValueList(SelectionFields& panel) { panel.editValueList(); }
};

}  // namespace kvBasCtl
