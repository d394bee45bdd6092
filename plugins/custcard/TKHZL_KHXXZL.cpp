/*
 * Builds and runs a fixed-size customer card dialog: a detail tab with the customer's fields and
 * photo, and a second tab listing extra items that another plugin adds, changes or shows.
 * prepare() points m_link and m_work at the server, opens the record in Add, Modify or View mode,
 * and then either closes the card or fills it. typed() gathers the widgets into a Record that
 * BtnQueDingClick passes to m_work.confirm, and the outcome decides whether focus moves, the card
 * resets, reloads or closes. Category and region ids live in m_categoryId and m_regionId, apart
 * from the names shown, and are set only through hidden picker panels laid over the fields. Every
 * close goes through reject or closeNow, which share m_closingNow so that a close already decided
 * is not questioned again.
 */
#include "TKHZL_KHXXZL.h"

#include "common/widgets/CodeTreeView.h"
#include "common/widgets/CustomerPhoto.h"
#include "common/data/DateTimeText.h"
#include "common/widgets/EnterMovesFocus.h"
#include "common/widgets/MasterListView.h"
#include "common/widgets/NamedWidgets.h"
#include "common/widgets/Prompter.h"
#include "common/widgets/StandardError.h"
#include "common/rules/ReturnFlag.h"
#include "common/desktop/PluginCaller.h"
#include "qvsettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

using qv::Prompter;

namespace {

// Title for every prompt this card shows.
const QString Caption = QStringLiteral("您好");
// The photo is scaled to fit 120 by 150; the label at 180 is 124 by 154, leaving 2 pixels on each
// side inside its box frame.
constexpr int PhotoWidth = 120;
constexpr int PhotoHeight = 150;

// Red text marks the fields confirm treats as required; the label is owned by the given parent.
QLabel *fieldLabel(const QString &text, QWidget *parent, bool required = false)
{
    auto *label = new QLabel(text, parent);
    if (required)
        label->setStyleSheet(QStringLiteral("color: red;"));
    return label;
}

} // namespace

