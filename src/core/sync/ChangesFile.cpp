#include "sync/ChangesFile.h"

#include "exchange/AccountFileSource.h"
#include "exchange/ExchangeError.h"
#include "exchange/FileReplacement.h"
#include "sync/ServerFileRules.h"

#include <QDir>
#include <QFileInfo>

namespace brackwen {

namespace {

// The three lines a server leaves in the changes file when it empties it.
const char* const kServerHeader[] = {
    "// Accounts are periodically moved to the sphereaccu.scp file.",
    "// All account changes should be made here.",
    "// Use the /ACCOUNT UPDATE command to force accounts to update.",
};

QByteArray readWhole(const QString& path, bool& exists)
{
    exists = QFileInfo::exists(path) || QFileInfo(path).isSymLink();
    if (!exists) {
        return {};
    }
    AccountFileSource source(path);
    QByteArray content;
    content.resize(qsizetype(source.size()));
    qsizetype done = 0;
    for (;;) {
        if (done == content.size()) {
            content.resize(done + 4096 + done / 2);
        }
        const qsizetype n = source.read(content.data() + done, content.size() - done);
        if (n == 0) {
            break;
        }
        done += n;
    }
    content.resize(done);
    return content;
}

} // namespace

ChangesFile::ChangesFile(QString path) : m_path(std::move(path)) {}

void ChangesFile::read()
{
    m_content = readWhole(m_path, m_exists);
    m_insertAt = m_content.size();
}

bool ChangesFile::unchanged() const
{
    bool exists = false;
    const QByteArray now = readWhole(m_path, exists);
    return exists == m_exists && now == m_content;
}

QByteArray ChangesFile::contentWith(const QByteArray& sections, const QByteArray& lineEnd) const
{
    QByteArray before = m_content.left(qsizetype(m_insertAt));
    if (before.trimmed().isEmpty()) {
        before.clear();
        for (const char* line : kServerHeader) {
            before += line + lineEnd;
        }
    } else if (!before.endsWith('\n')) {
        before += lineEnd;
    }
    return before + sections + m_content.mid(qsizetype(m_insertAt));
}

bool ChangesFile::replace(const QByteArray& sections, const QByteArray& lineEnd) const
{
    const QByteArray content = contentWith(sections, lineEnd);
    const auto failed = [this](const QString& reason) {
        return ExchangeError(QStringLiteral("The server's changes file %1 could not be written: "
                                            "%2.")
                                 .arg(QDir::toNativeSeparators(m_path), reason));
    };
    FileReplacement file(m_path);
    if (!file.create()) {
        throw failed(file.errorString());
    }
    if (file.write(content) != content.size()) {
        throw failed(file.errorString());
    }
    // As late as can be: a file another program or the server's save changed
    // meanwhile is not replaced.
    if (!unchanged()) {
        file.cancel();
        return false;
    }
    if (!file.commit()) {
        throw failed(file.errorString());
    }
    return true;
}

QByteArray changesSection(QStringView name, SyncFieldSet fields, const SyncValues& values,
                          const QByteArray& lineEnd)
{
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
    return section;
}

} // namespace brackwen
