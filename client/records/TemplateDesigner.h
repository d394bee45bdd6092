#pragma once

// The work of both print-template designers, without a screen: select a template by its tree
// node, move its items, apply a page size, save the row, and preview (stage a sample and start
// the print program). The windows TDYPZ_PTDDYSZ and TDYPZ_SLDDYSZ only wire their controls here.
//
//   TemplateDesigner designer(Kind::Plain, dypzdbPath, lssjdbPath, programDir);
//   designer.select(QStringLiteral("客户资料详细打印模块"));   // BZ "YES"
//   designer.moveItem(item, newPos);
//   designer.save(settings);                                // asks, writes, tells
//
// Everything the designer shows comes from the sheet library's layout of the template with
// sample texts, so an item stands on the mock-up exactly where it prints.

#include "print/sheet/Sheet.h"

#include <QPoint>
#include <QString>
#include <QStringList>

namespace qv {

class TemplateDesigner {
public:
    using Kind = sheet::Kind;

    // The settings pane's values, as typed.
    struct Settings {
        bool printDirectly = false; // "打印方式" checked (else "预览方式")
        QString pageWidth;          // 版面宽
        QString pageHeight;         // 版面高
        QString title;              // 标题名称
        QString note;               // 备注
    };

    TemplateDesigner(Kind kind, QString dypzdbPath, QString lssjdbPath, QString programDir);

    Kind kind() const { return m_kind; }
    // The fixed template tree: group nodes and their leaves.
    static QVector<QPair<QString, QStringList>> tree(Kind kind);

    // "YES" while a template row is loaded; "NO" after a node without a usable row; empty at first.
    QString BZ;
    // The template last loaded; the preview stages it.
    QString Mp;

    // A tree node was selected ("" for none). Loads the row when it exists; a row that cannot be
    // loaded (bad numbers) is refused with a message naming the column, and BZ becomes "NO".
    // Answers whether a template was loaded.
    bool select(const QString &nodeText);
    QString selectedNode() const { return m_node; }
    bool hasTemplate() const { return m_loaded; }

    // The template as edited, and the one last loaded or saved.
    const sheet::SheetTemplate &current() const { return m_tpl; }
    const sheet::SheetTemplate &stored() const { return m_stored; }
    const sheet::CompanyInfo &company() const { return m_company; }

    // The mock-up: the first page of the template laid out with the designer's sample texts.
    sheet::SheetLayout mockupLayout() const;
    // The band rectangle of an item in stored pixels (origin at the page's top-left corner).
    QRectF bandRectPx(sheet::Band band) const;
    // An item's rectangle on the mock-up in pixels, or an empty rect when it shows nothing.
    QRect itemRectPx(int item) const;

    // The position an item keeps when dropped at pos: pulled back inside its band.
    QPoint keptPosition(int item, QPoint pos) const;
    // Moves an item to its kept position (above); answers it.
    QPoint moveItem(int item, QPoint pos);
    // The top a rule bar of the triplicate sheet (0 or 1) keeps when dropped at top: inside the band.
    int keptRuleTop(int top) const;
    int moveRule(int rule, int top);

    // How the designer and the sheet's notice name an item: by what the user sees on it.
    QString itemName(int item) const;
    // Items whose printed text lies outside their band.
    QStringList itemsOutside() const;
    // Items (and rule lines) that will not print: outside the paper, or meeting an item before
    // them.
    QStringList itemsOffPaper() const;
    QStringList itemsOverlapping() const;

    // "应用": takes the page width and height; false (after a message) when one is not a whole
    // number of millimetres in range.
    bool apply(const Settings &settings);
    // "按第一字符排列" (ordinary sheets): after the question, the tops of headings 2..16 take
    // heading 1's top.
    bool alignHeadings();
    // "保存": checks, asks, writes the row in one transaction, tells the outcome.
    bool save(const Settings &settings);
    // "预览": asks, stages the sample sheet for Mp and starts the print program. The program
    // prints the saved template, so moves not yet saved are offered for saving first.
    bool preview(const Settings &settings);
    bool preview() { return preview(currentSettings()); }

    // Items moved, rules moved or a page size applied since the row was loaded or saved.
    bool isModified() const;
    // Before the template is left (another node, the window closing): asks whether to save the
    // changes. 是 saves them, 否 drops them; false on 取消 or a failed save (stay).
    bool keepOrDropChanges(const Settings &settings);
    // The settings pane as the template holds them.
    Settings currentSettings() const;

    // The sample texts the designer shows for the staged items.
    sheet::StagedPlain plainSample() const;
    sheet::StagedTriple tripleSample() const;

private:
    QRect itemRectIn(const sheet::SheetLayout &layout, int item) const;
    QStringList leftOut(bool offPaper) const;
    bool readSize(const QString &text, const QString &name, int *mm) const;
    bool readSettings(const Settings &settings, int *width, int *height) const;
    void applyFixedCaptions();
    // Writes the row after the checks, without asking; tells the outcome.
    bool writeRow(const Settings &settings);

    Kind m_kind;
    QString m_dypzdb;
    QString m_lssjdb;
    QString m_programDir;
    QString m_node;
    bool m_loaded = false;
    sheet::SheetTemplate m_tpl;
    sheet::SheetTemplate m_stored;
    sheet::CompanyInfo m_company;
};

} // namespace qv
