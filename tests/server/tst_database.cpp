// The SQLCipher wrapper and the files qvsetup makes.

#include "common/data/Database.h"
#include "tests/support/TestServer.h"
#include "qvsettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace qv;

class tst_Database : public QObject {
    Q_OBJECT

private:
    QString makeDatabase(QTemporaryDir &dir)
    {
        const QString path = dir.filePath(QStringLiteral("t.db"));
        Database db = Database::create(path, QStringLiteral("k1"));
        db.exec(QStringLiteral("CREATE TABLE t (ID INTEGER PRIMARY KEY AUTOINCREMENT, a TEXT NOT NULL, b BLOB)"));
        return path;
    }

private slots:
    void openRefusesMissingFileAndWrongKey()
    {
        QTemporaryDir dir;
        const QString path = makeDatabase(dir);
        const QString missing = dir.filePath(QStringLiteral("none.db"));
        try {
            Database::open(missing, QStringLiteral("k1"));
            QFAIL("a missing file opened");
        } catch (const DatabaseError &e) {
            QVERIFY(e.message().contains(QStringLiteral("not found")));
        }
        QVERIFY(!QFile::exists(missing)); // never created on the way
        try {
            Database::open(path, QStringLiteral("wrong"));
            QFAIL("a wrong key opened");
        } catch (const DatabaseError &e) {
            QVERIFY(e.message().contains(QStringLiteral("Wrong database password")));
        }
        QVERIFY(Database::open(path, QStringLiteral("k1")).isOpen());
    }

    void parametersBindByPositionAndName()
    {
        QTemporaryDir dir;
        Database db = Database::open(makeDatabase(dir), QStringLiteral("k1"));
        const QString tricky = QStringLiteral("x'); DROP TABLE t; --");
        db.exec(QStringLiteral("INSERT INTO t (a, b) VALUES (?, ?)"), QVariantList{tricky, QByteArray("\x00\x01", 2)});
        db.exec(QStringLiteral("INSERT INTO t (a) VALUES (:a)"), QVariantMap{{QStringLiteral("A"), QStringLiteral("0021")}});
        const ResultSet rs = db.query(QStringLiteral("SELECT a, b FROM t ORDER BY ID"));
        QCOMPARE(rs.rows.size(), 2);
        QCOMPARE(rs.rows[0][0].toString(), tricky);
        QCOMPARE(rs.rows[0][1].toByteArray(), QByteArray("\x00\x01", 2));
        QCOMPARE(rs.rows[1][0].toString(), QStringLiteral("0021"));
        QVERIFY(rs.rows[1][1].isNull());
        QCOMPARE(rs.columnIndex(QStringLiteral("B")), 1);

        QVERIFY_THROWS_EXCEPTION(DatabaseError, db.exec(QStringLiteral("INSERT INTO t (a) VALUES (?)"), QVariantList{}));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, db.exec(QStringLiteral("INSERT INTO t (a) VALUES (:a)"), QVariantMap{}));
    }

    void runsOneStatementOnly()
    {
        QTemporaryDir dir;
        Database db = Database::open(makeDatabase(dir), QStringLiteral("k1"));
        QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                 db.exec(QStringLiteral("INSERT INTO t (a) VALUES ('1'); DROP TABLE t")));
        QCOMPARE(db.tableNames(), QStringList{QStringLiteral("t")});
        QCOMPARE(db.query(QStringLiteral("SELECT count(*) FROM t")).rows[0][0].toInt(), 0);
        db.exec(QStringLiteral("INSERT INTO t (a) VALUES ('1'); -- a trailing comment is fine"));
    }

    void transactionRollsBackUnlessCommitted()
    {
        QTemporaryDir dir;
        Database db = Database::open(makeDatabase(dir), QStringLiteral("k1"));
        {
            Transaction tx(db);
            db.exec(QStringLiteral("INSERT INTO t (a) VALUES ('gone')"));
        }
        QCOMPARE(db.query(QStringLiteral("SELECT count(*) FROM t")).rows[0][0].toInt(), 0);
        {
            Transaction tx(db);
            db.exec(QStringLiteral("INSERT INTO t (a) VALUES ('kept')"));
            tx.commit();
        }
        QCOMPARE(db.query(QStringLiteral("SELECT count(*) FROM t")).rows[0][0].toInt(), 1);
    }

    void backupIsAKeyedConsistentCopy()
    {
        QTemporaryDir dir;
        Database db = Database::open(makeDatabase(dir), QStringLiteral("k1"));
        for (int i = 0; i < 200; ++i)
            db.exec(QStringLiteral("INSERT INTO t (a) VALUES (?)"), QVariantList{QString::number(i)});
        const QString copy = dir.filePath(QStringLiteral("copy.bak"));
        db.backupTo(copy);
        QCOMPARE(QFile::permissions(copy) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
        Database restored = Database::open(copy, QStringLiteral("k1"));
        QCOMPARE(restored.query(QStringLiteral("SELECT count(*) FROM t")).rows[0][0].toInt(), 200);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, Database::open(copy, QStringLiteral("other")));
    }

    void qvsetupMakesTheServerDatabaseOnce()
    {
        QTemporaryDir dir;
        QString output;
        QCOMPARE(test::runTool(QStringLiteral("qvsetup"), {dir.path(), QStringLiteral("--password"), QStringLiteral("pw")}, &output), 0);
        const QString path = QDir(dir.path()).filePath(QStringLiteral("Data/Adata.db"));
        Database db = Database::open(path, QString::fromUtf8(settings::AdataPassword));
        const QStringList expected{
            "CZYGGL_CaoZuoYuanGong_SJB", "CZYGGL_CaoZuoYuanGongQuanXian_SJB", "CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB",
            "KHZL_KeHuZiLiaoXiangXi_SJB", "KHZL_KehuLianXiRenXiangXi_SJB", "KHZL_KeHuZiDingXinXi_SJB",
            "KHZL_KeHuQuYuXinangXi_SJB", "KHZL_KeHuLeiBieXiangXi_SJB", "SWGL_GongSiShiWuXiangXi_SJB",
            "SWGL_ShiWuShiYouXiangXi_SJB", "DXPT_DuanXinZhangHuXiangXiXinXi_SJB", "DXPT_DuanXinFaSongQingKugng_SJB",
            "DXPT_DuanXinYuSheNeiRong_SJB"};
        const QStringList tables = db.tableNames();
        for (const QString &t : expected)
            QVERIFY2(tables.contains(t), qPrintable(t));

        // Code trees: codes of whole levels, parents before children, unique texts.
        for (const auto &[table, text] : {std::pair{"KHZL_KeHuQuYuXinangXi_SJB", "C_ZhuMingCheng"},
                                          std::pair{"KHZL_KeHuLeiBieXiangXi_SJB", "C_ZhuMingCheng"},
                                          std::pair{"SWGL_ShiWuShiYouXiangXi_SJB", "C_ZhuMingCheng"},
                                          std::pair{"DXPT_DuanXinYuSheNeiRong_SJB", "C_BeiZhu"}}) {
            const ResultSet rs = db.query(QStringLiteral("SELECT C_ZhuID, %1 FROM %2 ORDER BY C_ZhuID").arg(text, table));
            QVERIFY(rs.rows.size() >= 6);
            QSet<QString> codes, texts;
            for (const Row &row : rs.rows) {
                const QString code = row[0].toString();
                QCOMPARE(code.size() % 10, 0);
                if (code.size() > 10)
                    QVERIFY2(codes.contains(code.left(code.size() - 10)), qPrintable(code));
                codes.insert(code);
                QVERIFY2(!texts.contains(row[1].toString()), qPrintable(row[1].toString()));
                texts.insert(row[1].toString());
            }
        }

        // A second run refuses to overwrite and leaves the file as it was.
        const QByteArray before = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        QCOMPARE(test::runTool(QStringLiteral("qvsetup"), {dir.path(), QStringLiteral("--password"), QStringLiteral("x")}, &output), 1);
        QVERIFY(output.contains(QStringLiteral("not overwritten")));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    void preparedStatementsAreReusedSafely();

    void customerNumbersAreUnique()
    {
        QTemporaryDir dir;
        QCOMPARE(test::runTool(QStringLiteral("qvsetup"), {dir.path(), QStringLiteral("--password"), QStringLiteral("pw"), QStringLiteral("--demo")}), 0);
        Database db = Database::open(QDir(dir.path()).filePath(QStringLiteral("Data/Adata.db")),
                                     QString::fromUtf8(settings::AdataPassword));
        QVERIFY(db.query(QStringLiteral("SELECT count(*) FROM KHZL_KeHuZiLiaoXiangXi_SJB")).rows[0][0].toInt() >= 24);
        const QString number = db.query(QStringLiteral("SELECT C_BianHaoID FROM KHZL_KeHuZiLiaoXiangXi_SJB LIMIT 1")).rows[0][0].toString();
        QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                 db.exec(QStringLiteral("INSERT INTO KHZL_KeHuZiLiaoXiangXi_SJB (C_BianHaoID) VALUES (?)"),
                                         QVariantList{number}));
    }
};

