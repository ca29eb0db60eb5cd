// A seeded random sequence of world saves, restarts, sessions, game master
// commands, registration pages, staff edits and syncs, run against a database
// and the stand-in server and checked against a reference of what each side
// must hold.
#include "SyncSequence.h"

#include "exchange/ExchangeError.h"
#include "model/AccountStatus.h"
#include "support/ExchangeTestFiles.h"
#include "support/SyncTestBed.h"

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QMap>
#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <map>
#include <set>
#include <sys/stat.h>

namespace brackwen::test {

namespace {

// Ties a step kind to the name that stepKindName and stepKindNamed use, and to its weight in
// makeSequence's draw.
struct KindEntry
{
    StepKind kind;
    const char* name;
    // Relative weight: with every kind allowed the weights sum to 89, so a sync is drawn about 14
    // times in 89.
    int weight;
};

// How often each kind of step is drawn.
constexpr KindEntry kKinds[] = {
    {StepKind::Sync, "sync", 14},
    {StepKind::DryRun, "dry-run", 3},
    {StepKind::KilledSync, "killed-sync", 5},
    {StepKind::RegisterDuringSync, "register-during-sync", 2},
    {StepKind::Save, "save", 8},
    {StepKind::SplitSave, "split-save", 4},
    {StepKind::Restart, "restart", 2},
    {StepKind::BreakFullFile, "break-full-file", 1},
    {StepKind::Settle, "settle", 2},
    {StepKind::Play, "play", 10},
    {StepKind::GmBlock, "gm-block", 4},
    {StepKind::GmJail, "gm-jail", 2},
    {StepKind::GmPlevel, "gm-plevel", 2},
    {StepKind::GmPassword, "gm-password", 2},
    {StepKind::GmDelete, "gm-delete", 1},
    {StepKind::GmAdd, "gm-add", 2},
    {StepKind::Register, "register", 3},
    {StepKind::RegisterPassword, "register-password", 3},
    {StepKind::StaffPassword, "staff-password", 4},
    {StepKind::StaffPlevel, "staff-plevel", 4},
    {StepKind::StaffJail, "staff-jail", 2},
    {StepKind::StaffBlock, "staff-block", 4},
    {StepKind::StaffAdd, "staff-add", 2},
    {StepKind::StaffDelete, "staff-delete", 1},
    {StepKind::StaffRename, "staff-rename", 2},
};

// SplitMix64: the same numbers from a seed on every machine.
class Draws
{
public:
    // The same seed gives the same draws, so a failing run can be replayed from its seed alone.
    explicit Draws(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // A draw in [0, count), taken by remainder; count must not be zero, since a remainder by zero
    // is undefined.
    std::uint32_t below(std::uint32_t count) { return std::uint32_t(next() % count); }
    // The upper 32 bits of the next 64-bit draw.
    std::uint32_t word() { return std::uint32_t(next() >> 32); }

private:
    std::uint64_t m_state;
};

// The staff values both sides keep, each as text: the password, the level
// as a number, jail and block as "1" or "0".
enum Field
{
    kPassword,
    kPlevel,
    kJailed,
    kBlocked
};
// Must match the enum's four entries and kFieldNames, which are indexed by the same Field values.
constexpr int kFields = 4;
const char* const kFieldNames[kFields] = {"password", "plevel", "jail", "block"};
using Staff = std::array<QString, kFields>;

// Indexed by level 0 to 7. checkSections requires a PLEVEL line to carry the name at the
// database's level, so level 4 must be sent as GM.
const QStringList kLevelNames = {QStringLiteral("Guest"),   QStringLiteral("Player"),
                                 QStringLiteral("Counsel"), QStringLiteral("Seer"),
                                 QStringLiteral("GM"),      QStringLiteral("Dev"),
                                 QStringLiteral("Admin"),   QStringLiteral("Owner")};

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// The server's staff values, in the same text form as staffOfRow gives, so the two compare
// directly.
Staff staffOf(const SphereServer::Account& account)
{
    return {account.password, QString::number(account.plevel), flag(account.jailed),
            flag(account.blocked)};
}

qint64 statusOf(const QVariantMap& row)
{
    return row.value(QStringLiteral("ustatus")).toLongLong();
}

// Blocked or Frozen in the status both count as a block, since the server has a single block flag;
// Active|Blocked|Frozen and Active|Blocked both read as "1".
Staff staffOfRow(const QVariantMap& row)
{
    const qint64 status = statusOf(row);
    return {row.value(QStringLiteral("Password")).toString(),
            QString::number(row.value(QStringLiteral("plevel")).toLongLong()),
            flag((status & AccountStatus::Jailed) != 0),
            flag((status & (AccountStatus::Blocked | AccountStatus::Frozen)) != 0)};
}

// Only levels 0 to 7 are ones a server holds; a staff edit to 8 or 255 stays in the database
// alone.
bool plainLevel(const QString& plevel)
{
    const int level = plevel.toInt();
    return level >= 0 && level <= 7;
}

// The play values, as text, "" for none.
struct Play
{
    // Total play time in minutes.
    qint64 total = 0;
    QString date;
    QString ip;
    QString lang;
};

// The date is written in the form playOfRow cuts the database's date to, and an invalid date
// becomes "", so the two compare as text.
Play playOf(const SphereServer::Account& account)
{
    return {account.totalConnectTime,
            account.lastConnectDate.isValid()
                ? account.lastConnectDate.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                : QString(),
            account.lastIP, account.lang};
}

Play playOfRow(const QVariantMap& row)
{
    // A date read as text may carry a T between day and time, and more than seconds. Replacing the
    // T and keeping 19 characters leaves "yyyy-MM-dd HH:mm:ss".
    QString date = row.value(QStringLiteral("LastConnectDate")).toString();
    date.replace(u'T', u' ');
    date.truncate(19);
    if (date.startsWith(QStringLiteral("1899-12-30"))) {
        date.clear(); // the day 0 that stands for no date
    }
    QString ip = row.value(QStringLiteral("LastIP")).toString();
    QString lang = row.value(QStringLiteral("Lang")).toString();
    // "0" in the address or language column is read as none, matching playOf's empty text.
    return {row.value(QStringLiteral("TotalConnectTime")).toLongLong(), date,
            ip == u"0" ? QString() : ip, lang == u"0" ? QString() : lang};
}

// Names are matched without regard to case everywhere, so maps of accounts are keyed by the
// lower-case name.
QString key(const QString& name)
{
    return name.toLower();
}

// One section of a changes file: its header's name, its text as it stands,
// its keys (upper case) and values.
struct Section
{
    // As the header writes it, in whatever case the writer used.
    QString name;
    // The raw lines, each keeping its '\r' if it had one, so a section can be matched byte for
    // byte against an earlier file.
    QByteArray text;
    QMap<QString, QString> keys;
};

// Splits on '\n' alone. With CRLF ends the '\r' stays in the section's text and is removed only
// from the trimmed content used for keys.
std::vector<Section> sectionsOf(const QByteArray& file)
{
    std::vector<Section> sections;
    for (const QByteArray& line : file.split('\n')) {
        QByteArray content = line;
        // Anything after // is a comment and takes no part in a key or a header.
        const qsizetype comment = content.indexOf("//");
        if (comment >= 0) {
            content.truncate(comment);
        }
        content = content.trimmed();
        // Blank lines belong to no section, not even to its text.
        if (content.isEmpty()) {
            continue;
        }
        if (content.startsWith('[')) {
            Section& section = sections.emplace_back();
            const qsizetype end = content.indexOf(']');
            // Without a closing bracket, the name runs to the end of the line.
            section.name = QString::fromLatin1(content.mid(1, end < 0 ? -1 : end - 1));
            section.text = line + '\n';
            continue;
        }
        // Lines before the first header, such as a file's heading comment, are ignored.
        if (sections.empty()) {
            continue;
        }
        Section& section = sections.back();
        section.text += line + '\n';
        const qsizetype equals = content.indexOf('=');
        // Keys are trimmed and upper-cased, so "password = x" and "PASSWORD=x" give the same key.
        section.keys.insert(QString::fromLatin1(content.left(equals)).trimmed().toUpper(),
                            equals < 0 ? QString()
                                       : QString::fromLatin1(content.mid(equals + 1)).trimmed());
    }
    return sections;
}

// 28 parts; freshName joins two of them and a counter.
const char* const kNameParts[] = {
    "ar", "bel", "cor", "dun", "el",  "fin", "gar", "hal", "is",  "jor", "kel", "lun", "mor", "nim",
    "or", "pel", "ros", "syl", "tor", "ul",  "vin", "wen", "yar", "zed", "ka",  "mi",  "so",  "te"};

QString password(std::uint32_t draw)
{
    // The draw below 2000000000 in base 36, after a "p", so the password is never empty: a draw of
    // 35 gives "pz".
    return QStringLiteral("p") + QString::number(draw % 2000000000U, 36);
}

const char* syncStepName(SyncStep step)
{
    // In the order of SyncStep's values; runStep takes a draw modulo 5 to pick one of them.
    static const char* const names[] = {"ServerRead", "FirstRange", "DatabaseWritten", "Committed",
                                        "ChangesWritten"};
    return names[int(step)];
}

Prefer preferOf(std::uint32_t draw)
{
    // About 15 syncs in 100 prefer the server: a draw of 1234 leaves 34 and prefers the database.
    return draw % 100 < 15 ? Prefer::Server : Prefer::Database;
}

const char* preferName(Prefer prefer)
{
    return prefer == Prefer::Server ? "server" : "database";
}

// Thrown from a sync's hook to stop the sync at a chosen step, as if its process were killed;
// syncOnce catches it.
struct Killed
{
};

// A rule broken: ends the run.
struct Violation
{
    QString check;
    QString message;
};

// A game's change of a staff value that a sync can see: one a save showed,
// or a registration page's section waiting in the changes file.
struct GameChange
{
    QString value;
    // The index in m_registrations of the page's section that made the change, or -1 for a change
    // a save showed.
    int registration = -1;
    bool waiting = false; // a section not applied yet, which a reader sees on top of the full file
};

// The reference's account: one account as both sides should know it, from
// its making to its end. Names are never used twice, so a name is an account.
//
// For each staff value it keeps what the database must hold now (the staff's
// edits, and what each completed sync settled), the value last agreed (the
// last one a completed sync saw the full file show, with the database
// holding it too), the game's changes a sync can see since the last completed
// sync, and a game master's change still only in the server's memory.
struct Ident
{
    // Unique over the run, so it stands for the account; compared without regard to case.
    QString name;
    enum class Db
    {
        None,     // not in the database yet
        Active,   // in the database, not Inactive
        Deleted,  // deleted or renamed by the staff
        Inactive, // marked Inactive: the server deleted it
    } db = Db::None;
    // What the database must hold now, as text per Field.
    Staff values;
    // Meaningful only where known is set.
    Staff agreed;
    // Whether agreed holds a value at all; an account made by a section alone has no agreed
    // password (see takeSync).
    std::array<bool, kFields> known{};
    // The database's value came from the game (a section still waiting, or
    // a conflict the server's side settled) and no full file showed it yet.
    std::array<bool, kFields> fromGame{};
    // The value the last completed sync left on its way to the server: the
    // full file did not show it then.
    std::array<std::optional<QString>, kFields> sent;
    // Game changes a sync can see; takeSync takes the last readable one and drops those it read.
    std::array<std::vector<GameChange>, kFields> game;
    // A game master's change that no save has written yet; saveStepWrite turns it into a game
    // change, and a restart loses it.
    std::array<std::optional<QString>, kFields> memory;
    // Whether the server's memory holds the account now, as reconcileMemory last found.
    bool inMemory = false;
    bool deletePending = false; // a game master's DELETE no save has shown yet
    bool deleteSaved = false;   // ... that a save showed
    bool seen = false;          // a completed sync read it in the full file
    bool blockShown = false;    // ... and the block in it
    bool blockSection = false;  // a save since read a BLOCK line of the sync's for it
    bool loose = false;         // made again by a section after a delete: values not followed
    bool renamed = false;       // made by a rename in the database
    bool renamedAway = false;   // its name was renamed in the database
    bool dead = false;          // nowhere, for good: an unsaved ADD a restart lost
    int registration = -1;      // the registration page's section that makes it
};

struct Registration
{
    // Index in m_idents of the account the section names.
    int ident = -1;
    // True when the section makes a new account, false when it sets the password of an account
    // that exists.
    bool creates = false;
    // The exact bytes appended; checkRegistrations looks for them verbatim in the changes file.
    QByteArray text;
    // Still in the changes file; saveStepEmpty clears it.
    bool inFile = true;
    bool applied = false;  // a save's first step (or a start) read it
    bool consumed = false; // a completed sync read it
    bool unread = false;   // appended while a sync ran, after its last reading
};

// Which file a path names: its device and inode, or nothing when missing.
std::optional<std::pair<quint64, quint64>> fileIdentity(const QString& path)
{
    struct stat info = {};
    // A missing file has no identity; afterSync compares identities only when the file existed
    // before the sync.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return std::nullopt;
    }
    return std::pair<quint64, quint64>(quint64(info.st_dev), quint64(info.st_ino));
}

// What a sync may change, taken before and after it: the database's table as text, the changes
// file's bytes, and which file the changes path named.
struct Snapshot
{
    QString table;
    QByteArray changes;
    std::optional<std::pair<quint64, quint64>> changesFile;
};

// One run of a sequence. It holds a fresh test bed with its database and server, and beside them a
// reference (m_idents and m_registrations) that every action updates. Each sync is then checked
// against what the rules say both sides must hold.
class Run
{
public:
    // ignored lists the check names that violation() lets pass, so a run can go on past a known
    // failure.
    Run(std::uint64_t seed, QStringList ignored) : m_seed(seed), m_ignored(std::move(ignored)) {}

