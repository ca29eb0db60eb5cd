#pragma once

#include <QString>
#include <optional>

namespace brackwen {

// One account as export writes it: every value already in its file text.
struct AccountEntry
{
    QString name;
    QString password;
    QString email;
    QString plevel;
    std::optional<qint64> status; // absent for a Null status: no flag line
    QString totalConnectTime;
    QString lastIP;
    QString lastConnectDate;
    QString lang;
};

} // namespace brackwen
