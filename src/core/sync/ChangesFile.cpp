/*
 * Reads the server's changes file whole, splits it into the sync's own marked batches and
 * everything else, and appends new batches without rewriting what is there. read() fills the raw
 * content, the others' text and the ordered segments that OwnSections reads. unchanged() reads the
 * file again and compares it with what read() found, so a caller can see whether another program
 * wrote meanwhile. append() opens with O_APPEND, making the file when missing, and adds a header
 * where needed, the marker lines and the sections in one synced write. changesSection() builds the
 * text of one section for it.
 */
#include "sync/ChangesFile.h"

#include "exchange/ExchangeError.h"
#include "files/FileReplacement.h"
#include "files/FolderFile.h"
#include "sync/ServerFileRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace brackwen {

namespace {

// The three lines a server leaves in the changes file when it empties it.
const char* const kServerHeader[] = {
    "// Accounts are periodically moved to the sphereaccu.scp file.",
    "// All account changes should be made here.",
    "// Use the /ACCOUNT UPDATE command to force accounts to update.",
};

// The comment lines around the sync's own sections.
const QByteArrayView kOwnBegin =
    "// Brackwen sync: the sections up to the next such line are its own";
const QByteArrayView kOwnEnd = "// Brackwen sync: end of its own sections";

// Splits content into runs of the sync's own sections and of everything else,
// line by line, and gathers the others. A batch cut off before its end line
// (a sync killed while writing) runs to the end.
void split(const QByteArray& content, QByteArray& others,
           std::vector<ChangesFile::Segment>& segments)
{
    // Cleared first so that a second read() replaces the earlier split instead of adding to it.
    others.clear();
    segments.clear();
    // Without a begin marker the whole content is one run of others' text, empty content included,
    // and every line, an end marker too, stays in it.
    if (!content.contains(kOwnBegin)) {
        others = content;
        segments.push_back({false, content});
        return;
    }
    bool inOwn = false;
    qsizetype start = 0;
    while (start < content.size()) {
        // Each line keeps its '\n'; a last line without one runs to the content's end, so "a\nb"
        // splits into "a\n" and "b".
        qsizetype end = content.indexOf('\n', start);
        end = end < 0 ? content.size() : end + 1;
        const QByteArrayView line = QByteArrayView(content).sliced(start, end - start);
        // Trimmed so that markers written with "\r\n" line ends or surrounding blanks still match.
        const QByteArrayView bare = line.trimmed();
        // Marker lines go into neither the others' text nor any segment.
        if (bare == kOwnBegin) {
            inOwn = true;
        } else if (bare == kOwnEnd) {
            inOwn = false;
        } else {
            if (!inOwn) {
                others.append(line);
            }
            // A new run starts only when ownership flips, so neighbouring lines of the same kind
            // join one segment.
            if (segments.empty() || segments.back().own != inOwn) {
                segments.push_back({inOwn, {}});
            }
            segments.back().text.append(line);
        }
        start = end;
    }
}

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

ExchangeError unreadable(const QString& path, const QString& reason)
{
    return ExchangeError(
        QStringLiteral("The server's changes file %1 cannot be read: %2. Nothing was changed.")
            .arg(shown(path), reason));
}

// The content of the file, or nothing for a missing one.
std::optional<QByteArray> contentOf(const QString& path)
{
    // A missing file is the one refusal that is no error; any other refusal throws with its
    // reason.
    FileRefusal refusal;
    std::optional<FileHandle> file = openFolderFile(path, O_RDONLY, refusal);
    if (!file) {
        if (refusal.missing()) {
            return std::nullopt;
        }
        throw unreadable(path, refusal.reason);
    }
    QByteArray content;
    int error = 0;
    if (!readWhole(file->fd(), content, error)) {
        throw unreadable(path, systemErrorText(error));
    }
    return content;
}

// Gives a file the sync made the owner and group of the server's full file
// where it may; else the group of the folder. Returns false when the
// server's user may not read it.
bool takeOwnership(int fd, const struct stat& full, const QString& folder)
{
    // Setting another owner usually needs privilege; when it fails only the group is tried, which
    // an unprivileged owner may set only to a group it belongs to.
    if (::fchown(fd, full.st_uid, full.st_gid) == 0) {
        return true;
    }
    if (::fchown(fd, uid_t(-1), full.st_gid) == 0) {
        // The server's user reads the file when the sync runs as that user, or through the group
        // read bit, which the mode copied from the full file.
        return ::geteuid() == full.st_uid || (full.st_mode & S_IRGRP) != 0;
    }
    // Last resort: the folder's group. Only the same user is then sure to read it.
    struct stat folderStatus = {};
    if (::stat(QFile::encodeName(folder).constData(), &folderStatus) == 0) {
        ::fchown(fd, uid_t(-1), folderStatus.st_gid);
    }
    return ::geteuid() == full.st_uid;
}

} // namespace

ChangesFile::ChangesFile(QString path) : m_path(std::move(path)) {}

void ChangesFile::read()
{
    const std::optional<QByteArray> content = contentOf(m_path);
    m_exists = content.has_value();
    // A missing file reads as empty, so the split yields one empty run of others' text.
    m_content = content.value_or(QByteArray());
    split(m_content, m_others, m_segments);
    // Until setReadingEnd() is called the server is taken to read all of the others' text, so
    // readingEndsEarly() is false.
    m_readingEnd = m_others.size();
}

QByteArray ChangesFile::ownContent() const
{
    // Joins the own runs in file order, without their marker lines.
    QByteArray own;
    for (const Segment& segment : m_segments) {
        if (segment.own) {
            own += segment.text;
        }
    }
    return own;
}

