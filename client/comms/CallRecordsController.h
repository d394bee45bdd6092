#pragma once

// The work of the call records window TDHPT_DHJL, without a screen: the list of this
// workstation's calls (Bdata.db) with its filters, the selected record, processing, deleting
// with recordings, and the hand-overs (player, customer card, dial-back, SMS, export, print).
// The widget only wires its controls here; tests drive it directly.
//
//   CallRecordsController calls(mainWindow->Bdata);
//   calls.takeLogin(context);            // the server for the customer lookup
//   calls.CL_DaKaiSQL();                 // every record, "系统提示：系统共有 n 条电话记录"
//   calls.select(row);                   // LinShiSQL, LuYinDiZhi, DianHua
//   calls.process(true, false, true, note);

#include "common/rules/CallRecords.h"
#include "common/data/LinkClient.h"
#include "common/desktop/LoginContext.h"
#include "common/rules/MasterList.h"

#include <QColor>
#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace qv {

class CallRecordsController : public QObject {
    Q_OBJECT
public:
    static inline const QString Caption = QStringLiteral("您好");

    // List columns after tick, 序号 and ID.
    enum Column {
        LuYinDiZhiColumn = MasterListModel::FirstFieldColumn, // 录音地址 (hidden)
        LaiDianHaoMaColumn,  // 来电号码
        TongHuaShiJianColumn, // 通话时间
        ZhongYaoDengJiColumn, // 重要等级
        YeWuShiXiangColumn,  // 业务事项
        ZhaiYaoColumn,       // 摘要
        TongHuaChuLiColumn,  // 通话处理
        LeiXingColumn,       // 类型
        HuiFangColumn,       // 回访
        HuiXinColumn,        // 回信
        ChuLiColumn,         // 处理
        LuYinColumn,         // 录音
        DengJiRiQiColumn,    // 登记日期
    };
    static const QStringList &headings();
    // The stored fields under the headings (the recording's path twice: hidden, then as 录音).
    static const QStringList &listFields();
    static const QStringList &exportHeadings();

    // The filter tree: group nodes and their children, in order.
    static const QVector<QPair<QString, QStringList>> &filterTree();

    // The list's rows live in `list` (a view's model), or in a model of its own.
    explicit CallRecordsController(Database &bdata, MasterListModel *list = nullptr, QObject *parent = nullptr);

    MasterListModel *list() const { return m_list; }
    LinkClient &link() { return m_link; }

    // The creator's values; the lookup connection follows the server.
    void takeLogin(const QString &port, const QString &ip, const QString &operatorId);
    QString Port, IP, Var_CaoZuoYuanID;

    // The selected record (trimmed), "" when none.
    QString LinShiSQL, LuYinDiZhi, DianHua;
    int selectedRow() const { return m_selected; }

    // The status line: the listing's sentence counting the rows listed.
    QString status() const;

    // Row text colours by call kind.
    QColor boChuColor = QColor(0x32, 0xcd, 0x32);  // 拨出电话颜色: lime green
    QColor yiJieColor;                              // 已接电话颜色: the active caption's colour
    QColor weiJieColor = QColor(Qt::red);            // 未接天电话颜色
    void setColours(const QColor &boChu, const QColor &yiJie, const QColor &weiJie);

    // Listings; each fills the list and sets the status.
    void CL_DaKaiSQL();                               // all records
    bool showNode(const QString &node);               // a child of the filter tree; false for others
    void showDay(const QDate &day);                   // the calendar
    bool showRange(const QDate &start, const QDate &end); // false (and a message) when start > end
    bool searchNumber(const QString &typed, bool exact);  // false (and a message) without text

    void select(int row); // -1: none

    void refreshSelected();                                                  // pop-up "更新"
    void process(bool callBackDone, bool replyDone, bool processed, const QString &note); // "确定"
    void deleteTicked();   // "删除"
    void deleteSelected(); // "记录删除"
    void play();           // "录音放音"
    void customerCard();   // "详细", "客户详细", double click
    void dialBack();       // "通信", "客户联系"
    void sms();            // "短信", "短信发送"
    void exportTicked();   // "导出"
    void printTicked();    // "打印"

    // Where the window's hand-overs go; tests replace them.
    std::function<void(const QString &path)> openPlayer;  // one player at a time
    QString recordingFolder;                             // defaults to RecordingFolder::path()
    QString printStagingPath;                            // "" = Data/LSsjdb.db beside the program
    QString printProgramDir;                             // "" = beside the program
    QWidget *dialogParent = nullptr;

signals:
    void statusChanged(const QString &status);
    // The selected record changed: its texts for the bottom pane (all "" without one).
    void selectionChanged(bool selected, const QString &yeWuShiXiang, const QString &zhaiYao,
                          const QString &tongHuaChuLi);
    // The ID the main window's quick affair entry reads.
    void selectedRecordChanged(const QString &id);

private:
    void listWhere(const SqlCondition &where, CountSentence sentence);
    void listWhere(const SqlCondition &where, const QString &rest);
    void applyRowStyle();
    static MasterListRow rowOf(const ResultSet &result);
    void removeRows(const QVector<int> &rows);

    CallRecordStore m_store;
    LinkClient m_link;
    MasterListModel *m_list;
    int m_selected = -1;
};

} // namespace qv
