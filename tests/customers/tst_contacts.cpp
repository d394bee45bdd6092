// The contact card loaded through the real plug-in caller, against the real data server.

#include "CustomerFixture.h"

#include "common/widgets/Prompter.h"
#include "common/rules/ReturnFlag.h"
#include "qvsettings.h"
#include "tests/support/OtherOperator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

#include <memory>

using namespace qv;
using namespace qv::test;

// Each test drives the contacts plug-in as operator 1002 through callPlugin. It first sets up a
// driver with driveWindows, then checks what the call left behind: the rows, the server's log
// rows, the prompter's texts and the return flag.
class tst_Contacts : public PluginTestCase {
    Q_OBJECT

    QString addContact(const QString &number, const QString &name)
    {
        ClientDataSet ds(*m_link);
        // Every contact gets the fixed mobile '13900000000'. That is why the "not reloaded" row of
        // modifyMeetsAnotherProcessesChange expects 13900000000 to survive.
        ds.execute(QStringLiteral("INSERT INTO KHZL_KehuLianXiRenXiangXi_SJB (C_BianHaoID, C_XingMing, I_ShouJi) "
                                  "VALUES (?, ?, '13900000000')"),
                   QVariantList{number, name});
        return value(*m_link, QStringLiteral("SELECT ID FROM KHZL_KehuLianXiRenXiangXi_SJB ORDER BY ID DESC LIMIT 1"));
    }

    // ShuJuID carries the customer number and LinShi the contact ID. The captions in modes_data
    // show gongNeng "0" as view, "1" as add and "2" as modify.
    PluginResult call(const QString &gongNeng, const QString &number, const QString &linShi)
    {
        // Resetting first means ReturnFlag::word() after the call reflects only this call, not an
        // earlier test.
        resetReturnFlag();
        // The operator ID reappears as the first field of the log row checked in addAndContinuous.
        PluginArgs args = callArgs(QStringLiteral("1002"), QString::fromLatin1(settings::TokenContacts));
        args.GongNeng = gongNeng;
        args.ShuJuID = number;
        args.LinShi = linShi;
        return callPlugin(Plugins::Contacts, args);
    }

    // This counts every contact of every customer, so the tests compare before/after deltas and
    // never absolute counts.
    qint64 contacts() { return countRows(*m_link, QStringLiteral("SELECT COUNT(*) FROM KHZL_KehuLianXiRenXiangXi_SJB")); }

private slots:
    void initTestCase()
    {
        startServer();
        // C100 is shared by all tests. addCustomer deletes any earlier C100 row first, so a rerun
        // starts from one customer.
        addCustomer(*m_link, QStringLiteral("C100"), QStringLiteral("客户甲"));
    }

    // Drivers capture the test's locals by reference. Clearing the observer keeps a later call
    // from running a lambda whose locals are gone.
    void cleanup() { plugin::setWindowObserver({}); }

    void cleanupTestCase() { stopServer(); }

    void modes_data()
    {
        QTest::addColumn<QString>("gongNeng");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("okShown");
        QTest::addColumn<bool>("editable");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("messages");
        // "View, absent" still shows an editable card with OK and no message. Only "modify,
        // absent" locks the card and prompts once.
        QTest::newRow("view, present") << "0" << true << "联系人详细" << false << false << "王五" << QStringList{};
        QTest::newRow("view, absent") << "0" << false << "联系人详细" << true << true << "" << QStringList{};
        QTest::newRow("modify, present") << "2" << true << "联系人修改" << true << true << "王五" << QStringList{};
        QTest::newRow("modify, absent") << "2" << false << "联系人修改" << true << false << ""
                                        << QStringList{"当前联系人信息不存在或已删除"};
        QTest::newRow("add") << "1" << true << "联系人添加" << true << true << "" << QStringList{};
    }

