#include "data/ConnectionString.h"

namespace brackwen {

namespace {

const QString kProviderKey = QStringLiteral("Provider");
const QString kDataSourceKey = QStringLiteral("Data Source");
const QString kPasswordKey = QStringLiteral("Jet OLEDB:Database Password");

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Encloses a value in double quotes (inner quotes doubled) when it could
// otherwise be read back differently: a ';' would end it, and a leading quote
// or blank would be taken for quoting or trimmed.
QString quoted(const QString& value)
{
    const bool needsQuotes =
        value.contains(u';') ||
        (!value.isEmpty() && (value.front() == u'"' || isBlank(value.front())));
    if (!needsQuotes) {
        return value;
    }
    QString inner = value;
    inner.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}

} // namespace

QString buildConnectionString(const QString& path, const QString& password)
{
    QString text = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + quoted(path) +
                   QStringLiteral(";Persist Security Info=False;");
    if (!password.isEmpty()) {
        text += kPasswordKey + u'=' + quoted(password);
    }
    return text;
}

ConnectionSettings parseConnectionString(const QString& connectionString)
{
    ConnectionSettings settings;
    const qsizetype n = connectionString.size();
    qsizetype i = 0;
    while (i < n) {
        // Key: up to '=' (or to the end of the pair when there is no '=').
        const qsizetype keyStart = i;
        while (i < n && connectionString[i] != u'=' && connectionString[i] != u';') {
            ++i;
        }
        const QString key = connectionString.mid(keyStart, i - keyStart).trimmed();
        if (i >= n || connectionString[i] == u';') {
            ++i; // a pair without a value carries nothing
            continue;
        }
        ++i; // '='

        QString value;
        qsizetype probe = i;
        while (probe < n && isBlank(connectionString[probe])) {
            ++probe;
        }
        if (probe < n && connectionString[probe] == u'"') {
            // Quoted value: up to the lone closing quote; "" stands for one quote.
            i = probe + 1;
            while (i < n) {
                if (connectionString[i] == u'"') {
                    if (i + 1 < n && connectionString[i + 1] == u'"') {
                        value += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += connectionString[i];
                ++i;
            }
            // Anything between the closing quote and the next ';' is passed over.
            while (i < n && connectionString[i] != u';') {
                ++i;
            }
        } else {
            const qsizetype valueStart = i;
            while (i < n && connectionString[i] != u';') {
                ++i;
            }
            value = connectionString.mid(valueStart, i - valueStart);
        }
        ++i; // ';' or past the end

        if (key.compare(kProviderKey, Qt::CaseInsensitive) == 0) {
            settings.provider = value;
        } else if (key.compare(kDataSourceKey, Qt::CaseInsensitive) == 0) {
            settings.dataSource = value;
        } else if (key.compare(kPasswordKey, Qt::CaseInsensitive) == 0 ||
                   key.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0) {
            settings.password = value;
        }
    }
    return settings;
}

} // namespace brackwen
