-- The rights map (table operator_rights, db/schema/16_operator_session.sql):
-- what the operator bound to a session must hold to write, laid down anew on
-- every install. Each right is that of the page or menu that makes the write
-- (the navigation codes and menus of the main window and the rights of the
-- operators dialog). A function the programs' role may run that is not
-- stable or immutable must have a row here; so must every table the role may
-- insert into, update or delete from (tests/db check both against the
-- catalog). db/grants.sql makes the table policies from the table rows.
--
-- right_no 0: any bound operator; null: no operator needed. own_column: the
-- rows the operator writes, before and after, carry his number there.
--
-- This file is data laid down by db/install as the owner; the programs' role
-- never writes operator_rights (session_has_right and session_operator read
-- it for every write).

delete from operator_rights;
insert into operator_rights (object, action, right_no, own_column, note) values
    -- binding itself, and the clock
    ('operator_session_open',  'execute', null, null, 'binds the session'),
    ('operator_session_close', 'execute', null, null, 'ends the binding'),
    ('clock_now_text',         'execute', null, null, 'reads the clock, writes nothing'),
    ('arg_now',                'execute', null, null, 'reads the clock, writes nothing'),
    ('clock_now',              'execute', null, null, 'reads the clock, writes nothing'),
    ('arg_now_refusal',        'execute', null, null, 'reads the clock, writes nothing'),
    -- operators (menu 系统管理员功能 → 管理人员设置; 系统 → 密码维护)
    ('operator_add',           'execute', 23, null, '管理人员设置'),
    ('operator_edit',          'execute', 23, null, '管理人员设置'),
    ('operator_delete',        'execute', 23, null, '管理人员设置'),
    ('operator_set_password',  'execute', 0,  null, '密码维护: his own password'),
    -- customers (page of code 11: add 1, modify 3, delete 4)
    ('wa_user',                'insert',  1,  null, '用户资料编辑: 新增'),
    ('wa_user',                'update',  3,  null, '用户资料编辑: 修改'),
    ('customer_start_reading', 'execute', 3,  null, '用户资料编辑: 修改'),
    ('del_user',               'execute', 4,  null, '用户资料编辑: 删除'),
    -- readings
    ('change_watch',           'execute', 5,  null, '用户更换水表 (21)'),
    ('save_watch',             'execute', 6,  null, '本月未抄表用户 (22)'),
    ('tmp_wnum',               'insert',  7,  null, '批量导入抄表数据 (23)'),
    ('tmp_wnum',               'delete',  7,  null, '批量导入抄表数据 (23)'),
    ('get_testexcel',          'execute', 7,  null, '批量导入抄表数据 (23)'),
    ('save_tmptownum',         'execute', 7,  null, '批量导入抄表数据 (23)'),
    ('up_watch',               'execute', 8,  null, '抄表单编辑 (24)'),
    ('del_watch',              'execute', 8,  null, '抄表单编辑 (24)'),
    ('ly_watch',               'execute', 8,  null, '抄表单编辑 (24): 提交'),
    ('ly_watch_all',           'execute', 8,  null, '抄表单编辑 (24): 提交全部'),
    -- charging
    ('windows_money',          'execute', 10, null, '现金收费 (31)'),
    ('win_and_kf_money',       'execute', 10, null, '现金收费 (31)'),
    ('bank_settle_line',       'execute', 12, null, '银行批量扣款 (36)'),
    ('up_wmoney',              'execute', 13, null, '收费明细查询 (34): 发票号, the amount as loaded'),
    ('up_wmoney',              'execute', 14, null, '退还所收水费 (61): 修改, the amount too'),
    ('up_inmoney_ly',          'execute', 14, null, '退还所收水费 (61): 修改'),
    ('exit_wmoney',            'execute', 14, null, '退还所收水费 (61): 退款'),
    ('exit_inmoney',           'execute', 14, null, '退还所收水费 (61): 退款'),
    ('bank_money',             'execute', 24, null, '银行代扣用户 (35): 扣款'),
    ('bank_money',             'execute', 12, null, '银行批量扣款 (36): the bank file settles through it'),
    ('bank_export_line',       'execute', 24, null, '银行代扣用户 (35): 导出'),
    ('ts_money',               'execute', 27, null, '特殊情况收费 (37)'),
    -- prepaid balances
    ('inmoney',                'execute', 15, null, '预存水费 (41)'),
    ('up_inmoney',             'execute', 17, null, '预存明细查询 (42): 修改'),
    ('del_inmoney',            'execute', 17, null, '预存明细查询 (42): 删除'),
    ('inmoney_money',          'execute', 18, null, '预存扣款 (43)'),
    ('end_inwmoney',           'execute', 25, null, '退还预存余额 (62)'),
    -- settings (menu 参数设置: 21; 系统管理员功能: 23)
    ('bx_street',              'insert',  21, null, '街道设置'),
    ('bx_street',              'update',  21, null, '街道设置'),
    ('bx_street',              'delete',  21, null, '街道设置'),
    ('bx_worker',              'insert',  21, null, '抄表员设置'),
    ('bx_worker',              'update',  21, null, '抄表员设置'),
    ('bx_worker',              'delete',  21, null, '抄表员设置'),
    ('bx_type',                'insert',  21, null, '水价分类设置'),
    ('bx_type',                'update',  21, null, '水价分类设置'),
    ('bx_type',                'delete',  21, null, '水价分类设置'),
    ('bx_other',               'insert',  21, null, '附加费设置'),
    ('bx_other',               'update',  21, null, '附加费设置'),
    ('bx_other',               'delete',  21, null, '附加费设置'),
    ('bx_znj',                 'insert',  21, null, '滞纳金设置'),
    ('bx_znj',                 'update',  21, null, '滞纳金设置'),
    ('bx_setup',               'insert',  23, null, '基本参数设置'),
    ('bx_setup',               'update',  23, null, '基本参数设置'),
    ('bx_soft',                'insert',  23, null, '上传客户端软件'),
    ('bx_soft',                'update',  23, null, '上传客户端软件'),
    ('bx_soft',                'delete',  23, null, '上传客户端软件'),
    -- the operation log: every bound operator, under his own number
    ('wa_record',              'insert',  0,  'mnum', 'operation log'),
    -- office tools: one's own notes and notebook; the address book with 23
    ('oa_fastbook',            'insert',  0,  'userid', '记事本: sticky notes'),
    ('oa_fastbook',            'update',  0,  'userid', '记事本: sticky notes'),
    ('oa_fastbook',            'delete',  0,  'userid', '记事本: sticky notes'),
    ('oa_remember',            'insert',  0,  'userid', '记事本: notebook'),
    ('oa_remember',            'update',  0,  'userid', '记事本: notebook'),
    ('oa_remember',            'delete',  0,  'userid', '记事本: notebook'),
    ('oa_maninfo',             'insert',  23, null, '通讯录'),
    ('oa_maninfo',             'update',  23, null, '通讯录'),
    ('oa_maninfo',             'delete',  23, null, '通讯录');

-- Password checks (db/functions/operator_auth.sql): a check writes only the
-- count of the operator's failed checks, and needs no bound operator (the
-- login server and the lock screen ask it).
insert into operator_rights (object, action, right_no, own_column, note) values
    ('operator_login_ok',      'execute', null, null, 'checks a password; counts a failed check');
