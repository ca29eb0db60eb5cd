/*
 * Opens the database a name stands for, either a file path or a server address, taking its
 * password from an environment variable or else from one terminal prompt. When a password is
 * missing or refused, it throws one message that says where the password came from and what to do.
 * openWithPassword retries Database::open in a loop, creating the database at most once when asked
 * to. The refusal and nothingTyped helpers word the messages, and refusal's wording depends on
 * server versus file and on Origin.
 */
#include "cli/DatabasePassword.h"

#include "data/Database.h"
#include "data/DatabaseError.h"
#include "data/ServerAddress.h"
#include "exchange/ExchangeError.h"
#include "history/AccountHistory.h"

#include <QDir>
#include <QFile>

namespace brackwen {

namespace {

// Where the password that was tried came from.
enum class Origin
{
    // None means open was tried without a password. Variable and Terminal pick refusal's wording
    // for a password that was tried.
    None,
    Variable,
    Terminal
};

// Whether path is an SQLite file without encryption: its header is plain.
bool isPlainDatabaseFile(const QString& path)
{
    // Compares the first 16 bytes, including the header's closing zero byte. A file that cannot be
    // opened, or is shorter than 16 bytes, counts as not plain.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) &&
           file.read(16) == QByteArrayView("SQLite format 3\0", 16);
}

// The message for a database that the password given (or none) does not open.
QString refusal(const QString& name, const PasswordSource& source, Origin origin)
{
    const QString& variable = source.variable;
    if (isServerName(name)) {
        const ServerAddress address = parseServerAddress(name);
        const QString server = u'"' + serverAddressText(address) + u'"';
        const QString user = u'"' + address.user + u'"';
        switch (origin) {
        case Origin::Variable:
            return QStringLiteral("The server %1 refused the user %2 with the password in %3: set "
                                  "%3 to that user's password, and check the user in the address.")
                .arg(server, user, variable);
        case Origin::Terminal:
            return QStringLiteral("The server %1 refused the user %2 with the password typed: run "
                                  "the command again and type that user's password, and check the "
                                  "user in the address.")
                .arg(server, user);
        case Origin::None:
            break;
        }
        // With Origin::None, a set value can only be empty, because openWithPassword drops empty
        // values before trying.
        if (source.value) {
            return QStringLiteral("The server %1 wants a password for the user %2, and %3 is "
                                  "empty: set %3 to that user's password, or unset it and run "
                                  "from a terminal to be asked.")
                .arg(server, user, variable);
        }
        return QStringLiteral("The server %1 wants a password for the user %2: set %3 or run from "
                              "a terminal to be asked.")
            .arg(server, user, variable);
    }
    const QString database = u'"' + QDir::toNativeSeparators(name) + u'"';
    switch (origin) {
    case Origin::Variable:
        // A file with a plain header takes no password, so having the variable set is itself the
        // mistake.
        if (isPlainDatabaseFile(name)) {
            return QStringLiteral("%1 is set, but the database %2 is not encrypted: unset %1.")
                .arg(variable, database);
        }
        return QStringLiteral("The password in %1 does not open the database %2: set %1 to the "
                              "database's password (or the file is no account database).")
            .arg(variable, database);
    case Origin::Terminal:
        return QStringLiteral("The password typed does not open the database %1: run the command "
                              "again and type the database's password (or the file is no account "
                              "database).")
            .arg(database);
    case Origin::None:
        break;
    }
    if (source.value) {
        return QStringLiteral("The database %1 is encrypted, and %2 is empty: set %2 to its "
                              "password, or unset it and run from a terminal to be asked.")
            .arg(database, variable);
    }
    return QStringLiteral("The database %1 is encrypted (or is no account database): set %2 or run "
                          "from a terminal to be asked.")
        .arg(database, variable);
}

QString nothingTyped(const QString& name, const PasswordSource& source)
{
    // Names the database the same way refusal does: server address text, or the path with native
    // separators.
    const QString database = isServerName(name) ? serverAddressText(parseServerAddress(name))
                                                : QDir::toNativeSeparators(name);
    return QStringLiteral("No password was typed for \"%1\": type it when asked, or set %2.")
        .arg(database, source.variable);
}

} // namespace

std::shared_ptr<Database> openWithPassword(const QString& name, const PasswordSource& source,
                                           bool create)
{
    // An empty variable counts as not set: the terminal is asked.
    std::optional<QString> password =
        source.value && !source.value->isEmpty() ? source.value : std::nullopt;
    // An empty variable gives Origin::None, so a refusal leads to a prompt rather than a message
    // about the variable.
    Origin origin = password ? Origin::Variable : Origin::None;
    for (;;) {
        try {
            return Database::open(name, password);
        } catch (const DatabaseError& error) {
            // Creation uses the same password and happens once at most, because create is cleared.
            // A second failure then goes through the password checks below.
            if (create && Database::creationQuestion(name, error)) {
                AccountHistory::createDatabase(name, password);
                create = false;
                continue;
            }
            // Only a wrong password is handled here; every other DatabaseError propagates
            // unchanged.
            if (error.code() != DatabaseError::Code::WrongPassword) {
                throw;
            }
            // A password that was already tried is never asked for again, so there is at most one
            // prompt. Without an ask function, nobody can be prompted.
            if (origin != Origin::None || !source.ask) {
                throw ExchangeError(refusal(name, source, origin));
            }
        }
        // The database wants a password and none was given: ask for it once.
        password = source.ask(name);
        // An answer that is absent or empty both count as nothing typed.
        if (!password || password->isEmpty()) {
            throw ExchangeError(nothingTyped(name, source));
        }
        // If the typed password is also refused, the next pass throws with the terminal wording.
        origin = Origin::Terminal;
    }
}

} // namespace brackwen
