#include "support/CoreDumps.h"

#include <gtest/gtest.h>

namespace brackwen::test {
namespace {

// A core dump would hold the database password (and, for an export, accounts
// read from the database): the program keeps itself out of them, whatever the
// limits allow.
TEST(CommandLineProgram, DumpsNoCore)
{
    if (!machineDumpsCores()) {
        GTEST_SKIP() << "this machine writes no core dumps, so none can be missed";
    }
    EXPECT_EQ(abortAtFirstWrite(QStringLiteral(BRACKWEN_CLI_PATH), {QStringLiteral("--version")}),
              AbortedProgram::DumpedNoCore);
}

} // namespace
} // namespace brackwen::test
