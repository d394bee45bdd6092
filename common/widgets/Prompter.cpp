#include "common/widgets/Prompter.h"

#include "common/data/ErrorWords.h"
#include "common/widgets/FileDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QScreen>

namespace qv {

namespace {

// Room the window manager's title bar takes besides the caption: window icon, buttons, margins.
constexpr int TitleBarChrome = 150;

// Stay-on-top windows cover every ordinary one, an ordinary box raised from them included.
bool staysOnTop(const QWidget *window) { return window && window->windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

bool anyShownWindowStaysOnTop()
{
    for (const QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && staysOnTop(w))
            return true;
    return false;
}

// Modal, above every window of the suite that could cover it, and owned by `owner` (the
// parent given at construction).
void dress(QDialog &dialog, QWidget *owner)
{
    dialog.setWindowModality(Qt::ApplicationModal);
    if (staysOnTop(owner) || anyShownWindowStaysOnTop())
        dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
}

// Centred on the owner, else on the screen, and kept on the screen.
void centre(QWidget &box, const QWidget *owner)
{
    QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    const QRect around = owner ? owner->frameGeometry() : area;
    QRect g(QPoint(0, 0), box.size());
    g.moveCenter(around.center());
    if (area.isValid()) {
        g.moveRight(qMin(g.right(), area.right()));
        g.moveBottom(qMin(g.bottom(), area.bottom()));
        g.moveLeft(qMax(g.left(), area.left()));
        g.moveTop(qMax(g.top(), area.top()));
    }
    box.move(g.topLeft());
}

class OwnedMessageBox : public QMessageBox {
public:
    explicit OwnedMessageBox(QWidget *owner) : QMessageBox(owner), m_owner(owner) {}

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event); // sizes the box for its text
        centre(*this, m_owner);
    }

private:
    QPointer<QWidget> m_owner;
};

class DialogBackend : public Prompter::Backend {
public:
    Prompter::Button message(QWidget *, const Prompter::Message &m, Prompter::Button defaultButton) override
    {
        // On the heap: should the owner go while the box is open, it takes the box with it.
        QPointer<QMessageBox> box = Prompter::makeBox(m, defaultButton);
        const auto answer = Prompter::Button(box->exec());
        delete box.data();
        return answer;
    }

    QString fileName(QWidget *owner, const Prompter::FileRequest &r) override
    {
        QPointer<QFileDialog> dialog = makeFileDialog(
            owner, r.kind == Prompter::FileDialog::Save ? FileDialogKind::Save : FileDialogKind::Open, r.caption,
            r.directory, r.filter);
        dress(*dialog, owner);
        const bool accepted = dialog->exec() == QDialog::Accepted && dialog;
        const QString chosen = accepted ? dialog->selectedFiles().value(0) : QString();
        delete dialog.data();
        return chosen;
    }
};

DialogBackend g_dialogs;
Prompter::Backend *g_backend = nullptr;

} // namespace

void Prompter::setBackend(Backend *backend) { g_backend = backend; }

Prompter::Backend *Prompter::backend() { return g_backend ? g_backend : &g_dialogs; }

QWidget *Prompter::ownerFor(QWidget *parent)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    // A window not shown yet (a main window before its first show) would place the box
    // around where it will be, not where anything is.
    if (QWidget *window = parent ? parent->window() : nullptr; window && window->isVisible())
        return window;
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal->isVisible())
        return modal;
    if (QWidget *active = QApplication::activeWindow(); active && active->isVisible())
        return active->window();
    return nullptr;
}

int Prompter::captionWidth(const QString &caption, const QFont &font)
{
    QFont bold = font;
    bold.setBold(true);
    return QFontMetrics(bold).horizontalAdvance(caption) + TitleBarChrome;
}

QMessageBox *Prompter::makeBox(const Message &m, Button defaultButton)
{
    auto *box = new OwnedMessageBox(m.owner);
    // An empty title would be replaced by the program's name; a blank keeps the caption empty.
    box->setWindowTitle(m.caption.isEmpty() ? QStringLiteral(" ") : m.caption);
    box->setText(m.text);
    box->setStandardButtons(m.buttons);
    if (defaultButton != QMessageBox::NoButton)
        box->setDefaultButton(defaultButton);
    switch (m.icon) {
    case Information: box->setIcon(QMessageBox::Information); break;
    case Warning: box->setIcon(QMessageBox::Warning); break;
    case Critical: box->setIcon(QMessageBox::Critical); break;
    case Question: box->setIcon(QMessageBox::Question); break;
    case NoIcon: break;
    }
    // QMessageBox is as wide as its layout needs (it rebuilds the layout when the icon or the
    // buttons change, so this comes last): a row of the caption's width keeps it whole.
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout()))
        grid->addItem(new QSpacerItem(captionWidth(m.caption, box->font()), 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, qMax(1, grid->columnCount()));
    dress(*box, m.owner);
    return box;
}

Prompter::Button Prompter::show(const QString &text, const QString &caption, Icon icon, Buttons buttons,
                                Button defaultButton, QWidget *parent)
{
    QWidget *owner = ownerFor(parent);
    return backend()->message(owner, Message{text, caption, icon, buttons, owner}, defaultButton);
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
    return show(text, caption, icon, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, parent)
           == QMessageBox::Yes;
}

void Prompter::error(const QString &text, QWidget *parent)
{
    const QString caption = QApplication::applicationName();
    show(errorInWords(text), caption, Critical, QMessageBox::Ok, QMessageBox::Ok, parent);
}

QString Prompter::openFileName(const QString &caption, const QString &directory, const QString &filter, QWidget *parent)
{
    return backend()->fileName(ownerFor(parent), FileRequest{FileDialog::Open, caption, directory, filter});
}

QString Prompter::saveFileName(const QString &caption, const QString &directory, const QString &filter, QWidget *parent)
{
    return backend()->fileName(ownerFor(parent), FileRequest{FileDialog::Save, caption, directory, filter});
}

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

Prompter::Button ScriptedPrompter::message(QWidget *owner, const Prompter::Message &message, Prompter::Button defaultButton)
{
    m_shown.push_back(
        Prompter::Message{ownCopy(message.text), ownCopy(message.caption), message.icon, message.buttons, owner});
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
    if (m_files.empty())
        return QString();
    const QString path = m_files.front();
    m_files.pop_front();
    return path;
}

} // namespace qv
