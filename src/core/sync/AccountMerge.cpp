#include "sync/AccountMerge.h"

#include "exchange/AccountFileText.h"
#include "model/AccountStatus.h"
#include "sync/ServerFileRules.h"

namespace brackwen {

namespace {

const QString kWaiting = QStringLiteral("sent, waiting for the server's next save");
const QString kSentAgain = QStringLiteral("sent again: the server's save did not take it");

// Marks a value another program's waiting section set as on its way: sent
// until the full file shows it, held against the full file's value of now
// (a later full file that still shows that has not replaced it).
void holdTaken(SyncState& state, SyncField field, const SyncValues& server, const SyncValues& saved)
{
    const SyncFieldSet bit = fieldBit(field);
    state.pending |= bit;
    state.taken |= bit;
    state.known |= bit;
    copySyncField(field, state.sent, server);
    copySyncField(field, state.base, saved);
}

// The merge of one account that both sides hold.
class Merger
{
public:
    Merger(const AccountSides& sides, const DatabaseAccount& database, Prefer prefer,
           AccountPlan& plan)
        : m_sides(sides), m_account(database), m_prefer(prefer), m_plan(plan),
          m_db(database.values), m_server(*sides.server), m_now(m_db)
    {
    }

    void run()
    {
        SyncState& state = m_plan.state;
        // The server's play values all gone while the last sync knew some:
        // the account was deleted in the game and made anew by a section.
        m_playLost = (state.known & fieldBit(SyncField::TotalConnectTime)) != 0 &&
                     state.base.totalConnectTime > 0 && m_server.totalConnectTime == 0 &&
                     m_server.lastConnectDate == 0 && m_server.lastIP == 0;
        if (m_playLost) {
            line(SyncLineKind::Refused, std::nullopt,
                 QStringLiteral("the server holds the account without its play history (deleted "
                                "in the game and made anew by a section); the database keeps "
                                "its own play values"));
        }
        for (int f = 0; f < kSyncFieldCount; ++f) {
            merge(SyncField(f));
        }
        if (m_plan.send != 0) {
            // Every section carries the password, so that a section for an
            // account deleted in the game meanwhile brings it back with it.
            const SyncFieldSet bit = fieldBit(SyncField::Password);
            m_plan.send |= bit;
            state.pending |= bit;
            state.sent.password = m_now.password;
        }
        m_plan.sectionValues = m_now;
        if (m_sides.saved) {
            // A value both sides hold only through another program's section
            // still waiting (taken by an earlier sync, or set alike in the
            // database) is on its way until the full file shows it, as a
            // value taken now is.
            for (int f = 0; f < kSentFieldCount; ++f) {
                const auto field = SyncField(f);
                const SyncFieldSet bit = fieldBit(field);
                if ((state.pending & bit) == 0 && sameValue(field, m_now, m_server) &&
                    !sameValue(field, *m_sides.saved, m_server)) {
                    holdTaken(state, field, m_server, *m_sides.saved);
                }
            }
        }
        // A field that ends the same on both sides is agreed in the form the
        // database holds it, unless a sent value is still on its way.
        for (int f = 0; f < kSyncFieldCount; ++f) {
            const auto field = SyncField(f);
            if ((state.pending & fieldBit(field)) == 0 && sameValue(field, m_now, m_server)) {
                state.known |= fieldBit(field);
                copySyncField(field, state.base, m_now);
            }
        }
        state.onServer = state.onServer || m_sides.saved != nullptr;
        settleStatus();
    }

private:
    void line(SyncLineKind kind, std::optional<SyncField> field, const QString& detail)
    {
        m_plan.lines.push_back({kind, m_account.name, field, detail});
    }

    QString change(SyncField field, const SyncValues& to, const SyncValues& from) const
    {
        if (field == SyncField::Password) {
            return QStringLiteral("changed");
        }
        return QStringLiteral("%1 (was %2)")
            .arg(syncValueText(field, to), syncValueText(field, from));
    }

