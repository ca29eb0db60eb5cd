#pragma once

#include <QString>
#include <optional>

namespace brackwen {

// One account as an account file gives it: the name from its section header and
// the values of the keys that the section holds (absent when the section leaves
// a key out; values are trimmed and unquoted but otherwise as written).
struct AccountSection
{
    QString name;
    qsizetype line = 0; // 1-based line of the section's header

    std::optional<QString> password;
    std::optional<QString> email;
    std::optional<QString> tagEmail;
    std::optional<QString> plevel;
    std::optional<QString> totalConnectTime;
    std::optional<QString> lastConnectDate;
    std::optional<QString> lastIP;
    std::optional<QString> lang;
    bool jailed = false;
    bool blocked = false;
};

} // namespace brackwen