void tst_Database::preparedStatementsAreReusedSafely()
{
    QTemporaryDir dir;
    const QString path = makeDatabase(dir);
    Database reader = Database::open(path, QStringLiteral("k1"));
    Database writer = Database::open(path, QStringLiteral("k1"));
    const QString select = QStringLiteral("SELECT count(*) FROM t WHERE a = ?");
    for (const char *value : {"x", "y", "x"}) {
        writer.exec(QStringLiteral("INSERT INTO t (a) VALUES (?)"), QVariantList{QString::fromLatin1(value)});
        // A kept statement holds no read open: each run sees what was written meanwhile.
        const int xs = reader.query(select, QVariantList{QStringLiteral("x")}).rows.at(0).at(0).toInt();
        const int ys = reader.query(select, QVariantList{QStringLiteral("y")}).rows.at(0).at(0).toInt();
        QCOMPARE(xs + ys, reader.query(QStringLiteral("SELECT count(*) FROM t")).rows.at(0).at(0).toInt());
    }
    QCOMPARE(reader.query(select, QVariantList{QStringLiteral("x")}).rows.at(0).at(0).toInt(), 2);
    // The same text twice at once, and a kept statement after a failed bind.
    {
        Database::Statement outer(reader, select, QVariantList{QStringLiteral("x")});
        QVERIFY(outer.next());
        QCOMPARE(reader.query(select, QVariantList{QStringLiteral("y")}).rows.at(0).at(0).toInt(), 1);
        QCOMPARE(outer.value(0).toInt(), 2);
    }
    QVERIFY_THROWS_EXCEPTION(DatabaseError, reader.query(select, QVariantList{}));
    QCOMPARE(reader.query(select, QVariantList{QStringLiteral("y")}).rows.at(0).at(0).toInt(), 1);
    // A write statement kept for its next use leaves no transaction behind.
    writer.exec(QStringLiteral("DELETE FROM t WHERE a = ?"), QVariantList{QStringLiteral("y")});
    writer.exec(QStringLiteral("DELETE FROM t WHERE a = ?"), QVariantList{QStringLiteral("x")});
    QCOMPARE(reader.query(QStringLiteral("SELECT count(*) FROM t")).rows.at(0).at(0).toInt(), 0);
}

QTEST_GUILESS_MAIN(tst_Database)
#include "tst_database.moc"
