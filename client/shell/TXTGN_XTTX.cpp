/*
 * Shows one reminded affair in a fixed 435×262 frameless, stay-on-top pop-up with a title row, two
 * link-style buttons and three read-only fields. showAffair fills the fields, stores the affair
 * number in BeanHao, marks LeiBie as the affair kind and places the pop-up in the corner. "查看"
 * acts only for that kind and goes through CL_SWXX, which hands the affair number to the
 * affair-info plug-in. The plug-in also gets Port, IP and Var_CaoZuoYuanID, which callers must set
 * first. "关闭" hides the pop-up and then calls the next-reminder callback, if one is set.
 */
#include "client/shell/TXTGN_XTTX.h"

#include "common/rules/AffairRecord.h"
#include "common/widgets/CornerPlacement.h"
#include "common/widgets/Prompter.h"
#include "common/widgets/WindowDrag.h"
#include "common/desktop/PluginCaller.h"
#include "qvsettings.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

TXTGN_XTTX::TXTGN_XTTX(QWidget *parent) : QWidget(parent, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint)
{
    dragWindowBy(this);
    setObjectName(QStringLiteral("XTGN_XTTX"));
    setWindowTitle(QStringLiteral("信息提示"));
    setFixedSize(435, 262);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 8, 12, 12);
    outer->setSpacing(6);

    auto *top = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("事务提示"), this);
    title->setObjectName(QStringLiteral("Label4"));
    QFont big = title->font();
    big.setPointSize(16);
    big.setBold(true);
    title->setFont(big);
    title->setStyleSheet(QStringLiteral("color: white;"));
    // Clicks on the title drag the pop-up as the background does.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    top->addWidget(title);
    top->addStretch();
    m_view = new QPushButton(QStringLiteral("查看"), this);
    m_close = new QPushButton(QStringLiteral("关闭"), this);
    // Both buttons share a flat white look so they read as links on the painted blue band.
    for (QPushButton *b : {m_view, m_close}) {
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton { color: white; font-weight: bold; padding: 2px 8px; }"
                                        "QPushButton:hover { text-decoration: underline; }"));
        top->addWidget(b);
    }
    outer->addLayout(top);

    auto *group = new QGroupBox(this);
    group->setStyleSheet(QStringLiteral("QGroupBox { background: rgba(255,255,255,230); border: 1px solid #7da2ce;"
                                        " border-radius: 4px; }"));
    auto *grid = new QGridLayout(group);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setVerticalSpacing(6);
    const QString captions[3] = {QStringLiteral("事务名称："), QStringLiteral("联系方式："), QStringLiteral("事务事由：")};
    for (int i = 0; i < 3; ++i) {
        m_labels[i] = new QLabel(captions[i], group);
        // The third caption aligns to the top because its editor is a multi-line memo rather than
        // a one-line field.
        grid->addWidget(m_labels[i], i, 0, i == 2 ? Qt::AlignTop : Qt::AlignVCenter);
    }
    m_name = new QLineEdit(group);
    m_way = new QLineEdit(group);
    m_cause = new QPlainTextEdit(group);
    for (QLineEdit *e : {m_name, m_way})
        e->setReadOnly(true);
    m_cause->setReadOnly(true);
    grid->addWidget(m_name, 0, 1);
    grid->addWidget(m_way, 1, 1);
    grid->addWidget(m_cause, 2, 1);
    // Row 2 takes all spare height, so the cause memo grows while the two line edits keep their
    // natural height.
    grid->setRowStretch(2, 1);
    outer->addWidget(group, 1);

    connect(m_view, &QPushButton::clicked, this, &TXTGN_XTTX::SpeedButton1Click);
    connect(m_close, &QPushButton::clicked, this, &TXTGN_XTTX::SpeedButton2Click);
}

// Out-of-range indexes give an empty string instead of touching the array, e.g. label(3) returns
// "".
QString TXTGN_XTTX::label(int index) const { return index >= 0 && index < 3 ? m_labels[index]->text() : QString(); }

