/*
 * Declares the customer picker window. m_link is declared before m_work, and members are built in
 * declaration order, so the link already exists when m_work binds its reference to it.
 */
#pragma once

#include "KHZL_KHZLXZ.h"

#include "common/data/LinkClient.h"
#include "plugins/protocol/PluginWindow.h"

class QPushButton;
class QTreeWidget;
namespace qv {
class MasterListSearchBox;
class MasterListView;
}

// The customer picker (custpick); its work is KHZL_KHZLXZ.
class TKHZL_KHZLXZ : public qv::PluginWindow {
    Q_OBJECT

public:
    TKHZL_KHZLXZ();

    void BtnXuanZeClick();

protected:
    void prepare() override;

private:
    void search();
    void callCard(const QString &gongNeng);

    qv::LinkClient m_link; // its own connection
    KHZL_KHZLXZ m_work{m_link};
    QString m_id;
    QString m_number;

    QPushButton *m_modify;
    QPushButton *m_detail;
    QPushButton *m_choose;
    qv::MasterListSearchBox *m_search;
    QTreeWidget *m_tree;
    qv::MasterListView *m_list;
};
