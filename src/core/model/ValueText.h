#pragma once

#include <QString>
#include <QVariant>

namespace brackwen {

// A stored value as plain text: Null gives the empty text, whole numbers their
// decimal digits, other numbers as numberText() writes them, and anything else
// its own text form.
QString plainValueText(const QVariant& value);

} // namespace brackwen
