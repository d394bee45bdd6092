/*
 * Builds the customer picker window: two command rows, a category tree beside the customer list,
 * and the wiring from each control to the work object KHZL_KHZLXZ. Every call into the work object
 * runs inside runShowingErrors, so a failure is shown to the user instead of leaving the slot. The
 * selected row is mirrored in m_id and m_number, which 修改, 详细, 选择 and the card call read. prepare
 * connects the link and sets the operator before building the tree, then opens with an empty list.
 */
#include "TKHZL_KHZLXZ.h"

#include "common/rules/CustomerQuery.h"
#include "common/widgets/MasterListSearchBox.h"
#include "common/widgets/MasterListView.h"
#include "common/widgets/NamedWidgets.h"
#include "common/widgets/Prompter.h"
#include "common/widgets/StandardError.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

TKHZL_KHZLXZ::TKHZL_KHZLXZ()
{
    setWindowTitle(QStringLiteral("客户资料选择"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto *add = qv::namedButton(QStringLiteral("添加"), "BtnTianJia", this);
    m_modify = qv::namedButton(QStringLiteral("修改"), "BtnXiuGai", this);
    m_detail = qv::namedButton(QStringLiteral("详细"), "BtnXiangXi", this);
    auto *close = qv::namedButton(QStringLiteral("关闭"), "BtnGuanBi", this);
    auto *row1 = new QHBoxLayout;
    for (QPushButton *b : {add, m_modify, m_detail, close})
        row1->addWidget(b);
    row1->addStretch();

    m_search = new qv::MasterListSearchBox(this);
    m_search->setObjectName(QStringLiteral("Edit_ChaXun"));
    m_search->setClearsOnDoubleClick(false);
    m_search->setPlaceholderText(QStringLiteral("请输入客户相关信息"));
    m_search->setToolTip(QStringLiteral("提示：双击可清除输入信息"));
    m_search->setMinimumWidth(260);
    auto *query = qv::namedButton(QStringLiteral("查询"), "BtnChaXun", this);
    m_choose = qv::namedButton(QStringLiteral("选择"), "BtnXuanZe", this);
    auto *row2 = new QHBoxLayout;
    row2->addWidget(m_search);
    row2->addWidget(query);
    row2->addWidget(m_choose);
    row2->addStretch();

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("TreeView_LeiBie"));
    m_tree->setHeaderHidden(true);
    m_list = new qv::MasterListView(this);
    m_list->setObjectName(QStringLiteral("ListView_KeHu"));
    // The picker's list has no tick boxes.
    m_list->setHeadings(qv::CustomerQuery::pickerHeadings(), {qv::MasterListModel::TickColumn});
    m_list->selectAllBox()->hide();
    m_list->countLine()->hide();
    m_list->addRecordCommand(m_modify);
    m_list->addRecordCommand(m_detail);
    m_list->addRecordCommand(m_choose);
    for (QPushButton *b : {m_modify, m_detail, m_choose})
        b->setEnabled(false);

    auto *split = new QSplitter(this);
    split->addWidget(m_tree);
    split->addWidget(m_list);
    split->setStretchFactor(1, 1);
    split->setSizes({200, 620});
    auto *tabs = new QTabWidget(this);
    tabs->addTab(split, QStringLiteral("客户区域"));

    auto *v = new QVBoxLayout(this);
    v->addLayout(row1);
    v->addLayout(row2);
    v->addWidget(tabs, 1);
    resize(860, 520);

    connect(add, &QPushButton::clicked, this, [this] { callCard(QStringLiteral("1")); });
    connect(m_modify, &QPushButton::clicked, this, [this] { callCard(QStringLiteral("2")); });
    connect(m_detail, &QPushButton::clicked, this, [this] { callCard(QStringLiteral("0")); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(query, &QPushButton::clicked, this, &TKHZL_KHZLXZ::search);
    connect(m_search, &qv::MasterListSearchBox::searchRequested, this, &TKHZL_KHZLXZ::search);
    connect(m_choose, &QPushButton::clicked, this, &TKHZL_KHZLXZ::BtnXuanZeClick);
    connect(m_list, &qv::MasterListView::rowDoubleClicked, this, &TKHZL_KHZLXZ::BtnXuanZeClick);
    connect(m_list, &qv::MasterListView::selectedRowChanged, this, [this](int row) {
        // Row -1 means nothing is selected; both values are cleared then, so a stale ID is never
        // sent to the card or to 选择.
        m_id = row >= 0 ? m_list->model()->recordId(row) : QString();
        // The customer number is the first field column, trimmed, and it goes to the card as
        // ShuJuID.
        m_number = row >= 0 ? m_list->model()->text(row, qv::MasterListModel::FirstFieldColumn).trimmed() : QString();
    });
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *node) {
        // A null node, as when the current item is cleared, lists nothing and leaves the list as
        // it was.
        if (node)
            qv::runShowingErrors([this, node] { m_work.listCategory(node, *m_list->model()); });
    });
}

void TKHZL_KHZLXZ::prepare()
{
    m_link.setServer(Var_IP, Var_Port);
    m_work.setOperator(Var_CaoZuoYuanID);
    qv::runShowingErrors([this] { m_work.buildTree(m_tree, this); });
    // Clearing the current item and then loading an empty list means the picker opens with no
    // category listed, whatever the tree build selected.
    m_tree->setCurrentItem(nullptr);
    m_list->model()->fill(QVector<qv::MasterListRow>{});
}

void TKHZL_KHZLXZ::search()
{
    qv::runShowingErrors([this] {
        // Focus returns to the search box only when the text was refused; thrown errors are shown
        // by runShowingErrors instead.
        if (!m_work.search(m_search->text(), *m_list->model()))
            m_search->setFocus();
    });
}

void TKHZL_KHZLXZ::BtnXuanZeClick()
{
    // The choice starts as Gone, so if choose throws, the window stays open.
    KHZL_KHZLXZ::Choice choice = KHZL_KHZLXZ::Choice::Gone;
    qv::runShowingErrors([&] { choice = m_work.choose(m_id); });
    if (choice == KHZL_KHZLXZ::Choice::Chosen)
        accept();
}

void TKHZL_KHZLXZ::callCard(const QString &gongNeng)
{
    // The card mode picks the right to check: "1" gives "1", "2" gives "2", and any other mode,
    // such as "0" for 详细, gives "4".
    const QString code = gongNeng == QLatin1String("1") ? QStringLiteral("1")
                         : gongNeng == QLatin1String("2") ? QStringLiteral("2")
                                                          : QStringLiteral("4");
    bool allowed = false;
    // If allows throws, allowed stays false and no card is opened.
    qv::runShowingErrors([&] { allowed = m_work.allows(code); });
    if (!allowed)
        return;
    // Only 添加 works without a selected customer; 修改 and 详细 need an ID.
    if (gongNeng != QLatin1String("1") && m_id.isEmpty()) {
        qv::Prompter::warn(QStringLiteral("请选择客户资料"), KHZL_KHZLXZ::Caption);
        return;
    }
    qv::callPlugin(qv::Plugins::CustCard,
                   KHZL_KHZLXZ::cardArgs(gongNeng, Var_Port, Var_IP, Var_CaoZuoYuanID, m_number, m_id),
                   gongNeng == QLatin1String("0") ? qv::FlagReset::None : qv::FlagReset::Warn);
}
