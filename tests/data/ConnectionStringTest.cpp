/*
 * Checks that buildConnectionString and parseConnectionString agree. Each case builds a string
 * from a path and a password, compares it with the exact text expected, then parses that text and
 * expects the same path and password back, with the provider fixed at one value. The expected
 * strings show the quoting rule: a value holding a semicolon, starting with a quote or made only
 * of blanks is wrapped in double quotes with inner quotes doubled, and any other value is kept as
 * typed. Two further tests check parsing alone.
 */
#include "data/ConnectionString.h"

#include <gtest/gtest.h>
#include <ostream>

namespace brackwen {
namespace {

// One case: name labels the instance, built is the exact text expected, and hasPassword says
// whether parsing must yield a password at all.
struct ConnectionCase
{
    const char* name;
    const char* path;
    const char* password;
    const char* built;
    bool hasPassword;
};

// gtest finds this by argument-dependent lookup and prints only the case name when a check fails.
void PrintTo(const ConnectionCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConnectionStringTest : public ::testing::TestWithParam<ConnectionCase>
{
};

TEST_P(ConnectionStringTest, BuildsTheDialogFormAndParsesEveryValueBack)
{
    const ConnectionCase& c = GetParam();
    const QString path = QString::fromUtf8(c.path);
    const QString password = QString::fromUtf8(c.password);

    const QString built = buildConnectionString(path, password);
    EXPECT_EQ(built, QString::fromUtf8(c.built));

    const ConnectionSettings settings = parseConnectionString(built);
    // The provider is the same for every case, whatever path or password went in.
    EXPECT_EQ(settings.provider, QStringLiteral("Microsoft.Jet.OLEDB.4.0"));
    EXPECT_EQ(settings.dataSource, path);
    // This is an ASSERT so that the dereference below runs only when the optional holds a value;
    // an empty password must give no value rather than an empty one.
    ASSERT_EQ(settings.password.has_value(), c.hasPassword);
    if (c.hasPassword) {
        EXPECT_EQ(*settings.password, password);
    }
}

// Worked examples: the password pa;ss"word is built as "pa;ss""word" in quotes, so its semicolon
// cannot end the value. The path in SemicolonInPathCannotAddAKey is quoted whole, so parsing gives
// it back as the path and yields no password. The last argument names each instance by its name
// field.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionStringTest,
    ::testing::Values(
        ConnectionCase{"NoPassword", "C:\\data\\accounts.mdb", "",
                       "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\data\\accounts.mdb;"
                       "Persist Security Info=False;",
                       false},
        ConnectionCase{"Password", "/srv/accounts.db", "s3cret",
                       "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/srv/accounts.db;"
                       "Persist Security Info=False;Jet OLEDB:Database Password=s3cret",
                       true},
        ConnectionCase{"BlankOnlyPassword", "a.db", "   ",
                       "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.db;"
                       "Persist Security Info=False;Jet OLEDB:Database Password=\"   \"",
                       true},
        ConnectionCase{"SemicolonInPathCannotAddAKey", "x.db;Jet OLEDB:Database Password=evil", "",
                       "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"x.db;Jet OLEDB:Database "
                       "Password=evil\";Persist Security Info=False;",
                       false},
        ConnectionCase{"SemicolonAndQuotesInPassword", "a.db", "pa;ss\"word",
                       "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.db;"
                       "Persist Security Info=False;Jet OLEDB:Database Password=\"pa;ss\"\"word\"",
                       true},
        ConnectionCase{"LeadingQuoteInPath", "\"odd\".db", "",
                       "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"\"\"odd\"\".db\";"
                       "Persist Security Info=False;",
                       false},
        ConnectionCase{"InnerQuoteAndTrailingBlankKeptAsTyped", "my \"best\" file.db ", "pw ",
                       "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=my \"best\" file.db ;"
                       "Persist Security Info=False;Jet OLEDB:Database Password=pw ",
                       true},
        ConnectionCase{"EqualsSignInValues", "a=b.db", "x=y",
                       "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a=b.db;"
                       "Persist Security Info=False;Jet OLEDB:Database Password=x=y",
                       true}),
    [](const ::testing::TestParamInfo<ConnectionCase>& p) { return p.param.name; });

// Keys are matched whatever their case, the unknown Mode key is skipped, and the provider is taken
// as written rather than replaced.
TEST(ConnectionStringParse, MatchesKeysWithoutRegardToCaseAndIgnoresOthers)
{
    const ConnectionSettings settings = parseConnectionString(
        QStringLiteral("PROVIDER=Microsoft.ACE.OLEDB.12.0;data source=d.db;Mode=Share Deny None;"
                       "jet oledb:database password=pw"));
    EXPECT_EQ(settings.provider, QStringLiteral("Microsoft.ACE.OLEDB.12.0"));
    EXPECT_EQ(settings.dataSource, QStringLiteral("d.db"));
    EXPECT_EQ(settings.password, std::optional<QString>(QStringLiteral("pw")));
}

// Empty text gives an empty path and a password that is absent, not an empty string.
TEST(ConnectionStringParse, EmptyTextGivesNoPathAndNoPassword)
{
    const ConnectionSettings settings = parseConnectionString(QString());
    EXPECT_TRUE(settings.dataSource.isEmpty());
    EXPECT_FALSE(settings.password.has_value());
}

} // namespace
} // namespace brackwen
