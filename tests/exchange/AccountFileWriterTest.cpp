/*
 * Checks the exact bytes AccountFileWriter puts on a QIODevice. These are the fixed header, each
 * account's block of key lines in a set order, and the lines left out for empty values or unset
 * status bits. Values the file cannot carry must be refused. A helper writes the header, then
 * every entry, then flushes into a QBuffer. One test reads that output back with AccountFileReader
 * to prove that blanks, quotes and non-ASCII letters come back unchanged.
 */
#include "exchange/AccountFileWriter.h"

#include "exchange/AccountFileReader.h"

#include <QBuffer>
#include <gtest/gtest.h>
#include <ostream>

using namespace brackwen;

namespace {

QByteArray written(const std::vector<AccountEntry>& entries)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    AccountFileWriter writer(buffer);
    writer.writeHeader();
    for (const AccountEntry& entry : entries) {
        // Every entry here is expected to be writable. A false result marks the test failed but
        // keeps the bytes written so far.
        EXPECT_TRUE(writer.writeAccount(entry));
    }
    EXPECT_TRUE(writer.flush());
    return bytes;
}

// Two comment lines, then two lines holding a single blank, each ended by CR LF. Every account
// block also ends with a blank line of this kind.
const QByteArray kHeader("//Brackwen Account Management\r\n//Created from database\r\n \r\n \r\n");

TEST(AccountFileWriter, EmptyTableGivesFourHeaderLines)
{
    EXPECT_EQ(written({}), kHeader);
}

TEST(AccountFileWriter, WritesTheBlockOfAnAccount)
{
    const AccountEntry entry{QStringLiteral("Morgana"),
                             QStringLiteral("s3cret"),
                             QStringLiteral("m@example.org"),
                             QStringLiteral("4"),
                             7,
                             QStringLiteral("1450"),
                             QStringLiteral("192.0.2.17"),
                             QStringLiteral("2024/03/07 21:15:02"),
                             QStringLiteral("ENU")};
    // The entry's status 7 gives both BLOCK=1 and JAIL=1, BLOCK first, placed between Plevel and
    // TotalConnectTime.
    EXPECT_EQ(written({entry}), kHeader +
                                    "[Morgana]\r\nPassword=s3cret\r\nEmail=m@example.org\r\n"
                                    "Plevel=4\r\nBLOCK=1\r\nJAIL=1\r\nTotalConnectTime=1450\r\n"
                                    "LastIP=192.0.2.17\r\nLastConnectDate=2024/03/07 "
                                    "21:15:02\r\nLang=ENU\r\n \r\n");
}

// A value that is empty (Null in the database) writes no line at all, as the
// server writes none for a value it does not know: an empty "Plevel=" would
// make a new account a Guest, "Lang=" give it the language "".
TEST(AccountFileWriter, AnEmptyValueLeavesItsLineOut)
{
    AccountEntry entry;
    entry.name = QStringLiteral("Newcomer");
    entry.password = QStringLiteral("pw");
    entry.totalConnectTime = QStringLiteral("0");
    entry.lastConnectDate = QStringLiteral("2024/03/07 21:15:02");
    EXPECT_EQ(written({entry}), kHeader + "[Newcomer]\r\nPassword=pw\r\nTotalConnectTime=0\r\n"
                                          "LastConnectDate=2024/03/07 21:15:02\r\n \r\n");
}

struct FlagCase
{
    std::optional<qint64> status;
    const char* flagLines;
};

void PrintTo(const FlagCase& c, std::ostream* os)
{
    if (c.status) {
        *os << "status " << *c.status;
    } else {
        *os << "no status";
    }
}

class FlagLines : public ::testing::TestWithParam<FlagCase>
{
};

TEST_P(FlagLines, FollowTheStatusBits)
{
    AccountEntry entry;
    entry.name = QStringLiteral("A");
    entry.status = GetParam().status;
    // Only the name is set, so the block is the header, then the flag lines, then the closing
    // blank line.
    const QByteArray expected = kHeader + "[A]\r\n" + GetParam().flagLines + " \r\n";
    EXPECT_EQ(written({entry}), expected);
}

