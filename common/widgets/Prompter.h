#pragma once

// Every message box, question and file dialog of the suite goes through the Prompter.
// Programs use the default backend (real modal dialogs); tests install a ScriptedPrompter,
// which answers from a script and records what would have been shown, so nothing modal is
// ever left waiting.
//
// One rule for every box, whoever raises it: the box belongs to the window that raised it (the
// given widget's window, else the modal or active window), is modal and centred on it, and
// stays above it even when that window stays on top. A box with no such window (start-up) is
// centred on the screen. Its caption is shown whole, and an empty caption stays empty.

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <deque>

class QFont;
class QWidget;

namespace qv {

class Prompter {
public:
    enum Icon { NoIcon, Information, Warning, Critical, Question };
    using Button = QMessageBox::StandardButton;
    using Buttons = QMessageBox::StandardButtons;

    struct Message {
        QString text;
        QString caption;
        Icon icon = NoIcon;
        Buttons buttons = QMessageBox::Ok;
        QPointer<QWidget> owner; // the window the box belongs to (set by the Prompter)
    };

    enum class FileDialog { Open, Save };
    struct FileRequest {
        FileDialog kind = FileDialog::Open;
        QString caption;
        QString directory;
        QString filter;
    };

    class Backend {
    public:
        virtual ~Backend() = default;
        virtual Button message(QWidget *parent, const Message &message, Button defaultButton) = 0;
        virtual QString fileName(QWidget *parent, const FileRequest &request) = 0;
    };

    // A message box; answers the button pressed.
    static Button show(const QString &text, const QString &caption, Icon icon,
                       Buttons buttons = QMessageBox::Ok, Button defaultButton = QMessageBox::NoButton,
                       QWidget *parent = nullptr);
    // Shorthands for the suite's usual boxes.
    static void inform(const QString &text, const QString &caption, Icon icon = Information, QWidget *parent = nullptr);
    static void warn(const QString &text, const QString &caption, QWidget *parent = nullptr);
    // A Yes/No question; true on Yes.
    static bool askYesNo(const QString &text, const QString &caption, Icon icon = Question, QWidget *parent = nullptr);
    // The standard error box for a raised error.
    static void error(const QString &text, QWidget *parent = nullptr);

    static QString openFileName(const QString &caption, const QString &directory, const QString &filter,
                                QWidget *parent = nullptr);
    static QString saveFileName(const QString &caption, const QString &directory, const QString &filter,
                                QWidget *parent = nullptr);

    // The window a box raised with this parent belongs to: the parent's window while it is
    // shown, else the active modal window, else the active window; none at start-up.
    static QWidget *ownerFor(QWidget *parent);
    // The real box for a message, dressed by the rule above; exec() or show() it.
    static QMessageBox *makeBox(const Message &message, Button defaultButton);
    // Width a box needs so that the window manager shows its caption whole.
    static int captionWidth(const QString &caption, const QFont &font);

    // Replaces the backend (not owned); nullptr restores the real dialogs.
    static void setBackend(Backend *backend);
    static Backend *backend();
};

// Test backend: answers in order from the script, records every box and file dialog.
// With the script empty, a box answers its default button (or the first of Ok, Yes, Cancel,
// No it offers) and a file dialog answers "" (cancelled).
class ScriptedPrompter : public Prompter::Backend {
public:
    ScriptedPrompter();  // installs itself
    ~ScriptedPrompter() override; // restores the real dialogs

    void answer(Prompter::Button button) { m_answers.push_back(button); }
    void answerFile(const QString &path) { m_files.push_back(path); }

    const QVector<Prompter::Message> &shown() const { return m_shown; }
    const QVector<Prompter::FileRequest> &fileRequests() const { return m_fileRequests; }
    QStringList texts() const;
    Prompter::Message last() const { return m_shown.isEmpty() ? Prompter::Message{} : m_shown.last(); }
    void clear() { m_shown.clear(); m_fileRequests.clear(); }

    Prompter::Button message(QWidget *parent, const Prompter::Message &message, Prompter::Button defaultButton) override;
    QString fileName(QWidget *parent, const Prompter::FileRequest &request) override;

private:
    Prompter::Backend *m_previous;
    std::deque<Prompter::Button> m_answers;
    std::deque<QString> m_files;
    QVector<Prompter::Message> m_shown;
    QVector<Prompter::FileRequest> m_fileRequests;
};

} // namespace qv
