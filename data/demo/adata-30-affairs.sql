-- Demo affairs dated from the moment of set-up: created 0 to 10 days back so the list colours
-- show, in every state, category and importance, and three reminders due five and six minutes
-- after set-up (two of them at the same second): the run command sets up just before the
-- client's first start, which leaves time to log in and tick "公司事务提醒". The category date
-- T_KSSJ (due, in days from the set-up day) gives 昨日事务, 今日事务 and 明日事务 three, three and two rows on that day.
WITH demo(days, secs, due, kind, level, customer, name, phone, cause, summary, state, remind, remindOffset, note) AS (VALUES
  (0,  1,   1, '产品订购', '普通事务', '1',  '北京凯旋服饰有限公司', '0256533810', '新品订购', '客户订购春季新款，需确认交货期。', '等待处理', 'True',  300, ''),
  (0,  2,   0, '客户约定', '紧急事务', '3',  '罗洋', '18686665755', '上门维修', '约定今天下午上门检修设备。', '等待处理', 'True',  300, ''),
  (0,  3,   3, '公司通知', '重要事务', '',   '全体客户', '0255495203', '会议通知', '通知客户参加新品发布会。', '等待处理', 'True',  360, ''),
  (1,  4,  -1, '意见反馈', '私人事务', '4',  '深圳鼎盛科技工作室', '07557456024', '质量投诉', '客户反馈产品包装破损。', '等待处理', 'False', 0, ''),
  (2,  5,   0, '客户投拆', '重要事务', '5',  '杭州百信家电工作室', '0255495203', '产品退换', '客户要求退换一批货物。', '等待处理', 'True',  3600, ''),
  (3,  6,   0, '产品订购', '紧急事务', '6',  '张秀英', '18957000147', '报价咨询', '客户来电询价，三天内回复。', '等待处理', 'False', 0, ''),
  (3,  7,  -1, '客户约定', '普通事务', '7',  '深圳百信家电贸易公司', '07556193680', '续费续约', '约定续签年度服务合同。', '完成处理', 'False', 0, '已签约。'),
  (4,  8,  -4, '意见反馈', '重要事务', '2',  '上海瑞丰农业有限公司', '0217420545', '节日问候', '客户建议增加节日问候短信。', '等待处理', 'False', 0, ''),
  (5,  9,   1, '公司通知', '私人事务', '',   '内部通知', '0217420545', '会议通知', '通知年终盘点安排。', '完成处理', 'False', 0, '已通知到位。'),
  (6, 10,  -6, '客户投拆', '紧急事务', '3',  '罗洋', '18686665755', '质量投诉', '客户投诉售后响应慢。', '等待处理', 'False', 0, ''),
  (8, 11,   2, '产品订购', '重要事务', '5',  '杭州百信家电工作室', '0255495203', '新品订购', '订购样品二十件。', '等待处理', 'False', 0, ''),
  (10, 12,  -1, '客户约定', '私人事务', '1', '北京凯旋服饰有限公司', '0256533810', '上门维修', '约定下月初上门安装。', '完成处理', 'False', 0, '已安装调试。')
)
INSERT OR IGNORE INTO SWGL_GongSiShiWuXiangXi_SJB
  (C_SWBH, C_SWLB, C_ZYDJ, C_KHID, C_SWMC, C_SWFS, C_SY, C_ZY, T_KSSJ, T_JSSJ, T_TXSJ, T_FSSJ, C_SFTX, C_CZY, C_CLQK, C_CLSM, D_CJRQ)
SELECT
  'GS' || strftime('%Y%m%d%H%M%S', 'now', 'localtime', '-' || days || ' days', '-' || (secs * 7) || ' minutes'),
  kind, level, customer, name, phone, cause, summary,
  date('now', 'localtime', due || ' days'),
  CASE WHEN remind = 'True' THEN date('now', 'localtime', '+' || remindOffset || ' seconds') ELSE date('now', 'localtime', '+1 day') END,
  CASE WHEN remind = 'True' THEN time('now', 'localtime', '+' || remindOffset || ' seconds') ELSE '09:00:00' END,
  datetime('now', 'localtime', '-' || days || ' days'),
  remind, '0001', state, note,
  date('now', 'localtime', '-' || days || ' days')
FROM demo;
