#include "data/ServerAddress.h"

#include "data/DatabaseError.h"

#include <gtest/gtest.h>
#include <ostream>

namespace brackwen {
namespace {

using Tls = ServerAddress::Tls;

struct AddressCase
{
    const char* name;
    const char* text;
    ServerAddress expected;
    bool tls; // whether the connection must use verified TLS
};

// Cases print by name in test output.
void PrintTo(const AddressCase& c, std::ostream* out)
{
    *out << c.name;
}

class ServerAddressReading : public ::testing::TestWithParam<AddressCase>
{
};

TEST_P(ServerAddressReading, GivesItsPartsAndItsTlsRule)
{
    const AddressCase& c = GetParam();
    const ServerAddress address = parseServerAddress(QString::fromUtf8(c.text));
    EXPECT_EQ(address.user, c.expected.user);
    EXPECT_EQ(address.host, c.expected.host);
    EXPECT_EQ(address.port, c.expected.port);
    EXPECT_EQ(address.database, c.expected.database);
    EXPECT_EQ(address.socket, c.expected.socket);
    EXPECT_EQ(address.sslCa, c.expected.sslCa);
    EXPECT_EQ(address.tls, c.expected.tls);
    EXPECT_EQ(requiresTls(address), c.tls);
    // The canonical text reads back as the same address.
    EXPECT_EQ(parseServerAddress(serverAddressText(address)), address)
        << serverAddressText(address).toStdString();
}

ServerAddress address(const char* user, const char* host, int port, const char* database,
                      const char* socket = "", const char* sslCa = "", Tls tls = Tls::Default)
{
    return {QString::fromUtf8(user),   QString::fromUtf8(host),  port, QString::fromUtf8(database),
            QString::fromUtf8(socket), QString::fromUtf8(sslCa), tls};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerAddressReading,
    ::testing::Values(
        AddressCase{"LocalSocket", "mariadb://staff@localhost/shard?socket=/run/mysqld/mysqld.sock",
                    address("staff", "localhost", 0, "shard", "/run/mysqld/mysqld.sock"), false},
        AddressCase{"LoopbackPort", "mariadb://staff@127.0.0.1:3307/shard",
                    address("staff", "127.0.0.1", 3307, "shard"), false},
        AddressCase{"LoopbackV6", "mariadb://staff@[::1]:3307/shard",
                    address("staff", "::1", 3307, "shard"), false},
        AddressCase{"RemoteHostNeedsTls", "mariadb://staff@db.example.org/shard",
                    address("staff", "db.example.org", 0, "shard"), true},
        AddressCase{"RemoteAddressNeedsTls", "MariaDB://staff@192.0.2.10:3306/shard",
                    address("staff", "192.0.2.10", 3306, "shard"), true},
        AddressCase{"OwnCaFile", "mariadb://staff@db.example.org/shard?ssl-ca=/etc/ca.pem",
                    address("staff", "db.example.org", 0, "shard", "", "/etc/ca.pem"), true},
        AddressCase{"CaFileOnLoopback", "mariadb://staff@127.0.0.1/shard?ssl-ca=/etc/ca.pem",
                    address("staff", "127.0.0.1", 0, "shard", "", "/etc/ca.pem"), true},
        AddressCase{"PlaintextAskedFor", "mariadb://staff@10.0.0.5/shard?tls=off",
                    address("staff", "10.0.0.5", 0, "shard", "", "", Tls::Off), false},
        AddressCase{"TlsAskedForOnLoopback", "mariadb://staff@localhost:3306/shard?tls=on",
                    address("staff", "localhost", 3306, "shard", "", "", Tls::On), true},
        AddressCase{"EncodedUser", "mariadb://web%40shard@db.example.org/shard_1",
                    address("web@shard", "db.example.org", 0, "shard_1"), true}),
    [](const ::testing::TestParamInfo<AddressCase>& p) { return p.param.name; });

struct BadAddress
{
    const char* name;
    const char* text;
    const char* messagePart;
};

// Cases print by name in test output.
void PrintTo(const BadAddress& c, std::ostream* out)
{
    *out << c.name;
}

class ServerAddressRefusal : public ::testing::TestWithParam<BadAddress>
{
};

TEST_P(ServerAddressRefusal, SaysWhatIsWrong)
{
    const BadAddress& c = GetParam();
    try {
        parseServerAddress(QString::fromUtf8(c.text));
        FAIL() << "read " << c.text;
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), DatabaseError::Code::BadName);
        EXPECT_TRUE(error.message().contains(QString::fromUtf8(c.messagePart)))
            << error.message().toStdString();
        // The address is not repeated: its user part and options may hold a
        // password typed in the wrong place.
        EXPECT_FALSE(error.message().contains(QStringLiteral("s3cret")))
            << error.message().toStdString();
        EXPECT_FALSE(error.message().contains(QStringLiteral("staff")))
            << error.message().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerAddressRefusal,
    ::testing::Values(
        BadAddress{"NoUser", "mariadb://localhost/shard", "names no user"},
        BadAddress{"NoDatabase", "mariadb://staff@localhost", "names no database"},
        BadAddress{"EmptyDatabase", "mariadb://staff@localhost/", "no database"},
        BadAddress{"NoHost", "mariadb://staff@/shard", "names no host"},
        BadAddress{"BadPort", "mariadb://staff@localhost:99999/shard", "port"},
        BadAddress{"PasswordInAddress", "mariadb://staff:s3cret@localhost/shard",
                   "holds a password"},
        BadAddress{"PasswordOption", "mariadb://staff@localhost/shard?password=s3cret",
                   "holds a password"},
        BadAddress{"UnknownOption", "mariadb://staff@localhost/shard?tsl=off",
                   "unknown option \"tsl\""},
        BadAddress{"BadTlsValue", "mariadb://staff@localhost/shard?tls=maybe",
                   "tls takes on or off"},
        BadAddress{"PasswordAsAnUnknownOption", "mariadb://staff@localhost/shard?pass=s3cret",
                   "unknown option \"pass\""},
        BadAddress{"PasswordAsAnOptionWithoutKey", "mariadb://staff@localhost/shard?s3cret",
                   "lacks its value"},
        BadAddress{"PasswordWhereThePortGoes", "mariadb://staff@localhost:s3cret/shard",
                   "port is not a number"},
        BadAddress{"PasswordAfterAnEncodedColon", "mariadb://staff%3As3cret@localhost/shard",
                   "holds a password"},
        BadAddress{"SocketOnANetworkHost",
                   "mariadb://staff@db.example.org/shard?socket=/run/mysqld/mysqld.sock",
                   "its option socket cannot apply to the host \"db.example.org\""},
        BadAddress{"SocketWithAPort",
                   "mariadb://staff@localhost:3307/shard?socket=/run/mysqld/mysqld.sock",
                   "its option socket and its port 3307 cannot apply together"}),
    [](const ::testing::TestParamInfo<BadAddress>& p) { return p.param.name; });

TEST(ServerAddress, OnlyTheSchemeMakesAServerName)
{
    EXPECT_TRUE(isServerName(u"mariadb://staff@localhost/shard"));
    EXPECT_TRUE(isServerName(u"  MARIADB://staff@localhost/shard"));
    EXPECT_FALSE(isServerName(u"/srv/brackwen/accounts.db"));
    EXPECT_FALSE(isServerName(u"mariadb.db"));
    EXPECT_FALSE(isServerName(u"mysql://staff@localhost/shard"));
}

} // namespace
} // namespace brackwen
