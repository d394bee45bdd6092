#pragma once

// The work of the customer picker: customers of a category or of a text search, the choice
// answered through the return flag, and the customer card opened from the list.

#include "common/data/LinkClient.h"
#include "common/desktop/PluginCaller.h"

#include <QString>

class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
namespace qv {
class MasterListModel;
}

class KHZL_KHZLXZ {
public:
    static inline const QString Caption = QStringLiteral("您好");

    explicit KHZL_KHZLXZ(qv::LinkClient &link) : m_link(link) {}
    void setOperator(const QString &id) { m_operator = id; }

    // The category tree, when the table has rows; answers whether it was built.
    bool buildTree(QTreeWidget *tree, QWidget *parent = nullptr);
    // The customers of the node's category row (exact category only); a node that matches no
    // row lists the customers without a category.
    void listCategory(const QTreeWidgetItem *node, qv::MasterListModel &list);
    // The customers whose twelve fields, joined, contain the text as typed. An empty text is
    // refused with a message; answers whether it searched. A list whose answer is refused is
    // left empty (MasterListModel::fetch) and the error goes on to the caller.
    bool search(const QString &typed, qv::MasterListModel &list);

    enum class Choice { NoSelection, Declined, Gone, Chosen };
    // 选择: the customer is read again by ID; a customer deleted meanwhile is reported and no
    // answer is written. The answer goes only into an existing settings file.
    Choice choose(const QString &id);

    // Rights of the picker's card buttons (1, 2, 4), refusal shown.
    bool allows(const QString &code);

    // The card call of 添加 ("1"), 修改 ("2") and 详细 ("0").
    static qv::PluginArgs cardArgs(const QString &gongNeng, const QString &port, const QString &ip,
                                   const QString &operatorId, const QString &number, const QString &id);

private:
    void fill(const QString &sql, const QVariantList &params, qv::MasterListModel &list);

    qv::LinkClient &m_link;
    QString m_operator;
};