    // The two sides' values for a conflict's line; none for a password.
    QString values(SyncField field) const
    {
        if (field == SyncField::Password) {
            return {};
        }
        return QStringLiteral(" (database: %1, server: %2)")
            .arg(syncValueText(field, m_db), syncValueText(field, m_server));
    }

    // Sends the database's value; false when the server could not keep it,
    // or the account's password (which every section carries) cannot be sent.
    bool send(SyncField field)
    {
        const QString& password = field == SyncField::Password ? m_db.password : m_now.password;
        if (const auto refusal = serverPasswordRefusal(password)) {
            if (!m_passwordRefused) {
                line(SyncLineKind::Refused, SyncField::Password,
                     *refusal + QStringLiteral("; nothing of the account is sent until it can be"));
                m_passwordRefused = true;
            }
            return false;
        }
        if (field == SyncField::Plevel) {
            if (const auto refusal = serverLevelRefusal(m_db.plevel)) {
                line(SyncLineKind::Refused, field, *refusal + QStringLiteral("; it was not sent"));
                return false;
            }
        }
        m_plan.send |= fieldBit(field);
        m_plan.state.taken &= ~fieldBit(field);
        m_plan.state.pending |= fieldBit(field);
        copySyncField(field, m_plan.state.sent, m_db);
        return true;
    }

    // Takes the server's value; false when the database could not send it
    // back as it is (a password the server's files cannot carry).
    bool take(SyncField field)
    {
        if (field == SyncField::Password) {
            if (const auto refusal = serverPasswordRefusal(m_server.password)) {
                line(SyncLineKind::Refused, field,
                     QStringLiteral("the server's password is not taken: ") + *refusal);
                return false;
            }
        }
        m_plan.take |= fieldBit(field);
        copySyncField(field, m_now, m_server);
        if ((fieldBit(field) & kSentFields) != 0 && m_sides.saved &&
            !sameValue(field, *m_sides.saved, m_server)) {
            // Taken from another program's section still waiting: a save that
            // empties the section unapplied sends the value on.
            holdTaken(m_plan.state, field, m_server, *m_sides.saved);
        }
        return true;
    }

    void conflict(SyncField field, const QString& why)
    {
        if (m_prefer == Prefer::Database) {
            line(SyncLineKind::Conflict, field,
                 why + QStringLiteral("; the database's value goes to the server"));
            send(field);
        } else if (take(field)) {
            line(SyncLineKind::Conflict, field,
                 why + QStringLiteral("; the server's value is taken"));
        }
    }

