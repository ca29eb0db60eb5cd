/*
 * A dialog that lists accounts through AccountListModel, with filter controls, bulk actions and a
 * status line. Every filter widget ends in applyFilter(), which gives the model a new AccountList
 * built from filter() while keeping the current sort. The dialog follows the main window's
 * DataSource in both directions: a change of the browser's current row selects that account here,
 * and a row the user makes current is emitted as accountChosen. m_following keeps a selection made
 * in code from being sent back. Bulk actions run through BulkRunner with a progress dialog, may
 * run a second time over conflicting accounts, and end by reading both windows again. The geometry
 * and column layout are stored in QSettings when the dialog closes.
 */
#include "overview/FrmAccountList.h"

#include "data/DataSource.h"
#include "data/DatabaseError.h"
#include "data/Session.h"
#include "model/Clock.h"
#include "model/MessageStyle.h"
#include "overview/AccountListModel.h"
#include "overview/AccountListTexts.h"
#include "platform/FailureMessages.h"
#include "platform/ProgressDialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace brackwen {

namespace {

// How long typing pauses before the list narrows.
constexpr int kTypingPauseMs = 150;
// How many accounts a message names before it only counts the rest.
constexpr std::size_t kNamedAccounts = 20;

// Saving and restoring use the same per-user store, so the layout saved at close is the one read
// at the next open.
QSettings settings()
{
    return QSettings(QSettings::UserScope, QStringLiteral("brackwen"), QStringLiteral("brackwen"));
}

// The box is owned by parent and appended to the row; the returned pointer is kept by the caller.
QCheckBox* addCheck(QWidget* parent, QHBoxLayout* row, const char* name, const char* caption)
{
    auto* box = new QCheckBox(QString::fromLatin1(caption), parent);
    box->setObjectName(QString::fromLatin1(name));
    row->addWidget(box);
    return box;
}

// "alice (another program changed its status after the list read it); ...".
QString namedConflicts(const std::vector<BulkConflict>& conflicts)
{
    QStringList lines;
    for (std::size_t i = 0; i < conflicts.size() && i < kNamedAccounts; ++i) {
        // At most kNamedAccounts lines are named: with 25 conflicts, 20 are listed and a line "...
        // and 5 more" follows.
        lines << QStringLiteral("%1 (ID %2): %3")
                     .arg(conflicts[i].name, QString::number(conflicts[i].id), conflicts[i].reason);
    }
    if (conflicts.size() > kNamedAccounts) {
        lines << QStringLiteral("... and %1 more").arg(conflicts.size() - kNamedAccounts);
    }
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace

// m_session comes from the browser's recordset and may be null; applyFilter() and runAction()
// return early in that case.
FrmAccountList::FrmAccountList(DialogService& dialogs, DataSource& browser, const Clock& clock,
                               QLocale locale, QWidget* parent)
    : QDialog(parent), m_dialogs(dialogs, this), m_browser(browser), m_clock(clock),
      m_locale(std::move(locale)), m_session(browser.recordset().session())
{
    setObjectName(QStringLiteral("FrmAccountList"));
    setWindowTitle(QStringLiteral("Account List"));
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);
    // Each filter widget gets its starting value before its signal is connected, so building the
    // filters triggers no read before m_model exists.
    layout->addLayout(buildFilters());

    m_model = new AccountListModel(m_session, m_locale, this);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("TblAccounts"));
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The indicator is set before sorting is enabled, and enabling sorting passes it to the
    // model's sort(). Because no list has been read yet, the model only records the order.
    m_table->horizontalHeader()->setSortIndicator(int(ListColumn::ID), Qt::AscendingOrder);
    m_table->setSortingEnabled(true);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->horizontalHeader()->setSectionsMovable(true);
    layout->addWidget(m_table, 1);
    buildActions();
    auto* status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusLine"));
    status->setSizeGripEnabled(false);
    m_path = new QLabel(this);
    m_path->setObjectName(QStringLiteral("LblDatabase"));
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("LblCount"));
    status->addWidget(m_path, 1);
    status->addPermanentWidget(m_count);
    layout->addWidget(status);

    connect(m_model, &AccountListModel::readFailed, this, &FrmAccountList::showReadError);
    connect(m_model, &QAbstractItemModel::modelReset, this, &FrmAccountList::updateStatus);
    // A current row made by the user is sent to the main window. When the dialog is following the
    // browser, m_following is set and nothing is emitted, which stops a loop between the two
    // windows.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (m_following || !current.isValid()) {
                    return;
                }
                if (const auto account = m_model->account(current.row())) {
                    Q_EMIT accountChosen(account->id);
                }
            });
    // Each move of the main window's current row is mirrored here.
    connect(&m_browser, &DataSource::currentRowChanged, this, &FrmAccountList::followBrowser);
    auto* refreshKey = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(refreshKey, &QShortcut::activated, this, &FrmAccountList::refresh);

    // This is the default size; restoreLayout() replaces it when a stored geometry exists.
    resize(900, 520);
    restoreLayout();
    m_path->setText(m_session ? m_session->name() : QString());
    // The first read of the list happens here; followBrowser() then selects the browser's current
    // account in it.
    applyFilter();
    followBrowser();
}

