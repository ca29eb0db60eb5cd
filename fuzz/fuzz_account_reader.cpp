// libFuzzer target for the account file reader. Besides looking for crashes and
// sanitizer reports, it checks that every section the reader gives has a name,
// that the reader only moves forward, and that a section written back by the
// writer reads the same again.
#include "exchange/AccountFileReader.h"
#include "exchange/AccountFileText.h"
#include "exchange/AccountFileWriter.h"

#include <QBuffer>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace brackwen;

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

AccountEntry entryOf(const AccountSection& section)
{
    AccountEntry entry;
    entry.name = section.name;
    entry.password = section.password.value_or(QString());
    entry.email = section.email.value_or(QString());
    entry.plevel = section.plevel.value_or(QString());
    entry.status = (section.jailed ? 2 : 0) | (section.blocked ? 4 : 0);
    entry.totalConnectTime = section.totalConnectTime.value_or(QString());
    entry.lastIP = section.lastIP.value_or(QString());
    entry.lastConnectDate = section.lastConnectDate.value_or(QString());
    entry.lang = section.lang.value_or(QString());
    return entry;
}

void checkRoundTrip(const AccountSection& section)
{
    const AccountEntry entry = entryOf(section);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    AccountFileWriter writer(buffer);
    if (!writer.writeAccount(entry)) {
        return; // a value the file cannot carry
    }
    check(writer.flush());
    // Windows-1252 bytes that happen to form UTF-8 read as UTF-8: such a file
    // does not give the same text back, by the rule that picks the encoding.
    const bool eightBit = std::any_of(bytes.cbegin(), bytes.cend(), [](char c) { return c < 0; });
    if (eightBit && isValidUtf8(bytes.constData(), bytes.size())) {
        return;
    }
    AccountFileReader reader(bytes);
    const auto again = reader.next();
    check(again.has_value());
    check(again->name == entry.name);
    check(again->password.value_or(QString()) == entry.password);
    check(again->email.value_or(QString()) == entry.email);
    check(again->plevel.value_or(QString()) == entry.plevel);
    check(again->lang.value_or(QString()) == entry.lang);
    check(again->jailed == section.jailed && again->blocked == section.blocked);
    check(!reader.next().has_value());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype bad = findNonTextByte(bytes.constData(), bytes.size());
    check(bad >= -1 && bad < bytes.size());

    AccountFileReader reader(bytes);
    qsizetype position = reader.position();
    int sections = 0;
    while (const auto section = reader.next()) {
        check(!section->name.isEmpty());
        check(reader.position() >= position && reader.position() <= reader.size());
        position = reader.position();
        if (++sections <= 4) {
            checkRoundTrip(*section);
        }
    }
    check(reader.position() == reader.size());
    return 0;
}
