// Which recording files may go: the fate of one path against a real recording folder.

#include "common/rules/RecordingDeletion.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace qv;

// Registering RecordingFate as a metatype lets it serve as a QTest data column and be read back
// with QFETCH in fates().
Q_DECLARE_METATYPE(qv::RecordingFate)

class tst_RecordingDeletion : public QObject {
    Q_OBJECT

private:
    // One temporary tree for the whole test object; init() wipes and rebuilds its content before
    // every test function and every data row, so no row sees what an earlier row deleted.
    QTemporaryDir m_dir;
    QString folder() const { return m_dir.filePath(QStringLiteral("录音文件")); }
    QString outside() const { return m_dir.filePath(QStringLiteral("outside")); }

    // Makes any missing parent folders, then writes four bytes; a failed open fails the current
    // test but only returns from this helper.
    void make(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("RIFF");
    }

private slots:
    void init()
    {
        // removeRecursively also removes m_dir's own directory; the mkpath calls below recreate it
        // as a parent of the two subfolders.
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(folder());
        QDir().mkpath(outside());
        make(folder() + "/a.wav");
        make(folder() + "/UPPER.WAV");
        make(folder() + "/notes.txt");
        make(outside() + "/a.wav");
        // A directory whose name ends in .wav, so the suffix alone cannot decide that something is
        // a recording.
        QDir().mkpath(folder() + "/dir.wav");
        // Three symbolic links: out.wav leads to the outside copy, in.wav to a.wav inside the
        // folder, and outdir to the whole outside folder; if the platform refuses a link, init
        // fails.
        QVERIFY(QFile::link(outside() + "/a.wav", folder() + "/out.wav"));
        QVERIFY(QFile::link(folder() + "/a.wav", folder() + "/in.wav"));
        QVERIFY(QFile::link(outside(), folder() + "/outdir"));
    }

    void fates_data()
    {
        QTest::addColumn<QString>("path"); // "@" = the recording folder, "#" = outside
        QTest::addColumn<QString>("named"); // a path a remaining record names, or ""
        QTest::addColumn<RecordingFate>("fate");
        QTest::newRow("inside") << "@/a.wav" << "" << RecordingFate::Deleted;
        QTest::newRow("upper-case suffix") << "@/UPPER.WAV" << "" << RecordingFate::Deleted;
        QTest::newRow("blank padded") << "  @/a.wav  " << "" << RecordingFate::Deleted;
        QTest::newRow("empty") << "  " << "" << RecordingFate::NoPath;
        QTest::newRow("missing") << "@/none.wav" << "" << RecordingFate::Missing;
        QTest::newRow("outside") << "#/a.wav" << "" << RecordingFate::OutsideFolder;
        // The path names the folder but climbs back out of it, so containment must be judged on
        // the normalised path, not on its prefix.
        QTest::newRow("../ escape") << "@/../outside/a.wav" << "" << RecordingFate::OutsideFolder;
        QTest::newRow("link to outside") << "@/out.wav" << "" << RecordingFate::OutsideFolder;
        QTest::newRow("through a linked folder") << "@/outdir/a.wav" << "" << RecordingFate::OutsideFolder;
        QTest::newRow("the folder itself") << "@" << "" << RecordingFate::OutsideFolder;
        // A relative path does not count as inside the folder, even when its text names it.
        QTest::newRow("relative path") << "录音文件/a.wav" << "" << RecordingFate::OutsideFolder;
        QTest::newRow("not .wav") << "@/notes.txt" << "" << RecordingFate::NotWave;
        QTest::newRow("a folder") << "@/dir.wav" << "" << RecordingFate::NotWave;
        QTest::newRow("named by another record") << "@/a.wav" << "@/a.wav" << RecordingFate::StillNamed;
        // in.wav resolves to a.wav, so a record naming the link still protects the file it leads
        // to.
        QTest::newRow("named through a link") << "@/a.wav" << "@/in.wav" << RecordingFate::StillNamed;
    }
    void fates()
    {
        QFETCH(QString, path);
        QFETCH(QString, named);
        QFETCH(RecordingFate, fate);
        // p is taken by value, so the replacements never change the fetched row data; "@" is
        // replaced before "#".
        const auto real = [&](QString p) { return p.replace("@", folder()).replace("#", outside()); };
        QSet<QString> stillNamed;
        if (!named.isEmpty())
            stillNamed.insert(realPath(real(named)));
        const QString before = realPath(real(path));
        QCOMPARE(deleteRecording(folder(), real(path), stillNamed), fate);
        // An empty resolved path (the blank and missing rows) leaves nothing to look for
        // afterwards; otherwise only a Deleted row may make the file vanish, e.g. "link to
        // outside" must leave outside/a.wav in place.
        if (!before.isEmpty())
            QCOMPARE(QFileInfo::exists(before), fate != RecordingFate::Deleted);
        // No row may remove the outside original, whether it is reached directly, by a link, or
        // through the linked folder.
        QVERIFY(QFileInfo::exists(outside() + "/a.wav"));
    }

    void missingFolderDeletesNothing()
    {
        // With a folder that does not exist, even a path spelled inside it is refused as
        // OutsideFolder and nothing is touched.
        QCOMPARE(deleteRecording(m_dir.filePath("no-such-folder"), folder() + "/a.wav", {}), RecordingFate::OutsideFolder);
        QVERIFY(QFileInfo::exists(folder() + "/a.wav"));
    }

    void manyAtOnce()
    {
        // The batch holds a duplicate, an outside path, an empty entry and a path still named by a
        // remaining record; the second named entry is not an existing file.
        const RecordingDeletion done = deleteRecordings(
            folder(), {folder() + "/a.wav", folder() + "/a.wav", outside() + "/a.wav", "", folder() + "/UPPER.WAV"},
            {folder() + "/UPPER.WAV", "/elsewhere/b.wav"});
        // Only the first a.wav counts: its repeat is neither counted again nor reported as kept.
        QCOMPARE(done.deleted, 1);
        // kept lists the refused paths in input order; the empty entry and the repeated a.wav
        // appear in neither count.
        QCOMPARE(done.kept, (QStringList{outside() + "/a.wav", folder() + "/UPPER.WAV"}));
        QVERIFY(!QFileInfo::exists(folder() + "/a.wav"));
    }
};

QTEST_MAIN(tst_RecordingDeletion)
#include "tst_recordingdeletion.moc"