    std::optional<SequenceFailure> run(const std::vector<Step>& steps,
                                       const std::optional<std::vector<int>>& keep);

private:
    SphereServer& server() { return m_bed.server(); }

    void violation(const QString& check, const QString& message)
    {
        // An ignored check is dropped silently, and the caller goes on as if the rule held.
        if (!m_ignored.contains(check)) {
            throw Violation{check, message};
        }
    }
    void trace(const QString& line)
    {
        // Each trace line starts with where the run is: "set-up" while m_step is -1, the step
        // index, or "end" during the final settling.
        m_trace << QStringLiteral("%1 %2")
                       .arg(m_atEnd      ? QStringLiteral("end")
                            : m_step < 0 ? QStringLiteral("set-up")
                                         : QString::number(m_step))
                       .arg(line);
    }

    QString freshName(std::uint32_t draw);
    Ident* find(const QString& name);
    int addIdent(const QString& name);
    std::vector<int> where(const std::function<bool(const Ident&)>& test) const;
    int choose(const std::vector<int>& candidates, std::uint32_t pick) const;
    QString describe(const Ident& ident, int field = -1) const;

    void setUp();
    void runStep(const Step& step);

    // The server and the reference beside it.
    void saveStepApply();
    void saveStepWrite();
    void saveStepEmpty();
    void save();
    void restart();
    void reconcileMemory(bool atStart);
    void command(Ident& ident, const QString& verb, const QString& argument);
    void gmAdd(const QString& name, const QString& pw);
    int registerAccount(std::uint32_t a, std::uint32_t b);
    void registerPassword(Ident& ident, std::uint32_t a, std::uint32_t b);
    void forgetRegistration(int index);

    // The database.
    void editStatus(Ident& ident, qint64 status);

    // Syncs.
    Snapshot snapshot()
    {
        return {m_bed.table(), m_bed.changes(), fileIdentity(server().changesPath())};
    }
    enum class Outcome
    {
        Completed,
        Killed,
        Refused
    };
    Outcome syncOnce(Prefer prefer, bool dryRun, const std::function<void(SyncStep)>& hook,
                     SyncResult* result = nullptr);
    void plainSync(Prefer prefer);
    void dryRun(Prefer prefer);
    void killedSync(Prefer prefer, SyncStep at);
    void registerDuringSync(SyncStep at, std::uint32_t a, std::uint32_t b);
    void afterSync(const Snapshot& before, Prefer prefer,
                   const std::vector<SphereServer::Account>& view);
    void takeSync(Prefer prefer, const std::vector<SphereServer::Account>& view);
    void confirm(Ident& ident);
    void settle();

    // Checks.
    void checkSections(const QByteArray& before, const QByteArray& after,
                       const std::vector<QVariantMap>& rows);
    void checkRegistrations(const QByteArray& changes);
    void checkDatabase(const std::vector<QVariantMap>& rows);
    void checkServer(bool lastSyncWrote);
    void checkPasswords(const QString& when);

