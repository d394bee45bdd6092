-- Workstation database Data/Bdata.db: the calls of this workstation's telephone box, one row
-- per stored call. It ships empty. Every field but ID holds text; ID is never handed out twice.

CREATE TABLE DHPT_KehuLaiDianXiangXi_SJB (
  ID      INTEGER PRIMARY KEY AUTOINCREMENT,
  C_LDBM  TEXT DEFAULT '',  -- call code, names the recording file
  I_LDHM  TEXT DEFAULT '',  -- telephone number
  T_LDSJ  TEXT DEFAULT '',  -- call time, yyyy年MM月dd日 HH点mm分
  D_FSRQ  TEXT DEFAULT '',  -- day the record was stored
  C_CLQK  TEXT DEFAULT '',  -- 拨入, 拨出 or 未接
  C_YWSX  TEXT DEFAULT '',  -- business item
  C_ZY    TEXT DEFAULT '',  -- summary
  C_ZYDJ  TEXT DEFAULT '',  -- importance
  C_CLFS  TEXT DEFAULT '',  -- processed, "1" or "0"
  T_KSRQ  TEXT DEFAULT '',
  T_TXSJ  TEXT DEFAULT '',
  C_SFTX  TEXT DEFAULT '',  -- remind, "1" or "0"
  C_LYDZ  TEXT DEFAULT '',  -- full path of the recording, or empty
  C_CLSM  TEXT DEFAULT '',  -- processing note
  C_HFQK  TEXT DEFAULT '',  -- call-back done, "1" or "0"
  C_HXQK  TEXT DEFAULT ''   -- reply done, "1" or "0"
);
