/*
 * Builds the designer window and forwards its controls to a TemplateDesigner. The constructor lays
 * out the template tree, a ruled scroll area holding the PageMockup, a three-panel status bar and
 * the settings pane, then connects the buttons to the SpeedButton slots. Changing the tree and
 * closing the window both first let the designer keep or drop unsaved changes, using settings(),
 * which reads the controls. CL_XianShi copies a loaded template back into the controls. After
 * preview, apply, alignment or any mock-up change, showOutside rewrites the third panel with what
 * will not print.
 */
#include "client/records/DesignerWindow.h"

#include "client/records/CentimetreRuler.h"
#include "client/records/PageMockup.h"
#include "common/widgets/ElidedLabel.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

using namespace sheet;

namespace {
constexpr int TreeWidth = 288;
constexpr int SettingsHeight = 222;

// An editable box with no preset items. The validator is parented to the box, so it is deleted
// along with it.
QComboBox *sizeBox(QWidget *parent, const QString &name)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(true);
    // Whole millimetres only, also when pasted; the save checks the range again.
    box->lineEdit()->setValidator(new QIntValidator(0, MaxPageMm, box));
    box->setMinimumWidth(90);
    return box;
}
} // namespace

DesignerWindow::DesignerWindow(Kind kind, const QString &dypzdbPath, const QString &lssjdbPath,
                               const QString &programDir, QWidget *parent)
    : QWidget(parent), m_designer(kind, dypzdbPath, lssjdbPath, programDir)
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Top: tree, strip, mock-up with its status bar.
    auto *top = new QHBoxLayout;
    top->setSpacing(0);
    m_treePane = new QTabWidget(this);
    m_tree = new QTreeWidget(m_treePane);
    m_tree->setObjectName(QStringLiteral("TreeView1"));
    m_tree->setHeaderHidden(true);
    // Each group becomes a top-level node and its strings become its leaves. selectTemplate picks
    // the first exact, recursive match, so a repeated leaf name only ever reaches its first
    // occurrence.
    for (const auto &group : TemplateDesigner::tree(kind)) {
        auto *node = new QTreeWidgetItem(m_tree, {group.first});
        for (const QString &leaf : group.second)
            new QTreeWidgetItem(node, {leaf});
    }
    m_tree->expandAll();
    m_treePane->addTab(m_tree, QStringLiteral("打印模块设置"));
    m_treePane->setFixedWidth(TreeWidth);
    top->addWidget(m_treePane);
    auto *treeStrip = new QToolButton(this);
    treeStrip->setObjectName(QStringLiteral("SpeedButton16"));
    treeStrip->setFixedWidth(6);
    treeStrip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    treeStrip->setCursor(Qt::PointingHandCursor);
    top->addWidget(treeStrip);

    auto *centre = new QVBoxLayout;
    centre->setSpacing(0);
    // The rulers' nought sits at PageMockup::Border, where the page begins inside the mock-up.
    m_scroll = new RuledScrollArea(PageMockup::Border, this);
    m_mockup = new PageMockup(m_designer, m_scroll);
    m_scroll->setWidget(m_mockup);
    // The mock-up keeps its own size and the area scrolls over it, instead of stretching it to the
    // viewport.
    m_scroll->setWidgetResizable(false);
    m_scroll->setBackgroundRole(QPalette::Dark);
    centre->addWidget(m_scroll, 1);
    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    status->setSizeGripEnabled(false);
    // The panels never widen the window: the read-out has room for its longest text, and the
    // notice of what will not print is cut with "…" and shown whole as its tool tip.
    for (int i = 0; i < 3; ++i) {
        m_panels[i] = new ElidedLabel(QString(), status);
        if (i < 2)
            m_panels[i]->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        if (i == 0)
            m_panels[i]->setFixedWidth(std::max(298, m_panels[i]->fontMetrics().horizontalAdvance(QStringLiteral(
                                                         "鼠标位置：X-99999  ,Y-99999    字符位置：X-99999  ,Y-99999")) + 8));
        else if (i == 1)
            m_panels[i]->setFixedWidth(50);
        status->addWidget(m_panels[i], i == 2 ? 1 : 0);
    }
    centre->addWidget(status);
    top->addLayout(centre, 1);
    root->addLayout(top, 1);

    // Bottom: strip and settings pane.
    auto *settingsStrip = new QToolButton(this);
    settingsStrip->setObjectName(QStringLiteral("SpeedButton6"));
    settingsStrip->setFixedHeight(8);
    settingsStrip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    settingsStrip->setCursor(Qt::PointingHandCursor);
    root->addWidget(settingsStrip);
    m_settingsPane = new QTabWidget(this);
    m_settingsPane->setFixedHeight(SettingsHeight);
    auto *page = new QWidget(m_settingsPane);
    auto *row = new QHBoxLayout(page);

    auto *fields = new QGridLayout;
    m_title = new QLineEdit(page);
    m_title->setObjectName(QStringLiteral("Edit1"));
    m_title->setPlaceholderText(QStringLiteral("请输入打印主标题"));
    m_title->setMinimumWidth(260);
    m_height = sizeBox(page, QStringLiteral("ComboBox2"));
    m_width = sizeBox(page, QStringLiteral("ComboBox3"));
    fields->addWidget(new QLabel(QStringLiteral("标题名称"), page), 0, 0);
    fields->addWidget(m_title, 0, 1, 1, 3);
    fields->addWidget(new QLabel(QStringLiteral("版面高"), page), 1, 0);
    fields->addWidget(m_height, 1, 1);
    fields->addWidget(new QLabel(QStringLiteral("版面宽"), page), 1, 2);
    fields->addWidget(m_width, 1, 3);
    fields->addWidget(new QLabel(QStringLiteral("（毫米）"), page), 1, 4);
    // The row for the next control. The template-kind list takes row 2 only for Triple, which
    // pushes the alignment button down one row.
    int next = 2;
    if (kind == Kind::Triple) {
        m_kindList = new QComboBox(page);
        m_kindList->addItems({QStringLiteral("A4垂直模块"), QStringLiteral("A4水平模块"), QStringLiteral("自定模块一"),
                              QStringLiteral("自定模块二"), QStringLiteral("自定模块三")});
        fields->addWidget(new QLabel(QStringLiteral("模板类型"), page), next, 0);
        fields->addWidget(m_kindList, next++, 1, 1, 3);
    }
    auto *align = new QPushButton(QStringLiteral("按第一字符排列"), page);
    align->setEnabled(kind == Kind::Plain);
    fields->addWidget(align, next, 1, 1, 3);
    // An empty stretching row below the last control keeps the fields at the top of the pane.
    fields->setRowStretch(next + 1, 1);
    row->addLayout(fields);

    auto *noteGroup = new QGroupBox(QStringLiteral("备注"), page);
    auto *noteLayout = new QVBoxLayout(noteGroup);
    m_note = new QPlainTextEdit(noteGroup);
    m_note->setObjectName(QStringLiteral("Memo1"));
    noteLayout->addWidget(m_note);
    row->addWidget(noteGroup, 1);

    auto *modeGroup = new QGroupBox(QStringLiteral("打印设置"), page);
    auto *modeLayout = new QVBoxLayout(modeGroup);
    m_print = new QRadioButton(QStringLiteral("打印方式"), modeGroup);
    m_previewMode = new QRadioButton(QStringLiteral("预览方式"), modeGroup);
    m_previewMode->setChecked(true);
    modeLayout->addWidget(m_print);
    modeLayout->addWidget(m_previewMode);
    modeLayout->addStretch();
    row->addWidget(modeGroup);

    auto *buttons = new QVBoxLayout;
    // These captions are also the keys button() searches by. The connects below depend on the
    // exact texts, and a mismatch yields nullptr.
    for (const QString &caption : {QStringLiteral("预览"), QStringLiteral("应用"), QStringLiteral("保存"), QStringLiteral("退出")}) {
        auto *button = new QPushButton(caption, page);
        button->setMinimumWidth(90);
        buttons->addWidget(button);
        m_buttons << button;
    }
    buttons->addStretch();
    row->addLayout(buttons);
    m_settingsPane->addTab(page, QStringLiteral("模块设置"));
    root->addWidget(m_settingsPane);

    connect(m_tree, &QTreeWidget::currentItemChanged, this, &DesignerWindow::TreeView1Change);
    connect(button(QStringLiteral("预览")), &QPushButton::clicked, this, &DesignerWindow::SpeedButton1Click);
    connect(button(QStringLiteral("保存")), &QPushButton::clicked, this, &DesignerWindow::SpeedButton2Click);
    connect(button(QStringLiteral("退出")), &QPushButton::clicked, this, &DesignerWindow::SpeedButton3Click);
    connect(button(QStringLiteral("应用")), &QPushButton::clicked, this, &DesignerWindow::SpeedButton4Click);
    connect(align, &QPushButton::clicked, this, &DesignerWindow::SpeedButton5Click);
    connect(treeStrip, &QToolButton::clicked, this, &DesignerWindow::SpeedButton16Click);
    connect(settingsStrip, &QToolButton::clicked, this, &DesignerWindow::SpeedButton6Click);
    connect(m_mockup, &PageMockup::statusText, m_panels[0], &QLabel::setText);
    // Any change in the mock-up refreshes the notice in panel 2.
    connect(m_mockup, &PageMockup::changed, this, &DesignerWindow::showOutside);
    m_panels[2]->setText(QStringLiteral("请在左侧选择打印模板"));
}

