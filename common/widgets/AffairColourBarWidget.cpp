/*
 * Shows a row of three colour swatches, a day-count field and a checkbox, all editing a private
 * copy of an AffairColourBar. Every edit funnels into takeFields(), which re-reads the field and
 * the checkbox, refreshes the overdue swatch's tooltip and emits the whole bar. pickColour() edits
 * one of the three colours through a member pointer, so a single routine serves every swatch.
 */
#include "common/widgets/AffairColourBarWidget.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QToolButton>

namespace qv {

namespace {

QToolButton *swatch(const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setToolTip(tip);
    return button;
}

void paintSwatch(QToolButton *button, const QColor &colour)
{
    // A 28×14 pixmap filled with the colour serves as the button's icon.
    QPixmap pix(28, 14);
    pix.fill(colour);
    button->setIcon(QIcon(pix));
    button->setIconSize(pix.size());
}

} // namespace

AffairColourBarWidget::AffairColourBarWidget(const AffairColourBar &start, QWidget *parent)
    : QWidget(parent),
      m_bar(start),
      m_doneColour(swatch(QStringLiteral("完成处理颜色"), this)),
      m_waitColour(swatch(QStringLiteral("等待处理颜色"), this)),
      m_overdueColour(swatch(overdueColourHint(start.days), this)),
      m_days(new QLineEdit(QString::number(start.days), this)),
      m_orMore(new QCheckBox(QStringLiteral("大于等于"), this))
{
    m_days->setObjectName(QStringLiteral("Edit_TS"));
    m_days->setFixedWidth(48);
    // The pattern accepts "", "-" and up to six digits with an optional minus, so the in-between
    // states of typing are allowed.
    m_days->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]{0,6}")), m_days));
    m_orMore->setChecked(start.orMore);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 2);
    row->addWidget(new QLabel(QStringLiteral("完成处理颜色"), this));
    row->addWidget(m_doneColour);
    row->addSpacing(12);
    row->addWidget(new QLabel(QStringLiteral("等待处理颜色"), this));
    row->addWidget(m_waitColour);
    row->addSpacing(12);
    row->addWidget(new QLabel(QStringLiteral("未处理天数颜色"), this));
    row->addWidget(m_days);
    row->addWidget(m_overdueColour);
    row->addWidget(m_orMore);
    row->addStretch();
    // The swatches start from the colours passed in, not from the button defaults.
    paintSwatch(m_doneColour, m_bar.done);
    paintSwatch(m_waitColour, m_bar.waiting);
    paintSwatch(m_overdueColour, m_bar.overdue);

    connect(m_doneColour, &QToolButton::clicked, this, [this] { pickColour(m_doneColour, &AffairColourBar::done); });
    connect(m_waitColour, &QToolButton::clicked, this, [this] { pickColour(m_waitColour, &AffairColourBar::waiting); });
    connect(m_overdueColour, &QToolButton::clicked, this,
            [this] { pickColour(m_overdueColour, &AffairColourBar::overdue); });
    // textChanged fires on every keystroke, so changed is emitted while the user types, with an
    // empty or "-" field read as 1.
    connect(m_days, &QLineEdit::textChanged, this, &AffairColourBarWidget::takeFields);
    connect(m_days, &QLineEdit::editingFinished, this, [this] {
        if (m_days->text().isEmpty() || m_days->text() == QStringLiteral("-"))
            m_days->setText(QStringLiteral("1"));
    });
    connect(m_orMore, &QCheckBox::toggled, this, &AffairColourBarWidget::takeFields);
}

void AffairColourBarWidget::pickColour(QToolButton *button, QColor AffairColourBar::*colour)
{
    // The dialog opens on the current colour; Cancel returns an invalid colour, and the bar then
    // stays as it was.
    const QColor chosen = QColorDialog::getColor(m_bar.*colour, this);
    if (!chosen.isValid())
        return;
    m_bar.*colour = chosen;
    paintSwatch(button, chosen);
    takeFields();
}

void AffairColourBarWidget::takeFields()
{
    bool ok = false;
    const int days = m_days->text().toInt(&ok);
    // "-" or "" fails toInt() and becomes 1; "-3" parses and is kept as −3.
    m_bar.days = ok ? days : 1;
    m_bar.orMore = m_orMore->isChecked();
    m_overdueColour->setToolTip(overdueColourHint(m_bar.days));
    emit changed(m_bar);
}

} // namespace qv
