// qvsetup DIR: creates DIR/Data with the suite's database files.

#include "tools/qvsetup/Setup.h"

#include "common/data/Database.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qvsetup"));
    QTextStream out(stdout), err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Creates the database files of the suite under DIR/Data."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("The ready folder (the one that holds the programs)."));
    // The operators' password never comes from the command line, where every user sees it
    // with ps: it is taken from QV_ADMIN_PASSWORD or from the first line of standard input.
    const QCommandLineOption password(QStringLiteral("password"), QStringLiteral("Not taken: see --password-stdin."),
                                      QStringLiteral("PW"));
    const QCommandLineOption passwordStdin(
        QStringLiteral("password-stdin"),
        QStringLiteral("Read the login password of the shipped operators from the first line of standard input "
                       "(default: $QV_ADMIN_PASSWORD)."));
    // The SMS-gateway password alike: from QV_SMS_PASSWORD or a line of standard input.
    const QCommandLineOption smsPassword(QStringLiteral("sms-password"), QStringLiteral("Not taken: see --sms-password-stdin."),
                                         QStringLiteral("PW"));
    const QCommandLineOption smsPasswordStdin(
        QStringLiteral("sms-password-stdin"),
        QStringLiteral("Read the password of the SMS-gateway account (stored scrambled) from a line of standard input, "
                       "after the operators' one when --password-stdin is given too (default: $QV_SMS_PASSWORD)."));
    const QCommandLineOption demo(QStringLiteral("demo"), QStringLiteral("Add demo customers, contacts and affairs."));
    const QCommandLineOption missingOnly(QStringLiteral("missing-only"),
                                         QStringLiteral("Create only the files that are missing; keep the others."));
    parser.addOptions({password, passwordStdin, smsPassword, smsPasswordStdin, demo, missingOnly});
    parser.process(app);

    if (parser.positionalArguments().size() != 1) {
        err << "usage: qvsetup DIR [--password-stdin] [--sms-password-stdin] [--demo] [--missing-only]" << Qt::endl;
        return 2;
    }
    // The option is declared only so that the parser accepts it and this clear refusal can be
    // shown instead of an unknown-option error; usage and input problems all exit with 2.
    if (parser.isSet(password)) {
        err << "qvsetup: the password is not taken from the command line, where others can read it; "
               "set QV_ADMIN_PASSWORD or give it on standard input with --password-stdin"
            << Qt::endl;
        return 2;
    }
    if (parser.isSet(smsPassword)) {
        err << "qvsetup: the SMS password is not taken from the command line, where others can read it; "
               "set QV_SMS_PASSWORD or give it on standard input with --sms-password-stdin"
            << Qt::endl;
        return 2;
    }
    QTextStream in(stdin);
    // Reads one line of standard input and drops a trailing carriage return, so CRLF input gives
    // the bare password. For example, "abc\r\ndef" yields "abc" and then "def".
    auto inputLine = [&in] {
        QString line = in.readLine();
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        return line;
    };
    qv::setup::Options options;
    // The operators' line is read before the SMS line, so with both --password-stdin and
    // --sms-password-stdin the first input line is the operators' password and the second is the
    // SMS password.
    if (parser.isSet(passwordStdin)) {
        options.operatorPassword = inputLine();
    } else {
        options.operatorPassword = QString::fromLocal8Bit(qgetenv("QV_ADMIN_PASSWORD"));
    }
    // Only the operators' password is required; an empty value, from either standard input or the
    // environment, stops the run before any file is created.
    if (options.operatorPassword.isEmpty()) {
        err << "qvsetup: give the operators' login password in QV_ADMIN_PASSWORD or on standard input "
               "with --password-stdin"
            << Qt::endl;
        return 2;
    }
    // Unlike the operators' password, an empty SMS password is passed on as it is, without a
    // check.
    options.smsPassword = parser.isSet(smsPasswordStdin) ? inputLine() : QString::fromLocal8Bit(qgetenv("QV_SMS_PASSWORD"));
    options.demo = parser.isSet(demo);
    options.missingOnly = parser.isSet(missingOnly);

    try {
        // The single positional argument is the folder under which createDatabases makes Data.
        // With missingOnly, existing files come back in skipped rather than failing the run.
        const qv::setup::Result result = qv::setup::createDatabases(parser.positionalArguments().first(), options);
        // Each path is printed as "created" or "kept", in the order createDatabases reports it.
        for (const QString &path : result.created)
            out << "created " << path << Qt::endl;
        for (const QString &path : result.skipped)
            out << "kept " << path << Qt::endl;
    } catch (const qv::DatabaseError &e) {
        err << "qvsetup: " << e.message() << Qt::endl;
        return 1;
    }
    return 0;
}
