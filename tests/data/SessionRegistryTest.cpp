#include "data/SessionRegistry.h"

#include "data/DatabaseError.h"
#include "data/DatabaseFile.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <gtest/gtest.h>

namespace brackwen {
namespace {

using test::accountRow;
using test::TestDatabase;

const QString kPassword = QStringLiteral("open sesame");

ConnectionSettings settingsFor(const QString& path, const std::optional<QString>& password)
{
    return parseConnectionString(buildConnectionString(path, password.value_or(QString())));
}

TEST(SessionRegistryTest, SharesOneSessionPerFileWhileItIsUsed)
{
    TestDatabase file({accountRow(QStringLiteral("alice"))}, kPassword);
    SessionRegistry registry;
    const std::shared_ptr<Session> first = registry.acquire(settingsFor(file.path(), kPassword));
    // Another spelling of the same file reaches the same session.
    const QString otherSpelling = QDir(file.folder())
                                      .filePath(QStringLiteral("../%1/accounts.db"))
                                      .arg(QDir(file.folder()).dirName());
    const std::shared_ptr<Session> second = registry.acquire(settingsFor(otherSpelling, kPassword));
    EXPECT_EQ(first, second);
    EXPECT_TRUE(first->database().file()->encrypted());
}

TEST(SessionRegistryTest, AnotherPasswordIsCheckedByOpeningAnew)
{
    TestDatabase file({accountRow(QStringLiteral("alice"))}, kPassword);
    SessionRegistry registry;
    const std::shared_ptr<Session> held = registry.acquire(settingsFor(file.path(), kPassword));
    for (const std::optional<QString>& wrong :
         {std::optional<QString>(), std::optional<QString>(QStringLiteral("guess"))}) {
        try {
            registry.acquire(settingsFor(file.path(), wrong));
            ADD_FAILURE() << "a held session was handed out for another password";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.code(), DatabaseError::Code::WrongPassword);
        }
    }
}

TEST(SessionRegistryTest, AFileNoLongerUsedIsOpenedAgain)
{
    TestDatabase file({accountRow(QStringLiteral("alice"))});
    SessionRegistry registry;
    std::weak_ptr<Session> first = registry.acquire(settingsFor(file.path(), std::nullopt));
    EXPECT_TRUE(first.expired()); // the registry does not keep a file open by itself
    const std::shared_ptr<Session> again = registry.acquire(settingsFor(file.path(), {}));
    EXPECT_NE(again, nullptr);
}

TEST(SessionRegistryTest, ConnectionsReadWithTheRegistrysLocale)
{
    TestDatabase file;
    SessionRegistry registry;
    registry.setLocale(QLocale(QLocale::German, QLocale::Germany));
    const std::shared_ptr<Database> db =
        registry.acquire(settingsFor(file.path(), {}))->connection();
    const int signdate = db->columnIndex(u"Signdate");
    EXPECT_EQ(db->convertForColumn(signdate, QStringLiteral("13.12.26")),
              QVariant(QStringLiteral("2026-12-13 00:00:00")));
    EXPECT_EQ(db->convertForColumn(db->columnIndex(u"TotalConnectTime"), QStringLiteral("2,6")),
              QVariant::fromValue<qlonglong>(3));
}

} // namespace
} // namespace brackwen
