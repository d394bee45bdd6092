// The INI layer and the return flag over real files.

#include "common/data/IniFile.h"
#include "common/rules/ReturnFlag.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Tests the INI layer and the return flag against real files. The shared temporary folder lives as
// long as the test object, and init picks the same file name in it for every row after removing
// any leftover, so each row starts with no file. Read rows cover case-insensitive names, blanks,
// BOM, repeated keys, comments, line ends and quote stripping. Write rows compare the whole file
// byte for byte, so every byte other than the written value must survive. Refusal rows check that
// the return value is false and the file is unchanged. The return-flag test switches the working
// folder, because the flag's file is named relative to it.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The written byte count is also compared, so a short write fails the row.
void writeBytes(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(data), data.size());
}

} // namespace

class TestIniFile : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("t.ini"));
        // Removing the file lets readMissingFile and writeNeverCreates start without one, even
        // though the folder is shared.
        QFile::remove(m_path);
    }

    void read_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        // The file uses CRLF line ends, as in the shipped settings file.
        const QByteArray flag = "[QVKJ_xtgsbl]\r\nDLLFanHui=KHXXZL\r\nFanHuiID=12\r\n";
        QTest::newRow("exact") << flag << "QVKJ_xtgsbl" << "DLLFanHui" << "KHXXZL";
        QTest::newRow("section case") << flag << "qvkj_XTGSBL" << "DLLFanHui" << "KHXXZL";
        QTest::newRow("key case") << flag << "QVKJ_xtgsbl" << "dllfanhui" << "KHXXZL";
        QTest::newRow("missing key") << flag << "QVKJ_xtgsbl" << "Nothing" << "dflt";
        QTest::newRow("missing section") << flag << "DataIP" << "Port" << "dflt";
        // A present key with an empty value returns "", not the default.
        QTest::newRow("empty value is not the default") << QByteArray("[a]\nk=\n") << "a" << "k" << "";
        // Blanks are trimmed around the brackets, the section name, the key and the "=".
        QTest::newRow("blanks around") << QByteArray("  [ DataIP ]  \n  Port  =  211  \n") << "DataIP" << "Port" << "211";
        // The BOM is skipped, so the first section name matches; names and values are read as
        // UTF-8.
        QTest::newRow("utf-8 with bom") << QByteArray("\xEF\xBB\xBF[电话]\n号码=010-8888\n") << "电话" << "号码" << "010-8888";
        // The first of a repeated key wins: "one", not "two".
        QTest::newRow("first of a repeated key") << QByteArray("[s]\nk=one\nk=two\n") << "s" << "k" << "one";
        // Lines starting with ";" or "#" are not keys, so the default comes back.
        QTest::newRow("comment is no key") << QByteArray("[s]\n;k=one\n#k=two\n") << "s" << "k" << "dflt";
        // Values are returned as text, so "0571" keeps its leading zero.
        QTest::newRow("leading zero kept") << QByteArray("[s]\nk=0571\n") << "s" << "k" << "0571";
        QTest::newRow("key with no line break at end") << QByteArray("[s]\nk=last") << "s" << "k" << "last";
        // A lone CR counts as a line break too.
        QTest::newRow("lone carriage returns") << QByteArray("[s]\rk=v\r") << "s" << "k" << "v";
        // One pair of surrounding quotes goes, as the Windows profile functions drop it.
        QTest::newRow("double quotes") << QByteArray("[DataIP]\nHostNane=\"127.0.0.1\"\n") << "DataIP" << "HostNane" << "127.0.0.1";
        // Quotes are stripped only when the first and last characters are the same quote mark. So
        // "'211'" gives "211", while "\"abc'" and a lone "\"" are kept as they are.
        QTest::newRow("single quotes") << QByteArray("[s]\nk='211'\n") << "s" << "k" << "211";
        // Outer blanks are trimmed before the quotes go, so ' " a b " ' gives " a b " with its
        // inner blanks.
        QTest::newRow("blanks inside quotes kept") << QByteArray("[s]\nk = \" a b \" \n") << "s" << "k" << " a b ";
        QTest::newRow("inner quotes kept") << QByteArray("[s]\nk=\"say \"hi\"\"\n") << "s" << "k" << "say \"hi\"";
        // Only the outermost pair goes: "\"\"x\"\"" becomes "\"x\"".
        QTest::newRow("only one pair goes") << QByteArray("[s]\nk=\"\"x\"\"\n") << "s" << "k" << "\"x\"";
        QTest::newRow("empty quotes") << QByteArray("[s]\nk=\"\"\n") << "s" << "k" << "";
        QTest::newRow("unmatched quote kept") << QByteArray("[s]\nk=\"abc\n") << "s" << "k" << "\"abc";
        QTest::newRow("mixed quotes kept") << QByteArray("[s]\nk=\"abc'\n") << "s" << "k" << "\"abc'";
        QTest::newRow("lone quote kept") << QByteArray("[s]\nk=\"\n") << "s" << "k" << "\"";
        QTest::newRow("quotes inside only") << QByteArray("[s]\nk=a\"b\"c\n") << "s" << "k" << "a\"b\"c";
    }

    void read()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        writeBytes(m_path, content);
        qv::IniFile ini(m_path);
        QVERIFY(ini.exists());
        QCOMPARE(ini.readString(section, key, QStringLiteral("dflt")), expected);
        // With no default given, a missing key reads as an empty string.
        QCOMPARE(ini.readString(section, QStringLiteral("absent")), QString());
    }

    void readMissingFile()
    {
        qv::IniFile ini(m_path);
        // A missing file reads like a file without the key: the default, or empty when none is
        // given.
        QVERIFY(!ini.exists());
        QCOMPARE(ini.readString(QStringLiteral("s"), QStringLiteral("k")), QString());
        QCOMPARE(ini.readString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("d")), QStringLiteral("d"));
    }

    void write_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");

        // The shipped-like file has a comment line, blank lines, CRLF line ends and a spaced
        // "XTTiShi = True", all of which must survive a write.
        const QByteArray shipped =
            "; settings of the client\r\n"
            "[XTPeiZhi]\r\n"
            "XTTiShi = True\r\n"
            "SWTiXing=False\r\n"
            "\r\n"
            "[QVKJ_xtgsbl]\r\n"
            "DLLFanHui=0\r\n"
            "\r\n"
            "[DataIP]\r\n"
            "Port=211\r\n";
        QByteArray changed = shipped;
        changed.replace("DLLFanHui=0", "DLLFanHui=KHZDXX");
        // Only the value bytes change: "0" becomes "KHZDXX", and the CRLF and every other line
        // stay.
        QTest::newRow("replace keeps every other byte") << shipped << "QVKJ_xtgsbl" << "DLLFanHui" << "KHZDXX" << changed;
        QTest::newRow("replace ignoring case") << shipped << "qvkj_xtgsbl" << "dllfanhui" << "KHZDXX" << changed;
        QByteArray spaced = shipped;
        spaced.replace("XTTiShi = True", "XTTiShi = False");
        // The blanks around "=" are kept and only the value after them is replaced.
        QTest::newRow("replace keeps blanks around =") << shipped << "XTPeiZhi" << "XTTiShi" << "False" << spaced;
        QByteArray added = shipped;
        added.replace("DLLFanHui=0\r\n", "DLLFanHui=0\r\nFanHuiID=57\r\n");
        // A new key goes right after the section's last entry, before the blank line, with the
        // file's CRLF ending.
        QTest::newRow("missing key joins its section") << shipped << "QVKJ_xtgsbl" << "FanHuiID" << "57" << added;
        // A missing section is appended at the end, with CRLF line ends to match the file.
        QTest::newRow("missing section at the end") << shipped << "DbBeiFen" << "WeiZhi" << "/bak/"
                                                    << shipped + "[DbBeiFen]\r\nWeiZhi=/bak/\r\n";
        // Without a final line break, the new key is preceded by "\n" and the file still ends
        // without one. A new section, by contrast, ends with "\n".
        QTest::newRow("no line break at the end") << QByteArray("[s]\nk=1") << "s" << "n" << "2" << QByteArray("[s]\nk=1\nn=2");
        QTest::newRow("new section after unterminated line") << QByteArray("[s]\nk=1") << "t" << "n" << "2"
                                                             << QByteArray("[s]\nk=1\n[t]\nn=2\n");
        // An empty file gets "\n" line ends.
        QTest::newRow("empty file") << QByteArray() << "s" << "k" << "v" << QByteArray("[s]\nk=v\n");
        QTest::newRow("empty value") << QByteArray("[s]\nk=old\n") << "s" << "k" << "" << QByteArray("[s]\nk=\n");
        QTest::newRow("value into empty") << QByteArray("[s]\nk=\nz=1\n") << "s" << "k" << "Yes" << QByteArray("[s]\nk=Yes\nz=1\n");
        QTest::newRow("utf-8 with bom") << QByteArray("\xEF\xBB\xBF[QiWeiJK]\nHaoMa=1\n") << "QiWeiJK" << "HaoMa" << "号码"
                                        << QByteArray("\xEF\xBB\xBF[QiWeiJK]\nHaoMa=号码\n");
        QTest::newRow("first of a repeated key") << QByteArray("[s]\nk=1\nk=2\n") << "s" << "k" << "3" << QByteArray("[s]\nk=3\nk=2\n");
        // The commented ";k=1" is not a match. With no real entries, the new key goes right after
        // the section header.
        QTest::newRow("commented key untouched") << QByteArray("[s]\n;k=1\n") << "s" << "k" << "2" << QByteArray("[s]\nk=2\n;k=1\n");
        // A value equal to the trimmed existing one leaves the file byte-identical, blanks
        // included.
        QTest::newRow("same value leaves the file") << QByteArray("[s]\nk = v \n") << "s" << "k" << "v" << QByteArray("[s]\nk = v \n");
        // A "[s" line without its closing bracket ends section s, so its "k=2" is not read as part
        // of s, and k=3 goes after j=1.
        QTest::newRow("entry after a broken section line") << QByteArray("[s]\nj=1\n[s\nk=2\n") << "s" << "k" << "3"
                                                           << QByteArray("[s]\nj=1\nk=3\n[s\nk=2\n");
        // A key of the same name in another section is ignored, and section b gets its own entry.
        QTest::newRow("key of another section untouched") << QByteArray("[a]\nk=1\n[b]\nx=1\n") << "b" << "k" << "2"
                                                          << QByteArray("[a]\nk=1\n[b]\nx=1\nk=2\n");
    }

    void write()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        writeBytes(m_path, before);
        qv::IniFile ini(m_path);
        QVERIFY(ini.writeString(section, key, value));
        QCOMPARE(readBytes(m_path), after);
        // Reading back after the write must give the written value, not the default.
        QCOMPARE(ini.readString(section, key, QStringLiteral("dflt")), value);
    }

    void writeNeverCreates()
    {
        qv::IniFile ini(m_path);
        // Writing never creates a missing file; it returns false and the path stays absent.
        QVERIFY(!ini.writeString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("v")));
        QVERIFY(!QFileInfo::exists(m_path));
        // A path that is a folder counts as not existing and is refused as well.
        qv::IniFile folder(m_dir.path());
        QVERIFY(!folder.exists());
        QVERIFY(!folder.writeString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("v")));
    }

    void writeRefusesLineBreaks_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // A value with a line break could add its own section line, as in this row, so it is
        // refused.
        QTest::newRow("value") << "QiWeiJK" << "HaoMa" << "123\n[QVKJ_xtgsbl]\nDLLFanHui=KHZLXZ";
        QTest::newRow("value cr") << "QiWeiJK" << "HaoMa" << "123\rKaiQi=Yes";
        QTest::newRow("key") << "QiWeiJK" << "A\nB" << "1";
        // An "=" in a key, a "]" in a section name and empty names are all refused as well.
        QTest::newRow("key with =") << "QiWeiJK" << "A=B" << "1";
        QTest::newRow("section") << "Qi]WeiJK" << "HaoMa" << "1";
        QTest::newRow("empty section") << "" << "HaoMa" << "1";
        QTest::newRow("empty key") << "QiWeiJK" << "" << "1";
    }

    void writeRefusesLineBreaks()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const QByteArray before("[QiWeiJK]\nKaiQi=\nHaoMa=\n");
        writeBytes(m_path, before);
        // Each refusal returns false and leaves every byte of the file as it was.
        QVERIFY(!qv::IniFile(m_path).writeString(section, key, value));
        QCOMPARE(readBytes(m_path), before);
    }

    void writeKeepsPermissions()
    {
        writeBytes(m_path, "[s]\nk=1\n");
        const auto perms = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
        // After a successful write the file must keep these permission bits.
        QVERIFY(QFile::setPermissions(m_path, perms));
        QVERIFY(qv::IniFile(m_path).writeString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("2")));
        // Owner, group and others; the "user" bits only mirror whoever runs the test.
        QCOMPARE(QFile::permissions(m_path) & 0x7077, perms);
    }

    void writeFailsOnReadOnlyFolder()
    {
        // Permission checks do not stop root, so the test would prove nothing when run as root.
        if (::geteuid() == 0)
            QSKIP("root writes anywhere");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ro.ini"));
        writeBytes(path, "[s]\nk=1\n");
        // The file itself stays writable and only the folder loses its write bit. The write must
        // still fail and leave the content unchanged.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        const bool written = qv::IniFile(path).writeString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("2"));
        // Write access is given back before the checks, so the temporary folder can still be
        // removed if a QVERIFY returns early.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(!written);
        QCOMPARE(readBytes(path), QByteArray("[s]\nk=1\n"));
    }

    void relativeToWorkingDirectory()
    {
        const QString old = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir.path()));
        QVERIFY(QDir().mkpath(QStringLiteral("DH")));
        writeBytes(QStringLiteral("DH/QVWORKSID.ini"), "[QiWeiJK]\nKaiQi=\n");
        // A relative path is resolved against the working folder. The read back uses the absolute
        // path and lowercase names to reach the same entry.
        qv::IniFile ini(QStringLiteral("DH/QVWORKSID.ini"));
        QVERIFY(ini.exists());
        QVERIFY(ini.writeString(QStringLiteral("QiWeiJK"), QStringLiteral("KaiQi"), QStringLiteral("Yes")));
        QCOMPARE(qv::IniFile(m_dir.filePath(QStringLiteral("DH/QVWORKSID.ini")))
                     .readString(QStringLiteral("qiweijk"), QStringLiteral("kaiqi")),
                 QStringLiteral("Yes"));
        QVERIFY(QDir::setCurrent(old));
    }

    void returnFlag()
    {
        const QString old = QDir::currentPath();
        QTemporaryDir dir;
        QVERIFY(QDir::setCurrent(dir.path()));
        const QString path = dir.filePath(QStringLiteral("QVRJ_xtpz.ini"));
        // The return flag's settings file is QVRJ_xtpz.ini in the working folder.
        QCOMPARE(QFileInfo(qv::ReturnFlag::settingsPath()).absoluteFilePath(), QFileInfo(path).absoluteFilePath());

        // Without the file nothing is written and nothing is created.
        QVERIFY(!qv::ReturnFlag::settingsExist());
        // Without the settings file, every write returns false, no file appears, and the word and
        // id read as empty.
        QVERIFY(!qv::ReturnFlag::reset());
        QVERIFY(!qv::ReturnFlag::write(QStringLiteral("KHXXZL")));
        QVERIFY(!qv::ReturnFlag::writeChoice(QStringLiteral("KHZLXZ"), QStringLiteral("9")));
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(qv::ReturnFlag::word(), QString());
        QCOMPARE(qv::ReturnFlag::id(), QString());

        writeBytes(path, "[XTPeiZhi]\nXTTiShi=True\n");
        QVERIFY(qv::ReturnFlag::settingsExist());
        // reset writes "0" as the word.
        QVERIFY(qv::ReturnFlag::reset());
        QCOMPARE(qv::ReturnFlag::word(), QStringLiteral("0"));
        QVERIFY(qv::ReturnFlag::write(QStringLiteral("KHZDXX")));
        QCOMPARE(qv::ReturnFlag::word(), QStringLiteral("KHZDXX"));
        QVERIFY(qv::ReturnFlag::writeChoice(QStringLiteral("KHZLXZ"), QStringLiteral("42")));
        QCOMPARE(qv::ReturnFlag::word(), QStringLiteral("KHZLXZ"));
        QCOMPARE(qv::ReturnFlag::id(), QStringLiteral("42"));
        // writeChoice appends the flag's section with both keys, using "\n" line ends to match the
        // file.
        QCOMPARE(readBytes(path), QByteArray("[XTPeiZhi]\nXTTiShi=True\n[QVKJ_xtgsbl]\nDLLFanHui=KHZLXZ\nFanHuiID=42\n"));
        QVERIFY(QDir::setCurrent(old));
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