TKHZL_KHXXZL::TKHZL_KHXXZL()
{
    setWindowTitle(QStringLiteral("客户详细资料"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // Created before the tabs because makeDetailTab registers fields with it at its end.
    m_enter = new qv::EnterMovesFocus(this);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("PageControl1"));
    m_tabs->addTab(makeDetailTab(), QStringLiteral("客户详细信息"));
    m_tabs->addTab(makeExtraTab(), QStringLiteral("客户自定信息"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(m_tabs);
    setFixedSize(720, 540);
    // Connected only after both tabs exist, so adding the first tab does not reach tabChanged.
    connect(m_tabs, &QTabWidget::currentChanged, this, &TKHZL_KHXXZL::tabChanged);
}

// Lays out a grid of label and field pairs in columns 0 to 3, with the photo in column 4. Rows
// run: number and category, name and region, contact and phone, fax and mobile, QQ and MSN, email
// and postcode, address, points and prepaid, created date, and remark. The pickers are built here
// as well, and every button is wired up.
QWidget *TKHZL_KHXXZL::makeDetailTab()
{
    auto *page = new QWidget(this);
    m_fieldGroup = new QWidget(page);
    m_fieldGroup->setObjectName(QStringLiteral("GroupBox1"));
    auto *g = new QGridLayout(m_fieldGroup);
    g->setContentsMargins(0, 0, 0, 0);
    g->setHorizontalSpacing(8);
    g->setVerticalSpacing(7);

    m_number = qv::namedLineEdit("Edit_BianHao", m_fieldGroup);
    m_category = qv::namedLineEdit("Edit_LeiBie", m_fieldGroup);
    // Read-only because the category is set only through the picker; the id itself is kept in
    // m_categoryId.
    m_category->setReadOnly(true);
    m_categoryButton = qv::namedButton(QStringLiteral("..."), "BtnLeiBie", m_fieldGroup);
    m_categoryButton->setFixedWidth(28);
    m_name = qv::namedLineEdit("Edit_MingCheng", m_fieldGroup);
    m_surname = new QComboBox(m_fieldGroup);
    m_surname->setObjectName(QStringLiteral("Combo_XingShi"));
    m_surname->setEditable(true);
    // The leading empty item lets the card start with no surname chosen.
    m_surname->addItem(QString());
    m_surname->addItems(KHZL_KHXXZL::surnames());
    m_honorific = new QComboBox(m_fieldGroup);
    m_honorific->setObjectName(QStringLiteral("Combo_ChengHu"));
    m_honorific->setEditable(true);
    m_honorific->addItems(KHZL_KHXXZL::honorifics());
    m_honorific->setFixedWidth(70);
    m_ways = qv::ContactWayEdits::make(m_fieldGroup);
    m_region = qv::namedLineEdit("Edit_QuYu", m_fieldGroup);
    m_region->setReadOnly(true);
    m_regionButton = qv::namedButton(QStringLiteral("..."), "BtnQuYu", m_fieldGroup);
    m_regionButton->setFixedWidth(28);
    m_postcode = qv::namedLineEdit("Edit_YouBian", m_fieldGroup);
    m_address = qv::namedLineEdit("Edit_DiZhi", m_fieldGroup);
    m_addressButton = qv::namedButton(QStringLiteral("..."), "BtnDiZhi", m_fieldGroup);
    m_addressButton->setFixedWidth(28);
    m_remark = new QPlainTextEdit(m_fieldGroup);
    m_remark->setObjectName(QStringLiteral("Memo_BeiZhu"));
    // Tab leaves the memo instead of inserting a tab character, so keyboard focus can move on.
    m_remark->setTabChangesFocus(true);
    // The remark takes the card's spare height, so no empty band sits above 确定/关闭.
    m_remark->setMinimumHeight(64);
    m_points = qv::namedLineEdit("Edit_JiFen", m_fieldGroup);
    // Points and prepaid come from the stored record or from newCard and cannot be typed.
    m_points->setReadOnly(true);
    m_prepaid = qv::namedLineEdit("Edit_YuCun", m_fieldGroup);
    m_prepaid->setReadOnly(true);
    m_created = new QDateEdit(m_fieldGroup);
    m_created->setObjectName(QStringLiteral("Date_ChuangJian"));
    m_created->setCalendarPopup(true);
    m_created->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));

    // Puts a field and its button in one cell: the field takes the stretch and the second widget
    // keeps its own width.
    auto pair = [&](QWidget *a, QWidget *b) {
        auto *box = new QWidget(m_fieldGroup);
        auto *h = new QHBoxLayout(box);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(2);
        h->addWidget(a, 1);
        h->addWidget(b);
        return box;
    };

    int r = 0;
    g->addWidget(fieldLabel(QStringLiteral("编号"), m_fieldGroup, true), r, 0);
    g->addWidget(m_number, r, 1);
    g->addWidget(fieldLabel(QStringLiteral("客户类别"), m_fieldGroup, true), r, 2);
    g->addWidget(pair(m_category, m_categoryButton), r, 3);
    ++r;
    g->addWidget(fieldLabel(QStringLiteral("客户名称"), m_fieldGroup, true), r, 0);
    g->addWidget(m_name, r, 1);
    g->addWidget(fieldLabel(QStringLiteral("客户区域"), m_fieldGroup, true), r, 2);
    g->addWidget(pair(m_region, m_regionButton), r, 3);
    ++r;
    g->addWidget(fieldLabel(QStringLiteral("主要联系人"), m_fieldGroup), r, 0);
    g->addWidget(pair(m_surname, m_honorific), r, 1);
    g->addWidget(fieldLabel(QStringLiteral("电话"), m_fieldGroup), r, 2);
    g->addWidget(m_ways.phone, r, 3);
    ++r;
    g->addWidget(fieldLabel(QStringLiteral("传真"), m_fieldGroup), r, 0);
    g->addWidget(m_ways.fax, r, 1);
    g->addWidget(fieldLabel(QStringLiteral("手机"), m_fieldGroup), r, 2);
    g->addWidget(m_ways.mobile, r, 3);
    ++r;
    g->addWidget(fieldLabel(QStringLiteral("QQ"), m_fieldGroup), r, 0);
    g->addWidget(m_ways.qq, r, 1);
    g->addWidget(fieldLabel(QStringLiteral("MSN"), m_fieldGroup), r, 2);
    g->addWidget(m_ways.msn, r, 3);
    ++r;
    g->addWidget(fieldLabel(QStringLiteral("Email"), m_fieldGroup), r, 0);
    g->addWidget(m_ways.email, r, 1);
    g->addWidget(fieldLabel(QStringLiteral("邮编"), m_fieldGroup), r, 2);
    g->addWidget(m_postcode, r, 3);
    ++r;
    g->addWidget(fieldLabel(QStringLiteral("详细地址"), m_fieldGroup), r, 0);
    g->addWidget(pair(m_address, m_addressButton), r, 1, 1, 3);
    ++r;
    g->addWidget(fieldLabel(QStringLiteral("客户积分"), m_fieldGroup), r, 0);
    g->addWidget(m_points, r, 1);
    g->addWidget(fieldLabel(QStringLiteral("预存金额"), m_fieldGroup), r, 2);
    g->addWidget(m_prepaid, r, 3);
    ++r;
    g->addWidget(fieldLabel(QStringLiteral("创建日期"), m_fieldGroup), r, 0);
    g->addWidget(m_created, r, 1);
    ++r;
    g->addWidget(fieldLabel(QStringLiteral("备注"), m_fieldGroup), r, 0, Qt::AlignTop);
    g->addWidget(m_remark, r, 1, 1, 3);
    g->setRowStretch(r, 1);

    // The photo beside the fields.
    auto *photoBox = new QWidget(m_fieldGroup);
    auto *pv = new QVBoxLayout(photoBox);
    pv->setContentsMargins(0, 0, 0, 0);
    pv->addWidget(fieldLabel(QStringLiteral("相片"), photoBox));
    m_photo = new QLabel(photoBox);
    m_photo->setObjectName(QStringLiteral("Image_XiangPian"));
    m_photo->setFixedSize(PhotoWidth + 4, PhotoHeight + 4);
    m_photo->setFrameShape(QFrame::Box);
    m_photo->setAlignment(Qt::AlignCenter);
    pv->addWidget(m_photo);
    m_photoButton = qv::namedButton(QStringLiteral("导入图片"), "BtnDaoRuTuPian", photoBox);
    pv->addWidget(m_photoButton);
    pv->addStretch();
    // Spans grid rows 0 to 6, from number down to address, so points, date and remark run the full
    // width below it.
    g->addWidget(photoBox, 0, 4, 7, 1);

    m_continuous = new QCheckBox(QStringLiteral("连续添加"), page);
    m_continuous->setObjectName(QStringLiteral("CheckLianXu"));
    m_ok = qv::namedButton(QStringLiteral("确定"), "BtnQueDing", page);
    m_close = qv::namedButton(QStringLiteral("关闭"), "BtnGuanBi", page);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_continuous);
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_close);

    auto *v = new QVBoxLayout(page);
    v->addWidget(m_fieldGroup, 1);
    v->addLayout(buttons);

    m_categoryPanel = makeTreePanel(QStringLiteral("客户类别选择"), &m_categoryTree);
    m_categoryPanel->setObjectName(QStringLiteral("Panel_LeiBie"));
    m_regionPanel = makeTreePanel(QStringLiteral("客户区域选择"), &m_regionTree);
    m_regionPanel->setObjectName(QStringLiteral("Panel_QuYu"));
    m_addressPanel = makeAddressPanel();
    // makeTreePanel and makeAddressPanel parent to the dialog, so each panel is moved onto the
    // page and hidden; the setGeometry calls later place them in page coordinates over the fields.
    for (QFrame *panel : {m_categoryPanel, m_regionPanel, m_addressPanel}) {
        panel->setParent(page);
        panel->hide();
    }

    connect(m_ok, &QPushButton::clicked, this, &TKHZL_KHXXZL::BtnQueDingClick);
    // Close goes through reject, so the unsaved-input question applies to it.
    connect(m_close, &QPushButton::clicked, this, &TKHZL_KHXXZL::reject);
    connect(m_categoryButton, &QPushButton::clicked, this, &TKHZL_KHXXZL::openCategoryPicker);
    connect(m_regionButton, &QPushButton::clicked, this, &TKHZL_KHXXZL::openRegionPicker);
    connect(m_addressButton, &QPushButton::clicked, this, [this] {
        // Fixed spot over the address rows; focus starts on the number combo.
        m_addressPanel->setGeometry(150, 200, 520, 130);
        m_addressPanel->show();
        m_addressPanel->raise();
        m_addrNumber->setFocus();
    });
    connect(m_photoButton, &QPushButton::clicked, this, &TKHZL_KHXXZL::importPhoto);
    // Double-clicking a node chooses it, just like the panel's 选择 button.
    connect(m_categoryTree, &QTreeWidget::itemDoubleClicked, this, &TKHZL_KHXXZL::chooseCategory);
    connect(m_regionTree, &QTreeWidget::itemDoubleClicked, this, &TKHZL_KHXXZL::chooseRegion);
    // Each move in the category tree looks up the row for the node and keeps its id;
    // chooseCategory refuses while this stays empty, for example on a node with no matching row.
    connect(m_categoryTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *node) {
        qv::runShowingErrors([this, node] {
            qv::ClientDataSet ds(m_link);
            const auto row = qv::FindCodeTreeRow(ds, qv::CodeTable::Categories, node, this);
            m_pickedCategoryId = row ? row->id.trimmed() : QString();
        });
    });

    // Enter moves focus through these fields; on the remark, Enter instead runs the confirm step.
    m_enter->watch({m_number, m_name, m_surname, m_honorific, m_ways.phone, m_ways.fax, m_ways.mobile, m_ways.qq, m_ways.msn, m_ways.email,
                    m_postcode, m_address, m_created});
    m_enter->watch(m_remark, [this] { BtnQueDingClick(); }, qv::EnterMovesFocus::RunOnly);
    return page;
}

