#pragma once

// The exit dialog: stay ("放弃退出"), back up and leave ("备份退出"), or leave ("直接退出").
// Made when "关闭系统" is pressed, shown modally, freed afterwards. It draws its own caption:
// a border without any border icons, whatever the window manager.

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

namespace qv {

class TFXTMK_XTTC : public QDialog {
    Q_OBJECT
public:
    enum Result { Stay = QDialog::Rejected, Leave = QDialog::Accepted };
    // Answers true when the backup was made and the client may end.
    using Backup = std::function<bool()>;

    explicit TFXTMK_XTTC(QWidget *parent = nullptr);

    void setQuestion(const QString &text);
    QString question() const;
    // What "备份退出" runs; without one the button does nothing.
    void setBackup(Backup backup) { m_backup = std::move(backup); }

    QPushButton *button(const QString &caption) const;
    // Everything under the drawn caption.
    QWidget *clientArea() const;

public slots:
    void SpeedButton1Click(); // 放弃退出
    void SpeedButton2Click(); // 备份退出
    void SpeedButton3Click(); // 直接退出

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_question;
    QPushButton *m_stay;
    QPushButton *m_backupButton;
    QPushButton *m_leave;
    Backup m_backup;
};

} // namespace qv
