#include "common/widgets/MasterListView.h"

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

namespace qv {

namespace {

// Rows looked at for a column's typical content: the first screenful and some, never the
// whole list.
constexpr int TypicalRows = 64;
// A column sized by its content never takes more than this, so one long text cannot push
// the others out of sight.
constexpr int WidestTypical = 320;
// Room around a cell's text (the cell margins and the grid line) and a heading's.
constexpr int CellPadding = 14;
constexpr int HeadingPadding = 18;

// Removing the selected row leaves no row selected, rather than selecting its neighbour, so a
// window never acts on a record the user did not pick.
class ListTable : public QTableView {
public:
    using QTableView::QTableView;

protected:
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override
    {
        const QModelIndex current = currentIndex();
        if (!parent.isValid() && current.isValid() && current.row() >= start && current.row() <= end)
            selectionModel()->clear();
        QTableView::rowsAboutToBeRemoved(parent, start, end);
    }
};

} // namespace

MasterListView::MasterListView(QWidget *parent)
    : QWidget(parent),
      m_model(new MasterListModel(this)),
      m_table(new ListTable(this)),
      m_menu(new QMenu(this)),
      m_countLine(new QLabel(this))
{
    m_table->setModel(m_model);
    m_table->setShowGrid(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSortingEnabled(false);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->horizontalHeader()->setSectionsClickable(false);
    m_table->horizontalHeader()->setHighlightSections(false);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);

    // The select-all box sits over the tick column's heading.
    m_selectAll = new QCheckBox(m_table->horizontalHeader());
    connect(m_selectAll, &QCheckBox::toggled, m_model, &MasterListModel::setAllTicked);
    connect(m_table->horizontalHeader(), &QHeaderView::sectionResized, this, &MasterListView::placeSelectAllBox);
    connect(m_table->horizontalHeader(), &QHeaderView::geometriesChanged, this, &MasterListView::placeSelectAllBox);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_countLine);

    connect(m_model, &MasterListModel::recordCommandsChanged, this, &MasterListView::applyEnabling);
    // The box over the rows shows what it would after a fresh fill of what is listed: a refill
    // leaves every row unticked, and so the box, whose next click ticks all; after a delete it
    // stays ticked only over rows that are all still ticked (never over an emptied list).
    connect(m_model, &MasterListModel::filled, this, [this] { showSelectAllAs(false); });
    connect(m_model, &MasterListModel::listRowsRemoved, this, [this] { showSelectAllAs(m_model->allTicked()); });
    connect(m_model, &MasterListModel::countTextChanged, m_countLine, &QLabel::setText);
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        applyColumns();
        reportSelectionIfChanged();
    });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &MasterListView::reportSelectionIfChanged);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        m_reportedRow = selectedRow();
        emit selectedRowChanged(m_reportedRow);
    });
    connect(m_table, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            emit rowDoubleClicked(index.row());
    });
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        if (!m_menu->actions().isEmpty())
            m_menu->popup(m_table->viewport()->mapToGlobal(pos));
    });

    applyColumns();
}

MasterListView::~MasterListView()
{
    // The table and model are children, destroyed only later by ~QWidget, and hiding the table
    // there still resizes its header and may drop its selection: nothing may reach this object
    // once its own destructor has run.
    m_table->horizontalHeader()->disconnect(this);
    m_table->selectionModel()->disconnect(this);
    m_table->disconnect(this);
    m_model->disconnect(this);
}

void MasterListView::setHeadings(const QStringList &fieldHeadings, const QList<int> &hiddenColumns)
{
    m_hiddenColumns = hiddenColumns;
    m_model->setHeadings(fieldHeadings); // resets the model, which applies the columns
}

