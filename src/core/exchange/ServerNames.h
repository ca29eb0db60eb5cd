#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

namespace brackwen {

// How a running SPHERE server reads the account names of its files: the name
// in a section header, the names its full file refuses, and what follows for
// a name the sync writes.

// The most characters of an account name the server keeps.
inline constexpr int kServerNameLength = 29;

// What a section header names: the text after "[" up to "]", "ACCOUNT name"
// read as "name", cut at the first "=", ",", blank or tab, then stripped of
// every character the server removes, and at most kServerNameLength
// characters. header is the line as serverLineContent() gives it, starting
// with "[".
QByteArray serverSectionName(QByteArrayView header);

// True when a header ends the reading of a file: its text starts with EOF in
// any case.
bool serverHeaderEndsFile(QByteArrayView header);

// True when the full file refuses a name: empty, starting with EOF or ACCOUNT,
// or one of the server's account verbs.
bool serverRefusesName(QByteArrayView name);

// True when the server keeps an account name of these bytes as it is: plain
// ASCII that it strips of nothing, at most 29 characters, and a name the full
// file does not refuse (serverNameRefusal() says why not).
bool serverKeepsName(QByteArrayView name);

// Why an account name cannot be written into the changes file so that the
// server reads it back as the same account, or nothing when it can: it must
// be plain ASCII that the server strips of nothing, at most 29 characters,
// neither empty nor starting with EOF or ACCOUNT nor one of the server's
// account verbs.
std::optional<QString> serverNameRefusal(QStringView name);

} // namespace brackwen
