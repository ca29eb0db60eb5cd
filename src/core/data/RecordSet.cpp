#include "data/RecordSet.h"

#include "data/DatabaseError.h"
#include "data/RowStore.h"
#include "data/RowWriter.h"

#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace brackwen {

namespace {

using Code = DatabaseError::Code;

constexpr int kPageSize = 10;

// A read of this many rows, or one that replaces rows holding this many
// bytes, gives the memory it let go of back to the system.
constexpr qsizetype kLargeReadRows = 65536;
constexpr std::size_t kLargeReadBytes = std::size_t(8) << 20;

// The allocator keeps freed memory that lies below memory still in use (the
// new rows come after the read's own tables) unless told to return it.
void returnFreedMemory()
{
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

// Reads "ID = <integer>" (blanks optional, key in any case).
std::optional<qint64> parseIdCriterion(const QString& criterion)
{
    const QString text = criterion.trimmed();
    if (!text.startsWith(QLatin1String("ID"), Qt::CaseInsensitive)) {
        return std::nullopt;
    }
    QStringView rest = QStringView(text).mid(2).trimmed();
    if (!rest.startsWith(u'=')) {
        return std::nullopt;
    }
    rest = rest.mid(1).trimmed();
    bool ok = false;
    const qint64 id = rest.toLongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return id;
}

} // namespace

struct RecordSet::Impl
{
    std::shared_ptr<Session> session;
    quint64 epoch = 0; // the session's epoch when the rows were read
    bool open = false;
    RecordColumns columns;
    RowStore rows;
    const RecordSet* lender = nullptr;
    bool idsOnly = false;   // rows holds the IDs alone; the values are lent
    qsizetype pos = 0;      // -1 before the first row, rows.size() past the last
    RowWriter::Edits edits; // pending edits of the current row by column
    bool adding = false;
    qsizetype positionBeforeAdd = 0;
    std::function<void()> handler;

    const std::vector<QString>& names() const { return columns.names; }
    int idColumn() const { return columns.idColumn; }

    qsizetype count() const { return rows.size(); }
    bool hasCurrent() const { return open && pos >= 0 && pos < count(); }

    bool stale() const { return open && session && session->epoch() != epoch; }

    // Rows of a file that is no longer the database must not reach the file
    // now there by their IDs.
    void requireFresh() const
    {
        if (stale()) {
            throw DatabaseError(Code::Replaced,
                                QStringLiteral("The database was opened again after these "
                                               "accounts were read, so nothing was stored. Press "
                                               "\"Restock\" to read them from the database as "
                                               "it is now."));
        }
    }

    // Runs work(RowWriter&) in one transaction of the session.
    template <typename Work> auto write(Work&& work)
    {
        requireFresh();
        Database& connection = session->database();
        if (WriteHook* hook = connection.writeHook()) {
            hook->beforeRowWrite(connection);
        }
        return session->write([&](Database& db) {
            RowWriter writer(db, columns);
            return work(writer);
        });
    }

    // Runs work(RowWriter&) as a read of the session.
    template <typename Work> auto read(Work&& work)
    {
        requireFresh();
        return session->read([&](Database& db) {
            RowWriter writer(db, columns);
            return work(writer);
        });
    }

    void notify() const
    {
        if (handler) {
            handler();
        }
    }

    void requireOpen() const
    {
        if (!open) {
            throw DatabaseError(Code::NotOpen,
                                QStringLiteral("No accounts are loaded. Press \"Restock\" to "
                                               "read them, or open a database."));
        }
    }

    // Refuses what would put values into a set that holds IDs only.
    void requireWholeRows() const
    {
        if (idsOnly) {
            throw DatabaseError(Code::WriteRefused,
                                QStringLiteral("These rows hold the accounts a search found, "
                                               "not their values, so they cannot be changed. "
                                               "Change the account in the main window."));
        }
    }

