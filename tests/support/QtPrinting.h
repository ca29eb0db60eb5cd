#pragma once

#include <QString>
#include <QVariant>
#include <ostream>

// How GoogleTest shows Qt values in test names and failure messages: as text,
// not as dumps of their bytes. Found by argument-dependent lookup, so they live
// in the global namespace beside QString and QVariant.

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QVariant& value, std::ostream* os)
{
    if (!value.isValid()) {
        *os << "Null";
        return;
    }
    *os << value.typeName() << ' ';
    PrintTo(value.toString(), os);
}
