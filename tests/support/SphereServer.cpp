/*
 * Keeps a game server's accounts in memory over two script files in one folder, the full file and
 * the changes file. readFile parses either file into sections and keys, and applyKey turns each
 * key into an Account field; the Reading value decides whether repeated sections are skipped and
 * whether blocks count. start and the three save steps read and write the files, while play and
 * command change memory directly. view rereads the files into a separate instance, so memory stays
 * untouched.
 */
#include "support/SphereServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace brackwen::test {

namespace {

// The index is the privilege level: levelOf returns it and saveStepWriteFull writes
// kLevels[plevel], so the list must hold these eight names in this order for the 0 to 7 clamp.
const QStringList kLevels = {QStringLiteral("Guest"),   QStringLiteral("Player"),
                             QStringLiteral("Counsel"), QStringLiteral("Seer"),
                             QStringLiteral("GM"),      QStringLiteral("Dev"),
                             QStringLiteral("Admin"),   QStringLiteral("Owner")};

const QString kOperators = QStringLiteral("+-*/%|&^.");

// The server's script parser: a leading 0 means hexadecimal.
qint64 scriptNumber(const QString& text)
{
    // The sign is taken off first, so only the digits decide the base: "-010" reads as hexadecimal
    // 10, giving -16.
    QString digits = text.trimmed();
    bool negative = false;
    if (digits.startsWith(u'-') || digits.startsWith(u'+')) {
        negative = digits.startsWith(u'-');
        digits = digits.mid(1);
    }
    const int base = digits.startsWith(u'0') ? 16 : 10;
    // Reading stops at the first character outside the base's digits, so "12ab" gives 12, and an
    // empty or non-digit start gives 0.
    qsizetype end = 0;
    while (
        end < digits.size() &&
        QStringLiteral("0123456789abcdefABCDEF").left(base == 16 ? 22 : 10).contains(digits[end])) {
        ++end;
    }
    const qint64 value = digits.left(end).toLongLong(nullptr, base);
    return negative ? -value : value;
}

int levelOf(const QString& text)
{
    for (int level = 0; level < kLevels.size(); ++level) {
        if (text.compare(kLevels[level], Qt::CaseInsensitive) == 0) {
            return level;
        }
    }
    if (text.isEmpty() || !(text[0].isDigit() || text[0] == u'-' || text[0] == u'+')) {
        return 0; // a misspelt name reads as Guest
    }
    // Numbers are clamped into the list's range: "9" gives 7, "-3" gives 0, and "010" reads as 16
    // and also gives 7.
    return int(std::clamp<qint64>(scriptNumber(text), 0, 7));
}

bool flagOf(const QString& text)
{
    // A bare key with no value counts as set; only a value that reads as 0 clears the flag.
    return text.trimmed().isEmpty() || scriptNumber(text) != 0;
}

std::optional<QDateTime> dateOf(const QString& text)
{
    // Slashes, commas, colons and blanks all separate fields, so the first six numbers are year,
    // month, day, hour, minute and second.
    const QStringList fields =
        text.split(QRegularExpression(QStringLiteral("[/,: \\t]+")), Qt::SkipEmptyParts);
    if (fields.size() < 6) {
        return std::nullopt;
    }
    const QDateTime date(QDate(fields[0].toInt(), fields[1].toInt(), fields[2].toInt()),
                         QTime(fields[3].toInt(), fields[4].toInt(), fields[5].toInt()));
    // An impossible date or time gives nothing, and applyKey then keeps the account's old date.
    if (!date.isValid()) {
        return std::nullopt;
    }
    return date;
}

std::optional<QString> addressOf(const QString& text)
{
    in_addr address{};
    // Text that inet_aton rejects, and the all-ones INADDR_NONE value, give nothing; an accepted
    // address comes back in the dotted form inet_ntoa writes.
    if (::inet_aton(text.toLatin1().constData(), &address) == 0 || address.s_addr == INADDR_NONE) {
        return std::nullopt;
    }
    return QString::fromLatin1(::inet_ntoa(address));
}

// A name as the server strips it.
QString strippedName(QString text)
{
    const QString stripped = QStringLiteral(" !\"#$%&()*,/:;<=>?@[\\]^{|}~");
    QString name;
    for (const QChar c : text) {
        // Only printable ASCII outside the stripped set is kept, so "bob smith!" becomes
        // "bobsmith", and the result is then cut to 29 characters.
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F && !stripped.contains(c)) {
            name += c;
        }
    }
    return name.left(29);
}

