#pragma once

// The prepared statements of a MariaDbDatabase, shared by the files of the
// backend: the cache of statements by text, the lease of one for a run, and
// the text a bound value is sent as.

#include "data/StatementCache.h"
#include "data/mariadb/MariaDbDatabase.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <errmsg.h>
#include <mysql.h>

namespace brackwen {

// The text a value is sent as: dates in the server's ISO form, anything else
// as its text, in UTF-8.
inline QByteArray parameterText(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd 00:00:00")).toUtf8();
    case QMetaType::QByteArray:
        return value.toByteArray();
    default:
        return value.toString().toUtf8();
    }
}

struct CloseStatement
{
    void operator()(MYSQL_STMT* statement) const { mysql_stmt_close(statement); }
};

struct MariaDbDatabase::Statements : StatementCache<MYSQL_STMT*, CloseStatement>
{
};

// A prepared statement borrowed from the cache for one run; its result is let
// go on return.
class MariaDbDatabase::StatementLease
{
public:
    StatementLease(const MariaDbDatabase& db, const QString& sql, bool writes) : m_db(db)
    {
        m_entry = m_db.m_statements->borrow(sql);
        if (m_entry) {
            m_statement = m_entry->statement;
            return;
        }
        m_statement = mysql_stmt_init(m_db.m_mysql);
        if (!m_statement) {
            m_db.fail(CR_OUT_OF_MEMORY, QStringLiteral("out of memory"), !writes);
        }
        const QByteArray utf8 = sql.toUtf8();
        if (mysql_stmt_prepare(m_statement, utf8.constData(), utf8.size()) != 0) {
            const unsigned int code = mysql_stmt_errno(m_statement);
            const QString reason = QString::fromUtf8(mysql_stmt_error(m_statement));
            mysql_stmt_close(m_statement);
            m_statement = nullptr;
            m_db.fail(code, reason, !writes);
        }
        const my_bool updateMaxLength = 1;
        mysql_stmt_attr_set(m_statement, STMT_ATTR_UPDATE_MAX_LENGTH, &updateMaxLength);
        m_entry = m_db.m_statements->keep(sql, m_statement);
    }
    ~StatementLease()
    {
        mysql_stmt_free_result(m_statement);
        if (m_entry) {
            Statements::giveBack(*m_entry);
        } else {
            mysql_stmt_close(m_statement);
        }
    }
    StatementLease(const StatementLease&) = delete;
    StatementLease& operator=(const StatementLease&) = delete;

    MYSQL_STMT* get() const { return m_statement; }

private:
    const MariaDbDatabase& m_db;
    MYSQL_STMT* m_statement = nullptr;
    Statements::Entry* m_entry = nullptr;
};

} // namespace brackwen