    void modes()
    {
        QFETCH(QString, gongNeng);
        QFETCH(bool, present);
        QFETCH(QString, caption);
        QFETCH(bool, okShown);
        QFETCH(bool, editable);
        QFETCH(QString, name);
        QFETCH(QStringList, messages);
        // Every data row adds another 王五 under C100. The absent rows pass "999999" instead of this
        // ID.
        const QString id = addContact(QStringLiteral("C100"), QStringLiteral("王五"));
        ScriptedPrompter prompter;
        QString seenCaption, seenName, seenNumber;
        bool seenOk = false, seenEditable = false;
        // The driver runs inside the modal loop through driveWindows' zero-delay timer, reads the
        // card, then rejects it.
        driveWindows([&](PluginWindow *w) {
            seenCaption = own(w->windowTitle());
            seenName = own(child<QLineEdit>(w, "Edit_XingMing")->text());
            seenNumber = own(child<QLineEdit>(w, "Edit_BianHao")->text());
            seenOk = child<QPushButton>(w, "BtnQueDing")->isVisibleTo(w);
            // Editable means both the group box and the OK button are enabled; either one disabled
            // counts as read-only.
            seenEditable = child<QWidget>(w, "GroupBox1")->isEnabled() && child<QPushButton>(w, "BtnQueDing")->isEnabled();
            w->done(QDialog::Rejected);
        });
        // The call returns only after the modal window has closed, so the seen values are already
        // filled in.
        call(gongNeng, QStringLiteral("C100"), present ? id : QStringLiteral("999999"));
        QCOMPARE(seenCaption, caption);
        QCOMPARE(seenOk, okShown);
        QCOMPARE(seenEditable, editable);
        QCOMPARE(seenName, name);
        QCOMPARE(seenNumber, QStringLiteral("C100"));
        QCOMPARE(prompter.texts(), messages);
        QCOMPARE(ReturnFlag::word(), QStringLiteral("0")); // closing writes no answer
    }

    void addAndContinuous_data()
    {
        QTest::addColumn<bool>("continuous");
        QTest::newRow("single") << false;
        QTest::newRow("continuous") << true;
    }

    void addAndContinuous()
    {
        QFETCH(bool, continuous);
        ScriptedPrompter prompter;
        const qint64 before = contacts();
        // The log size is taken now so exactly one new log row can be demanded afterwards.
        const auto logsBefore = logRows(*m_server).size();
        bool stayed = false;
        QString nameAfter;
        driveWindows([&](PluginWindow *w) {
            // The surrounding spaces here and in the mobile number are expected to be trimmed: the
            // stored values are "赵六" and "13800001111".
            child<QLineEdit>(w, "Edit_XingMing")->setText(QStringLiteral(" 赵六 "));
            child<QComboBox>(w, "Combo_GuanXi")->setCurrentText(QStringLiteral("朋友"));
            child<QLineEdit>(w, "Edit_ShouJi")->setText(QStringLiteral("13800001111 "));
            // With continuous add, the window stays open after saving and the name is cleared, and
            // the flag stays "0". A single add closes the window and writes "KHXGLXR".
            child<QCheckBox>(w, "CheckLianXu")->setChecked(continuous);
            child<QPushButton>(w, "BtnQueDing")->click();
            // click() runs the whole save synchronously, including both prompts, so visibility
            // here is the outcome.
            stayed = w->isVisible();
            nameAfter = own(child<QLineEdit>(w, "Edit_XingMing")->text());
            if (stayed)
                w->done(QDialog::Rejected);
        });
        // The add mode gets a LinShi naming no row. The new contact still goes under C100 from
        // ShuJuID.
        call(QStringLiteral("1"), QStringLiteral("C100"), QStringLiteral("no such row"));
        QCOMPARE(prompter.texts(), (QStringList{"是否添加当前联系人", "客户联系人添加成功"}));
        QCOMPARE(contacts(), before + 1);
        ClientDataSet ds(*m_link);
        ds.open(QStringLiteral("SELECT * FROM KHZL_KehuLianXiRenXiangXi_SJB ORDER BY ID DESC LIMIT 1"));
        QCOMPARE(ds.fieldByName("C_BianHaoID").asString(), QStringLiteral("C100"));
        QCOMPARE(ds.fieldByName("C_XingMing").asString(), QStringLiteral("赵六"));
        QCOMPARE(ds.fieldByName("C_GuanXi").asString(), QStringLiteral("朋友"));
        QCOMPARE(ds.fieldByName("I_ShouJi").asString(), QStringLiteral("13800001111"));
        QVERIFY(!ds.fieldByName("D_ChuangJianRiQi").asString().isEmpty());
        const auto logs = logRows(*m_server);
        QCOMPARE(logs.size(), logsBefore + 1);
        // The first four log fields hold the operator, caption, action and outcome; the seventh
        // names the customer number.
        QCOMPARE(logs.last().mid(0, 4), (QStringList{"1002", "联系人添加", "添加客户联系人", "添加成功"}));
        QCOMPARE(logs.last().at(6), QStringLiteral("编号:C100"));
        QCOMPARE(stayed, continuous);
        QCOMPARE(ReturnFlag::word(), continuous ? QStringLiteral("0") : QStringLiteral("KHXGLXR"));
        if (continuous)
            QVERIFY(nameAfter.isEmpty());
    }

