/*
 * Builds the affair card's dialog and keeps its widgets in step with the SWGL_GSSWXX held in
 * m_work, which does the reading, checking and saving. fillControls copies m_work.fields and the
 * mode-derived states into the widgets after show and after a Reloaded save. readControls copies
 * the typed values back before a pick or a save. The category and level radios are the exception:
 * each click writes straight into fields. Every call into m_work that can reach the server catches
 * LinkError and shows its message, and m_closing lets a close already decided by prepare or
 * confirm pass reject without the close question.
 */
#include "TSWGL_GSSWXX.h"

#include "common/widgets/EnterMovesFocus.h"
#include "common/widgets/Prompter.h"
#include "common/widgets/StandardError.h"
#include "common/desktop/PluginCaller.h"
#include "qvsettings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace qv;

// Builds every control once. The radio buttons are labelled with the words from Affair::kinds()
// and Affair::importances(), so a button's text is the value kept in fields.kind or fields.level,
// and fillControls finds the button to check by comparing texts.
TSWGL_GSSWXX::TSWGL_GSSWXX()
{
    setObjectName(QStringLiteral("SWGL_GSSWXX"));
    setWindowTitle(QStringLiteral("公司事务详细"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);
    // Message boxes raised inside m_work get this window as their parent.
    m_work.setMessageParent(this);

    auto *layout = new QVBoxLayout(this);

    auto *kindBox = new QGroupBox(QStringLiteral("事务类别"), this);
    auto *kindRow = new QHBoxLayout(kindBox);
    m_kinds = new QButtonGroup(this);
    for (const QString &kind : Affair::kinds()) {
        auto *b = new QRadioButton(kind, kindBox);
        m_kinds->addButton(b);
        kindRow->addWidget(b);
    }
    layout->addWidget(kindBox);

    auto *levelBox = new QGroupBox(QStringLiteral("重要等级"), this);
    auto *levelRow = new QHBoxLayout(levelBox);
    m_levels = new QButtonGroup(this);
    for (const QString &level : Affair::importances()) {
        auto *b = new QRadioButton(level, levelBox);
        m_levels->addButton(b);
        levelRow->addWidget(b);
    }
    layout->addWidget(levelBox);

    auto *grid = new QGridLayout;
    m_customerLabel = new QLabel(QStringLiteral("订购客户"), this);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("Edit_SWMC"));
    m_pick = new QPushButton(QStringLiteral("…"), this);
    m_pick->setObjectName(QStringLiteral("Btn_KHXZ"));
    m_pick->setFixedWidth(32);
    m_pick->setToolTip(QStringLiteral("选择客户"));
    grid->addWidget(m_customerLabel, 0, 0);
    grid->addWidget(m_name, 0, 1);
    grid->addWidget(m_pick, 0, 2);

    grid->addWidget(new QLabel(QStringLiteral("联系方式"), this), 1, 0);
    m_way = new QLineEdit(this);
    m_way->setObjectName(QStringLiteral("Edit_SWFS"));
    grid->addWidget(m_way, 1, 1, 1, 2);

    grid->addWidget(new QLabel(QStringLiteral("事由"), this), 2, 0);
    m_cause = new QLineEdit(this);
    m_cause->setObjectName(QStringLiteral("Edit_SY"));
    m_causeButton = new QPushButton(QStringLiteral("…"), this);
    m_causeButton->setObjectName(QStringLiteral("Btn_SY"));
    m_causeButton->setFixedWidth(32);
    m_causeButton->setToolTip(QStringLiteral("选择事由"));
    grid->addWidget(m_cause, 2, 1);
    grid->addWidget(m_causeButton, 2, 2);

    auto *summaryLabel = new QLabel(QStringLiteral("摘要"), this);
    grid->addWidget(summaryLabel, 3, 0, Qt::AlignTop);
    m_summary = new QPlainTextEdit(this);
    m_summary->setObjectName(QStringLiteral("Memo_ZY"));
    m_summary->setTabChangesFocus(true);
    m_causeTree = new QTreeWidget(this);
    m_causeTree->setObjectName(QStringLiteral("Tree_SY"));
    m_causeTree->setHeaderHidden(true);
    // The tree starts hidden. openCauseTree shows it, and a click on one of its items hides it
    // again.
    m_causeTree->hide();
    // The cause tree covers the summary box while it is open.
    grid->addWidget(m_summary, 3, 1, 1, 2);
    // The tree and the summary share this cell; openCauseTree raises the tree so that it draws
    // over the summary.
    grid->addWidget(m_causeTree, 3, 1, 1, 2);
    grid->setRowMinimumHeight(3, 110);

    m_dateLabel = new QLabel(QStringLiteral("过期日期"), this);
    m_kindDate = new QDateEdit(this);
    m_remindDate = new QDateEdit(this);
    // Both date edits get the same popup calendar and year-month-day format.
    for (QDateEdit *d : {m_kindDate, m_remindDate}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    m_remindTime = new QTimeEdit(this);
    m_remindTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    m_remind = new QCheckBox(QStringLiteral("是否提醒"), this);
    m_remind->setObjectName(QStringLiteral("Check_SFTX"));
    auto *dates = new QGridLayout;
    dates->addWidget(m_dateLabel, 0, 0);
    dates->addWidget(m_kindDate, 0, 1);
    dates->addWidget(new QLabel(QStringLiteral("提醒日期"), this), 0, 2);
    dates->addWidget(m_remindDate, 0, 3);
    dates->addWidget(new QLabel(QStringLiteral("提醒时间"), this), 1, 2);
    dates->addWidget(m_remindTime, 1, 3);
    dates->addWidget(m_remind, 1, 1);
    layout->addLayout(grid);
    layout->addLayout(dates);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_ok = new QPushButton(QStringLiteral("确定"), this);
    m_ok->setObjectName(QStringLiteral("Btn_QD"));
    m_close = new QPushButton(QStringLiteral("关闭"), this);
    m_close->setObjectName(QStringLiteral("Btn_GB"));
    // With auto-default off, a focused button does not become the default, so Enter is not turned
    // into a click on 确定 or 关闭 while moving between fields.
    m_ok->setAutoDefault(false);
    m_close->setAutoDefault(false);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_close);
    layout->addLayout(buttons);

    // A category click writes fields.kind at once and relabels the customer and date captions; a
    // level click only writes fields.level.
    connect(m_kinds, &QButtonGroup::buttonClicked, this, [this](QAbstractButton *b) { kindChosen(b->text()); });
    connect(m_levels, &QButtonGroup::buttonClicked, this, [this](QAbstractButton *b) { m_work.fields.level = b->text(); });
    connect(m_pick, &QPushButton::clicked, this, &TSWGL_GSSWXX::pickCustomer);
    connect(m_causeButton, &QPushButton::clicked, this, &TSWGL_GSSWXX::openCauseTree);
    // The chosen item's text, trimmed, becomes the cause, and the tree closes so the summary shows
    // again.
    connect(m_causeTree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
        m_cause->setText(item->text(0).trimmed());
        m_causeTree->hide();
    });
    connect(m_ok, &QPushButton::clicked, this, &TSWGL_GSSWXX::confirm);
    // 关闭 goes through the same reject that QDialog uses for Esc, so both ways of closing meet the
    // mayClose question.
    connect(m_close, &QPushButton::clicked, this, &TSWGL_GSSWXX::reject);

    // Enter moves on from field to field; the summary box keeps Enter for its lines.
    auto *enter = new EnterMovesFocus(this);
    enter->watch({m_name, m_way, m_cause, m_kindDate, m_remindDate, m_remindTime, m_remind});

    setFixedSize(560, 470);
}