bool ChangesFile::unchanged() const
{
    const std::optional<QByteArray> now = contentOf(m_path);
    // Existence counts too: an empty file where none was found counts as a change.
    return now.has_value() == m_exists && now.value_or(QByteArray()) == m_content;
}

QString ChangesFile::append(const QByteArray& sections, const QByteArray& lineEnd,
                            const QString& fullPath) const
{
    const auto failed = [this](const QString& reason) {
        return ExchangeError(QStringLiteral("The server's changes file %1 could not be written: "
                                            "%2.")
                                 .arg(shown(m_path), reason));
    };
    QString notice;
    FileRefusal refusal;
    struct stat status = {};
    // O_APPEND makes every write land at the current end, even while other programs append.
    std::optional<FileHandle> file = openFolderFile(m_path, O_RDWR | O_APPEND, refusal, &status);
    if (!file && refusal.missing()) {
        // The server never makes the file: the sync does, for the server's
        // user to read.
        struct stat full = {};
        FileRefusal fullRefusal;
        const bool fullKnown = openFolderFile(fullPath, O_RDONLY, fullRefusal, &full).has_value();
        // Keeps the full file's owner and group bits, drops those of others and adds owner read
        // and write: 0644 gives 0640, 0664 gives 0660; 0640 when the full file cannot be opened.
        const mode_t mode = fullKnown ? (full.st_mode & 0660) | S_IRUSR | S_IWUSR : 0640;
        // O_EXCL keeps a file that another program made after the first open from being taken as
        // new.
        file = openFolderFile(m_path, O_RDWR | O_APPEND | O_CREAT | O_EXCL, refusal, &status, mode);
        if (file) {
            ::fchmod(file->fd(), mode);
            if (fullKnown && !takeOwnership(file->fd(), full, QFileInfo(m_path).path())) {
                notice = QStringLiteral("The sync made the server's changes file %1, but may "
                                        "not give it to the server's user (the owner of %2): "
                                        "make it theirs (chown) or run the sync as that user, "
                                        "or the server never reads what the sync sends.")
                             .arg(shown(m_path), QFileInfo(fullPath).fileName());
            }
            int error = 0;
            // Syncs the folder so the new file's entry lasts a crash; a failure here is not
            // reported.
            syncFolder(QFileInfo(m_path).path(), error);
        } else if (refusal.error == EEXIST) {
            // Another program made it meanwhile.
            file = openFolderFile(m_path, O_RDWR | O_APPEND, refusal, &status);
        }
    }
    if (!file) {
        throw failed(refusal.reason);
    }
    QByteArray bytes;
    // The size comes from the status taken when the file was opened.
    if (status.st_size == 0) {
        for (const char* line : kServerHeader) {
            bytes += line + lineEnd;
        }
    } else {
        // Sections start on a line of their own, after another program's
        // last line even when it left that without a line end.
        char last = '\n';
        // When the last byte cannot be read, no line end is added.
        if (::pread(file->fd(), &last, 1, status.st_size - 1) == 1 && last != '\n') {
            bytes += lineEnd;
        }
    }
    // One buffer, so the header, markers and sections reach the file in a single appendSynced()
    // call.
    bytes += kOwnBegin.toByteArray() + lineEnd + sections + kOwnEnd.toByteArray() + lineEnd;
    int error = 0;
    if (!appendSynced(file->fd(), bytes, error)) {
        throw failed(systemErrorText(error));
    }
    return notice;
}

QByteArray changesSection(QStringView name, SyncFieldSet fields, const SyncValues& values,
                          const QByteArray& lineEnd)
{
    // The header line is the name in brackets; the name is taken as Latin-1.
    QByteArray section = '[' + name.toLatin1() + ']' + lineEnd;
    if ((fields & fieldBit(SyncField::Plevel)) != 0) {
        section += "PLEVEL=" + serverLevelName(serverLevel(values.plevel)) + lineEnd;
    }
    if ((fields & fieldBit(SyncField::Jailed)) != 0) {
        section += QByteArray(values.jailed ? "JAIL=1" : "JAIL=0") + lineEnd;
    }
    if ((fields & fieldBit(SyncField::Blocked)) != 0) {
        section += QByteArray(values.blocked ? "BLOCK=1" : "BLOCK=0") + lineEnd;
    }
    if ((fields & fieldBit(SyncField::Password)) != 0) {
        section += "PASSWORD=" + serverValueText(values.password) + lineEnd;
    }
    // Play values are written only when set: a connect time above zero, a date other than zero.
    if ((fields & fieldBit(SyncField::TotalConnectTime)) != 0 && values.totalConnectTime > 0) {
        section += "TOTALCONNECTTIME=" + QByteArray::number(values.totalConnectTime) + lineEnd;
    }
    if ((fields & fieldBit(SyncField::LastConnectDate)) != 0 && values.lastConnectDate != 0) {
        section += "LASTCONNECTDATE=" + serverDateText(values.lastConnectDate) + lineEnd;
    }
    // An address of zero or kNoAddress is left out.
    if ((fields & fieldBit(SyncField::LastIP)) != 0 && values.lastIP != 0 &&
        values.lastIP != kNoAddress) {
        section += "LASTIP=" + serverAddressText(values.lastIP) + lineEnd;
    }
    // A language goes in only where serverKeepsLang() accepts it.
    if ((fields & fieldBit(SyncField::Lang)) != 0 && serverKeepsLang(values.lang)) {
        section += "LANG=" + values.lang.toLatin1() + lineEnd;
    }
    return section;
}

} // namespace brackwen
