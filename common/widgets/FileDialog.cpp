/*
 * Builds a non-native QFileDialog set to open or save mode. Its file list goes through a proxy
 * that formats the modification date column in the application's default QLocale.
 */
#include "common/widgets/FileDialog.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>


namespace qv {

namespace {

// QFileSystemModel writes dates with the machine's locale; the suite's is Chinese.
class ChineseDates : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        // Other roles and columns pass through unchanged, as does everything when the source is
        // not a QFileSystemModel.
        if (role == Qt::DisplayRole && index.column() == DateColumn) {
            if (auto *files = qobject_cast<QFileSystemModel *>(sourceModel()))
                return QLocale().toString(files->lastModified(mapToSource(index)), QLocale::ShortFormat);
        }
        return QIdentityProxyModel::data(index, role);
    }

private:
    static constexpr int DateColumn = 3;
};

} // namespace

QFileDialog *makeFileDialog(QWidget *parent, FileDialogKind kind, const QString &caption, const QString &directory,
                            const QString &filter)
{
    auto *dialog = new QFileDialog(parent, caption, directory, filter);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setProxyModel(new ChineseDates(dialog));
    // Save accepts a name that need not exist, while Open allows exactly one existing file.
    if (kind == FileDialogKind::Save) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
    }
    return dialog;
}

} // namespace qv
