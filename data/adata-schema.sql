-- Server database Data/Adata.db: the 13 tables of the shared database.
-- Every column but ID and the customer photo holds text; ID is handed out once and never again.

CREATE TABLE CZYGGL_CaoZuoYuanGong_SJB (
  ID            INTEGER PRIMARY KEY AUTOINCREMENT,
  C_XingMing    TEXT NOT NULL,
  C_MiMa        TEXT NOT NULL DEFAULT '',   -- salted PBKDF2 hash of the login password
  C_YuanGongID  TEXT NOT NULL,
  CTQX          TEXT NOT NULL DEFAULT ''
);
CREATE UNIQUE INDEX CZYGGL_CaoZuoYuanGong_XingMing ON CZYGGL_CaoZuoYuanGong_SJB (C_XingMing);

CREATE TABLE CZYGGL_CaoZuoYuanGongQuanXian_SJB (
  ID                INTEGER PRIMARY KEY AUTOINCREMENT,
  C_YuanGongID      TEXT NOT NULL,
  C_CaoZuoMingCheng TEXT NOT NULL,
  C_QuanXianID      TEXT NOT NULL DEFAULT ''
);
CREATE INDEX CZYGGL_QuanXian_YuanGong ON CZYGGL_CaoZuoYuanGongQuanXian_SJB (C_YuanGongID, C_CaoZuoMingCheng);

CREATE TABLE CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB (
  ID                INTEGER PRIMARY KEY AUTOINCREMENT,
  C_YuanGongID      TEXT DEFAULT '',
  C_CaoZuoLeiBie    TEXT DEFAULT '',
  C_CaoZuoQingKuang TEXT DEFAULT '',
  C_ChuLiJieGuo     TEXT DEFAULT '',
  T_FaShengShiJian  TEXT DEFAULT '',
  D_DengJiRiQi      TEXT DEFAULT '',
  C_BeiZhu          TEXT DEFAULT ''
);

CREATE TABLE KHZL_KeHuZiLiaoXiangXi_SJB (
  ID                INTEGER PRIMARY KEY AUTOINCREMENT,
  C_BianHaoID       TEXT NOT NULL,
  C_KeHuMingCheng   TEXT DEFAULT '',
  C_ZhulianXiRen    TEXT DEFAULT '',
  I_DianHua         TEXT DEFAULT '',
  I_ChuanZhen       TEXT DEFAULT '',
  I_ShouJi          TEXT DEFAULT '',
  I_QQ              TEXT DEFAULT '',
  I_MSN             TEXT DEFAULT '',
  C_Email           TEXT DEFAULT '',
  C_YouZhengBianMa  TEXT DEFAULT '',
  C_XiangXiDiZhi    TEXT DEFAULT '',
  D_ChuangJianRiQi  TEXT DEFAULT '',
  C_BeiZhu          TEXT DEFAULT '',
  C_QuYuID          TEXT DEFAULT '',
  C_LeiBieID        TEXT DEFAULT '',
  I_KMJF            TEXT DEFAULT '',
  I_YCJE            TEXT DEFAULT '',
  V_XiangPian       BLOB
);
-- Deleting by customer number must never remove two customers.
CREATE UNIQUE INDEX KHZL_KeHuZiLiao_BianHao ON KHZL_KeHuZiLiaoXiangXi_SJB (C_BianHaoID);

CREATE TABLE KHZL_KehuLianXiRenXiangXi_SJB (
  ID                INTEGER PRIMARY KEY AUTOINCREMENT,
  C_BianHaoID       TEXT NOT NULL,
  C_GuanXi          TEXT DEFAULT '',
  C_XingMing        TEXT NOT NULL,
  C_Xingbie         TEXT DEFAULT '',
  I_DianHua         TEXT DEFAULT '',
  I_ChuanZhen       TEXT DEFAULT '',
  I_ShouJi          TEXT DEFAULT '',
  I_QQ              TEXT DEFAULT '',
  I_MSN             TEXT DEFAULT '',
  C_Email           TEXT DEFAULT '',
  C_DiZhi           TEXT DEFAULT '',
  D_ChuangJianRiQi  TEXT DEFAULT '',
  C_BeiZhu          TEXT DEFAULT ''
);
CREATE INDEX KHZL_LianXiRen_BianHao ON KHZL_KehuLianXiRenXiangXi_SJB (C_BianHaoID);

