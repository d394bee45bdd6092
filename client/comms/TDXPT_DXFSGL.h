#pragma once

// The SMS log window "短信发送管理": a thin screen over SmsLogController.

#include "client/comms/SmsLogController.h"
#include "common/desktop/LoginContext.h"

#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QPlainTextEdit;
class QTabWidget;
class QToolBar;
class QToolButton;

namespace qv {

class LinkClient;
class MasterListView;
class SmsQueryPage;

class TDXPT_DXFSGL : public QWidget, public LoginFields {
    Q_OBJECT

public:
    explicit TDXPT_DXFSGL(LinkClient &link, QWidget *parent = nullptr);

    SmsLogController &work() { return *m_work; }

    // The controls, named as the window has always named them.
    MasterListView *ListView1;
    QPlainTextEdit *Memo1;
    SmsQueryPage *queryPage() const { return m_query; }
    QTabWidget *PageControl1;   // left
    QTabWidget *PageControl2;   // bottom
    QToolBar *ToolBar1;
    QAction *actGengXin, *actDuanXin, *actTongXin, *actShanChu, *actDaoChu, *actDaYin, *actTuiChu;

protected:
    void showEvent(QShowEvent *event) override;
    void loginChanged() override;

private:
    void run(const std::function<void()> &action);
    void showList();

    std::unique_ptr<SmsLogController> m_work;
    SmsQueryPage *m_query;
    bool m_shown = false;
};

} // namespace qv
