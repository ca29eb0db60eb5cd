// The operator's Cancel of a sync, as the window's progress passes it on.
#include "support/SyncTestBed.h"
#include "sync/SyncCancelGate.h"

#include <gtest/gtest.h>
#include <ostream>

using namespace brackwen;
using namespace brackwen::test;

namespace {

// A synchronised bed, then a staff edit in the database and an account made
// in the game.
void prepare(SyncTestBed& bed)
{
    bed.server().command(QStringLiteral(".ACCOUNT ADD alice alicepw"));
    bed.server().command(QStringLiteral(".ACCOUNT ADD bob bobpw"));
    bed.server().save();
    bed.sync();
    bed.edit(QStringLiteral("bob"), QStringLiteral("plevel"), 4);
    bed.server().command(QStringLiteral(".ACCOUNT ADD carol carolpw"));
    bed.server().save();
}

// A registration page's section, appended while the sync runs.
const QByteArray kPageSection = "[alice]\nPASSWORD=pagepw\n";

struct CancelCase
{
    const char* name;
    SyncStep pressedAt; // the step at which Cancel is pressed
    bool finishes;
};

void PrintTo(const CancelCase& c, std::ostream* out)
{
    *out << c.name;
}

class CancelledSync : public ::testing::TestWithParam<CancelCase>
{
};

// Before the commit a Cancel ends the sync with nothing changed. After it the
// sync finishes, also when another program appends to the changes file
// meanwhile (whose section stays, before the sync's own), and ends as one
// uninterrupted sync would.
TEST_P(CancelledSync, EndsBeforeTheCommitAndFinishesAfterIt)
{
    const CancelCase& c = GetParam();
    const bool pageWrites = c.pressedAt == SyncStep::Committed;
    SyncTestBed reference;
    prepare(reference);
    SyncTestBed bed;
    prepare(bed);
    const QString table = bed.table();
    const QByteArray changes = bed.changes();

    bool pressed = false;
    SyncCancelGate gate([&pressed] { return !pressed; });
    const auto hook = [&](SyncStep step) {
        if (step == c.pressedAt && !pressed) {
            pressed = true;
            if (pageWrites) {
                bed.server().appendToChanges(kPageSection);
            }
        }
        gate(step);
    };
    if (!c.finishes) {
        EXPECT_THROW(bed.sync(Prefer::Database, false, hook), SyncCancelled);
        EXPECT_FALSE(gate.committed());
        EXPECT_EQ(bed.table(), table);
        EXPECT_EQ(bed.changes(), changes);
        return;
    }
    const SyncResult result = bed.sync(Prefer::Database, false, hook);
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(gate.committed());
    EXPECT_EQ(result.attempts, 1);
    EXPECT_FALSE(bed.row(QStringLiteral("carol")).isEmpty()) << linesOf(result);

    reference.sync();
    EXPECT_EQ(bed.table(), reference.table());
    if (pageWrites) {
        // The page's section first, then the sync's own, marked as its own.
        const QByteArray ours =
            reference.changes().mid(reference.changes().indexOf("// Brackwen sync:"));
        EXPECT_EQ(bed.changes(), changes + kPageSection + ours);
    } else {
        EXPECT_EQ(bed.changes(), reference.changes());
    }
    EXPECT_TRUE(bed.changes().contains("[bob]\nPLEVEL=GM\nPASSWORD=bobpw\n"))
        << bed.changes().constData();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CancelledSync,
    ::testing::Values(CancelCase{"WhileReading", SyncStep::ServerRead, false},
                      CancelCase{"AfterTheWrites", SyncStep::DatabaseWritten, false},
                      CancelCase{"AfterTheCommitWhileAPageAppends", SyncStep::Committed, true},
                      CancelCase{"AfterTheChangesFile", SyncStep::ChangesWritten, true}),
    [](const ::testing::TestParamInfo<CancelCase>& p) { return p.param.name; });

} // namespace
