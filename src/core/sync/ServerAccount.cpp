#include "sync/ServerAccount.h"

namespace brackwen {

void ServerAccount::apply(ServerKey key, QByteArrayView value)
{
    switch (key) {
    case ServerKey::Plevel:
        plevel = serverPlevel(value);
        break;
    case ServerKey::Priv:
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
        password = value.toByteArray();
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
        lang = serverLang(value);
        break;
    case ServerKey::Other:
    case ServerKey::EndsSection:
        break;
    }
}

void ServerAccount::reset(QByteArrayView newName)
{
    *this = ServerAccount{};
    name = newName.toByteArray();
}

} // namespace brackwen