    void merge(SyncField field)
    {
        SyncState& state = m_plan.state;
        const SyncFieldSet bit = fieldBit(field);
        bool known = (state.known & bit) != 0;
        bool hadPending = false;
        if ((state.pending & bit) != 0) {
            // A section of the sync's own still waiting that sets another
            // value is the server's last word at its next save: the value
            // sent since never reached the file (a sync stopped before it
            // wrote the file), whatever the full file shows now.
            const bool overtaken = (m_sides.waitingFields & bit) != 0 &&
                                   !sameValue(field, state.sent, *m_sides.waiting);
            if (m_sides.saved && !overtaken && sameValue(field, state.sent, *m_sides.saved)) {
                // The full file shows the value: both sides agree on it now.
                state.pending &= ~bit;
                state.taken &= ~bit;
                state.known |= bit;
                copySyncField(field, state.base, state.sent);
                known = true;
            } else if (((m_sides.waitingFields & bit) != 0 &&
                        sameValue(field, state.sent, *m_sides.waiting)) ||
                       sameValue(field, state.sent, m_server)) {
                // Still waiting in the changes file (or another program's
                // section there sets the same value).
                if (sameValue(field, m_db, state.sent)) {
                    // A value sent along unchanged (the password every
                    // section carries), or taken from another program's
                    // section, is nothing to report.
                    if ((state.taken & bit) == 0 &&
                        (!known || !sameValue(field, state.sent, state.base))) {
                        line(SyncLineKind::Pending, field, kWaiting);
                    }
                    return;
                }
                state.pending &= ~bit;
                state.taken &= ~bit;
                if (!known) {
                    // No value was agreed yet (the section made the account
                    // on the server): the one sent first is what the server
                    // holds if it takes that section and loses this one,
                    // which is no change of the game's.
                    copySyncField(field, state.base, state.sent);
                    state.known |= bit;
                }
                if (send(field)) {
                    line(SyncLineKind::ToServer, field, change(field, m_db, state.base));
                }
                return;
            } else {
                // Gone from the changes file without reaching the full file.
                const bool taken = (state.taken & bit) != 0;
                state.pending &= ~bit;
                state.taken &= ~bit;
                hadPending = true;
                if (taken && sameValue(field, m_db, state.sent) && (bit & kSentFields) != 0) {
                    // The value taken from another program's section was
                    // emptied away unapplied: the database sends it on,
                    // unless a newer value of the server's replaced it.
                    if (known && !sameValue(field, state.base, m_server) &&
                        !sameValue(field, m_db, m_server)) {
                        take(field);
                        line(SyncLineKind::FromServer, field, change(field, m_server, m_db));
                    } else if (send(field)) {
                        // Still the other program's value, only carried on:
                        // a game master's later change replaces it as it
                        // would have on the server.
                        state.taken |= bit;
                        line(SyncLineKind::ToServer, field, change(field, m_db, state.base));
                    }
                    return;
                }
            }
        }
        if ((bit & kSentFields) == 0) {
            mergePlay(field, known);
        } else if (field == SyncField::Blocked) {
            mergeBlock(known, hadPending);
        } else {
            mergeStaff(field, known, hadPending);
        }
    }

    void mergePlay(SyncField field, bool known)
    {
        if (m_playLost) {
            return;
        }
        if (known && sameValue(field, m_plan.state.base, m_server)) {
            return; // the server kept its value; a database edit stays there
        }
        if (field == SyncField::TotalConnectTime &&
            m_server.totalConnectTime < m_db.totalConnectTime) {
            return; // time played is never taken back
        }
        if (!sameValue(field, m_db, m_server)) {
            take(field);
            line(SyncLineKind::FromServer, field, change(field, m_server, m_db));
        }
    }

    void mergeStaff(SyncField field, bool known, bool hadPending)
    {
        const SyncState& state = m_plan.state;
        if (!known) {
            if (!sameValue(field, m_db, m_server)) {
                conflict(field, QStringLiteral("differs between the database and the server") +
                                    values(field));
            }
            return;
        }
        const bool databaseChanged = !sameValue(field, m_db, state.base);
        const bool serverChanged = !sameValue(field, state.base, m_server);
        if (databaseChanged && !serverChanged) {
            const SyncValues base = state.base;
            if (send(field)) {
                if (hadPending && sameValue(field, m_db, m_plan.state.sent)) {
                    line(SyncLineKind::Pending, field, kSentAgain);
                } else {
                    line(SyncLineKind::ToServer, field, change(field, m_db, base));
                }
            }
        } else if (serverChanged && !databaseChanged) {
            take(field);
            line(SyncLineKind::FromServer, field, change(field, m_server, m_db));
        } else if (serverChanged && !sameValue(field, m_db, m_server)) {
            conflict(field,
                     QStringLiteral("changed in the database and on the server") + values(field));
        }
    }

