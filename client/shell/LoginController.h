#pragma once

// The work of the login dialog TXTMK_XTDL, without a screen: where the server is, one login
// attempt with its failure count, and the connection test.
//
// An operator is found by his trimmed name and his password checked, exactly as typed,
// against the stored hash; a row stored the older way (Enc of the password, or empty for an
// empty one) is accepted too and rewritten as a hash by the successful login. A wrong name
// and a wrong password are the same failure. After
// three failures the next attempt ends the program. The counter lives as long as the dialog,
// which is the whole run: neither a success nor the lock resets it.

#include "common/data/Database.h"
#include "common/data/LinkClient.h"

#include <QString>

class QWidget;

namespace qv {

// Everything a successful login hands to the main window and the data module.
struct LoginResult {
    QString CZY_ID;       // the operator row's ID
    QString CTQX;         // its CTQX, for status panel 0
    QString C_YuanGongID; // employee number
    QString typedName;    // the name as typed, blanks and all
    QString IP;           // server host, trimmed
    QString Port;         // server port, trimmed
    Database Bdata;
    Database DYpzdb;
    Database LSsjdb;
};

class LoginController {
public:
    enum class Outcome {
        NotConnected, // server unreachable: not counted
        ForcedEnd,    // a fourth attempt after three failures: the program must end
        Refused,      // wrong name or password: counted
        Failed,       // a local database or the log row failed: shown, not counted
        LoggedIn,
    };
    enum class TestOutcome { NotConnected, Declined, Saved, NoSettingsFile, SaveFailed };

    static inline const QString Caption = QStringLiteral("您好");
    static inline const QString DefaultPortText = QStringLiteral("211");

    LoginController() = default;

    // Reads section DataIP of QVRJ_xtpz.ini; without the file says "系统加载失败，问题#002".
    void FormCreate(QWidget *parent = nullptr);
    // The server fields' first texts: DataIP's values, else "211" and the default address.
    QString initialPort() const;
    QString initialHost() const;

    // One press of "登陆" against the server in the two fields.
    Outcome attempt(const QString &host, const QString &port, const QString &name, const QString &password,
                    LoginResult *result, QWidget *parent = nullptr);
    // "测试服务器连接"; on Yes the fields are saved to DataIP.
    TestOutcome testConnection(const QString &host, const QString &port, QWidget *parent = nullptr);

    int ci_shu() const { return m_failures; }
    QString Var_IP() const { return m_varIp; }
    QString Var_Port() const { return m_varPort; }
    LinkClient &connection() { return m_link; }

    // The local databases are found below this folder: the program's own unless set.
    void setProgramDir(const QString &dir) { m_programDir = dir; }
    QString programDir() const;
    // A local database below the program folder, such as "Data/Bdata.db".
    QString localDatabasePath(const QString &relative) const;

private:
    bool connect(const QString &host, const QString &port, QWidget *parent);

    LinkClient m_link;
    QString m_varIp;
    QString m_varPort;
    int m_failures = 0;
    QString m_programDir;
};

} // namespace qv
