/*
 * Implements the print-template designer with no screen of its own. select() reads a row from the
 * template store at m_dypzdb into m_tpl and m_stored, then overwrites its fixed captions.
 * moveItem, moveRule, apply and alignHeadings edit only m_tpl. Every rectangle and name the
 * designer reports comes from mockupLayout(), the sheet layout run over m_tpl with sample texts.
 * save and writeRow write the row and make m_stored match it, while isModified compares the two.
 * preview stages a sample sheet in m_lssjdb for the print program. BZ must be "YES", set only by a
 * successful select, before anything is saved.
 */
#include "client/records/TemplateDesigner.h"

#include "common/data/Database.h"
#include "common/desktop/PrintLauncher.h"
#include "common/rules/PrintStaging.h"
#include "common/widgets/Prompter.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace qv {

using namespace sheet;

namespace {

// The title of every prompt this designer shows.
const QString Caption = QStringLiteral("您好");

// The column headings each ordinary template is given (empty: no column).
const QHash<QString, QStringList> &fixedHeadings()
{
    // Keyed by ordinary template name. Each Heading item takes the entry at its ItemDef index
    // through value(), so an index past the list gives an empty heading; for example, Contacts has
    // 11 entries, so index 11 gives one.
    static const QHash<QString, QStringList> headings = {
        {PrintTemplate::Customers,
         {"客户编号", "客户名称", "联系人", "电话", "传真", "手机", "QQ", "", "电子信箱", "邮政编码", "详细地址"}},
        {PrintTemplate::Contacts, {"关系", "姓名", "姓别", "电话", "传真", "手机", "QQ", "", "电子信箱", "地址", "登记日期"}},
        {PrintTemplate::Affairs,
         {"事务编号", "事务类别", "重要等级", "事务名称", "联系方式", "事由", "摘要", "", "", "", "", "创建日期"}},
        {PrintTemplate::SmsLog, {"短信类别", "短信内容", "发送号码", "", "发生时间", "操作员"}},
        {PrintTemplate::CallRecords,
         {"电话号码", "记录时间", "重要等级", "业务事项", "摘要", "电话类型", "处理方式", "录音说明", "登记日期"}},
    };
    return headings;
}

// The triplicate designer's captions of its numbered items, also written to the caption columns.
QStringList tripleCaptions()
{
    // Entry i fills caption i of the triplicate template, but only for items with a caption
    // column. The list holds 19 entries, and value() gives an empty caption beyond them.
    return {QString(), // title: the template's own
            QStringLiteral("单号：888888888888"),
            QStringLiteral("操作员：超级管理员"),
            QStringLiteral("事务类别：产品订购"),
            QStringLiteral("事务类型：普通事务"),
            QStringLiteral("日期：2013年11月18日"),
            QStringLiteral("订购客户：示例贸易有限公司"),
            QStringLiteral("联系电话：021-12345678"),
            QStringLiteral("发生时间："),
            QStringLiteral("提醒日期："),
            QStringLiteral("处理情况："),
            QString(), QString(), QString(), QString(), QString(), QString(),
            QStringLiteral("事由："),
            QStringLiteral("摘要")};
}

} // namespace

// Positions start as default points and captions as one empty string per item definition. m_stored
// is a copy of m_tpl, so nothing reads as modified before a load.
TemplateDesigner::TemplateDesigner(Kind kind, QString dypzdbPath, QString lssjdbPath, QString programDir)
    : m_kind(kind), m_dypzdb(std::move(dypzdbPath)), m_lssjdb(std::move(lssjdbPath)), m_programDir(std::move(programDir))
{
    // Until a template is chosen the mock-up shows an empty page of the usual size.
    m_tpl.kind = kind;
    // A Plain sheet starts 297 mm wide by 210 mm high, and a Triple sheet the other way round, 210
    // by 297.
    m_tpl.pageWidthMm = kind == Kind::Plain ? 297 : 210;
    m_tpl.pageHeightMm = kind == Kind::Plain ? 210 : 297;
    m_tpl.ruleLengthPx = ruleLengthPx(kind, m_tpl.pageWidthMm);
    m_tpl.positions.resize(itemDefs(kind).size());
    for (int i = 0; i < itemDefs(kind).size(); ++i)
        m_tpl.captions << QString();
    m_stored = m_tpl;
}