// As the cases fix it, no status, 0 and the bit valued 1 add no line. The bit valued 2 adds
// JAIL=1, and the bits valued 4 and 8 each add a BLOCK=1 line. All BLOCK lines come before JAIL.
INSTANTIATE_TEST_SUITE_P(Statuses, FlagLines,
                         ::testing::Values(FlagCase{std::nullopt, ""}, FlagCase{0, ""},
                                           FlagCase{1, ""}, FlagCase{2, "JAIL=1\r\n"},
                                           FlagCase{6, "BLOCK=1\r\nJAIL=1\r\n"},
                                           FlagCase{12, "BLOCK=1\r\nBLOCK=1\r\n"},
                                           FlagCase{14, "BLOCK=1\r\nBLOCK=1\r\nJAIL=1\r\n"}));

TEST(AccountFileWriter, ValuesComeBackFromTheReaderAsTheyStood)
{
    AccountEntry entry;
    entry.name = QStringLiteral(" Zoë's \"x\" ");
    entry.password = QStringLiteral(" ");
    entry.email = QStringLiteral("\"quoted\"");
    entry.plevel = QStringLiteral("  7");
    entry.lastIP = QStringLiteral("\"");
    entry.lang = QStringLiteral("€uro\t");
    const QByteArray bytes = written({entry});
    // A lone blank is written inside quotes. The reader trims blanks outside quotes, so without
    // them it would read an empty password.
    EXPECT_TRUE(bytes.contains("Password=\" \"\r\n"));
    // Ë is written as one Windows-1252 byte. That byte is invalid UTF-8, so the reader picks
    // Windows-1252 and decodes it back.
    EXPECT_TRUE(bytes.contains("[ Zo\xEB's \"x\" ]\r\n")); // Windows-1252
    AccountFileReader reader(bytes);
    const auto section = reader.next();
    ASSERT_TRUE(section);
    EXPECT_EQ(section->name, entry.name);
    EXPECT_EQ(section->password, entry.password);
    EXPECT_EQ(section->email, entry.email);
    EXPECT_EQ(section->plevel, entry.plevel);
    EXPECT_EQ(section->lastIP, entry.lastIP);
    EXPECT_EQ(section->lang, entry.lang);
}

TEST(AccountFileWriter, RefusesValuesTheFileCannotCarryAndWritesNothingOfThem)
{
    AccountEntry entry;
    entry.name = QStringLiteral("eof");
    entry.password = QStringLiteral("line\r\n[Injected]");
    entry.email = QStringLiteral("łukasz@example.org");
    entry.lang = QStringLiteral("a") + QChar(1) + u'b';
    entry.lastIP = QStringLiteral("tab\tis fine");
    // The name "eof" would give the header "[eof]", which the reader takes as the end of the file.
    // The password holds a line break, the e-mail a letter outside Windows-1252, and Lang a
    // control byte. The tab in LastIP counts as text and is not listed. The list gives database
    // column names in the entry's field order.
    EXPECT_EQ(AccountFileWriter::unwritableColumns(entry),
              QStringList({"Username", "Password", "Email", "Lang"}));

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    AccountFileWriter writer(buffer);
    // writeHeader is not called here, so the empty buffer shows that nothing of the refused entry
    // was written, not even its header line.
    EXPECT_FALSE(writer.writeAccount(entry));
    EXPECT_TRUE(writer.flush());
    EXPECT_TRUE(bytes.isEmpty());
}

TEST(AccountFileWriter, ReportsADeviceThatRefusesBytes)
{
    QBuffer buffer; // never opened: every write fails
    // Writes to the unopened buffer fail. flush must report that with false, and failed() must
    // still say so afterwards.
    AccountFileWriter writer(buffer);
    writer.writeHeader();
    EXPECT_FALSE(writer.flush());
    EXPECT_TRUE(writer.failed());
}

} // namespace