FrmAccountList::~FrmAccountList() = default;

QLayout* FrmAccountList::buildFilters()
{
    auto* box = new QVBoxLayout;
    auto* first = new QHBoxLayout;
    m_field = new QComboBox(this);
    m_field->setObjectName(QStringLiteral("CboFilterField"));
    m_field->addItems({QStringLiteral("Name"), QStringLiteral("E-mail"), QStringLiteral("IP")});
    auto* label = new QLabel(QStringLiteral("&Filter:"), this);
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("TxtFilter"));
    m_text->setClearButtonEnabled(true);
    m_text->setPlaceholderText(QStringLiteral("beginning of a name, or * and ? as wildcards"));
    label->setBuddy(m_field);
    first->addWidget(label);
    first->addWidget(m_field);
    first->addWidget(m_text, 1);
    box->addLayout(first);

    auto* second = new QHBoxLayout;
    m_active = addCheck(this, second, "ChkActive", "&Active");
    m_inactive = addCheck(this, second, "ChkInactive", "&Inactive");
    m_jailed = addCheck(this, second, "ChkJailed", "&Jailed");
    m_blocked = addCheck(this, second, "ChkBlocked", "&Blocked");
    m_staff = addCheck(this, second, "ChkStaff", "S&taff");
    m_notSeen = addCheck(this, second, "ChkNotSeen", "&Not seen for");
    m_days = new QSpinBox(this);
    m_days->setObjectName(QStringLiteral("SpnDays"));
    // The day count is limited to 0 to 36,500 and starts at 365.
    m_days->setRange(0, 36500);
    m_days->setValue(365);
    m_days->setSuffix(QStringLiteral(" days"));
    second->addWidget(m_days);
    m_signedUp = addCheck(this, second, "ChkSignedUp", "Si&gned up since");
    // The start date is one month before today's date from the clock.
    m_since = new QDateEdit(m_clock.today().addMonths(-1), this);
    m_since->setObjectName(QStringLiteral("DtSince"));
    m_since->setCalendarPopup(true);
    m_since->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    second->addWidget(m_since);
    second->addStretch();
    box->addLayout(second);

    m_typing = new QTimer(this);
    m_typing->setSingleShot(true);
    m_typing->setInterval(kTypingPauseMs);
    connect(m_typing, &QTimer::timeout, this, &FrmAccountList::applyFilter);
    // Each keystroke restarts the single-shot timer, so the list narrows 150 ms after the last
    // keystroke; Enter applies the filter at once.
    connect(m_text, &QLineEdit::textChanged, this, [this] { m_typing->start(); });
    connect(m_text, &QLineEdit::returnPressed, this, &FrmAccountList::applyFilter);
    // Index 1 is E-mail, the same index that filter() maps to the address filter.
    connect(m_field, &QComboBox::currentIndexChanged, this, [this](int field) {
        m_text->setPlaceholderText(field == 1 ? QStringLiteral("part of an address, or * and ?")
                                              : QStringLiteral("beginning, or * and ? as "
                                                               "wildcards"));
        applyFilter();
    });
    for (QCheckBox* check :
         {m_active, m_inactive, m_jailed, m_blocked, m_staff, m_notSeen, m_signedUp}) {
        connect(check, &QCheckBox::toggled, this, &FrmAccountList::applyFilter);
    }
    // The day count and the date matter only while their boxes are ticked, so changing them
    // otherwise reads nothing.
    connect(m_days, &QSpinBox::valueChanged, this, [this] {
        if (m_notSeen->isChecked()) {
            applyFilter();
        }
    });
    connect(m_since, &QDateEdit::dateChanged, this, [this] {
        if (m_signedUp->isChecked()) {
            applyFilter();
        }
    });
    return box;
}

