#pragma once

#include "model/Clock.h"

#include <QLocale>
#include <QString>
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

// The messages of the checks.
SaveMessage passwordMessage();
SaveMessage signupDateMessage();
SaveMessage plevelMessage();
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
