#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace brackwen {

class Database;

// Where the command line takes one database's password from: an environment
// variable, else (when someone can be asked) the terminal.
struct PasswordSource
{
    QString variable;             // "BRACKWEN_DB_PASSWORD", or the one copy uses
    std::optional<QString> value; // the variable's value, when it is set
    // Asks for the password of the named database without echo; empty when
    // nobody can be asked, or nothing was typed.
    std::function<std::optional<QString>(const QString& database)> ask;
};

// Opens the database that name stands for with the password from source,
// asking at the terminal once when the database wants one and the variable is
// not set (or empty). With create, a file that does not exist or a server
// database without the table is made first. A password that is missing, not
// wanted or refused throws an ExchangeError that says where the password came
// from and what to do; other failures throw as Database::open() does.
std::shared_ptr<Database> openWithPassword(const QString& name, const PasswordSource& source,
                                           bool create = false);

} // namespace brackwen
