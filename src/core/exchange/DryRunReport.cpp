/*
 * Turns an import's result into the text of a dry run. dryRunLines() gives one line per account,
 * each led by the action the import would take, and dryRunSummary() gives the counts in one
 * sentence.
 */
#include "exchange/DryRunReport.h"

#include "exchange/AccountImporter.h"

namespace brackwen {

QStringList dryRunLines(const ImportResult& result)
{
    QStringList lines;
    // Prefixes each account text with its action word and a blank, so "create" and "Alpha" give
    // "create Alpha".
    const auto add = [&lines](const char* what, const QStringList& accounts) {
        for (const QString& account : accounts) {
            lines << QLatin1String(what) + u' ' + account;
        }
    };
    add("create", result.createdNames);
    add("update", result.updatedNames);
    add("inactive", result.inactiveNames);
    add("skip", listedAccounts(result.skipped, result.skipped.size()));
    add("merge", listedAccounts(result.merged, result.merged.size()));
    return lines;
}

QString dryRunSummary(const ImportResult& result)
{
    return QStringLiteral("Dry run, nothing was changed: the import would create %1, update %2, "
                          "mark %3 Inactive (not named by the file), skip %4 and merge %5 "
                          "accounts.")
        .arg(result.created)
        .arg(result.updated)
        .arg(result.markedInactive)
        .arg(result.skipped.size())
        .arg(result.merged.size());
}

} // namespace brackwen