// Returns the new tree through the out-parameter. The 选择 handler compares panel with
// m_categoryPanel only when clicked, after the caller has stored the return value, so any other
// panel is treated as the region panel.
QFrame *TKHZL_KHXXZL::makeTreePanel(const QString &title, QTreeWidget **tree)
{
    auto *panel = new QFrame(this);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setAutoFillBackground(true);
    auto *v = new QVBoxLayout(panel);
    v->addWidget(new QLabel(title, panel));
    *tree = new QTreeWidget(panel);
    (*tree)->setHeaderHidden(true);
    v->addWidget(*tree);
    auto *h = new QHBoxLayout;
    auto *choose = qv::namedButton(QStringLiteral("选择"), "BtnXuanZe", panel);
    auto *giveUp = qv::namedButton(QStringLiteral("放弃"), "BtnFangQi", panel);
    h->addStretch();
    h->addWidget(choose);
    h->addWidget(giveUp);
    v->addLayout(h);
    // Giving up only hides the panel; the tree's current node and m_pickedCategoryId stay as they
    // were.
    connect(giveUp, &QPushButton::clicked, panel, &QWidget::hide);
    connect(choose, &QPushButton::clicked, this, [this, panel] {
        if (panel == m_categoryPanel)
            chooseCategory();
        else
            chooseRegion();
    });
    return panel;
}

