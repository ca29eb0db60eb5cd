/*
 * Turns the values of a listed account into the texts the account list shows: column captions,
 * level names, status words, locale dates, play time and the count line. listText() reads the
 * column's value from the ListedAccount once and picks a form by column. Dates are parsed from
 * their stored text, and text that cannot be read as a date is shown as it stands.
 */
#include "overview/AccountListTexts.h"

#include "model/AccountStatus.h"

#include <QDateTime>
#include <array>

namespace brackwen {

namespace {

QString dateText(const QVariant& value, const QLocale& locale)
{
    if (!value.isValid()) {
        return {};
    }
    const QString text = value.toString();
    // The form with a space between date and time is tried first; ISO text (with a T) is the
    // fallback.
    QDateTime date = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!date.isValid()) {
        date = QDateTime::fromString(text, Qt::ISODate);
    }
    return date.isValid() ? locale.toString(date, QLocale::ShortFormat) : text;
}

} // namespace

QString listColumnCaption(ListColumn column)
{
    switch (column) {
    case ListColumn::Name:
        return QStringLiteral("Name");
    case ListColumn::Level:
        return QStringLiteral("Level");
    case ListColumn::Status:
        return QStringLiteral("Status");
    case ListColumn::Email:
        return QStringLiteral("E-mail");
    case ListColumn::LastConnected:
        return QStringLiteral("Last Connected");
    case ListColumn::LastIP:
        return QStringLiteral("Last IP");
    case ListColumn::PlayTime:
        return QStringLiteral("Play Time");
    case ListColumn::SignedUp:
        return QStringLiteral("Signed Up");
    case ListColumn::ID:
        break;
    }
    // ID is the only column left, so it ends here.
    return QStringLiteral("ID");
}

QString levelName(qint64 plevel)
{
    static const std::array<const char*, 8> kNames = {"Guest", "Player", "Counsel", "Seer",
                                                      "GM",    "Dev",    "Admin",   "Owner"};
    // Levels 0 to 7 index the table; any other number, negatives included, gives its digits, so 12
    // gives "12".
    if (plevel >= 0 && plevel < qint64(kNames.size())) {
        return QLatin1String(kNames[std::size_t(plevel)]);
    }
    return QString::number(plevel);
}

QString listText(const ListedAccount& account, ListColumn column, const QLocale& locale)
{
    const QVariant value = account.value(column);
    if (!value.isValid()) {
        return {};
    }
    switch (column) {
    case ListColumn::Level:
        return levelName(value.toLongLong());
    case ListColumn::Status:
        return statusWords(value.toLongLong());
    case ListColumn::LastConnected:
    case ListColumn::SignedUp:
        return dateText(value, locale);
    case ListColumn::PlayTime: {
        const qint64 minutes = value.toLongLong();
        // Minutes split into whole hours and a two-digit remainder: 725 gives "12 h 05 min". Only
        // the hours take the locale's grouping.
        return QStringLiteral("%1 h %2 min")
            .arg(locale.toString(minutes / 60))
            .arg(minutes % 60, 2, 10, QLatin1Char('0'));
    }
    case ListColumn::ID:
        return QString::number(value.toLongLong());
    default:
        return value.toString();
    }
}

QString listCountText(qint64 shown, qint64 total, const QLocale& locale)
{
    // total alone decides the noun: "1 of 1 account", but "0 of 2 accounts".
    return QStringLiteral("%1 of %2 %3")
        .arg(locale.toString(shown), locale.toString(total),
             total == 1 ? QStringLiteral("account") : QStringLiteral("accounts"));
}

} // namespace brackwen
