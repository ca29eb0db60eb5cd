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
    const std::shared_ptr<Database> database = results.database();
    if (!database) {
        throw DatabaseError(DatabaseError::Code::NotOpen,
                            QStringLiteral("No database is open to search."));
    }

    // What the results hold now, to put back if the database refuses the query:
    // the last search's query on this database, else the source's own record source.
    const bool wasOpen = results.isOpen();
    const int position = wasOpen ? results.absolutePosition() : RecordSet::kPosUnknown;
    const bool lastIsCurrent = m_lastDatabase.lock() == database;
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
    m_lastDatabase = database;
    return results.recordCount();
}

SearchRunner::Shown SearchRunner::showCurrentResult()
{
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
        // Before any search the results hold every account, the first current.
        m_results.refresh(progress);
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