// Builds the address composer whose parts writeAddress joins. The 座 button stays local: the two
// radios share a parent and are exclusive, so checking m_addrDong alone is enough to tell them
// apart.
QFrame *TKHZL_KHXXZL::makeAddressPanel()
{
    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Group_DiZhi"));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setAutoFillBackground(true);
    auto *v = new QVBoxLayout(panel);
    v->addWidget(new QLabel(QStringLiteral("详细地址选择"), panel));
    auto *h = new QHBoxLayout;
    m_addrNumber = new QComboBox(panel);
    m_addrNumber->setObjectName(QStringLiteral("Combo_DongHao"));
    m_addrNumber->setEditable(true);
    m_addrNumber->addItem(QString());
    // An empty first entry, then 1 to 20.
    for (int i = 1; i <= 20; ++i)
        m_addrNumber->addItem(QString::number(i));
    m_addrDong = new QRadioButton(QStringLiteral("栋"), panel);
    m_addrDong->setChecked(true);
    auto *zuo = new QRadioButton(QStringLiteral("座"), panel);
    m_addrUnit = new QComboBox(panel);
    m_addrUnit->setEditable(true);
    m_addrUnit->addItem(QString());
    for (const char16_t *u : {u"一", u"二", u"三", u"四", u"五", u"六", u"七", u"八", u"九", u"十"})
        m_addrUnit->addItem(QString::fromUtf16(u) + QStringLiteral("单元"));
    m_addrFree = new QLineEdit(panel);
    m_addrSuffix = new QComboBox(panel);
    m_addrSuffix->setEditable(true);
    m_addrSuffix->addItems({QString(), QStringLiteral("号"), QStringLiteral("室"), QStringLiteral("层")});
    h->addWidget(m_addrNumber);
    h->addWidget(m_addrDong);
    h->addWidget(zuo);
    h->addWidget(m_addrUnit);
    h->addWidget(m_addrFree, 1);
    h->addWidget(m_addrSuffix);
    v->addLayout(h);
    auto *b = new QHBoxLayout;
    auto *ok = qv::namedButton(QStringLiteral("确定"), "BtnDiZhiQueDing", panel);
    auto *giveUp = qv::namedButton(QStringLiteral("放弃"), "BtnDiZhiFangQi", panel);
    b->addStretch();
    b->addWidget(ok);
    b->addWidget(giveUp);
    v->addLayout(b);
    connect(ok, &QPushButton::clicked, this, &TKHZL_KHXXZL::writeAddress);
    connect(giveUp, &QPushButton::clicked, panel, &QWidget::hide);
    return panel;
}

// Builds the extra-items tab. Add, modify, delete and detail start disabled, and tabChanged
// enables Add only once the customer exists.
QWidget *TKHZL_KHXXZL::makeExtraTab()
{
    auto *page = new QWidget(this);
    m_extraSearch = new QComboBox(page);
    m_extraSearch->setObjectName(QStringLiteral("Combo_ZiDingChaXun"));
    m_extraSearch->setEditable(true);
    m_extraSearch->addItems({QStringLiteral("通信类别"), QStringLiteral("账户类别"), QStringLiteral("其它类别")});
    // Clears the text so that none of the three presets shows and the placeholder is visible.
    m_extraSearch->setCurrentText(QString());
    m_extraSearch->lineEdit()->setPlaceholderText(QStringLiteral("请输入自定方式"));
    m_extraSearch->setToolTip(QStringLiteral("提示：双击可清除输入信息"));
    m_extraSearch->setMinimumWidth(160);
    // Lets eventFilter clear the search on a double-click.
    m_extraSearch->lineEdit()->installEventFilter(this);
    auto *query = qv::namedButton(QStringLiteral("查询"), "BtnZiDingChaXun", page);
    m_extraAdd = qv::namedButton(QStringLiteral("添加"), "BtnZiDingTianJia", page);
    m_extraModify = qv::namedButton(QStringLiteral("修改"), "BtnZiDingXiuGai", page);
    m_extraDelete = qv::namedButton(QStringLiteral("删除"), "BtnZiDingShanChu", page);
    m_extraDetail = qv::namedButton(QStringLiteral("详细"), "BtnZiDingXiangXi", page);
    auto *refresh = qv::namedButton(QStringLiteral("更新"), "BtnZiDingGengXin", page);
    for (QPushButton *b : {m_extraAdd, m_extraModify, m_extraDelete, m_extraDetail})
        b->setEnabled(false);
    auto *h = new QHBoxLayout;
    h->addWidget(m_extraSearch);
    for (QPushButton *b : {query, m_extraAdd, m_extraModify, m_extraDelete, m_extraDetail, refresh})
        h->addWidget(b);
    h->addStretch();
    m_extraList = new qv::MasterListView(page);
    m_extraList->setObjectName(QStringLiteral("ListView_ZiDing"));
    m_extraList->setHeadings(KHZL_KHXXZL::extraHeadings());
    m_extraList->addRecordCommand(m_extraModify);
    m_extraList->addRecordCommand(m_extraDelete);
    m_extraList->addRecordCommand(m_extraDetail);
    m_extraStatus = m_extraList->countLine();
    m_extraStatus->setObjectName(QStringLiteral("Label_ZiDingZhuangTai"));
    auto *v = new QVBoxLayout(page);
    v->addLayout(h);
    v->addWidget(m_extraList, 1);

    connect(query, &QPushButton::clicked, this, &TKHZL_KHXXZL::searchExtra);
    connect(m_extraSearch->lineEdit(), &QLineEdit::returnPressed, this, &TKHZL_KHXXZL::searchExtra);
    connect(refresh, &QPushButton::clicked, this, &TKHZL_KHXXZL::reloadExtra);
    // Function codes passed to the other plugin: "1" adds, "2" modifies, "0" shows details.
    connect(m_extraAdd, &QPushButton::clicked, this, [this] { callExtra(QStringLiteral("1")); });
    connect(m_extraModify, &QPushButton::clicked, this, [this] { callExtra(QStringLiteral("2")); });
    connect(m_extraDetail, &QPushButton::clicked, this, [this] { callExtra(QStringLiteral("0")); });
    connect(m_extraDelete, &QPushButton::clicked, this, &TKHZL_KHXXZL::deleteExtra);
    // Tracks the selected row's record id, emptied when nothing is selected (row below 0).
    connect(m_extraList, &qv::MasterListView::selectedRowChanged, this, [this](int row) {
        m_extraRowId = row >= 0 ? m_extraList->model()->recordId(row) : QString();
    });
    // A double-click opens details only while a row is selected.
    connect(m_extraList, &qv::MasterListView::rowDoubleClicked, this, [this] {
        if (!m_extraRowId.isEmpty())
            callExtra(QStringLiteral("0"));
    });
    return page;
}