// The triplicate tree has one group with a single leaf. The plain tree has three groups holding
// five leaves.
QVector<QPair<QString, QStringList>> TemplateDesigner::tree(Kind kind)
{
    if (kind == Kind::Triple)
        return {{QStringLiteral("办公中心"), {PrintTemplate::AffairTriple}}};
    return {{QStringLiteral("办公中心"), {PrintTemplate::Customers, PrintTemplate::Contacts}},
            {QStringLiteral("事务管理"), {PrintTemplate::Affairs}},
            {QStringLiteral("通信平台"), {PrintTemplate::SmsLog, PrintTemplate::CallRecords}}};
}

// m_node is recorded even when loading fails, so preview's empty-node check passes while save is
// still refused by BZ. An empty nodeText skips the store and ends with BZ "NO". On any failure,
// m_tpl, m_stored, m_company and m_loaded keep their previous values.
bool TemplateDesigner::select(const QString &nodeText)
{
    m_node = nodeText;
    std::optional<SheetTemplate> found;
    CompanyInfo company;
    try {
        // The store is opened afresh on each selection. The company is read only when a row was
        // found.
        const TemplateStore store(m_dypzdb);
        found = nodeText.isEmpty() ? std::nullopt : store.find(m_kind, nodeText);
        if (found)
            company = store.company();
    } catch (const TemplateError &e) {
        // A row that cannot be read whole is never shown half-loaded, nor saved.
        BZ = QStringLiteral("NO");
        Prompter::warn(e.message(), Caption);
        return false;
    }
    // A triplicate designer accepts only the AffairTriple row, even when the store finds another
    // name.
    if (!found || (m_kind == Kind::Triple && nodeText != PrintTemplate::AffairTriple)) {
        BZ = QStringLiteral("NO");
        return false;
    }
    BZ = QStringLiteral("YES");
    Mp = nodeText;
    m_loaded = true;
    m_tpl = *found;
    m_company = company;
    // Runs before m_stored is assigned, so m_stored keeps the captions as read from the store.
    // isModified does not compare captions, so this difference never shows as a change.
    applyFixedCaptions();
    m_stored = *found;
    return true;
}

void TemplateDesigner::applyFixedCaptions()
{
    // Plain templates are matched by name. Only Heading items are rewritten, each by its ItemDef
    // index into the heading list.
    if (m_kind == Kind::Plain) {
        const auto headings = fixedHeadings().constFind(m_tpl.name);
        if (headings == fixedHeadings().cend())
            return; // a template of another name keeps its stored headings
        const QVector<ItemDef> &defs = itemDefs(Kind::Plain);
        for (int i = 0; i < defs.size(); ++i)
            if (defs[i].source == Source::Heading)
                m_tpl.captions[i] = headings->value(defs[i].index);
    } else {
        // Indexes itemDefs(Kind::Triple) by caption position, so the caption list must not be
        // longer than the item definitions.
        const QStringList captions = tripleCaptions();
        for (int i = 0; i < m_tpl.captions.size(); ++i)
            if (!itemDefs(Kind::Triple)[i].captionColumn.isEmpty())
                m_tpl.captions[i] = captions.value(i);
    }
}

// Number and date are fixed sample texts. Only the Contacts template gets header lines; every
// other template gets none.
StagedPlain TemplateDesigner::plainSample() const
{
    StagedPlain sample;
    sample.templateName = m_tpl.name;
    sample.number = QStringLiteral("编号：000000000000");
    sample.date = QStringLiteral("日期：2013年11月18日");
    if (m_tpl.name == PrintTemplate::Contacts)
        sample.headers = {QStringLiteral("客户名称：示例贸易有限公司"), QStringLiteral("主要联系人：祁蔚"),
                          QStringLiteral("电话：021-12345678"), QStringLiteral("传真：021-12345679"),
                          QStringLiteral("详细地址：上海市浦东新区示例路100号")};
    return sample;
}

