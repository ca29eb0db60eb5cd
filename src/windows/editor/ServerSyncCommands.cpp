#include "editor/ServerSyncCommands.h"

#include "data/DataSource.h"
#include "data/Session.h"
#include "editor/FileExchangeCommands.h"
#include "platform/DialogService.h"
#include "platform/ProgressDialog.h"
#include "sync/SyncEngine.h"
#include "sync/SyncReport.h"

#include <QDir>
#include <QSettings>
#include <QStringList>
#include <QUrl>

namespace brackwen {

namespace {

// The folder as the sync (and its history records) name it: its absolute,
// clean path.
QString syncedFolder(const QString& folder)
{
    return QDir::cleanPath(QDir().absoluteFilePath(folder));
}

// Lines a group of the closing message lists before "... and N more".
constexpr int kListedLines = 20;

const QString kLineBreak = QStringLiteral("\r\n");

// Thrown by the step hook when the operator pressed Cancel, to end the sync
// at that step.
struct SyncCancelled
{
};

QSettings settings()
{
    return QSettings(QSettings::UserScope, QStringLiteral("brackwen"), QStringLiteral("brackwen"));
}

// The settings key of a database's folder: the name percent-encoded, as a
// path's slashes would otherwise make groups of it.
QString folderKey(const QString& database)
{
    return QStringLiteral("ServerFolders/") +
           QString::fromLatin1(QUrl::toPercentEncoding(database));
}

// The session of the browser's database, opened by the browser first when it
// is not yet.
Session& sessionOf(DataSource& browser)
{
    if (!browser.recordset().session()) {
        browser.refresh();
    }
    return *browser.recordset().session();
}

// Runs the engine with a busy indicator; Cancel ends it at the next step
// before the commit (throwing SyncCancelled) and is passed over after it.
SyncResult runWithProgress(QWidget* parent, const QString& label, SyncEngine& engine)
{
    ProgressDialog progress(parent, label);
    engine.setStepHook([&progress](SyncStep step) {
        const bool goOn = progress.report(0, 0);
        if (!goOn && step != SyncStep::Committed && step != SyncStep::ChangesWritten) {
            throw SyncCancelled();
        }
    });
    progress.report(0, 0);
    return engine.run();
}

// The account on screen, by ID; nothing for none or one not stored yet.
std::optional<qint64> shownAccount(DataSource& browser)
{
    const RecordSet& rows = browser.recordset();
    if (!rows.isOpen() || rows.bof() || rows.eof()) {
        return std::nullopt;
    }
    const QVariant id = rows.value(u"ID");
    return id.isNull() ? std::nullopt : std::optional(id.toLongLong());
}

// Reads the rows again and moves to the account with the ID where it still
// exists (else the first row shows).
void rereadStayingOn(DataSource& browser, std::optional<qint64> id)
{
    browser.refresh();
    RecordSet& rows = browser.recordset();
    if (!id || !rows.isOpen() || rows.recordCount() == 0) {
        return;
    }
    rows.findId(*id);
    if (rows.eof()) {
        rows.moveFirst();
    }
}

// The lines of one kind under a heading, capped; nothing when there are none.
QStringList group(const SyncResult& result, SyncLineKind kind, const QString& heading)
{
    QStringList lines;
    int total = 0;
    for (const SyncLine& line : result.lines) {
        if (line.kind != kind) {
            continue;
        }
        if (++total <= kListedLines) {
            lines << syncLineText(line);
        }
    }
    if (total == 0) {
        return {};
    }
    if (total > kListedLines) {
        lines << QStringLiteral("... and %1 more").arg(total - kListedLines);
    }
    lines.prepend(QString());
    lines.insert(1, heading);
    return lines;
}

// What a finished sync tells the operator: the summary, then the lines that
// need a look.
QString closingMessage(const SyncResult& result)
{
    if (result.lines.empty()) {
        return QStringLiteral("Nothing to do: the database and the server's account files "
                              "agree (%1 accounts).")
            .arg(result.accounts);
    }
    QStringList lines{syncSummaryText(result)};
    lines << group(result, SyncLineKind::Conflict,
                   QStringLiteral("Conflicts, settled as each line says:"));
    lines << group(result, SyncLineKind::Refused,
                   QStringLiteral("Refused, as the server would misread them:"));
    lines << group(result, SyncLineKind::Pending,
                   QStringLiteral("Pending until the server's next world save:"));
    lines << group(result, SyncLineKind::Gone,
                   QStringLiteral("Gone from one side (deleted accounts stay on the server until "
                                  "they are deleted in the game):"));
    return lines.join(kLineBreak);
}

} // namespace

QString rememberedServerFolder(const QString& database)
{
    return settings().value(folderKey(database)).toString();
}

void rememberServerFolder(const QString& database, const QString& folder)
{
    QSettings stored = settings();
    stored.setValue(folderKey(database), folder);
}

std::optional<SyncPreview> previewSyncCommand(QWidget* parent, DialogService& dialogs,
                                              DataSource& browser)
{
    std::optional<SyncPreview> preview;
    runExchangeGuarded(
        dialogs, QStringLiteral("The sync could not be previewed. Nothing was changed."), [&] {
            const QString database = sessionOf(browser).name();
            const std::optional<QString> folder =
                dialogs.chooseFolder(rememberedServerFolder(database));
            if (!folder) {
                return;
            }
            SyncEngine engine(sessionOf(browser).connection(), syncedFolder(*folder));
            SyncEngine::Options options;
            options.dryRun = true;
            engine.setOptions(options);
            SyncResult result;
            try {
                result = runWithProgress(
                    parent, QStringLiteral("Reading the server's account files..."), engine);
            } catch (const SyncCancelled&) {
                return;
            }
            rememberServerFolder(database, *folder);
            preview = SyncPreview{*folder, syncReportLines(result), syncSummaryText(result)};
        });
    return preview;
}

void synchroniseCommand(QWidget* parent, DialogService& dialogs, DataSource& browser,
                        const QString& folder)
{
    const std::optional<qint64> shown = shownAccount(browser);
    std::optional<SyncResult> result;
    bool cancelled = false;
    const bool ran = runExchangeGuarded(
        dialogs,
        QStringLiteral("The database and the server's account files could not be "
                       "synchronised."),
        [&] {
            SyncEngine engine(sessionOf(browser).connection(), syncedFolder(folder));
            try {
                result = runWithProgress(parent, QStringLiteral("Synchronising with the server..."),
                                         engine);
            } catch (const SyncCancelled&) {
                cancelled = true;
            }
        });
    // The table may have changed (a failure after the commit leaves the
    // database's part done): read it again in any case.
    runExchangeGuarded(dialogs, QStringLiteral("The accounts could not be read again."),
                       [&] { rereadStayingOn(browser, shown); });
    if (cancelled) {
        dialogs.message(QStringLiteral("The sync was cancelled. Nothing was changed."),
                        MessageStyle::Information, kProgramTitle);
    } else if (ran && result) {
        dialogs.message(closingMessage(*result),
                        result->needsAttention() ? MessageStyle::Exclamation
                                                 : MessageStyle::Information,
                        kProgramTitle);
    }
}

} // namespace brackwen
