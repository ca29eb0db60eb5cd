#pragma once

#include "sync/ServerFileRules.h"

#include <QByteArray>
#include <QByteArrayView>

namespace brackwen {

// The values of one account that the sync reads from the server's files, as
// the server holds them: the name as stripped, the password's bytes as
// written, the privilege level 0..7, the jail and block flags, the total
// connect time in minutes, the last connect date (seconds since 1970 of its
// wall-clock time, 0 for none), the last IP in host order (0 for none) and
// the language (at most three characters).
struct ServerAccount
{
    QByteArray name;
    QByteArray password;
    int plevel = 1; // Player: what the server gives an account without PLEVEL
    bool jailed = false;
    bool blocked = false;
    qint64 totalConnectTime = 0;
    qint64 lastConnectDate = 0;
    quint32 lastIP = 0;
    QByteArray lang;

    // Applies one key on top, as the server applies a key line: PRIV
    // replaces every flag (the file's PRIV never carries jail or block), a
    // date or address the server cannot read leaves the value as it was.
    void apply(ServerKey key, QByteArrayView value);

    // A fresh account of the given name.
    void reset(QByteArrayView newName);

    bool operator==(const ServerAccount&) const = default;
};

} // namespace brackwen