void FrmAccountList::buildActions()
{
    auto* row = new QHBoxLayout;
    m_allShown = new QCheckBox(QStringLiteral("A&ll that the filter shows"), this);
    m_allShown->setObjectName(QStringLiteral("ChkAllShown"));
    m_actions = new QPushButton(QStringLiteral("A&ctions"), this);
    m_actions->setObjectName(QStringLiteral("CmdActions"));
    auto* menu = new QMenu(m_actions);
    // The entry lambda uses menu by reference and is called only inside this function; each
    // action's own lambda holds this and kind by value.
    const auto entry = [&](const char* name, const char* caption, BulkAction::Kind kind) {
        QAction* action = menu->addAction(QString::fromLatin1(caption));
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, [this, kind] {
            // The level stays 0 for every action except Set Level.
            BulkAction bulk{kind, 0};
            if (kind == BulkAction::Kind::SetLevel) {
                bool ok = false;
                // The level dialog offers 0 to 255 and starts at 1; cancelling it runs no action.
                bulk.level =
                    QInputDialog::getInt(this, QStringLiteral("Set Level"),
                                         QStringLiteral("&Level (0 to 255):"), 1, 0, 255, 1, &ok);
                if (!ok) {
                    return;
                }
            }
            runAction(bulk);
        });
    };
    entry("ActBlock", "&Block", BulkAction::Kind::Block);
    entry("ActUnblock", "&Unblock", BulkAction::Kind::Unblock);
    entry("ActJail", "&Jail", BulkAction::Kind::Jail);
    entry("ActRelease", "&Release", BulkAction::Kind::Release);
    entry("ActSetLevel", "Set &Level...", BulkAction::Kind::SetLevel);
    entry("ActMarkInactive", "Mark &Inactive", BulkAction::Kind::MarkInactive);
    menu->addSeparator();
    entry("ActDelete", "&Delete", BulkAction::Kind::Delete);
    m_actions->setMenu(menu);
    m_refresh = new QPushButton(QStringLiteral("&Refresh"), this);
    m_refresh->setObjectName(QStringLiteral("CmdRefresh"));
    m_refresh->setToolTip(QStringLiteral("Read the list again (F5)"));
    m_close = new QPushButton(QStringLiteral("Cl&ose"), this);
    m_close->setObjectName(QStringLiteral("CmdClose"));
    row->addWidget(m_allShown);
    row->addWidget(m_actions);
    row->addStretch();
    row->addWidget(m_refresh);
    row->addWidget(m_close);
    // layout() is the QVBoxLayout created in the constructor, which is why this must run after
    // that layout is set.
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
    // Enter in the filter box narrows at once; it presses no button.
    for (QPushButton* button : {m_actions, m_refresh, m_close}) {
        button->setAutoDefault(false);
    }
    connect(m_refresh, &QPushButton::clicked, this, &FrmAccountList::refresh);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
}

AccountFilter FrmAccountList::filter() const
{
    AccountFilter filter;
    // The trimmed text becomes exactly one of name, email or ipPrefix, chosen by the combo box: 1
    // gives email, 2 gives ipPrefix, anything else gives name.
    const QString text = m_text->text().trimmed();
    switch (m_field->currentIndex()) {
    case 1:
        filter.email = text;
        break;
    case 2:
        filter.ipPrefix = text;
        break;
    default:
        filter.name = text;
        break;
    }
    using Status = AccountFilter::Status;
    // Each ticked status box adds its status; with none ticked, statuses stays empty.
    for (const auto& [check, status] :
         {std::pair{m_active, Status::Active}, std::pair{m_inactive, Status::Inactive},
          std::pair{m_jailed, Status::Jailed}, std::pair{m_blocked, Status::Blocked}}) {
        if (check->isChecked()) {
            filter.statuses.push_back(status);
        }
    }
    // Staff is always set from its box, while the day count and the date are set only when their
    // boxes are ticked.
    filter.staff = m_staff->isChecked();
    if (m_notSeen->isChecked()) {
        filter.notSeenForDays = m_days->value();
    }
    if (m_signedUp->isChecked()) {
        filter.signedUpSince = m_since->date();
    }
    return filter;
}

