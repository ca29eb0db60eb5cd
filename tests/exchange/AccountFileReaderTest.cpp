/*
 * Checks how AccountFileReader splits account text into named sections and picks the known keys
 * out of each, whether it gets bytes in memory or a file through AccountFileSource. A helper
 * flattens every section the reader gives into one line of text, so table-driven cases can state a
 * whole file's outcome as a string. Further tests check header line numbers, the encoding found, a
 * very long line, and that reading in fixed-size pieces gives the same result. A scan of a source
 * gives the encoding and section count that a reader then takes. AccountFileCheck must give the
 * same encoding and checksum however its bytes arrive, and must refuse control bytes and oversized
 * files.
 */
#include "exchange/AccountFileReader.h"

#include "exchange/AccountFileScan.h"
#include "exchange/AccountFileSource.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace brackwen;

namespace {

// Renders what a reader gives as "[name] key=value ..." per section, joined by
// " / ", listing only the keys a section holds.
QString describe(const QByteArray& content)
{
    // Sections come from next() until it gives an empty result. Only keys whose optional holds a
    // value are printed, so an absent key and a key with an empty value stay apart: "LANG ="
    // prints "lang=" while a missing LANG prints nothing.
    AccountFileReader reader(content);
    QStringList sections;
    while (auto section = reader.next()) {
        QString text = u'[' + section->name + u']';
        // The table fixes the printed order whatever order the file gives. That is why the "e-mail
        // keys" case expects email before tag.email although TAG.EMAIL comes first in its file.
        const std::pair<const char*, const std::optional<QString>*> keys[] = {
            {"password", &section->password},
            {"email", &section->email},
            {"tag.email", &section->tagEmail},
            {"plevel", &section->plevel},
            {"time", &section->totalConnectTime},
            {"date", &section->lastConnectDate},
            {"ip", &section->lastIP},
            {"lang", &section->lang},
        };
        // A key with a value appends " key=value". The value is printed exactly as the reader
        // gives it, so any blanks or quotes it keeps show up in the expectation.
        for (const auto& [key, value] : keys) {
            if (value->has_value()) {
                text += u' ' + QLatin1String(key) + u'=' + **value;
            }
        }
        if (section->jailed) {
            text += QStringLiteral(" jail");
        }
        if (section->blocked) {
            text += QStringLiteral(" block");
        }
        sections << text;
    }
    // Every case must leave the reader's position at the end of its input, including the cases
    // that stop early at an [EOF] header.
    EXPECT_EQ(reader.position(), reader.size());
    return sections.join(QStringLiteral(" / "));
}

struct ReaderCase
{
    const char* label;
    QByteArray content;
    const char* expected; // UTF-8
};

// Lets gtest name a failing case by its label instead of printing its bytes.
void PrintTo(const ReaderCase& c, std::ostream* os)
{
    *os << c.label;
}

class ReaderCases : public ::testing::TestWithParam<ReaderCase>
{
};

TEST_P(ReaderCases, GivesTheSectionsAndValues)
{
    // The expectation is decoded from UTF-8 so that non-ASCII expectations such as "José" compare
    // as text.
    EXPECT_EQ(describe(GetParam().content), QString::fromUtf8(GetParam().expected));
}

// Line ends, sections and the end of the file.
INSTANTIATE_TEST_SUITE_P(
    LinesAndSections, ReaderCases,
    ::testing::Values(
        ReaderCase{"CR LF", "[A]\r\nPASSWORD=x\r\n[B]\r\nPLEVEL=2\r\n",
                   "[A] password=x / [B] plevel=2"},
        ReaderCase{"LF alone", "[A]\nPASSWORD=x\n[B]\nPLEVEL=2\n", "[A] password=x / [B] plevel=2"},
        ReaderCase{"CR alone", "[A]\rPASSWORD=x\r[B]\rPLEVEL=2\r", "[A] password=x / [B] plevel=2"},
        ReaderCase{"mixed, no end on the last line", "[A]\r\nLANG=ENU\n\n[B]\rLANG=DEU",
                   "[A] lang=ENU / [B] lang=DEU"},
        ReaderCase{"single section is stored", "[Solo]\nJAIL=1\n", "[Solo] jail"},
        ReaderCase{"[EOF] in any case ends the file", "[A]\n[eOf]\n[B]\nPASSWORD=late\n", "[A]"},
        ReaderCase{"lines before the first header belong to nobody", "PASSWORD=x\n[A]\n", "[A]"},
        ReaderCase{"consecutive headers of one name are one section",
                   "[A]\nPLEVEL=2\n[A]\nJAIL=1\n", "[A] plevel=2 jail"},
        ReaderCase{"a name heading two separate sections comes twice",
                   "[A]\nLANG=1\n[B]\n[A]\nLANG=2\n", "[A] lang=1 / [B] / [A] lang=2"},
        ReaderCase{"names differing only in case are separate sections", "[Bob]\n[bob]\n",
                   "[Bob] / [bob]"},
        ReaderCase{"an empty name is passed over with its keys", "[]\nPASSWORD=x\n[A]\n", "[A]"},
        ReaderCase{"header name taken exactly", "[ a ]\n[a]]\n[[b]\n", "[ a ] / [a]] / [[b]"},
        ReaderCase{"blanks around brackets make no header", "[A]\n [B]\n[C] \nLANG=x\n",
                   "[A] lang=x"},
        ReaderCase{"a header line gives no keys", "[A]\n[PLEVEL=3]\n", "[A] / [PLEVEL=3]"},
        ReaderCase{"empty file", "", ""},
        ReaderCase{"only comments", "// SphereServer accounts\r\n\\\\ old style\r\n \r\n", ""}));

// Keys and values.
INSTANTIATE_TEST_SUITE_P(
    KeysAndValues, ReaderCases,
    ::testing::Values(
        ReaderCase{"any case, blanks around key and value", "[A]\n\t Password =  se cret \t\n",
                   "[A] password=se cret"},
        ReaderCase{"one pair of surrounding quotes removed",
                   "[A]\nLASTIP=\"127.0.0.1\"\nPASSWORD=\"\"a\"\"\nLANG=\"x\n",
                   "[A] password=\"a\" ip=127.0.0.1 lang=\"x"},
        ReaderCase{"quotes keep inner blanks", "[A]\nPASSWORD= \"  x \" \n", "[A] password=  x "},
        ReaderCase{"key only at the start of a line",
                   "[A]\nNEWPASSWORD=x\nMD5PASSWORD=y\nx PASSWORD=z\n// PASSWORD=c\nTAG.LANG=d\n",
                   "[A]"},
        ReaderCase{"a value holding another key text", "[A]\nPASSWORD=aLANG=b\n",
                   "[A] password=aLANG=b"},
        ReaderCase{"key without = gives nothing", "[A]\nPASSWORD x\nPLEVEL\nLANG =\n", "[A] lang="},
        ReaderCase{"empty values are present", "[A]\nPASSWORD=\nPLEVEL=   \n",
                   "[A] password= plevel="},
        ReaderCase{"the later of two values holds", "[A]\nPASSWORD=a\npassword=b\n",
                   "[A] password=b"},
        ReaderCase{"e-mail keys", "[A]\nTAG.EMAIL=t@x\nEMAIL=e@x\n[B]\ntag.email=t@y\n",
                   "[A] email=e@x tag.email=t@x / [B] tag.email=t@y"},
        ReaderCase{"every known key",
                   "[A]\nPLEVEL=GM\nTOTALCONNECTTIME=1450\nLASTCONNECTDATE=2024/03/07 21:15:02\n"
                   "LASTIP=192.0.2.17\nLANG=ENU\nPRIV=04a\nCHARUID=0a3f1\n",
                   "[A] plevel=GM time=1450 date=2024/03/07 21:15:02 ip=192.0.2.17 lang=ENU"},
        ReaderCase{"jail and block set by anything but 0",
                   "[A]\nJAIL=1\nBLOCK=0\n[B]\nblock = yes\njail=0\n[C]\nJAIL=1\nJAIL=0\n",
                   "[A] jail / [B] block / [C] jail"}));

// Encodings.
INSTANTIATE_TEST_SUITE_P(
    Encodings, ReaderCases,
    ::testing::Values(
        ReaderCase{"UTF-8", "[Jos\xC3\xA9]\nPASSWORD=\xE2\x82\xAC\n", "[José] password=€"},
        ReaderCase{"UTF-8 with byte-order mark", "\xEF\xBB\xBF[A]\nLANG=x\n", "[A] lang=x"},
        ReaderCase{"Windows-1252", "[Jos\xE9]\nPASSWORD=\x80\x81\n", "[José] password=€\xC2\x81"},
        ReaderCase{"one invalid byte makes the whole file Windows-1252",
                   "[\xC3\xA9]\nPASSWORD=\xE9\n", "[Ã©] password=é"}));

// Header line numbers count from 1 and include comment and blank lines: "[A]" is the second line
// and "[B]" the fourth. Once the sections run out, next() keeps giving nothing. A single byte that
// is not valid UTF-8 is enough to choose Windows-1252.
TEST(AccountFileReader, ReportsTheEncodingAndHeaderLines)
{
    AccountFileReader utf8(QByteArray("// c\n[A]\n\n[B]\n"));
    EXPECT_EQ(utf8.encoding(), TextEncoding::Utf8);
    EXPECT_EQ(utf8.next()->line, 2);
    EXPECT_EQ(utf8.next()->line, 4);
    EXPECT_FALSE(utf8.next());
    EXPECT_FALSE(utf8.next());
    EXPECT_EQ(AccountFileReader(QByteArray("[\xFF]")).encoding(), TextEncoding::Windows1252);
}

TEST(AccountFileReader, ReadsAFiftyMegabyteLine)
{
    // 50 × 1024 × 1024 = 52,428,800 bytes, two hundred times the 256 KiB piece used below. The
    // value spans many pieces and must come back whole, followed by the LANG key and the next
    // section.
    constexpr qsizetype kLength = 50 * 1024 * 1024;
    QByteArray content("[Big]\r\nPASSWORD=");
    content.append(QByteArray(kLength, 'x'));
    content.append("\r\nLANG=ENU\r\n[Next]\r\n");
    AccountFileReader reader(std::move(content));
    const auto big = reader.next();
    ASSERT_TRUE(big);
    ASSERT_TRUE(big->password);
    EXPECT_EQ(big->password->size(), kLength);
    EXPECT_EQ(big->lang, QStringLiteral("ENU"));
    EXPECT_EQ(reader.next()->name, QStringLiteral("Next"));
}

// The reader takes a file in pieces of a quarter megabyte. Wherever a piece
// ends (inside a key, between the CR and LF of a line end, right after a
// lone CR), the sections read are those of the whole file, read from memory
// or from a file.
struct PieceCase
{
    const char* label;
    QByteArray tail; // placed so that a piece ends at each of its bytes in turn
};

void PrintTo(const PieceCase& c, std::ostream* os)
{
    *os << c.label;
}

class PieceEnds : public ::testing::TestWithParam<PieceCase>
{
};

TEST_P(PieceEnds, LeaveTheSectionsAsTheyAre)
{
    constexpr qsizetype kPiece = 256 * 1024;
    const QByteArray& tail = GetParam().tail;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pieces.scp"));
    // The index runs from 0 to the tail's size, so the first piece ends before each tail byte in
    // turn and, on the last round, right after the whole tail.
    for (qsizetype at = 0; at <= tail.size(); ++at) {
        // A comment line fills the file up to where the piece ends in the tail.
        const QByteArray content = "//" + QByteArray(kPiece - at - 4, 'x') + "\r\n" + tail;
        // The comment line is 2 + (kPiece − at − 4) + 2 = kPiece − at bytes, so tail byte at sits
        // at offset kPiece, the first byte of the second piece. With at = 4 in the CR LF case, the
        // first piece ends between the CR and the LF of "[A]\r\n".
        ASSERT_EQ(content.size() - tail.size() + at, kPiece);
        EXPECT_EQ(describe(content), QStringLiteral("[A] password=x y / [B] lang=\u00e9"))
            << "piece ends at byte " << at;
        QFile file(path);
        // The content shrinks by one byte each round, so the file is truncated to keep no bytes
        // from the round before.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        AccountFileSource source(path);
        // The scan reads the whole source first and gives the encoding and section count. The
        // reader then reads the same source a second time, taking that encoding.
        const AccountFileScan scan = AccountFileScan::of(source);
        EXPECT_EQ(scan.encoding(), TextEncoding::Utf8) << "piece ends at byte " << at;
        EXPECT_EQ(scan.sections(), 2);
        AccountFileReader reader(source, scan.encoding());
        const auto a = reader.next();
        const auto b = reader.next();
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->password, QStringLiteral("x y"));
        EXPECT_EQ(b->lang, QStringLiteral("\u00e9"));
        // The fourth line of the file is the filler comment, then "[A]", then the password line,
        // then "[B]".
        EXPECT_EQ(b->line, 4);
        EXPECT_FALSE(reader.next());
        // This must also hold for the LF-alone tail, whose last line has no line end.
        EXPECT_EQ(reader.position(), content.size());
    }
}