bool refusedInFullFile(const QString& name)
{
    static const QStringList verbs = {QStringLiteral("ADD"),     QStringLiteral("ADDMD5"),
                                      QStringLiteral("BLOCKED"), QStringLiteral("HELP"),
                                      QStringLiteral("JAILED"),  QStringLiteral("UNUSED"),
                                      QStringLiteral("UPDATE")};
    // Case is ignored here; EOF and ACCOUNT refuse every name they begin, while the verbs refuse
    // only exact matches.
    return name.startsWith(QStringLiteral("EOF"), Qt::CaseInsensitive) ||
           name.startsWith(QStringLiteral("ACCOUNT"), Qt::CaseInsensitive) ||
           verbs.contains(name, Qt::CaseInsensitive);
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A failed ASSERT returns only from this helper, so the caller goes on after the failure is
    // recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

SphereServer::SphereServer(QString folder) : SphereServer(std::move(folder), Settings{}) {}

SphereServer::SphereServer(QString folder, Settings settings)
    : m_folder(std::move(folder)), m_settings(settings)
{
    QDir().mkpath(m_folder);
}

QString SphereServer::fullPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("sphereaccu.scp"));
}

QString SphereServer::changesPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("sphereacct.scp"));
}

SphereServer::Account* SphereServer::find(const QString& name)
{
    // Names match regardless of case; the returned pointer points into m_accounts and holds only
    // until the vector next grows or shrinks.
    for (Account& account : m_accounts) {
        if (account.name.compare(name, Qt::CaseInsensitive) == 0) {
            return &account;
        }
    }
    return nullptr;
}

std::optional<SphereServer::Account> SphereServer::account(const QString& name) const
{
    for (const Account& account : m_accounts) {
        if (account.name.compare(name, Qt::CaseInsensitive) == 0) {
            return account;
        }
    }
    return std::nullopt;
}

QString SphereServer::storedPassword(const QString& value) const
{
    // Without MD5 only the first 16 characters are kept; with it, a 32-character value is kept as
    // an existing hash, and any other value is hashed from its first 16 characters into 32
    // lowercase hex digits.
    if (!m_settings.md5Passwords) {
        return value.left(16);
    }
    if (value.size() == 32) {
        return value;
    }
    return QString::fromLatin1(
        QCryptographicHash::hash(value.left(16).toLatin1(), QCryptographicHash::Md5).toHex());
}

void SphereServer::start()
{
    // Memory is rebuilt from nothing, so accounts that play or command changed without a save
    // since are lost on a restart.
    m_accounts.clear();
    if (!QFile::exists(fullPath())) {
        writeBytes(fullPath(), "// accounts file\n");
    }
    readFile(fullPath(), Reading::FullAtStart);
    // The changes file is applied on top but not emptied, so its sections apply again at the next
    // save.
    readFile(changesPath(), Reading::ChangesAtStart);
}

std::vector<SphereServer::Account> SphereServer::view() const
{
    // A separate instance reads the files, so this instance's accounts and backup counter stay as
    // they were.
    SphereServer reader(m_folder, m_settings);
    reader.readFile(fullPath(), Reading::FullViewed);
    reader.readFile(changesPath(), Reading::ChangesAtSave);
    return reader.m_accounts;
}

