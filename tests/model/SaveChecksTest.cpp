/*
 * Exercises the checks run before an account row is stored. checkSave takes the typed SaveFields,
 * a clock and a locale, and returns a SaveOutcome: an optional refusal plus the fields as they
 * would be written. Dates are rewritten and empty fields get defaults. checkFileText refuses text
 * an account file cannot carry. checkStore holds the checks every store shares and uses a lookup
 * that gives the ID of the account holding a name. planSave combines them for Save. Cases are
 * written as changes to a passing row, so each case lists only what differs.
 */
#include "model/SaveChecks.h"

#include "model/Clock.h"
#include "model/DateForms.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace brackwen {
namespace {

using Field = QString SaveFields::*;
using Change = std::pair<Field, const char*>;
using MessageFn = SaveMessage (*)();

// A row that passes every check and needs no default.
SaveFields validFields()
{
    // Every field that could take a default is filled, so a case empties one to see its default.
    SaveFields f;
    f.password = QStringLiteral("secret");
    // Dates are in the en_US short form, the locale the parameterised cases use.
    f.signupDate = QStringLiteral("12/1/2026");
    f.plevel = QStringLiteral("1");
    f.email = QStringLiteral("ann@example.org");
    f.totalConnectTime = QStringLiteral("100");
    f.lastConnectDate = QStringLiteral("12/2/2026");
    f.lastIp = QStringLiteral("10.0.0.1");
    f.lang = QStringLiteral("DEU");
    f.age = QStringLiteral("30");
    return f;
}

// Applies the changes in order to a copy, so a later change to the same field replaces an earlier
// one. An empty list returns f unchanged.
SaveFields with(SaveFields f, const std::vector<Change>& changes)
{
    for (const auto& [field, text] : changes) {
        // .* writes the SaveFields member the pointer names.
        f.*field = QString::fromUtf8(text);
    }
    return f;
}

struct SaveCase
{
    const char* name;
    std::vector<Change> input;    // changes to the valid row
    // A function pointer, so the expected message is built by the same call checkSave would use.
    MessageFn refusal;            // expected message, or nullptr when Save may store
    std::vector<Change> expected; // field texts afterwards, as changes to the input
};

// gtest prints a failing parameter through this operator.
std::ostream& operator<<(std::ostream& os, const SaveCase& c)
{
    return os << c.name;
}

// The order of the checks follows from the cases. The password refuses before the sign-up date is
// filled: ShortPassword leaves an empty date empty. The date is filled or rewritten before the
// plevel and e-mail checks, since PlevelNegative and EmailWithoutAt still show it. Last IP and age
// are defaulted only after everything passed. Worked values: the clock gives "12/13/2026".
// "2026-12-01 10:30:00" becomes "12/1/2026 10:30:00 AM". Age "3" and "14.0" both become "14",
// while "15" stays as typed.
const SaveCase kCases[] = {
    // Password: fewer than 4 characters stops before anything is filled in.
    {"ShortPassword",
     {{&SaveFields::password, "abc"}, {&SaveFields::signupDate, ""}},
     passwordMessage,
     {}},
    {"EmptyPassword", {{&SaveFields::password, ""}}, passwordMessage, {}},
    {"FourCharacterPassword", {{&SaveFields::password, "abcd"}}, nullptr, {}},
    // Sign-up date.
    {"EmptySignupBecomesToday",
     {{&SaveFields::signupDate, ""}},
     nullptr,
     {{&SaveFields::signupDate, "12/13/2026"}}},
    {"SignupRewrittenInGeneralForm",
     {{&SaveFields::signupDate, "2026-12-01 10:30:00"}},
     nullptr,
     {{&SaveFields::signupDate, "12/1/2026 10:30:00 AM"}}},
    {"SignupMonthNameFirstReadsAsZero",
     {{&SaveFields::signupDate, "December 1, 2026"}},
     signupDateMessage,
     {}},
    {"SignupBareNumberIsNoDate", {{&SaveFields::signupDate, "5"}}, signupDateMessage, {}},
    {"SignupImpossibleMonth", {{&SaveFields::signupDate, "13/45/26"}}, signupDateMessage, {}},
    // Plevel: 0 to 255 inclusive, read leniently; a stop keeps the rewritten date.
    {"PlevelZero", {{&SaveFields::plevel, "0"}}, nullptr, {}},
    {"Plevel255", {{&SaveFields::plevel, "255"}}, nullptr, {}},
    {"PlevelFractionInside", {{&SaveFields::plevel, "12.5"}}, nullptr, {}},
    {"PlevelNoNumberReadsAsZero", {{&SaveFields::plevel, "admin"}}, nullptr, {}},
    {"PlevelNegative",
     {{&SaveFields::plevel, "-1"}, {&SaveFields::signupDate, "2026-12-01 10:30:00"}},
     plevelMessage,
     {{&SaveFields::signupDate, "12/1/2026 10:30:00 AM"}}},
    {"Plevel256", {{&SaveFields::plevel, "256"}}, plevelMessage, {}},
    {"Plevel255Point5", {{&SaveFields::plevel, "255.5"}}, plevelMessage, {}},
    // E-mail: an "@" anywhere.
    {"EmailAtAlone", {{&SaveFields::email, "@"}}, nullptr, {}},
    {"EmailWithoutAt",
     {{&SaveFields::email, "ann.example.org"}, {&SaveFields::signupDate, ""}},
     emailMessage,
     {{&SaveFields::signupDate, "12/13/2026"}}},
    // Total connect time: negative refused with OK and Cancel.
    {"NegativeConnectTime", {{&SaveFields::totalConnectTime, "-5"}}, totalConnectTimeMessage, {}},
    {"ConnectTimeNoNumberReadsAsZero", {{&SaveFields::totalConnectTime, "none"}}, nullptr, {}},
    // Defaults, written only when everything passed.
    {"EmptyDefaultsFilled",
     {{&SaveFields::lastConnectDate, ""},
      {&SaveFields::lastIp, ""},
      {&SaveFields::lang, ""},
      {&SaveFields::age, ""}},
     nullptr,
     {{&SaveFields::lastConnectDate, "12/13/2026"},
      {&SaveFields::lastIp, "127.0.0.1"},
      {&SaveFields::lang, "ENU"},
      {&SaveFields::age, "14"}}},
    {"BlankLastIpIsNotEmpty", {{&SaveFields::lastIp, " "}}, nullptr, {}},
    {"DefaultsNotWrittenAfterAStop",
     {{&SaveFields::email, "nobody"}, {&SaveFields::lastIp, ""}, {&SaveFields::age, ""}},
     emailMessage,
     {}},
    // Age: raised to 14, a non-number refused before any default is written.
    {"AgeThreeBecomes14", {{&SaveFields::age, "3"}}, nullptr, {{&SaveFields::age, "14"}}},
    {"Age14Point0Becomes14", {{&SaveFields::age, "14.0"}}, nullptr, {{&SaveFields::age, "14"}}},
    {"Age15Stays", {{&SaveFields::age, "15"}}, nullptr, {}},
    {"AgeNotANumber",
     {{&SaveFields::age, "twelve"}, {&SaveFields::lastIp, ""}, {&SaveFields::signupDate, ""}},
     ageMessage,
     {{&SaveFields::signupDate, "12/13/2026"}}},
    {"AgeTrailingText", {{&SaveFields::age, "30 years"}}, ageMessage, {}},
};

class SaveChecksTest : public ::testing::TestWithParam<SaveCase>
{
protected:
    // A fixed "today", so empty dates fill as 12/13/2026. The 9:05 time is not written because a
    // filled date shows only the short form.
    FixedClock m_clock{QDateTime(QDate(2026, 12, 13), QTime(9, 5), Qt::UTC)};
    // Reading is month-first, so "13/45/26" has no valid month and is refused.
    QLocale m_locale{QLocale::English, QLocale::UnitedStates};
};

TEST_P(SaveChecksTest, StopsOrFillsAsExpected)
{
    const SaveCase& c = GetParam();
    const SaveFields input = with(validFields(), c.input);

    const SaveOutcome outcome = checkSave(input, m_clock, m_locale);

    // A non-null refusal means a stop is expected; the stop is compared with a freshly built
    // message.
    if (c.refusal) {
        ASSERT_TRUE(outcome.refusal.has_value());
        EXPECT_EQ(*outcome.refusal, c.refusal());
    } else {
        // The streamed text is built only when the expectation fails, which is only when a refusal
        // exists, so -> never reaches an empty optional.
        EXPECT_FALSE(outcome.refusal.has_value()) << outcome.refusal->text.toStdString();
    }
    // The expectation starts from the input, so every field a case does not list must come back as
    // typed.
    const SaveFields expected = with(input, c.expected);
    // Field-by-field checks print readable differences for the fields checkSave can rewrite.
    EXPECT_EQ(outcome.fields.signupDate, expected.signupDate);
    EXPECT_EQ(outcome.fields.lastConnectDate, expected.lastConnectDate);
    EXPECT_EQ(outcome.fields.lastIp, expected.lastIp);
    EXPECT_EQ(outcome.fields.lang, expected.lang);
    EXPECT_EQ(outcome.fields.age, expected.age);
    // Whole-struct equality also catches a change to any other field, such as the password or
    // plevel.
    EXPECT_TRUE(outcome.fields == expected);
}

// The case name becomes the test name, so names must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SaveChecksTest, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The messages are the operator's texts, word for word, with their styles and titles.
TEST(SaveMessages, TextsStylesAndTitles)
{
    const struct
    {
        SaveMessage actual;
        const char* text;
        int style;
        std::optional<QString> title;
    } expected[] = {
        {passwordMessage(), "Incorrect or unsafe password. Please retry.", 16,
         QStringLiteral("Brackwen Account Management")},
        {signupDateMessage(),
         "Incorrect sign up date form.\r\nLeave it blank When adding new record.", 0, std::nullopt},
        {plevelMessage(),
         "Invaild plevel.\r\nPlease Enter a Value That Is Greater Than Zero and Less Than 255.", 64,
         QStringLiteral("Brackwen Account Management")},
        {emailMessage(), "Invaild Email Address.\r\nPlease Make Sure It is in the correct format",
         64, QStringLiteral("Brackwen Account Management")},
        {totalConnectTimeMessage(), "Invaild Total Connect Time.\r\n\r\nPlease retry.", 65,
         QStringLiteral("Brackwen Account Management")},
        {ageMessage(), "Invalid Age.\r\nPlease Enter a Number, or Leave It Blank for 14.", 64,
         QStringLiteral("Brackwen Account Management")},
    };
    // The title is compared as an optional, so the sign-up date message, which expects none, must
    // carry none.
    for (const auto& e : expected) {
        EXPECT_EQ(e.actual.text, QString::fromUtf8(e.text));
        EXPECT_EQ(e.actual.style, e.style) << e.text;
        EXPECT_EQ(e.actual.title, e.title) << e.text;
    }
}

struct FileTextCase
{
    const char* name;
    QString FileTextFields::*field;
    const char* text; // UTF-8
    std::optional<SaveMessage> refusal;
};

std::ostream& operator<<(std::ostream& os, const FileTextCase& c)
{
    return os << c.name;
}

class FileTextCheck : public ::testing::TestWithParam<FileTextCase>
{
};

// Save refuses what an export could not write back, naming the field, so the
// database never holds text that stops the next export.
TEST_P(FileTextCheck, RefusesTextAnAccountFileCannotCarry)
{
    // The base row passes: "Zoë" is within Windows-1252, so any refusal comes from the one field
    // the case changes.
    FileTextFields fields{QStringLiteral("Zoë"),      QStringLiteral("secret"),
                          QStringLiteral("1"),        QStringLiteral("zoe@example.org"),
                          QStringLiteral("100"),      QStringLiteral("12/2/26"),
                          QStringLiteral("10.0.0.1"), QStringLiteral("DEU")};
    // GetParam().field is evaluated first, then applied with .* to set that one field.
    fields.*GetParam().field = QString::fromUtf8(GetParam().text);
    // nullopt on both sides means the text passes.
    EXPECT_EQ(checkFileText(fields), GetParam().refusal);
}

// A tab passes, while a line break, a vertical tab and Ctrl-Z (\x1a) are refused. ä, ö and € lie
// in Windows-1252 and pass; Ł and Chinese characters do not. The message names the field by its
// label, such as "Last IP". "eOf" in mixed case gets its own message rather than the general one.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileTextCheck,
    ::testing::Values(
        FileTextCase{"Windows1252TextPasses", &FileTextFields::password, "pässwörd €",
                     std::nullopt},
        FileTextCase{"TabPasses", &FileTextFields::email, "a\tb@example.org", std::nullopt},
        FileTextCase{"EmptyUsername", &FileTextFields::username, "", usernameMissingMessage()},
        FileTextCase{"UsernameEof", &FileTextFields::username, "eOf", usernameEofMessage()},
        FileTextCase{"UsernameOutsideWindows1252", &FileTextFields::username, "Łukasz",
                     fileTextMessage(QStringLiteral("Username"))},
        FileTextCase{"LineBreakInPassword", &FileTextFields::password, "a\nb",
                     fileTextMessage(QStringLiteral("Password"))},
        FileTextCase{"VerticalTabInEmail", &FileTextFields::email, "a\v@example.org",
                     fileTextMessage(QStringLiteral("Email"))},
        FileTextCase{"CtrlZInLastIp", &FileTextFields::lastIp, "10.0.0.1\x1a",
                     fileTextMessage(QStringLiteral("Last IP"))},
        FileTextCase{"ChineseInLanguage", &FileTextFields::lang, "中文",
                     fileTextMessage(QStringLiteral("Language"))}),
    [](const ::testing::TestParamInfo<FileTextCase>& p) { return p.param.name; });

