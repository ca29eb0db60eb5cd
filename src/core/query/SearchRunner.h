#pragma once

#include "data/RecordSet.h"
#include "query/QueryBuilder.h"

#include <QVariantList>
#include <memory>

namespace brackwen {

class DataSource;
class Session;

// Runs searches on the results source and shows their hits in the browser:
// the part of the search dialog that works on the two data sources. GUI-free;
// failures of the data layer come out as DatabaseError.
class SearchRunner
{
public:
    // What became of showing a result in the browser.
    enum class Shown
    {
        Account, // the browser shows the result's account
        Missing, // the account is no longer among the browser's rows; it shows its first row
    };
    // What a step to the next result did.
    enum class Step
    {
        Account,
        Missing,
        NoResults, // the last search found nothing: nothing moved
        NotOpen,   // the results hold no open rows: nothing moved
    };

    SearchRunner(DataSource& browser, DataSource& results);

    // Reopens the results on the query, first hit current, and gives the number
    // of hits. progress, when given, is told how many hits have been read and
    // may stop the search: then it fails with DatabaseError::Code::Cancelled and
    // the results hold what they held. When the database refuses the query the
    // results are put back as they were (rows and current row) before the
    // error is passed on.
    int run(const SearchQuery& query, const ReadProgress& progress = {});

    // Moves the browser to its first row, then to the account of the current
    // result. Moving the browser stores its pending edits; when that store
    // fails the error is passed on and the browser stays where it was.
    Shown showCurrentResult();

    // Advances the results by one row, from the last back to the first, and
    // shows that account. Results connected but not yet read (no search since
    // Open) read every account first, with its first row current, so that the
    // step shows the second (progress as for run()). When showing fails the
    // results go back to where they were before the error is passed on.
    Step step(const ReadProgress& progress = {});
    // True when the next step reads every account first.
    bool readsBeforeStepping() const;

private:
    static void moveTo(RecordSet& set, int position);

    DataSource& m_browser;
    DataSource& m_results;
    // The query the results were last opened on by run(), through which
    // session and in which of its epochs.
    SearchQuery m_last;
    std::weak_ptr<Session> m_lastSession;
    quint64 m_lastEpoch = 0;
};

} // namespace brackwen
