#include "data/ServerAddress.h"

#include "data/DatabaseError.h"

#include <QStringList>
#include <QUrl>
#include <arpa/inet.h>
#include <cstring>

namespace brackwen {

namespace {

const QString kScheme = QStringLiteral("mariadb://");

// The address itself is not repeated: its user part or its options may hold
// a password typed in the wrong place, and the message may end up in a log or
// in cron's mail.
[[noreturn]] void bad(const QString& why)
{
    throw DatabaseError(DatabaseError::Code::BadName,
                        QStringLiteral("The server address cannot be used: %1 Write it as "
                                       "mariadb://USER@HOST[:PORT]/DATABASE.")
                            .arg(why));
}

[[noreturn]] void holdsAPassword()
{
    throw DatabaseError(DatabaseError::Code::BadName,
                        QStringLiteral("The server address holds a password. Remove it from the "
                                       "address (mariadb://USER@HOST/DATABASE) and give the "
                                       "password on its own."));
}

QString decoded(QStringView text)
{
    // Decoding runs after the text has been split, so an encoded '/', '@' or ':' stays inside its
    // own part.
    return QUrl::fromPercentEncoding(text.toUtf8());
}

} // namespace

bool isServerName(QStringView name)
{
    return name.trimmed().startsWith(kScheme, Qt::CaseInsensitive);
}

ServerAddress parseServerAddress(const QString& name)
{
    const QString text = name.trimmed();
    if (!isServerName(text)) {
        bad(QStringLiteral("it does not start with mariadb://."));
    }
    QStringView rest = QStringView(text).mid(kScheme.size());
    QStringView query;
    // Options are cut off first, so a '/' or '@' inside an option value, such as a socket path,
    // does not move the user or database boundary.
    if (const qsizetype mark = rest.indexOf(u'?'); mark >= 0) {
        query = rest.mid(mark + 1);
        rest = rest.left(mark);
    }
    const qsizetype slash = rest.indexOf(u'/');
    if (slash < 0) {
        bad(QStringLiteral("it names no database."));
    }
    const QStringView authority = rest.left(slash);
    const QStringView path = rest.mid(slash + 1);

    ServerAddress address;
    // The last '@' ends the user, so the user part may itself hold '@'. at is 0 for an empty user
    // and -1 when there is no '@'; both are refused.
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at <= 0) {
        bad(QStringLiteral("it names no user."));
    }
    const QStringView userPart = authority.left(at);
    address.user = decoded(userPart);
    // user:password@host would put the password where others can read it, also
    // with the colon encoded (%3A).
    if (address.user.contains(u':')) {
        holdsAPassword();
    }

    QStringView hostPart = authority.mid(at + 1);
    QStringView portPart;
    // Example: "[::1]:3307" gives close 4, host "::1" and port text "3307".
    if (hostPart.startsWith(u'[')) {
        const qsizetype close = hostPart.indexOf(u']');
        if (close < 0) {
            bad(QStringLiteral("its IPv6 host lacks the closing bracket."));
        }
        portPart = hostPart.mid(close + 1);
        hostPart = hostPart.mid(1, close - 1);
        if (!portPart.isEmpty() && !portPart.startsWith(u':')) {
            bad(QStringLiteral("text follows its host."));
        }
        portPart = portPart.mid(1);
    } else if (const qsizetype colon = hostPart.indexOf(u':'); colon >= 0) {
        portPart = hostPart.mid(colon + 1);
        hostPart = hostPart.left(colon);
    }
    address.host = decoded(hostPart);
    if (address.host.isEmpty()) {
        bad(QStringLiteral("it names no host."));
    }
    // A trailing colon with no digits, as in "host:" or "[::1]:", still enters here. toInt() fails
    // on the empty text, so it is refused rather than taken as the default port. Port 0 stands for
    // the default, which is why the range starts at 1.
    if (!portPart.isEmpty() || authority.mid(at + 1).endsWith(u':')) {
        bool ok = false;
        const int port = portPart.toInt(&ok);
        if (!ok || port < 1 || port > 65535) {
            bad(QStringLiteral("its port is not a number from 1 to 65535."));
        }
        address.port = port;
    }
    address.database = decoded(path);
    // The path is decoded first, so %2F in it also counts as more than one database.
    if (address.database.isEmpty() || address.database.contains(u'/')) {
        bad(QStringLiteral("it names no database, or more than one."));
    }

