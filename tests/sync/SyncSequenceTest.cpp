// Seeded random sequences of saves, restarts, sessions, game master commands,
// registration pages, staff edits and syncs, each checked against a reference
// of what the database and the server must hold (SyncSequence.h).
//
// A few fixed seeds run with the other tests. scripts/sync-sequences.sh runs
// many through the environment:
//
//   BRACKWEN_SYNC_SEEDS=N, BRACKWEN_SYNC_FIRST_SEED=F   seeds F .. F+N-1 (F: 1)
//   BRACKWEN_SYNC_SEED=S, BRACKWEN_SYNC_KEEP=3,8,12     one seed, only those steps
//   BRACKWEN_SYNC_SHRINK=TRIES                          a failure's steps shrunk
//   BRACKWEN_SYNC_WITHOUT=gm-delete,staff-rename        step kinds never drawn
//   BRACKWEN_SYNC_IGNORE=section-without-password       checks not made
//   BRACKWEN_SYNC_STEPS=150-300                         how many steps a seed makes
//   BRACKWEN_SYNC_VERBOSE=1                             the reference's accounts traced
//
// each seed a test of suite SyncSequenceRun.
#include "SyncSequence.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <iostream>

using namespace brackwen::test;

namespace {

QStringList listFrom(const char* variable)
{
    return qEnvironmentVariable(variable).split(u',', Qt::SkipEmptyParts);
}

SequenceSettings settingsFromEnvironment()
{
    SequenceSettings settings;
    for (const QString& name : listFrom("BRACKWEN_SYNC_WITHOUT")) {
        const std::optional<StepKind> kind = stepKindNamed(name.trimmed());
        if (!kind) {
            std::cerr << "BRACKWEN_SYNC_WITHOUT: no step kind " << name.toStdString() << '\n';
            std::exit(2);
        }
        settings.without.push_back(*kind);
    }
    const QStringList steps = qEnvironmentVariable("BRACKWEN_SYNC_STEPS").split(u'-');
    if (steps.size() == 2) {
        settings.minSteps = steps[0].toInt();
        settings.maxSteps = std::max(settings.minSteps, steps[1].toInt());
    }
    return settings;
}

class SyncSequence : public ::testing::TestWithParam<std::uint64_t>
{
};

// The seeds that run with the other tests.
TEST_P(SyncSequence, BothSidesHoldWhatTheRulesSay)
{
    const std::uint64_t seed = GetParam();
    const std::optional<SequenceFailure> failure =
        runSequence(seed, makeSequence(seed, SequenceSettings{}));
    ASSERT_FALSE(failure) << failureReport(seed, *failure).toStdString();
}

std::string seedName(const ::testing::TestParamInfo<std::uint64_t>& seed)
{
    return "Seed" + std::to_string(seed.param);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SyncSequence, ::testing::Values(1, 2, 3, 5, 7, 9, 11, 39),
                         seedName);

// One seed of a run the environment asks for.
class SeedRun : public ::testing::Test
{
public:
    explicit SeedRun(std::uint64_t seed) : m_seed(seed) {}

    void TestBody() override
    {
        const SequenceSettings settings = settingsFromEnvironment();
        const QStringList ignored = listFrom("BRACKWEN_SYNC_IGNORE");
        std::optional<std::vector<int>> keep;
        if (qEnvironmentVariableIsSet("BRACKWEN_SYNC_KEEP")) {
            keep.emplace();
            for (const QString& index : listFrom("BRACKWEN_SYNC_KEEP")) {
                keep->push_back(index.toInt());
            }
        }
        const std::vector<Step> steps = makeSequence(m_seed, settings);
        std::optional<SequenceFailure> failure = runSequence(m_seed, steps, keep, ignored);
        if (!failure) {
            std::cout << "seed " << m_seed << ": held\n";
            return;
        }
        const int tries = qEnvironmentVariableIntValue("BRACKWEN_SYNC_SHRINK");
        if (tries > 0 && !keep) {
            keep = shrinkSequence(m_seed, steps, *failure, tries, ignored);
            failure = runSequence(m_seed, steps, keep, ignored);
            if (!failure) {
                failure = runSequence(m_seed, steps, {}, ignored);
                keep.reset();
            }
        }
        std::cout << "seed " << m_seed << ": FAILED " << failure->check.toStdString() << '\n'
                  << failureReport(m_seed, *failure, keep).toStdString() << "----\n";
        ADD_FAILURE() << "seed " << m_seed << " broke " << failure->check.toStdString();
    }

private:
    std::uint64_t m_seed;
};

// The seeds the environment asks for, each a test of its own.
const bool kSeedsRegistered = [] {
    std::vector<std::uint64_t> seeds;
    if (qEnvironmentVariableIsSet("BRACKWEN_SYNC_SEED")) {
        seeds.push_back(qEnvironmentVariable("BRACKWEN_SYNC_SEED").toULongLong());
    } else if (const int count = qEnvironmentVariableIntValue("BRACKWEN_SYNC_SEEDS"); count > 0) {
        const std::uint64_t first =
            qEnvironmentVariableIsSet("BRACKWEN_SYNC_FIRST_SEED")
                ? qEnvironmentVariable("BRACKWEN_SYNC_FIRST_SEED").toULongLong()
                : 1;
        for (int i = 0; i < count; ++i) {
            seeds.push_back(first + std::uint64_t(i));
        }
    }
    for (const std::uint64_t seed : seeds) {
        ::testing::RegisterTest("SyncSequenceRun", ("Seed" + std::to_string(seed)).c_str(), nullptr,
                                nullptr, __FILE__, __LINE__,
                                [seed]() -> ::testing::Test* { return new SeedRun(seed); });
    }
    return true;
}();

} // namespace