// Returns an empty string for any panel outside 0 to 2.
QString DesignerWindow::statusPanel(int panel) const { return panel >= 0 && panel < 3 ? m_panels[panel]->text() : QString(); }

QPushButton *DesignerWindow::button(const QString &caption) const
{
    for (QPushButton *b : m_buttons)
        if (b->text() == caption)
            return b;
    return nullptr;
}

bool DesignerWindow::selectTemplate(const QString &name)
{
    const QList<QTreeWidgetItem *> found = m_tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty())
        return false;
    m_tree->setCurrentItem(found.first());
    // Returns the designer's BZ flag as it stands after the selection, not merely whether the leaf
    // exists. If the leaf is already current, no change signal fires and BZ is returned unchanged.
    return m_designer.BZ == QLatin1String("YES");
}

TemplateDesigner::Settings DesignerWindow::settings() const
{
    // Brace initialisation takes these values in order, so they must follow the field order of
    // TemplateDesigner::Settings.
    return {m_print->isChecked(), m_width->currentText(), m_height->currentText(), m_title->text(),
            m_note->toPlainText()};
}

void DesignerWindow::TreeView1Change(QTreeWidgetItem *node, QTreeWidgetItem *previous)
{
    // The designer receives the current, possibly unsaved, control values. A false result means
    // the user cancelled, so nothing below may run.
    if (!m_designer.keepOrDropChanges(settings())) {
        // 取消: the template and its moves stay, and so does the tree's highlight. A click
        // selects its node after this handler returns, so the highlight is put back then too.
        auto keepShown = [this, previous] {
            // The blocker keeps setCurrentItem from re-entering this handler through
            // currentItemChanged.
            const QSignalBlocker blocker(m_tree);
            m_tree->setCurrentItem(previous);
        };
        keepShown();
        QMetaObject::invokeMethod(this, keepShown, Qt::QueuedConnection);
        return;
    }
    // The read-out was about an item of the template shown before.
    m_panels[0]->clear();
    // A null node passes an empty name. When selection fails the controls keep their old texts and
    // only the mock-up is redrawn.
    if (m_designer.select(node ? node->text(0) : QString()))
        CL_XianShi();
    else
        m_mockup->refresh(); // moves dropped on 否 show as saved
}

