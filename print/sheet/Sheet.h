#pragma once

// The printed sheets, shared by the two print programs and the two template designers:
//
//   TemplateStore store(dypzdbPath);                 // Data/DYpzdb.db
//   SheetTemplate tpl = *store.plainTemplate(name);  // every number parsed once, errors name the column
//   StagedPlain staged = StagingReader(lssjdbPath).plain();
//   SheetLayout layout = layoutPlain(tpl, store.company(), staged);   // pages of items in mm
//   renderSheet(printer, layout);                    // printer, preview or PDF alike
//
// One geometry for all of them: a stored pixel is 25.4/96 mm on paper, whatever the screen, and
// the designers draw one stored pixel as one screen pixel at 96 dpi inside the same bands the
// sheet prints in, so an item stands in the designer where it prints.

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <optional>
#include <stdexcept>

class QPrinter;

namespace qv {
class Database;
}

namespace qv::sheet {

// ---- geometry -------------------------------------------------------------------------------

inline constexpr double MmPerPx = 25.4 / 96.0;
inline double pxToMm(double px) { return px * MmPerPx; }
inline double mmToPx(double mm) { return mm / MmPerPx; }

inline constexpr double MarginMm = 10.0;
// Ordinary sheet bands.
inline constexpr double PageHeaderMm = 10.85;
inline constexpr double TitleBandMm = 31.22;
inline constexpr double DetailMm = 6.35;
inline constexpr double FooterMm = 17.46;
inline constexpr int DetailTextTopPx = 6;
// The triplicate sheet's one band.
inline constexpr double TripleBandMm = 115.09;
// Rule lines: the ordinary sheet's title and footer lines start at 0 px and its detail line at
// 6 px, all 2 px below their band's top; the triplicate rules start 2 px in.
inline constexpr int PlainLineLeftPx = 0;
inline constexpr int PlainDetailLineLeftPx = 6;
inline constexpr int PlainLineTopPx = 2;
inline constexpr int TripleRuleLeftPx = 2;
inline constexpr int RuleThicknessPx = 2;
inline constexpr int DetailLineThicknessPx = 3;

// Page sizes the designers accept, whole millimetres.
inline constexpr int MinPageMm = 50;
inline constexpr int MaxPageMm = 2000;

enum class Kind { Plain, Triple };
enum class Band { PageHeader, Title, Footer, Sheet };
struct SheetTemplate;

double bandWidthMm(int pageWidthMm);
double bandHeightMm(Band band);
// The height a band prints in on the template's page: the triplicate sheet's band ends at the
// page's bottom margin on paper shorter than the band.
double bandHeightMm(const SheetTemplate &tpl, Band band);
// The length of a sheet's rule lines for a page width: the band's width less the line's left.
// Written once here; the designers store it in 分割线长 and draw what the print programs print.
int ruleLengthPx(Kind kind, int pageWidthMm);

// ---- template and company data --------------------------------------------------------------

// Bad stored data: names the table and the column.
class TemplateError : public std::runtime_error {
public:
    explicit TemplateError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// Where a sheet item's text comes from.
enum class Source { TemplateTitle, Number, Date, Operator, Header, Heading, Content, Remark, Company, PageNumber };
enum CompanyField { CompanyName, CompanyPhone, CompanyFax, CompanyAddress, CompanyQQ, CompanyMail, CompanyFieldCount };

// One positioned item of a template: its designer label, its stored columns and its band.
struct ItemDef {
    QString label;      // the designer's component name (Label1 ...)
    QString xColumn;
    QString yColumn;
    QString captionColumn; // column the designer writes the item's caption to, or empty
    Band band;
    Source source;
    int index = 0;      // which header line, heading, content, remark or company field
};

// The items of each kind, in the order the designers write them.
const QVector<ItemDef> &itemDefs(Kind kind);
// How the notices and the designers name an item: by what the user sees on the sheet. A text
// by its label before "：" ("联系电话" for "联系电话：13900139000"), else by its start; a column
// without a heading by its place ("第8列"); the company's items and the page number by what
// they are.
QString itemLabel(const ItemDef &def, const QString &text);
// The triplicate sheet's rule lines (0 or 1), as the notices and the designer name them.
QString ruleLabel(int rule);
QString templateTable(Kind kind);
QString templateKeyColumn(Kind kind);

struct SheetTemplate {
    Kind kind = Kind::Plain;
    QString name;
    QString printMode;     // 打印方式 as stored: the programs preview on exactly "0"
    int pageWidthMm = 0;
    int pageHeightMm = 0;
    int ruleLengthPx = 0;  // 分割线长
    int rule1TopPx = 0;    // 一线高度 (triplicate)
    int rule2TopPx = 0;    // 二线高度 (triplicate)
    QString note;
    QString title;
    QVector<QPoint> positions; // per item of itemDefs(kind)
    QStringList captions;      // per item: the stored caption column ("" where there is none)

