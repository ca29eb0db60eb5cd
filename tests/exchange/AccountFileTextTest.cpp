/*
 * Checks the byte-level text helpers: the UTF-8 validity test, the Windows-1252 decoder and
 * encoder, and the search for control bytes that no text holds. The cases name each rule by an
 * input that breaks it. The Windows-1252 round trip requires every byte value to survive decoding
 * and encoding unchanged.
 */
#include "exchange/AccountFileText.h"

#include <gtest/gtest.h>
#include <ostream>

using namespace brackwen;

namespace {

struct Utf8Case
{
    const char* label;
    QByteArray bytes;
    bool valid;
};

void PrintTo(const Utf8Case& c, std::ostream* os)
{
    *os << c.label;
}

class Utf8Validity : public ::testing::TestWithParam<Utf8Case>
{
};

TEST_P(Utf8Validity, AcceptsOnlyWellFormedUtf8)
{
    const Utf8Case& c = GetParam();
    EXPECT_EQ(isValidUtf8(c.bytes.constData(), c.bytes.size()), c.valid) << c.label;
}

// The ill-formed cases cover overlong forms, a UTF-16 surrogate, a value past U+10FFFF, a sequence
// cut at the end and a continuation byte with no lead. Any one of them makes the whole buffer
// invalid.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Validity,
    ::testing::Values(Utf8Case{"ascii", QByteArray("[Morgana]\r\nPLEVEL=GM\r\n"), true},
                      Utf8Case{"two-byte", QByteArray("Jos\xC3\xA9"), true},
                      Utf8Case{"three-byte after long ascii run",
                               QByteArray("abcdefghij\xE2\x82\xAC"), true},
                      Utf8Case{"four-byte", QByteArray("\xF0\x9F\x98\x80"), true},
                      Utf8Case{"lone latin-1 byte", QByteArray("Jos\xE9"), false},
                      Utf8Case{"overlong slash", QByteArray("\xC0\xAF"), false},
                      Utf8Case{"overlong three-byte", QByteArray("\xE0\x80\xAF"), false},
                      Utf8Case{"surrogate", QByteArray("\xED\xA0\x80"), false},
                      Utf8Case{"above U+10FFFF", QByteArray("\xF4\x90\x80\x80"), false},
                      Utf8Case{"truncated at end", QByteArray("abc\xE2\x82"), false},
                      Utf8Case{"continuation alone", QByteArray("\x80"), false}));

TEST(Windows1252, EveryByteDecodesAndEncodesBackUnchanged)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b) {
        all.append(static_cast<char>(b));
    }
    // Each byte decodes to exactly one character, so 256 bytes give 256 characters.
    const QString text = decodeWindows1252(all.constData(), all.size());
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(text.at(0x80), QChar(0x20AC)); // euro sign
    EXPECT_EQ(text.at(0x81), QChar(0x0081)); // undefined: same code point
    EXPECT_EQ(text.at(0x9F), QChar(0x0178));
    EXPECT_EQ(text.at(0xE9), QChar(0x00E9));
    QByteArray back;
    // For the round trip, the encoder must also accept U+0081 and the other code points it gets
    // for undefined bytes, and turn each back into its own byte.
    ASSERT_TRUE(encodeWindows1252(text, back));
    EXPECT_EQ(back, all);
}

TEST(Windows1252, RefusesCharactersTheCodePageLacksWithoutWritingAny)
{
    QByteArray out("kept");
    // A refused string must leave the output as it was, still reading "kept".
    EXPECT_FALSE(encodeWindows1252(u"Łukasz", out));
    EXPECT_EQ(out, QByteArray("kept"));
    EXPECT_FALSE(fitsWindows1252(u"\u0080")); // a C1 control the code page puts the euro on
    EXPECT_FALSE(fitsWindows1252(u"日本"));
    // Ë, the euro sign and curly quotes are all in the code page, so this mixed string fits.
    EXPECT_TRUE(fitsWindows1252(u"Zoë €5 “quoted”"));
}

TEST(NonTextBytes, FindsNulAndControlBytesButNotLineOrPageBreaks)
{
    // Tab, CR, LF, form feed, vertical tab and 0x1A all count as text, so the clean string gives
    // -1.
    const QByteArray text("a\tb\r\nc\fd\ve\x1A");
    EXPECT_EQ(findNonTextByte(text.constData(), text.size()), -1);
    for (char bad : {'\0', '\x01', '\x08', '\x1B', '\x1F'}) {
        QByteArray bytes = text;
        // Each bad byte inserted at index 3 must be reported at 3, the index of the first non-text
        // byte.
        bytes.insert(3, bad);
        EXPECT_EQ(findNonTextByte(bytes.constData(), bytes.size()), 3) << int(bad);
    }
}

} // namespace