    // The database refuses the new row (here a trigger does): the apply answers one error, and
    // the window says the add failed, writes no row and no log row, and stays open.
    void addRefusedByTheDatabase()
    {
        ScriptedPrompter prompter;
        // The guard lives to the end of the function, so the refused inserts cover the whole call.
        const test::RefusedWrites refused(m_server->databasePath(), QStringLiteral("KHZL_KehuLianXiRenXiangXi_SJB"), test::RefusedWrites::Insert);
        const qint64 before = contacts();
        const auto logsBefore = logRows(*m_server).size();
        bool stayed = false;
        // The driver leaves the window open on purpose; driveWindows closes it after `stayed` is
        // read.
        driveWindows([&](PluginWindow *w) {
            child<QLineEdit>(w, "Edit_XingMing")->setText(QStringLiteral("钱七"));
            child<QPushButton>(w, "BtnQueDing")->click();
            stayed = w->isVisible();
        });
        call(QStringLiteral("1"), QStringLiteral("C100"), QStringLiteral("no such row"));
        QCOMPARE(prompter.texts(), (QStringList{"是否添加当前联系人", "客户联系人添加失败"}));
        QVERIFY(stayed);
        QCOMPARE(contacts(), before);
        QCOMPARE(logRows(*m_server).size(), logsBefore);
        // Nothing was saved, so the flag keeps the "0" that call() reset it to.
        QCOMPARE(ReturnFlag::word(), QStringLiteral("0"));
    }

    void modifyAndConflicts_data()
    {
        QTest::addColumn<QString>("other"); // what another operator does while the card is open
        QTest::addColumn<QString>("expectedName");
        QTest::addColumn<QString>("word");
        QTest::newRow("alone") << "" << "新名字" << "KHXGLXR";
        QTest::newRow("changed meanwhile") << "change" << "别人改的" << "0";
        QTest::newRow("deleted meanwhile") << "delete" << "<none>" << "0";
        QTest::newRow("customer deleted") << "customer" << "旧名字" << "0";
    }

