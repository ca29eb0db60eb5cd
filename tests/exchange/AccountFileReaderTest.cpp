#include "exchange/AccountFileReader.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace brackwen;

namespace {

// Renders what a reader gives as "[name] key=value ..." per section, joined by
// " / ", listing only the keys a section holds.
QString describe(const QByteArray& content)
{
    AccountFileReader reader(content);
    QStringList sections;
    while (auto section = reader.next()) {
        QString text = u'[' + section->name + u']';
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
    EXPECT_EQ(reader.position(), reader.size());
    return sections.join(QStringLiteral(" / "));
}

struct ReaderCase
{
    const char* label;
    QByteArray content;
    const char* expected; // UTF-8
};

void PrintTo(const ReaderCase& c, std::ostream* os)
{
    *os << c.label;
}

class ReaderCases : public ::testing::TestWithParam<ReaderCase>
{
};

TEST_P(ReaderCases, GivesTheSectionsAndValues)
{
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

} // namespace