CREATE TABLE KHZL_KeHuZiDingXinXi_SJB (
  ID            INTEGER PRIMARY KEY AUTOINCREMENT,
  C_BianHaoID   TEXT NOT NULL,
  C_LeiBie      TEXT DEFAULT '',
  C_MingCheng   TEXT DEFAULT '',
  C_FangShi     TEXT DEFAULT '',
  C_ShuoMing    TEXT DEFAULT ''
);
CREATE INDEX KHZL_ZiDing_BianHao ON KHZL_KeHuZiDingXinXi_SJB (C_BianHaoID);

CREATE TABLE KHZL_KeHuQuYuXinangXi_SJB (
  ID              INTEGER PRIMARY KEY AUTOINCREMENT,
  C_ZhuID         TEXT NOT NULL,
  C_ZhuMingCheng  TEXT NOT NULL DEFAULT ''
);

CREATE TABLE KHZL_KeHuLeiBieXiangXi_SJB (
  ID              INTEGER PRIMARY KEY AUTOINCREMENT,
  C_ZhuID         TEXT NOT NULL,
  C_ZhuMingCheng  TEXT NOT NULL DEFAULT ''
);

CREATE TABLE SWGL_GongSiShiWuXiangXi_SJB (
  ID      INTEGER PRIMARY KEY AUTOINCREMENT,
  C_SWBH  TEXT NOT NULL,
  C_SWLB  TEXT DEFAULT '',
  C_ZYDJ  TEXT DEFAULT '',
  C_KHID  TEXT DEFAULT '',
  C_SWMC  TEXT DEFAULT '',
  C_SWFS  TEXT DEFAULT '',
  C_SY    TEXT DEFAULT '',
  C_ZY    TEXT DEFAULT '',
  T_KSSJ  TEXT DEFAULT '',
  T_JSSJ  TEXT DEFAULT '',
  T_TXSJ  TEXT DEFAULT '',
  T_FSSJ  TEXT DEFAULT '',
  C_SFTX  TEXT DEFAULT '',
  C_CZY   TEXT DEFAULT '',
  C_CLQK  TEXT DEFAULT '',
  C_CLSM  TEXT DEFAULT '',
  D_CJRQ  TEXT DEFAULT ''
);
CREATE INDEX SWGL_GongSiShiWu_TiXing ON SWGL_GongSiShiWuXiangXi_SJB (T_JSSJ, T_TXSJ);

CREATE TABLE SWGL_ShiWuShiYouXiangXi_SJB (
  ID              INTEGER PRIMARY KEY AUTOINCREMENT,
  C_ZhuID         TEXT NOT NULL,
  C_ZhuMingCheng  TEXT NOT NULL DEFAULT ''
);

CREATE TABLE DXPT_DuanXinZhangHuXiangXiXinXi_SJB (
  ID      INTEGER PRIMARY KEY AUTOINCREMENT,
  C_DLZH  TEXT DEFAULT '',
  C_DLMM  TEXT DEFAULT '',
  C_DWMC  TEXT DEFAULT '',
  I_DH    TEXT DEFAULT ''
);

CREATE TABLE DXPT_DuanXinFaSongQingKugng_SJB (
  ID      INTEGER PRIMARY KEY AUTOINCREMENT,
  C_DXLB  TEXT DEFAULT '',
  C_DXNR  TEXT DEFAULT '',
  I_FSHM  TEXT DEFAULT '',
  C_FSQK  TEXT DEFAULT '',
  T_FSSJ  TEXT DEFAULT '',
  C_CZYG  TEXT DEFAULT '',
  D_CJRQ  TEXT DEFAULT ''
);

CREATE TABLE DXPT_DuanXinYuSheNeiRong_SJB (
  ID        INTEGER PRIMARY KEY AUTOINCREMENT,
  C_ZhuID   TEXT NOT NULL,
  C_BeiZhu  TEXT NOT NULL DEFAULT ''
);

-- Plug-in calls carry the affair number, so one number names one affair.
CREATE UNIQUE INDEX SWGL_GongSiShiWu_BianHao ON SWGL_GongSiShiWuXiangXi_SJB (C_SWBH);

-- A customer's contact persons and self-defined rows go with the customer, inside the same
-- delete statement, so a delete can never leave half a customer behind.
CREATE TRIGGER KHZL_KeHuZiLiao_ShanChu AFTER DELETE ON KHZL_KeHuZiLiaoXiangXi_SJB
BEGIN
  DELETE FROM KHZL_KeHuZiDingXinXi_SJB WHERE C_BianHaoID = OLD.C_BianHaoID;
  DELETE FROM KHZL_KehuLianXiRenXiangXi_SJB WHERE C_BianHaoID = OLD.C_BianHaoID;
END;