INSTANTIATE_TEST_SUITE_P(
    LineEnds, PieceEnds,
    ::testing::Values(PieceCase{"CR LF", "[A]\r\nPASSWORD=x y\r\n[B]\r\nLANG=\xC3\xA9\r\n"},
                      PieceCase{"CR alone", "[A]\rPASSWORD=x y\r[B]\rLANG=\xC3\xA9\r"},
                      PieceCase{"LF alone", "[A]\nPASSWORD=x y\n[B]\nLANG=\xC3\xA9"}));

// The check of the bytes gives the same encoding and sum however the file
// comes in pieces, also when a piece ends inside a UTF-8 sequence.
struct CheckCase
{
    const char* label;
    QByteArray content;
    TextEncoding encoding;
};

void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << c.label;
}

class CheckInPieces : public ::testing::TestWithParam<CheckCase>
{
};

TEST_P(CheckInPieces, FindsTheEncodingAndSumOfTheWhole)
{
    const QByteArray& content = GetParam().content;
    const AccountFileSource source = AccountFileSource::fromBytes(content);
    // The whole content fed in one call gives the reference encoding and checksum.
    AccountFileCheck whole(source);
    whole.add(content.constData(), content.size());
    EXPECT_EQ(whole.encoding(), GetParam().encoding);
    // Each pair first ≤ second cuts the content into three pieces, any of which may be empty. This
    // tries every cut point, including those inside the two-, three- and four-byte sequences. A
    // content of n bytes gives (n+1)(n+2)/2 splits.
    for (qsizetype first = 0; first <= content.size(); ++first) {
        for (qsizetype second = first; second <= content.size(); ++second) {
            AccountFileCheck pieces(source);
            pieces.add(content.constData(), first);
            pieces.add(content.constData() + first, second - first);
            pieces.add(content.constData() + second, content.size() - second);
            EXPECT_EQ(pieces.encoding(), GetParam().encoding) << first << " " << second;
            EXPECT_EQ(pieces.checksum(), whole.checksum()) << first << " " << second;
        }
    }
    AccountFileCheck other(source);
    QByteArray changed = content;
    // Flipping the lowest bit of the middle byte must change the checksum.
    changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 1);
    other.add(changed.constData(), changed.size());
    EXPECT_NE(other.checksum(), whole.checksum());
}

