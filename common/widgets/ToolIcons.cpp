/*
 * Maps each ToolIcon to a picture: most come from the application style's standard icons, while
 * Add and Search are painted here on transparent 32-pixel pixmaps. makeToolAction and makeToolBar
 * build on toolIcon so that every window's commands and tool bars share one look.
 */
#include "common/widgets/ToolIcons.h"

#include <QAction>
#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QToolBar>

namespace qv {

namespace {

// The style has no "add" picture: a green plus, drawn here.
QIcon plusIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x1e, 0x7d, 0x32), 2));
    p.setBrush(QColor(0x43, 0xa0, 0x47));
    // Twelve corners trace a plus whose arms are 8 pixels wide and reach from 4 to 28 on both
    // axes, centred in the 32-pixel square.
    const QPolygonF plus{{12, 4}, {20, 4}, {20, 12}, {28, 12}, {28, 20}, {20, 20},
                         {20, 28}, {12, 28}, {12, 20}, {4, 20},  {4, 12},  {12, 12}};
    p.drawPolygon(plus);
    return QIcon(pixmap);
}

// Nor a "search" one: a magnifying glass, drawn here.
QIcon magnifierIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x5d, 0x40, 0x37), 5, Qt::SolidLine, Qt::RoundCap));
    // The handle is drawn before the lens, so the filled circle covers the handle's inner end.
    p.drawLine(QPointF(19, 19), QPointF(28, 28));
    p.setPen(QPen(QColor(0x1f, 0x4e, 0x8c), 3));
    p.setBrush(QColor(0xd6, 0xe8, 0xfa));
    p.drawEllipse(QPointF(13, 13), 9, 9);
    return QIcon(pixmap);
}

} // namespace

QIcon toolIcon(ToolIcon which)
{
    // The style is asked at each call, so the icons follow whatever style is in use at that
    // moment.
    QStyle *style = QApplication::style();
    switch (which) {
    case ToolIcon::Refresh: return style->standardIcon(QStyle::SP_BrowserReload);
    case ToolIcon::Add: return plusIcon();
    case ToolIcon::Modify: return style->standardIcon(QStyle::SP_FileDialogContentsView);
    case ToolIcon::Remove: return style->standardIcon(QStyle::SP_TrashIcon);
    case ToolIcon::Details: return style->standardIcon(QStyle::SP_FileDialogInfoView);
    case ToolIcon::Dial: return style->standardIcon(QStyle::SP_DialogYesButton);
    case ToolIcon::Sms: return style->standardIcon(QStyle::SP_MessageBoxInformation);
    case ToolIcon::SendOne: return style->standardIcon(QStyle::SP_ArrowForward);
    case ToolIcon::SendMany: return style->standardIcon(QStyle::SP_FileDialogListView);
    case ToolIcon::Export: return style->standardIcon(QStyle::SP_DialogSaveButton);
    case ToolIcon::Print: return style->standardIcon(QStyle::SP_FileDialogDetailedView);
    case ToolIcon::Quit: return style->standardIcon(QStyle::SP_DialogCloseButton);
    case ToolIcon::Search: return magnifierIcon();
    }
    // Reached only for a value outside the enumerators; the caller then gets a null icon.
    return {};
}

QAction *makeToolAction(ToolIcon icon, const QString &caption, const char *name, QObject *parent)
{
    // The action is owned by parent and is deleted with it.
    auto *action = new QAction(toolIcon(icon), caption, parent);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

QToolBar *makeToolBar(QWidget *parent)
{
    auto *bar = new QToolBar(parent);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // The 32-pixel drawn icons and the style's icons are both shown at 24 pixels here.
    bar->setIconSize(QSize(24, 24));
    return bar;
}

} // namespace qv