TEST(SaveMessages, FileTextAndTakenNameMessagesAreInformationWithTheTitle)
{
    EXPECT_EQ(fileTextMessage(QStringLiteral("Last IP")).text,
              QStringLiteral("Invalid Text in Last IP.\r\nAn account file cannot carry line "
                             "breaks, other control characters or characters outside "
                             "Windows-1252. Please remove them."));
    // The holder's ID from the lookup is placed into the text.
    EXPECT_EQ(usernameTakenMessage(7).text,
              QStringLiteral("Username Already Taken.\r\nThe account with ID 7 holds this name; "
                             "the server compares names without regard to case."));
    // All four messages share the same style and the same title.
    for (const SaveMessage& message :
         {usernameMissingMessage(), usernameEofMessage(), fileTextMessage(QStringLiteral("x")),
          usernameTakenMessage(1)}) {
        EXPECT_EQ(message.style, 64);
        EXPECT_EQ(message.title, QStringLiteral("Brackwen Account Management"));
    }
}

// The checks of every store, moving off an account as well as Save: what the
// server would misread or an export could not write, and a name another
// account holds.
struct StoreCase
{
    const char* name;
    QString AccountTexts::*field;
    const char* text;
    std::optional<SaveMessage> refusal;
};

std::ostream& operator<<(std::ostream& os, const StoreCase& c)
{
    return os << c.name;
}

