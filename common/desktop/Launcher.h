#pragma once

// Starts the desktop's own programs for the client and its dialogs: a calculator, web and
// chat links, mail links and the help file, each through the desktop's default handler.
// A failure is reported through the Prompter (caption "您好") and answered false.

#include <QString>
#include <QStringList>

class QWidget;

namespace qv::Launcher {

// Calculator programs looked for on PATH, in this order.
QStringList calculatorNames();
bool calculator(QWidget *parent = nullptr);

// A web, chat or mailto link.
bool openLink(const QString &link, QWidget *parent = nullptr);

// The user's guide "帮助.html" beside the program (its pictures in "帮助图片/"), opened in the
// desktop's browser.
QString helpFilePath();
bool openHelp(QWidget *parent = nullptr);

} // namespace qv::Launcher