    void mergeBlock(bool known, bool hadPending)
    {
        const SyncField field = SyncField::Blocked;
        const bool baseBlocked = known && m_plan.state.base.blocked;
        if (m_db.blocked == m_server.blocked) {
            return;
        }
        if (m_db.blocked) {
            if (baseBlocked && !hadPending && !m_sides.blocksDropped) {
                // Lifted in the game while other blocks stand: a game
                // master's unblock.
                take(field);
                line(SyncLineKind::FromServer, field, QStringLiteral("unblocked in the game"));
                return;
            }
            if (send(field)) {
                if (hadPending) {
                    line(SyncLineKind::Pending, field, kSentAgain);
                } else if (baseBlocked || !known) {
                    line(SyncLineKind::ToServer, field,
                         QStringLiteral("block restored: the server lost it (a server restart "
                                        "drops every block)"));
                } else {
                    line(SyncLineKind::ToServer, field, QStringLiteral("blocked"));
                }
            }
        } else if (baseBlocked) {
            // Lifted in the database.
            if (send(field)) {
                line(hadPending ? SyncLineKind::Pending : SyncLineKind::ToServer, field,
                     hadPending ? kSentAgain : QStringLiteral("block lifted"));
            }
        } else if (!known) {
            conflict(field, QStringLiteral("blocked on the server, not in the database"));
        } else {
            take(field);
            line(SyncLineKind::FromServer, field, QStringLiteral("blocked in the game"));
        }
    }

    // The database's status: jail and block as merged, and Active for an
    // account that was Inactive while the server has it.
    void settleStatus()
    {
        const std::optional<qint64>& stored = m_account.status;
        qint64 status = stored.value_or(0);
        if ((m_plan.take & fieldBit(SyncField::Jailed)) != 0) {
            status = m_server.jailed ? status | AccountStatus::Jailed
                                     : status & ~qint64(AccountStatus::Jailed);
        }
        if ((m_plan.take & fieldBit(SyncField::Blocked)) != 0) {
            if (m_server.blocked) {
                status |= AccountStatus::Blocked;
            } else if ((status & AccountStatus::Frozen) != 0) {
                status = (status & ~qint64(AccountStatus::Blocked | AccountStatus::Frozen)) |
                         AccountStatus::Active;
            } else {
                status &= ~qint64(AccountStatus::Blocked);
            }
        }
        if (!stored || *stored == AccountStatus::Inactive) {
            status |= AccountStatus::Active;
            line(SyncLineKind::FromServer, std::nullopt,
                 QStringLiteral("Active: the server has the account"));
        } else if (m_account.status != m_sides.database->status) {
            // Back from the Inactive the sync marked it with, with the status
            // it had before.
            if ((status & AccountStatus::Frozen) == 0) {
                status |= AccountStatus::Active;
            }
            line(SyncLineKind::FromServer, std::nullopt,
                 QStringLiteral("back on the server: its status is as before it went"));
        }
        const std::optional<qint64>& current = m_sides.database->status;
        if (!current || status != *current) {
            m_plan.status = status;
        }
        m_plan.state.heldStatus = -1;
    }

