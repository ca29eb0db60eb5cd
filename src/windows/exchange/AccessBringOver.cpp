/*
 * Brings an Access database's accounts into a new account database. AccessReader opens the file,
 * and the typed password is checked against it. The operator then picks the target file, and
 * AccessCopier fills it under a progress dialog before the report is shown. The password checks
 * come before any question, and the check that the target exists comes after the target is final.
 * Each refusal shows a message under kLead and returns nothing. Any std::exception from the
 * reader, copier or dialogs reaches the single catch at the end and is shown the same way.
 */
#include "exchange/AccessBringOver.h"

#include "data/DatabaseError.h"
#include "data/access/AccessReader.h"
#include "exchange/AccessCopier.h"
#include "exchange/ExchangeError.h"
#include "platform/DialogService.h"
#include "platform/FailureMessages.h"
#include "platform/FileFilters.h"
#include "platform/ProgressDialog.h"

#include <QDir>
#include <QFileInfo>

namespace brackwen {

namespace {

// First line of every failure message shown here; the detail is passed beneath it.
const QString kLead = QStringLiteral("The Access database could not be brought over.");

QString quoted(const QString& path)
{
    // Example: C:/data/shop.mdb becomes "C:\data\shop.mdb" on Windows, quotes included.
    return u'"' + QDir::toNativeSeparators(path) + u'"';
}

} // namespace

std::optional<BroughtOver> bringOverAccessFile(DialogService& dialogs, QWidget* owner,
                                               const QString& path, const QString& password)
{
    try {
        AccessReader reader(path);
        const QString file = quoted(path);
        // An empty password gets its own message asking for it, so that "wrong password" below is
        // only said for a password that was typed.
        if (reader.hasPassword() && password.isEmpty()) {
            showFailure(dialogs, kLead,
                        QStringLiteral("The Access file %1 has a database password: type it in "
                                       "the Password field.")
                            .arg(file));
            return std::nullopt;
        }
        if (reader.hasPassword() && !reader.passwordMatches(password)) {
            showFailure(dialogs, kLead,
                        QStringLiteral("The password typed is not the database password of the "
                                       "Access file %1.")
                            .arg(file));
            return std::nullopt;
        }
        AccessCopier copier(reader);

        const QFileInfo info(path);
        // The default target sits beside the Access file, with only the last suffix replaced:
        // D:/data/shop.v2.mdb gives D:/data/shop.v2.db.
        QString target = info.dir().filePath(info.completeBaseName() + QStringLiteral(".db"));
        const QString question =
            QStringLiteral("%1 is a Microsoft Access database (%2). This program keeps the "
                           "accounts in an account database of its own; the Access file is only "
                           "read.\r\n\r\nBring its accounts into the new account database %3?\r\n"
                           "Yes: bring them into %3. No: name another new file. Cancel: do "
                           "nothing.")
                .arg(file, reader.versionName(), quoted(target));
        const MessageAnswer answer = dialogs.messageOver(
            owner, question, MessageStyle::Question + MessageStyle::YesNoCancel, kProgramTitle);
        // Yes keeps the default target, and No opens a Save chooser. Any other answer, such as
        // Cancel, returns nothing.
        if (answer == MessageAnswer::No) {
            const std::optional<QString> chosen =
                dialogs.chooseFileOver(owner, FileChoice::Save, kDatabaseFileFilter);
            if (!chosen) {
                return std::nullopt;
            }
            target = *chosen;
        } else if (answer != MessageAnswer::Yes) {
            return std::nullopt;
        }
        // This is checked after the chooser too, so an existing file picked there is refused
        // rather than written into.
        if (QFileInfo::exists(target)) {
            showFailure(dialogs, kLead,
                        QStringLiteral("%1 exists already: name a new file for the accounts.")
                            .arg(quoted(target)));
            return std::nullopt;
        }

        // The new file gets a password only when the Access file had one. A password typed for an
        // unprotected file is dropped and mentioned in the report.
        const std::optional<QString> newPassword =
            reader.hasPassword() ? std::optional<QString>(password) : std::nullopt;
        AccessCopyReport report;
        {
            // The block ends the progress dialog once the copy returns, so it is gone before the
            // report message appears.
            ProgressDialog progress(owner, QStringLiteral("Bringing the accounts over..."));
            copier.setProgress(
                [&progress](qint64 done, qint64 total) { return progress.report(done, total); });
            report = copier.copyIntoNewFile(target, newPassword);
        }
        // A cancelled copy returns nothing and shows no message.
        if (report.cancelled) {
            return std::nullopt;
        }
        QStringList lines = accessReportLines(report, false);
        // The report reads: the destination line first, then the copier's lines, the reader's
        // notices and the password notes.
        lines.prepend(QStringLiteral("The accounts of %1 are in %2.").arg(file, quoted(target)));
        for (const QString& notice : reader.notices()) {
            lines << notice;
        }
        if (!reader.hasPassword() && !password.isEmpty()) {
            lines << QStringLiteral("The Access file has no database password: the password "
                                    "typed was not needed and was ignored.");
        }
        if (newPassword) {
            lines << QStringLiteral("The new database is encrypted with the Access file's "
                                    "database password.");
        }
        dialogs.messageOver(owner, lines.join(QStringLiteral("\r\n")), MessageStyle::Information,
                            kProgramTitle);
        // The password is empty when the Access file had none, as value_or gives an empty QString
        // then.
        return BroughtOver{target, newPassword.value_or(QString())};
    } catch (const std::exception& error) {
        showFailure(dialogs, kLead, errorText(error));
        return std::nullopt;
    }
}

} // namespace brackwen
