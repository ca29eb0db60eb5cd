// The server's view: its full file read by the rules of a start, with the
// waiting sections of its changes file applied by the rules of a save.
#include "exchange/AccountFileSource.h"
#include "sync/ServerAccounts.h"
#include "sync/SyncValues.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace brackwen;

namespace {

// Reads the full file, then applies the changes on top of it; the empty default leaves just the
// full file's accounts.
ServerAccounts viewOf(const QByteArray& full, const QByteArray& changes = {})
{
    ServerAccounts view;
    AccountFileSource fullBytes = AccountFileSource::fromBytes(full);
    view.readFull(fullBytes);
    AccountFileSource changesBytes = AccountFileSource::fromBytes(changes);
    view.applyChanges(changesBytes);
    return view;
}

// Returns nullopt for an unknown name; otherwise current() fills the account with the values the
// view holds now, changes included.
std::optional<ServerAccount> accountOf(const ServerAccounts& view, const QByteArray& name)
{
    const int index = view.find(name);
    if (index < 0) {
        return std::nullopt;
    }
    ServerAccount account;
    view.current(index, account);
    return account;
}

TEST(ServerView, ReadsTheFullFileByTheRulesOfAStart)
{
    const ServerAccounts view = viewOf("PASSWORD=before the first header\r\n"
                                       "   [indented] before any header\n"
                                       "// SphereServer accounts\r\n"
                                       "[Morgana]  // a comment\r\n"
                                       "PLEVEL=GM\r\n"
                                       "PASSWORD=pass//word\r\n"
                                       "TOTALCONNECTTIME=010\r\n"
                                       "LASTIP=192.0.2.17\r\n"
                                       "LANG=ENUS\r\n"
                                       "[ACCOUNT Jailbird]\n"
                                       "JAIL=1\n"
                                       "PRIV=04a\n"
                                       "BLOCK=1\n"
                                       "[morgana]\n"
                                       "PLEVEL=Owner\n"
                                       "[Help]\n"
                                       "PLEVEL=Owner\n"
                                       "[Quitter]\n"
                                       "PLEVEL=Seer\n"
                                       "ONLOGIN=x\n"
                                       "PLEVEL=Owner\n"
                                       "[Hidden]\n"
                                       "PLEVEL=Seer\n"
                                       "  [indented]\n"
                                       "PLEVEL=Owner\n"
                                       "[eof]\n"
                                       "[After]\n");
    // Four accounts remain: Morgana, Jailbird, Quitter and Hidden; Help and the second morgana are
    // refused, and After lies behind [eof].
    EXPECT_EQ(view.size(), 4);
    // Lookup ignores case, while the stored name keeps the case of its header.
    const auto morgana = accountOf(view, "MORGANA");
    ASSERT_TRUE(morgana);
    EXPECT_EQ(morgana->name, QByteArray("Morgana"));
    EXPECT_EQ(morgana->plevel, 4); // the second [morgana] is refused
    // "//" starts a comment even inside the value, so the password is cut to "pass".
    EXPECT_EQ(morgana->password, QByteArray("pass"));
    // "010" is read as hex, giving 16.
    EXPECT_EQ(morgana->totalConnectTime, 16);
    EXPECT_EQ(morgana->lastIP, 0xC0000211U);
    // The language is cut to three characters.
    EXPECT_EQ(morgana->lang, QByteArray("ENU"));
    const auto jailbird = accountOf(view, "Jailbird");
    ASSERT_TRUE(jailbird);
    EXPECT_FALSE(jailbird->jailed); // PRIV replaces the flags before it
    EXPECT_TRUE(jailbird->blocked);
    EXPECT_FALSE(accountOf(view, "Help"));
    // ONLOGIN ends the section, so the Owner line after it is not applied and Seer's level 3
    // stays.
    EXPECT_EQ(accountOf(view, "Quitter")->plevel, 3);
    // An indented header starts no section but ends the one before it, so the Owner line after it
    // is not applied.
    EXPECT_EQ(accountOf(view, "Hidden")->plevel, 3);
    EXPECT_FALSE(accountOf(view, "After"));
    // The password line before the first header belongs to no account.
    EXPECT_EQ(accountOf(view, "Hidden")->password, QByteArray());
}

TEST(ServerView, AppliesWaitingSectionsKeyByKeyOnTop)
{
    // The waiting sections apply key by key, the last of a repeated key wins, and everything after
    // [EOF] is skipped.
    const ServerAccounts view =
        viewOf("[Morgana]\nPLEVEL=GM\nPASSWORD=old\nLANG=ENU\nJAIL=1\n",
               "// waiting\n[MORGANA]\nPASSWORD=first\nPASSWORD=second\nJAIL=0\n"
               "[newbie]\nPASSWORD=abc\n[help]\nPLEVEL=Seer\n[EOF]\n[ignored]\n");
    const auto morgana = accountOf(view, "morgana");
    ASSERT_TRUE(morgana);
    EXPECT_EQ(morgana->password, QByteArray("second"));
    EXPECT_EQ(morgana->plevel, 4); // not named: as it was
    EXPECT_EQ(morgana->lang, QByteArray("ENU"));
    EXPECT_FALSE(morgana->jailed);
    const int index = view.find("Morgana");
    // Applying changes leaves the full file's values readable through saved(), apart from
    // current().
    ASSERT_TRUE(view.isSaved(index));
    ServerAccount saved;
    view.saved(index, saved);
    EXPECT_EQ(saved.password, QByteArray("old"));
    // An unknown name creates the account, also one the full file would refuse.
    const auto newbie = accountOf(view, "NEWBIE");
    // A new account starts at level 1 and has no saved values.
    ASSERT_TRUE(newbie);
    EXPECT_EQ(newbie->plevel, 1);
    EXPECT_FALSE(view.isSaved(view.find("newbie")));
    EXPECT_EQ(accountOf(view, "help")->plevel, 3);
    EXPECT_FALSE(accountOf(view, "ignored"));
}

TEST(ServerView, FindsEachOfManyAccountsByItsName)
{
    // Each name's connect time equals its number, so a found account shows whether it is the right
    // one.
    QByteArray full;
    for (int i = 0; i < 20000; ++i) {
        full +=
            "[user" + QByteArray::number(i) + "]\nTOTALCONNECTTIME=" + QByteArray::number(i) + "\n";
    }
    const ServerAccounts view = viewOf(full);
    ASSERT_EQ(view.size(), 20000);
    // Every 997th name is looked up with its case changed, across the whole range.
    for (int i = 0; i < 20000; i += 997) {
        const auto account = accountOf(view, "USER" + QByteArray::number(i));
        ASSERT_TRUE(account);
        EXPECT_EQ(account->totalConnectTime, i);
    }
    EXPECT_FALSE(accountOf(view, "user20000"));
    // Looked up in the file's order, as a database filled from it numbers
    // them, and in the opposite order: each name finds its own account, and a
    // missing name none, right after its neighbour was found.
    for (int i = 0; i < 20000; ++i) {
        // Each name's index is its place in the file, in both orders of lookup.
        ASSERT_EQ(view.find("USER" + QByteArray::number(i)), i);
    }
    for (int i = 19999; i >= 0; --i) {
        ASSERT_EQ(view.find("User" + QByteArray::number(i)), i);
    }
    // Repeated lookups, and a name that extends a found one, check that a lookup right after a
    // success gives the right answer.
    EXPECT_EQ(view.find("user0"), 0);
    EXPECT_EQ(view.find("user0x"), -1);
    EXPECT_EQ(view.find("user1"), 1);
    EXPECT_EQ(view.find("user1"), 1);
}

// Every account as the view holds it, in its order, with what it knows of it.
QByteArrayList describe(const ServerAccounts& view)
{
    // Each line joins the name, password, level, time, language, agreed digest and the index found
    // for the lower-case name, and the last line holds savedCount, so two views compare equal only
    // if all of these agree.
    QByteArrayList lines;
    ServerAccount account;
    for (int i = 0; i < view.size(); ++i) {
        view.current(i, account);
        lines << account.name + ' ' + account.password + ' ' + QByteArray::number(account.plevel) +
                     ' ' + QByteArray::number(account.totalConnectTime) + ' ' + account.lang + ' ' +
                     QByteArray::number(view.agreedDigest(i)) + ' ' +
                     QByteArray::number(view.find(account.name.toLower()));
    }
    lines << QByteArray::number(view.savedCount());
    return lines;
}

TEST(ServerView, ReadsAFileInPartsAsFromStartToEnd)
{
    // Sections of every kind, among them second sections of a name in
    // another case far behind the first, names the server refuses, indented
    // headers, comments and blank lines; a header ending the file three
    // quarters in, and sections behind it that are never read.
    QByteArray full = "PASSWORD=before the first header\n";
    // Each branch mixes in a kind of section that the reading in parts must treat exactly as a
    // reading in one part does.
    for (int i = 0; i < 4000; ++i) {
        const QByteArray n = QByteArray::number(i);
        if (i == 3000) {
            // [EOF] comes before section 3000, so the last quarter is never read.
            full += "[EOF]\n";
        }
        if (i % 7 == 3) {
            // The upper-case name is that of an account about a third as far in, so it repeats an
            // earlier name far behind its first section.
            full += "[USER" + QByteArray::number(i / 3) + "]\nPLEVEL=Owner\n";
        } else if (i % 11 == 5) {
            // A header of "ACCOUNT" with no name, followed by an indented header, both under
            // sections whose level must not spill over.
            full += "[ACCOUNT]\nPLEVEL=Owner\n  [indented " + n + "]\nPLEVEL=Seer\n";
        } else {
            full += "[user" + n + "] // comment\r\nPASSWORD=pw" + n +
                    "\r\n\r\nPLEVEL=" + QByteArray::number(i % 8) + "\nTOTALCONNECTTIME=" + n +
                    (i % 5 == 0 ? "\nLANG=DEU\n" : "\n");
        }
    }
    ServerAccounts whole;
    AccountFileSource wholeBytes = AccountFileSource::fromBytes(full);
    // Reading in one part gives the baseline description.
    whole.readFull(wholeBytes, 1);
    const QByteArrayList expected = describe(whole);
    // The bounds show that [EOF] was honoured and that most sections were kept.
    ASSERT_GT(whole.size(), 2000);
    ASSERT_LT(whole.size(), 3000);

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("sphereaccu.scp"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(full), full.size());
    file.close();
    // Reading in each number of parts, from bytes and from the file, must give exactly the
    // description of the one-part reading.
    for (const int parts : {2, 3, 4, 9, 64}) {
        SCOPED_TRACE(parts);
        ServerAccounts fromBytes;
        AccountFileSource bytes = AccountFileSource::fromBytes(full);
        fromBytes.readFull(bytes, parts);
        EXPECT_EQ(describe(fromBytes), expected);
        ServerAccounts fromFile;
        AccountFileSource source(path);
        fromFile.readFull(source, parts);
        EXPECT_EQ(describe(fromFile), expected);
    }
}

TEST(ServerView, KeepsPasswordsThatLookLikeDigestsExactly)
{
    // Lower case, upper case, mixed case, and one string with a character that is not a hex digit:
    // each must be kept byte for byte, with no change of case.
    const QByteArray digests[] = {
        "9f6e6800cfae7749eb6c486619254b9c", "9F6E6800CFAE7749EB6C486619254B9C",
        "9F6E6800cfae7749eb6c486619254b9c", "9f6e6800cfae7749eb6c486619254b9g"};
    QByteArray full;
    for (int i = 0; i < 4; ++i) {
        full += "[user" + QByteArray::number(i) + "]\nPASSWORD=" + digests[i] + "\n";
    }
    const ServerAccounts view = viewOf(full);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(accountOf(view, "user" + QByteArray::number(i))->password, digests[i]);
    }
}

} // namespace