    void modifyAndConflicts()
    {
        QFETCH(QString, other);
        QFETCH(QString, expectedName);
        QFETCH(QString, word);
        // Each data row makes its own C200 customer and contact. The final delete's LIKE also
        // catches the renumbered 'C200-OLD'.
        addCustomer(*m_link, QStringLiteral("C200"), QStringLiteral("客户乙"));
        const QString id = addContact(QStringLiteral("C200"), QStringLiteral("旧名字"));
        ScriptedPrompter prompter;
        driveWindows([&](PluginWindow *w) {
            // The other operator acts after the card has loaded the contact and before 确定. The
            // save therefore meets a row that differs from the one shown.
            ClientDataSet ds(*m_link);
            if (other == QLatin1String("change"))
                ds.execute(QStringLiteral("UPDATE KHZL_KehuLianXiRenXiangXi_SJB SET C_XingMing = '别人改的' WHERE ID = ?"),
                           QVariantList{id});
            else if (other == QLatin1String("delete"))
                ds.execute(QStringLiteral("DELETE FROM KHZL_KehuLianXiRenXiangXi_SJB WHERE ID = ?"), QVariantList{id});
            else if (other == QLatin1String("customer"))
                // Deleting the customer would take the contact with it: renumbering makes the
                // customer vanish for the card and leaves the contact in place.
                ds.execute(QStringLiteral("UPDATE KHZL_KeHuZiLiaoXiangXi_SJB SET C_BianHaoID = 'C200-OLD' "
                                          "WHERE C_BianHaoID = 'C200'"));
            child<QLineEdit>(w, "Edit_XingMing")->setText(QStringLiteral("新名字"));
            child<QPushButton>(w, "BtnQueDing")->click();
        });
        // Counted before the call because the "delete" row removes the contact during it, hence
        // the expected drop by one.
        const qint64 before = contacts();
        call(QStringLiteral("2"), QStringLiteral("C200"), id);
        QCOMPARE(value(*m_link, QStringLiteral("SELECT C_XingMing FROM KHZL_KehuLianXiRenXiangXi_SJB WHERE ID = ?"),
                       QVariantList{id}),
                 expectedName);
        // never an insert in place of a vanished row
        QCOMPARE(contacts(), before - (other == QLatin1String("delete") ? 1 : 0));
        // Only the "alone" row writes the answer word; every conflict leaves "0".
        QCOMPARE(ReturnFlag::word(), word);
        if (other == QLatin1String("customer"))
            QCOMPARE(prompter.texts(), QStringList{"当前客户不存在或已删除,不能管理当前信息"});
        else if (!other.isEmpty())
            QVERIFY(prompter.texts().last().startsWith(QStringLiteral("客户联系人修改失败")));
        ClientDataSet(*m_link).execute(QStringLiteral("DELETE FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID LIKE 'C200%'"));
    }

    // A second program changes the contact while the card is open: the first 确定 names the
    // change in Chinese; 是 loads the stored row with the edit over it and the next 确定 saves it.
    void modifyMeetsAnotherProcessesChange_data()
    {
        QTest::addColumn<QString>("otherSets");
        QTest::addColumn<bool>("reload");
        QTest::addColumn<QString>("listed");
        QTest::addColumn<QString>("storedName");
        QTest::addColumn<QString>("storedMobile");
        // The other program changes only the mobile. After reloading, the name edit applies over
        // it and both changes are stored.
        QTest::newRow("another field, reloaded")
            << "I_ShouJi = '13911112222'" << true << "　手机：现为“13911112222”" << "新名字" << "13911112222";
        // The other program changes the same field and the reload is declined. Its name stays
        // along with addContact's mobile.
        QTest::newRow("the same field, not reloaded")
            << "C_XingMing = '别人改的'" << false << "　姓名：现为“别人改的”，您改为“新名字”" << "别人改的" << "13900000000";
    }

