-- Demo calls of this workstation over the last three weeks: incoming, outgoing and missed, of
-- every importance, some from demo customers' numbers. Dates count back from the day of the
-- set-up; `minutes` is the time of day on earlier days and, on the set-up day, how long before
-- the set-up the call came (never before midnight), so no call lies ahead of it. A recording
-- named by its bare file name is written by qvsetup --demo as a short tone in the recording
-- folder, and the row then names its full path.
CREATE TEMP TABLE demo_calls (days, num, kind, item, summary, level, done, rec, note, hf, hx, minutes);
INSERT INTO demo_calls VALUES
  (0,  '02158880001', '拨入', '产品订购', '询问十二月订单的发货时间', '重要事务', '0', 1, '', '0', '0', 165),
  (0,  '13800000021', '拨出', '客户约定', '约定下周二上门回访', '普通事务', '1', 1, '已约好时间', '1', '0', 110),
  (0,  '02588887777', '未接', '', '', '普通事务', '0', 0, '', '0', '0', 55),
  (0,  '01088880041', '拨入', '客户投拆', '反映上次送货包装破损', '紧急事务', '0', 1, '', '0', '0', 8),
  (1,  '0256533810',  '拨入', '意见反馈', '对新版报价单提出建议', '普通事务', '1', 1, '已转销售部', '1', '1', 560),
  (1,  '13912345678', '未接', '', '', '普通事务', '0', 0, '', '0', '0', 610),
  (1,  '02088880061', '拨出', '公司通知', '通知春节放假安排', '普通事务', '1', 0, '', '0', '1', 840),
  (2,  '05718880031', '拨入', '产品订购', '追加两箱配件', '重要事务', '1', 1, '订单已录入', '1', '0', 575),
  (3,  '18617784483', '拨出', '客户约定', '确认合同签署日期', '重要事务', '0', 1, '', '0', '0', 630),
  (3,  '02158880011', '未接', '', '', '紧急事务', '0', 0, '', '0', '0', 900),
  (4,  '01088880051', '拨入', '意见反馈', '咨询售后服务网点', '普通事务', '1', 0, '已告知地址', '1', '0', 545),
  (5,  '07557456024', '拨入', '私事', '老同学来电', '私人事务', '0', 1, '', '0', '0', 720),
  (6,  '13800000061', '拨出', '客户投拆', '回复投诉处理结果', '紧急事务', '1', 1, '客户满意', '1', '1', 610),
  (7,  '02288880091', '拨入', '产品订购', '询价：仓储货架', '普通事务', '0', 0, '', '0', '0', 680),
  (8,  '0217420545',  '未接', '', '', '重要事务', '0', 0, '', '0', '0', 555),
  (9,  '02158880001', '拨出', '公司通知', '通知价格调整', '普通事务', '1', 1, '', '0', '1', 600),
  (10, '13800000041', '拨入', '客户约定', '改约到月底', '重要事务', '0', 1, '', '0', '0', 840),
  (12, '075512345678','拨入', '', '推销电话', '私人事务', '1', 0, '无需处理', '0', '0', 870),
  (13, '05125432246', '拨出', '意见反馈', '回访使用情况', '普通事务', '1', 1, '', '1', '0', 570),
  (15, '02088880071', '未接', '', '', '普通事务', '0', 0, '', '0', '0', 690),
  (17, '0108169956',  '拨入', '产品订购', '年度框架协议续签', '紧急事务', '0', 1, '', '0', '0', 600),
  (19, '13800000001', '拨出', '客户约定', '预约产品演示', '重要事务', '1', 0, '演示已完成', '1', '1', 750),
  (20, '02158880001', '拨入', '客户投拆', '发票抬头有误', '紧急事务', '1', 1, '已重开发票', '1', '1', 640);

INSERT INTO DHPT_KehuLaiDianXiangXi_SJB (C_LDBM, I_LDHM, T_LDSJ, D_FSRQ, C_CLQK, C_YWSX, C_ZY, C_ZYDJ, C_CLFS,
                                         T_KSRQ, T_TXSJ, C_SFTX, C_LYDZ, C_CLSM, C_HFQK, C_HXQK)
SELECT code, num, strftime('%Y年%m月%d日 %H点%M分', t), date(t), kind, item, summary, level, done,
       date(t), strftime('%H:%M:%S', t), '0', CASE WHEN rec = 1 THEN code || '.wav' ELSE '' END, note, hf, hx
FROM (
  SELECT CASE kind WHEN '拨出' THEN '去电' ELSE '来电' END || strftime('%Y%m%d%H%M%S', t) || '_' || num AS code, *
  FROM (
    SELECT *, CASE WHEN days = 0
                THEN max(datetime('now', 'localtime', 'start of day'), datetime('now', 'localtime', '-' || minutes || ' minutes'))
                ELSE datetime('now', 'localtime', 'start of day', '-' || days || ' days', '+' || minutes || ' minutes')
              END AS t
    FROM demo_calls
  )
)
ORDER BY t;

DROP TABLE demo_calls;