void DesignerWindow::closeEvent(QCloseEvent *event)
{
    // Ignoring the event keeps the window open when the user cancels.
    if (!m_designer.keepOrDropChanges(settings())) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void DesignerWindow::CL_XianShi()
{
    // A printMode of "1" checks the print button; any other value checks preview.
    const SheetTemplate &tpl = m_designer.current();
    (tpl.printMode == QLatin1String("1") ? m_print : m_previewMode)->setChecked(true);
    m_height->setEditText(QString::number(tpl.pageHeightMm));
    m_width->setEditText(QString::number(tpl.pageWidthMm));
    m_title->setText(tpl.title);
    m_note->setPlainText(tpl.note);
    m_mockup->refresh();
    showOutside();
}

void DesignerWindow::showOutside()
{
    // Both designers say alike what will not print and why, as the sheet's notice does.
    QStringList notes;
    // Off-paper and overlapping items get notices of their own, so the general "outside" list
    // below leaves them out and no item is named twice.
    const QStringList offPaper = m_designer.itemsOffPaper();
    if (!offPaper.isEmpty())
        notes << QStringLiteral("以下项目位于纸张之外（在纸张下方），不会打印：%1").arg(offPaper.join(QStringLiteral("、")));
    const QStringList overlapping = m_designer.itemsOverlapping();
    if (!overlapping.isEmpty())
        notes << QStringLiteral("以下项目与其他项目重叠，不会打印：%1").arg(overlapping.join(QStringLiteral("、")));
    QStringList outside;
    for (const QString &name : m_designer.itemsOutside())
        if (!offPaper.contains(name) && !overlapping.contains(name))
            outside << name;
    if (!outside.isEmpty())
        notes << QStringLiteral("以下项目超出所在区域：%1").arg(outside.join(QStringLiteral("、")));
    // With no notices, the panel names the current template from Mp. Otherwise the notices are
    // joined with "；". For example, one off-paper item A and one outside item B give the off-paper
    // sentence naming A, then "；", then the outside sentence naming B.
    m_panels[2]->setText(notes.isEmpty() ? QStringLiteral("当前模板：%1").arg(m_designer.Mp) : notes.join(QStringLiteral("；")));
}

void DesignerWindow::SpeedButton1Click()
{
    // The preview uses the controls' unsaved values, then the mock-up and notice are redrawn to
    // match.
    m_designer.preview(settings());
    m_mockup->refresh();
    showOutside();
}

void DesignerWindow::SpeedButton2Click()
{
    // The mock-up is redrawn only when the save succeeds.
    if (m_designer.save(settings()))
        m_mockup->refresh();
}

void DesignerWindow::SpeedButton3Click() { close(); }

void DesignerWindow::SpeedButton4Click()
{
    if (m_designer.apply(settings())) {
        m_mockup->refresh();
        showOutside();
    } else if (m_width->currentText().trimmed().isEmpty()) {
        m_width->setFocus();
    }
}

void DesignerWindow::SpeedButton5Click()
{
    if (m_designer.alignHeadings()) {
        m_mockup->refresh();
        showOutside();
    }
}

void DesignerWindow::SpeedButton16Click()
{
    // A width of 1 pixel collapses the pane without hiding it. Any other width counts as open, so
    // the next click collapses it.
    m_treePane->setFixedWidth(m_treePane->width() == 1 ? TreeWidth : 1);
}

void DesignerWindow::SpeedButton6Click()
{
    // Any height below SettingsHeight counts as collapsed and is restored; otherwise the pane
    // shrinks to 10 pixels.
    m_settingsPane->setFixedHeight(m_settingsPane->height() >= SettingsHeight ? 10 : SettingsHeight);
}

} // namespace qv
