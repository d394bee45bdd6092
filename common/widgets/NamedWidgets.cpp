/*
 * Creates push buttons and line edits that carry a given object name, read as Latin-1.
 */
#include "common/widgets/NamedWidgets.h"

#include <QLineEdit>
#include <QPushButton>

namespace qv {

QPushButton *namedButton(const QString &text, const char *name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    // Off, so inside a dialog the button does not become the default button when it takes the
    // focus.
    button->setAutoDefault(false);
    return button;
}

QLineEdit *namedLineEdit(const char *name, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

} // namespace qv