// Clears the search text on a double-click and consumes the event, so the edit does not also act
// on it; everything else goes to the base class.
bool TKHZL_KHXXZL::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_extraSearch->lineEdit() && event->type() == QEvent::MouseButtonDblClick) {
        m_extraSearch->setCurrentText(QString());
        return true;
    }
    return qv::PluginWindow::eventFilter(watched, event);
}

// Sets the server and operator before opening, because open uses them. If open throws, the card
// falls back to View. In Add mode the card is reset for a new entry. Otherwise the record is shown
// with the number fixed and disabled; View also hides 确定 and disables the fields.
void TKHZL_KHXXZL::prepare()
{
    m_link.setServer(Var_IP, Var_Port);
    m_work.setOperator(Var_CaoZuoYuanID);
    m_tabs->setCurrentIndex(0);
    KHZL_KHXXZL::Mode mode = KHZL_KHXXZL::Add;
    if (!qv::runShowingErrors([&] { mode = m_work.open(Var_GongNeng, Var_ShuJuID); })) {
        mode = KHZL_KHXXZL::View;
    }
    // The caption from open also feeds the exit question in reject and form.caption on confirm.
    setWindowTitle(m_work.caption());
    // Every caller opens the card here, so this one check guards every way in: refused, the
    // card closes before anything can be typed into it.
    bool allowed = mode == KHZL_KHXXZL::View;
    // Example: in Modify mode, allowsMode either throwing or returning false disables the tabs and
    // closes the card before prepare goes further.
    if (!allowed && (!qv::runShowingErrors([&] { allowed = m_work.allowsMode(); }) || !allowed)) {
        m_tabs->setEnabled(false);
        m_ok->hide();
        closeNow();
        return;
    }
    if (mode == KHZL_KHXXZL::Add) {
        prepareNewCard();
        m_number->setFocus();
        return;
    }
    display(m_work.record());
    // Shows the id the caller passed, trimmed, in place of the number display wrote.
    m_number->setText(Var_ShuJuID.trimmed());
    m_number->setEnabled(false);
    if (mode == KHZL_KHXXZL::View) {
        m_ok->hide();
        setFieldsEnabled(false);
    } else {
        m_name->setFocus();
    }
}

// Only the field group changes; the tabs, 连续添加 and 关闭 stay usable, and the number is disabled
// separately.
void TKHZL_KHXXZL::setFieldsEnabled(bool enabled)
{
    m_fieldGroup->setEnabled(enabled);
}

// Fills the widgets from a record. Category and region names come from m_work, not the record;
// only the ids are taken from it. The stored contact is the surname and honorific already joined,
// so all of it goes into the surname box and the honorific is cleared. An unparsable date shows as
// today. A previously imported photo is dropped in favor of the stored one.
void TKHZL_KHXXZL::display(const KHZL_KHXXZL::Record &r)
{
    m_number->setText(r.C_BianHaoID);
    m_categoryId = r.C_LeiBieID;
    m_regionId = r.C_QuYuID;
    m_category->setText(m_work.categoryName());
    m_region->setText(m_work.regionName());
    m_name->setText(r.C_KeHuMingCheng);
    m_surname->setCurrentText(r.C_ZhulianXiRen);
    m_honorific->setCurrentText(QString());
    m_ways.show(r);
    m_postcode->setText(r.C_YouZhengBianMa);
    m_address->setText(r.C_XiangXiDiZhi);
    m_remark->setPlainText(r.C_BeiZhu);
    m_points->setText(r.I_KMJF);
    m_prepaid->setText(r.I_YCJE);
    const QDate created = qv::DateTimeText::parseDate(r.D_ChuangJianRiQi);
    m_created->setDate(created.isValid() ? created : qv::Clock::today());
    m_newPhoto.reset();
    m_shownPhoto = m_work.storedPhoto();
    showPhoto();
}

