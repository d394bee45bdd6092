-- Staging database Data/LSsjdb.db: the next sheet to print, written by the stagers and read by
-- the print programs. It ships empty; the first staging of each kind inserts its row.

-- The header of the next ordinary sheet: one row, edited in place.
CREATE TABLE 标题打印临时数据表 (
  打印模板名称 TEXT DEFAULT '',
  编号         TEXT DEFAULT '',
  日期         TEXT DEFAULT '',
  标题1        TEXT DEFAULT '',
  标题2        TEXT DEFAULT '',
  标题3        TEXT DEFAULT '',
  标题4        TEXT DEFAULT '',
  标题5        TEXT DEFAULT ''
);

-- The lines of the next ordinary sheet, replaced by every staging; read back in the order
-- they were written.
CREATE TABLE 普通单详细打印临时数据表 (
  字段1  TEXT DEFAULT '',
  字段2  TEXT DEFAULT '',
  字段3  TEXT DEFAULT '',
  字段4  TEXT DEFAULT '',
  字段5  TEXT DEFAULT '',
  字段6  TEXT DEFAULT '',
  字段7  TEXT DEFAULT '',
  字段8  TEXT DEFAULT '',
  字段9  TEXT DEFAULT '',
  字段10 TEXT DEFAULT '',
  字段11 TEXT DEFAULT '',
  字段12 TEXT DEFAULT '',
  字段13 TEXT DEFAULT '',
  字段14 TEXT DEFAULT '',
  字段15 TEXT DEFAULT '',
  字段16 TEXT DEFAULT ''
);

-- The next triplicate sheet: one row, edited in place.
CREATE TABLE 三联单打印临时数据表 (
  模块名称   TEXT DEFAULT '',
  总标题名称 TEXT DEFAULT '',
  单号       TEXT DEFAULT '',
  操作员     TEXT DEFAULT '',
  日期       TEXT DEFAULT '',
  标题1      TEXT DEFAULT '',
  标题2      TEXT DEFAULT '',
  标题3      TEXT DEFAULT '',
  标题4      TEXT DEFAULT '',
  内容1      TEXT DEFAULT '',
  内容2      TEXT DEFAULT '',
  内容3      TEXT DEFAULT '',
  内容4      TEXT DEFAULT '',
  内容5      TEXT DEFAULT '',
  内容6      TEXT DEFAULT '',
  内容7      TEXT DEFAULT '',
  内容8      TEXT DEFAULT '',
  内容9      TEXT DEFAULT '',
  备注1      TEXT DEFAULT '',
  备注2      TEXT DEFAULT ''
);
