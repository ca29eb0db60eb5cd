#include "exchange/FileExchangeCommands.h"

#include "data/DataSource.h"
#include "exchange/AccountExporter.h"
#include "exchange/AccountFileScan.h"
#include "exchange/AccountFileSource.h"
#include "exchange/AccountImporter.h"
#include "exchange/DryRunReport.h"
#include "exchange/ExchangeError.h"
#include "platform/DialogService.h"
#include "platform/FailureMessages.h"
#include "platform/ProgressDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <functional>

namespace brackwen {

namespace {

const QString kFilter = QStringLiteral("SPHERE Account File (*.SCP)|*.scp");

// The closing message of an import that passed over sections: each list capped,
// and where the copy of the database from before the import is.
QString skippedMessage(const ImportResult& result)
{
    QStringList lines;
    if (!result.skipped.empty()) {
        lines << QStringLiteral("The account file was imported, but %1 of its accounts were "
                                "skipped:")
                     .arg(result.skipped.size());
        lines << listedAccounts(result.skipped);
    }
    if (!result.merged.empty()) {
        lines << QStringLiteral("%1 sections name an account that the file names again later; "
                                "only the later section of each was stored:")
                     .arg(result.merged.size());
        lines << listedAccounts(result.merged);
    }
    if (!result.copyPath.isEmpty()) {
        lines << QStringLiteral("The database as it was before the import is in \"%1\".")
                     .arg(QDir::toNativeSeparators(QFileInfo(result.copyPath).absoluteFilePath()));
    }
    if (!result.copyFailure.isEmpty()) {
        lines << result.copyFailure;
    }
    return lines.join(QStringLiteral("\r\n"));
}

// Asks for an account file and imports it into the browser's database, or
// with dryRun only finds what the import would do. The file is read once
// first, so that one that cannot be read is refused before the database is
// touched. started is set when the import itself begins; result holds its
// outcome unless it throws. Gives the file's path; nothing after a cancelled
// chooser.
std::optional<QString> importChosenFile(QWidget* parent, DialogService& dialogs,
                                        DataSource& browser, bool dryRun, ImportResult& result,
                                        bool& started)
{
    const std::optional<QString> path = dialogs.chooseOpenFile(kFilter);
    if (!path) {
        return std::nullopt;
    }
    AccountFileSource file(*path);
    const AccountFileScan scan = AccountFileScan::of(file);
    RecordSet& rows = browser.recordset();
    if (!rows.session()) {
        browser.refresh();
    }
    // Edits of the row on show are stored first, as moving off the row would;
    // a dry run leaves them where they are.
    if (!dryRun && rows.isOpen() && rows.hasPendingEdits()) {
        rows.update();
    }
    ProgressDialog progress(parent, dryRun ? QStringLiteral("Previewing the import...")
                                           : QStringLiteral("Importing accounts..."));
    AccountImporter importer(rows.session()->connection());
    importer.setDryRun(dryRun);
    importer.setProgress([&](qint64 done, qint64 total) { return progress.report(done, total); });
    started = true;
    result = importer.importScanned(file, scan);
    return path;
}

} // namespace

bool runExchangeGuarded(DialogService& dialogs, const QString& failed,
                        const std::function<void()>& work)
{
    bool refused = false;
    const bool ran = runGuarded(dialogs, failed, [&] {
        try {
            work();
        } catch (const ExchangeError& error) {
            dialogs.message(error.message(), MessageStyle::Critical, kProgramTitle);
            refused = true;
        }
    });
    return ran && !refused;
}

void exportAccountFileCommand(QWidget* parent, DialogService& dialogs, DataSource& browser)
{
    runExchangeGuarded(dialogs, QStringLiteral("The accounts could not be exported."), [&] {
        const std::optional<QString> path = dialogs.chooseSaveFile(kFilter);
        if (!path) {
            return;
        }
        ProgressDialog progress(parent, QStringLiteral("Exporting accounts..."));
        AccountExporter exporter(browser.recordset(), *path);
        exporter.setProgress(
            [&](qint64 done, qint64 total) { return progress.report(done, total); });
        // The bound fields show the row the walk ends on, not every row it passes.
        browser.moveQuietly([&] { exporter.run(); });
    });
}

void importAccountFileCommand(QWidget* parent, DialogService& dialogs, DataSource& browser)
{
    const QString failed = QStringLiteral("The account file could not be imported. Nothing was "
                                          "changed.");
    ImportResult result;
    bool ran = false;
    const bool ok = runExchangeGuarded(
        dialogs, failed, [&] { importChosenFile(parent, dialogs, browser, false, result, ran); });
    if (!ran) {
        return;
    }
    // The table has changed (or been rolled back): reload it and show the first row.
    runExchangeGuarded(dialogs, QStringLiteral("The accounts could not be reloaded."),
                       [&] { browser.refresh(); });
    if (ok && !result.cancelled &&
        (!result.skipped.empty() || !result.merged.empty() || !result.copyFailure.isEmpty())) {
        dialogs.message(skippedMessage(result),
                        result.skipped.empty() && result.copyFailure.isEmpty()
                            ? MessageStyle::Information
                            : MessageStyle::Critical,
                        kProgramTitle);
    }
}

std::optional<ImportPreview> previewImportCommand(QWidget* parent, DialogService& dialogs,
                                                  DataSource& browser)
{
    std::optional<ImportPreview> preview;
    ImportResult result;
    runExchangeGuarded(
        dialogs, QStringLiteral("The import could not be previewed. Nothing was changed."), [&] {
            bool started = false;
            const std::optional<QString> path =
                importChosenFile(parent, dialogs, browser, true, result, started);
            if (path && !result.cancelled) {
                preview = ImportPreview{*path, dryRunLines(result), dryRunSummary(result)};
            }
        });
    return preview;
}

} // namespace brackwen
