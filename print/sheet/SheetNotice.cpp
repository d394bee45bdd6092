/*
 * Turns a layout's warnings into a notice shown before printing. The preview gets one
 * semicolon-joined sentence in a label appended to the dialog's box layout. A direct print gets a
 * yes/no box listing one warning per line. Both do nothing when the warnings list is empty.
 */
#include "print/sheet/SheetNotice.h"

#include "common/widgets/Prompter.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPrintPreviewDialog>

namespace qv::sheet {

QString noticeText(const SheetLayout &layout) { return layout.warnings.join(QLatin1Char('\n')); }

void addNoticeBar(QPrintPreviewDialog &preview, const SheetLayout &layout)
{
    // The bar is added only when the dialog's top layout is a box layout. Under any other layout
    // the preview shows no notice.
    auto *box = qobject_cast<QBoxLayout *>(preview.layout());
    if (layout.warnings.isEmpty() || !box)
        return;
    auto *bar = new QLabel(QStringLiteral("注意：这张打印单不能完整打印——%1。").arg(layout.warnings.join(QStringLiteral("；"))),
                           &preview);
    bar->setObjectName(QStringLiteral("noticeBar"));
    bar->setWordWrap(true);
    bar->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bar->setStyleSheet(QStringLiteral("QLabel { background: #fff4cc; color: #7a4b00; padding: 6px; border-top: 1px solid #e0c060; }"));
    box->addWidget(bar);
}

bool confirmPrintAsLaidOut(const SheetLayout &layout)
{
    // With nothing to warn about, no question is asked and printing goes ahead.
    if (layout.warnings.isEmpty())
        return true;
    return Prompter::askYesNo(QStringLiteral("这张打印单不能完整打印：\n%1\n\n是否仍然打印？").arg(noticeText(layout)),
                              QStringLiteral("您好"), Prompter::Warning);
}

} // namespace qv::sheet