// Dates, language and last IP stay empty; these texts pass checkStore with no lookup match.
AccountTexts validTexts()
{
    AccountTexts t;
    t.username = QStringLiteral("ann");
    t.password = QStringLiteral("secret");
    t.plevel = QStringLiteral("1");
    t.email = QStringLiteral("ann@example.org");
    return t;
}

// Another account holds "taken" (ID 9) in any case.
std::optional<qint64> takenHolder(const QString& name)
{
    // Compares without case, so "TAKEN" also finds ID 9. Every other name yields nullopt, meaning
    // no account holds it.
    return name.compare(u"taken", Qt::CaseInsensitive) == 0 ? std::optional<qint64>(9)
                                                            : std::nullopt;
}

class StoreCheck : public ::testing::TestWithParam<StoreCase>
{
};

TEST_P(StoreCheck, RefusesWhatTheServerWouldMisreadOrAnExportCouldNotWrite)
{
    AccountTexts texts = validTexts();
    texts.*GetParam().field = QString::fromUtf8(GetParam().text);
    // The lookup is passed as a callable, so checkStore reaches the accounts only through it.
    EXPECT_EQ(checkStore(texts, takenHolder), GetParam().refusal);
}

// For plevel, "1" and "7" pass and an empty plevel passes too. "8" through "255" get
// plevelTooHighMessage. Values outside 0 to 255, such as "300" and "-3", get plevelMessage.
// "TAKEN" is refused with the holder's ID 9. A short password and an address without "@" pass
// here.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoreCheck,
    ::testing::Values(
        StoreCase{"Valid", &AccountTexts::lang, "DEU", std::nullopt},
        StoreCase{"Owner", &AccountTexts::plevel, "7", std::nullopt},
        StoreCase{"EmptyPlevel", &AccountTexts::plevel, "", std::nullopt},
        StoreCase{"PlevelEight", &AccountTexts::plevel, "8", plevelTooHighMessage()},
        StoreCase{"PlevelNinetyNine", &AccountTexts::plevel, "99", plevelTooHighMessage()},
        StoreCase{"Plevel255", &AccountTexts::plevel, "255", plevelTooHighMessage()},
        StoreCase{"PlevelBeyondTheRange", &AccountTexts::plevel, "300", plevelMessage()},
        StoreCase{"PlevelNegative", &AccountTexts::plevel, "-3", plevelMessage()},
        StoreCase{"EmptyName", &AccountTexts::username, "", usernameMissingMessage()},
        StoreCase{"NameOutsideWindows1252", &AccountTexts::username, "Łukasz",
                  fileTextMessage(QStringLiteral("Username"))},
        StoreCase{"TakenName", &AccountTexts::username, "TAKEN", usernameTakenMessage(9)},
        // The e-mail and password forms are Save's alone.
        StoreCase{"EmailWithoutAt", &AccountTexts::email, "nobody", std::nullopt},
        StoreCase{"ShortPassword", &AccountTexts::password, "ab", std::nullopt}),
    [](const ::testing::TestParamInfo<StoreCase>& p) { return p.param.name; });

