#pragma once

// The bulk-SMS window "客户群发平台": a thin screen over BulkSmsController, with the account
// page fed by SmsBalancePoll.

#include "client/comms/BulkSmsController.h"
#include "common/desktop/LoginContext.h"

#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QToolBar;
class QToolButton;
class QTreeWidget;

namespace qv {

class FoldStrip;
class LinkClient;
class MasterListView;
class SmsBalancePoll;
class SmsQueryPage;

class TDXPT_KHQFPT : public QWidget, public LoginFields {
    Q_OBJECT

public:
    explicit TDXPT_KHQFPT(LinkClient &link, QWidget *parent = nullptr);
    ~TDXPT_KHQFPT() override;

    BulkSmsController &work() { return *m_work; }
    SmsBalancePoll *poll() const { return m_poll; }

    QTabWidget *PageControl1;     // 账户, 查询, 客户类别, 客户区域
    QLabel *ZhangHu[4];           // the four account lines
    QPushButton *BtnGengXinZhangHu;
    SmsQueryPage *queryPage() const { return m_query; } // 查询
    QTreeWidget *TreeView1; // 客户类别
    QTreeWidget *TreeView2; // 客户区域
    QTreeWidget *TreeView3; // 短信预设内容
    QToolBar *ToolBar1;
    QAction *actGengXin, *actDanFa, *actQunFa, *actXiuGai, *actXiangXi, *actDianHua, *actChuanZhen, *actShouJi,
        *actDaoChu, *actDaYin, *actTuiChu;
    QToolButton *BtnTongXin;
    MasterListView *ListView1; // customers
    MasterListView *ListView3; // self-defined rows
    QTabWidget *PageControl2;  // 短信发送管理
    QPlainTextEdit *Memo1;     // recipients
    QPlainTextEdit *Memo2;     // content
    QPushButton *BtnLinShiBaoCun, *BtnZiXieNeiRong, *BtnFaSong;
    QCheckBox *CheckBox1; // 添加公司信息
    QCheckBox *CheckBox2; // 添加联系方式
    QStatusBar *StatusBar1;

protected:
    void showEvent(QShowEvent *event) override;
    void loginChanged() override;

private:
    void run(const std::function<void()> &action);
    void takeBoxes();  // the boxes into the work
    void showWork();   // the work into the boxes
    void customerSelected(int row);

    std::unique_ptr<BulkSmsController> m_work;
    SmsBalancePoll *m_poll;
    SmsQueryPage *m_query;
    FoldStrip *m_extrasStrip;
    LinkClient &m_link;
    bool m_shown = false;
    bool m_showing = false;
};

} // namespace qv