    // A value of the current row of a set that holds IDs only.
    QVariant lentValue(int column) const
    {
        const qint64 id = rows.id(pos);
        if (column == idColumn()) {
            return QVariant::fromValue<qlonglong>(id);
        }
        const QString& name = names()[std::size_t(column)];
        if (lender) {
            const Impl& other = *lender->d;
            if (other.open && !other.idsOnly && other.session == session && other.epoch == epoch) {
                const qsizetype index = other.rows.indexOfId(id);
                const int at = other.columns.find(name);
                if (index >= 0 && at >= 0) {
                    return other.rows.value(index, at);
                }
            }
        }
        if (stale()) {
            throw DatabaseError(Code::Replaced,
                                QStringLiteral("The database was opened again after this "
                                               "search, so the accounts it found cannot be read. "
                                               "Search again."));
        }
        // The row as the database holds it now.
        QVariant value;
        session->read([&](Database& db) {
            db.query(QStringLiteral("SELECT %1 FROM \"Accounts\" WHERE %2 = ?")
                         .arg(Database::quotedIdentifier(name),
                              Database::quotedIdentifier(names()[std::size_t(idColumn())])),
                     {QVariant::fromValue<qlonglong>(id)},
                     [&](const RowReader& row) { value = row.value(0); });
        });
        return value;
    }

    void requireCurrent() const
    {
        requireOpen();
        if (!hasCurrent()) {
            throw DatabaseError(Code::NoCurrentRow,
                                QStringLiteral("No account is shown: the database has no "
                                               "accounts, or the browser stands past its first "
                                               "or last one."));
        }
    }

    int column(QStringView name) const
    {
        const int index = columns.find(name);
        if (index < 0) {
            throw DatabaseError(
                Code::UnknownColumn,
                QStringLiteral("Table Accounts has no column named \"%1\".").arg(name.toString()));
        }
        return index;
    }

    // Stores the pending edits (or the added row) of the current row.
    void store()
    {
        requireCurrent();
        if (!adding && edits.empty()) {
            return;
        }
        if (adding) {
            const qint64 id = write([&](RowWriter& writer) { return writer.insert(edits); });
            rows.setId(pos, id);
        } else {
            write([&](RowWriter& writer) { writer.update(rows, pos, edits); });
        }
        adding = false;
        edits.clear();
        read([&](RowWriter& writer) { return writer.reread(rows, pos); });
    }

    // Makes newPos current, storing the pending edits first when the current row
    // changes. A failed store throws and leaves everything as it was.
    void moveTo(qsizetype newPos)
    {
        if (newPos != pos && hasCurrent()) {
            store();
        }
        pos = newPos;
        notify();
    }

    void clear()
    {
        open = false;
        idsOnly = false;
        columns = RecordColumns();
        rows = RowStore();
        edits.clear();
        adding = false;
        pos = 0;
    }

    // Reads the rows of a query through source beside the rows held, and puts
    // them in their place once all are read.
    void load(const std::shared_ptr<Session>& source, const AccountQuery& query,
              const ReadProgress& progress)
    {
        const bool ids = lender != nullptr;
        const std::size_t heldBefore = rows.bytesHeld();
        LoadedRecords loaded = source->read([&](Database& db) {
            return ids ? loadRecordIds(db, query, progress) : loadRecords(db, query, progress);
        });
        session = source;
        epoch = source->epoch();
        idsOnly = ids && loaded.rows.columnCount() == 0 && loaded.columns.idColumn >= 0;
        columns = std::move(loaded.columns);
        rows = std::move(loaded.rows);
        edits.clear();
        adding = false;
        open = true;
        pos = 0;
        if (rows.size() >= kLargeReadRows || heldBefore >= kLargeReadBytes) {
            returnFreedMemory();
        }
    }

