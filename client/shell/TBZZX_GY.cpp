/*
 * Builds the about box once and fills its identity lines each time it is shown. The constructor
 * lays out a fixed 381 x 260 white dialog holding the title, the fax and hotline lines, the web,
 * mail and chat lines taken from the settings, and the version and number lines. MingCheng, BanBen
 * and BianHao are public fields that only showEvent reads, so a caller sets them after
 * construction and before exec. A left-button release on one of the three link lines reaches
 * eventFilter, which passes it to that line's click slot, and the slot opens the full link through
 * Launcher.
 */
#include "client/shell/TBZZX_GY.h"

#include "common/desktop/Launcher.h"
#include "qvsettings.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace qv {

namespace {

// The text cannot be selected or followed as a link, so any reaction to a click comes from the
// dialog's event filter.
QLabel *line(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

QString withoutScheme(const QString &link)
{
    const qsizetype colon = link.indexOf(QLatin1Char(':'));
    const QString rest = colon < 0 ? link : link.mid(colon + 1);
    return rest.startsWith(QLatin1String("//")) ? rest.mid(2) : rest;
}

} // namespace

// A dialog border: title, close box, nothing to resize or maximise.
TBZZX_GY::TBZZX_GY(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("BZZX_GY"));
    setWindowTitle(QStringLiteral("关于"));
    setFixedSize(381, 260);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    m_title = line(QString(), this);
    QFont big = m_title->font();
    big.setPointSize(big.pointSize() + 8);
    big.setBold(true);
    m_title->setFont(big);
    m_title->setStyleSheet(QStringLiteral("color: #d00000;"));

    m_web = line(QStringLiteral("网址：") + withoutScheme(QString::fromUtf8(settings::SupplierWebsite)), this);
    m_mail = line(QStringLiteral("E-mail：") + withoutScheme(QString::fromUtf8(settings::SupplierMail)), this);
    m_chat = line(QStringLiteral("QQ：") + QString::fromUtf8(settings::SupplierQQ), this);
    for (QLabel *link : {m_web, m_mail, m_chat}) {
        link->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
        link->setCursor(Qt::PointingHandCursor);
        link->installEventFilter(this);
    }
    m_version = line(QString(), this);
    m_number = line(QString(), this);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    layout->addWidget(line(QStringLiteral("传真：") + QString::fromUtf8(settings::SupplierFax), this));
    layout->addWidget(line(QStringLiteral("热线：") + QString::fromUtf8(settings::ServicePhone), this));
    layout->addWidget(m_web);
    layout->addWidget(m_mail);
    layout->addWidget(m_chat);
    layout->addStretch();
    layout->addWidget(m_version);
    layout->addWidget(m_number);
}

void TBZZX_GY::showEvent(QShowEvent *event)
{
    m_title->setText(MingCheng);
    // "版本：" once, also when the version setting carries it already.
    const QString versionLead = QStringLiteral("版本：");
    m_version->setText(BanBen.startsWith(versionLead) ? BanBen : versionLead + BanBen);
    m_number->setText(QStringLiteral("编号：") + BianHao);
    QDialog::showEvent(event);
}

bool TBZZX_GY::eventFilter(QObject *watched, QEvent *event)
{
    // Only a left-button release counts as a click. The event is not marked handled here, so the
    // base filter's answer decides what happens to it next.
    if (event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (watched == m_web)
            Label8Click();
        else if (watched == m_mail)
            Label9Click();
        else if (watched == m_chat)
            Label10Click();
    }
    return QDialog::eventFilter(watched, event);
}

// The label shows the address without its scheme, but the full setting is what gets opened.
void TBZZX_GY::Label8Click() { Launcher::openLink(QString::fromUtf8(settings::SupplierWebsite), this); }

void TBZZX_GY::Label9Click() { Launcher::openLink(QString::fromUtf8(settings::SupplierMail), this); }

// The chat line shows SupplierQQ but opens the separate SupplierChat setting.
void TBZZX_GY::Label10Click() { Launcher::openLink(QString::fromUtf8(settings::SupplierChat), this); }

} // namespace qv
