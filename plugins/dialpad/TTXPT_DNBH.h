#pragma once

#include "TXPT_DNBH.h"

#include "plugins/protocol/PluginWindow.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// "电脑拨号": keypad, number box, dial and the quick affair note. Its work is TXPT_DNBH.
class TTXPT_DNBH : public qv::PluginWindow {
    Q_OBJECT

public:
    TTXPT_DNBH();

protected:
    void prepare() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void keyPressed(const QString &key);

    TXPT_DNBH m_work;
    QLineEdit *m_haoMa;
    QComboBox *m_leiBie;
    QPlainTextEdit *m_neiRong;
};
