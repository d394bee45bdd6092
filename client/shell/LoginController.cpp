/*
 * Handles the login dialog's server connection and password check. FormCreate reads the saved host
 * and port, with defaults used when they are empty. attempt connects, looks up the operator by
 * name, opens the three local databases, turns an older stored password into a hash and writes the
 * login to the operation log. testConnection connects and may save the host and port. m_failures
 * keeps its count across attempts on the same controller and ends the login after three refusals.
 */
#include "client/shell/LoginController.h"

#include "common/data/ClientDataSet.h"
#include "common/data/ErrorWords.h"
#include "common/data/IniFile.h"
#include "common/rules/OperationLog.h"
#include "common/rules/OperationLogTexts.h"
#include "common/widgets/Prompter.h"
#include "common/rules/ReturnFlag.h"
#include "common/data/Scrambler.h"
#include "qvsettings.h"

#include <QCoreApplication>
#include <QDir>

namespace qv {

namespace {
const QString DataIP = QStringLiteral("DataIP");
constexpr int MaxFailures = 3;
} // namespace

void LoginController::FormCreate(QWidget *parent)
{
    const IniFile ini(ReturnFlag::settingsPath());
    // Without the settings file the saved host and port stay empty, so initialHost and initialPort
    // fall back to their defaults.
    if (!ini.exists()) {
        Prompter::warn(QStringLiteral("系统加载失败，问题#002"), Caption, parent);
        return;
    }
    m_varPort = ini.readString(DataIP, QStringLiteral("Port"));
    m_varIp = ini.readString(DataIP, QStringLiteral("HostNane"));
    m_link.setServer(m_varIp, m_varPort);
}

QString LoginController::initialPort() const
{
    return m_varPort.trimmed().isEmpty() ? DefaultPortText : m_varPort.trimmed();
}

QString LoginController::initialHost() const
{
    return m_varIp.trimmed().isEmpty() ? QString::fromUtf8(settings::DefaultServer) : m_varIp.trimmed();
}

QString LoginController::programDir() const
{
    // An empty m_programDir means the directory of the running program.
    return m_programDir.isEmpty() ? QCoreApplication::applicationDirPath() : m_programDir;
}

QString LoginController::localDatabasePath(const QString &relative) const
{
    return QDir(programDir()).filePath(relative);
}

bool LoginController::connect(const QString &host, const QString &port, QWidget *parent)
{
    m_link.setServer(host, port);
    // Every attempt sets the server again and reconnects, so a host or port changed in the dialog
    // is used at once.
    if (m_link.reconnect())
        return true;
    Prompter::warn(QStringLiteral("数据库连接失败"), Caption, parent);
    return false;
}

LoginController::Outcome LoginController::attempt(const QString &host, const QString &port, const QString &name,
                                                  const QString &password, LoginResult *result, QWidget *parent)
{
    if (!connect(host, port, parent))
        return Outcome::NotConnected;
    // This is checked after connecting and before the lookup: after three refusals (m_failures
    // 0→1→2→3) the fourth attempt ends with ForcedEnd without checking the password.
    if (m_failures >= MaxFailures) {
        Prompter::warn(QStringLiteral("您输入的密码次数已超过三次，系统强制退出"), QStringLiteral("对不起"), parent);
        return Outcome::ForcedEnd;
    }

    LoginResult found;
    QString storedPassword;
    bool matched = false;
    try {
        ClientDataSet GOSQL(m_link, QStringLiteral("GOSQL"));
        GOSQL.open(QStringLiteral("SELECT ID, C_MiMa, C_YuanGongID, CTQX FROM CZYGGL_CaoZuoYuanGong_SJB "
                                  "WHERE C_XingMing = ? ORDER BY ID"),
                   QVariantList{name.trimmed()});
        // Several operators can share a name; rows are tried in ID order and the first whose
        // stored password matches is used.
        for (GOSQL.first(); !GOSQL.eof(); GOSQL.next()) {
            const QString stored = GOSQL.fieldByName(QStringLiteral("C_MiMa")).asString();
            if (PasswordHash::matches(password, stored)) {
                storedPassword = stored;
                found.CZY_ID = GOSQL.fieldByName(QStringLiteral("ID")).asString();
                found.CTQX = GOSQL.fieldByName(QStringLiteral("CTQX")).asString();
                found.C_YuanGongID = GOSQL.fieldByName(QStringLiteral("C_YuanGongID")).asString();
                matched = true;
                break;
            }
        }
    } catch (const LinkError &e) {
        Prompter::error(e.message(), parent);
        return Outcome::Failed;
    }

    if (!matched) {
        Prompter::warn(QStringLiteral("您输入的用户名或密码不正确!"), Caption, parent);
        // Only a wrong name or password adds to the count; link and database errors return Failed
        // and do not add to it.
        ++m_failures;
        return Outcome::Refused;
    }

    // typedName keeps the name as it was typed, while the lookup above used the trimmed name.
    found.typedName = name;
    found.IP = host.trimmed();
    found.Port = port.trimmed();
    try {
        // DYpzdb and LSsjdb are opened with the same print key; Bdata has its own key.
        const QString printKey = QString::fromUtf8(settings::PrintDbPassword);
        found.Bdata = Database::open(localDatabasePath(QStringLiteral("Data/Bdata.db")),
                                     QString::fromUtf8(settings::BdataPassword));
        found.DYpzdb = Database::open(localDatabasePath(QStringLiteral("Data/DYpzdb.db")), printKey);
        found.LSsjdb = Database::open(localDatabasePath(QStringLiteral("Data/LSsjdb.db")), printKey);
    } catch (const DatabaseError &e) {
        Prompter::error(QStringLiteral("本地数据库无法打开：%1").arg(errorInWords(e.message())), parent);
        return Outcome::Failed;
    }

    try {
        ClientDataSet SQL(m_link, QStringLiteral("SQL"));
        // A row stored the older way (scrambled or empty) becomes a hash now that the password
        // is known; only while it still holds what was checked, so a change in between stays.
        if (!PasswordHash::isHash(storedPassword)) {
            SQL.execute(QStringLiteral("UPDATE CZYGGL_CaoZuoYuanGong_SJB SET C_MiMa = ? WHERE ID = ? AND C_MiMa = ?"),
                        QVariantList{PasswordHash::make(password), found.CZY_ID.toLongLong(), storedPassword});
        }
        OperationLog::write(SQL, LogText::entry(LogText::Login, found.C_YuanGongID, LogText::LoginCategory,
                                                LogText::LoginRemark));
    } catch (const LinkError &e) {
        Prompter::error(e.message(), parent);
        return Outcome::Failed;
    }

    // result may be null, in which case the caller learns only the outcome.
    if (result)
        *result = std::move(found);
    return Outcome::LoggedIn;
}

LoginController::TestOutcome LoginController::testConnection(const QString &host, const QString &port,
                                                             QWidget *parent)
{
    if (!connect(host, port, parent))
        return TestOutcome::NotConnected;
    if (!Prompter::askYesNo(QStringLiteral("数据连接成功，是否保存当前IP配置"), Caption, Prompter::Question, parent))
        return TestOutcome::Declined;
    IniFile ini(ReturnFlag::settingsPath());
    if (!ini.exists()) {
        Prompter::warn(QStringLiteral("QVWORKSID配置文件不存在"), Caption, parent);
        return TestOutcome::NoSettingsFile;
    }
    // Port is written before HostNane; if the first write fails, the && stops and the host is not
    // written.
    const bool saved = ini.writeString(DataIP, QStringLiteral("Port"), port)
                       && ini.writeString(DataIP, QStringLiteral("HostNane"), host);
    if (!saved) {
        Prompter::warn(QStringLiteral("IP设置失败，配置文件无法写入"), Caption, parent);
        return TestOutcome::SaveFailed;
    }
    // The members change only after both writes worked, so initialHost and initialPort match what
    // the file holds.
    m_varPort = port;
    m_varIp = host;
    Prompter::inform(QStringLiteral("IP设置成功"), Caption, Prompter::Information, parent);
    return TestOutcome::Saved;
}

} // namespace qv
