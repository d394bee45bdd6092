#pragma once

// The call records of this workstation (table DHPT_KehuLaiDianXiangXi_SJB in Data/Bdata.db)
// and the folder of their recordings.
//
//   qv::CallRecord record;
//   record.C_LDBM = callCode;
//   record.I_LDHM = number;
//   ...
//   qv::CallRecordStore(mainWindow->Bdata).insert(record); // throws DatabaseError
//
//   const QString path = qv::RecordingFolder::newFilePath(callCode); // inside the folder, new
//
// Every value reaches the database as a bound parameter.

#include "common/data/Database.h"
#include "common/data/ListRows.h"
#include "common/rules/TextSearch.h"
#include "common/rules/TickedDelete.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace qv {

// One row; every field but ID is text, "" when empty.
struct CallRecord {
    QString ID;
    QString C_LDBM;  // call code
    QString I_LDHM;  // telephone number
    QString T_LDSJ;  // call time, yyyy年MM月dd日 HH点mm分
    QString D_FSRQ;  // day stored, yyyy-MM-dd
    QString C_CLQK;  // 拨入, 拨出, 未接
    QString C_YWSX;  // business item
    QString C_ZY;    // summary
    QString C_ZYDJ;  // importance
    QString C_CLFS;  // processed "1" / "0"
    QString T_KSRQ;  // notes date, yyyy-MM-dd
    QString T_TXSJ;  // notes time, HH:mm:ss
    QString C_SFTX;  // remind "1" / "0"
    QString C_LYDZ;  // recording file, or ""
    QString C_CLSM;  // processing note
    QString C_HFQK;  // call-back done "1" / "0"
    QString C_HXQK;  // reply done "1" / "0"

    // "C_LDBM=... I_LDHM=..." for a log line, when a record could not be stored.
    QString describe() const;

    // C_CLFS by the names the telephone-box window's notes tab gives its two values.
    static inline const QString ProcessedName = QStringLiteral("处理完成");
    static inline const QString WaitingName = QStringLiteral("等待处理");
    static const QHash<QString, QString> &processedNames(); // by C_CLFS
    // The name of a C_CLFS value, or the value itself when it has none (print staging).
    static QString processedName(const QString &flag) { return processedNames().value(flag, flag); }
};

class CallRecordStore {
public:
    static inline const QString Table = QStringLiteral("DHPT_KehuLaiDianXiangXi_SJB");
    // The columns a call writes when it ends, in table order.
    static const QStringList &insertColumns();

    explicit CallRecordStore(Database &db) : m_db(db) {}

    // One INSERT of the call's fields (never ID, C_CLSM, C_HFQK, C_HXQK); answers the new ID.
    // Throws DatabaseError.
    qint64 insert(const CallRecord &record);

    // The call records window: listing, processing and deleting (CallRecordsListing.cpp).
    // The list's columns: ID, then the fields the list shows, recording path first.
    static const QStringList &listColumns();
    // The rows that meet the condition (all rows without one), in ID order, as one block.
    ListRows list(const SqlCondition &where = {}) const;
    // The one row with this ID (no row when it is gone).
    ResultSet read(const QString &id) const;
    // One UPDATE of the four processing fields in a transaction; answers the rows changed
    // (0: the record is gone). Throws DatabaseError after rolling back.
    qint64 process(const QString &id, bool callBackDone, bool replyDone, bool processed, const QString &note);
    // Deletes the records in batches (TickedDelete), each in a short transaction of its own, so
    // the telephone-box window's new records and other writers get in between; then those of
    // their recordings that may go: inside the recording folder (links resolved), a regular
    // .wav file, named by no remaining record. A failing batch stops the work: the batches
    // before it stay deleted, their recordings go too, and `done` says how far it came and why
    // it stopped; the failing batch and those after it keep their rows and files.
    struct Removal {
        TickedDelete::Outcome done;
        int recordings = 0;
        QStringList keptFiles; // recordings that were left in place
    };
    Removal removeWithRecordings(const QStringList &ids, const QString &recordingFolder);

protected:
    Database &m_db;
};

namespace RecordingFolder {

// QV_RECORDING_DIR when set, else "录音文件" in the ready folder (beside the programs).
QString path();
// Creates the folder when missing; false with the reason when it cannot be made or a file
// stands in its place.
bool ensure(QString *error = nullptr);
// Keeps letters and digits (CJK included), '_' and '-' of a call code: nothing that can leave
// the folder or that no file name may hold. Never empty.
QString safeStem(const QString &callCode);
// A path in the folder for the call code that no file holds yet: stem.wav, stem_2.wav, ...
QString newFilePath(const QString &callCode);
// Whether the path names a file directly or further inside the folder.
bool contains(const QString &path);

} // namespace RecordingFolder

} // namespace qv
