// The SQLCipher wrapper and the files qvsetup makes.

#include "common/data/Database.h"
#include "tests/support/TestServer.h"
#include "qvsettings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <dlfcn.h>

using namespace qv;

namespace {

// Whether the engine knows a function of this name on this connection, under any count of
// arguments a limited connection allows.
bool engineKnows(sqlite3 *db, const QByteArray &name)
{
    // Tries each argument count from zero to eight. For the name "abs" and two arguments the text
    // is "SELECT abs(1,1)". The statement is only prepared, never stepped, so nothing is run.
    for (int arguments = 0; arguments <= 8; ++arguments) {
        QByteArrayList ones(arguments, "1");
        const QByteArray sql = "SELECT " + name + "(" + ones.join(',') + ")";
        sqlite3_stmt *stmt = nullptr;
        // Preparation alone shows whether the parser resolved the name with this many arguments.
        const int rc = sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
        // The error text is copied before the statement is finalized, so it still describes this
        // prepare.
        const QByteArray message = sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
        // Any success, or any failure other than an unknown name, a wrong argument count or a
        // parse error, counts as known. A name that is really a keyword fails with a syntax error,
        // so it counts as unknown for this count, and the next count is tried.
        if (rc == SQLITE_OK || !(message.startsWith("no such function") || message.startsWith("wrong number of arguments")
                                 || message.contains("syntax error") || message.startsWith("unrecognized token")))
            return true;
    }
    // Unknown only when all nine counts were refused by one of the four listed messages.
    return false;
}

} // namespace

// Each private slot is one QtTest case. Each case makes its own temporary directory and database,
// so no state passes from one case to the next.
class tst_Database : public QObject {
    Q_OBJECT

private:
    // Creates t.db in the given directory under the key "k1" with one table t, whose ID
    // autoincrements, whose a is required text and whose b is an optional blob. Callers reopen the
    // returned path with the same key, so every case starts from an empty t.
    QString makeDatabase(QTemporaryDir &dir)
    {
        const QString path = dir.filePath(QStringLiteral("t.db"));
        Database db = Database::create(path, QStringLiteral("k1"));
        db.exec(QStringLiteral("CREATE TABLE t (ID INTEGER PRIMARY KEY AUTOINCREMENT, a TEXT NOT NULL, b BLOB)"));
        return path;
    }

private slots:
    // Checks three opens in turn on one directory: a missing path, a wrong key, then the right
    // key.
    void openRefusesMissingFileAndWrongKey()
    {
        QTemporaryDir dir;
        const QString path = makeDatabase(dir);
        // none.db is never made, so open must report it rather than start an empty database there.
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
        // The right key still opens after the two refusals, so a failed open leaves the file
        // usable.
        QVERIFY(Database::open(path, QStringLiteral("k1")).isOpen());
    }

    void parametersBindByPositionAndName()
    {
        QTemporaryDir dir;
        Database db = Database::open(makeDatabase(dir), QStringLiteral("k1"));
        // The text looks like SQL that ends the statement and drops the table. Bound as a
        // parameter, it must be stored as plain text and t must survive.
        const QString tricky = QStringLiteral("x'); DROP TABLE t; --");
        // The blob starts with a zero byte, so it checks that bytes are kept by their length and
        // not cut at the first zero.
        db.exec(QStringLiteral("INSERT INTO t (a, b) VALUES (?, ?)"), QVariantList{tricky, QByteArray("\x00\x01", 2)});
        // The map key "A" is upper case while the statement names :a, so named parameters match
        // without regard to letter case. "0021" must come back as text with its leading zeros.
        db.exec(QStringLiteral("INSERT INTO t (a) VALUES (:a)"), QVariantMap{{QStringLiteral("A"), QStringLiteral("0021")}});
        const ResultSet rs = db.query(QStringLiteral("SELECT a, b FROM t ORDER BY ID"));
        QCOMPARE(rs.rows.size(), 2);
        QCOMPARE(rs.rows[0][0].toString(), tricky);
        QCOMPARE(rs.rows[0][1].toByteArray(), QByteArray("\x00\x01", 2));
        QCOMPARE(rs.rows[1][0].toString(), QStringLiteral("0021"));
        // The second insert gave no b, so that cell reads as null.
        QVERIFY(rs.rows[1][1].isNull());
        // Column lookup ignores letter case too: "B" finds column b at index 1.
        QCOMPARE(rs.columnIndex(QStringLiteral("B")), 1);

        // Too few positional or named parameters is an error; the missing ones are not bound as
        // null.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, db.exec(QStringLiteral("INSERT INTO t (a) VALUES (?)"), QVariantList{}));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, db.exec(QStringLiteral("INSERT INTO t (a) VALUES (:a)"), QVariantMap{}));
    }

