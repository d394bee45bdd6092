/*
 * Describes the two sheet kinds' printable items and reads and writes their templates in the print
 * configuration database. itemDefs gives each kind a fixed list of ItemDef entries: a label, the
 * x/y columns, an optional caption column, a band and a data source. readTemplate walks that list
 * to fill positions and captions, and save walks it again to write them back, so the list's order
 * is the index both sides share. TemplateStore opens its database lazily and keeps it, while save
 * opens its own connection and updates inside a transaction. Malformed values become TemplateError
 * naming the table and column.
 */
#include "print/sheet/Sheet.h"

#include "common/data/Database.h"
#include "common/data/ErrorWords.h"
#include "qvsettings.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <cmath>

namespace qv::sheet {

namespace {

const QString PlainTable = QStringLiteral("普通单打印模块数据表");
const QString TripleTable = QStringLiteral("三联单打印模板数据表");
const QString CompanyTable = QStringLiteral("公司信息打印配置数据表");

// Builds 31 entries: 3 page-header items, 5 headers, 16 field headings and 7 footer items. Each
// takes its x/y columns from the prefix plus 横坐标/纵坐标.
QVector<ItemDef> makePlainDefs()
{
    QVector<ItemDef> defs;
    auto add = [&defs](const QString &label, const QString &prefix, Band band, Source source, int index = 0,
                        const QString &caption = QString()) {
        defs.append({label, prefix + QStringLiteral("横坐标"), prefix + QStringLiteral("纵坐标"), caption, band, source,
                      index});
    };
    add(QStringLiteral("Label1"), QStringLiteral("总标题"), Band::PageHeader, Source::TemplateTitle);
    add(QStringLiteral("Label2"), QStringLiteral("编号"), Band::PageHeader, Source::Number);
    add(QStringLiteral("Label3"), QStringLiteral("日期"), Band::PageHeader, Source::Date);
    for (int i = 0; i < 5; ++i)
        add(QStringLiteral("Label%1").arg(4 + i), QStringLiteral("标题%1").arg(i + 1), Band::Title, Source::Header, i);
    // Label numbers skip a range. Fields 1 to 10 use Label9 to Label18, and fields 11 to 16 use
    // Label29 to Label34 (i=10 gives 29+10-10 = Label29).
    for (int i = 0; i < 16; ++i)
        add(QStringLiteral("Label%1").arg(i < 10 ? 9 + i : 29 + i - 10), QStringLiteral("字段%1").arg(i + 1), Band::Title,
            Source::Heading, i, QStringLiteral("字段%1名称").arg(i + 1));
    add(QStringLiteral("Label19"), QStringLiteral("公司名称"), Band::Footer, Source::Company, CompanyName);
    add(QStringLiteral("Label20"), QStringLiteral("公司电话"), Band::Footer, Source::Company, CompanyPhone);
    add(QStringLiteral("Label21"), QStringLiteral("公司传真"), Band::Footer, Source::Company, CompanyFax);
    add(QStringLiteral("Label22"), QStringLiteral("公司地址"), Band::Footer, Source::Company, CompanyAddress);
    add(QStringLiteral("Label26"), QStringLiteral("页码"), Band::Footer, Source::PageNumber);
    add(QStringLiteral("Label27"), QStringLiteral("业务QQ"), Band::Footer, Source::Company, CompanyQQ);
    add(QStringLiteral("Label28"), QStringLiteral("电子信箱"), Band::Footer, Source::Company, CompanyMail);
    return defs;
}

// Builds 25 entries labelled Label1 to Label25 in the order of the add calls. Coordinate columns
// use the 横座标/纵座标 spelling, and numbered items put the number last, e.g. 内容横座标3, with caption
// column 内容3.
QVector<ItemDef> makeTripleDefs()
{
    QVector<ItemDef> defs;
    int label = 1;
    auto add = [&](const QString &x, const QString &y, Source source, int index, const QString &caption) {
        defs.append({QStringLiteral("Label%1").arg(label++), x, y, caption, Band::Sheet, source, index});
    };
    auto plain = [&](const QString &stem, Source source, const QString &caption) {
        add(stem + QStringLiteral("横座标"), stem + QStringLiteral("纵座标"), source, 0, caption);
    };
    auto numbered = [&](const QString &stem, int n, Source source, int index) {
        add(stem + QStringLiteral("横座标%1").arg(n), stem + QStringLiteral("纵座标%1").arg(n), source, index,
            stem + QString::number(n));
    };
    // An empty caption column means readTemplate stores an empty caption and save writes none.
    plain(QStringLiteral("总标题"), Source::TemplateTitle, QString());
    plain(QStringLiteral("单号"), Source::Number, QStringLiteral("单号"));
    plain(QStringLiteral("操作员"), Source::Operator, QStringLiteral("操作员"));
    numbered(QStringLiteral("标题"), 1, Source::Header, 0);
    numbered(QStringLiteral("标题"), 2, Source::Header, 1);
    // The date sits between headers 2 and 3. Moving it would renumber the labels and shift every
    // later position index.
    plain(QStringLiteral("日期"), Source::Date, QStringLiteral("日期"));
    numbered(QStringLiteral("标题"), 3, Source::Header, 2);
    numbered(QStringLiteral("标题"), 4, Source::Header, 3);
    for (int i = 1; i <= 9; ++i)
        numbered(QStringLiteral("内容"), i, Source::Content, i - 1);
    numbered(QStringLiteral("备注"), 1, Source::Remark, 0);
    numbered(QStringLiteral("备注"), 2, Source::Remark, 1);
    auto company = [&](const QString &stem, CompanyField field) {
        add(stem + QStringLiteral("横座标"), stem + QStringLiteral("纵座标"), Source::Company, field, QString());
    };
    company(QStringLiteral("公司"), CompanyName);
    company(QStringLiteral("电话"), CompanyPhone);
    company(QStringLiteral("传真"), CompanyFax);
    company(QStringLiteral("QQ"), CompanyQQ);
    company(QStringLiteral("信箱"), CompanyMail);
    company(QStringLiteral("地址"), CompanyAddress);
    return defs;
}

// Throws when the row's result set lacks the column, naming both table and column.
QString text(const ResultSet &set, const Row &row, const QString &table, const QString &column)
{
    const int i = set.columnIndex(column);
    if (i < 0)
        throw TemplateError(QStringLiteral("打印模板数据有误：表“%1”缺少列“%2”").arg(table, column));
    return row.at(i).toString();
}

// Rejects anything parseWholeNumber refuses. " 12 " reads as 12, while "12.5" or "" throws.
int whole(const ResultSet &set, const Row &row, const QString &table, const QString &column)
{
    const QString value = text(set, row, table, column);
    const std::optional<int> n = parseWholeNumber(value);
    if (!n)
        throw TemplateError(QStringLiteral("打印模板数据有误：表“%1”列“%2”的值“%3”不是整数").arg(table, column, value));
    return *n;
}

// Page sizes outside MinPageMm to MaxPageMm millimetres throw instead of being clamped.
int pageSize(const ResultSet &set, const Row &row, const QString &table, const QString &column)
{
    const int mm = whole(set, row, table, column);
    if (mm < MinPageMm || mm > MaxPageMm)
        throw TemplateError(QStringLiteral("打印模板数据有误：表“%1”列“%2”的值%3不在%4到%5毫米之间")
                                .arg(table, column)
                                .arg(mm)
                                .arg(MinPageMm)
                                .arg(MaxPageMm));
    return mm;
}

SheetTemplate readTemplate(Kind kind, const ResultSet &set, const Row &row)
{
    const QString table = templateTable(kind);
    SheetTemplate tpl;
    tpl.kind = kind;
    tpl.name = text(set, row, table, templateKeyColumn(kind));
    tpl.printMode = text(set, row, table, QStringLiteral("打印方式"));
    tpl.pageWidthMm = pageSize(set, row, table, QStringLiteral("模板纸宽"));
    tpl.pageHeightMm = pageSize(set, row, table, QStringLiteral("模板纸高"));
    tpl.ruleLengthPx = whole(set, row, table, QStringLiteral("分割线长"));
    // Only triple templates read the two rule heights; plain templates leave them at their
    // defaults.
    if (kind == Kind::Triple) {
        tpl.rule1TopPx = whole(set, row, table, QStringLiteral("一线高度"));
        tpl.rule2TopPx = whole(set, row, table, QStringLiteral("二线高度"));
    }
    tpl.note = text(set, row, table, QStringLiteral("备注"));
    tpl.title = text(set, row, table, QStringLiteral("总标题名称"));
    // Entry i of positions and captions belongs to itemDefs(kind)[i]. Items without a caption
    // column get an empty string, so both lists match the defs in length.
    for (const ItemDef &def : itemDefs(kind)) {
        tpl.positions << QPoint(whole(set, row, table, def.xColumn), whole(set, row, table, def.yColumn));
        tpl.captions << (def.captionColumn.isEmpty() ? QString() : text(set, row, table, def.captionColumn));
    }
    return tpl;
}

// A DatabaseError from opening becomes a TemplateError that names the native path.
std::shared_ptr<Database> openStore(const QString &path)
{
    try {
        return std::make_shared<Database>(Database::open(path, QString::fromUtf8(settings::PrintDbPassword)));
    } catch (const DatabaseError &e) {
        throw TemplateError(QStringLiteral("打印配置数据库无法打开：%1\n%2").arg(QDir::toNativeSeparators(path), errorInWords(e.message())));
    }
}

ResultSet select(const Database &db, const QString &sql, const Params &params = {})
{
    try {
        return db.query(sql, params);
    } catch (const DatabaseError &e) {
        throw TemplateError(QStringLiteral("打印数据读取失败：%1").arg(errorInWords(e.message())));
    }
}

} // namespace

// A margin is taken off each side.
double bandWidthMm(int pageWidthMm) { return pageWidthMm - 2 * MarginMm; }

double bandHeightMm(Band band)
{
    switch (band) {
    case Band::PageHeader: return PageHeaderMm;
    case Band::Title: return TitleBandMm;
    case Band::Footer: return FooterMm;
    case Band::Sheet: return TripleBandMm;
    }
    // Reached only for a Band value outside the four listed.
    return 0;
}

double bandHeightMm(const SheetTemplate &tpl, Band band)
{
    // Clamped to the range 0 to TripleBandMm. A page shorter than both margins gives 0, not a
    // negative band.
    if (band == Band::Sheet)
        return std::max(0.0, std::min(TripleBandMm, tpl.pageHeightMm - 2 * MarginMm));
    return bandHeightMm(band);
}

int ruleLengthPx(Kind kind, int pageWidthMm)
{
    const int left = kind == Kind::Plain ? PlainLineLeftPx : TripleRuleLeftPx;
    // The band width is converted to pixels and rounded, then the kind's left offset is
    // subtracted.
    return int(std::lround(mmToPx(bandWidthMm(pageWidthMm)))) - left;
}

const QVector<ItemDef> &itemDefs(Kind kind)
{
    // Each list is built once, at the first call, and shared by every later caller.
    static const QVector<ItemDef> plain = makePlainDefs();
    static const QVector<ItemDef> triple = makeTripleDefs();
    return kind == Kind::Plain ? plain : triple;
}

QString templateTable(Kind kind) { return kind == Kind::Plain ? PlainTable : TripleTable; }

QString templateKeyColumn(Kind kind)
{
    return kind == Kind::Plain ? QStringLiteral("模块名称") : QStringLiteral("模板名称");
}

// "true"/"false" in any case, after trimming, are honoured. Otherwise any nonzero whole number is
// true. For example "2" is true, while "0", "yes" and "" are false.
bool parseShowFlag(const QString &value)
{
    const QString t = value.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    const std::optional<int> n = parseWholeNumber(t);
    return n && *n != 0;
}

std::optional<int> parseWholeNumber(const QString &value)
{
    const QString t = value.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // Only digits pass, plus one sign as the first character. "+7" passes and "1 2" or "7-" fail.
    for (int i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && !(i == 0 && (c == QLatin1Char('-') || c == QLatin1Char('+'))))
            return std::nullopt;
    }
    bool ok = false;
    const int n = t.toInt(&ok);
    // toInt fails on values out of int range, e.g. "99999999999", which then counts as no number.
    if (!ok)
        return std::nullopt;
    return n;
}