    // Keys are compared in lower case and values are decoded; a key given twice keeps its last
    // value. The password key is refused with or without a value, because it is tested before the
    // case of a missing '='.
    for (const QStringView pair : query.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype equals = pair.indexOf(u'=');
        const QString key = (equals < 0 ? pair : pair.left(equals)).toString().toLower();
        const QString value = equals < 0 ? QString() : decoded(pair.mid(equals + 1));
        if (key == u"socket") {
            address.socket = value;
        } else if (key == u"ssl-ca") {
            address.sslCa = value;
        } else if (key == u"tls") {
            if (value.compare(u"off", Qt::CaseInsensitive) == 0) {
                address.tls = ServerAddress::Tls::Off;
            } else if (value.compare(u"on", Qt::CaseInsensitive) == 0) {
                address.tls = ServerAddress::Tls::On;
            } else {
                bad(QStringLiteral("tls takes on or off."));
            }
        } else if (key == u"password") {
            holdsAPassword();
        } else if (equals < 0) {
            // Text without "=" is named by no key: it could be anything.
            bad(QStringLiteral("an option lacks its value (options are KEY=VALUE, known: socket, "
                               "ssl-ca, tls)."));
        } else {
            bad(QStringLiteral("it has the unknown option \"%1\" (known: socket, ssl-ca, tls).")
                    .arg(key));
        }
    }
    // Options that the connection could not honour are refused rather than
    // passed over: the connection would go elsewhere than the address says.
    if (!address.socket.isEmpty() && address.host.compare(u"localhost", Qt::CaseInsensitive) != 0) {
        bad(QStringLiteral("its option socket cannot apply to the host \"%1\": a Unix socket "
                           "reaches a server on this machine, named localhost. Remove socket, or "
                           "write localhost as the host.")
                .arg(address.host));
    }
    if (!address.socket.isEmpty() && address.port != 0) {
        bad(QStringLiteral("its option socket and its port %1 cannot apply together: a Unix "
                           "socket has no port. Remove one of them.")
                .arg(address.port));
    }
    if (address.tls == ServerAddress::Tls::Off && !address.sslCa.isEmpty()) {
        bad(QStringLiteral("it names a CA file but turns TLS off."));
    }
    return address;
}

QString serverAddressText(const ServerAddress& address)
{
    // Leaves the listed characters as they are and percent-encodes every other one, including '@',
    // ':', '/' and '?', so the user and database cannot run into the neighbouring parts.
    const auto encoded = [](const QString& text) {
        return QString::fromUtf8(QUrl::toPercentEncoding(text, "!$'()*+,;=-._~"));
    };
    QString text = kScheme + encoded(address.user) + u'@';
    // A host holding a colon is bracketed, because parseServerAddress reads a bracketed host
    // whole; without brackets its first colon would be taken as the start of the port.
    text += address.host.contains(u':') ? u'[' + address.host + u']' : address.host;
    if (address.port != 0) {
        text += u':' + QString::number(address.port);
    }
    text += u'/' + encoded(address.database);
    // Options come in a fixed order (socket, ssl-ca, tls) and the default tls writes none. Two
    // addresses that differ only in the order of their options therefore give the same text.
    QStringList options;
    if (!address.socket.isEmpty()) {
        options << QStringLiteral("socket=") + address.socket;
    }
    if (!address.sslCa.isEmpty()) {
        options << QStringLiteral("ssl-ca=") + address.sslCa;
    }
    if (address.tls == ServerAddress::Tls::On) {
        options << QStringLiteral("tls=on");
    } else if (address.tls == ServerAddress::Tls::Off) {
        options << QStringLiteral("tls=off");
    }
    if (!options.isEmpty()) {
        text += u'?' + options.join(u'&');
    }
    return text;
}

bool isLoopbackHost(const QString& host)
{
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QByteArray text = host.toLatin1();
    unsigned char v4[4];
    if (inet_pton(AF_INET, text.constData(), v4) == 1) {
        return v4[0] == 127;
    }
    unsigned char v6[16];
    if (inet_pton(AF_INET6, text.constData(), v6) == 1) {
        // Loopback over IPv6 is either ::1 or an IPv4-mapped address ::ffff:127.x.x.x, whose first
        // twelve bytes equal kMappedV4.
        static const unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        static const unsigned char kMappedV4[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        return std::memcmp(v6, kLoopback, 16) == 0 ||
               (std::memcmp(v6, kMappedV4, 12) == 0 && v6[12] == 127);
    }
    return false;
}

bool requiresTls(const ServerAddress& address)
{
    switch (address.tls) {
    case ServerAddress::Tls::On:
        return true;
    case ServerAddress::Tls::Off:
        return false;
    case ServerAddress::Tls::Default:
        break;
    }
    return !address.sslCa.isEmpty() || !isLoopbackHost(address.host);
}

} // namespace brackwen
