#include "query/SearchRunner.h"

#include "data/DataSource.h"
#include "data/DatabaseError.h"
#include "data/RecordSet.h"

namespace brackwen {

namespace {

const QString kIdColumn = QStringLiteral("ID");

} // namespace

SearchRunner::SearchRunner(DataSource& browser, DataSource& results)
    : m_browser(browser), m_results(results)
{
}

void SearchRunner::moveTo(RecordSet& set, int position)
{
    if (set.recordCount() == 0) {
        return;
    }
    if (position == RecordSet::kPosEof) {
        set.moveLast();
        set.moveNext();
        return;
    }
    set.moveFirst();
    for (int row = 1; row < position && !set.eof(); ++row) {
        set.moveNext();
    }
}

int SearchRunner::run(const SearchQuery& query, const ReadProgress& progress)
{
    RecordSet& results = m_results.recordset();
    const std::shared_ptr<Session> session = results.session();
    if (!session) {
        throw DatabaseError(DatabaseError::Code::NotOpen,
                            QStringLiteral("No database is open to search."));
    }

    // What the results hold now, to put back if the database refuses the query:
    // the last search's query on this database as it is now, else the
    // source's own record source. Rows of a file that is no longer the
    // database are not put back.
    const bool wasOpen = results.isOpen() && !results.isStale();
    const int position = wasOpen ? results.absolutePosition() : RecordSet::kPosUnknown;
    const bool lastIsCurrent = m_lastSession.lock() == session && m_lastEpoch == session->epoch();
    const SearchQuery before = lastIsCurrent ? m_last : AccountQuery::all();

    try {
        // The hits are read beside the last ones, which they replace at the end.
        results.open(query, progress);
    } catch (const DatabaseError& error) {
        if (error.code() == DatabaseError::Code::Cancelled) {
            throw; // the results hold what they held
        }
        if (wasOpen) {
            try {
                results.open(before);
                moveTo(results, position);
            } catch (const DatabaseError&) {
                // The results stay closed; the next search reopens them on the
                // same connection.
            }
        }
        throw;
    }
    m_last = query;
    m_lastSession = session;
    m_lastEpoch = session->epoch();
    return results.recordCount();
}

SearchRunner::Shown SearchRunner::showCurrentResult()
{
    // An ID means an account only in the file it was read from.
    if (m_results.recordset().isStale() || m_browser.recordset().isStale()) {
        throw DatabaseError(DatabaseError::Code::Replaced,
                            QStringLiteral("The database was opened again since the accounts "
                                           "were read. Press \"Restock\", then search again."));
    }
    const qint64 id = m_results.recordset().value(kIdColumn).toLongLong();
    RecordSet& browser = m_browser.recordset();
    browser.moveFirst();
    browser.findId(id);
    if (!browser.eof()) {
        return Shown::Account;
    }
    // The account was deleted after the search: show a real row rather than none.
    if (browser.recordCount() > 0) {
        browser.moveFirst();
    }
    return Shown::Missing;
}

bool SearchRunner::readsBeforeStepping() const
{
    return m_results.readPending();
}

SearchRunner::Step SearchRunner::step(const ReadProgress& progress)
{
    RecordSet& results = m_results.recordset();
    if (readsBeforeStepping()) {
        // Before any search, and once the database was opened again, the
        // results hold every account, the first current.
        m_results.read(progress);
    }
    if (!results.isOpen()) {
        return Step::NotOpen;
    }
    if (results.recordCount() == 0) {
        return Step::NoResults;
    }

    const int before = results.absolutePosition();
    if (results.absolutePage() == RecordSet::kPosEof ||
        results.absolutePosition() == RecordSet::kPosEof) {
        results.moveFirst();
    } else {
        results.moveNext();
    }
    if (results.eof()) {
        // Past the last hit: start again at the first.
        results.moveFirst();
    }
    try {
        return showCurrentResult() == Shown::Account ? Step::Account : Step::Missing;
    } catch (const DatabaseError&) {
        try {
            moveTo(results, before);
        } catch (const DatabaseError&) {
            // Only moves within the rows in memory: nothing left to undo.
        }
        throw;
    }
}

} // namespace brackwen
