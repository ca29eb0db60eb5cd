#pragma once

#include <QString>
#include <QStringView>

namespace brackwen {

// Where a database on a MariaDB server lives, as the operator names it:
//
//     mariadb://USER@HOST[:PORT]/DATABASE
//     mariadb://USER@localhost/DATABASE?socket=/run/mysqld/mysqld.sock
//     mariadb://USER@db.example.org/DATABASE?ssl-ca=/etc/ssl/shard-ca.pem
//     mariadb://USER@10.0.0.5/DATABASE?tls=off
//
// The password never belongs in the address: it is given apart from it.
struct ServerAddress
{
    enum class Tls
    {
        Default, // required and verified for any host but the local socket and loopback
        On,      // required and verified, also on loopback
        Off,     // never used: the operator asked for a plaintext connection
    };

    QString user;
    QString host;
    int port = 0; // 0: the server's default, 3306
    QString database;
    QString socket; // a Unix socket path, for host localhost without a port
    QString sslCa;  // a file of CA certificates that verify the server
    Tls tls = Tls::Default;

    bool operator==(const ServerAddress&) const = default;
};

// Whether name is a server address ("mariadb://...", scheme in any case)
// rather than a file path.
bool isServerName(QStringView name);

// Reads a server address. Throws DatabaseError (BadName) saying what is wrong,
// without repeating the address (its user part or options may hold a password
// typed in the wrong place): no user, no host, no database, a bad port, a
// password in the address (also as an encoded colon in the user), an unknown
// option, and options the connection could not honour (socket with a host
// other than localhost, or with a port).
ServerAddress parseServerAddress(const QString& name);

// The address in one canonical form, for messages and to tell two addresses
// of the same database apart from others. Holds no password.
QString serverAddressText(const ServerAddress& address);

// Whether host is this machine over loopback: localhost, 127.0.0.0/8 or ::1.
bool isLoopbackHost(const QString& host);

// Whether a connection to address must use TLS and verify the server's certificate.
bool requiresTls(const ServerAddress& address);

} // namespace brackwen