// Save refused by a check of every store shows every field as typed: no
// default is written before every check has passed.
TEST(SavePlan, ARefusalOfTheStoreChecksLeavesEveryFieldAsTyped)
{
    const FixedClock clock{QDateTime(QDate(2026, 12, 13), QTime(9, 5), Qt::UTC)};
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    AccountTexts texts = validTexts();
    // Each round is refused by a different store check: the name lookup, a plevel above 7, a
    // missing name and a line break in last IP.
    for (const auto& [field, text] : std::vector<std::pair<QString AccountTexts::*, const char*>>{
             {&AccountTexts::username, "taken"},
             {&AccountTexts::plevel, "9"},
             {&AccountTexts::username, ""},
             {&AccountTexts::lastIp, "10.0.0.1\n"}}) {
        // A fresh copy each round, so only one field differs from the passing texts.
        AccountTexts refused = texts;
        refused.*field = QString::fromUtf8(text);
        const SaveOutcome plan = planSave(refused, clock, locale, takenHolder);
        ASSERT_TRUE(plan.refusal.has_value()) << text;
        // The refused plan keeps every field exactly as typed, as converted by saveFields().
        EXPECT_TRUE(plan.fields == refused.saveFields()) << text;
        // These are empty in validTexts; staying empty shows that no default was written before
        // the refusal.
        EXPECT_TRUE(plan.fields.signupDate.isEmpty());
        EXPECT_TRUE(plan.fields.lang.isEmpty());
    }
    // With every check passed, the same texts get today's date and the "ENU" default.
    const SaveOutcome passed = planSave(texts, clock, locale, takenHolder);
    EXPECT_FALSE(passed.refusal.has_value());
    EXPECT_EQ(passed.fields.signupDate, QStringLiteral("12/13/2026"));
    EXPECT_EQ(passed.fields.lang, QStringLiteral("ENU"));
}

