/*
 * Sets an account's fields from the server's key lines. reset starts a named account with the
 * defaults the server gives, and apply then overwrites one field for each key, reading numbers,
 * dates, addresses and flags through the server's own parsing rules.
 */
#include "sync/ServerAccount.h"

#include <algorithm>
#include <cstring>

namespace brackwen {

namespace {

// Puts bytes into a byte array, keeping the room it has.
void assign(QByteArray& to, QByteArrayView from)
{
    to.resize(from.size());
    if (!from.isEmpty()) {
        std::memcpy(to.data(), from.data(), std::size_t(from.size()));
    }
}

} // namespace

void ServerAccount::apply(ServerKey key, QByteArrayView value)
{
    switch (key) {
    case ServerKey::Plevel:
        plevel = serverPlevel(value);
        break;
    case ServerKey::Priv:
        // PRIV clears both flags, and a JAIL or BLOCK line after it sets them again.
        jailed = false;
        blocked = false;
        break;
    case ServerKey::Jail:
        jailed = serverFlag(value);
        break;
    case ServerKey::Block:
        blocked = serverFlag(value);
        break;
    case ServerKey::Password:
        assign(password, value);
        break;
    case ServerKey::TotalConnectTime:
        totalConnectTime = serverNumber(value);
        break;
    case ServerKey::LastConnectDate:
        if (const auto date = serverDate(value)) {
            lastConnectDate = *date;
        }
        break;
    case ServerKey::LastIP:
        if (const auto address = serverAddress(value)) {
            lastIP = *address;
        }
        break;
    case ServerKey::Lang:
        // The language keeps at most its first three bytes, so "english" is stored as "eng".
        assign(lang, value.first(std::min<qsizetype>(value.size(), 3)));
        break;
    case ServerKey::Other:
    case ServerKey::EndsSection:
        break;
    }
}

void ServerAccount::reset(QByteArrayView newName)
{
    assign(name, newName);
    // Emptied in place, just as assign fills in place, so one account reused for each section
    // keeps its arrays.
    password.resize(0);
    plevel = 1;
    jailed = false;
    blocked = false;
    totalConnectTime = 0;
    lastConnectDate = 0;
    lastIP = 0;
    lang.resize(0);
}

} // namespace brackwen
