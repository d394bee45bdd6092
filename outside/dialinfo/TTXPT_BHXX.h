#pragma once

#include "TXPT_BHXX.h"

#include "plugins/protocol/PluginWindow.h"

class QLabel;

// The window of dialinfo; its work is TXPT_BHXX.
class TTXPT_BHXX : public qv::PluginWindow {
    Q_OBJECT

public:
    TTXPT_BHXX();

protected:
    void prepare() override;

private:
    TXPT_BHXX m_work;
    QLabel *m_haoMa;
    QLabel *m_zhuangTai;
};
