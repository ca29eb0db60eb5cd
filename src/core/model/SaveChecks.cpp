#include "model/SaveChecks.h"

#include "exchange/AccountFileText.h"
#include "model/DateForms.h"
#include "model/MessageStyle.h"
#include "model/NumberReading.h"

namespace brackwen {

namespace {

const QString kLineBreak = QStringLiteral("\r\n");

constexpr double kMinimumAge = 14.0;
constexpr double kHighestPlevel = 255.0;
// The highest level the server knows: Owner. It reads every level above as Owner.
constexpr double kHighestServerLevel = 7.0;

} // namespace

SaveMessage passwordMessage()
{
    return {QStringLiteral("Incorrect or unsafe password. Please retry."), MessageStyle::Critical,
            kProgramTitle};
}

SaveMessage signupDateMessage()
{
    return {QStringLiteral("Incorrect sign up date form.") + kLineBreak +
                QStringLiteral("Leave it blank When adding new record."),
            MessageStyle::OkOnly, std::nullopt};
}

SaveMessage plevelMessage()
{
    return {QStringLiteral("Invaild plevel.") + kLineBreak +
                QStringLiteral("Please Enter a Value That Is Greater Than Zero and Less Than 255."),
            MessageStyle::Information, kProgramTitle};
}

SaveMessage plevelTooHighMessage()
{
    return {QStringLiteral("Plevel Too High.") + kLineBreak +
                QStringLiteral("The server knows the levels 0 (Guest) to 7 (Owner) and reads any "
                               "higher level as Owner. Please Enter a Level From 0 to 7."),
            MessageStyle::Information, kProgramTitle};
}

SaveMessage emailMessage()
{
    return {QStringLiteral("Invaild Email Address.") + kLineBreak +
                QStringLiteral("Please Make Sure It is in the correct format"),
            MessageStyle::Information, kProgramTitle};
}

SaveMessage totalConnectTimeMessage()
{
    return {QStringLiteral("Invaild Total Connect Time.") + kLineBreak + kLineBreak +
                QStringLiteral("Please retry."),
            MessageStyle::Information + MessageStyle::OkCancel, kProgramTitle};
}

SaveMessage ageMessage()
{
    return {QStringLiteral("Invalid Age.") + kLineBreak +
                QStringLiteral("Please Enter a Number, or Leave It Blank for 14."),
            MessageStyle::Information, kProgramTitle};
}

SaveMessage usernameMissingMessage()
{
    return {
        QStringLiteral("Invalid Username.") + kLineBreak +
            QStringLiteral("Please enter a name: the server cannot keep an account without one."),
        MessageStyle::Information, kProgramTitle};
}

SaveMessage usernameEofMessage()
{
    return {QStringLiteral("Invalid Username.") + kLineBreak +
                QStringLiteral("EOF marks the end of an account file. Please choose another name."),
            MessageStyle::Information, kProgramTitle};
}

SaveMessage fileTextMessage(const QString& field)
{
    return {QStringLiteral("Invalid Text in %1.").arg(field) + kLineBreak +
                QStringLiteral("An account file cannot carry line breaks, other control "
                               "characters or characters outside Windows-1252. Please remove "
                               "them."),
            MessageStyle::Information, kProgramTitle};
}

SaveMessage usernameTakenMessage(qint64 otherId)
{
    return {QStringLiteral("Username Already Taken.") + kLineBreak +
                QStringLiteral("The account with ID %1 holds this name; the server compares "
                               "names without regard to case.")
                    .arg(otherId),
            MessageStyle::Information, kProgramTitle};
}

std::optional<SaveMessage> checkFileText(const FileTextFields& f)
{
    // An empty name is refused before any character check, and so is "EOF" in any case, such as
    // "eof".
    if (f.username.isEmpty()) {
        return usernameMissingMessage();
    }
    if (f.username.compare(u"EOF", Qt::CaseInsensitive) == 0) {
        return usernameEofMessage();
    }
    // Signup date and age are not checked here; the fields are tried in the listed order, and the
    // first that fileCanCarry rejects names the message.
    const std::pair<const char*, const QString*> fields[] = {
        {"Username", &f.username},
        {"Password", &f.password},
        {"Plevel", &f.plevel},
        {"Email", &f.email},
        {"Total Connected Time", &f.totalConnectTime},
        {"Last Connect Date", &f.lastConnectDate},
        {"Last IP", &f.lastIp},
        {"Language", &f.lang},
    };
    for (const auto& [field, text] : fields) {
        if (!fileCanCarry(*text)) {
            return fileTextMessage(QLatin1String(field));
        }
    }
    return std::nullopt;
}

SaveOutcome checkSave(const SaveFields& input, const Clock& clock, const QLocale& locale)
{
    SaveOutcome out{input, std::nullopt};
    SaveFields& f = out.fields;
    // stop records the refusal in out and returns it, so any defaults already written, such as the
    // rewritten signup date, come back with the refusal.
    const auto stop = [&out](SaveMessage message) {
        out.refusal = std::move(message);
        return out;
    };

    // Three characters or fewer are refused.
    if (f.password.size() < 4) {
        return stop(passwordMessage());
    }

    const QString today = shortDateText(clock.today(), locale);
    if (f.signupDate.isEmpty()) {
        f.signupDate = today;
    }
    // Lenient reading stops at the first character that is not part of a number, so "12/13/2026"
    // gives 12 and passes, while text that starts with a letter gives 0 and is refused.
    if (readLenientNumber(f.signupDate) == 0.0) {
        return stop(signupDateMessage());
    }
    // A text that starts with a number but is no date (a bare number, an
    // impossible month) cannot be rewritten: it is refused like any other bad date.
    const std::optional<QDateTime> signup = readDateText(f.signupDate, locale);
    if (!signup) {
        return stop(signupDateMessage());
    }
    // The date is rewritten in the general form, e.g. "2026-12-13" becomes "12/13/2026" for en_US,
    // with the time added when it is not midnight.
    f.signupDate = generalDateText(*signup, locale);

    const double plevel = readLenientNumber(f.plevel);
    // The range here is 0 to 255 inclusive; the narrower limit of 7 is checked only in checkStore.
    // A plevel of "abc" reads as 0 and passes.
    if (plevel < 0.0 || plevel > kHighestPlevel) {
        return stop(plevelMessage());
    }

    // Only the presence of an '@' is checked.
    if (!f.email.contains(u'@')) {
        return stop(emailMessage());
    }

    // Text that does not start with a number reads as 0 and passes.
    if (readLenientNumber(f.totalConnectTime) < 0.0) {
        return stop(totalConnectTimeMessage());
    }

    // The age is examined before any default is written, so that a refused age
    // leaves the other fields as they were.
    std::optional<double> age;
    if (!f.age.isEmpty()) {
        age = readStrictNumber(f.age, locale);
        if (!age) {
            return stop(ageMessage());
        }
    }

    if (f.lastConnectDate.isEmpty()) {
        f.lastConnectDate = today;
    }
    if (f.lastIp.isEmpty()) {
        f.lastIp = QStringLiteral("127.0.0.1");
    }
    if (f.lang.isEmpty()) {
        f.lang = QStringLiteral("ENU");
    }
    // A blank age, and any age of 14 or below, is written as "14"; an age of 14.5 stays as typed.
    if (!age || *age <= kMinimumAge) {
        f.age = numberText(kMinimumAge);
    }
    return out;
}

SaveFields AccountTexts::saveFields() const
{
    // The braces fill SaveFields by position, so this list must keep its order.
    return {password,        signupDate, plevel, email, totalConnectTime,
            lastConnectDate, lastIp,     lang,   age};
}

FileTextFields AccountTexts::fileTextFields() const
{
    // Likewise filled by position; username comes first, and there is no signup date or age.
    return {username, password, plevel, email, totalConnectTime, lastConnectDate, lastIp, lang};
}

std::optional<SaveMessage> checkStore(const AccountTexts& texts,
                                      const NameHolder& otherAccountNamed)
{
    if (std::optional<SaveMessage> refusal = checkFileText(texts.fileTextFields())) {
        return refusal;
    }
    const double plevel = readLenientNumber(texts.plevel);
    if (plevel < 0.0 || plevel > kHighestPlevel) {
        return plevelMessage();
    }
    // Levels 8 to 255 pass checkSave but are refused here with a message of their own.
    if (plevel > kHighestServerLevel) {
        return plevelTooHighMessage();
    }
    // Names are unique without regard to case, as the server compares them.
    if (otherAccountNamed) {
        // The callback gets the username and returns the ID of another account that holds it; an
        // empty NameHolder skips this check.
        if (const std::optional<qint64> other = otherAccountNamed(texts.username)) {
            return usernameTakenMessage(*other);
        }
    }
    return std::nullopt;
}

SaveOutcome planSave(const AccountTexts& texts, const Clock& clock, const QLocale& locale,
                     const NameHolder& otherAccountNamed)
{
    SaveOutcome outcome = checkSave(texts.saveFields(), clock, locale);
    if (outcome.refusal) {
        return outcome;
    }
    if (std::optional<SaveMessage> refusal = checkStore(texts, otherAccountNamed)) {
        // The refusal carries the fields as typed, not the defaults that checkSave filled in.
        return {texts.saveFields(), std::move(refusal)};
    }
    return outcome;
}

StoreRefused::StoreRefused(SaveMessage message)
    : m_message(std::move(message)), m_text(m_message.text.toUtf8())
{
}

} // namespace brackwen