void MasterListView::applyColumns()
{
    QHeaderView *header = m_table->horizontalHeader();
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const bool hidden = c == MasterListModel::IdColumn || m_hiddenColumns.contains(c);
        m_table->setColumnHidden(c, hidden);
    }
    header->setSectionResizeMode(MasterListModel::TickColumn, QHeaderView::Fixed);
    header->setStretchLastSection(true);
    sizeColumns();
    placeSelectAllBox();
}

int MasterListView::tickColumnWidth() const
{
    return qMax(m_selectAll->sizeHint().width(),
                m_table->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, m_table)) + 8;
}

void MasterListView::sizeColumns()
{
    // One rule for every list: the tick box and 序号 as narrow as their content, the others
    // as wide as their heading and their typical content; the last one takes what is left.
    QHeaderView *header = m_table->horizontalHeader();
    const QFontMetrics cells = m_table->fontMetrics();
    const QFontMetrics headings = header->fontMetrics();
    const int tickWidth = tickColumnWidth();
    header->setMinimumSectionSize(qMin(tickWidth, 24));
    m_table->setColumnWidth(MasterListModel::TickColumn, tickWidth);

    const int rows = qMin(m_model->count(), TypicalRows);
    // Numbers rise down the list: the last row's is the widest.
    const QString lastNumber = m_model->text(m_model->count() - 1, MasterListModel::NumberColumn);
    const QString widestNumber = QString(qMax(lastNumber.size(), 1), QLatin1Char('0'));
    for (int c = MasterListModel::NumberColumn; c < m_model->columnCount(); ++c) {
        if (m_table->isColumnHidden(c))
            continue;
        const int heading =
            headings.horizontalAdvance(m_model->headerData(c, Qt::Horizontal).toString()) + HeadingPadding;
        int content = 0;
        if (c == MasterListModel::NumberColumn) {
            content = cells.horizontalAdvance(widestNumber);
        } else {
            for (int r = 0; r < rows; ++r)
                content = qMax(content, cells.horizontalAdvance(m_model->text(r, c)));
            content = qMin(content, WidestTypical);
        }
        m_table->setColumnWidth(c, qMax(heading, content + CellPadding));
    }
}

void MasterListView::placeSelectAllBox()
{
    QHeaderView *header = m_table->horizontalHeader();
    const QSize hint = m_selectAll->sizeHint();
    const int x = header->sectionViewportPosition(MasterListModel::TickColumn)
                  + (header->sectionSize(MasterListModel::TickColumn) - hint.width()) / 2;
    const int y = (header->height() - hint.height()) / 2;
    m_selectAll->setGeometry(qMax(0, x), qMax(0, y), hint.width(), hint.height());
}

void MasterListView::showSelectAllAs(bool ticked)
{
    const QSignalBlocker quiet(m_selectAll);
    m_selectAll->setChecked(ticked);
}

void MasterListView::applyEnabling(bool enabled)
{
    for (const QPointer<QAction> &a : std::as_const(m_actions))
        if (a)
            a->setEnabled(enabled);
    for (const QPointer<QWidget> &w : std::as_const(m_widgets))
        if (w)
            w->setEnabled(enabled);
}

void MasterListView::addRecordCommand(QAction *command)
{
    m_actions << command;
    command->setEnabled(m_model->recordCommandsEnabled());
}

void MasterListView::addRecordCommand(QWidget *command)
{
    m_widgets << command;
    command->setEnabled(m_model->recordCommandsEnabled());
}

void MasterListView::addRecordCommands(const QList<QAction *> &commands)
{
    for (QAction *a : commands)
        addRecordCommand(a);
}

int MasterListView::selectedRow() const
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void MasterListView::selectRow(int row)
{
    if (row < 0 || row >= m_model->count())
        m_table->clearSelection();
    else
        m_table->selectRow(row);
}

void MasterListView::reportSelectionIfChanged()
{
    // A refill or a removed row can drop the selection without a selection signal.
    const int row = selectedRow();
    if (row != m_reportedRow) {
        m_reportedRow = row;
        emit selectedRowChanged(row);
    }
}

} // namespace qv
