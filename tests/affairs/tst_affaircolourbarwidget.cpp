// The colour bar under the affair lists: what it sends as the operator edits N and "大于等于".

#include "common/widgets/AffairColourBarWidget.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

using qv::AffairColourBar;
using qv::AffairColourBarWidget;

// Checks AffairColourBarWidget: it starts from the AffairColourBar it is given, and every edit of
// the day count or tick of the check box emits changed carrying the whole bar. The day count lives
// in the line edit named Edit_TS. The third of its three tool buttons has a tool tip that follows
// that count. bar() reads back the same state that the last changed signal carried.
class TestAffairColourBarWidget : public QObject {
    Q_OBJECT

private slots:
    void startsFromTheGivenBar()
    {
        AffairColourBar start;
        start.days = 5;
        start.overdue = Qt::blue;
        AffairColourBarWidget bar(start);
        QCOMPARE(bar.findChild<QLineEdit *>(QStringLiteral("Edit_TS"))->text(), QStringLiteral("5"));
        QCOMPARE(bar.bar().overdue, QColor(Qt::blue));
        QVERIFY(!bar.findChild<QCheckBox *>()->isChecked());
        const QList<QToolButton *> swatches = bar.findChildren<QToolButton *>();
        // The widget holds exactly three tool buttons, and index 2 is the one whose tool tip names
        // the day count, here 5.
        QCOMPARE(swatches.size(), 3);
        QCOMPARE(swatches.at(2)->toolTip(), QStringLiteral("5天未处理颜色"));
    }

    void sendsEveryChange_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("days");
        QTest::addColumn<QString>("shownAfterEditing");
        QTest::newRow("a number") << "12" << 12 << "12";
        QTest::newRow("negative") << "-2" << -2 << "-2";
        // Text that does not read as a number, empty here, gives one day rather than zero.
        QTest::newRow("empty counts as 1") << "" << 1 << "1";
        QTest::newRow("a lone minus counts as 1") << "-" << 1 << "1";
    }

    void sendsEveryChange()
    {
        QFETCH(QString, typed);
        QFETCH(int, days);
        QFETCH(QString, shownAfterEditing);
        AffairColourBarWidget bar(AffairColourBar{});
        QSignalSpy changed(&bar, &AffairColourBarWidget::changed);
        auto *edit = bar.findChild<QLineEdit *>(QStringLiteral("Edit_TS"));
        // Setting 7 first makes the typed text differ from what the edit held before, so even the
        // empty row is a real change that the widget reports.
        edit->setText(QStringLiteral("7"));
        edit->setText(typed);
        QCOMPARE(changed.last().first().value<AffairColourBar>().days, days);
        QCOMPARE(bar.bar().days, days);
        // The tool tip is rebuilt on every change, so a row typing "-2" expects "-2天未处理颜色".
        QCOMPARE(bar.findChildren<QToolButton *>().at(2)->toolTip(), QString::number(days) + QStringLiteral("天未处理颜色"));
        // Finishing the edit rewrites text that did not parse as "1", so the edit shows the value
        // already sent, while days stays unchanged.
        emit edit->editingFinished();
        QCOMPARE(edit->text(), shownAfterEditing);
        QCOMPARE(bar.bar().days, days);

        // Ticking the box sends a new bar with orMore set that still carries the days from the
        // edit.
        bar.findChild<QCheckBox *>()->setChecked(true);
        QVERIFY(changed.last().first().value<AffairColourBar>().orMore);
        QCOMPARE(changed.last().first().value<AffairColourBar>().days, days);
    }
};

QTEST_MAIN(TestAffairColourBarWidget)
#include "tst_affaircolourbarwidget.moc"