    void runsOneStatementOnly()
    {
        QTemporaryDir dir;
        Database db = Database::open(makeDatabase(dir), QStringLiteral("k1"));
        // The whole text is refused. The INSERT before the semicolon must not run either, as the
        // count of zero below shows, and the DROP must leave t in place.
        QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                 db.exec(QStringLiteral("INSERT INTO t (a) VALUES ('1'); DROP TABLE t")));
        QCOMPARE(db.tableNames(), QStringList{QStringLiteral("t")});
        QCOMPARE(db.query(QStringLiteral("SELECT count(*) FROM t")).rows[0][0].toInt(), 0);
        // A trailing comment after the single statement is not a second statement and is accepted.
        db.exec(QStringLiteral("INSERT INTO t (a) VALUES ('1'); -- a trailing comment is fine"));
    }

    void transactionRollsBackUnlessCommitted()
    {
        QTemporaryDir dir;
        Database db = Database::open(makeDatabase(dir), QStringLiteral("k1"));
        {
            // This transaction is never committed, so leaving the block undoes the insert.
            Transaction tx(db);
            db.exec(QStringLiteral("INSERT INTO t (a) VALUES ('gone')"));
        }
        QCOMPARE(db.query(QStringLiteral("SELECT count(*) FROM t")).rows[0][0].toInt(), 0);
        {
            Transaction tx(db);
            db.exec(QStringLiteral("INSERT INTO t (a) VALUES ('kept')"));
            // Committing before the block ends keeps the row, so the count becomes one.
            tx.commit();
        }
        QCOMPARE(db.query(QStringLiteral("SELECT count(*) FROM t")).rows[0][0].toInt(), 1);
    }

    void backupIsAKeyedConsistentCopy()
    {
        QTemporaryDir dir;
        Database db = Database::open(makeDatabase(dir), QStringLiteral("k1"));
        // Two hundred rows give a count to check the copy against.
        for (int i = 0; i < 200; ++i)
            db.exec(QStringLiteral("INSERT INTO t (a) VALUES (?)"), QVariantList{QString::number(i)});
        const QString copy = dir.filePath(QStringLiteral("copy.bak"));
        db.backupTo(copy);
        // The copy must be readable by neither group nor others: after masking with those two
        // bits, the permissions equal the empty set.
        QCOMPARE(QFile::permissions(copy) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
        // The backup keeps the source's key. It opens with "k1" and refuses "other".
        Database restored = Database::open(copy, QStringLiteral("k1"));
        QCOMPARE(restored.query(QStringLiteral("SELECT count(*) FROM t")).rows[0][0].toInt(), 200);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, Database::open(copy, QStringLiteral("other")));
    }

    void qvsetupMakesTheServerDatabaseOnce()
    {
        QTemporaryDir dir;
        QString output;
        // The tool's output is captured into output. An exit code of 0 means setup made the
        // database.
        QCOMPARE(test::runTool(QStringLiteral("qvsetup"), {dir.path(), QStringLiteral("--password"), QStringLiteral("pw")}, &output), 0);
        // The database lies at Data/Adata.db under the given directory. It opens with
        // settings::AdataPassword, not with the --password value given to the tool.
        const QString path = QDir(dir.path()).filePath(QStringLiteral("Data/Adata.db"));
        Database db = Database::open(path, QString::fromUtf8(settings::AdataPassword));
        const QStringList expected{
            "CZYGGL_CaoZuoYuanGong_SJB", "CZYGGL_CaoZuoYuanGongQuanXian_SJB", "CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB",
            "KHZL_KeHuZiLiaoXiangXi_SJB", "KHZL_KehuLianXiRenXiangXi_SJB", "KHZL_KeHuZiDingXinXi_SJB",
            "KHZL_KeHuQuYuXinangXi_SJB", "KHZL_KeHuLeiBieXiangXi_SJB", "SWGL_GongSiShiWuXiangXi_SJB",
            "SWGL_ShiWuShiYouXiangXi_SJB", "DXPT_DuanXinZhangHuXiangXiXinXi_SJB", "DXPT_DuanXinFaSongQingKugng_SJB",
            "DXPT_DuanXinYuSheNeiRong_SJB"};
        // Only the presence of the expected tables is checked; further tables may exist.
        const QStringList tables = db.tableNames();
        for (const QString &t : expected)
            QVERIFY2(tables.contains(t), qPrintable(t));

        // Code trees: codes of whole levels, parents before children, unique texts.
        for (const auto &[table, text] : {std::pair{"KHZL_KeHuQuYuXinangXi_SJB", "C_ZhuMingCheng"},
                                          std::pair{"KHZL_KeHuLeiBieXiangXi_SJB", "C_ZhuMingCheng"},
                                          std::pair{"SWGL_ShiWuShiYouXiangXi_SJB", "C_ZhuMingCheng"},
                                          std::pair{"DXPT_DuanXinYuSheNeiRong_SJB", "C_BeiZhu"}}) {
            // Ordering by code as text puts each prefix before its extensions, so a parent code is
            // always seen before its children.
            const ResultSet rs = db.query(QStringLiteral("SELECT C_ZhuID, %1 FROM %2 ORDER BY C_ZhuID").arg(text, table));
            // Each tree must hold at least six rows.
            QVERIFY(rs.rows.size() >= 6);
            QSet<QString> codes, texts;
            for (const Row &row : rs.rows) {
                const QString code = row[0].toString();
                // Codes are made of whole ten-character levels. A 20-character code has two
                // levels, and its parent is its first 10 characters, which the ordering has
                // already put into codes.
                QCOMPARE(code.size() % 10, 0);
                if (code.size() > 10)
                    QVERIFY2(codes.contains(code.left(code.size() - 10)), qPrintable(code));
                codes.insert(code);
                // Within one table no text may repeat.
                QVERIFY2(!texts.contains(row[1].toString()), qPrintable(row[1].toString()));
                texts.insert(row[1].toString());
            }
        }

        // A second run refuses to overwrite and leaves the file as it was.
        const QByteArray before = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        // A second run with another password must exit with 1 and say "not overwritten". The byte
        // compare below then shows that the file was not touched.
        QCOMPARE(test::runTool(QStringLiteral("qvsetup"), {dir.path(), QStringLiteral("--password"), QStringLiteral("x")}, &output), 1);
        QVERIFY(output.contains(QStringLiteral("not overwritten")));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    // Declared here and defined after the class.
    void preparedStatementsAreReusedSafely();

    // The list of the engine's functions holds every function the linked library defines: each
    // name the library's file holds (and every tail of one, as the linker shares the tails of
    // strings) is tried as a function on a connection with every extension loaded.
    void engineFunctionListIsComplete()
    {
        // dladdr finds the shared object that holds sqlite3_open_v2, the library really linked at
        // run time.
        Dl_info info{};
        QVERIFY(dladdr(reinterpret_cast<void *>(&sqlite3_open_v2), &info) != 0 && info.dli_fname);
        QFile library(QString::fromLocal8Bit(info.dli_fname));
        QVERIFY(library.open(QIODevice::ReadOnly));
        QSet<QByteArray> names;
        // Matches identifiers of 2 to 41 characters. The file is read as Latin-1, so each byte
        // maps to one character, and binary data only breaks the words apart.
        static const QRegularExpression word(QStringLiteral("[A-Za-z_][A-Za-z0-9_]{1,40}"));
        const QByteArray bytes = library.readAll();
        for (const QRegularExpressionMatch &m : word.globalMatch(QString::fromLatin1(bytes))) {
            // Names are lower-cased before they are compared with the list. Every tail of two or
            // more characters is added, so "xabs" adds "xabs", "abs" and "bs".
            const QByteArray found = m.captured().toLatin1().toLower();
            for (int from = 0; from + 1 < found.size(); ++from)
                names.insert(found.mid(from));
        }
        // Keywords that parse as something else before they are a function's name.
        for (const char *keyword : {"all", "distinct", "not", "exists", "case", "cast", "raise", "select", "values"})
            names.remove(keyword);
        // engineFunctions fills count and returns that many names.
        int count = 0;
        const char *const *listed = sqlfunctions::engineFunctions(&count);
        QSet<QByteArray> list;
        for (int i = 0; i < count; ++i)
            list.insert(listed[i]);
        sqlite3 *db = nullptr;
        // A fresh in-memory connection opened directly, apart from the wrapper, for the probes.
        QCOMPARE(sqlite3_open(":memory:", &db), SQLITE_OK);
        QStringList missing;
        // Only names absent from the list are probed, so the slow prepare loop runs only for the
        // candidates that matter.
        for (const QByteArray &name : std::as_const(names))
            if (!list.contains(name) && engineKnows(db, name))
                missing << QString::fromLatin1(name);
        sqlite3_close(db);
        // Logs how many names were tried, so a run that found almost none stands out.
        qInfo("%lld names of %s tried", qint64(names.size()), info.dli_fname);
        // On failure, the message lists every missing name.
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char(' '))));
    }

    // Below the authorizer (the wrapper's own statements pass it), a limited connection still
    // runs no function outside the allow-list: each is replaced by one that refuses, under every
    // count of arguments. The allowed ones run.
    void limitedConnectionsHaveNoOtherFunctions()
    {
        QTemporaryDir dir;
        Database db = Database::open(makeDatabase(dir), QStringLiteral("k1"));
        // Applies the limit under test before any query runs.
        db.restrictToClientStatements(Database::ClientValueBytes);
        OwnStatements own(db);
        int count = 0;
        const char *const *functions = sqlfunctions::engineFunctions(&count);
        for (int i = 0; i < count; ++i) {
            const QString name = QString::fromLatin1(functions[i]);
            // current_ names are reached through their keywords in the loop below.
            if (name.startsWith(QLatin1String("current_")))
                continue; // called by their keywords, below
            // Calls each name with zero to eight text arguments. With one argument the text is
            // "SELECT upper('a')".
            for (int arguments = 0; arguments <= 8; ++arguments) {
                const QString sql = QStringLiteral("SELECT %1(%2)").arg(name, QStringList(arguments, QStringLiteral("'a'")).join(QLatin1Char(',')));
                try {
                    // A query that runs is acceptable only for an allowed function.
                    db.query(sql);
                    QVERIFY2(sqlfunctions::allowed(functions[i]), qPrintable(QStringLiteral("ran: ") + sql));
                } catch (const DatabaseError &e) {
                    // An allowed function may fail only on its argument count. A refused one must
                    // fail with exactly its refusal text under every count, which shows the
                    // replacement accepts any count.
                    if (sqlfunctions::allowed(functions[i]))
                        QVERIFY2(e.message().startsWith(QLatin1String("wrong number of arguments")), qPrintable(sql + e.message()));
                    else
                        QCOMPARE(e.message(), QString::fromStdString(sqlfunctions::refusalText(functions[i])));
                }
            }
        }
        // The keywords are used without parentheses. The refusal text is looked up under the
        // lower-cased name, such as "current_date".
        for (const char *keyword : {"CURRENT_TIMESTAMP", "CURRENT_DATE", "CURRENT_TIME"}) {
            try {
                db.query(QStringLiteral("SELECT %1").arg(QLatin1String(keyword)));
                QFAIL(keyword);
            } catch (const DatabaseError &e) {
                QCOMPARE(e.message(), QString::fromStdString(sqlfunctions::refusalText(QByteArray(keyword).toLower().constData())));
            }
        }
        // The allowed functions give ordinary results on the empty table. count is 0, ifnull gives
        // 2, instr finds c at 3, LIKE ignores ASCII case and gives 1, and trim gives "x". Row
        // equality also needs the kinds qint64 and QString to match.
        QCOMPARE(db.query(QStringLiteral("SELECT count(*), ifnull(NULL, 2), instr('abc', 'c'), 'Ab' LIKE 'a%', trim(' x ') FROM t"))
                     .rows.value(0),
                 (Row{qint64(0), qint64(2), qint64(3), qint64(1), QStringLiteral("x")}));
    }

    void customerNumbersAreUnique()
    {
        QTemporaryDir dir;
        // --demo adds sample customers, at least 24 of them as checked below.
        QCOMPARE(test::runTool(QStringLiteral("qvsetup"), {dir.path(), QStringLiteral("--password"), QStringLiteral("pw"), QStringLiteral("--demo")}), 0);
        Database db = Database::open(QDir(dir.path()).filePath(QStringLiteral("Data/Adata.db")),
                                     QString::fromUtf8(settings::AdataPassword));
        QVERIFY(db.query(QStringLiteral("SELECT count(*) FROM KHZL_KeHuZiLiaoXiangXi_SJB")).rows[0][0].toInt() >= 24);
        // Inserting a number that already exists must throw, so C_BianHaoID is unique.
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
    // Two connections on the same file: writes go through writer and reads through reader.
    Database reader = Database::open(path, QStringLiteral("k1"));
    Database writer = Database::open(path, QStringLiteral("k1"));
    const QString select = QStringLiteral("SELECT count(*) FROM t WHERE a = ?");
    // Inserts x, y, then x. After each insert the two filtered counts must add up to the total,
    // and in the end x has two rows.
    for (const char *value : {"x", "y", "x"}) {
        writer.exec(QStringLiteral("INSERT INTO t (a) VALUES (?)"), QVariantList{QString::fromLatin1(value)});
        // A kept statement holds no read open: each run sees what was written meanwhile.
        const int xs = reader.query(select, QVariantList{QStringLiteral("x")}).rows.at(0).at(0).toInt();
        const int ys = reader.query(select, QVariantList{QStringLiteral("y")}).rows.at(0).at(0).toInt();
        QCOMPARE(xs + ys, reader.query(QStringLiteral("SELECT count(*) FROM t")).rows.at(0).at(0).toInt());
    }
    // After the loop the two x rows are both seen.
    QCOMPARE(reader.query(select, QVariantList{QStringLiteral("x")}).rows.at(0).at(0).toInt(), 2);
    // The same text twice at once, and a kept statement after a failed bind.
    {
        // A Statement is held open on the same text while query runs it again. Each must get its
        // own result: the inner query gives 1 for y while outer still reads 2 for x.
        Database::Statement outer(reader, select, QVariantList{QStringLiteral("x")});
        QVERIFY(outer.next());
        QCOMPARE(reader.query(select, QVariantList{QStringLiteral("y")}).rows.at(0).at(0).toInt(), 1);
        QCOMPARE(outer.value(0).toInt(), 2);
    }
    // A missing parameter fails. The same text must still work afterwards, giving 1 for y.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, reader.query(select, QVariantList{}));
    QCOMPARE(reader.query(select, QVariantList{QStringLiteral("y")}).rows.at(0).at(0).toInt(), 1);
    // A write statement kept for its next use leaves no transaction behind.
    writer.exec(QStringLiteral("DELETE FROM t WHERE a = ?"), QVariantList{QStringLiteral("y")});
    writer.exec(QStringLiteral("DELETE FROM t WHERE a = ?"), QVariantList{QStringLiteral("x")});
    // The reader sees no rows, so both of the writer's deletes were committed.
    QCOMPARE(reader.query(QStringLiteral("SELECT count(*) FROM t")).rows.at(0).at(0).toInt(), 0);
}

QTEST_GUILESS_MAIN(tst_Database)
#include "tst_database.moc"