// Writes the category into fields immediately because readControls never reads the radios, and
// pickAllowed checks fields.kind before anything else is read.
void TSWGL_GSSWXX::kindChosen(const QString &kind)
{
    m_work.fields.kind = kind;
    m_customerLabel->setText(SWGL_GSSWXX::customerLabel(kind));
    m_dateLabel->setText(SWGL_GSSWXX::dateLabel(kind));
}

// A kind or level text that matches no button leaves the previously checked radio as it was.
void TSWGL_GSSWXX::fillControls()
{
    const SWGL_GSSWXX::Fields &f = m_work.fields;
    for (QAbstractButton *b : m_kinds->buttons())
        if (b->text() == f.kind)
            b->setChecked(true);
    for (QAbstractButton *b : m_levels->buttons())
        if (b->text() == f.level)
            b->setChecked(true);
    m_customerLabel->setText(SWGL_GSSWXX::customerLabel(f.kind));
    m_dateLabel->setText(SWGL_GSSWXX::dateLabel(f.kind));
    m_name->setText(f.name);
    m_way->setText(f.way);
    m_cause->setText(f.cause);
    m_summary->setPlainText(f.summary);
    // An invalid date or time in fields leaves the edit showing its present value.
    if (f.kindDate.isValid())
        m_kindDate->setDate(f.kindDate);
    if (f.remindDate.isValid())
        m_remindDate->setDate(f.remindDate);
    if (f.remindTime.isValid())
        m_remindTime->setTime(f.remindTime);
    m_remind->setChecked(f.remind);
    m_name->setEnabled(m_work.nameEnabled());
    m_pick->setEnabled(m_work.pickEnabled());
    m_ok->setVisible(m_work.okVisible());
    // For a view card every input and radio is disabled, and the pick and cause buttons with them,
    // so nothing can be changed or opened.
    if (m_work.readOnly()) {
        QList<QWidget *> fields{m_name, m_pick, m_way, m_cause, m_causeButton, m_kindDate, m_remindDate, m_remindTime, m_remind};
        for (QAbstractButton *b : m_kinds->buttons() + m_levels->buttons())
            fields << b;
        for (QWidget *w : fields)
            w->setEnabled(false);
        // The summary stays readable to its end.
        m_summary->setReadOnly(true);
    }
    // The caption depends on the mode, so it is set only once show has run.
    setWindowTitle(m_work.caption());
}

