#include "data/Database.h"
#include "history/AccountHistory.h"
#include "support/OtherSession.h"
#include "support/SyncTestBed.h"

#include <gtest/gtest.h>

namespace brackwen {
namespace {

using test::Backend;
using test::OtherSession;
using test::SyncTestBed;

constexpr int kServerAccounts = 600;
constexpr int kOtherInserts = 150;

// A sync on a server database while another session adds accounts and
// changes others records the accounts the sync wrote, each once, as the
// sync; the other session's writes are recorded once each, by the
// triggers. At each isolation level of the sync's session.
class ConcurrentSync : public ::testing::TestWithParam<const char*>
{
};

TEST_P(ConcurrentSync, RecordsTheAccountsItWroteAndTheTriggersTheOthers)
{
    SyncTestBed bed(Backend::Server, {});
    for (int i = 0; i < 20; ++i) {
        bed.add(QStringLiteral("keep%1").arg(i), QStringLiteral("pw-Keep"));
    }
    for (int i = 0; i < kServerAccounts; ++i) {
        bed.server().command(QStringLiteral(".ACCOUNT ADD srv%1 pw%1").arg(i));
    }
    bed.server().save();
    AccountHistory::enableTriggers(*bed.database().open());
    std::vector<qint64> there;
    for (const QVariantMap& row : bed.database().rows()) {
        there.push_back(row.value(QStringLiteral("ID")).toLongLong());
    }

    OtherSession other(bed.database(), there);
    const std::shared_ptr<Database> db = bed.database().open();
    db->executeScript(QStringLiteral("SET SESSION TRANSACTION ISOLATION LEVEL %1")
                          .arg(QLatin1String(GetParam())));
    bed.syncOn(db, {}, [&other](SyncStep step) {
        if (step == SyncStep::ServerRead) {
            other.start(kOtherInserts);
            other.awaitWrites(20);
        }
    });
    other.stop();
    expectEachWriteRecordedOnceByItsAuthor(bed.database(), other, QStringLiteral("sync "),
                                           test::idsNamed(bed.database(), QStringLiteral("srv")));
    EXPECT_EQ(test::idsNamed(bed.database(), QStringLiteral("srv")).size(), kServerAccounts);
}

INSTANTIATE_TEST_SUITE_P(Isolation, ConcurrentSync,
                         ::testing::Values("REPEATABLE READ", "READ COMMITTED"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             return std::string(p.param) == "READ COMMITTED" ? "ReadCommitted"
                                                                             : "RepeatableRead";
                         });

} // namespace
} // namespace brackwen
