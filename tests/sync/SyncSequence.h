#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <vector>

namespace brackwen::test {

// What one step of a random sequence of a database and a server kept in step does.
enum class StepKind
{
    Sync,
    DryRun,
    KilledSync,         // stopped at a step of the sync, then run again
    RegisterDuringSync, // a registration page appends while the sync runs
    Save,
    SplitSave, // a save with a sync or a registration between its steps
    Restart,
    BreakFullFile, // the full file left empty or with its header alone until the next save
    Settle,        // sync, save, sync, save, sync with nothing else, then both sides compared
    Play,
    GmBlock,
    GmJail,
    GmPlevel,
    GmPassword,
    GmDelete,
    GmAdd,
    Register,         // a registration page's new account
    RegisterPassword, // a registration page's password change
    StaffPassword,
    StaffPlevel,
    StaffJail,
    StaffBlock,
    StaffAdd,
    StaffDelete,
    StaffRename,
};

// The name of a step kind in traces and in BRACKWEN_SYNC_WITHOUT ("gm-delete").
const char* stepKindName(StepKind kind);
std::optional<StepKind> stepKindNamed(QStringView name);

// One step with the numbers drawn for it. The account a step acts on is
// chosen when it runs, among those it can act on then (pick modulo their
// count), so that a sequence with steps left out still runs.
struct Step
{
    StepKind kind = StepKind::Sync;
    std::uint32_t pick = 0;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
};

struct SequenceSettings
{
    int minSteps = 150;
    int maxSteps = 300;
    std::vector<StepKind> without; // kinds never drawn
};

// The steps a seed makes.
std::vector<Step> makeSequence(std::uint64_t seed, const SequenceSettings& settings);

// The first rule a run found broken.
struct SequenceFailure
{
    QString check; // the rule's short name, the same for the same fault
    QString message;
    int step = -1;      // the index of the step it was found at; -1 for the set-up
    bool atEnd = false; // found when both sides settled after the last step
    QStringList trace;  // a line for each step run, up to the failure
};

// Runs a seed's steps (those whose indexes keep holds, or all) against a new
// database and server, checking every rule after each step that can break
// one; the failure found first, or nothing. Checks named in ignored are not
// made (to look for other faults past a known one).
std::optional<SequenceFailure> runSequence(std::uint64_t seed, const std::vector<Step>& steps,
                                           const std::optional<std::vector<int>>& keep = {},
                                           const QStringList& ignored = {});

// The indexes of as few of the steps as the tries allow that still break
// the same rule, found by leaving steps out.
std::vector<int> shrinkSequence(std::uint64_t seed, const std::vector<Step>& steps,
                                const SequenceFailure& failure, int tries,
                                const QStringList& ignored = {});

// A failure as a report prints it: the seed, the rule, the message, the trace,
// and how to run it again.
QString failureReport(std::uint64_t seed, const SequenceFailure& failure,
                      const std::optional<std::vector<int>>& keep = {});

} // namespace brackwen::test