// The header, content and remark lists are pre-sized to 4, 9 and 2. Each item's ItemDef index
// selects its slot in them unchecked, so it must stay below those sizes. Items with other sources
// are ignored.
StagedTriple TemplateDesigner::tripleSample() const
{
    const QVector<ItemDef> &defs = itemDefs(Kind::Triple);
    StagedTriple sample;
    sample.templateName = m_tpl.name;
    sample.headers = QStringList(4, QString());
    sample.contents = QStringList(9, QString());
    sample.remarks = QStringList(2, QString());
    for (int i = 0; i < defs.size(); ++i) {
        const QString caption = m_tpl.captions.value(i);
        switch (defs[i].source) {
        case Source::Number: sample.number = caption; break;
        case Source::Operator: sample.operatorText = caption; break;
        case Source::Date: sample.date = caption; break;
        case Source::Header: sample.headers[defs[i].index] = caption; break;
        case Source::Content: sample.contents[defs[i].index] = caption; break;
        case Source::Remark: sample.remarks[defs[i].index] = caption; break;
        default: break;
        }
    }
    return sample;
}

SheetLayout TemplateDesigner::mockupLayout() const
{
    // The layout functions may throw TemplateError, and every caller here catches it.
    if (m_kind == Kind::Plain) {
        LayoutOptions options;
        options.pageNumberText = QStringLiteral("1"); // a sample page number
        return layoutPlain(m_tpl, m_company, plainSample(), options);
    }
    return layoutTriple(m_tpl, m_company, tripleSample());
}

// The band origin and size come in millimetres from the sheet library and are converted to pixels.
// The width depends only on page width; the height depends on the band.
QRectF TemplateDesigner::bandRectPx(Band band) const
{
    const QPointF origin = bandOrigin(m_tpl, band);
    return QRectF(mmToPx(origin.x()), mmToPx(origin.y()), mmToPx(bandWidthMm(m_tpl.pageWidthMm)),
                  mmToPx(bandHeightMm(m_tpl, band)));
}

// A template the layout refuses yields an empty rectangle, which callers treat as an item that
// shows nothing.
QRect TemplateDesigner::itemRectPx(int item) const
{
    try {
        return itemRectIn(mockupLayout(), item);
    } catch (const TemplateError &) {
        return {};
    }
}

// Looks only at the layout's first page. The stored position is relative to the band corner, and
// the size is each dimension's pixel value rounded up; for example, a band left of 10.6 px gives
// corner x 11, and a stored x of 5 then gives 16.
QRect TemplateDesigner::itemRectIn(const SheetLayout &layout, int item) const
{
    for (const PlacedItem &placed : layout.pages.value(0).items)
        if (placed.type == PlacedItem::Text && placed.item == item) {
            // The band's corner is rounded once; stored pixels then add exactly.
            const QRectF band = bandRectPx(itemDefs(m_kind)[item].band);
            const QPoint corner(int(std::lround(band.left())), int(std::lround(band.top())));
            return QRect(corner + m_tpl.positions.value(item),
                         QSize(int(std::ceil(mmToPx(placed.rect.width()))), int(std::ceil(mmToPx(placed.rect.height())))));
        }
    return {};
}

// Clamps pos into the band so the whole item fits. For a 500.7 px band and a 120 px item, maxX is
// 500 − 120 = 380, so a drop at 400 becomes 380 and a drop at −5 becomes 0. An item wider than its
// band is pinned at 0. An invalid index answers (0,0).
QPoint TemplateDesigner::keptPosition(int item, QPoint pos) const
{
    if (item < 0 || item >= m_tpl.positions.size())
        return {};
    const QRect rect = itemRectPx(item);
    const QRectF band = bandRectPx(itemDefs(m_kind)[item].band);
    const int maxX = std::max(0, int(std::floor(band.width())) - rect.width());
    const int maxY = std::max(0, int(std::floor(band.height())) - rect.height());
    return {std::clamp(pos.x(), 0, maxX), std::clamp(pos.y(), 0, maxY)};
}

