#pragma once

#include "KHZL_KHXXZL.h"

#include "common/widgets/ContactWayEdits.h"
#include "common/data/LinkClient.h"
#include "plugins/protocol/PluginWindow.h"

#include <QByteArray>
#include <QStringList>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;
class QWidget;
namespace qv {
class MasterListView;
class EnterMovesFocus;
}

// The customer card (custcard); its work is KHZL_KHXXZL.
class TKHZL_KHXXZL : public qv::PluginWindow {
    Q_OBJECT

public:
    TKHZL_KHXXZL();

    // 确定 and 关闭 (tests press them as a user would).
    void BtnQueDingClick();
    void reject() override;

    KHZL_KHXXZL &work() { return m_work; }

protected:
    void prepare() override;
    void closing(int result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *makeDetailTab();
    QWidget *makeExtraTab();
    QFrame *makeTreePanel(const QString &name, QTreeWidget **tree);
    QFrame *makeAddressPanel();
    void display(const KHZL_KHXXZL::Record &r);
    void showPhoto();
    KHZL_KHXXZL::Record typed() const;
    void setFieldsEnabled(bool enabled);
    void prepareNewCard();
    void closeNow();
    // What the user has put into the card: its texts and an imported photo.
    struct Input {
        QStringList texts;
        std::optional<QByteArray> photo;
        bool operator==(const Input &) const = default;
    };
    Input input() const;
    bool holdsUnsavedInput() const;

    void openCategoryPicker();
    void chooseCategory();
    void openRegionPicker();
    void chooseRegion();
    void writeAddress();
    void importPhoto();

    void tabChanged(int index);
    void reloadExtra();
    void searchExtra();
    void callExtra(const QString &gongNeng);
    void deleteExtra();

    qv::LinkClient m_link; // its own connection
    KHZL_KHXXZL m_work{m_link};
    QString m_categoryId;
    // The category of the node the picker shows as current: the card's own changes only on
    // 选择, so that 放弃 leaves the card as it was.
    QString m_pickedCategoryId;
    QString m_regionId;
    std::optional<QByteArray> m_newPhoto;
    QByteArray m_shownPhoto;
    std::optional<Input> m_savedInput; // the card as it stood after its last saved add
    bool m_closeAfterPress = false;
    bool m_closingNow = false;

    QTabWidget *m_tabs;
    QWidget *m_fieldGroup;
    QLineEdit *m_number;
    QLineEdit *m_category;
    QPushButton *m_categoryButton;
    QLineEdit *m_name;
    QComboBox *m_surname;
    QComboBox *m_honorific;
    qv::ContactWayEdits m_ways;
    QLineEdit *m_region;
    QPushButton *m_regionButton;
    QLineEdit *m_postcode;
    QLineEdit *m_address;
    QPushButton *m_addressButton;
    QPlainTextEdit *m_remark;
    QLineEdit *m_points;
    QLineEdit *m_prepaid;
    QDateEdit *m_created;
    QLabel *m_photo;
    QPushButton *m_photoButton;
    QCheckBox *m_continuous;
    QPushButton *m_ok;
    QPushButton *m_close;

    QFrame *m_categoryPanel;
    QTreeWidget *m_categoryTree;
    QFrame *m_regionPanel;
    QTreeWidget *m_regionTree;
    QFrame *m_addressPanel;
    QComboBox *m_addrNumber;
    QRadioButton *m_addrDong;
    QComboBox *m_addrUnit;
    QLineEdit *m_addrFree;
    QComboBox *m_addrSuffix;

    QComboBox *m_extraSearch;
    QPushButton *m_extraAdd;
    QPushButton *m_extraModify;
    QPushButton *m_extraDelete;
    QPushButton *m_extraDetail;
    qv::MasterListView *m_extraList;
    QLabel *m_extraStatus;
    QString m_extraRowId;
    qv::EnterMovesFocus *m_enter;
};