TemplateStore::TemplateStore(QString dypzdbPath) : m_path(std::move(dypzdbPath)) {}

QString TemplateStore::defaultPath()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("Data/DYpzdb.db"));
}

const Database &TemplateStore::db() const
{
    // Opened on first use. If opening throws, m_db stays empty and the next call tries again.
    if (!m_db)
        m_db = openStore(m_path);
    return *m_db;
}

CompanyInfo TemplateStore::company() const
{
    const Database &db = this->db();
    const ResultSet set = select(db, QStringLiteral("SELECT * FROM %1 LIMIT 1").arg(CompanyTable));
    CompanyInfo info;
    // A table without rows gives a default CompanyInfo rather than an error.
    if (set.rows.isEmpty())
        return info;
    // Both arrays are indexed by the company field number, so their order must follow CompanyField
    // and hold CompanyFieldCount entries.
    static const char *const valueColumns[] = {"公司名称", "公司电话", "公司传真", "详细地址", "业务QQ", "电子信箱"};
    static const char *const flagColumns[] = {"名称显示", "电话显示", "传真显示", "地址显示", "QQ显示", "信箱显示"};
    for (int f = 0; f < CompanyFieldCount; ++f) {
        info.values[f] = text(set, set.rows.first(), CompanyTable, QString::fromUtf8(valueColumns[f]));
        info.shown[f] = parseShowFlag(text(set, set.rows.first(), CompanyTable, QString::fromUtf8(flagColumns[f])));
    }
    return info;
}

