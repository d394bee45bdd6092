#pragma once

// For tests that link the client: start the real client shell and log in through its login
// dialog once that is up. A failed check inside fails the calling test.

#include "client/shell/ClientShell.h"
#include "client/shell/TXTMK_XTDL.h"
#include "tests/shell/ShellFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QToolButton>
#include <QtTest>

#include <functional>

namespace qv::test {

// beforeLogin runs while the login dialog is up, before the fields are filled.
inline void startAndLogIn(ClientShell &shell, const TestServer &server, const QString &name,
                          const std::function<void()> &beforeLogin = {})
{
    bool done = false;
    onNextModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<TXTMK_XTDL *>(modal);
        QVERIFY(dialog);
        if (beforeLogin)
            beforeLogin();
        dialog->hostEdit()->setText(server.host());
        dialog->portEdit()->setText(server.portText());
        dialog->nameEdit()->setText(name);
        dialog->passwordEdit()->setText(OperatorPassword);
        dialog->loginButton()->click();
        done = true;
    });
    shell.start();
    QTRY_VERIFY(done);
    QTRY_VERIFY(!QApplication::activeModalWidget());
}

} // namespace qv::test