// An invalid index changes nothing and answers a null point.
QPoint TemplateDesigner::moveItem(int item, QPoint pos)
{
    if (item < 0 || item >= m_tpl.positions.size())
        return {};
    pos = keptPosition(item, pos);
    m_tpl.positions[item] = pos;
    return pos;
}

int TemplateDesigner::keptRuleTop(int top) const
{
    // The top of a rule bar may go from 0 to the Sheet band's floored pixel height minus
    // RuleThicknessPx. For a 400.9 px band and a 2 px bar, that is 0..398.
    const int maxTop = std::max(0, int(std::floor(mmToPx(bandHeightMm(m_tpl, Band::Sheet)))) - RuleThicknessPx);
    return std::clamp(top, 0, maxTop);
}

// Rule 0 moves rule1; any other number moves rule2.
int TemplateDesigner::moveRule(int rule, int top)
{
    top = keptRuleTop(top);
    (rule == 0 ? m_tpl.rule1TopPx : m_tpl.rule2TopPx) = top;
    return top;
}

// Prefers the name the layout gave the placed text. If the layout fails or the item is not placed,
// it falls back to itemLabel of its definition and caption, which requires item to be a valid
// index.
QString TemplateDesigner::itemName(int item) const
{
    try {
        for (const PlacedItem &placed : mockupLayout().pages.value(0).items)
            if (placed.type == PlacedItem::Text && placed.item == item)
                return placed.name;
    } catch (const TemplateError &) {
    }
    return itemLabel(itemDefs(m_kind).at(item), m_tpl.captions.value(item));
}

// Laid out once and reused for every item, rather than once per item. A layout failure gives an
// empty list.
QStringList TemplateDesigner::itemsOutside() const
{
    QStringList outside;
    SheetLayout layout;
    try {
        layout = mockupLayout();
    } catch (const TemplateError &) {
        return outside;
    }
    const QVector<ItemDef> &defs = itemDefs(m_kind);
    for (const PlacedItem &placed : layout.pages.value(0).items) {
        if (placed.type != PlacedItem::Text || placed.item < 0)
            continue;
        const QRect rect = itemRectIn(layout, placed.item);
        // The band is widened by half a pixel on each side, so the rounding of the corner and the
        // rounding up of the size in itemRectIn cannot flag an item that is flush with the band.
        // Items with an empty rectangle are never reported.
        const QRectF band = bandRectPx(defs[placed.item].band).adjusted(-0.5, -0.5, 0.5, 0.5);
        if (!rect.isEmpty() && !band.contains(QRectF(rect)))
            outside << placed.name;
    }
    return outside;
}

// Includes rule lines (rule >= 0) as well as items. offPaper selects the offPage flag, otherwise
// the covered flag is used. A layout failure gives an empty list.
QStringList TemplateDesigner::leftOut(bool offPaper) const
{
    // Named by the rule the sheet's notices use, the rule lines too.
    QStringList names;
    try {
        const SheetLayout layout = mockupLayout();
        for (const PlacedItem &placed : layout.pages.value(0).items)
            if ((placed.item >= 0 || placed.rule >= 0) && (offPaper ? placed.offPage : placed.covered))
                names << placed.name;
    } catch (const TemplateError &) {
    }
    return names;
}

QStringList TemplateDesigner::itemsOffPaper() const { return leftOut(true); }
QStringList TemplateDesigner::itemsOverlapping() const { return leftOut(false); }

// A blank text asks for the value. Otherwise it must parse as a whole number from MinPageMm to
// MaxPageMm inclusive. *mm is written only when it passes.
bool TemplateDesigner::readSize(const QString &text, const QString &name, int *mm) const
{
    if (text.trimmed().isEmpty()) {
        Prompter::warn(QStringLiteral("请输入%1").arg(name), Caption);
        return false;
    }
    const std::optional<int> n = parseWholeNumber(text);
    if (!n || *n < MinPageMm || *n > MaxPageMm) {
        Prompter::warn(QStringLiteral("%1必须是%2到%3之间的整数（毫米）").arg(name).arg(MinPageMm).arg(MaxPageMm), Caption);
        return false;
    }
    *mm = *n;
    return true;
}