void FrmAccountList::applyFilter()
{
    // A pending typing timeout is stopped, so the same filter is not read a second time.
    m_typing->stop();
    if (!m_session) {
        return;
    }
    const AccountList& now = m_model->list();
    // The sort column and order of the current list are kept, and the list gets the clock's
    // present time. A failed read is reported through runGuarded with this text.
    runGuarded(m_dialogs, QStringLiteral("The account list could not be read."), [&] {
        m_model->setList(AccountList(filter(), now.sortColumn(), now.descending(), m_clock.now()));
    });
    updateStatus();
}

void FrmAccountList::refresh()
{
    // The current account, the selected IDs and the top row are captured before applyFilter(),
    // because the model reset drops every index and the selection.
    const QModelIndex current = m_table->currentIndex();
    std::optional<qint64> currentId;
    if (current.isValid()) {
        if (const auto account = m_model->account(current.row())) {
            currentId = account->id;
        }
    }
    const std::vector<qint64> selected = selectedIds();
    const int top = m_table->rowAt(0);
    applyFilter();
    // m_following stops the restored current row from being emitted as a user choice.
    m_following = true;
    if (top >= 0) {
        // The old top row is clamped to the new row count: a top row of 500 in a list now 300 rows
        // long scrolls to row 299.
        m_table->scrollTo(m_model->index(std::min(top, m_model->rowCount() - 1), 0),
                          QAbstractItemView::PositionAtTop);
    }
    QItemSelection selection;
    for (const qint64 id : selected) {
        // rowOf() may ask the database for each ID that is not in a held page; accounts the new
        // list no longer shows are not selected again.
        if (const auto row = m_model->rowOf(id)) {
            selection.select(m_model->index(*row, 0), m_model->index(*row, kListColumnCount - 1));
        }
    }
    if (currentId) {
        if (const auto row = m_model->rowOf(*currentId)) {
            // NoUpdate moves the current row without touching the selection; the selection is then
            // applied in one step with ClearAndSelect.
            m_table->selectionModel()->setCurrentIndex(m_model->index(*row, 0),
                                                       QItemSelectionModel::NoUpdate);
        }
    }
    m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_following = false;
}

std::vector<qint64> FrmAccountList::selectedIds() const
{
    std::vector<qint64> ids;
    // Selected rows whose account cannot be read are left out of the IDs.
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows()) {
        if (const auto account = m_model->account(index.row())) {
            ids.push_back(account->id);
        }
    }
    return ids;
}

void FrmAccountList::selectAccount(qint64 id)
{
    const std::optional<int> row = m_model->rowOf(id);
    m_following = true;
    if (row) {
        const QModelIndex index = m_model->index(*row, 0);
        // The whole row becomes the only selection and the current row, and the table scrolls it
        // into view.
        m_table->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows);
        m_table->scrollTo(index);
    } else {
        // When the list does not show the account, the selection is cleared so that no other
        // account appears chosen.
        m_table->selectionModel()->clearSelection();
    }
    m_following = false;
}

void FrmAccountList::followBrowser()
{
    RecordSet& rs = m_browser.recordset();
    std::optional<qint64> id;
    try {
        // An ID is read only when the recordset is open and on a row; a DatabaseError makes this
        // return without changing anything.
        if (rs.isOpen() && !rs.eof() && !rs.bof()) {
            const QVariant value = rs.value(u"ID");
            if (value.isValid()) {
                id = value.toLongLong();
            }
        }
    } catch (const DatabaseError&) {
        return;
    }
    if (id) {
        selectAccount(*id);
        // A Save shows here: the page of the account is read again.
        m_model->refreshAccount(*id);
    }
}