void SphereServer::readFile(const QString& path, Reading reading)
{
    QFile file(path);
    // A file that cannot be opened, such as a missing changes file, reads as having no sections.
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    bool begun = false;
    Account* open = nullptr;
    for (const QByteArray& bytes : file.readAll().split('\n')) {
        QString line = QString::fromLatin1(bytes);
        const qsizetype comment = line.indexOf(QStringLiteral("//"));
        if (comment >= 0) {
            line.truncate(comment);
        }
        while (!line.isEmpty() &&
               (line.back() == u'\r' || line.back() == u' ' || line.back() == u'\t')) {
            line.chop(1);
        }
        const QString content = line.trimmed();
        if (content.isEmpty()) {
            continue;
        }
        if (line.startsWith(u'[')) {
            begun = true;
            QString inner = line.mid(1);
            if (inner.indexOf(u']') >= 0) {
                inner.truncate(inner.indexOf(u']'));
            }
            // [EOF] ends the whole file, whatever lines follow it.
            if (inner.startsWith(QStringLiteral("EOF"), Qt::CaseInsensitive)) {
                return;
            }
            // An ACCOUNT word before the name is dropped, so [ACCOUNT bob] and [bob] name the same
            // account.
            if (inner.size() > 7 &&
                inner.startsWith(QStringLiteral("ACCOUNT"), Qt::CaseInsensitive) &&
                (inner[7] == u' ' || inner[7] == u'\t')) {
                inner = inner.mid(8).trimmed();
            }
            const qsizetype cut = inner.indexOf(QRegularExpression(QStringLiteral("[=, \\t]")));
            const QString name = strippedName(cut >= 0 ? inner.left(cut) : inner);
            open = name.isEmpty() ? nullptr : find(name);
            const bool full = reading == Reading::FullAtStart || reading == Reading::FullViewed;
            // In a full reading, a repeated or refused name skips the whole section, its keys
            // included; a changes reading reopens an existing account so that its keys overwrite,
            // or adds a new one.
            if (name.isEmpty() || (full && (open != nullptr || refusedInFullFile(name)))) {
                open = nullptr;
                continue;
            }
            if (!open) {
                m_accounts.push_back(Account{});
                m_accounts.back().name = name;
                // open is taken after push_back, because growing the vector can move every
                // account.
                open = &m_accounts.back();
            }
            continue;
        }
        if (content.startsWith(u'[')) {
            open = nullptr; // an indented header ends the section before it
            continue;
        }
        // Keys before the first header, or inside a skipped or closed section, are ignored.
        if (!begun || !open) {
            continue;
        }
        qsizetype end = 0;
        // The key runs to the first =, comma or blank, so "PLEVEL=4", "PLEVEL 4" and "PLEVEL,4"
        // all give key PLEVEL and value 4.
        while (end < content.size() && !QStringLiteral("=, \t").contains(content[end])) {
            ++end;
        }
        QString key = content.left(end);
        QString rest = content.mid(end).trimmed();
        bool appended = false;
        if (key.size() > 1 && kOperators.contains(key.back()) && rest.startsWith(u'=')) {
            appended = key.back() == u'.';
            key.chop(1);
            rest = rest.mid(1).trimmed();
        } else if (rest.startsWith(u'=') || rest.startsWith(u',')) {
            rest = rest.mid(1).trimmed();
        }
        // An operator written apart from the key, as in "PLEVEL += 4", is also removed before the
        // value.
        if (rest.size() >= 2 && kOperators.contains(rest[0]) && rest[1] == u'=') {
            appended = appended || rest[0] == u'.';
            rest = rest.mid(2).trimmed();
        }
        if (rest.size() >= 2 && rest.startsWith(u'"') && rest.endsWith(u'"')) {
            rest = rest.mid(1, rest.size() - 2);
        }
        // Any key beginning with ON ends the section, so the keys after it are ignored until the
        // next header.
        if (key.startsWith(QStringLiteral("ON"), Qt::CaseInsensitive)) {
            open = nullptr;
            continue;
        }
        applyKey(*open, key.toUpper(), appended ? key + rest : rest, reading);
    }
}

