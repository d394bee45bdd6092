#pragma once

#include "DXPT_ZXDXFS.h"

#include "plugins/protocol/PluginWindow.h"

class QLineEdit;
class QPlainTextEdit;

// The window of websms; its work is DXPT_ZXDXFS.
class TDXPT_ZXDXFS : public qv::PluginWindow {
    Q_OBJECT

public:
    TDXPT_ZXDXFS();

protected:
    void prepare() override;

private:
    DXPT_ZXDXFS m_work;
    QLineEdit *m_shouJianRen;
    QPlainTextEdit *m_neiRong;
};