QString FrmAccountList::statusText() const
{
    // The status text is the database name and the count label, separated by two spaces.
    return m_path->text() + QStringLiteral("  ") + m_count->text();
}

void FrmAccountList::updateStatus()
{
    // The count label and the checkbox caption are both formatted in the dialog's locale.
    m_count->setText(listCountText(m_model->total(), m_model->everyAccount(), m_locale));
    m_allShown->setText(
        QStringLiteral("A&ll %1 that the filter shows").arg(m_locale.toString(m_model->total())));
}

void FrmAccountList::showReadError()
{
    // takeError() empties the message, so a second readFailed that arrives before the first is
    // handled finds nothing and shows no second dialog.
    const QString error = m_model->takeError();
    if (!error.isEmpty()) {
        showFailure(m_dialogs, QStringLiteral("The account list could not be read."), error);
    }
}

void FrmAccountList::runAction(const BulkAction& action)
{
    if (!m_session) {
        return;
    }
    BulkTarget target;
    qint64 count = 0;
    // Every row selected (Ctrl+A) is every account the filter shows.
    const bool everyRow =
        m_model->total() > 0 &&
        qint64(m_table->selectionModel()->selectedRows().size()) == m_model->total();
    // A query target makes the runner pick the accounts with the list's own query, which includes
    // rows never read into pages; count is the total the list showed.
    if (m_allShown->isChecked() || everyRow) {
        target.selection = m_model->list().query();
        count = m_model->total();
    } else {
        for (const QModelIndex& index : m_table->selectionModel()->selectedRows()) {
            if (const auto account = m_model->account(index.row())) {
                // Each chosen account is recorded with the name, status and level it had when it
                // was shown.
                target.chosen.push_back(
                    {account->id, account->name, account->status, account->level});
            }
        }
        count = qint64(target.chosen.size());
    }
    if (count == 0) {
        m_dialogs.message(QStringLiteral("Choose the accounts in the list first, or tick \"All "
                                         "that the filter shows\"."),
                          MessageStyle::Information, kProgramTitle);
        return;
    }
    if (m_dialogs.message(action.question(count),
                          MessageStyle::YesNo | MessageStyle::Question |
                              MessageStyle::DefaultButton2,
                          kProgramTitle) != MessageAnswer::Yes) {
        return;
    }
    // The optional m_beforeAction hook runs after the user confirms, and it can still stop the
    // action.
    if (m_beforeAction && !m_beforeAction()) {
        return;
    }
    BulkResult result;
    bool anyway = false;
    // The loop runs at most twice: once for the action, and once more with apply-anyway set for
    // the accounts changed meanwhile, since a run with anyway set always breaks out.
    for (;;) {
        std::optional<BulkResult> run;
        {
            // The progress dialog lives only inside this block, so it is gone before any message
            // box appears. Its caption is the question with its last character dropped and "..."
            // added.
            ProgressDialog progress(this,
                                    action.question(count).chopped(1) + QStringLiteral("..."));
            runGuarded(m_dialogs, QStringLiteral("The accounts could not be changed."), [&] {
                BulkRunner runner(m_session->database(), QStringLiteral("window"));
                runner.setApplyAnyway(anyway);
                runner.setProgress([&progress](qint64 done, qint64 total) {
                    return progress.report(done, total);
                });
                // run stays empty when runGuarded caught a failure, and the method then returns
                // without a summary.
                run = runner.run(action, target);
            });
        }
        if (!run) {
            return;
        }
        // On the second run, the changed and unchanged counts are added to the first run's, while
        // cancelled and conflicts are replaced; selected keeps the first run's value.
        if (anyway) {
            result.changed += run->changed;
            result.unchanged += run->unchanged;
            result.cancelled = run->cancelled;
            result.conflicts = run->conflicts;
        } else {
            result = *run;
        }
        if (result.cancelled) {
            m_dialogs.message(QStringLiteral("The action was cancelled; nothing was changed."),
                              MessageStyle::Information, kProgramTitle);
            return;
        }
        // Every run that was not cancelled reads the main window and the list again before any
        // further question is asked.
        afterChange();
        // Accounts still there but changed meanwhile may be changed anyway.
        std::vector<ShownAccount> changedMeanwhile;
        for (const BulkConflict& conflict : result.conflicts) {
            // Conflicts whose reason mentions "deleted" are skipped. Only IDs in target.chosen can
            // match, so a run over the filter query offers no second run.
            if (!conflict.reason.contains(QStringLiteral("deleted"))) {
                const auto held = std::find_if(
                    target.chosen.begin(), target.chosen.end(),
                    [&](const ShownAccount& shown) { return shown.id == conflict.id; });
                if (held != target.chosen.end()) {
                    changedMeanwhile.push_back(*held);
                }
            }
        }
        // The loop ends after a second run, or when no account is left to offer.
        if (anyway || changedMeanwhile.empty()) {
            break;
        }
        const QString question =
            QStringLiteral("%1 of the accounts were changed or deleted by another program after "
                           "the list read them and were left out:\r\n%2\r\n\r\n%3 the %4 still "
                           "there anyway, as they are now?")
                .arg(QString::number(result.conflicts.size()), namedConflicts(result.conflicts),
                     action.caption(), QString::number(changedMeanwhile.size()));
        if (m_dialogs.message(question,
                              MessageStyle::YesNo | MessageStyle::Exclamation |
                                  MessageStyle::DefaultButton2,
                              kProgramTitle) != MessageAnswer::Yes) {
            break;
        }
        anyway = true;
        // The second run targets only the accounts changed meanwhile, and its count replaces the
        // first.
        target.chosen = std::move(changedMeanwhile);
        count = qint64(target.chosen.size());
    }
    QString summary =
        QStringLiteral("%1 of %2 accounts changed; %3 already were so.")
            .arg(m_locale.toString(result.changed), m_locale.toString(result.selected),
                 m_locale.toString(result.unchanged));
    // For a query target, count is what the list showed when the action was chosen, and it can
    // differ from what the filter selected when the runner ran.
    if (target.selection && result.selected != count) {
        summary += QStringLiteral(" The list showed %1 when asked; the filter selected %2 when "
                                  "the action ran.")
                       .arg(m_locale.toString(count), m_locale.toString(result.selected));
    }
    // The left-out count is added only when no second run took place.
    if (!result.conflicts.empty() && !anyway) {
        summary += QStringLiteral(" Left out: %1.").arg(result.conflicts.size());
    }
    m_dialogs.message(summary, MessageStyle::Information, kProgramTitle);
}

