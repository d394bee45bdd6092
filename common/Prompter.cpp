/*
 * Routes every message box and file dialog through a replaceable backend. The static Prompter
 * calls build a Message or FileRequest and pass it to backend(), which is the installed backend
 * or, when none is installed, the real Qt dialogs. ScriptedPrompter installs itself for its
 * lifetime, records each request and answers from queued replies, so code that asks the user can
 * run without a window.
 */
#include "common/Prompter.h"

#include "common/ErrorWords.h"

#include <QApplication>
#include <QFileDialog>

namespace qv {

namespace {

class DialogBackend : public Prompter::Backend {
public:
    Prompter::Button message(QWidget *parent, const Prompter::Message &m, Prompter::Button defaultButton) override
    {
        QMessageBox box(parent);
        box.setWindowTitle(m.caption);
        box.setText(m.text);
        box.setStandardButtons(m.buttons);
        if (defaultButton != QMessageBox::NoButton)
            box.setDefaultButton(defaultButton);
        switch (m.icon) {
        case Prompter::Information: box.setIcon(QMessageBox::Information); break;
        case Prompter::Warning: box.setIcon(QMessageBox::Warning); break;
        case Prompter::Critical: box.setIcon(QMessageBox::Critical); break;
        case Prompter::Question: box.setIcon(QMessageBox::Question); break;
        case Prompter::NoIcon: break;
        }
        // QMessageBox::exec returns the standard button that was clicked, so the result converts
        // straight to Button.
        return Prompter::Button(box.exec());
    }

    QString fileName(QWidget *parent, const Prompter::FileRequest &r) override
    {
        if (r.kind == Prompter::FileDialog::Save)
            return QFileDialog::getSaveFileName(parent, r.caption, r.directory, r.filter);
        return QFileDialog::getOpenFileName(parent, r.caption, r.directory, r.filter);
    }
};

DialogBackend g_dialogs;
// Stays null until setBackend is called; backend() then falls back to g_dialogs.
Prompter::Backend *g_backend = nullptr;

} // namespace

void Prompter::setBackend(Backend *backend) { g_backend = backend; }

Prompter::Backend *Prompter::backend() { return g_backend ? g_backend : &g_dialogs; }

Prompter::Button Prompter::show(const QString &text, const QString &caption, Icon icon, Buttons buttons,
                                Button defaultButton, QWidget *parent)
{
    return backend()->message(parent, Message{text, caption, icon, buttons}, defaultButton);
}

void Prompter::inform(const QString &text, const QString &caption, Icon icon, QWidget *parent)
{
    show(text, caption, icon, QMessageBox::Ok, QMessageBox::Ok, parent);
}

void Prompter::warn(const QString &text, const QString &caption, QWidget *parent)
{
    show(text, caption, Warning, QMessageBox::Ok, QMessageBox::Ok, parent);
}

bool Prompter::askYesNo(const QString &text, const QString &caption, Icon icon, QWidget *parent)
{
    // Yes is the default button, so Enter, or a scripted run with no queued answers, answers yes.
    return show(text, caption, icon, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, parent)
           == QMessageBox::Yes;
}

void Prompter::error(const QString &text, QWidget *parent)
{
    // The caption is always the application name, and the text passes through errorInWords before
    // it is shown.
    const QString caption = QApplication::applicationName();
    show(errorInWords(text), caption, Critical, QMessageBox::Ok, QMessageBox::Ok, parent);
}

QString Prompter::openFileName(const QString &caption, const QString &directory, const QString &filter, QWidget *parent)
{
    return backend()->fileName(parent, FileRequest{FileDialog::Open, caption, directory, filter});
}

QString Prompter::saveFileName(const QString &caption, const QString &directory, const QString &filter, QWidget *parent)
{
    return backend()->fileName(parent, FileRequest{FileDialog::Save, caption, directory, filter});
}

// Saves the previously installed backend and restores it on destruction, so nested instances must
// end in the reverse order of their creation.
ScriptedPrompter::ScriptedPrompter() : m_previous(g_backend) { Prompter::setBackend(this); }

ScriptedPrompter::~ScriptedPrompter() { Prompter::setBackend(m_previous); }

QStringList ScriptedPrompter::texts() const
{
    QStringList list;
    for (const Prompter::Message &m : m_shown)
        list << m.text;
    return list;
}

namespace {
// A text may be a literal of a plug-in that is unloaded before the test reads it back.
QString ownCopy(const QString &text) { return QString(text.constData(), text.size()); }
} // namespace

Prompter::Button ScriptedPrompter::message(QWidget *, const Prompter::Message &message, Prompter::Button defaultButton)
{
    m_shown.push_back(Prompter::Message{ownCopy(message.text), ownCopy(message.caption), message.icon, message.buttons});
    // The answer is the next queued reply. Without one it is the default button, then the first of
    // Ok, Yes, Cancel and No that the box offers, and finally NoButton. For example, warn() with
    // nothing queued gets Ok.
    if (!m_answers.empty()) {
        const Prompter::Button answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    if (defaultButton != QMessageBox::NoButton)
        return defaultButton;
    for (Prompter::Button b : {QMessageBox::Ok, QMessageBox::Yes, QMessageBox::Cancel, QMessageBox::No})
        if (message.buttons.testFlag(b))
            return b;
    return QMessageBox::NoButton;
}

QString ScriptedPrompter::fileName(QWidget *, const Prompter::FileRequest &request)
{
    m_fileRequests.push_back(Prompter::FileRequest{request.kind, ownCopy(request.caption), ownCopy(request.directory),
                                                   ownCopy(request.filter)});
    // An empty path is returned when nothing is queued, which callers see the same way as a
    // cancelled dialog.
    if (m_files.empty())
        return QString();
    const QString path = m_files.front();
    m_files.pop_front();
    return path;
}

} // namespace qv