    const AccountSides& m_sides;
    const DatabaseAccount& m_account; // the database's side, its held status restored
    Prefer m_prefer;
    AccountPlan& m_plan;
    const SyncValues& m_db;
    const SyncValues& m_server;
    SyncValues m_now; // the database's values once the taken ones are written
    bool m_passwordRefused = false;
    bool m_playLost = false;
};

void planDatabaseOnly(const AccountSides& sides, Prefer prefer, AccountPlan& plan)
{
    const DatabaseAccount& db = *sides.database;
    const auto lineFor = [&](SyncLineKind kind, std::optional<SyncField> field,
                             const QString& detail) {
        plan.lines.push_back({kind, db.name, field, detail});
    };
    if (db.status && *db.status == AccountStatus::Inactive) {
        // Inactive accounts are those the server does not have. The state of
        // one the sync marked so is kept for its return.
        if (sides.state && sides.state->heldStatus < 0) {
            plan.stateChange = AccountPlan::StateChange::Delete;
        }
        return;
    }
    if (sides.state && sides.state->onServer) {
        plan.status = AccountStatus::Inactive;
        plan.gone = true;
        lineFor(SyncLineKind::Gone, std::nullopt,
                QStringLiteral("the server no longer has the account; marked Inactive"));
        plan.state.onServer = false;
        plan.state.pending = 0;
        plan.state.heldStatus = db.status.value_or(AccountStatus::Active);
        plan.stateChange = AccountPlan::StateChange::Write;
        return;
    }
    if (!sides.state && sides.firstSync && prefer == Prefer::Server) {
        plan.status = AccountStatus::Inactive;
        lineFor(SyncLineKind::Conflict, std::nullopt,
                QStringLiteral("only the database has the account; marked Inactive"));
        return;
    }
    if (sides.state && sides.state->pending != 0 && sides.waitingFields != 0 &&
        sameValue(SyncField::Password, sides.state->sent, *sides.waiting) &&
        sameValue(SyncField::Password, db.values, sides.state->sent) &&
        sameValue(SyncField::Plevel, db.values, sides.state->sent)) {
        // Its section is still waiting for the server's next save.
        lineFor(SyncLineKind::Pending, std::nullopt, kWaiting);
        return;
    }
    if (const auto refusal = serverPasswordRefusal(db.values.password)) {
        lineFor(SyncLineKind::Refused, SyncField::Password,
                *refusal + QStringLiteral("; the account was not sent"));
        return;
    }
    // A level no server holds stays in the database alone: the account goes
    // without it, and the server gives it its own default.
    SyncFieldSet unsent = 0;
    if (const auto refusal = serverLevelRefusal(db.values.plevel)) {
        lineFor(SyncLineKind::Refused, SyncField::Plevel,
                *refusal + QStringLiteral("; the account was sent without it"));
        unsent = fieldBit(SyncField::Plevel);
    }
    // A new account takes its play values along; the server keeps them as
    // the last sync's, so that the next sync has nothing to take back.
    constexpr SyncFieldSet play = kAllFields & ~kSentFields;
    plan.whole = true;
    plan.send = kAllFields & ~unsent;
    plan.sectionValues = db.values;
    if (sides.state && sides.waitingFields != 0) {
        // A section of the sync's own for the account still waits: a server
        // that takes it and loses this one holds its values, which are no
        // change of the game's.
        for (int f = 0; f < kSentFieldCount; ++f) {
            const SyncFieldSet bit = fieldBit(SyncField(f));
            if ((sides.state->pending & bit) != 0 && (sides.state->known & bit) == 0) {
                copySyncField(SyncField(f), plan.state.base, sides.state->sent);
                plan.state.known |= bit;
            }
        }
    }
    if (unsent != 0) {
        // The server makes the account a Player (a full file leaves PLEVEL
        // out for one): no change of the game's that the database would take.
        plan.state.known |= unsent;
        plan.state.base.plevel = 1;
    }
    plan.state.pending = kSentFields & ~unsent;
    plan.state.sent = db.values;
    plan.state.known |= play;
    for (int f = kSentFieldCount; f < kSyncFieldCount; ++f) {
        copySyncField(SyncField(f), plan.state.base, db.values);
    }
    const bool returning = sides.state && sides.state->heldStatus >= 0;
    plan.state.heldStatus = -1;
    plan.stateChange = AccountPlan::StateChange::Write;
    if (returning) {
        lineFor(SyncLineKind::New, std::nullopt,
                QStringLiteral("to the server, which no longer had it"));
    } else if (sides.state) {
        lineFor(SyncLineKind::Pending, std::nullopt, kSentAgain);
    } else if (sides.firstSync) {
        lineFor(SyncLineKind::Conflict, std::nullopt,
                QStringLiteral("only the database has the account; it goes to the server"));
    } else {
        lineFor(SyncLineKind::New, std::nullopt, QStringLiteral("to the server"));
    }
}

void planServerOnly(const AccountSides& sides, AccountPlan& plan)
{
    if (sides.state) {
        plan.lines.push_back(
            {SyncLineKind::Gone, sides.serverName, std::nullopt,
             QStringLiteral("deleted in the database, but the server still has it: delete it in "
                            "the game with \".ACCOUNT %1 DELETE\"")
                 .arg(sides.serverName)});
        return;
    }
    const SyncValues& server = *sides.server;
    if (const auto refusal = serverPasswordRefusal(server.password)) {
        plan.lines.push_back(
            {SyncLineKind::Refused, sides.serverName, SyncField::Password,
             QStringLiteral("the account is not taken into the database: ") + *refusal});
        return;
    }
    plan.create = true;
    plan.take = kAllFields;
    plan.status = AccountStatus::Active | (server.jailed ? AccountStatus::Jailed : 0) |
                  (server.blocked ? AccountStatus::Blocked : 0);
    plan.state.key = nameKey(sides.serverName);
    plan.state.onServer = sides.saved != nullptr;
    plan.state.known = kAllFields;
    plan.state.base = server;
    if (sides.saved) {
        // Values of other programs' sections still waiting are on their way,
        // as an existing account's taken values are.
        for (int f = 0; f < kSentFieldCount; ++f) {
            const SyncField field = SyncField(f);
            if (!sameValue(field, *sides.saved, server)) {
                holdTaken(plan.state, field, server, *sides.saved);
            }
        }
    }
    plan.stateChange = AccountPlan::StateChange::Write;
    plan.lines.push_back(
        {SyncLineKind::New, sides.serverName, std::nullopt, QStringLiteral("from the server")});
}

} // namespace

const char* syncLineWord(SyncLineKind kind)
{
    switch (kind) {
    case SyncLineKind::ToServer:
        return "to-server";
    case SyncLineKind::FromServer:
        return "from-server";
    case SyncLineKind::New:
        return "new";
    case SyncLineKind::Conflict:
        return "conflict";
    case SyncLineKind::Pending:
        return "pending";
    case SyncLineKind::Gone:
        return "gone";
    case SyncLineKind::Refused:
        break;
    }
    return "refused";
}

QString syncLineText(const SyncLine& line)
{
    QString text = QLatin1String(syncLineWord(line.kind)) + u' ' + line.account;
    if (line.field) {
        text += u' ' + QLatin1String(syncFieldName(*line.field));
    }
    return text + QStringLiteral(": ") + line.detail;
}

AccountPlan planAccount(const AccountSides& sides, Prefer prefer)
{
    AccountPlan plan;
    if (sides.state) {
        plan.state = *sides.state;
    }
    if (sides.database) {
        plan.state.accountId = sides.database->id;
        plan.state.key = nameKey(sides.database->name);
    }
    if (sides.database && sides.server) {
        // An account the sync marked Inactive when the server lost it comes
        // back with the status it had then, not as the staff's Inactive.
        DatabaseAccount database = *sides.database;
        if (sides.state && sides.state->heldStatus >= 0 && database.status &&
            *database.status == AccountStatus::Inactive) {
            database.status = sides.state->heldStatus;
            database.values.jailed = (*database.status & AccountStatus::Jailed) != 0;
            database.values.blocked =
                (*database.status & (AccountStatus::Blocked | AccountStatus::Frozen)) != 0;
            // The server's account is a new one: its level, jail and block are
            // no game master's change, and the staff's go to it again. A new
            // password on it is its new owner's, and is taken.
            for (const SyncField field :
                 {SyncField::Plevel, SyncField::Jailed, SyncField::Blocked}) {
                plan.state.known |= fieldBit(field);
                copySyncField(field, plan.state.base, *sides.server);
            }
            plan.state.pending = 0;
        }
        Merger(sides, database, prefer, plan).run();
        if (!sides.state || plan.state != *sides.state) {
            plan.stateChange = AccountPlan::StateChange::Write;
        }
    } else if (sides.database) {
        planDatabaseOnly(sides, prefer, plan);
    } else if (sides.server) {
        planServerOnly(sides, plan);
    }
    return plan;
}

} // namespace brackwen