// The lone-continuation content is written as two literals so that the hex escape ends before "b",
// which is itself a hex digit.
INSTANTIATE_TEST_SUITE_P(
    Encodings, CheckInPieces,
    ::testing::Values(
        CheckCase{"UTF-8 of two, three and four bytes",
                  "[Jos\xC3\xA9]\r\nLANG=\xE2\x82\xAC\xF0\x9F\x98\x80\r\n", TextEncoding::Utf8},
        CheckCase{"Windows-1252", "[Jos\xE9]\r\nLANG=\x80\r\n", TextEncoding::Windows1252},
        CheckCase{"a UTF-8 sequence cut short at the end", "[A]\r\nLANG=\xE2\x82",
                  TextEncoding::Windows1252},
        CheckCase{"a lone continuation byte",
                  "[A]\r\nLANG=a\x82"
                  "b\r\n",
                  TextEncoding::Windows1252}));

// A byte no text holds is refused wherever it is, naming its place; a file
// over the limit is refused before it is read.
TEST(AccountFileCheck, RefusesBinaryBytesAndFilesOverTheLimit)
{
    const AccountFileSource source = AccountFileSource::fromBytes({});
    AccountFileCheck check(source);
    check.add("[A]\r\n", 5);
    try {
        // The length 5 counts the NUL. "[A]\r\n" is 5 bytes and "PASS" 4 more, so the NUL is at
        // offset 9 of the whole stream although it is offset 4 of this call: offsets count across
        // calls.
        check.add("PASS\0", 5);
        FAIL() << "no refusal";
    } catch (const std::exception& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("offset 9")))
            << error.what();
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.scp"));
    QFile huge(path);
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(AccountFileCheck::kLargestFile + 1)); // sparse: takes no room
    huge.close();
    AccountFileSource file(path);
    try {
        // Scanning a source over AccountFileCheck::kLargestFile must throw.
        AccountFileScan::of(file);
        FAIL() << "no refusal";
    } catch (const std::exception& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("is too large")))
            << error.what();
    }
}

} // namespace
