#pragma once

#include <QString>
#include <stdexcept>

namespace brackwen {

// A failure of export or import, with a message written for the operator.
class ExchangeError : public std::runtime_error
{
public:
    explicit ExchangeError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }

    const QString& message() const { return m_message; }

private:
    QString m_message;
};

} // namespace brackwen