    void modifyMeetsAnotherProcessesChange()
    {
        QFETCH(QString, otherSets);
        QFETCH(bool, reload);
        QFETCH(QString, listed);
        QFETCH(QString, storedName);
        QFETCH(QString, storedMobile);
        addCustomer(*m_link, QStringLiteral("C300"), QStringLiteral("客户丙"));
        const QString id = addContact(QStringLiteral("C300"), QStringLiteral("旧名字"));
        ScriptedPrompter prompter;
        // The first answer goes to the confirm question at texts()[0]. The second goes to the
        // failure message at texts()[1], which offers the reload.
        prompter.answer(QMessageBox::Yes);
        prompter.answer(reload ? QMessageBox::Yes : QMessageBox::No);
        QString shownMobile;
        driveWindows([&](PluginWindow *w) {
            QString output;
            // This runs in a separate process against the database file, so the change comes from
            // outside this link. The ID is formatted into the SQL rather than bound.
            QVERIFY2(changeInAnotherProcess(m_server->databasePath(),
                                            QStringLiteral("UPDATE KHZL_KehuLianXiRenXiangXi_SJB SET %1 WHERE ID = %2")
                                                .arg(otherSets, id),
                                            &output),
                     qPrintable(output));
            auto *name = child<QLineEdit>(w, "Edit_XingMing");
            name->selectAll();
            // selectAll then an input-method commit replaces the old name the way typed Chinese
            // would, rather than via setText.
            typeChinese(name, QStringLiteral("新名字"));
            auto *ok = child<QPushButton>(w, "BtnQueDing");
            QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
            // Read after the first click and the reload answer. When reloaded, it must show the
            // mobile the other program stored.
            shownMobile = own(child<QLineEdit>(w, "Edit_ShouJi")->text());
            // The second 确定 saves the reloaded row with the name edit.
            if (reload)
                QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
        });
        call(QStringLiteral("2"), QStringLiteral("C300"), id);
        // value(1) gives an empty string if fewer than two prompts came, so the next check fails
        // and prints it.
        const QString message = prompter.texts().value(1);
        QVERIFY2(message.startsWith(QStringLiteral("客户联系人修改失败\n")), qPrintable(message));
        // One line of the message must equal the listed change exactly, including its leading
        // full-width space.
        QVERIFY2(message.split(QLatin1Char('\n')).contains(listed), qPrintable(message));
        // No run of three or more Latin letters, so no column names or untranslated error text
        // reach the user.
        QVERIFY2(!message.contains(QRegularExpression(QStringLiteral("[A-Za-z]{3,}"))), qPrintable(message));
        if (reload) {
            QCOMPARE(shownMobile, storedMobile);
            QCOMPARE(prompter.texts().mid(2), (QStringList{"是否修改当前联系人", "客户联系人修改成功"}));
            QCOMPARE(ReturnFlag::word(), QStringLiteral("KHXGLXR"));
        } else {
            // Without the reload, only the confirm and the failure message appear and nothing is
            // saved.
            QCOMPARE(prompter.texts().size(), 2);
        }
        const auto stored = [&](const char *column) {
            return value(*m_link, QStringLiteral("SELECT %1 FROM KHZL_KehuLianXiRenXiangXi_SJB WHERE ID = ?").arg(QLatin1String(column)),
                         QVariantList{id});
        };
        QCOMPARE(stored("C_XingMing"), storedName);
        QCOMPARE(stored("I_ShouJi"), storedMobile);
        // Deletes only the customer row by number.
        ClientDataSet(*m_link).execute(QStringLiteral("DELETE FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = 'C300'"));
    }

    void emptyNameIsRefused()
    {
        ScriptedPrompter prompter;
        const qint64 before = contacts();
        // The window stays open after the refusal, and driveWindows then rejects it.
        driveWindows([&](PluginWindow *w) { child<QPushButton>(w, "BtnQueDing")->click(); });
        call(QStringLiteral("1"), QStringLiteral("C100"), QString());
        // The empty name is caught before the confirm question, so it is the only prompt.
        QCOMPARE(prompter.texts(), QStringList{"姓名不能为空"});
        QCOMPARE(contacts(), before);
    }
};

// QTEST_MAIN creates the application and runs initTestCase, each test once per data row with
// cleanup after each, then cleanupTestCase.
QTEST_MAIN(tst_Contacts)
#include "tst_contacts.moc"
