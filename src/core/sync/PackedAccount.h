#pragma once

#include "sync/PackedBytes.h"
#include "sync/ServerAccount.h"

#include <QByteArrayView>
#include <cstring>

namespace brackwen {

// An account of the server's full file packed into some fifty bytes: the
// digest of its state agreed with the server (8 bytes), the name (a byte of
// length, then its bytes), the flags (privilege level, jail, block, and how
// the password is kept), the password (16 bytes of an MD5 digest written in
// hex of one case, else a varint of length and its bytes), the total connect
// time, last connect date and last IP as varints, and the language (a byte of
// length, then its bytes).

// Appends the record of account, with its agreed digest, to into.
void packAccount(PackedBytes& into, const ServerAccount& account, qint64 agreed);
// The name and the agreed digest in the record that starts at record.
inline QByteArrayView packedAccountName(const char* record)
{
    const char* p = record + sizeof(qint64);
    return QByteArrayView(p + 1, static_cast<unsigned char>(*p));
}
inline qint64 packedAccountDigest(const char* record)
{
    qint64 agreed = 0;
    std::memcpy(&agreed, record, sizeof agreed);
    return agreed;
}
// The account the record holds, exactly as it was packed.
void unpackAccount(const char* record, ServerAccount& into);

} // namespace brackwen
