#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace brackwen {

class AccountFileSource;

// What the sync makes of a server's full file (sphereaccu.scp) before it
// believes a word of it.
struct FullFileCheck
{
    // Why the file is not what a server writes, or nothing: it is empty (a
    // server writes at least its header), holds a NUL byte (binary), has no
    // line feed at all (lines ended by CR alone read as one line), or does not
    // end with a line end (cut off in the middle of a line).
    std::optional<QString> refusal;
    // The line end the server writes its files with: "\r\n" or "\n".
    QByteArray lineEnd = "\n";
};

// Reads the whole file once, from its start; source stays where it was.
// Throws ExchangeError when it cannot be read.
FullFileCheck checkFullFile(const AccountFileSource& source);

} // namespace brackwen
