/*
 * Turns a stored value into plain text by its type: invalid or Null gives empty text, integer
 * types their decimal digits, double and float go through numberText(), the rest through
 * toString().
 */
#include "model/ValueText.h"

#include "model/NumberReading.h"

namespace brackwen {

QString plainValueText(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        return {};
    }
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Long:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return numberText(value.toDouble());
    default:
        return value.toString();
    }
}

} // namespace brackwen