bool TemplateDesigner::readSettings(const Settings &settings, int *width, int *height) const
{
    // Width is checked first, and a bad width stops before the height is looked at.
    if (!readSize(settings.pageWidth, QStringLiteral("版面宽"), width)
        || !readSize(settings.pageHeight, QStringLiteral("版面高"), height))
        return false;
    // The page must hold the sheet: refused here rather than when it prints.
    SheetTemplate probe = m_tpl;
    // A copy of m_tpl is laid out with an empty sample. A layout that throws means the page cannot
    // hold the sheet. width and height are already written even when this then returns false.
    probe.pageWidthMm = *width;
    probe.pageHeightMm = *height;
    try {
        if (m_kind == Kind::Plain)
            layoutPlain(probe, m_company, {});
        else
            layoutTriple(probe, m_company, {});
    } catch (const TemplateError &e) {
        Prompter::warn(e.message(), Caption);
        return false;
    }
    return true;
}

// Only the page size and the rule length derived from the width change. Print mode, title and note
// are taken only by writeRow.
bool TemplateDesigner::apply(const Settings &settings)
{
    int width = 0, height = 0;
    if (!readSettings(settings, &width, &height))
        return false;
    m_tpl.pageWidthMm = width;
    m_tpl.pageHeightMm = height;
    m_tpl.ruleLengthPx = ruleLengthPx(m_kind, width);
    return true;
}

// Triplicate designers return false without asking. The first Heading item in definition order
// gives the top, and only the y of the later Heading items changes; their x stays.
bool TemplateDesigner::alignHeadings()
{
    if (m_kind != Kind::Plain || !Prompter::askYesNo(QStringLiteral("是否按第一字符排列"), Caption, Prompter::NoIcon))
        return false;
    const QVector<ItemDef> &defs = itemDefs(Kind::Plain);
    int firstTop = 0;
    bool first = true;
    for (int i = 0; i < defs.size(); ++i) {
        if (defs[i].source != Source::Heading)
            continue;
        if (first) {
            firstTop = m_tpl.positions[i].y();
            first = false;
        } else {
            m_tpl.positions[i].setY(firstTop);
        }
    }
    return true;
}

bool TemplateDesigner::save(const Settings &settings)
{
    // BZ is checked as well as m_node, because a failed select still sets m_node.
    if (m_node.isEmpty() || BZ != QLatin1String("YES")) {
        Prompter::inform(QStringLiteral("请选择打印模板"), Caption);
        return false;
    }
    int width = 0, height = 0;
    // Sizes are checked before the question so a bad size is refused without asking. writeRow
    // checks them again.
    if (!readSettings(settings, &width, &height))
        return false;
    if (!Prompter::askYesNo(QStringLiteral("是否保存当前打印模板"), Caption, Prompter::NoIcon))
        return false;
    return writeRow(settings);
}

bool TemplateDesigner::writeRow(const Settings &settings)
{
    int width = 0, height = 0;
    if (!readSettings(settings, &width, &height))
        return false;
    // The row is m_tpl with the pane's print mode ("1" direct, "0" preview), page size, rule
    // length, and trimmed note and title.
    SheetTemplate row = m_tpl;
    row.printMode = settings.printDirectly ? QStringLiteral("1") : QStringLiteral("0");
    row.pageWidthMm = width;
    row.pageHeightMm = height;
    row.ruleLengthPx = ruleLengthPx(m_kind, width);
    row.note = settings.note.trimmed();
    row.title = settings.title.trimmed();
    try {
        TemplateStore(m_dypzdb).save(row);
    } catch (const DatabaseError &) {
        Prompter::inform(QStringLiteral("打印模板修改失败"), Caption);
        return false;
    }
    // The sheet title item keeps its caption until the template is loaded again.
    row.title = m_tpl.title;
    m_tpl = row;
    // m_stored takes the same row as m_tpl, so isModified is false right after a save.
    m_stored = row;
    Prompter::inform(QStringLiteral("打印模板修改成功！"), Caption);
    return true;
}