void TXTGN_XTTX::showAffair(const AffairRecord &affair)
{
    // LeiBie is what SpeedButton1Click checks, so setting it here is what enables "查看" for this
    // affair.
    LeiBie = AffairKind;
    BeanHao = affair.C_SWBH;
    // The title and captions are set anew on each call, replacing the constructor's "信息提示" title.
    setWindowTitle(QStringLiteral("公司事务信息"));
    m_labels[0]->setText(QStringLiteral("事务名称："));
    m_labels[1]->setText(QStringLiteral("联系方式："));
    m_labels[2]->setText(QStringLiteral("事务事由："));
    m_name->setText(affair.C_SWMC);
    m_way->setText(affair.C_SWFS);
    m_cause->setPlainText(affair.C_SY);
    show();
    // Placing again after show() matters when the pop-up is already visible: show() then triggers
    // no showEvent, so a second affair would otherwise keep the old position. raise() likewise
    // brings an already visible pop-up back on top.
    placeInCorner(this);
    raise();
}

void TXTGN_XTTX::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Every show re-runs the corner placement, including a show after "关闭" hid the pop-up.
    placeInCorner(this);
}

void TXTGN_XTTX::paintEvent(QPaintEvent *)
{
    // The background picture: a blue band with a lighter sheen.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The vertical gradient runs from dark blue at the top to pale blue at the bottom. At the
    // fixed height of 262, the 0.25 stop falls at about y 65.
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0.0, QColor(0x2a, 0x6c, 0xc0));
    g.setColorAt(0.25, QColor(0x4b, 0x8f, 0xdc));
    g.setColorAt(1.0, QColor(0xd6, 0xe6, 0xf7));
    p.fillRect(rect(), g);
    QPainterPath sheen;
    sheen.moveTo(0, 0);
    sheen.lineTo(width(), 0);
    sheen.lineTo(width(), 18);
    // The sheen covers the top edge, runs down the right side to y 18 and curves back to the left
    // edge at y 34. It is filled with white at alpha 40.
    sheen.cubicTo(width() * 0.6, 46, width() * 0.3, 10, 0, 34);
    sheen.closeSubpath();
    p.fillPath(sheen, QColor(255, 255, 255, 40));
    p.setPen(QColor(0x1d, 0x4f, 0x91));
    // Shrinking the rectangle by one pixel keeps the 1-px border inside the widget on the right
    // and bottom.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TXTGN_XTTX::SpeedButton1Click()
{
    // Any other LeiBie value makes "查看" do nothing.
    if (LeiBie == AffairKind)
        CL_SWXX();
}

void TXTGN_XTTX::SpeedButton2Click()
{
    hide();
    // The callback's bool result is not used here. The pop-up is already hidden before the
    // callback runs.
    if (m_next)
        m_next();
}

void TXTGN_XTTX::CL_SWXX()
{
    // An empty affair number means there is nothing to open, so the user gets a warning and no
    // plug-in call is made.
    if (BeanHao.isEmpty()) {
        Prompter::show(NoAffairText, QStringLiteral("您好"), Prompter::Warning, QMessageBox::Ok, QMessageBox::NoButton, this);
        return;
    }
    PluginArgs args;
    args.Port = Port;
    args.IP = IP;
    args.CaoZuoYuanID = Var_CaoZuoYuanID;
    args.MoKuaiID = QString::fromUtf8(settings::TokenAffairInfo);
    args.GongNeng = QStringLiteral("0");
    args.YinYong = QStringLiteral("公司事务");
    // The affair number goes into both ShuJuID and LinShi. GongNeng "0" and YinYong "公司事务" are
    // fixed for this call.
    args.ShuJuID = BeanHao;
    args.LinShi = BeanHao;
    callPlugin(Plugins::AffairInfo, args, FlagReset::None);
}

} // namespace qv
