#pragma once

#include "model/Clock.h"

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

namespace brackwen {

// The texts of the main window's fields that Save examines or fills in.
struct SaveFields
{
    QString password;
    QString signupDate;
    QString plevel;
    QString email;
    QString totalConnectTime;
    QString lastConnectDate;
    QString lastIp;
    QString lang;
    QString age;

    bool operator==(const SaveFields&) const = default;
};

// A message that stops Save: text (lines joined by "\r\n"), style code and
// title (none: the application title).
struct SaveMessage
{
    QString text;
    int style = 0;
    std::optional<QString> title;

    bool operator==(const SaveMessage&) const = default;
};

// What the checks decided. fields holds the texts the fields must show after the
// checks: when refusal is set, only the changes made before the stop (the
// sign-up date); otherwise every default filled in and the row may be stored.
struct SaveOutcome
{
    SaveFields fields;
    std::optional<SaveMessage> refusal;
};

// The checks of Save, in order: password length, sign-up date (filled with today
// when empty, then rewritten in the general date form), plevel 0 to 255, an "@"
// in the e-mail, a total connect time that is not negative, an age that is a
// number; then the defaults for the last connect date, last IP, language and age.
// Plain function: no window, no database.
SaveOutcome checkSave(const SaveFields& fields, const Clock& clock, const QLocale& locale);

// The texts of the main window's fields whose columns an account file carries.
struct FileTextFields
{
    QString username;
    QString password;
    QString plevel;
    QString email;
    QString totalConnectTime;
    QString lastConnectDate;
    QString lastIp;
    QString lang;
};

// Refuses text that an export could not write to an account file, so that the
// database never holds text that stops the next export: an empty username or
// the name EOF, and in any field a line break, another control character or a
// character outside Windows-1252. Gives the message of the first field that
// fails, or nothing. Plain function: no window, no database.
std::optional<SaveMessage> checkFileText(const FileTextFields& fields);

// Every text of the main window's fields that a store of the account examines.
struct AccountTexts
{
    QString username;
    QString password;
    QString signupDate;
    QString plevel;
    QString email;
    QString totalConnectTime;
    QString lastConnectDate;
    QString lastIp;
    QString lang;
    QString age;

    SaveFields saveFields() const;
    FileTextFields fileTextFields() const;
};

// Another account that holds a name (compared as the server compares names):
// its ID, or nothing.
using NameHolder = std::function<std::optional<qint64>(const QString& name)>;

// The checks that guard every store of an account, moving off it as well as
// Save, so that the database never holds what the server would misread or an
// export could not write: text an account file can carry under a name that is
// not EOF (checkFileText()), a level the server knows (0 to 7; one outside 0
// to 255 gets Save's plevel message, one above 7 a message of its own), a
// name no other account holds. Gives the message of the first that fails, or
// nothing. Plain function; the name is looked up through otherAccountNamed.
std::optional<SaveMessage> checkStore(const AccountTexts& texts,
                                      const NameHolder& otherAccountNamed);

// Save as one pipeline: the checks of Save (checkSave()), then those of every
// store (checkStore()). On a refusal, fields holds what the fields show then:
// the sign-up date as Save's own checks left it when one of them refused,
// every text as typed when a store check refused. Otherwise fields holds the
// texts to store, every default filled in; nothing is written into the fields
// before every check has passed.
SaveOutcome planSave(const AccountTexts& texts, const Clock& clock, const QLocale& locale,
                     const NameHolder& otherAccountNamed);

// A store of the account on screen that checkStore() refused: nothing was
// stored, the edits stay, and the message says why.
class StoreRefused : public std::exception
{
public:
    explicit StoreRefused(SaveMessage message);
    const SaveMessage& message() const { return m_message; }
    const char* what() const noexcept override { return m_text.constData(); }

private:
    SaveMessage m_message;
    QByteArray m_text;
};

// The messages of the checks.
SaveMessage passwordMessage();
SaveMessage signupDateMessage();
SaveMessage plevelMessage();
// A level above the highest the server knows (Owner, 7).
SaveMessage plevelTooHighMessage();
SaveMessage emailMessage();
SaveMessage totalConnectTimeMessage();
SaveMessage ageMessage();
SaveMessage usernameMissingMessage();
SaveMessage usernameEofMessage();
// field is the field's caption without its colon ("Last IP").
SaveMessage fileTextMessage(const QString& field);
// Another account, otherId, holds the name in some case.
SaveMessage usernameTakenMessage(qint64 otherId);

} // namespace brackwen
