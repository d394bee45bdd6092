#pragma once

// Free space kept on the file system of a database: writes stop, with a message, before the
// disk is full, so that reads, new connections and SQLite's own files (-wal, -shm) always find
// room, and writes go on by themselves once space is back.
//
//   qv::DiskReserve reserve = qv::DiskReserve::fromEnvironment(); // QV_SERVER_MIN_FREE_MB, 64
//   db.keepFreeSpace(reserve);   // every later write statement of db is checked first

#include <QString>

namespace qv {

class DiskReserve {
public:
    static constexpr qint64 DefaultMiB = 64;

    DiskReserve() = default; // no reserve: nothing is checked
    explicit DiskReserve(qint64 bytes) : m_bytes(qMax<qint64>(0, bytes)) {}
    // QV_SERVER_MIN_FREE_MB (whole MiB, 0 = no reserve), else DefaultMiB.
    static DiskReserve fromEnvironment();

    qint64 bytes() const { return m_bytes; }
    bool isSet() const { return m_bytes > 0; }

    // Bytes a write may still use on the file system holding path: what is free to this
    // process minus the reserve, never below 0. -1 when the file system cannot be asked.
    qint64 allowance(const QString &path) const;

    // The message of a refused write.
    QString refusal() const;

    // From now on every database file this process opens keeps the reserve on every write that
    // grows it (the -wal and the -shm included): SQLite's files go through a thin layer over
    // its own (a VFS), which answers SQLITE_FULL instead. Growing the -shm is refused whenever
    // the disk cannot hold it, reserve or not: a page of it mapped without room ends the
    // program with SIGBUS. Set once, by the data server.
    static void holdOnEveryWrite(const DiskReserve &reserve);
    // Only the -shm's growth is checked (no reserve is held), for a program that must open a
    // database on a disk that may be full without dying of it.
    static void guardSharedMemory();
    // Whether the file system holding path has this much room for SQLite's files above the
    // reserve held on every write (none held: above nothing).
    static bool roomFor(const QString &path, qint64 bytes);

    // Room for bytes a program keeps for a while in files of its own on the file system holding
    // path (the data server's answers waiting for slow clients): such files together keep to
    // half of the space above the reserve held on every write, so that the database's writes
    // keep the other half. Answers whether the bytes may be written; they count until given
    // back with releaseKept() once their file is gone.
    static bool keepBytes(const QString &path, qint64 bytes);
    static void releaseKept(qint64 bytes);

private:
    qint64 m_bytes = 0;
};

} // namespace qv