std::optional<SheetTemplate> TemplateStore::find(Kind kind, const QString &name) const
{
    const Database &db = this->db();
    // The name is bound as a parameter, and only the first matching row by rowid is read.
    const ResultSet set = select(db,
                                 QStringLiteral("SELECT * FROM %1 WHERE %2 = ? ORDER BY rowid LIMIT 1")
                                     .arg(templateTable(kind), templateKeyColumn(kind)),
                                 QVariantList{name});
    if (set.rows.isEmpty())
        return std::nullopt;
    return readTemplate(kind, set, set.rows.first());
}

std::optional<SheetTemplate> TemplateStore::first(Kind kind) const
{
    const Database &db = this->db();
    const ResultSet set = select(db, QStringLiteral("SELECT * FROM %1 ORDER BY rowid LIMIT 1").arg(templateTable(kind)));
    if (set.rows.isEmpty())
        return std::nullopt;
    return readTemplate(kind, set, set.rows.first());
}

void TemplateStore::save(const SheetTemplate &tpl) const
{
    // columns and values are built in step, so entry i of one pairs with entry i of the other.
    QStringList columns{QStringLiteral("打印方式"), QStringLiteral("模板纸宽"), QStringLiteral("模板纸高"),
                        QStringLiteral("分割线长")};
    QVariantList values{tpl.printMode, QString::number(tpl.pageWidthMm), QString::number(tpl.pageHeightMm),
                        QString::number(tpl.ruleLengthPx)};
    if (tpl.kind == Kind::Triple) {
        columns << QStringLiteral("一线高度") << QStringLiteral("二线高度");
        values << QString::number(tpl.rule1TopPx) << QString::number(tpl.rule2TopPx);
    }
    columns << QStringLiteral("备注") << QStringLiteral("总标题名称");
    values << tpl.note << tpl.title;
    const QVector<ItemDef> &defs = itemDefs(tpl.kind);
    for (int i = 0; i < defs.size(); ++i) {
        if (!defs[i].captionColumn.isEmpty()) {
            columns << defs[i].captionColumn;
            // A missing caption is written as an empty string, and a missing position writes
            // QPoint() as 0,0.
            values << tpl.captions.value(i, QStringLiteral(""));
        }
        columns << defs[i].xColumn << defs[i].yColumn;
        values << QString::number(tpl.positions.value(i).x()) << QString::number(tpl.positions.value(i).y());
    }
    QStringList assignments;
    for (const QString &column : columns)
        assignments << column + QStringLiteral(" = ?");
    // Appended last so it fills the WHERE placeholder after all the SET placeholders.
    values << tpl.name;

    // A separate connection from db(). A failure to open here throws DatabaseError, not
    // TemplateError.
    Database db = Database::open(m_path, QString::fromUtf8(settings::PrintDbPassword));
    Transaction tx(db);
    // Only the first row of a name is the template; the key itself is never written.
    const qint64 changed = db.exec(QStringLiteral("UPDATE %1 SET %2 WHERE rowid = (SELECT min(rowid) FROM %1 WHERE %3 = ?)")
                                       .arg(templateTable(tpl.kind), assignments.join(QStringLiteral(", ")),
                                            templateKeyColumn(tpl.kind)),
                                   values);
    // Any count but one throws before commit, so no change is committed.
    if (changed != 1)
        throw DatabaseError(QStringLiteral("打印模板“%1”不存在").arg(tpl.name));
    tx.commit();
}

} // namespace qv::sheet
