#pragma once

// The about box: the product's identity texts and the supplier's contact lines; the web,
// mail and chat lines open their links. Made when "关于" is pressed, shown modally, freed.

#include <QDialog>

class QLabel;

namespace qv {

class TBZZX_GY : public QDialog {
    Q_OBJECT
public:
    explicit TBZZX_GY(QWidget *parent = nullptr);

    QString MingCheng;
    QString BanBen;
    QString BianHao;

    QLabel *titleLabel() const { return m_title; }
    QLabel *versionLabel() const { return m_version; }
    QLabel *numberLabel() const { return m_number; }
    QLabel *Label8() const { return m_web; }
    QLabel *Label9() const { return m_mail; }
    QLabel *Label10() const { return m_chat; }

public slots:
    void Label8Click();  // web page
    void Label9Click();  // mail
    void Label10Click(); // chat

protected:
    void showEvent(QShowEvent *event) override; // FormShow: the identity texts
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *m_title;
    QLabel *m_version;
    QLabel *m_number;
    QLabel *m_web;
    QLabel *m_mail;
    QLabel *m_chat;
};

} // namespace qv
