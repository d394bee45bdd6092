#pragma once

// The master list on screen: a report-style table with grid lines, whole-row selection, no
// editing and no sorting, a select-all box over the tick column, a pop-up menu on right click
// and the "系统提示：" count line under it, which shows the model's count sentence. The rows
// live in MasterListModel. Each fill unticks the select-all box with the rows (a delete leaves
// it ticked only over rows all ticked) and sizes the columns by one rule: tick and 序号 as
// narrow as their content, the others to their heading and typical content, the last one
// stretching.
//
//   auto *list = new qv::MasterListView(this);
//   list->setHeadings({"编号", "客户名称", ...});
//   list->addRecordCommands({ui->actModify, ui->actDelete, ...});    // enabled while rows
//   list->popupMenu()->addActions({...});                          // repeats the toolbar
//   connect(list, &qv::MasterListView::selectedRowChanged, this, &Window::onSelect);
//   connect(list, &qv::MasterListView::rowDoubleClicked, this, &Window::onDetails);

#include "common/rules/MasterList.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QTableView;

namespace qv {

class MasterListView : public QWidget {
    Q_OBJECT

public:
    explicit MasterListView(QWidget *parent = nullptr);
    ~MasterListView() override;

    MasterListModel *model() const { return m_model; }
    QTableView *table() const { return m_table; }
    QCheckBox *selectAllBox() const { return m_selectAll; }
    // Filled by the window with the items that repeat its toolbar.
    QMenu *popupMenu() const { return m_menu; }
    QLabel *countLine() const { return m_countLine; }

    // The window's headings of column 3 and on; `hiddenColumns` are further list columns kept
    // out of sight besides ID (e.g. a file path).
    void setHeadings(const QStringList &fieldHeadings, const QList<int> &hiddenColumns = {});

    // Commands that need a record: enabled after a fill that found rows, disabled otherwise and
    // once the last row is removed.
    void addRecordCommand(QAction *command);
    void addRecordCommand(QWidget *command);
    void addRecordCommands(const QList<QAction *> &commands);

    // The selected list row, -1 when none.
    int selectedRow() const;
    void selectRow(int row);

signals:
    // The selection moved to `row`, or was lost (-1).
    void selectedRowChanged(int row);
    void rowDoubleClicked(int row);

private:
    void applyColumns();
    void sizeColumns();
    int tickColumnWidth() const;
    void applyEnabling(bool enabled);
    void showSelectAllAs(bool ticked);
    void placeSelectAllBox();
    void reportSelectionIfChanged();

    MasterListModel *m_model;
    QTableView *m_table;
    QCheckBox *m_selectAll;
    QMenu *m_menu;
    QLabel *m_countLine;
    QList<int> m_hiddenColumns;
    QList<QPointer<QAction>> m_actions;
    QList<QPointer<QWidget>> m_widgets;
    int m_reportedRow = -1;
};

} // namespace qv
