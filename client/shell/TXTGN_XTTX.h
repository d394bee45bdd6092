#pragma once

// The reminder pop-up: a borderless window in the lower right corner of the screen that shows
// one reminded affair; "查看" opens it in the affair card, "关闭" hides the pop-up (and shows
// the next reminder waiting, if any). The background can be dragged.

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace qv {

struct AffairRecord;

class TXTGN_XTTX : public QWidget {
    Q_OBJECT
public:
    static inline const QString AffairKind = QStringLiteral("事务信息");
    static inline const QString NoAffairText = QStringLiteral("当前事务不存在或已处理");

    explicit TXTGN_XTTX(QWidget *parent = nullptr);

    QString BeanHao;          // affair number C_SWBH of the reminded affair
    QString LeiBie;           // "事务信息" for an affair
    QString Port;
    QString IP;
    QString Var_BanBen;
    QString Var_CaoZuoYuanID; // the logged-in operator, handed to the card

    // Fills the pop-up with the affair and shows it in the corner.
    void showAffair(const AffairRecord &affair);

    QPushButton *SpeedButton1() const { return m_view; }  // 查看
    QPushButton *SpeedButton2() const { return m_close; } // 关闭
    QLineEdit *Edit1() const { return m_name; }
    QLineEdit *Edit2() const { return m_way; }
    QPlainTextEdit *Memo1() const { return m_cause; }
    QString label(int index) const;

    // "关闭" asks for the next reminder waiting; answer false when there is none.
    void setNextReminder(std::function<bool()> next) { m_next = std::move(next); }

public slots:
    void SpeedButton1Click();
    void SpeedButton2Click();
    void CL_SWXX();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPushButton *m_view;
    QPushButton *m_close;
    QLabel *m_labels[3];
    QLineEdit *m_name;
    QLineEdit *m_way;
    QPlainTextEdit *m_cause;
    std::function<bool()> m_next;
};

} // namespace qv