void FrmAccountList::afterChange()
{
    // The main window's rows are read again, so that it shows the result and
    // its next Save is checked against the values now stored.
    runGuarded(m_dialogs, QStringLiteral("The main window could not read the accounts again."),
               [this] {
                   // The recordset is resynced only when it is open.
                   if (m_browser.recordset().isOpen()) {
                       m_browser.recordset().resync();
                   }
               });
    // refresh() keeps the current account, the selection and the scroll position across the new
    // read.
    refresh();
}

void FrmAccountList::saveLayout() const
{
    QSettings stored = settings();
    // The dialog geometry and the header state are stored; the header state includes column order
    // and width, since sections can be moved.
    stored.setValue(QStringLiteral("AccountList/geometry"), saveGeometry());
    stored.setValue(QStringLiteral("AccountList/columns"),
                    m_table->horizontalHeader()->saveState());
}

void FrmAccountList::restoreLayout()
{
    const QSettings stored = settings();
    // Missing keys give empty byte arrays here.
    restoreGeometry(stored.value(QStringLiteral("AccountList/geometry")).toByteArray());
    m_table->horizontalHeader()->restoreState(
        stored.value(QStringLiteral("AccountList/columns")).toByteArray());
    // The order starts as ID; a stored sort indicator is not read back.
    m_table->horizontalHeader()->setSortIndicator(int(ListColumn::ID), Qt::AscendingOrder);
}

void FrmAccountList::closeEvent(QCloseEvent* event)
{
    // The layout is saved before the base class handles the close.
    saveLayout();
    QDialog::closeEvent(event);
}

} // namespace brackwen
