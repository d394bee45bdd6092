#pragma once

// Controls made with the object names that the windows' code and their tests find them by.

class QLineEdit;
class QPushButton;
class QString;
class QWidget;

namespace qv {

// A push button that Enter presses only while it has the focus.
QPushButton *namedButton(const QString &text, const char *name, QWidget *parent);

QLineEdit *namedLineEdit(const char *name, QWidget *parent);

} // namespace qv
