#include <QtTest>
class TstSheetLayout : public QObject { Q_OBJECT private slots: void none() {} };
QTEST_MAIN(TstSheetLayout)
#include "tst_sheetlayout.moc"
