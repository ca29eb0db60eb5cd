// How the sync reads and writes the lines of a running server's account files.
#include "exchange/AccountFileSource.h"
#include "exchange/AccountFileText.h"
#include "support/SphereServer.h"
#include "sync/ChangesFile.h"
#include "sync/ServerAccounts.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace brackwen;
using namespace brackwen::test;

namespace {

struct KeyCase
{
    // line is the raw text, key the kind expected, and value the expected text for every key
    // except Other and EndsSection.
    const char* line;
    ServerKey key;
    const char* value;
};

class ServerFileKeyLine : public ::testing::TestWithParam<KeyCase>
{
};

TEST_P(ServerFileKeyLine, SplitsKeyAndValueAsTheServerDoes)
{
    QByteArray scratch;
    // serverLineContent prepares the raw line, then serverKeyLine splits it, using scratch when
    // needed; the value is compared after toByteArray.
    const ServerKeyLine read = serverKeyLine(serverLineContent(GetParam().line), scratch);
    EXPECT_EQ(read.key, GetParam().key);
    // Other and EndsSection lines carry no value to check.
    if (read.key != ServerKey::Other && read.key != ServerKey::EndsSection) {
        EXPECT_EQ(read.value.toByteArray(), QByteArray(GetParam().value));
    }
}

// The key ignores case; the separator may be '=', a comma or a space; blanks, tabs and the CR
// around the value are trimmed; "//" starts a comment; quotes are removed; "+=" keeps the key;
// ".=" makes the value the key followed by the text; unknown keys are Other; ONTRIGGER ends the
// section.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerFileKeyLine,
    ::testing::Values(KeyCase{"PASSWORD=abc", ServerKey::Password, "abc"},
                      KeyCase{"Password = abc \t\r", ServerKey::Password, "abc"},
                      KeyCase{"password,abc", ServerKey::Password, "abc"},
                      KeyCase{"PASSWORD abc def", ServerKey::Password, "abc def"},
                      KeyCase{"PASSWORD=a//b", ServerKey::Password, "a"},
                      KeyCase{"LASTIP=\"127.0.0.1\"", ServerKey::LastIP, "127.0.0.1"},
                      KeyCase{"PASSWORD=\" two \"", ServerKey::Password, " two "},
                      KeyCase{"TOTALCONNECTTIME+=5", ServerKey::TotalConnectTime, "5"},
                      KeyCase{"PASSWORD.=x", ServerKey::Password, "PASSWORDx"},
                      KeyCase{"PASSWORD=+=x", ServerKey::Password, "x"},
                      KeyCase{"PLevel=Admin", ServerKey::Plevel, "Admin"},
                      KeyCase{"EMAIL=a@example.org", ServerKey::Other, ""},
                      KeyCase{"NEWPASSWORD=x", ServerKey::Other, ""},
                      KeyCase{"ONTRIGGER=x", ServerKey::EndsSection, ""}));

TEST(ServerFileNames, AreCutAndStrippedAsTheServerStripsThem)
{
    // A name stops at a space or '=', a leading "ACCOUNT " is dropped, characters outside the
    // accepted set are removed, a missing closing bracket is allowed, and the name is cut to 29
    // characters, so 40 a's become 29.
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"[John Smith]", "John"}, {"[ACCOUNT bob]", "bob"},
        {"[a=b]", "a"},           {"[O'Malley]", "O'Malley"},
        {"[x!y#z(w)]", "xyzw"},   {"[caf\xC3\xA9]", "caf"},
        {"[bob", "bob"},          {"[" + QByteArray(40, 'a') + "]", QByteArray(29, 'a')},
    };
    for (const auto& [header, name] : cases) {
        EXPECT_EQ(serverSectionName(header), name) << header.constData();
    }
    // Any header whose name begins with EOF, in any case, ends the file.
    EXPECT_TRUE(serverHeaderEndsFile("[EOF]"));
    EXPECT_TRUE(serverHeaderEndsFile("[eofan]"));
    EXPECT_FALSE(serverHeaderEndsFile("[bob]"));
}

TEST(ServerFileValues, ReadAsTheServersScriptParserReadsThem)
{
    // A leading 0 makes a number hex, so "010" is 16 and "0a3f1" is 0xa3f1; text that is no number
    // reads as 0.
    EXPECT_EQ(serverNumber("10"), 10);
    EXPECT_EQ(serverNumber("010"), 16);
    EXPECT_EQ(serverNumber("0a3f1"), 0xa3f1);
    EXPECT_EQ(serverNumber("-5"), -5);
    EXPECT_EQ(serverNumber("x"), 0);
    // A level is a name in any case or a digit; digits above 7 are held at 7, an empty or negative
    // value is 0, and a name with text after it is 0.
    const std::pair<const char*, int> levels[] = {{"GM", 4}, {"gm", 4},  {"4", 4},
                                                  {"9", 7},  {"Gm2", 0}, {"04", 4},
                                                  {"", 0},   {"-1", 0},  {"Owner", 7}};
    for (const auto& [text, level] : levels) {
        EXPECT_EQ(serverPlevel(text), level) << text;
    }
    // An empty value counts as set; only zeros read as false.
    EXPECT_TRUE(serverFlag(""));
    EXPECT_TRUE(serverFlag("1"));
    EXPECT_TRUE(serverFlag("2"));
    EXPECT_FALSE(serverFlag("0"));
    EXPECT_FALSE(serverFlag("00"));

    // Date fields may be unpadded but are always written padded; a date without its time, or a day
    // the month does not have, gives nullopt.
    qint64 seconds = 0;
    ASSERT_TRUE(secondsOfDateTime(2024, 3, 7, 21, 15, 2, seconds));
    EXPECT_EQ(serverDate("2024/03/07 21:15:02"), seconds);
    EXPECT_EQ(serverDate("2024/3/7 21:15:2"), seconds);
    EXPECT_EQ(serverDateText(seconds), QByteArray("2024/03/07 21:15:02"));
    EXPECT_EQ(serverDate("2024/03/07"), std::nullopt);
    EXPECT_EQ(serverDate("2024/02/30 00:00:00"), std::nullopt);

    // An address may have fewer than four parts, the last one filling the remaining bytes
    // ("127.1"), and each part may be hex or octal by its prefix ("010" is 8); a part out of
    // range, a fifth part, and the all-ones address are refused.
    const std::pair<const char*, std::optional<quint32>> addresses[] = {
        {"192.0.2.17", 0xC0000211U},       {"127.1", 0x7F000001U},      {"0x7f.1", 0x7F000001U},
        {"010.0.0.1", 0x08000001U},        {"256.1.1.1", std::nullopt}, {"1.2.3.4.5", std::nullopt},
        {"255.255.255.255", std::nullopt}, {"abc", std::nullopt},       {"", std::nullopt}};
    for (const auto& [text, address] : addresses) {
        EXPECT_EQ(serverAddress(text), address) << text;
    }
}

