#include "sync/ServerSyncCommands.h"

#include "data/DataSource.h"
#include "data/Session.h"
#include "exchange/FileExchangeCommands.h"
#include "platform/DialogService.h"
#include "platform/ProgressDialog.h"
#include "sync/FrmSyncReport.h"
#include "sync/SyncCancelGate.h"
#include "sync/SyncEngine.h"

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
    engine.setStepHook(SyncCancelGate([&progress] { return progress.report(0, 0); }));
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
            preview = SyncPreview{*folder, std::move(result)};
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
    } else if (ran && result && result->held) {
        // The server lost far more accounts than play loses: nothing was done.
        dialogs.message(result->notices.join(QStringLiteral("\r\n")), MessageStyle::Exclamation,
                        kProgramTitle);
    } else if (ran && result && result->lines.empty()) {
        QStringList text = {QStringLiteral("Nothing to do: the database and the server's account "
                                           "files agree (%1 accounts).")
                                .arg(result->accounts)};
        text << result->notices;
        dialogs.message(text.join(QStringLiteral("\r\n")), MessageStyle::Information,
                        kProgramTitle);
    } else if (ran && result) {
        auto* report =
            new FrmSyncReport(FrmSyncReport::Stage::Result, folder, *result, dialogs, parent);
        report->open();
    }
}

} // namespace brackwen