void SphereServer::applyKey(Account& account, const QString& key, const QString& value,
                            Reading reading)
{
    if (key == u"PLEVEL") {
        account.plevel = levelOf(value);
    } else if (key == u"PRIV") {
        // PRIV clears both flags in every reading; a later JAIL or BLOCK key in the same section
        // sets them again.
        account.jailed = false;
        account.blocked = false;
    } else if (key == u"JAIL") {
        account.jailed = flagOf(value);
    } else if (key == u"BLOCK") {
        if (reading == Reading::ChangesAtSave || reading == Reading::FullViewed) {
            account.blocked = flagOf(value); // every block is dropped at a start
        }
    } else if (key == u"PASSWORD") {
        account.password = storedPassword(value);
    } else if (key == u"TOTALCONNECTTIME") {
        account.totalConnectTime = scriptNumber(value);
    } else if (key == u"LASTCONNECTTIME") {
        account.lastConnectTime = scriptNumber(value);
    } else if (key == u"FIRSTCONNECTDATE" || key == u"LASTCONNECTDATE") {
        if (const auto date = dateOf(value)) {
            (key == u"LASTCONNECTDATE" ? account.lastConnectDate : account.firstConnectDate) =
                *date;
        }
    } else if (key == u"FIRSTIP" || key == u"LASTIP") {
        if (const auto address = addressOf(value)) {
            (key == u"LASTIP" ? account.lastIP : account.firstIP) = *address;
        }
    } else if (key == u"LANG") {
        // The language is cut to three characters; keys not matched above are ignored.
        account.lang = value.left(3);
    }
}

void SphereServer::save()
{
    saveStepApplyChanges();
    saveStepWriteFull();
    saveStepEmptyChanges();
}

void SphereServer::saveStepApplyChanges()
{
    readFile(changesPath(), Reading::ChangesAtSave);
}

void SphereServer::saveStepWriteFull()
{
    const QByteArray end = m_settings.crlf ? "\r\n" : "\n";
    QByteArray text = "// SphereServer accounts file" + end + "// Written at a world save" + end;
    const auto key = [&text, &end](const char* name, const QString& value) {
        text += name + ('=' + value.toLatin1()) + end;
    };
    const QString dateForm = QStringLiteral("yyyy/MM/dd HH:mm:ss");
    for (const Account& account : m_accounts) {
        text += end + '[' + account.name.toLatin1() + ']' + end;
        // Only values that differ from an Account's defaults are written, so plevel 1 and empty or
        // zero fields leave no key.
        if (account.plevel != 1) {
            key("PLEVEL", kLevels[account.plevel]);
        }
        if (account.jailed) {
            key("JAIL", QStringLiteral("1"));
        }
        if (account.blocked) {
            key("BLOCK", QStringLiteral("1"));
        }
        if (!account.password.isEmpty()) {
            key("PASSWORD", account.password);
        }
        if (account.totalConnectTime != 0) {
            key("TOTALCONNECTTIME", QString::number(account.totalConnectTime));
        }
        if (account.lastConnectTime != 0) {
            key("LASTCONNECTTIME", QString::number(account.lastConnectTime));
        }
        if (account.firstConnectDate.isValid()) {
            // Dates are written in the slash-and-colon form that dateOf reads back.
            key("FIRSTCONNECTDATE", account.firstConnectDate.toString(dateForm));
        }
        if (account.lastConnectDate.isValid()) {
            key("LASTCONNECTDATE", account.lastConnectDate.toString(dateForm));
        }
        if (!account.firstIP.isEmpty()) {
            key("FIRSTIP", account.firstIP);
        }
        if (!account.lastIP.isEmpty()) {
            key("LASTIP", account.lastIP);
        }
        if (!account.lang.isEmpty()) {
            key("LANG", account.lang);
        }
    }
    if (QFile::exists(fullPath())) {
        // The old full file becomes sphereb01a.scp, then sphereb02a.scp and so on, the counter
        // wrapping from 99 to 00. An old backup of the same name is removed first, because
        // QFile::rename does not overwrite an existing file.
        const QString backup = QDir(m_folder).filePath(
            QStringLiteral("sphereb%1a.scp").arg(++m_backups % 100, 2, 10, QLatin1Char('0')));
        QFile::remove(backup);
        // If the rename fails, the assertion returns from this step before the new full file is
        // written.
        ASSERT_TRUE(QFile::rename(fullPath(), backup));
    }
    writeBytes(fullPath(), text);
}

