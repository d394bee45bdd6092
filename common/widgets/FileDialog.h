#pragma once

// The suite's file dialog: always Qt's own (a desktop's dialog may speak another language),
// with Chinese in every column: folder and drive types through the translations, modification
// dates in the program's Chinese locale instead of the machine's. The Prompter's real backend
// makes its dialogs here and shows them as it shows every box.
//
//     QFileDialog *dialog = qv::makeFileDialog(owner, qv::FileDialogKind::Save, caption, dir, filter);

#include <QString>

class QFileDialog;
class QWidget;

namespace qv {

enum class FileDialogKind { Open, Save };

// The dialog, not yet shown: the caller owns it (tests look at it).
QFileDialog *makeFileDialog(QWidget *parent, FileDialogKind kind, const QString &caption, const QString &directory,
                            const QString &filter);

} // namespace qv
