/*
 * The main window's tables are built once, on the first call, and returned by reference, with
 * linear lookups over them. navItemsOf filters the items by group. navItem finds one item by code
 * and returns a pointer into the static list, which stays valid after the call. navAllowed opens
 * an item when the session holds any right in its gate. The fee-bills and records set-up lookups
 * return nullptr for codes that have no set-up.
 */
#include "navigation.h"

#include "client/foundation/session.h"

namespace shell {

namespace {
using S = QString;
// Short aliases for the alignments in the column tables below.
constexpr Qt::Alignment L = Qt::AlignLeft;
constexpr Qt::Alignment R = Qt::AlignRight;
constexpr Qt::Alignment C = Qt::AlignHCenter;
} // namespace

const std::array<NavGroup, 6> &navGroups()
{
    // Listed in group order, top to bottom. The object names do not follow that order: group 1 is
    // FlatPanel5.
    static const std::array<NavGroup, 6> groups{{
        {1, S("FlatPanel5"), S("用户管理")},
        {2, S("FlatPanel4"), S("抄表管理")},
        {3, S("FlatPanel3"), S("收费管理")},
        {4, S("FlatPanel2"), S("预存管理")},
        {5, S("FlatPanel1"), S("统计报表")},
        {6, S("FlatPanel6"), S("退费管理")},
    }};
    return groups;
}

const QList<NavItem> &navItems()
{
    // Listed group by group. The order within a group is the order navItemsOf returns. Each code
    // is the group number times ten plus the item's place in the group, so 34 is the fourth item
    // of group 3. Several codes share a right: 32 and 33 both gate on 11, and all five statistics
    // codes gate on 22. Code 63 opens with either 14 or 25.
    static const QList<NavItem> items{
        {1, 11, S("用户资料编辑"), {1, 2, 3, 4}, NavKind::Page0},
        {1, 12, S("用户单项查询"), {2}, NavKind::Page0Dialog},
        {1, 13, S("用户复合查询"), {2}, NavKind::Page0Dialog},
        {1, 14, S("用户记录汇总"), {26}, NavKind::HomeDialog},
        {2, 21, S("用户更换水表"), {5}, NavKind::HomeDialog},
        {2, 22, S("本月未抄表用户"), {6}, NavKind::Page1},
        {2, 23, S("批量导入抄表数据"), {7}, NavKind::HomeDialog},
        {2, 24, S("抄表单编辑"), {8}, NavKind::Page4},
        {2, 25, S("生成EXCEL抄表单"), {9}, NavKind::HomeDialog},
        {3, 31, S("现金收费"), {10}, NavKind::Cash},
        {3, 32, S("水费单列表"), {11}, NavKind::FeeBills},
        {3, 33, S("欠费用户表"), {11}, NavKind::FeeBills},
        {3, 34, S("收费明细查询"), {13}, NavKind::Records},
        {3, 35, S("银行代扣用户"), {24}, NavKind::FeeBills},
        {3, 36, S("银行批量扣款"), {12}, NavKind::HomeDialog},
        {3, 37, S("特殊情况收费"), {27}, NavKind::HomeDialog},
        {4, 41, S("预存水费"), {15}, NavKind::HomeDialog},
        {4, 42, S("预存明细查询"), {16}, NavKind::Records},
        {4, 43, S("预存扣款"), {18}, NavKind::FeeBills},
        {4, 44, S("用户余额表"), {19}, NavKind::Records},
        {4, 45, S("扣款明细查询"), {20}, NavKind::Records},
        {5, 51, S("用户统计报表"), {22}, NavKind::Statistics},
        {5, 52, S("月抄表统计"), {22}, NavKind::Statistics},
        {5, 53, S("水费扣款报表"), {22}, NavKind::Statistics},
        {5, 54, S("现金收费统计表"), {22}, NavKind::Statistics},
        {5, 55, S("收费年台账"), {22}, NavKind::Statistics},
        {6, 61, S("退还所收水费"), {14}, NavKind::Records},
        {6, 62, S("退还预存余额"), {25}, NavKind::Records},
        {6, 63, S("查询退费记录"), {14, 25}, NavKind::Records},
    };
    return items;
}

QList<NavItem> navItemsOf(int group)
{
    QList<NavItem> out;
    // The items are copied in table order. A group number with no items gives an empty list.
    for (const NavItem &i : navItems())
        if (i.group == group)
            out << i;
    return out;
}

const NavItem *navItem(int code)
{
    // Returns the first match. Every code in the table appears once, and an unknown code gives
    // nullptr.
    for (const NavItem &i : navItems())
        if (i.code == code)
            return &i;
    return nullptr;
}

bool navAllowed(const NavItem &item, const Session &session)
{
    // An empty gate would never open, but every item in the table has at least one right.
    for (int r : item.gate)
        if (session.right(r))
            return true;
    return false;
}

const FeeBillsSetup *feeBillsSetup(int code)
{
    // Each row reads: code, column 9, whether column 10 is set, column 10, then the deduct, notice
    // and batch-deduct flags. For example, 35 titles column 9 as the phone at 120 wide and column
    // 10 as the address at 150, and shows deduct and notice. 43 right-aligns a balance in column 9
    // and shows deduct and batch deduct.
    static const QList<FeeBillsSetup> setups{
        {32, {S("联系电话"), 120, L}, false, {}, false, false, false},
        {33, {S("联系电话"), 120, L}, false, {}, false, true, false},
        {35, {S("联系电话"), 120, L}, true, {S("家庭住址"), 150, L}, true, true, false},
        {43, {S("用户余额(元)"), 100, R}, false, {}, true, false, true},
    };
    for (const FeeBillsSetup &s : setups)
        if (s.code == code)
            return &s;
    return nullptr;
}

const QList<std::pair<QString, QString>> &recordsButtons()
{
    // P4_BQUERY and P4_Bresert both carry the caption 查询.
    static const QList<std::pair<QString, QString>> buttons{
        {S("P4_BQUERY"), S("查询")},  {S("P4_Bresert"), S("查询")}, {S("P4_Excel"), S("导出")},
        {S("P4_OutMoney"), S("退款")}, {S("P4_Bupdate"), S("修改")}, {S("P4_FPH"), S("发票号")},
        {S("P4_EMONEY"), S("退余额")}, {S("P4_BText"), S("单据")},   {S("P4_DEL"), S("删除")},
    };
    return buttons;
}

const RecordsSetup *recordsSetup(int code)
{
    using U = RecordsSetup::Update;
    // The five captions go to columns 2, 3, 4, 5 and 7, in the order of kRecordsTitledColumns. For
    // example, code 42 retitles column 7 as 流水号. Only 42 ties 修改 to right 17, and only 61 simply
    // enables it.
    static const QList<RecordsSetup> setups{
        {34, {S("交费时间"), S("收款人"), S("实收金额"), S("发票号"), S("缴费方式")},
         {S("P4_BQUERY"), S("P4_Excel"), S("P4_FPH"), S("P4_BText")}, U::Hidden},
        {42, {S("预存时间"), S("收款人"), S("预存金额"), S("发票号"), S("流水号")},
         {S("P4_BQUERY"), S("P4_Excel"), S("P4_Bupdate"), S("P4_DEL")}, U::WithRight17},
        {44, {S("水表编号"), S("止 方"), S("预存余额"), S("联系电话"), S("最后抄表")},
         {S("P4_Bresert"), S("P4_Excel")}, U::Hidden},
        {45, {S("扣费时间"), S("扣款人"), S("扣费金额"), S("扣后余额"), S("流水号")},
         {S("P4_BQUERY"), S("P4_Excel")}, U::Hidden},
        {61, {S("交费时间"), S("收款人"), S("实收金额"), S("发票号"), S("缴费方式")},
         {S("P4_BQUERY"), S("P4_OutMoney"), S("P4_Bupdate"), S("P4_BText")}, U::Enabled},
        {62, {S("水表编号"), S("止 方"), S("预存余额"), S("联系电话"), S("最后抄表")},
         {S("P4_Bresert"), S("P4_Excel"), S("P4_EMONEY")}, U::Hidden},
        {63, {S("退费时间"), S("操作员"), S("退费金额(元)"), S("退费原因"), S("原缴费方式")},
         {S("P4_BQUERY"), S("P4_Excel")}, U::Hidden},
    };
    for (const RecordsSetup &s : setups)
        if (s.code == code)
            return &s;
    return nullptr;
}

const QList<MenuDef> &mainMenu()
{
    using A = MenuAction;
    // 参数设置 as a whole needs right 21, and 系统管理员功能 needs right 23. The menus with 0 are always
    // enabled. Each entry reads: object name, caption, action, home page first, separator after.
    static const QList<MenuDef> menu{
        {S("N1"), S("系统"), 0,
         {{S("N2"), S("密码维护"), A::Password, true, false},
          {S("N23"), S("系统锁定"), A::Lock, true, true},
          {S("N3"), S("退出系统"), A::Exit, false, false}}},
        {S("N4"), S("参数设置"), 21,
         {{S("N10"), S("街道设置"), A::Dispatch, true, true},
          {S("N12"), S("抄表员设置"), A::Dispatch, true, true},
          {S("N15"), S("水价分类设置"), A::Dispatch, true, false},
          {S("N16"), S("附加费设置"), A::Dispatch, true, false},
          {S("N17"), S("滞纳金设置"), A::Dispatch, true, false}}},
        {S("N5"), S("系统管理员功能"), 23,
         {{S("N18"), S("基本参数设置"), A::Dispatch, true, false},
          {S("N13"), S("管理人员设置"), A::Dispatch, true, true},
          {S("N22"), S("日志管理"), A::Dispatch, false, true},
          {S("N21"), S("上传客户端软件"), A::Dispatch, false, false}}},
        {S("N6"), S("辅助工具"), 0,
         {{S("N27"), S("计算器"), A::Calculator, false, false},
          {S("N28"), S("记事本"), A::Dispatch, false, false},
          {S("N20"), S("通讯录"), A::Dispatch, false, false},
          {S("N9"), S("自选背景图片"), A::Dispatch, false, false}}},
        {S("N7"), S("技术支持"), 0, {{S("N8"), S("使用帮助"), A::Help, false, false}}},
    };
    return menu;
}

// Returns a fresh copy, so the caller may retitle or resize it.
QList<ReportColumn> pageColumns(int list)
{
    switch (list) {
    case 1: // customers
        return {{S("建档日期"), 100, L}, {S("用户户号"), 110, L}, {S("用户姓名"), 100, L},
                {S("水表编号"), 100, L}, {S("水表类型"), 70, L},  {S("水价类别"), 90, L},
                {S("抄表员"), 150, L},   {S("街道名称"), 100, L}, {S("开户银行"), 120, L},
                {S("银行卡号"), 120, L}, {S("联系电话"), 100, L}, {S("家庭住址"), 210, L}};
    case 2: // reading entry
        return {{S("用户户号"), 100, L}, {S("用户姓名"), 100, L}, {S("用户水表号"), 100, L},
                {S("建档日期"), 90, C},  {S("上次抄表"), 90, C},  {S("上次止方"), 80, R},
                {S("抄表员"), 80, L},    {S("联系电话"), 110, L}, {S("家庭住址"), 200, L}};
    case 3: // fee bills
        return {{S("用户户号"), 100, L}, {S("用户姓名"), 90, L},   {S("抄表日期"), 90, L},
                {S("抄表员"), 70, L},    {S("用量(方)"), 70, R},   {S("水费(元)"), 80, R},
                {S("附加费(元)"), 80, R}, {S("滞纳金(元)"), 80, R}, {S("应收金额"), 90, R},
                {S("联系电话"), 120, L}, {S("家庭住址"), 200, L},  {S(" 止方"), 70, R}};
    case 4: // records
        return {{S("用户户号"), 100, L}, {S("用户姓名"), 90, L},  {S("交费时间"), 150, L},
                {S("收款人"), 80, L},    {S("实收金额"), 90, R},  {S("发票号"), 100, L},
                {S("家庭住址"), 200, L}, {S("缴费方式"), 90, L}};
    case 5: // reading sheets
        return {{S("用户户号"), 100, L}, {S("用户姓名"), 90, L}, {S("用户水表号"), 100, L},
                {S("抄表日期"), 90, L},  {S("起方"), 70, L},     {S("止方"), 70, L},
                {S("抄表员"), 80, L},    {S("联系电话"), 110, L}, {S("家庭住址"), 200, L},
                {S("换表底方"), 80, R}};
    case 6: // statistics: titled by the statistics set-up
        // Ten untitled columns, each 100 wide and left-aligned.
        return QList<ReportColumn>(10, ReportColumn{QString(), 100, L});
    default:
        // Any list number outside 1 to 6 gives no columns.
        return {};
    }
}

QStringList feeBillsLocateFields()
{
    // These are the captions of the first four fee-bills columns (list 3), in the same order.
    return {S("用户户号"), S("用户姓名"), S("抄表日期"), S("抄表员")};
}

} // namespace shell