// Today's date comes from the clock and is written in the locale's short form.
TEST(SaveChecksLocale, TodayFollowsClockAndLocale)
{
    const FixedClock clock(QDateTime(QDate(2027, 1, 5), QTime(0, 0), Qt::UTC));
    SaveFields f = validFields();
    f.signupDate.clear();
    f.lastConnectDate.clear();
    const QLocale german(QLocale::German, QLocale::Germany);

    const SaveOutcome outcome = checkSave(f, clock, german);

    ASSERT_FALSE(outcome.refusal.has_value());
    // The German short form pads day and month and uses dots: "05.01.2027".
    EXPECT_EQ(outcome.fields.signupDate, QStringLiteral("05.01.2027"));
    EXPECT_EQ(outcome.fields.lastConnectDate, QStringLiteral("05.01.2027"));
}

// ISO dates pass Save in every locale and are rewritten in the locale's
// general date form; the locale's own forms still decide what is refused.
class IsoDateLocale : public ::testing::TestWithParam<const char*>
{
};

TEST_P(IsoDateLocale, PassesSaveAndIsRewrittenInTheLocalesForm)
{
    const QLocale locale(QString::fromLatin1(GetParam()));
    const FixedClock clock(QDateTime(QDate(2027, 1, 5), QTime(0, 0), Qt::UTC));
    // At midnight the ISO date is shown without a time, and the 21:05 form with one.
    for (const auto& [typed, value] :
         {std::pair{"2026-12-13", QDateTime(QDate(2026, 12, 13), QTime(0, 0), Qt::UTC)},
          std::pair{"2026-12-13 21:05", QDateTime(QDate(2026, 12, 13), QTime(21, 5), Qt::UTC)}}) {
        SaveFields f = validFields();
        f.signupDate = QString::fromLatin1(typed);
        // Last connect date gets the same text, so it too must pass for no refusal to appear.
        f.lastConnectDate = QString::fromLatin1(typed);
        const SaveOutcome outcome = checkSave(f, clock, locale);
        EXPECT_FALSE(outcome.refusal.has_value()) << typed;
        // The expected text comes from generalDateText itself, so the test needs no table of each
        // locale's form.
        EXPECT_EQ(outcome.fields.signupDate, generalDateText(value, locale)) << typed;
    }
    SaveFields f = validFields();
    // Month 13 is refused even in ISO form, so ISO acceptance does not bypass date validity.
    f.signupDate = QStringLiteral("2026-13-13");
    const SaveOutcome impossible = checkSave(f, clock, locale);
    ASSERT_TRUE(impossible.refusal.has_value());
    EXPECT_EQ(impossible.refusal->text, signupDateMessage().text);
}

// Locales with different date orders and separators, all of which must still accept ISO text.
INSTANTIATE_TEST_SUITE_P(Locales, IsoDateLocale,
                         ::testing::Values("C", "en_US", "en_GB", "de_DE", "fr_FR", "ja_JP",
                                           "hu_HU", "ar_EG"));

} // namespace
} // namespace brackwen