TEST(ServerFileWriting, RefusesNamesAndPasswordsTheServerWouldReadOtherwise)
{
    for (const char* name : {"bob", "O'Malley", "Anna-Lena_2"}) {
        EXPECT_EQ(serverNameRefusal(QString::fromUtf8(name)), std::nullopt) << name;
    }
    for (const char* name :
         {"", "Bob Smith", "a=b", "EOFish", "Accountant", "help", "caf\xC3\xA9", "tab\tname"}) {
        // Refused names include an empty name, names with a space, '=' or a tab, names beginning
        // with EOF or Account, help, and non-ASCII text, because the server would read them as
        // another name or none.
        EXPECT_NE(serverNameRefusal(QString::fromUtf8(name)), std::nullopt) << name;
    }
    // Thirty characters is one more than the 29 a header keeps.
    EXPECT_NE(serverNameRefusal(QString(30, u'a')), std::nullopt);
    for (const char* password : {"secret", "in between", "a,b", "=x", "\xE2\x82\xACuro",
                                 "sixteen chars ok", "9f6e6800cfae7749eb6c486619254b9c"}) {
        // Accepted passwords include inner spaces, a comma, a leading '=', a non-ASCII character,
        // sixteen characters, and a 32-digit hex string.
        EXPECT_EQ(serverPasswordRefusal(QString::fromUtf8(password)), std::nullopt) << password;
    }
    // The server would trim, unquote or cut these, and hold another value.
    for (const char* password :
         {"", " ", "   ", "a//b", "a\nb", "+=x", ".=x", "\xE6\x97\xA5", " spaced", "spaced\t",
          "\"quoted\"", "\"half", "seventeen chars!!", "9f6e6800cfae7749eb6c486619254b9z"}) {
        // Seventeen characters is one more than the sixteen accepted above, and the last string
        // differs from the accepted hex one only in its final character, which is not a hex digit.
        EXPECT_NE(serverPasswordRefusal(QString::fromUtf8(password)), std::nullopt) << password;
    }
}

// Every password the writer accepts comes back as it was, read by the
// program's reader and by the stand-in server alike.
TEST(ServerFileWriting, PasswordsComeBackAsTheyWereWritten)
{
    QTemporaryDir folder;
    SphereServer server(folder.path());
    server.start();
    // These passwords have blanks at both ends, quotes, a comma, '=' at either end, and non-ASCII
    // text, which the reader would trim, unquote or split if the writer did not guard them.
    const QStringList passwords = {QStringLiteral(" spaced "), QStringLiteral("\"quoted\""),
                                   QStringLiteral("a,b"),      QStringLiteral("=x"),
                                   QStringLiteral("x="),       QStringLiteral("caf\u00e9"),
                                   QStringLiteral("\u20acuro")};
    QByteArray sections;
    for (int i = 0; i < passwords.size(); ++i) {
        SyncValues values;
        values.password = passwords[i];
        // Each password gets its own section with only the password field, so nothing else can
        // affect how it is read.
        sections += changesSection(QStringLiteral("user%1").arg(i), fieldBit(SyncField::Password),
                                   values, "\r\n");
    }
    // The same bytes go to the server's changes file and, below, through the program's own reader,
    // so both readers are checked against one text.
    server.appendToChanges(sections);
    ServerAccounts view;
    AccountFileSource written = AccountFileSource::fromBytes(sections);
    view.applyChanges(written);
    server.save();
    for (int i = 0; i < passwords.size(); ++i) {
        const QString name = QStringLiteral("user%1").arg(i);
        ServerAccount read;
        ASSERT_GE(view.find(name.toLatin1()), 0);
        view.current(view.find(name.toLatin1()), read);
        // serverText turns the stored bytes back into text for comparison with what was written.
        EXPECT_EQ(serverText(read.password), passwords[i]);
        // The stand-in server holds bytes, each as one character.
        QByteArray bytes;
        // The server keeps each byte as one character, so the Latin-1 bytes of its password must
        // equal the Windows-1252 encoding of the original.
        ASSERT_TRUE(encodeWindows1252(passwords[i], bytes));
        ASSERT_TRUE(server.account(name));
        EXPECT_EQ(server.account(name)->password.toLatin1(), bytes);
    }
}

} // namespace