// Copies the typed values into m_work.fields. A date or time edit always holds a value, so after
// this the dates in fields are the ones the edits show, even if they were invalid before.
void TSWGL_GSSWXX::readControls()
{
    SWGL_GSSWXX::Fields &f = m_work.fields;
    f.name = m_name->text();
    f.way = m_way->text();
    f.cause = m_cause->text();
    f.summary = m_summary->toPlainText();
    f.kindDate = m_kindDate->date();
    f.remindDate = m_remindDate->date();
    f.remindTime = m_remindTime->time();
    f.remind = m_remind->isChecked();
}

// Moves focus to the field m_work names after show or after a failed check; None leaves the focus
// where it is.
void TSWGL_GSSWXX::focusField(SWGL_GSSWXX::Focus focus)
{
    switch (focus) {
    case SWGL_GSSWXX::Focus::Name: m_name->setFocus(); break;
    case SWGL_GSSWXX::Focus::Way: m_way->setFocus(); break;
    case SWGL_GSSWXX::Focus::Cause: m_cause->setFocus(); break;
    case SWGL_GSSWXX::Focus::None: break;
    }
}

// Builds Args from the plugin window's Var_ values in the order of Args' members.
void TSWGL_GSSWXX::prepare()
{
    SWGL_GSSWXX::Args args{Var_Port, Var_IP, Var_CaoZuoYuanID, Var_GongNeng, Var_YinYong, Var_ShuJuID, Var_LinShi};
    // If the server cannot be reached, the window closes at once; m_closing is set first so that
    // reject does not ask its question.
    try {
        m_work.show(args);
    } catch (const LinkError &e) {
        Prompter::error(e.message(), this);
        m_closing = true;
        done(QDialog::Rejected);
        return;
    }
    fillControls();
    focusField(m_work.focus());
}

// Does nothing while "公司通知" is chosen.
void TSWGL_GSSWXX::pickCustomer()
{
    if (!m_work.pickAllowed())
        return;
    // Reads the typed values first, so the other edits stay in fields when takePickedCustomer
    // changes name and way.
    readControls();
    PluginArgs args;
    args.Port = Var_Port;
    args.IP = Var_IP;
    args.CaoZuoYuanID = Var_CaoZuoYuanID;
    args.MoKuaiID = QString::fromUtf8(settings::TokenCustPick);
    args.GongNeng = QStringLiteral("0");
    args.YinYong = QStringLiteral("客户资料选择");
    // The customer picker runs as another plugin; anything but an answer tagged "KHZLXZ" leaves
    // the card as it is.
    const PluginResult result = callPlugin(Plugins::CustPick, args, FlagReset::Warn);
    if (!result.answered(QStringLiteral("KHZLXZ")))
        return;
    try {
        m_work.takePickedCustomer(result.id);
    } catch (const LinkError &e) {
        Prompter::error(e.message(), this);
        return;
    }
    // Only name and contact are rewritten. When the picked customer no longer exists, fields still
    // hold the previous customer, and these lines show it again.
    m_name->setText(m_work.fields.name);
    m_way->setText(m_work.fields.way);
}

// causesExist shows its own message when the table is empty, so nothing more is said here. The
// tree is shown and raised over the summary before buildCauseTree fills it.
void TSWGL_GSSWXX::openCauseTree()
{
    try {
        if (!m_work.causesExist())
            return;
        m_causeTree->show();
        m_causeTree->raise();
        m_work.buildCauseTree(m_causeTree);
    } catch (const LinkError &e) {
        Prompter::error(e.message(), this);
    }
}

// Reads the controls and then runs the whole save. Invalid refocuses the field the check named.
// Reloaded refills the controls with the stored row carrying the user's edit. Saved closes the
// window without asking. Declined, Failed and Gone leave the card open as it is.
void TSWGL_GSSWXX::confirm()
{
    readControls();
    // This starting value is never acted on, because a LinkError returns before the outcome is
    // read.
    SWGL_GSSWXX::Outcome outcome = SWGL_GSSWXX::Failed;
    try {
        outcome = m_work.save();
    } catch (const LinkError &e) {
        Prompter::error(e.message(), this);
        return;
    }
    if (outcome == SWGL_GSSWXX::Invalid)
        focusField(m_work.focus());
    if (outcome == SWGL_GSSWXX::Reloaded)
        fillControls();
    if (outcome == SWGL_GSSWXX::Saved) {
        m_closing = true;
        done(QDialog::Rejected);
    }
}

// A close already decided by prepare or confirm goes through at once. Otherwise mayClose decides:
// a view card closes straight away, any other card only after Yes. m_closing is then set so that a
// second reject does not ask again.
void TSWGL_GSSWXX::reject()
{
    if (m_closing || m_work.mayClose(this)) {
        m_closing = true;
        QDialog::reject();
    }
}