    bool previews() const { return printMode == QLatin1String("0"); }
};

struct CompanyInfo {
    QString values[CompanyFieldCount]; // as stored
    bool shown[CompanyFieldCount] = {};
};

// "True"/"False" in any letter case, or a whole number (0 false, others true); anything else
// is not a truth word and shows nothing.
bool parseShowFlag(const QString &text);
// A whole number in the int range, surrounding blanks allowed; nothing else.
std::optional<int> parseWholeNumber(const QString &text);

class TemplateStore {
public:
    explicit TemplateStore(QString dypzdbPath);
    // Data/DYpzdb.db beside the running program.
    static QString defaultPath();

    CompanyInfo company() const; // the first row; none: nothing shown
    // The template stored under the name (compared exactly), or nothing.
    std::optional<SheetTemplate> find(Kind kind, const QString &name) const;
    // The first template of the table, or nothing when the table is empty.
    std::optional<SheetTemplate> first(Kind kind) const;
    // Writes every column of the template's row but its key, in one transaction. Throws
    // DatabaseError when the row is missing or the database refuses.
    void save(const SheetTemplate &tpl) const;

private:
    // Opened at the first read and kept: opening a keyed file is slow.
    const Database &db() const;
    QString m_path;
    mutable std::shared_ptr<Database> m_db;
};

// ---- staged sheets --------------------------------------------------------------------------

struct StagedPlain {
    QString templateName;
    QString number;
    QString date;
    QStringList headers;         // 标题1 .. 标题5
    QVector<QStringList> rows;   // 字段1 .. 字段16 of each detail row, as the database returns them
};

struct StagedTriple {
    QString templateName;
    QString number;
    QString operatorText;
    QString date;
    QStringList headers;  // 标题1 .. 标题4
    QStringList contents; // 内容1 .. 内容9
    QStringList remarks;  // 备注1, 备注2
};

class StagingReader {
public:
    explicit StagingReader(QString lssjdbPath);
    static QString defaultPath();
    // Header and rows (or the triplicate row) read in one transaction: one snapshot.
    StagedPlain plain() const;
    StagedTriple triple() const;

private:
    QString m_path;
};

// ---- layout ---------------------------------------------------------------------------------

enum class FontRole { Normal, Title };
QFont sheetFont(FontRole role);
// The sheet's face and its fallback. The face is a copy of Noto Sans CJK SC made at build time
// whose character map reaches every glyph first through the character printed, so a PDF writer
// (Qt's print-to-file too) cannot name a radical or a variant in place of 户 or 胶.
QStringList sheetFontFamilies();
QColor sheetColor(FontRole role);

struct PlacedItem {
    enum Type { Text, Line };
    Type type = Text;
    QRectF rect;         // millimetres from the page's top-left corner
    QStringList lines;   // the text, wrapped, the last line ending in "…" when it was shortened
    FontRole font = FontRole::Normal;
    int item = -1;       // index into itemDefs(kind); -1 for detail cells and lines
    int column = -1;     // detail cell: 0-based column
    int rule = -1;       // triplicate rule line: 0 or 1
    QString name;        // as the notices name it (itemLabel, ruleLabel or the column's name)
    bool offPage = false; // outside the paper: the designers show it, the sheet does not print it
    bool covered = false; // meets an item before it: the designers mark it, the sheet does not print it
};

struct SheetPage {
    QVector<PlacedItem> items;
};

struct SheetLayout {
    QSizeF pageMm;
    QVector<SheetPage> pages;
    QStringList warnings;
};

struct LayoutOptions {
    QString pageNumberText; // the designer's sample instead of the page number
};

// Throws TemplateError when the page cannot hold one detail row.
SheetLayout layoutPlain(const SheetTemplate &tpl, const CompanyInfo &company, const StagedPlain &staged,
                        const LayoutOptions &options = {});
SheetLayout layoutTriple(const SheetTemplate &tpl, const CompanyInfo &company, const StagedTriple &staged);

// The top-left corner of a band on the first page, millimetres.
QPointF bandOrigin(const SheetTemplate &tpl, Band band);
// The size of a text in millimetres (its natural width, one line).
QSizeF textSizeMm(const QString &text, FontRole role);
double lineHeightMm(FontRole role);
// The lines a text breaks into (CR, LF, CR LF and the Unicode line and paragraph separators).
QStringList paragraphs(const QString &text);
// The one rule of every printed text: each paragraph starts a new line and is wrapped at word
// boundaries (anywhere inside a word that is too long) within widthMm, as many lines as heightMm
// holds, the last one shortened with "…" when the text goes on. A width of 0 or less: no
// wrapping. At least one line is kept.
QStringList fitText(const QString &text, FontRole role, double widthMm, double heightMm, bool *shortened = nullptr);

// ---- output ---------------------------------------------------------------------------------

// Sets the printer's page to the layout's paper, without margins.
void preparePrinter(QPrinter &printer, const SheetLayout &layout);
// Paints every page; the printer must be prepared. False when the printer or file refused.
bool renderSheet(QPrinter &printer, const SheetLayout &layout);

} // namespace qv::sheet