// Captions, title, note and print mode are not compared, so changing only those never asks to
// save. Always false before a template has loaded.
bool TemplateDesigner::isModified() const
{
    return m_loaded
           && (m_tpl.positions != m_stored.positions || m_tpl.rule1TopPx != m_stored.rule1TopPx
               || m_tpl.rule2TopPx != m_stored.rule2TopPx || m_tpl.pageWidthMm != m_stored.pageWidthMm
               || m_tpl.pageHeightMm != m_stored.pageHeightMm);
}

TemplateDesigner::Settings TemplateDesigner::currentSettings() const
{
    // The values are in Settings field order: direct printing, width, height, title, note.
    return {m_tpl.printMode == QLatin1String("1"), QString::number(m_tpl.pageWidthMm),
            QString::number(m_tpl.pageHeightMm), m_tpl.title, m_tpl.note};
}

bool TemplateDesigner::keepOrDropChanges(const Settings &settings)
{
    // Nothing to ask when there are no changes or no row is loaded.
    if (!isModified() || BZ != QLatin1String("YES"))
        return true;
    const Prompter::Button answer =
        Prompter::show(QStringLiteral("打印模板“%1”的修改尚未保存，是否保存？").arg(Mp), Caption, Prompter::Question,
                       QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer == QMessageBox::Yes)
        return writeRow(settings);
    // Cancel, or any answer other than Yes or No, keeps the changes and reports false.
    if (answer != QMessageBox::No)
        return false;
    // Dropping restores m_stored but keeps the title in use. Fixed captions are applied again
    // because m_stored holds the captions as read from the store.
    const QString title = m_tpl.title;
    m_tpl = m_stored;
    m_tpl.title = title;
    applyFixedCaptions();
    return true;
}

bool TemplateDesigner::preview(const Settings &settings)
{
    if (m_node.isEmpty()) {
        // The message is shown as a warning for triplicate designers and as information for plain
        // ones.
        Prompter::show(QStringLiteral("请选择打印模板"), Caption, m_kind == Kind::Triple ? Prompter::Warning : Prompter::Information);
        return false;
    }
    if (isModified() && BZ == QLatin1String("YES")) {
        const Prompter::Button answer = Prompter::show(
            QStringLiteral("预览打印的是已保存的模板，当前的修改尚未保存。是否先保存？\n（选“否”预览上次保存的模板）"),
            Caption, Prompter::Question, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
        // Yes saves first and stops if saving fails. No goes on to preview the saved row.
        if (answer == QMessageBox::Cancel || (answer == QMessageBox::Yes && !writeRow(settings)))
            return false;
    }
    if (!Prompter::askYesNo(QStringLiteral("是否预览当前打印单"), Caption))
        return false;
    // Because a failed select leaves BZ "NO" but m_node set, the preview can still run for Mp, the
    // template last loaded.
    const PrintStaging staging(m_lssjdb);
    const PrintLauncher launcher(m_programDir);
    if (m_kind == Kind::Plain) {
        PlainSheet sheet;
        sheet.templateName = Mp;
        sheet.number = PrintStaging::stampNumber();
        sheet.date = PrintStaging::dateText();
        // Plain previews do not replace the staged detail lines.
        sheet.replaceLines = false; // the lines of the last staging stay
        return launcher.print(staging, sheet);
    }
    // Triplicate previews reuse the designer's sample captions for headers, contents and remarks.
    // The title comes from m_tpl as currently held.
    const StagedTriple sample = tripleSample();
    TripleSheet sheet;
    sheet.templateName = Mp;
    sheet.sheetTitle = m_tpl.title;
    sheet.number = PrintStaging::stampNumber();
    sheet.operatorText = QStringLiteral("操作员：超级管理员");
    sheet.date = PrintStaging::dateText();
    sheet.headerLines = sample.headers;
    sheet.contents = sample.contents;
    sheet.remarks = sample.remarks;
    return launcher.print(staging, sheet);
}

} // namespace qv