    void resyncAll()
    {
        const std::vector<bool> present =
            read([&](RowWriter& writer) { return writer.rereadAll(rows); });
        // Drop the rows that are gone; the current row, or the next one that is
        // left when it is gone, stays current.
        qsizetype kept = 0;
        qsizetype newPos = pos < 0 ? pos : -2;
        for (qsizetype i = 0; i < count(); ++i) {
            if (newPos == -2 && i >= pos && present[std::size_t(i)]) {
                newPos = kept;
            }
            if (present[std::size_t(i)]) {
                ++kept;
            }
        }
        if (kept != count()) {
            rows.keepOnly(present);
        }
        pos = newPos == -2 ? kept : newPos;
    }
};

RecordSet::RecordSet() : d(std::make_unique<Impl>()) {}

RecordSet::~RecordSet() = default;

void RecordSet::open(std::shared_ptr<Session> session, const AccountQuery& query,
                     const ReadProgress& progress)
{
    if (!session) {
        release();
        throw DatabaseError(Code::NotOpen, QStringLiteral("No account database is open."));
    }
    try {
        d->load(session, query, progress);
    } catch (const DatabaseError& error) {
        if (error.code() == Code::Cancelled) {
            throw;
        }
        d->clear();
        d->session = std::move(session);
        d->notify();
        throw;
    } catch (...) {
        d->clear();
        d->session = std::move(session);
        d->notify();
        throw;
    }
    d->notify();
}

void RecordSet::open(std::shared_ptr<Database> db, const AccountQuery& query,
                     const ReadProgress& progress)
{
    if (d->session && db && d->session->current() == db) {
        open(d->session, query, progress);
        return;
    }
    open(db ? Session::over(std::move(db)) : nullptr, query, progress);
}

void RecordSet::open(const AccountQuery& query, const ReadProgress& progress)
{
    if (!d->session) {
        throw DatabaseError(Code::NotOpen, QStringLiteral("No account database is open."));
    }
    open(d->session, query, progress);
}

void RecordSet::attach(std::shared_ptr<Session> session)
{
    close();
    d->session = std::move(session);
}

void RecordSet::close()
{
    if (!d->open) {
        return;
    }
    d->clear();
    d->notify();
}

void RecordSet::release()
{
    close();
    d->session.reset();
}

bool RecordSet::isOpen() const
{
    return d->open;
}

const std::shared_ptr<Session>& RecordSet::session() const
{
    return d->session;
}

std::shared_ptr<Database> RecordSet::database() const
{
    return d->session ? d->session->current() : nullptr;
}

bool RecordSet::isStale() const
{
    return d->stale();
}

void RecordSet::setLender(const RecordSet* lender)
{
    d->lender = lender == this ? nullptr : lender;
}

void RecordSet::moveFirst()
{
    d->requireOpen();
    d->moveTo(0);
}

void RecordSet::moveNext()
{
    d->requireOpen();
    if (eof()) {
        throw DatabaseError(Code::NoCurrentRow,
                            QStringLiteral("There is no next account: the browser stands past "
                                           "the last one."));
    }
    d->moveTo(d->pos + 1);
}

void RecordSet::movePrevious()
{
    d->requireOpen();
    if (bof()) {
        throw DatabaseError(Code::NoCurrentRow,
                            QStringLiteral("There is no previous account: the browser stands "
                                           "before the first one."));
    }
    d->moveTo(d->pos - 1);
}

void RecordSet::moveLast()
{
    d->requireOpen();
    d->moveTo(d->count() - 1);
}

bool RecordSet::eof() const
{
    d->requireOpen();
    return d->count() == 0 || d->pos >= d->count();
}

bool RecordSet::bof() const
{
    d->requireOpen();
    return d->count() == 0 || d->pos < 0;
}

QVariant RecordSet::value(QStringView column) const
{
    d->requireCurrent();
    const int index = d->column(column);
    if (d->idsOnly) {
        return d->lentValue(index);
    }
    const auto edit = d->edits.find(index);
    if (edit != d->edits.end()) {
        return edit->second;
    }
    return d->rows.value(d->pos, index);
}

void RecordSet::setValue(QStringView column, const QVariant& value)
{
    d->requireCurrent();
    const int index = d->column(column);
    d->requireWholeRows();
    if (index == d->idColumn()) {
        // The database gives the ID; writing back the value it has is harmless.
        const QVariant current = d->rows.value(d->pos, index);
        if (value.toString().trimmed() == current.toString()) {
            return;
        }
        throw DatabaseError(Code::WriteRefused,
                            QStringLiteral("Column %1 is given by the database and cannot be "
                                           "changed.")
                                .arg(d->names()[std::size_t(index)]));
    }
    d->edits[index] = value;
}

bool RecordSet::hasPendingEdits() const
{
    return d->hasCurrent() && (d->adding || !d->edits.empty());
}

void RecordSet::cancelUpdate()
{
    d->requireOpen();
    d->edits.clear();
    if (d->adding) {
        d->adding = false;
        d->rows.erase(d->count() - 1);
        d->pos = std::min(d->positionBeforeAdd, d->count());
    }
    d->notify();
}

void RecordSet::addNew()
{
    d->requireOpen();
    d->requireWholeRows();
    if (d->hasCurrent()) {
        d->store();
    }
    d->positionBeforeAdd = d->pos;
    d->rows.appendNull();
    d->adding = true;
    d->pos = d->count() - 1;
    d->notify();
}

void RecordSet::update()
{
    d->requireCurrent();
    if (!hasPendingEdits()) {
        return;
    }
    d->store();
    d->notify();
}

bool RecordSet::rereadCurrent()
{
    d->requireCurrent();
    if (d->adding) {
        return true;
    }
    if (!d->read([&](RowWriter& writer) { return writer.reread(d->rows, d->pos); })) {
        return false;
    }
    d->notify();
    return true;
}

void RecordSet::addCurrentAsNew()
{
    d->requireCurrent();
    d->requireWholeRows();
    if (d->adding) {
        return;
    }
    // Every stored value the row had, but its ID, becomes an edit of the new row;
    // the pending edits are kept over them.
    for (std::size_t c = 0; c < d->names().size(); ++c) {
        const int column = static_cast<int>(c);
        if (column == d->idColumn() || d->columns.tableIndex[c] < 0 || d->edits.count(column) > 0) {
            continue;
        }
        QVariant value = d->rows.value(d->pos, column);
        if (!value.isNull()) {
            d->edits.emplace(column, std::move(value));
        }
    }
    d->rows.erase(d->pos);
    d->positionBeforeAdd = d->pos;
    d->rows.appendNull();
    d->adding = true;
    d->pos = d->count() - 1;
    d->notify();
}

void RecordSet::deleteCurrent()
{
    d->requireCurrent();
    if (!d->adding) {
        d->write([&](RowWriter& writer) { writer.remove(d->rows.id(d->pos)); });
    }
    d->adding = false;
    d->edits.clear();
    d->rows.erase(d->pos);
    // The row after the deleted one (or EOF) is current now.
    d->notify();
}

void RecordSet::resync()
{
    d->requireOpen();
    if (d->hasCurrent()) {
        d->store();
    }
    d->resyncAll();
    d->notify();
}

void RecordSet::find(const QString& criterion)
{
    d->requireOpen();
    const std::optional<qint64> id = parseIdCriterion(criterion);
    if (!id) {
        throw DatabaseError(Code::BadCriterion,
                            QStringLiteral("The search criterion \"%1\" is not understood: it must "
                                           "be \"ID = \" followed by a whole number.")
                                .arg(criterion));
    }
    findId(*id);
}

void RecordSet::findId(qint64 id)
{
    d->requireOpen();
    // IDs are unique: the row with the ID is the match when it is not behind
    // the current row.
    const qsizetype index = d->rows.indexOfId(id);
    d->moveTo(index >= std::max<qsizetype>(d->pos, 0) ? index : d->count());
}

int RecordSet::recordCount() const
{
    d->requireOpen();
    return static_cast<int>(d->count());
}

std::size_t RecordSet::bytesHeld() const
{
    return d->rows.bytesHeld();
}

int RecordSet::absolutePosition() const
{
    if (eof()) {
        return kPosEof;
    }
    if (bof()) {
        return kPosBof;
    }
    return static_cast<int>(d->pos + 1);
}

int RecordSet::absolutePage() const
{
    const int position = absolutePosition();
    if (position < 0) {
        return position;
    }
    return (position - 1) / kPageSize + 1;
}

void RecordSet::setCurrentChangedHandler(std::function<void()> handler)
{
    d->handler = std::move(handler);
}

} // namespace brackwen
