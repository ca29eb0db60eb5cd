#pragma once

#include "sync/SyncValues.h"

#include <QAnyStringView>

namespace brackwen {

// The synced values of an account as a digest reads them: the texts as UTF-16
// (QStringView) or as plain ASCII bytes (QLatin1String), which give the same
// digest for the same text, so that an account read straight from a row of
// the database needs no text made of it.
struct DigestValues
{
    QAnyStringView password;
    int plevel = 1;
    bool jailed = false;
    bool blocked = false;
    qint64 totalConnectTime = 0;
    qint64 lastConnectDate = 0;
    quint32 lastIP = 0;
    QAnyStringView lang;
};

DigestValues digestValuesOf(const SyncValues& values);

// A 64-bit digest of a sync state: the name (compared without regard to case
// of the letters A to Z), whether the server's full file has shown it, the
// known base values and the pending sent values.
qint64 syncStateDigest(QAnyStringView name, bool onServer, SyncFieldSet known,
                       const DigestValues& base, SyncFieldSet pending, const DigestValues& sent);

} // namespace brackwen
