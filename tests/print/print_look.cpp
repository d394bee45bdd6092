// Pictures to look at, not a test: both designers inside an MDI frame at 1366x768 with the
// shipped templates, and one staged sheet of each kind printed by the real programs to PDF.
//   xvfb-run -a -s "-screen 0 1366x768x24" build/tests/bin/print_look /tmp/look
// (QV_LOOK_HOLD_MS=3000 keeps each window up three seconds more, for a window manager's view.)

#include "client/records/TDYPZ_PTDDYSZ.h"
#include "client/records/TDYPZ_SLDDYSZ.h"
#include "common/rules/PrintStaging.h"
#include "tests/print/PrintFixture.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <utility>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/print-look");
    QDir().mkpath(out);
    qv::test::PrintFolder folder;
    if (!folder.ok())
        return 1;

    QMainWindow frame;
    auto *area = new QMdiArea(&frame);
    frame.setCentralWidget(area);
    frame.resize(1366, 768);
    frame.showMaximized();
    auto shoot = [&](qv::DesignerWindow *window, const QString &name, const QString &file) {
        QMdiSubWindow *sub = area->addSubWindow(window);
        sub->showMaximized();
        window->selectTemplate(name);
        QApplication::processEvents();
        // QV_LOOK_HOLD_MS keeps each window up longer, for a screenshot from outside.
        QTimer::singleShot(qEnvironmentVariableIntValue("QV_LOOK_HOLD_MS") + 300, &app, &QApplication::quit);
        app.exec();
        frame.grab().save(QDir(out).filePath(file));
        sub->close();
    };
    shoot(new qv::TDYPZ_PTDDYSZ(folder.dypzdb(), folder.lssjdb(), folder.dir()), qv::PrintTemplate::Customers,
          QStringLiteral("designer-plain.png"));
    shoot(new qv::TDYPZ_SLDDYSZ(folder.dypzdb(), folder.lssjdb(), folder.dir()), qv::PrintTemplate::AffairTriple,
          QStringLiteral("designer-triple.png"));
    // As inside the client's main window, whose banner and bars leave about 580 pixels.
    frame.showNormal();
    frame.setGeometry(0, 0, 1366, 580);
    shoot(new qv::TDYPZ_PTDDYSZ(folder.dypzdb(), folder.lssjdb(), folder.dir()), qv::PrintTemplate::Contacts,
          QStringLiteral("designer-plain-in-client.png"));

    // Marks on the mock-up: a heading moved onto another one and a heading beyond the paper.
    frame.setGeometry(0, 0, 1366, 768);
    folder.setTemplateColumn(qv::sheet::Kind::Plain, QStringLiteral("字段2横坐标"), QStringLiteral("0"));
    folder.setTemplateColumn(qv::sheet::Kind::Plain, QStringLiteral("字段11横坐标"), QStringLiteral("1500"));
    shoot(new qv::TDYPZ_PTDDYSZ(folder.dypzdb(), folder.lssjdb(), folder.dir()), qv::PrintTemplate::Customers,
          QStringLiteral("designer-marks.png"));
    folder.reset();
    // Items dropped onto others in both designers: 姓名 onto 关系, 姓别 onto 电话, 主要联系人 onto
    // 客户名称, and on the triplicate 地址 onto 公司.
    for (const auto &[column, value] : {std::pair{"字段2横坐标", "14"}, std::pair{"字段3横坐标", "165"},
                                        std::pair{"字段4横坐标", "175"}, std::pair{"标题2横坐标", "10"}})
        folder.setTemplateColumn(qv::sheet::Kind::Plain, QString::fromUtf8(column), QString::fromUtf8(value));
    folder.setTemplateColumn(qv::sheet::Kind::Triple, QStringLiteral("地址横座标"), QStringLiteral("10"));
    folder.setTemplateColumn(qv::sheet::Kind::Triple, QStringLiteral("地址纵座标"), QStringLiteral("354"));
    shoot(new qv::TDYPZ_PTDDYSZ(folder.dypzdb(), folder.lssjdb(), folder.dir()), qv::PrintTemplate::Contacts,
          QStringLiteral("designer-overlaps.png"));
    shoot(new qv::TDYPZ_SLDDYSZ(folder.dypzdb(), folder.lssjdb(), folder.dir()), qv::PrintTemplate::AffairTriple,
          QStringLiteral("designer-triple-overlap.png"));
    folder.reset();
    // The call-record template on 241 x 93 mm continuous paper: a column in the margin, columns
    // beyond the paper.
    folder.setTemplateColumn(qv::sheet::Kind::Plain, QStringLiteral("模板纸宽"), QStringLiteral("241"));
    folder.setTemplateColumn(qv::sheet::Kind::Plain, QStringLiteral("模板纸高"), QStringLiteral("93"));
    shoot(new qv::TDYPZ_PTDDYSZ(folder.dypzdb(), folder.lssjdb(), folder.dir()), qv::PrintTemplate::CallRecords,
          QStringLiteral("designer-calls-241x93.png"));
    folder.reset();

    // A customer list and an affair sheet as the windows stage them.
    folder.setTemplateColumn(qv::sheet::Kind::Plain, QStringLiteral("打印方式"), QStringLiteral("1"));
    folder.setTemplateColumn(qv::sheet::Kind::Triple, QStringLiteral("打印方式"), QStringLiteral("1"));
    qv::PlainSheet plain{qv::PrintTemplate::Customers, QStringLiteral("编号：20261214120000"),
                         QStringLiteral("日期：2026-12-14"), {}, {}};
    for (int i = 0; i < 40; ++i)
        plain.rows.append({true,
                           {QStringLiteral("KH2026121412%1").arg(i, 4, 10, QLatin1Char('0')),
                            i % 7 == 3 ? QStringLiteral("上海浦东示例国际贸易发展有限责任公司第%1分公司").arg(i)
                                       : QStringLiteral("示例客户%1有限公司").arg(i),
                            QStringLiteral("张三"), QStringLiteral("021-5555%1").arg(i, 4, 10, QLatin1Char('0')),
                            QStringLiteral("021-6666%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("13800001111"),
                            QStringLiteral("12345678"), QString(), QStringLiteral("user%1@example.com").arg(i),
                            QStringLiteral("200120"), QStringLiteral("上海市浦东新区示例路%1号").arg(i + 1)}});
    qv::PrintStaging(folder.lssjdb()).stagePlain(plain);
    qv::TripleSheet triple{qv::PrintTemplate::AffairTriple, std::nullopt, QStringLiteral("事务编号：GS20261214120000"),
                           QStringLiteral("操作员：0001"), QStringLiteral("日期：2026-12-14"),
                           {QStringLiteral("事务类别：产品订购"), QStringLiteral("事务类型：重要事务"),
                            QStringLiteral("客户名称：示例贸易有限公司"), QStringLiteral("联系电话：021-12345678")},
                           {QStringLiteral("发生时间：2026-12-14 10:00:00"), QStringLiteral("提醒日期：2026-12-20"),
                            QStringLiteral("处理情况：等待处理")},
                           {QStringLiteral("事由：订购办公设备一批"),
                            QStringLiteral("摘要：需要在月底前送货上门\n第二批：一月中旬\n联系人：张三")}};
    qv::PrintStaging(folder.lssjdb()).stageTriple(triple);
    auto printTo = [&](const QString &program, const QString &name) {
        const QString pdf = QDir(out).filePath(name + QStringLiteral(".pdf"));
        folder.run(program, pdf);
        QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("70"), QStringLiteral("-png"),
                                                       pdf, QDir(out).filePath(name)});
    };
    // The call-record sheet as the call records window stages it.
    qv::PlainSheet calls{qv::PrintTemplate::CallRecords, QStringLiteral("编号：20261214120000"),
                         QStringLiteral("日期：2026-12-14"), {}, {}};
    for (int i = 0; i < 6; ++i)
        calls.rows.append({true,
                           {QStringLiteral("0215888000%1").arg(i), QStringLiteral("2026年12月14日 10点1%1分").arg(i),
                            QStringLiteral("重要事务"), QStringLiteral("产品订购"),
                            i == 2 ? QStringLiteral("询问发货时间\n另：要发票") : QStringLiteral("询问十二月订单的发货时间"),
                            i % 3 ? QStringLiteral("拨入") : QStringLiteral("拨出"),
                            i % 2 ? QStringLiteral("处理完成") : QStringLiteral("等待处理"),
                            i % 2 ? QStringLiteral("√") : QString(), QStringLiteral("2026-12-14")}});
    qv::PrintStaging(folder.lssjdb()).stagePlain(calls);
    printTo(QStringLiteral("plainprint"), QStringLiteral("calls"));
    // The same calls, 23 of them, on 241 x 93 mm continuous paper.
    while (calls.rows.size() < 23)
        calls.rows.append(calls.rows.at(calls.rows.size() % 6));
    qv::PrintStaging(folder.lssjdb()).stagePlain(calls);
    folder.setTemplateColumn(qv::sheet::Kind::Plain, QStringLiteral("模板纸宽"), QStringLiteral("241"));
    folder.setTemplateColumn(qv::sheet::Kind::Plain, QStringLiteral("模板纸高"), QStringLiteral("93"));
    printTo(QStringLiteral("plainprint"), QStringLiteral("calls-241x93"));
    folder.setTemplateColumn(qv::sheet::Kind::Plain, QStringLiteral("模板纸宽"), QStringLiteral("297"));
    folder.setTemplateColumn(qv::sheet::Kind::Plain, QStringLiteral("模板纸高"), QStringLiteral("210"));
    qv::PrintStaging(folder.lssjdb()).stagePlain(plain);
    for (const QString &program : {QStringLiteral("plainprint"), QStringLiteral("tripleprint")}) {
        const QString pdf = QDir(out).filePath(program + QStringLiteral(".pdf"));
        folder.run(program, pdf);
        QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("70"), QStringLiteral("-png"),
                                                       pdf, QDir(out).filePath(program)});
    }
    // The preview of a triplicate on 241 x 93 mm forms, with the bar naming what is left out.
    folder.setTemplateColumn(qv::sheet::Kind::Triple, QStringLiteral("模板纸宽"), QStringLiteral("241"));
    folder.setTemplateColumn(qv::sheet::Kind::Triple, QStringLiteral("模板纸高"), QStringLiteral("93"));
    folder.setTemplateColumn(qv::sheet::Kind::Triple, QStringLiteral("打印方式"), QStringLiteral("0"));
    QProcess preview;
    preview.start(QDir(folder.dir()).filePath(QStringLiteral("tripleprint")), {});
    if (preview.waitForStarted()) {
        QThread::sleep(4);
        QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                     QDir(out).filePath(QStringLiteral("preview-notice.png"))});
        preview.kill();
        preview.waitForFinished();
    }
    std::printf("%s\n", qPrintable(out));
    return 0;
}
