#pragma once

// The window of both print-template designers: the template tree on the left, the page
// mock-up in the middle, the settings pane below. It only wires its controls to the
// TemplateDesigner, which does the work.

#include "client/records/TemplateDesigner.h"
#include "common/desktop/LoginContext.h"

#include <QWidget>

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qv {

class ElidedLabel;
class PageMockup;

class DesignerWindow : public QWidget, public LoginFields {
    Q_OBJECT
public:
    DesignerWindow(sheet::Kind kind, const QString &dypzdbPath, const QString &lssjdbPath, const QString &programDir,
                   QWidget *parent = nullptr);

    TemplateDesigner &designer() { return m_designer; }
    PageMockup *mockup() const { return m_mockup; }
    QTreeWidget *TreeView1() const { return m_tree; }
    QComboBox *pageHeightBox() const { return m_height; }
    QComboBox *pageWidthBox() const { return m_width; }
    QLineEdit *titleBox() const { return m_title; }
    QPlainTextEdit *noteBox() const { return m_note; }
    QRadioButton *printButton() const { return m_print; }
    QRadioButton *previewModeButton() const { return m_previewMode; }
    QString statusPanel(int panel) const;
    // A button of the settings pane by its caption.
    QPushButton *button(const QString &caption) const;

    // Selects the tree leaf of that name (as a click on it would).
    bool selectTemplate(const QString &name);
    TemplateDesigner::Settings settings() const;

public slots:
    void TreeView1Change(QTreeWidgetItem *node, QTreeWidgetItem *previous = nullptr);
    void SpeedButton1Click(); // 预览
    void SpeedButton2Click(); // 保存
    void SpeedButton3Click(); // 退出
    void SpeedButton4Click(); // 应用
    void SpeedButton5Click(); // 按第一字符排列
    void SpeedButton16Click(); // the tree pane's strip
    void SpeedButton6Click();  // the settings pane's strip

protected:
    // Unsaved moves are offered for saving before the window closes.
    void closeEvent(QCloseEvent *event) override;

private:
    void CL_XianShi(); // the loaded template into the controls
    void showOutside();

    TemplateDesigner m_designer;
    QTabWidget *m_treePane;
    QTreeWidget *m_tree;
    QScrollArea *m_scroll;
    PageMockup *m_mockup;
    ElidedLabel *m_panels[3];
    QTabWidget *m_settingsPane;
    QLineEdit *m_title;
    QComboBox *m_height;
    QComboBox *m_width;
    QComboBox *m_kindList = nullptr;
    QPlainTextEdit *m_note;
    QRadioButton *m_print;
    QRadioButton *m_previewMode;
    QList<QPushButton *> m_buttons;
};

} // namespace qv