    std::uint64_t m_seed;
    QStringList m_ignored;
    SyncTestBed m_bed;
    std::vector<Ident> m_idents;
    std::vector<Registration> m_registrations;
    std::map<QString, SphereServer::Account> m_full; // the full file as the last save wrote it
    std::map<qint64, qint64> m_playTime;             // the database's play time of each ID
    QString m_broken;                                // how the full file is broken, or empty
    QByteArray m_appendedDuringSync;                 // by a registration page while a sync ran
    // Grows with each name made, so every freshName is new even when two draws match.
    int m_names = 0;
    // -1 while setUp runs.
    int m_step = -1;
    bool m_atEnd = false;
    QStringList m_trace;
};

QString Run::freshName(std::uint32_t draw)
{
    // Two parts from the draw, then the counter. A draw of 29 with 28 parts gives parts 1 and 1,
    // "belbel"; 29 >> 20 is 0, whose remainder by 3 is 0, so the first letter is upper case:
    // "Belbel" followed by the counter.
    const std::size_t parts = std::size(kNameParts);
    QString name = QLatin1String(kNameParts[draw % parts]) +
                   QLatin1String(kNameParts[(draw / parts) % parts]) + QString::number(++m_names);
    // Some names start upper case so that matching without case is exercised.
    if ((draw >> 20) % 3 == 0) {
        name[0] = name[0].toUpper();
    }
    return name;
}

Ident* Run::find(const QString& name)
{
    // Dead accounts are skipped, so a name lost with the server's memory no longer matches.
    for (Ident& ident : m_idents) {
        if (!ident.dead && ident.name.compare(name, Qt::CaseInsensitive) == 0) {
            return &ident;
        }
    }
    return nullptr;
}

int Run::addIdent(const QString& name)
{
    // emplace_back may move every Ident, so callers fetch references by index again after this
    // call.
    Ident& ident = m_idents.emplace_back();
    ident.name = name;
    return int(m_idents.size()) - 1;
}

std::vector<int> Run::where(const std::function<bool(const Ident&)>& test) const
{
    std::vector<int> found;
    for (std::size_t i = 0; i < m_idents.size(); ++i) {
        // Returns indexes, not pointers, since adding an Ident may move the vector's elements.
        if (!m_idents[i].dead && test(m_idents[i])) {
            found.push_back(int(i));
        }
    }
    return found;
}

int Run::choose(const std::vector<int>& candidates, std::uint32_t pick) const
{
    // -1 when there is nothing to choose; otherwise the draw picks by remainder: 3 candidates and
    // a pick of 7 give the second.
    return candidates.empty() ? -1 : candidates[pick % candidates.size()];
}

QString Run::describe(const Ident& ident, int field) const
{
    // One part per field, or only the given field when it is not -1. An agreed value not known
    // shows as "?", and a page's game change is marked "(page)".
    QStringList parts;
    for (int f = 0; f < kFields; ++f) {
        if (field >= 0 && f != field) {
            continue;
        }
        QStringList games;
        for (const GameChange& change : ident.game[f]) {
            games << change.value +
                         (change.registration >= 0 ? QStringLiteral(" (page)") : QString());
        }
        parts << QStringLiteral("%1: database %2, agreed %3%4%5")
                     .arg(QLatin1String(kFieldNames[f]), ident.values[f],
                          ident.known[f] ? ident.agreed[f] : QStringLiteral("?"),
                          games.isEmpty() ? QString()
                                          : QStringLiteral(", game ") + games.join(u','),
                          ident.memory[f] ? QStringLiteral(", in memory ") + *ident.memory[f]
                                          : QString());
    }
    return QStringLiteral("[%1] %2").arg(ident.name, parts.join(QStringLiteral("; ")));
}

// --- The server -------------------------------------------------------------

void Run::saveStepApply()
{
    // Follows the save's first step. The staff values before and after the server applies the
    // changes file tell which game master changes a section overwrote.
    std::map<QString, Staff> before;
    for (const SphereServer::Account& account : server().accounts()) {
        before[key(account.name)] = staffOf(account);
    }
    // Notes the accounts whose block this save takes from a section; takeSync must not count such
    // a block as one that survived.
    for (const Section& section : sectionsOf(m_bed.changes())) {
        Ident* ident = find(section.name);
        if (ident && section.keys.contains(QStringLiteral("BLOCK"))) {
            ident->blockSection = true;
        }
    }
    server().saveStepApplyChanges();
    // This step reads every section still in the file, the pages' sections too.
    for (Registration& registration : m_registrations) {
        if (registration.inFile) {
            registration.applied = true;
        }
    }
    for (Ident& ident : m_idents) {
        for (auto& changes : ident.game) {
            for (GameChange& change : changes) {
                // A page's change stops waiting once the save applied its section; from then on
                // the full file carries it.
                change.waiting = change.waiting && change.registration >= 0 &&
                                 !m_registrations[std::size_t(change.registration)].applied;
            }
        }
    }
    // A game master's change that a section set anew is undone by the
    // server's own order: the section, read at the save, wins.
    for (const SphereServer::Account& account : server().accounts()) {
        Ident* ident = find(account.name);
        const auto was = before.find(key(account.name));
        if (!ident || was == before.end()) {
            continue;
        }
        const Staff now = staffOf(account);
        // A value the section changed is now the section's, so the game master's change in memory
        // is dropped.
        for (int f = 0; f < kFields; ++f) {
            if (now[f] != was->second[f]) {
                ident->memory[f].reset();
            }
        }
    }
    // Sections may make accounts again, so the reference's picture of the server's memory is
    // brought up to date.
    reconcileMemory(false);
    checkPasswords(QStringLiteral("a save read the changes file"));
}

void Run::saveStepWrite()
{
    // Follows the save's second step. The server writes a full file of its own, so any broken file
    // is gone, and m_full is taken anew from memory.
    server().saveStepWriteFull();
    m_broken.clear();
    m_full.clear();
    for (const SphereServer::Account& account : server().accounts()) {
        m_full[key(account.name)] = account;
    }
    for (Ident& ident : m_idents) {
        if (ident.dead) {
            continue;
        }
        const auto account = server().account(ident.name);
        for (int f = 0; f < kFields; ++f) {
            // A game master's change now shows in the full file, so it becomes a game change a
            // sync can see, with the value the server holds.
            if (ident.memory[f] && account) {
                ident.game[f].push_back({staffOf(*account)[f]});
            }
            ident.memory[f].reset();
        }
        // The save has written this delete: the full file no longer has the account.
        if (ident.deletePending && !ident.inMemory) {
            ident.deletePending = false;
            ident.deleteSaved = true;
        }
    }
}

void Run::saveStepEmpty()
{
    // Follows the save's third step: every section leaves the file, and a page's section that was
    // neither applied nor read by a sync is lost with it.
    server().saveStepEmptyChanges();
    for (std::size_t i = 0; i < m_registrations.size(); ++i) {
        Registration& registration = m_registrations[i];
        if (!registration.inFile) {
            continue;
        }
        registration.inFile = false;
        if (!registration.applied && !registration.consumed) {
            // Appended during the save and emptied by it before anything
            // read it: the server's own loss, which no program can see.
            forgetRegistration(int(i));
        }
    }
}

// Drops the game changes a lost page's section made. If the section was to make an account the
// database does not hold yet, that account is gone for good.
void Run::forgetRegistration(int index)
{
    const Registration& registration = m_registrations[std::size_t(index)];
    Ident& ident = m_idents[std::size_t(registration.ident)];
    for (auto& changes : ident.game) {
        std::erase_if(changes,
                      [index](const GameChange& change) { return change.registration == index; });
    }
    if (registration.creates && ident.db == Ident::Db::None) {
        ident.dead = true;
    }
}

// The three steps in the server's order: read the changes file, write the full file, empty the
// changes file.
void Run::save()
{
    saveStepApply();
    saveStepWrite();
    saveStepEmpty();
}

void Run::restart()
{
    // The server reads the full file and applies the changes file, which is why the sections are
    // marked applied below.
    server().start();
    for (Ident& ident : m_idents) {
        // Changes only in memory are gone with it.
        for (auto& change : ident.memory) {
            change.reset();
        }
    }
    for (Registration& registration : m_registrations) {
        if (registration.inFile) {
            registration.applied = true;
        }
    }
    // atStart lets reconcileMemory tell a game master's unsaved ADD, lost with memory, from an
    // account that vanished.
    reconcileMemory(true);
    checkPasswords(QStringLiteral("a restart read the files"));
}

void Run::reconcileMemory(bool atStart)
{
    std::set<QString> present;
    // Every account the server holds must be one the run made; those newly back in memory are
    // marked as such.
    for (const SphereServer::Account& account : server().accounts()) {
        present.insert(key(account.name));
        Ident* ident = find(account.name);
        if (!ident) {
            violation(
                QStringLiteral("server-unknown-account"),
                QStringLiteral("the server holds %1, an account nobody made").arg(account.name));
            continue;
        }
        if (ident->inMemory) {
            continue;
        }
        // At a restart, a pending delete that no save wrote is undone by loading the full file,
        // which still has the account, so its values are followed again.
        const bool restored = atStart && ident->deletePending && m_full.count(key(ident->name)) > 0;
        if (!restored &&
            (ident->deletePending || ident->deleteSaved || ident->db == Ident::Db::Inactive)) {
            // A waiting section made a deleted account again, with only its
            // own keys: from here on only its being there is followed.
            ident->loose = true;
        }
        ident->inMemory = true;
        ident->deletePending = false;
        ident->deleteSaved = false;
    }
    for (Ident& ident : m_idents) {
        // Accounts the reference thinks are in memory but the server lacks.
        if (ident.dead || !ident.inMemory || present.count(key(ident.name)) > 0) {
            continue;
        }
        ident.inMemory = false;
        if (atStart && ident.db == Ident::Db::None) {
            ident.dead = true; // added by a game master, never saved, lost with the memory
        } else {
            violation(QStringLiteral("server-lost-account"),
                      QStringLiteral("the server no longer holds %1").arg(ident.name));
        }
    }
}

void Run::command(Ident& ident, const QString& verb, const QString& argument)
{
    // With an empty argument, as for DELETE, trimming drops the trailing space.
    const QString text = QStringLiteral(".ACCOUNT %1 %2 %3").arg(ident.name, verb, argument);
    trace(QStringLiteral("game master: ") + text.trimmed());
    server().command(text.trimmed());
    if (verb == u"DELETE") {
        ident.inMemory = false;
        ident.deletePending = true;
        for (auto& change : ident.memory) {
            change.reset();
        }
        return;
    }
    if (verb == u"BLOCK") {
        return; // the game's blocks are read from the full file when a sync runs
    }
    // Reads back the value the server now holds, e.g. "3" after PLEVEL 3. Any verb other than
    // PASSWORD and PLEVEL is taken as JAIL.
    const std::optional<SphereServer::Account> account = server().account(ident.name);
    const int field = verb == u"PASSWORD" ? kPassword : verb == u"PLEVEL" ? kPlevel : kJailed;
    ident.memory[field] = staffOf(*account)[field];
}

void Run::gmAdd(const QString& name, const QString& pw)
{
    const QString text = QStringLiteral(".ACCOUNT ADD %1 %2").arg(name, pw);
    trace(QStringLiteral("game master: ") + text);
    server().command(text);
    // Only in memory until a save writes it; db stays None.
    m_idents[std::size_t(addIdent(name))].inMemory = true;
}

int Run::registerAccount(std::uint32_t a, std::uint32_t b)
{
    // a ^ b feeds the name. An even b gives CRLF ends, and a b divisible by 3 adds an email tag,
    // so b = 6 gives both.
    const QString name = freshName(a ^ b);
    const QByteArray end = b % 2 == 0 ? "\r\n" : "\n";
    QByteArray text =
        '[' + name.toLatin1() + ']' + end + "PASSWORD=" + password(a).toLatin1() + end;
    if (b % 3 == 0) {
        text += "TAG.EMAIL=" + name.toLatin1() + "@example.org" + end;
    }
    const int ident = addIdent(name);
    Registration& registration = m_registrations.emplace_back();
    registration.ident = ident;
    registration.creates = true;
    registration.text = text;
    // Lets takeSync make the account from this section alone when a sync reads the section before
    // any save.
    m_idents[std::size_t(ident)].registration = int(m_registrations.size()) - 1;
    trace(QStringLiteral("registration page: new account %1").arg(name));
    server().appendToChanges(text);
    // Returns the registration's index, which registerDuringSync needs.
    return int(m_registrations.size()) - 1;
}

void Run::registerPassword(Ident& ident, std::uint32_t a, std::uint32_t b)
{
    const QString pw = password(a);
    // The header's case varies with b (upper, lower or as made), so matching a section's name
    // without regard to case is exercised.
    const QString header = b % 3 == 0   ? ident.name.toUpper()
                           : b % 3 == 1 ? ident.name.toLower()
                                        : ident.name;
    const QByteArray end = b % 2 == 0 ? "\r\n" : "\n";
    const QByteArray text = '[' + header.toLatin1() + ']' + end + "PASSWORD=" + pw.toLatin1() + end;
    Registration& registration = m_registrations.emplace_back();
    // The Ident's index, taken from its place in the vector.
    registration.ident = int(&ident - m_idents.data());
    registration.text = text;
    const int index = int(m_registrations.size()) - 1;
    // Marked waiting: a reader sees it on top of the full file until a save applies it.
    ident.game[kPassword].push_back({pw, index, true});
    trace(QStringLiteral("registration page: [%1] PASSWORD=%2").arg(header, pw));
    server().appendToChanges(text);
}

// --- The database -------------------------------------------------------------

void Run::editStatus(Ident& ident, qint64 status)
{
    // Jail and block follow the status bits, with Blocked or Frozen counting as the block. A value
    // that changes is now the staff's, not one taken from the game.
    m_bed.edit(ident.name, QStringLiteral("ustatus"), status);
    const Staff was = ident.values;
    ident.values[kJailed] = flag((status & AccountStatus::Jailed) != 0);
    ident.values[kBlocked] = flag((status & (AccountStatus::Blocked | AccountStatus::Frozen)) != 0);
    for (const int f : {kJailed, kBlocked}) {
        if (ident.values[f] != was[f]) {
            ident.fromGame[f] = false;
        }
    }
}

// --- Syncs --------------------------------------------------------------------

Run::Outcome Run::syncOnce(Prefer prefer, bool dry, const std::function<void(SyncStep)>& hook,
                           SyncResult* result)
{
    // A Killed sync is expected, and so is an ExchangeError while the full file is broken; any
    // other exception is a violation. result is filled only when the sync completes.
    try {
        SyncResult done = m_bed.sync(prefer, dry, hook);
        if (result) {
            *result = std::move(done);
        }
        return Outcome::Completed;
    } catch (const Killed&) {
        return Outcome::Killed;
    } catch (const ExchangeError& error) {
        if (m_broken.isEmpty()) {
            violation(QStringLiteral("sync-threw"), error.message());
        }
    } catch (const std::exception& error) {
        violation(QStringLiteral("sync-threw"), QString::fromStdString(error.what()));
    }
    // Refused is also returned when a violation is ignored.
    return Outcome::Refused;
}

void Run::plainSync(Prefer prefer)
{
    trace(QStringLiteral("sync, prefer %1").arg(QLatin1String(preferName(prefer))));
    // The server's view and the snapshot are taken before the sync, so afterSync can compare
    // against them.
    const std::vector<SphereServer::Account> view = server().view();
    const Snapshot before = snapshot();
    syncOnce(prefer, false, {});
    afterSync(before, prefer, view);
}

void Run::dryRun(Prefer prefer)
{
    trace(QStringLiteral("dry run, prefer %1").arg(QLatin1String(preferName(prefer))));
    const Snapshot before = snapshot();
    syncOnce(prefer, true, {});
    const Snapshot after = snapshot();
    // A dry run must leave the database and the changes file exactly as they were.
    if (after.table != before.table) {
        violation(QStringLiteral("dry-run-changed"),
                  QStringLiteral("a dry run changed the database:\nbefore\n%1\nafter\n%2")
                      .arg(before.table, after.table));
    }
    if (after.changes != before.changes) {
        violation(
            QStringLiteral("dry-run-changed"),
            QStringLiteral("a dry run changed the changes file:\nbefore\n%1\nafter\n%2")
                .arg(QString::fromLatin1(before.changes), QString::fromLatin1(after.changes)));
    }
}

void Run::killedSync(Prefer prefer, SyncStep at)
{
    trace(QStringLiteral("sync killed at %1, then run again, prefer %2")
              .arg(QLatin1String(syncStepName(at)), QLatin1String(preferName(prefer))));
    std::vector<SphereServer::Account> view = server().view();
    Snapshot before = snapshot();
    // The hook throws at step at. If the sync never reaches that step it completes, is checked at
    // once, and the rerun is checked from a fresh start.
    const Outcome first = syncOnce(prefer, false, [at](SyncStep step) {
        if (step == at) {
            throw Killed{};
        }
    });
    if (first == Outcome::Completed) {
        afterSync(before, prefer, view);
        view = server().view();
        before = snapshot();
    }
    // After a kill, the rerun is checked against the state before the killed run, so the two
    // together must come to what one sync would do.
    syncOnce(prefer, false, {});
    afterSync(before, prefer, view);
}

void Run::registerDuringSync(SyncStep at, std::uint32_t a, std::uint32_t b)
{
    trace(QStringLiteral("sync with a registration page appending at %1")
              .arg(QLatin1String(syncStepName(at))));
    // An even b appends a password for an account in memory; an odd b, or no account in memory,
    // appends a new account.
    const std::vector<int> accounts = where([](const Ident& i) { return i.inMemory; });
    const int target = b % 2 == 0 ? choose(accounts, a) : -1;
    const std::vector<SphereServer::Account> view = server().view();
    const Snapshot before = snapshot();
    int appended = -1;
    SyncResult result;
    const Outcome outcome = syncOnce(
        Prefer::Database, false,
        [&](SyncStep step) {
            // Appends only once, the first time the sync reaches step at.
            if (step != at || appended >= 0) {
                return;
            }
            if (target >= 0) {
                registerPassword(m_idents[std::size_t(target)], a, b);
                appended = int(m_registrations.size()) - 1;
            } else {
                appended = registerAccount(a, b);
            }
            // When the full file is broken, afterSync counts these bytes as the page's, not the
            // sync's.
            m_appendedDuringSync = m_registrations[std::size_t(appended)].text;
        },
        &result);
    // The sync reads its files again when one changed while it ran; a
    // section appended after its last reading waits for the next sync.
    if (appended >= 0 && (outcome != Outcome::Completed || result.attempts < 2)) {
        m_registrations[std::size_t(appended)].unread = true;
    }
    afterSync(before, Prefer::Database, view);
    m_appendedDuringSync.clear();
    if (appended >= 0) {
        // Any later sync reads it.
        m_registrations[std::size_t(appended)].unread = false;
    }
}

void Run::afterSync(const Snapshot& before, Prefer prefer,
                    const std::vector<SphereServer::Account>& view)
{
    // Otherwise the sync is checked in this order: the changes file was kept and only grown, its
    // new sections are checked, registrations survive, the reference takes the sync, and the
    // database is compared with the reference.
    if (!m_broken.isEmpty()) {
        // A full file no server writes is refused: nothing may change.
        const Snapshot after = snapshot();
        if (after.table != before.table) {
            violation(QStringLiteral("broken-full-file"),
                      QStringLiteral("a sync with the full file %1 changed the database:\n"
                                     "before\n%2\nafter\n%3")
                          .arg(m_broken, before.table, after.table));
        }
        // The file may only have grown by what a page appended during the sync.
        if (after.changes != before.changes + m_appendedDuringSync) {
            violation(QStringLiteral("broken-full-file"),
                      QStringLiteral("a sync with the full file %1 changed the changes file:\n%2")
                          .arg(m_broken, QString::fromLatin1(after.changes)));
        }
        return;
    }
    const QByteArray changes = m_bed.changes();
    const std::vector<QVariantMap> rows = m_bed.database().rows();
    // Another program may append to the changes file at any moment: a file
    // written anew and put in its place loses what it appended meanwhile.
    if (before.changesFile && fileIdentity(server().changesPath()) != before.changesFile) {
        violation(QStringLiteral("changes-file-replaced"),
                  QStringLiteral("the sync put a new changes file in the place of the one a "
                                 "registration page appends to"));
    }
    // What the file held before must stand at its start: the sync may only append.
    if (!changes.startsWith(before.changes)) {
        violation(
            QStringLiteral("changes-file-rewritten"),
            QStringLiteral("the sync changed what the changes file held:\nbefore\n%1\nafter\n%2")
                .arg(QString::fromLatin1(before.changes), QString::fromLatin1(changes)));
    }
    checkSections(before.changes, changes, rows);
    checkRegistrations(changes);
    // The reference moves on before the database is checked, because checkDatabase compares
    // against the reference's values after this sync.
    takeSync(prefer, view);
    checkDatabase(rows);
}

void Run::confirm(Ident& ident)
{
    // Only a full file that holds the account can confirm anything.
    const auto full = m_full.find(key(ident.name));
    if (full == m_full.end()) {
        return;
    }
    const Staff shown = staffOf(full->second);
    for (int f = 0; f < kFields; ++f) {
        // The full file shows the value sent: it becomes the agreed value and need not be sent
        // again.
        if (ident.sent[f] && shown[f] == *ident.sent[f]) {
            ident.agreed[f] = *ident.sent[f];
            ident.known[f] = true;
            ident.sent[f].reset();
        }
        // The full file shows what the database holds: the value is agreed, no longer taken from
        // the game, and nothing is left to send.
        if (shown[f] == ident.values[f]) {
            ident.agreed[f] = ident.values[f];
            ident.known[f] = true;
            ident.fromGame[f] = false;
            ident.sent[f].reset();
        }
    }
}

// What a completed sync must have done, by the rules:
//
// - A staff value the database changed since it was last agreed goes to the
//   server; one the game changed (a save showed it, or a registration
//   page's section waits) comes to the database; both changed to different
//   values is a conflict the preferred side settles. A value sent stays
//   changed until a sync sees the full file show it: a game change back to
//   the value last agreed before then cannot be told from a save that
//   emptied the section away unread, and the sent value is sent again.
// - A value the database took from the game that no full file has shown
//   yet (a registration page's section still waiting) is no change of the
//   database's: a later game change replaces it without a conflict. But if
//   the server empties its section unapplied, the value goes back to the
//   server, not the server's older value to the database. (The reading that
//   loses no value.)
// - Blocks: a block the full file showed at the last completed sync that
//   vanished while other such blocks stand is a game master's unblock and
//   reaches the database; when every one of them vanished at once (a restart
//   drops every block) they are restored. A block sent (a restored one too)
//   that has not shown in the full file yet is neither: its arrival or its
//   loss in a restart tells nothing of a game master, and it is sent again.
//   Nor does a block a save took from the sync's own section since stand
//   for one that survived.
// - An account new on the server comes to the database; one new in the
//   database goes to the server, whole; one a game master deleted is marked
//   Inactive once a sync has seen it in the full file (before that, its
//   absence cannot be told from a section emptied away, and it is sent
//   again); one the staff deleted or renamed stays deleted in the database.
void Run::takeSync(Prefer prefer, const std::vector<SphereServer::Account>& viewList)
{
    // Accounts in the view taken before the sync, keyed by lower-case name.
    std::map<QString, const SphereServer::Account*> view;
    for (const SphereServer::Account& account : viewList) {
        view[key(account.name)] = &account;
    }
    // This sync reads the sections still in the file, except one a page appended after the sync's
    // last reading.
    for (Registration& registration : m_registrations) {
        if (registration.inFile && !registration.unread) {
            registration.consumed = true;
        }
    }
    // A registration page's section is read by the sync while it waits, and
    // through the full file once a save applied it.
    const auto readable = [this](const GameChange& change) {
        if (change.registration < 0) {
            return true;
        }
        const Registration& registration = m_registrations[std::size_t(change.registration)];
        return registration.consumed || registration.applied;
    };
    std::vector<Ident*> merged;
    // The blocks the full file showed at the last completed sync that the
    // database still holds, and whether every one of them vanished.
    int standing = 0;
    int vanished = 0;
    for (Ident& ident : m_idents) {
        if (ident.dead) {
            continue;
        }
        const bool inFull = m_full.count(key(ident.name)) > 0;
        const bool inView = view.count(key(ident.name)) > 0;
        // Taken before the switch, so an account this sync makes does not count towards the blocks
        // below.
        const bool wasActive = ident.db == Ident::Db::Active;
        switch (ident.db) {
        case Ident::Db::None:
            // A save has shown it, so the full file's values are the agreed ones.
            if (inFull) {
                ident.values = staffOf(m_full[key(ident.name)]);
                ident.agreed = ident.values;
                ident.known.fill(true);
            } else if (ident.registration >= 0 &&
                       m_registrations[std::size_t(ident.registration)].consumed) {
                // Made by the section alone: its password, and the server's
                // defaults for the keys it does not name.
                const QByteArray& text = m_registrations[std::size_t(ident.registration)].text;
                const std::vector<Section> sections = sectionsOf(text);
                // A section "[x]\nPASSWORD=abc\n" gives the values abc, level 1, not jailed, not
                // blocked.
                ident.values = {sections.front().keys.value(QStringLiteral("PASSWORD")),
                                QStringLiteral("1"), flag(false), flag(false)};
                ident.agreed = ident.values;
                // The password is not agreed, so any later game password counts as a change, not a
                // conflict.
                ident.known = {false, true, true, true};
                ident.fromGame[kPassword] = true;
            } else if (std::any_of(m_registrations.begin(), m_registrations.end(),
                                   [&](const Registration& registration) {
                                       return registration.inFile && registration.consumed &&
                                              m_idents[std::size_t(registration.ident)].name ==
                                                  ident.name;
                                   })) {
                // An account only in the server's memory that a registration
                // page's section names: a reader of the files sees the
                // section make it, with the server's defaults but for the
                // password the section sets.
                ident.values = {QString(), QStringLiteral("1"), flag(false), flag(false)};
                ident.agreed = ident.values;
                ident.known = {false, true, true, true};
                ident.fromGame[kPassword] = true;
            } else {
                continue;
            }
            ident.db = Ident::Db::Active;
            break;
        case Ident::Db::Active:
            // A delete a save wrote, for an account a sync once saw in the full file, marks the
            // account Inactive; its game changes no longer matter.
            if (ident.deleteSaved && !inFull && ident.seen) {
                ident.db = Ident::Db::Inactive;
                for (auto& changes : ident.game) {
                    changes.clear();
                }
                continue;
            }
            break;
        case Ident::Db::Inactive:
            // A section made it again, so it comes back Active with the values the server showed.
            if (ident.loose && inView) {
                ident.db = Ident::Db::Active;
                ident.values = staffOf(*view[key(ident.name)]);
            }
            continue;
        case Ident::Db::Deleted:
            for (auto& changes : ident.game) {
                changes.clear();
            }
            continue;
        }
        if (ident.loose) {
            continue;
        }
        const auto shown = m_full.find(key(ident.name));
        // Counts blocks that were shown at the last sync, did not come from the sync's own
        // section, and are still held by the database. Two such blocks with one gone give standing
        // 1 and vanished 1, a game master's unblock; both gone give standing 0 and a restore.
        if (wasActive && shown != m_full.end() && ident.blockShown && !ident.blockSection &&
            ident.values[kBlocked] == u"1") {
            (shown->second.blocked ? standing : vanished) += 1;
        }
        confirm(ident);
        merged.push_back(&ident);
    }
    const bool allVanished = vanished > 0 && standing == 0;

    for (Ident* ident : merged) {
        // Only the sync writes blocks into the changes file: the game's
        // blocks are the full file's.
        const auto shown = m_full.find(key(ident->name));
        for (int f = 0; f < kFields; ++f) {
            QString& value = ident->values[f];
            std::optional<QString> game;
            if (f == kBlocked) {
                // The game's block is judged only against a database value still equal to the
                // agreed one; a staff block or unblock since then is the database's change.
                if (shown != m_full.end() && ident->known[f] && value == ident->agreed[f]) {
                    const bool now = shown->second.blocked;
                    if (value == u"1" && !now && ident->blockShown && !ident->blockSection &&
                        !allVanished) {
                        game = flag(false); // a game master's unblock
                    } else if (value == u"0" && now) {
                        game = flag(true); // a game master's block
                    }
                }
            } else {
                const std::vector<GameChange>& changes = ident->game[f];
                const GameChange* last = nullptr;
                for (const GameChange& change : changes) {
                    // Takes the last readable change, except that a waiting change is not replaced
                    // by a later one a save showed, since a waiting section sits on top of the
                    // full file.
                    if (readable(change) && (!last || change.waiting || !last->waiting)) {
                        last = &change;
                    }
                }
                // A game change equal to the agreed value is no change, unless no value was
                // agreed.
                if (last && (!ident->known[f] || last->value != ident->agreed[f])) {
                    game = last->value;
                }
            }
            if (game && *game != value) {
                // The database changed when its value differs from the agreed one and did not come
                // from the game. Then the preferred side settles the conflict; otherwise the
                // game's value is taken.
                const bool databaseChanged =
                    !ident->fromGame[f] && (!ident->known[f] || value != ident->agreed[f]);
                if (!databaseChanged || prefer == Prefer::Server) {
                    value = *game;
                    ident->fromGame[f] = true;
                }
            }
            // Changes this sync read are used up; a page's change not read yet stays for a later
            // sync.
            std::erase_if(ident->game[f], readable);
        }
        confirm(*ident);
        const Staff held = shown == m_full.end() ? Staff{} : staffOf(shown->second);
        for (int f = 0; f < kFields; ++f) {
            // Each value the full file does not show, or every value for an account it lacks, is
            // expected to be on its way to the server.
            if (shown == m_full.end() || held[f] != ident->values[f]) {
                ident->sent[f] = ident->values[f];
            }
        }
    }
    // Kept for the next sync: whether a full file ever showed the account, and whether it shows a
    // block now.
    for (Ident& ident : m_idents) {
        const auto full = m_full.find(key(ident.name));
        ident.seen = ident.seen || (!ident.dead && full != m_full.end());
        ident.blockShown = full != m_full.end() && full->second.blocked;
        ident.blockSection = false;
    }
    // When the variable is set, lists every Active account of the reference after each sync.
    if (qEnvironmentVariableIsSet("BRACKWEN_SYNC_VERBOSE")) {
        for (const Ident& ident : m_idents) {
            if (ident.db == Ident::Db::Active) {
                trace(QStringLiteral("  reference: ") + describe(ident));
            }
        }
    }
}

void Run::settle()
{
    // The first round sends and applies what is owed, and the second applies what that round
    // brought back. checkServer then compares the server's memory after the second save with the
    // reference.
    trace(QStringLiteral("settle: sync, save, sync, save, sync"));
    const int step = m_step;
    plainSync(Prefer::Database);
    save();
    plainSync(Prefer::Database);
    save();
    const QByteArray before = m_bed.changes();
    plainSync(Prefer::Database);
    m_step = step;
    // If the last sync still wrote sections, a difference is reported as the sides not being
    // settled rather than as a wrong value on the server.
    checkServer(sectionsOf(m_bed.changes()).size() != sectionsOf(before).size());
}

// --- Checks -------------------------------------------------------------------

void Run::checkSections(const QByteArray& before, const QByteArray& after,
                        const std::vector<QVariantMap>& rows)
{
    // Each old section's text is removed once when matched, so a section written again with the
    // same text counts as new.
    QList<QByteArray> old;
    for (const Section& section : sectionsOf(before)) {
        old << section.text;
    }
    for (const Section& section : sectionsOf(after)) {
        if (old.removeOne(section.text)) {
            continue;
        }
        // Every section the sync writes must carry PASSWORD.
        if (!section.keys.contains(QStringLiteral("PASSWORD"))) {
            violation(QStringLiteral("section-without-password"),
                      QStringLiteral("a section written without PASSWORD makes an account a game "
                                     "master deletes meanwhile again with an empty password:\n%1")
                          .arg(QString::fromLatin1(section.text)));
        }
        if (!section.keys.contains(QStringLiteral("PLEVEL"))) {
            continue;
        }
        const QString sent = section.keys.value(QStringLiteral("PLEVEL"));
        for (const QVariantMap& row : rows) {
            // Only rows of that name that are not Inactive are compared. Level 4 must go out as
            // GM, and a level outside 0 to 7 may not be sent at all.
            if (row.value(QStringLiteral("Username"))
                        .toString()
                        .compare(section.name, Qt::CaseInsensitive) != 0 ||
                statusOf(row) == AccountStatus::Inactive) {
                continue;
            }
            const qint64 level = row.value(QStringLiteral("plevel")).toLongLong();
            if (level < 0 || level > 7) {
                violation(QStringLiteral("plevel-out-of-range"),
                          QStringLiteral("PLEVEL=%1 was sent for %2, whose level in the database "
                                         "is %3, which no server holds")
                              .arg(sent, section.name)
                              .arg(level));
            } else if (sent != kLevelNames[int(level)]) {
                violation(QStringLiteral("plevel-sent-wrong"),
                          QStringLiteral("PLEVEL=%1 was sent for %2, whose level is %3")
                              .arg(sent, section.name)
                              .arg(level));
            }
        }
    }
}

void Run::checkRegistrations(const QByteArray& changes)
{
    for (const Registration& registration : m_registrations) {
        // A page's section still in the file must be there byte for byte, whatever the sync wrote.
        if (registration.inFile && !changes.contains(registration.text)) {
            violation(
                QStringLiteral("registration-lost"),
                QStringLiteral("a registration page's section is gone from the changes "
                               "file before any save read it:\n%1\nthe file:\n%2")
                    .arg(QString::fromLatin1(registration.text), QString::fromLatin1(changes)));
        }
    }
}

void Run::checkDatabase(const std::vector<QVariantMap>& rows)
{
    std::map<QString, const QVariantMap*> active;
    std::set<QString> inactive;
    for (const QVariantMap& row : rows) {
        const QString name = key(row.value(QStringLiteral("Username")).toString());
        // Only a status of exactly Inactive counts; a row with no status at all is counted among
        // the active ones.
        if (statusOf(row) == AccountStatus::Inactive &&
            !row.value(QStringLiteral("ustatus")).isNull()) {
            inactive.insert(name);
            continue;
        }
        // Two active rows whose names differ only in case count as duplicates, since the map is
        // keyed by lower-case name.
        if (active.count(name) > 0) {
            violation(QStringLiteral("db-duplicate-name"),
                      QStringLiteral("two accounts of the database are named %1").arg(name));
        }
        active[name] = &row;
    }
    for (const auto& [name, row] : active) {
        // Each active row must belong to an account the reference holds as Active; otherwise the
        // check named says why the row should not be there.
        const Ident* ident = find(name);
        if (ident && ident->db == Ident::Db::Active) {
            continue;
        }
        if (!ident) {
            violation(QStringLiteral("db-unknown-account"),
                      QStringLiteral("the database holds %1, an account nobody made").arg(name));
        } else if (ident->renamedAway) {
            violation(QStringLiteral("old-name-back"),
                      QStringLiteral("%1, renamed in the database, is back there").arg(name));
        } else if (ident->db == Ident::Db::Deleted) {
            violation(QStringLiteral("deleted-account-back"),
                      QStringLiteral("%1, deleted in the database, is back there").arg(name));
        } else if (ident->db == Ident::Db::Inactive) {
            violation(QStringLiteral("gone-account-back"),
                      QStringLiteral("%1, deleted in the game, is Active again").arg(name));
        } else {
            violation(QStringLiteral("db-early-account"),
                      QStringLiteral("the database holds %1, which the server has not shown yet")
                          .arg(name));
        }
    }
    std::map<qint64, qint64> playTime;
    for (const QVariantMap& row : rows) {
        const qint64 id = row.value(QStringLiteral("ID")).toLongLong();
        const qint64 minutes = row.value(QStringLiteral("TotalConnectTime")).toLongLong();
        const auto was = m_playTime.find(id);
        // The play time of an ID must never go down between checks; the map is replaced each time,
        // so a removed row drops out.
        if (was != m_playTime.end() && minutes < was->second) {
            violation(QStringLiteral("playtime-back"),
                      QStringLiteral("the play time of %1 in the database went back from %2 to %3")
                          .arg(row.value(QStringLiteral("Username")).toString())
                          .arg(was->second)
                          .arg(minutes));
        }
        playTime[id] = minutes;
    }
    m_playTime = std::move(playTime);
    for (const Ident& ident : m_idents) {
        if (ident.dead || ident.db != Ident::Db::Active) {
            continue;
        }
        const auto row = active.find(key(ident.name));
        if (row == active.end()) {
            // Named db-marked-inactive when the row is there but marked Inactive.
            violation(inactive.count(key(ident.name)) > 0 ? QStringLiteral("db-marked-inactive")
                                                          : QStringLiteral("db-missing"),
                      QStringLiteral("the database lacks %1").arg(describe(ident)));
            continue;
        }
        // For loose accounts, only their being there is followed.
        if (ident.loose) {
            continue;
        }
        const Staff held = staffOfRow(*row->second);
        for (int f = 0; f < kFields; ++f) {
            if (held[f] != ident.values[f]) {
                violation(QStringLiteral("db-") + QLatin1String(kFieldNames[f]),
                          QStringLiteral("the database holds %1 %2, the rules %3")
                              .arg(QLatin1String(kFieldNames[f]), held[f], describe(ident, f)));
            }
        }
        const auto full = m_full.find(key(ident.name));
        if (full == m_full.end()) {
            continue;
        }
        // Play values come from the game, so the database must match the full file the last save
        // wrote.
        const Play kept = playOfRow(*row->second);
        const Play shown = playOf(full->second);
        const QString name = ident.name;
        if (kept.total != shown.total) {
            violation(QStringLiteral("play-total"),
                      QStringLiteral("%1: play time %2 in the database, %3 on the server")
                          .arg(name)
                          .arg(kept.total)
                          .arg(shown.total));
        }
        const std::pair<const char*, std::pair<QString, QString>> texts[] = {
            {"date", {kept.date, shown.date}},
            {"ip", {kept.ip, shown.ip}},
            {"lang", {kept.lang, shown.lang}}};
        for (const auto& [what, values] : texts) {
            if (values.first != values.second) {
                violation(QStringLiteral("play-") + QLatin1String(what),
                          QStringLiteral("%1: %2 '%3' in the database, '%4' on the server")
                              .arg(name, QLatin1String(what), values.first, values.second));
            }
        }
    }
}

void Run::checkServer(bool lastSyncWrote)
{
    // After settling, every Active account that is not dead must be in the server's memory with
    // the database's staff values.
    for (const Ident& ident : m_idents) {
        if (ident.dead || ident.db != Ident::Db::Active) {
            continue;
        }
        const std::optional<SphereServer::Account> account = server().account(ident.name);
        if (!account) {
            // When the last sync still wrote sections, a difference means the sides did not
            // settle, not that the server holds a wrong value.
            violation(lastSyncWrote ? QStringLiteral("not-settled")
                                    : QStringLiteral("server-missing"),
                      QStringLiteral("after settling, the server lacks %1").arg(describe(ident)));
            continue;
        }
        if (ident.loose) {
            continue;
        }
        const Staff held = staffOf(*account);
        for (int f = 0; f < kFields; ++f) {
            if (f == kPlevel && !plainLevel(ident.values[f])) {
                continue; // a level no server holds stays in the database alone
            }
            if (held[f] != ident.values[f]) {
                violation(lastSyncWrote ? QStringLiteral("not-settled")
                                        : QStringLiteral("server-") + QLatin1String(kFieldNames[f]),
                          QStringLiteral("after settling, the server holds %1 %2, the rules %3")
                              .arg(QLatin1String(kFieldNames[f]), held[f], describe(ident, f)));
            }
        }
    }
}

void Run::checkPasswords(const QString& when)
{
    // Called after each step that reads the changes file; any account with an empty password is a
    // violation.
    for (const SphereServer::Account& account : server().accounts()) {
        if (account.password.isEmpty()) {
            violation(QStringLiteral("empty-password"),
                      QStringLiteral("after %1, %2 has an empty password, which lets anyone in")
                          .arg(when, account.name));
        }
    }
}

// --- Steps --------------------------------------------------------------------

void Run::setUp()
{
    // The set-up draws come from the seed alone, not from the steps, so leaving steps out keeps
    // the same set-up. 3 plus a draw below 4 gives 3 to 6 accounts.
    Draws draws(m_seed ^ 0x5EEDULL);
    const int count = 3 + int(draws.below(4));
    QStringList made;
    for (int i = 0; i < count; ++i) {
        const QString name = freshName(draws.word());
        gmAdd(name, password(draws.word()));
        Ident& ident = *find(name);
        // About 35 accounts in 100 get a level, 20 a jail, 40 a block and 60 a session.
        if (draws.below(100) < 35) {
            command(ident, QStringLiteral("PLEVEL"), QString::number(draws.below(8)));
        }
        if (draws.below(100) < 20) {
            command(ident, QStringLiteral("JAIL"), QStringLiteral("1"));
        }
        if (draws.below(100) < 40) {
            command(ident, QStringLiteral("BLOCK"), QStringLiteral("1"));
        }
        if (draws.below(100) < 60) {
            server().play(name, 1 + draws.below(500), QStringLiteral("192.0.2.%1").arg(1 + i));
        }
    }
    trace(QStringLiteral("save"));
    // Save, sync, save: the accounts reach the database, and the full file then shows what the
    // sync settled, so the first step starts from agreement.
    save();
    plainSync(Prefer::Database);
    trace(QStringLiteral("save"));
    save();
}

void Run::runStep(const Step& step)
{
    // Both candidate lists are taken before the step acts; a loose account is never a staff
    // target.
    const auto inMemory = where([](const Ident& i) { return i.inMemory; });
    const auto inDatabase =
        where([](const Ident& i) { return i.db == Ident::Db::Active && !i.loose; });
    const auto skipped = [this, &step]() {
        trace(QLatin1String(stepKindName(step.kind)) + QStringLiteral(": nothing to act on"));
    };
    switch (step.kind) {
    case StepKind::Sync:
        plainSync(preferOf(step.a));
        break;
    case StepKind::DryRun:
        dryRun(preferOf(step.a));
        break;
    case StepKind::KilledSync:
        // The remainder by 5 picks one of the five sync steps to kill at.
        killedSync(preferOf(step.b), SyncStep(step.a % 5));
        break;
    case StepKind::RegisterDuringSync:
        registerDuringSync(SyncStep(step.pick % 5), step.a, step.b);
        break;
    case StepKind::Save:
        trace(QStringLiteral("save"));
        save();
        break;
    case StepKind::SplitSave: {
        // Two masks of two bits for the pauses after the first and second save steps: bit 2
        // appends a page's section, bit 1 syncs. An a of 6 gives 2, then 1; when both are 0 the
        // first is made 1, so at least one sync runs inside the save.
        unsigned first = step.a % 4;
        const unsigned second = (step.a / 4) % 4;
        if (first == 0 && second == 0) {
            first = 1;
        }
        trace(QStringLiteral("save in steps"));
        const auto between = [this, &step](unsigned what, std::uint32_t draw) {
            if ((what & 2) != 0) {
                const auto accounts = where([](const Ident& i) { return i.inMemory; });
                const int target = draw % 2 == 0 ? choose(accounts, step.pick) : -1;
                if (target >= 0) {
                    registerPassword(m_idents[std::size_t(target)], draw, step.b);
                } else {
                    registerAccount(draw, step.b);
                }
            }
            if ((what & 1) != 0) {
                plainSync(Prefer::Database);
            }
        };
        trace(QStringLiteral("save step 1: the changes file read"));
        saveStepApply();
        between(first, step.b);
        trace(QStringLiteral("save step 2: the full file written"));
        saveStepWrite();
        between(second, step.b ^ 0x9E37U);
        trace(QStringLiteral("save step 3: the changes file emptied"));
        saveStepEmpty();
        break;
    }
    case StepKind::Restart:
        // A restart reads the full file, so none runs while that file is broken.
        if (!m_broken.isEmpty()) {
            trace(QStringLiteral("restart: left out while the full file is broken"));
            break;
        }
        trace(QStringLiteral("restart"));
        restart();
        break;
    case StepKind::BreakFullFile:
        // An even a leaves the file empty, an odd a leaves a heading comment alone. The file stays
        // broken until the next save writes it.
        m_broken = step.a % 2 == 0 ? QStringLiteral("empty") : QStringLiteral("a header alone");
        trace(QStringLiteral("the full file left ") + m_broken);
        writeFile(server().fullPath(),
                  step.a % 2 == 0 ? QByteArray() : QByteArray("// SphereServer accounts file\n"));
        break;
    case StepKind::Settle:
        settle();
        break;
    case StepKind::Play: {
        const int target = choose(inMemory, step.pick);
        if (target < 0) {
            return skipped();
        }
        static const char* const langs[] = {"ENU", "DEU", "FRA", "ESP", "PTB"};
        // The address comes from b modulo 250, the language from b divided by 250, and the session
        // lasts 1 to 240 minutes: an a of 239 gives 240.
        const QString ip = QStringLiteral("203.0.113.%1").arg(1 + step.b % 250);
        const QString lang = QLatin1String(langs[(step.b / 250) % 5]);
        const qint64 minutes = 1 + step.a % 240;
        trace(QStringLiteral("%1 plays %2 minutes from %3 (%4)")
                  .arg(m_idents[std::size_t(target)].name)
                  .arg(minutes)
                  .arg(ip, lang));
        // The reference follows no play values; checkDatabase compares them with the full file
        // directly.
        server().play(m_idents[std::size_t(target)].name, minutes, ip, lang);
        break;
    }
    case StepKind::GmBlock:
    case StepKind::GmJail: {
        const int target = choose(inMemory, step.pick);
        if (target < 0) {
            return skipped();
        }
        Ident& ident = m_idents[std::size_t(target)];
        const SphereServer::Account account = *server().account(ident.name);
        const bool block = step.kind == StepKind::GmBlock;
        const bool now = block ? account.blocked : account.jailed;
        // One draw in 5 repeats the current value, and the rest flip it.
        const bool to = step.a % 5 == 0 ? now : !now;
        command(ident, block ? QStringLiteral("BLOCK") : QStringLiteral("JAIL"), flag(to));
        break;
    }
    case StepKind::GmPlevel: {
        // Only accounts whose database level is 0 to 7.
        const int target = choose(
            where([](const Ident& i) { return i.inMemory && plainLevel(i.values[kPlevel]); }),
            step.pick);
        if (target < 0) {
            return skipped();
        }
        command(m_idents[std::size_t(target)], QStringLiteral("PLEVEL"),
                QString::number(step.a % 8));
        break;
    }
    case StepKind::GmPassword: {
        const int target = choose(inMemory, step.pick);
        if (target < 0) {
            return skipped();
        }
        command(m_idents[std::size_t(target)], QStringLiteral("PASSWORD"), password(step.a));
        break;
    }
    case StepKind::GmDelete: {
        const int target = choose(inMemory, step.pick);
        if (target < 0) {
            return skipped();
        }
        command(m_idents[std::size_t(target)], QStringLiteral("DELETE"), QString());
        break;
    }
    case StepKind::GmAdd:
        gmAdd(freshName(step.pick), password(step.a));
        break;
    case StepKind::Register:
        registerAccount(step.a, step.b);
        break;
    case StepKind::RegisterPassword: {
        const int target = choose(inMemory, step.pick);
        if (target < 0) {
            return skipped();
        }
        registerPassword(m_idents[std::size_t(target)], step.a, step.b);
        break;
    }
    case StepKind::StaffPassword: {
        const int target = choose(inDatabase, step.pick);
        if (target < 0) {
            return skipped();
        }
        Ident& ident = m_idents[std::size_t(target)];
        ident.values[kPassword] = password(step.a);
        ident.fromGame[kPassword] = false;
        trace(QStringLiteral("staff: %1 password %2").arg(ident.name, ident.values[kPassword]));
        // A staff value is the database's own, not one taken from the game.
        m_bed.edit(ident.name, QStringLiteral("Password"), ident.values[kPassword]);
        break;
    }
    case StepKind::StaffPlevel: {
        const int target = choose(inDatabase, step.pick);
        if (target < 0) {
            return skipped();
        }
        Ident& ident = m_idents[std::size_t(target)];
        static const int odd[] = {8, 9, 10, 12, 255};
        // 6 draws in 100 set a level no server holds; the rest set one of 0 to 7.
        const int level = step.a % 100 < 6 ? odd[step.b % 5] : int(step.b % 8);
        ident.values[kPlevel] = QString::number(level);
        ident.fromGame[kPlevel] = false;
        trace(QStringLiteral("staff: %1 plevel %2").arg(ident.name).arg(level));
        m_bed.edit(ident.name, QStringLiteral("plevel"), level);
        break;
    }
    case StepKind::StaffJail:
    case StepKind::StaffBlock: {
        const int target = choose(inDatabase, step.pick);
        if (target < 0) {
            return skipped();
        }
        Ident& ident = m_idents[std::size_t(target)];
        const qint64 status = statusOf(m_bed.row(ident.name));
        const qint64 jailed = status & AccountStatus::Jailed;
        qint64 to = status;
        QString what;
        // Jail flips the Jailed bit. A block step lifts Blocked and Frozen together while keeping
        // jail, or else sets a freeze (one b in 3) or a plain block.
        if (step.kind == StepKind::StaffJail) {
            to = status ^ AccountStatus::Jailed;
            what = jailed != 0 ? QStringLiteral("released from jail") : QStringLiteral("jailed");
        } else if ((status & (AccountStatus::Blocked | AccountStatus::Frozen)) != 0) {
            to = jailed | AccountStatus::Active;
            what = QStringLiteral("unblocked");
        } else if (step.b % 3 == 0) {
            to = jailed | AccountStatus::Blocked | AccountStatus::Frozen;
            what = QStringLiteral("frozen");
        } else {
            to = status | AccountStatus::Blocked;
            what = QStringLiteral("blocked");
        }
        trace(QStringLiteral("staff: %1 %2 (status %3)").arg(ident.name, what).arg(to));
        editStatus(ident, to);
        break;
    }
    case StepKind::StaffAdd: {
        const QString name = freshName(step.pick);
        const QString pw = password(step.a);
        const int level = step.b % 3 == 0 ? int(step.b % 8) : 1;
        // b divisible by 7 is checked first, so b = 77 gives a jailed account, not a blocked one.
        const qint64 status = step.b % 7 == 0    ? AccountStatus::Active | AccountStatus::Jailed
                              : step.b % 11 == 0 ? AccountStatus::Active | AccountStatus::Blocked
                                                 : AccountStatus::Active;
        AccountRow row{{QStringLiteral("Username"), name},
                       {QStringLiteral("Password"), pw},
                       {QStringLiteral("plevel"), level},
                       {QStringLiteral("ustatus"), status}};
        QString played;
        // An even a gives the account play values as well.
        if (step.a % 2 == 0) {
            const qint64 minutes = 10 + step.b % 5000;
            row.insert(QStringLiteral("TotalConnectTime"), minutes);
            row.insert(QStringLiteral("LastConnectDate"), QStringLiteral("2025-06-01 18:30:00"));
            row.insert(QStringLiteral("LastIP"),
                       QStringLiteral("198.51.100.%1").arg(1 + step.b % 200));
            row.insert(QStringLiteral("Lang"), QStringLiteral("DEU"));
            played = QStringLiteral(", played %1 minutes").arg(minutes);
        }
        trace(QStringLiteral("staff: adds %1 (password %2, plevel %3, status %4%5)")
                  .arg(name, pw)
                  .arg(level)
                  .arg(status)
                  .arg(played));
        m_bed.database().insert(row);
        Ident& ident = m_idents[std::size_t(addIdent(name))];
        ident.db = Ident::Db::Active;
        // The block is read from the Blocked bit alone, since the statuses drawn here never set
        // Frozen.
        ident.values = {pw, QString::number(level), flag((status & AccountStatus::Jailed) != 0),
                        flag((status & AccountStatus::Blocked) != 0)};
        break;
    }
    case StepKind::StaffDelete: {
        const int target = choose(inDatabase, step.pick);
        if (target < 0) {
            return skipped();
        }
        Ident& ident = m_idents[std::size_t(target)];
        trace(QStringLiteral("staff: deletes %1").arg(ident.name));
        // Gone from the database only; from now on takeSync drops the account's game changes.
        m_bed.remove(ident.name);
        ident.db = Ident::Db::Deleted;
        break;
    }
    case StepKind::StaffRename: {
        const auto renamed = where(
            [](const Ident& i) { return i.db == Ident::Db::Active && !i.loose && i.renamed; });
        // When a rename has made an account, half the draws prefer one, so chains of renames
        // occur.
        const int target = !renamed.empty() && step.a % 2 == 0 ? choose(renamed, step.pick)
                                                               : choose(inDatabase, step.pick);
        if (target < 0) {
            return skipped();
        }
        const QString to = freshName(step.b);
        const std::size_t from = std::size_t(target);
        trace(QStringLiteral("staff: renames %1 to %2").arg(m_idents[from].name, to));
        m_bed.edit(m_idents[from].name, QStringLiteral("Username"), to);
        // old is taken after addIdent, because its emplace_back may move every Ident.
        const int made = addIdent(to);
        Ident& old = m_idents[from];
        Ident& ident = m_idents[std::size_t(made)];
        // The new name has nothing agreed and no full file shows it, so takeSync expects all its
        // values to be sent.
        old.db = Ident::Db::Deleted;
        old.renamedAway = true;
        ident.db = Ident::Db::Active;
        ident.renamed = true;
        ident.values = old.values;
        break;
    }
    }
}

std::optional<SequenceFailure> Run::run(const std::vector<Step>& steps,
                                        const std::optional<std::vector<int>>& keep)
{
    try {
        setUp();
        for (std::size_t i = 0; i < steps.size(); ++i) {
            // With keep, only the listed steps run; setUp and the final settling always run.
            if (keep && std::find(keep->begin(), keep->end(), int(i)) == keep->end()) {
                continue;
            }
            m_step = int(i);
            runStep(steps[i]);
        }
        // The settling is reported at the index just past the last step.
        m_step = int(steps.size());
        m_atEnd = true;
        settle();
    } catch (const Violation& broken) {
        return SequenceFailure{broken.check, broken.message, m_step, m_atEnd, m_trace};
    }
    return std::nullopt;
}

} // namespace

const char* stepKindName(StepKind kind)
{
    for (const KindEntry& entry : kKinds) {
        if (entry.kind == kind) {
            return entry.name;
        }
    }
    // "?" for a kind that kKinds does not list.
    return "?";
}

std::optional<StepKind> stepKindNamed(QStringView name)
{
    for (const KindEntry& entry : kKinds) {
        // An exact, case-sensitive match; an unknown name gives nullopt.
        if (name == QLatin1String(entry.name)) {
            return entry.kind;
        }
    }
    return std::nullopt;
}

std::vector<Step> makeSequence(std::uint64_t seed, const SequenceSettings& settings)
{
    Draws draws(seed);
    std::vector<KindEntry> kinds;
    int total = 0;
    // Excluded kinds drop out of the draw, and their weights out of the total.
    for (const KindEntry& entry : kKinds) {
        if (std::find(settings.without.begin(), settings.without.end(), entry.kind) ==
            settings.without.end()) {
            kinds.push_back(entry);
            total += entry.weight;
        }
    }
    // Between minSteps and maxSteps, both included.
    const int count = settings.minSteps +
                      int(draws.below(std::uint32_t(settings.maxSteps - settings.minSteps + 1)));
    std::vector<Step> steps;
    // When no kind is left, the sequence is empty.
    for (int i = 0; i < count && total > 0; ++i) {
        // A draw below the total walks the weights. With all kinds, 89 in all, a draw of 15 passes
        // sync's 14 and, with 1 left, lands on dry-run.
        int left = int(draws.below(std::uint32_t(total)));
        StepKind kind = kinds.front().kind;
        for (const KindEntry& entry : kinds) {
            if (left < entry.weight) {
                kind = entry.kind;
                break;
            }
            left -= entry.weight;
        }
        steps.push_back({kind, draws.word(), draws.word(), draws.word()});
    }
    return steps;
}

std::optional<SequenceFailure> runSequence(std::uint64_t seed, const std::vector<Step>& steps,
                                           const std::optional<std::vector<int>>& keep,
                                           const QStringList& ignored)
{
    // A fresh Run, and so a fresh test bed, for each try.
    Run run(seed, ignored);
    return run.run(steps, keep);
}

std::vector<int> shrinkSequence(std::uint64_t seed, const std::vector<Step>& steps,
                                const SequenceFailure& failure, int tries,
                                const QStringList& ignored)
{
    std::vector<int> kept;
    // Steps after the failure play no part. A failure in the set-up (step -1) keeps none, and one
    // at the end keeps them all.
    for (int i = 0; i <= std::min(failure.step, int(steps.size()) - 1); ++i) {
        kept.push_back(i);
    }
    // A candidate counts only when it fails the same check; at then holds the step it failed at.
    // Each try spends one of tries.
    const auto fails = [&](const std::vector<int>& candidate, int& at) {
        --tries;
        const std::optional<SequenceFailure> found = runSequence(seed, steps, candidate, ignored);
        if (!found || found->check != failure.check) {
            return false;
        }
        at = found->step;
        return true;
    };
    // Removes chunks of steps, starting with half of them: of 8 steps, first 0 to 3 are tried,
    // then 4 to 7.
    std::size_t chunk = std::max<std::size_t>(1, kept.size() / 2);
    while (tries > 0 && !kept.empty()) {
        bool removed = false;
        for (std::size_t from = 0; from < kept.size() && tries > 0;) {
            std::vector<int> candidate(kept.begin(), kept.begin() + std::ptrdiff_t(from));
            candidate.insert(candidate.end(),
                             kept.begin() + std::ptrdiff_t(std::min(kept.size(), from + chunk)),
                             kept.end());
            int at = -1;
            if (fails(candidate, at)) {
                // Steps after the one the failure is found at do not matter.
                std::erase_if(candidate, [at](int index) { return index > at; });
                kept = std::move(candidate);
                removed = true;
            } else {
                from += chunk;
            }
        }
        // Stops once single steps can no longer be removed; otherwise a pass that removed nothing
        // halves the chunk.
        if (chunk == 1 && !removed) {
            break;
        }
        if (!removed) {
            chunk = std::max<std::size_t>(1, chunk / 2);
        }
    }
    return kept;
}

QString failureReport(std::uint64_t seed, const SequenceFailure& failure,
                      const std::optional<std::vector<int>>& keep)
{
    QStringList indexes;
    if (keep) {
        for (const int index : *keep) {
            indexes << QString::number(index);
        }
    }
    // The report gives the seed, where the run failed, the message and the trace, and names the
    // variables to set to run it again, adding the kept indexes only when keep is given.
    return QStringLiteral("seed %1: %2 at %3\n%4\nsteps:\n  %5\nrun it again with "
                          "BRACKWEN_SYNC_SEED=%1%6 test_sync "
                          "--gtest_filter='SyncSequenceRun.*'\n")
        .arg(seed)
        .arg(failure.check)
        .arg(failure.atEnd      ? QStringLiteral("the settling at the end")
             : failure.step < 0 ? QStringLiteral("the set-up")
                                : QStringLiteral("step ") + QString::number(failure.step))
        .arg(failure.message, failure.trace.join(QStringLiteral("\n  ")),
             keep ? QStringLiteral(" BRACKWEN_SYNC_KEEP=") + indexes.join(u',') : QString());
}

} // namespace brackwen::test
