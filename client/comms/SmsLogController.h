#pragma once

// The work of the SMS log window "短信发送管理" (TDXPT_DXFSGL), without a screen: the list of
// the send log, its filters, and the commands with their rights codes. The widget only wires
// its controls here; tests drive this class directly.
//
//   SmsLogController work(link);
//   work.Var_CaoZuoYuanID = operatorId;
//   work.CL_DaKaiSQL();                       // all rows, "系统提示：公司共发送 n 条短信。"
//   work.selectRow(0);                        // DianHua and the content box follow
//   work.deleteTicked();

#include "common/rules/MasterList.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

namespace qv {

class LinkClient;
struct PluginArgs;

class SmsLogController {
public:
    static inline const QString Caption = QStringLiteral("短信发送管理");
    static inline const QString TableName = QStringLiteral("DXPT_DuanXinFaSongQingKugng_SJB");
    // The listed fields, in list order.
    static const QStringList &fields();
    static const QStringList &headings();

    // list: the window's list model (not owned); without one the controller keeps its own.
    explicit SmsLogController(LinkClient &link, MasterListModel *list = nullptr);

    // Login fields handed on by the main window.
    QString Var_BanBen, Port, IP, Var_CaoZuoYuanID;

    MasterListModel &list() { return *m_list; }
    // The count line: the listing's sentence counting the rows listed.
    QString statusText() const;
    QString DianHua;       // the selected row's number, trimmed
    QString contentText;   // the content box: the selected row's text, trimmed

    // Where to stage prints and look for the print program (tests); empty: beside the program.
    QString stagingPath;
    QString printProgramDir;
    QWidget *parentWidget = nullptr;

    // Where a refused filter puts the focus.
    enum class Focus { None, StartPicker, SearchBox };

    void CL_DaKaiSQL();                 // load all rows ("更新")
    void selectRow(int row);            // -1: none
    void dayClicked(const QDate &day);
    Focus rangeQuery(const QDate &start, const QDate &end);
    Focus textSearch(const QString &text, bool fuzzy);

    void sendSms();        // "短信", code 1
    void dial();           // "通信", code 2
    void deleteTicked();   // "删除", code 3
    void exportTicked();   // "导出", code 4
    void printTicked();    // "打印", code 5

    // The arguments of the window's last plug-in call; they last as long as the program.
    static PluginArgs &lastCall();
    static QString &FanHui();

private:
    bool allowed(const QString &code);
    void fill(const QString &sql, const QVariantList &params, CountSentence sentence);

    LinkClient &m_link;
    std::unique_ptr<MasterListModel> m_ownList;
    MasterListModel *m_list;
    // The listing in force: its statement and count sentence.
    struct Listing {
        QString sql;
        QVariantList params;
        CountSentence sentence;
    } m_listing;
};

} // namespace qv