void SphereServer::saveStepEmptyChanges()
{
    if (!QFile::exists(changesPath())) {
        return;
    }
    const QByteArray end = m_settings.crlf ? "\r\n" : "\n";
    writeBytes(changesPath(), "// Accounts are periodically moved to the sphereaccu.scp file." +
                                  end + "// All account changes should be made here." + end +
                                  "// Use the /ACCOUNT UPDATE command to force accounts to "
                                  "update." +
                                  end);
}

void SphereServer::play(const QString& name, qint64 minutes, const QString& ip, const QString& lang)
{
    Account* account = find(name);
    ASSERT_NE(account, nullptr) << "no account " << name.toStdString();
    account->lastIP = ip;
    account->lastConnectDate = m_now;
    // A zero total marks a first login, which also sets the first address and the first date.
    if (account->totalConnectTime == 0) {
        account->firstIP = ip;
        account->firstConnectDate = m_now;
    }
    account->lang = lang.left(3);
    account->totalConnectTime += minutes;
    account->lastConnectTime = minutes;
    // The clock moves by the session plus one minute, so after a 30-minute session it is 31
    // minutes later and the next login is stamped after this logout.
    m_now = m_now.addSecs(minutes * 60 + 60);
}

void SphereServer::command(const QString& text)
{
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    ASSERT_GE(words.size(), 3) << text.toStdString();
    ASSERT_EQ(words[0].toUpper(), QStringLiteral(".ACCOUNT"));
    if (words[1].compare(QStringLiteral("ADD"), Qt::CaseInsensitive) == 0) {
        // ADD fails the test when the name already exists; the password is the fourth word, or
        // empty when there is none.
        ASSERT_EQ(find(words[2]), nullptr);
        m_accounts.push_back(Account{});
        m_accounts.back().name = strippedName(words[2]);
        m_accounts.back().password = storedPassword(words.value(3));
        return;
    }
    Account* account = find(words[1]);
    ASSERT_NE(account, nullptr) << text.toStdString();
    const QString verb = words[2].toUpper();
    // A missing argument is empty, which flagOf reads as set, so ".ACCOUNT bob JAIL" jails bob.
    const QString argument = words.value(3);
    if (verb == u"BLOCK") {
        account->blocked = flagOf(argument);
    } else if (verb == u"JAIL") {
        account->jailed = flagOf(argument);
    } else if (verb == u"PLEVEL") {
        account->plevel = levelOf(argument);
    } else if (verb == u"PASSWORD") {
        account->password = storedPassword(argument);
    } else if (verb == u"DELETE") {
        // The pointer's offset from data() gives the index to erase.
        m_accounts.erase(m_accounts.begin() + (account - m_accounts.data()));
    } else {
        FAIL() << "the test server knows no command " << text.toStdString();
    }
}

void SphereServer::appendToChanges(const QByteArray& text) const
{
    QFile file(changesPath());
    // Opening for append creates the file when it is missing and keeps its contents, so the next
    // save applies the appended sections.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    ASSERT_EQ(file.write(text), text.size());
}

} // namespace brackwen::test