// Scales to fit 120 by 150 and keeps the aspect ratio: for example, a 240 by 240 image shows at
// 120 by 120.
void TKHZL_KHXXZL::showPhoto()
{
    const QImage picture = qv::CustomerPhoto::image(m_shownPhoto);
    m_photo->setPixmap(QPixmap::fromImage(
        picture.scaled(PhotoWidth, PhotoHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

// Hands the current input, with the picked ids, to newCard, which supplies the next number and the
// prepaid amount. Then it blanks the fields and sets points to 0 and the date to today.
void TKHZL_KHXXZL::prepareNewCard()
{
    KHZL_KHXXZL::Record current = typed();
    current.C_LeiBieID = m_categoryId;
    current.C_QuYuID = m_regionId;
    const KHZL_KHXXZL::Record r = m_work.newCard(current);
    m_number->setEnabled(true);
    m_number->setText(r.C_BianHaoID);
    m_name->clear();
    m_points->setText(QStringLiteral("0"));
    m_prepaid->setText(r.I_YCJE);
    m_category->clear();
    m_region->clear();
    m_surname->setCurrentText(QString());
    for (QLineEdit *e : {m_ways.phone, m_ways.fax, m_ways.mobile, m_ways.qq, m_ways.msn, m_ways.email, m_postcode, m_address})
        e->clear();
    m_remark->clear();
    m_created->setDate(qv::Clock::today());
    // Each new card starts without a photo.
    m_newPhoto.reset();
    m_shownPhoto.clear();
    showPhoto();
}

// Reads every widget into a Record, trimming each value. The contact is surname plus honorific
// before trimming, for example "王" and "先生" give "王先生".
KHZL_KHXXZL::Record TKHZL_KHXXZL::typed() const
{
    KHZL_KHXXZL::Record r;
    r.C_BianHaoID = m_number->text().trimmed();
    r.C_LeiBieID = m_categoryId.trimmed();
    r.C_KeHuMingCheng = m_name->text().trimmed();
    r.C_ZhulianXiRen = (m_surname->currentText() + m_honorific->currentText()).trimmed();
    r.I_DianHua = m_ways.phone->text().trimmed();
    r.I_ChuanZhen = m_ways.fax->text().trimmed();
    r.I_ShouJi = m_ways.mobile->text().trimmed();
    r.I_QQ = m_ways.qq->text().trimmed();
    r.I_MSN = m_ways.msn->text().trimmed();
    r.C_Email = m_ways.email->text().trimmed();
    r.C_QuYuID = m_regionId.trimmed();
    r.C_YouZhengBianMa = m_postcode->text().trimmed();
    r.C_XiangXiDiZhi = m_address->text().trimmed();
    r.C_BeiZhu = m_remark->toPlainText().trimmed();
    r.I_KMJF = m_points->text().trimmed();
    r.I_YCJE = m_prepaid->text().trimmed();
    r.D_ChuangJianRiQi = qv::DateTimeText::date(m_created->date());
    return r;
}

// Collects the form, lets m_work.confirm validate and save it, then reacts to the outcome.
void TKHZL_KHXXZL::BtnQueDingClick()
{
    // A caller with a foreign token sees the card close once this press has been handled.
    if (Var_MoKuaiID != QString::fromLatin1(qv::settings::TokenCustCard))
        m_closeAfterPress = true;
    KHZL_KHXXZL::Form form;
    form.record = typed();
    form.categoryText = m_category->text();
    form.regionText = m_region->text();
    form.newPhoto = m_newPhoto;
    form.caption = windowTitle();
    // If confirm throws, outcome stays Failed and falls to the default branch.
    KHZL_KHXXZL::Outcome outcome = KHZL_KHXXZL::Outcome::Failed;
    qv::runShowingErrors([&] { outcome = m_work.confirm(form); });
    switch (outcome) {
    case KHZL_KHXXZL::Outcome::Missing:
    case KHZL_KHXXZL::Outcome::Duplicate:
        // Focus goes to whichever field m_work reports; for other fields focus stays where it is.
        if (m_work.missingField() == KHZL_KHXXZL::Field::Number)
            m_number->setFocus();
        else if (m_work.missingField() == KHZL_KHXXZL::Field::Name)
            m_name->setFocus();
        break;
    case KHZL_KHXXZL::Outcome::Added:
        // Without 连续添加 the card stays open and shows the values just saved, unless
        // m_closeAfterPress is set.
        if (m_continuous->isChecked())
            prepareNewCard();
        // Saved: closing now loses nothing, and asks only about what is typed from here on.
        m_savedInput = input();
        break;
    case KHZL_KHXXZL::Outcome::Changed:
        // A saved modification closes right away and returns before the m_closeAfterPress check.
        closeNow();
        return;
    case KHZL_KHXXZL::Outcome::Reloaded: {
        // The stored row with the edit over it; a picture imported meanwhile stays too.
        const std::optional<QByteArray> imported = m_newPhoto;
        display(m_work.record());
        if (imported) {
            m_newPhoto = imported;
            m_shownPhoto = *imported;
            showPhoto();
        }
        break;
    }
    default:
        break;
    }
    // Reached for Missing, Duplicate, Failed, Added and Reloaded, so a foreign-token caller loses
    // the card even after a failed save.
    if (m_closeAfterPress)
        closeNow();
}

// Setting m_closingNow first makes reject close without asking if it runs during this close.
void TKHZL_KHXXZL::closeNow()
{
    m_closingNow = true;
    done(QDialog::Rejected);
}

// Snapshot used to detect edits: the trimmed fields, the category and region names as shown, and
// any imported photo, but not the ids.
TKHZL_KHXXZL::Input TKHZL_KHXXZL::input() const
{
    const KHZL_KHXXZL::Record r = typed();
    return {{r.C_BianHaoID, r.C_KeHuMingCheng, r.C_ZhulianXiRen, r.I_DianHua, r.I_ChuanZhen, r.I_ShouJi, r.I_QQ,
             r.I_MSN, r.C_Email, r.C_YouZhengBianMa, r.C_XiangXiDiZhi, r.C_BeiZhu, r.I_KMJF, r.I_YCJE,
             r.D_ChuangJianRiQi, m_category->text(), m_region->text()},
            m_newPhoto};
}

bool TKHZL_KHXXZL::holdsUnsavedInput() const
{
    // Before a save, every add or modify card counts as being worked on.
    return m_work.mode() != KHZL_KHXXZL::View && (!m_savedInput || *m_savedInput != input());
}

// Asks whether to leave only when the close was not already decided and the input is unsaved;
// answering no keeps the card open.
void TKHZL_KHXXZL::reject()
{
    if (!m_closingNow && holdsUnsavedInput() &&
        !Prompter::askYesNo(QStringLiteral("当前正在") + windowTitle().trimmed() + QStringLiteral("中，是否退出"),
                            Caption, Prompter::Question, this))
        return;
    m_closingNow = true;
    done(QDialog::Rejected);
}

// The result code is ignored; the same flag is written on every call.
void TKHZL_KHXXZL::closing(int)
{
    // However the card closes, its callers learn that it did.
    qv::ReturnFlag::write(QStringLiteral("KHXXZL"));
}

// Opens the category picker only when the category table has rows; otherwise it explains where to
// add them. The tree is rebuilt from the query on each opening. An error thrown before show leaves
// the panel hidden.
void TKHZL_KHXXZL::openCategoryPicker()
{
    qv::runShowingErrors([this] {
        qv::ClientDataSet ds(m_link);
        ds.open(QStringLiteral("SELECT ID FROM KHZL_KeHuLeiBieXiangXi_SJB"));
        if (ds.recordCount() == 0) {
            Prompter::inform(QStringLiteral("当前客户类别为空，请在基本资料里添加客户类别"), Caption);
            return;
        }
        m_categoryPanel->setGeometry(330, 10, 260, 330);
        m_categoryPanel->show();
        m_categoryPanel->raise();
        qv::BuildCodeTree(ds, qv::CodeTable::Categories, m_categoryTree, true, this);
        m_categoryTree->setFocus();
    });
}

// Needs both a selected node and an id found for it. If the lookup finds no row, the id and name
// are both cleared; the panel hides only when no error is thrown.
void TKHZL_KHXXZL::chooseCategory()
{
    if (m_pickedCategoryId.isEmpty() || !m_categoryTree->currentItem()) {
        Prompter::warn(QStringLiteral("请选择客户类别"), Caption);
        return;
    }
    qv::runShowingErrors([this] {
        qv::ClientDataSet ds(m_link);
        const auto row = qv::FindCodeTreeRow(ds, qv::CodeTable::Categories, m_categoryTree->currentItem(), this);
        m_categoryId = row ? row->id.trimmed() : QString();
        m_category->setText(row ? row->text : QString());
        m_categoryPanel->hide();
    });
}

// Same flow as the category picker, using the region table and tree.
void TKHZL_KHXXZL::openRegionPicker()
{
    qv::runShowingErrors([this] {
        qv::ClientDataSet ds(m_link);
        ds.open(QStringLiteral("SELECT ID FROM KHZL_KeHuQuYuXinangXi_SJB"));
        if (ds.recordCount() == 0) {
            Prompter::inform(QStringLiteral("当前客户区域为空，请在基本资料里添加客户区域"), Caption);
            return;
        }
        m_regionPanel->setGeometry(330, 40, 260, 330);
        m_regionPanel->show();
        m_regionPanel->raise();
        qv::BuildCodeTree(ds, qv::CodeTable::Regions, m_regionTree, true, this);
        m_regionTree->setFocus();
    });
}

// Unlike the category picker, a node with no matching row keeps the previous region id and name,
// and the panel still hides.
void TKHZL_KHXXZL::chooseRegion()
{
    if (!m_regionTree->currentItem()) {
        Prompter::warn(QStringLiteral("请选择客户区域"), Caption);
        return;
    }
    qv::runShowingErrors([this] {
        qv::ClientDataSet ds(m_link);
        if (const auto row = qv::FindCodeTreeRow(ds, qv::CodeTable::Regions, m_regionTree->currentItem(), this)) {
            m_regionId = row->id.trimmed();
            m_region->setText(row->text);
        }
        m_regionPanel->hide();
    });
}

// Builds the address from the region tree's current node, not from m_regionId. If no node is
// selected it returns silently and leaves the panel open. Example: nodes 广东 above 深圳, number 3, 栋,
// 二单元, "101", 室 give "广东深圳 3栋二单元101室".
void TKHZL_KHXXZL::writeAddress()
{
    if (!Prompter::askYesNo(QStringLiteral("在自动写入地址前请先选择客户区域，您是否写入当前地址"), Caption))
        return;
    QTreeWidgetItem *node = m_regionTree->currentItem();
    if (!node)
        return;
    QStringList names;
    for (QTreeWidgetItem *n = node; n; n = n->parent())
        names.prepend(n->text(0));
    const QString address = names.join(QString()) + QLatin1Char(' ') + m_addrNumber->currentText() +
                            (m_addrDong->isChecked() ? QStringLiteral("栋") : QStringLiteral("座")) +
                            m_addrUnit->currentText() + m_addrFree->text() + m_addrSuffix->currentText();
    m_address->setText(address);
    m_addressPanel->hide();
}

// A cancelled dialog returns an empty path and changes nothing. A load failure shows the loader's
// message. On success the picture is both shown and sent with the next confirm.
void TKHZL_KHXXZL::importPhoto()
{
    const QString path =
        Prompter::openFileName(QStringLiteral("导入图片"), QString(), qv::CustomerPhoto::FileFilter, this);
    if (path.isEmpty())
        return;
    const auto loaded = qv::CustomerPhoto::load(path);
    if (!loaded.ok()) {
        Prompter::warn(loaded.message, Caption, this);
        return;
    }
    m_newPhoto = loaded.jpeg;
    m_shownPhoto = loaded.jpeg;
    showPhoto();
}

// Runs only when the extra tab is opened. It checks that a customer with the typed number exists,
// sets the list's hint line to match, and then lists the items. When the customer exists, Add is
// enabled and the other three buttons are left as they are.
void TKHZL_KHXXZL::tabChanged(int index)
{
    if (index != 1)
        return;
    qv::runShowingErrors([this] {
        const bool exists = m_work.customerExists(m_number->text());
        // The list's line: a hint rather than a count, and the list's own word when a fill fails.
        const auto hint = [this](const QString &text) {
            m_extraList->model()->setCountSentence([text](qint64) { return text; });
        };
        if (exists) {
            m_extraAdd->setEnabled(true);
            hint(QStringLiteral("系统提示：如您添加的客户资料项目不存在,可在员工自定里面添加您想要的项目。"));
        } else {
            for (QPushButton *b : {m_extraAdd, m_extraModify, m_extraDelete, m_extraDetail})
                b->setEnabled(false);
            hint(QStringLiteral("系统提示：当前您没有添加此客户资料,可添加客户资料后添加自定项目。"));
        }
        m_work.listExtra(m_number->text(), *m_extraList->model());
    });
}

// Reloads the list without touching the buttons or the hint line.
void TKHZL_KHXXZL::reloadExtra()
{
    qv::runShowingErrors([this] { m_work.listExtra(m_number->text(), *m_extraList->model()); });
}

// An empty search is refused with a prompt, and focus returns to the search box.
void TKHZL_KHXXZL::searchExtra()
{
    const QString text = m_extraSearch->currentText().trimmed();
    if (text.isEmpty()) {
        Prompter::show(QStringLiteral("请输入自定方式"), Caption, Prompter::Critical);
        m_extraSearch->setFocus();
        return;
    }
    qv::runShowingErrors([&] { m_work.searchExtra(m_number->text(), text, *m_extraList->model()); });
}

// Checks permission first. Modify and detail also need a selected row. For add, LinShi is "0";
// otherwise it is the row id. The list reloads after add or modify only when the plugin answers
// with "KHZDXX"; details never reload it.
void TKHZL_KHXXZL::callExtra(const QString &gongNeng)
{
    bool allowed = false;
    if (!qv::runShowingErrors([&] { allowed = m_work.allowsExtra(); }) || !allowed)
        return;
    if (gongNeng != QLatin1String("1") && m_extraRowId.isEmpty()) {
        Prompter::warn(gongNeng == QLatin1String("2") ? QStringLiteral("请选择修改信息") : QStringLiteral("请选择自定信息"),
                       Caption);
        return;
    }
    qv::PluginArgs args;
    args.Port = Var_Port;
    args.IP = Var_IP;
    args.CaoZuoYuanID = Var_CaoZuoYuanID;
    args.MoKuaiID = QString::fromLatin1(qv::settings::TokenCustExtra);
    args.GongNeng = gongNeng;
    args.YinYong = QStringLiteral("客户自定信息管理");
    args.ShuJuID = m_number->text().trimmed();
    args.LinShi = gongNeng == QLatin1String("1") ? QStringLiteral("0") : m_extraRowId;
    const bool detail = gongNeng == QLatin1String("0");
    const auto result = qv::callPlugin(qv::Plugins::CustExtra, args, detail ? qv::FlagReset::None : qv::FlagReset::Quiet);
    if (!detail && result.answered(QStringLiteral("KHZDXX")))
        reloadExtra();
}

// Deletes the ticked rows, not the selected one, after a yes/no question, and then reports either
// the number deleted or where deletion stopped.
void TKHZL_KHXXZL::deleteExtra()
{
    bool allowed = false;
    if (!qv::runShowingErrors([&] { allowed = m_work.allowsExtra(); }) || !allowed)
        return;
    if (m_extraList->model()->tickedCount() == 0) {
        Prompter::warn(QStringLiteral("请勾选要删除的信息"), Caption);
        return;
    }
    if (!Prompter::askYesNo(QStringLiteral("是否删除当前选择信息"), Caption))
        return;
    const qv::TickedDelete::Outcome done = m_work.deleteTickedExtra(*m_extraList->model());
    if (done.complete())
        Prompter::inform(qv::TickedDelete::doneText(QStringLiteral("信息删除完成"), done.deleted), Caption);
    else
        Prompter::warn(qv::TickedDelete::stoppedText(QStringLiteral("信息"), done), Caption);
}
