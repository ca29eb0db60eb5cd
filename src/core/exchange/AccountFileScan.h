#pragma once

#include "exchange/AccountFileReader.h"
#include "exchange/AccountFileText.h"

#include <QByteArray>
#include <vector>

namespace brackwen {

class AccountFileSource;

// Looks at every byte of an account file as it is read: refuses a file over
// the size limit or holding bytes no text holds, finds whether it is all
// UTF-8, and sums its bytes up so that a second reading can tell whether the
// file changed in between.
class AccountFileCheck
{
public:
    // Larger files are refused: a server's account file holds a few hundred
    // bytes an account.
    static constexpr qint64 kLargestFile = qint64(1) << 30;

    explicit AccountFileCheck(const AccountFileSource& file);

    // Throws ExchangeError naming the file when the bytes pass the size limit
    // or hold a byte no text file holds.
    void add(const char* data, qsizetype size);
    // Throws the ExchangeError of a file over the size limit.
    [[noreturn]] static void refuseTooLarge(const AccountFileSource& file);
    // After the last byte.
    TextEncoding encoding() const;
    qint64 bytes() const { return m_bytes; }
    quint64 checksum() const;

    // As a reader's inspector.
    AccountFileReader::Inspector inspector()
    {
        return [this](const char* data, qsizetype size) { add(data, size); };
    }

private:
    const AccountFileSource& m_file;
    qint64 m_bytes = 0;
    bool m_utf8 = true;
    QByteArray m_partial; // the start of a UTF-8 sequence that the next piece ends
    quint64 m_sum;
    unsigned char m_pending[8] = {};
    int m_pendingCount = 0;
};

// What the first reading of an account file finds, before an import changes
// anything: whether it is text and fits the limit (else it is refused), its
// encoding, its sections, and which of them name an account again named by a
// later section (in any case), which the import merges into the later one.
class AccountFileScan
{
public:
    // Reads the whole file from its start. Throws ExchangeError, naming the
    // file, for a file over a gigabyte or one that is not text.
    static AccountFileScan of(AccountFileSource& file);

    TextEncoding encoding() const { return m_encoding; }
    qint64 bytes() const { return m_bytes; }
    quint64 checksum() const { return m_checksum; }
    // Sections with a name, and sections with an empty name ("[]").
    qsizetype sections() const { return qsizetype(m_superseded.size()); }
    qsizetype namelessSections() const { return m_nameless; }
    bool namesAnAccount() const { return sections() > 0 || m_nameless > 0; }
    // Whether the section of this index (counting named sections from 0 in
    // the order of the file) names an account that a later section names too.
    bool superseded(qsizetype index) const
    {
        return index >= 0 && index < sections() && m_superseded[std::size_t(index)];
    }

private:
    TextEncoding m_encoding = TextEncoding::Utf8;
    qint64 m_bytes = 0;
    quint64 m_checksum = 0;
    qsizetype m_nameless = 0;
    std::vector<bool> m_superseded;
};

} // namespace brackwen
