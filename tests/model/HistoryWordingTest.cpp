#include "history/HistoryWording.h"

#include "model/AccountStatus.h"

#include <gtest/gtest.h>

namespace brackwen {
namespace {

// A change as the history windows word it: the field's label, a status by the
// words of the status dialog, a password without values, an empty value.
TEST(HistoryWording, NamesFieldsAndStatusesAsTheWindowsDo)
{
    struct Case
    {
        ColumnChange change;
        const char* wording;
    };
    const auto kept = [](const char* text) {
        return std::optional<QString>(QString::fromUtf8(text));
    };
    const Case cases[] = {
        {{QStringLiteral("ustatus"), kept("i:1"), kept("i:3")}, "Status: Active → Active, Jailed"},
        {{QStringLiteral("USTATUS"), kept("i:0"), kept("i:12")},
         "Status: Inactive → Blocked, Frozen"},
        {{QStringLiteral("ustatus"), std::nullopt, kept("i:17")}, "Status: (empty) → Active, 16"},
        {{QStringLiteral("ustatus"), kept("t:odd"), kept("i:-1")}, "Status: odd → -1"},
        {{QStringLiteral("Plevel"), kept("i:1"), kept("i:4")}, "Plevel: 1 → 4"},
        {{QStringLiteral("Signdate"), kept("t:2024-01-02 03:04:05"), std::nullopt},
         "Sign Up Date: 2024-01-02 03:04:05 → (empty)"},
        {{QStringLiteral("Lang"), kept("t:ENU"), kept("t:DEU")}, "Language: ENU → DEU"},
        {{QStringLiteral("Sex"), kept("i:0"), kept("i:1")}, "Gender: 0 → 1"},
        {{QStringLiteral("Password"), std::nullopt, std::nullopt, true}, "Password: changed"},
        {{QStringLiteral("Nickname"), kept("t:a"), kept("t:b")}, "Nickname: a → b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(changeWording(c.change), QString::fromUtf8(c.wording)) << c.wording;
    }
}

// A record's changes join on one line, or one a line for a tooltip.
TEST(HistoryWording, JoinsTheChangesOfARecord)
{
    HistoryRecord record;
    record.changes = {{QStringLiteral("Email"), std::nullopt, QStringLiteral("t:a@b.c")},
                      {QStringLiteral("Password"), std::nullopt, std::nullopt, true}};
    EXPECT_EQ(changesWording(record),
              QString::fromUtf8("Email: (empty) → a@b.c; Password: changed"));
    EXPECT_EQ(changesWording(record, QStringLiteral("\n")),
              QString::fromUtf8("Email: (empty) → a@b.c\nPassword: changed"));
}

} // namespace
} // namespace brackwen
