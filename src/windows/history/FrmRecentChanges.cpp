/*
 * Lists the history records of all accounts, filtered by user, kind of write, account and UTC date
 * span, and loads them a page at a time. showChanges builds a HistoryFilter from the fields,
 * clears the table and starts a new HistoryPager. more appends that pager's next page and disables
 * More once it is exhausted. restore takes a single selected "delete" record, puts its account
 * back through restoreDeleted, and reports whether the old ID was kept. It then emits
 * accountRestored and reloads from the first page.
 */
#include "history/FrmRecentChanges.h"

#include "data/Session.h"
#include "history/HistoryPutBack.h"
#include "history/HistoryTable.h"
#include "model/MessageStyle.h"
#include "platform/FailureMessages.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <stdexcept>

namespace brackwen {

namespace {

QGridLayout* filterGrid(QWidget* window)
{
    // The grid is only a local of the constructor, so addFilter finds it by object name. It must
    // be named and added to the window's layout before the first addFilter call, or findChild
    // finds nothing.
    return window->findChild<QGridLayout*>(QStringLiteral("GridFilters"));
}

} // namespace

FrmRecentChanges::FrmRecentChanges(DialogService& dialogs, std::shared_ptr<Session> session,
                                   QWidget* parent)
    : QDialog(parent), m_dialogs(dialogs, this), m_session(std::move(session))
{
    setObjectName(QStringLiteral("FrmRecentChanges"));
    setWindowTitle(QStringLiteral("Recent Changes"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    // The name and the addLayout call must come before the addFilter calls below.
    grid->setObjectName(QStringLiteral("GridFilters"));
    layout->addLayout(grid);
    m_user = addFilter("TxtUser", "&User:", 0);
    m_how = new QComboBox(this);
    m_how->setObjectName(QStringLiteral("CboHow"));
    // The empty first item means "any kind of write"; the other texts are matched as typed.
    m_how->addItems({QString(), QStringLiteral("window"), QStringLiteral("create"),
                     QStringLiteral("delete"), QStringLiteral("import"), QStringLiteral("sync"),
                     QStringLiteral("copy"), QStringLiteral("other program")});
    auto* howLabel = new QLabel(QStringLiteral("Ho&w:"), this);
    howLabel->setBuddy(m_how);
    // The How combo shares row 0 with User, in columns 2 and 3.
    grid->addWidget(howLabel, 0, 2);
    grid->addWidget(m_how, 0, 3);
    m_account = addFilter("TxtAccount", "&Account:", 1);
    // Since and Until are taken as UTC dates, hinted by the yyyy-MM-dd placeholders.
    m_since = addFilter("TxtSince", "&Since (UTC):", 2);
    m_until = addFilter("TxtUntil", "U&ntil (UTC):", 3);
    m_since->setPlaceholderText(QStringLiteral("yyyy-MM-dd"));
    m_until->setPlaceholderText(QStringLiteral("yyyy-MM-dd"));
    m_show = new QPushButton(QStringLiteral("S&how"), this);
    m_show->setObjectName(QStringLiteral("CmdShow"));
    // Show is the default button, so Enter in any filter field runs it.
    m_show->setDefault(true);
    grid->addWidget(m_show, 3, 3);

    m_table = new HistoryTable(this);
    m_table->setObjectName(QStringLiteral("LstChanges"));
    auto* tableLabel = new QLabel(QStringLiteral("&Changes, newest first:"), this);
    tableLabel->setBuddy(m_table);
    layout->addWidget(tableLabel);
    layout->addWidget(m_table);

    auto* buttons = new QHBoxLayout;
    m_more = new QPushButton(QStringLiteral("&More"), this);
    m_more->setObjectName(QStringLiteral("CmdMore"));
    m_restore = new QPushButton(QStringLiteral("&Put Back Deleted Account"), this);
    m_restore->setObjectName(QStringLiteral("CmdRestore"));
    m_close = new QPushButton(QStringLiteral("C&lose"), this);
    m_close->setObjectName(QStringLiteral("CmdClose"));
    buttons->addWidget(m_more);
    buttons->addStretch();
    buttons->addWidget(m_restore);
    buttons->addWidget(m_close);
    layout->addLayout(buttons);

    QWidget* const order[] = {m_user, m_how,   m_account, m_since,   m_until,
                              m_show, m_table, m_more,    m_restore, m_close};
    // Each widget is chained to the next: ten widgets give nine setTabOrder calls, running from
    // User to Close.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        setTabOrder(order[i], order[i + 1]);
    }
    connect(m_show, &QPushButton::clicked, this, &FrmRecentChanges::showChanges);
    connect(m_more, &QPushButton::clicked, this, &FrmRecentChanges::more);
    connect(m_restore, &QPushButton::clicked, this, &FrmRecentChanges::restore);
    connect(m_close, &QPushButton::clicked, this, &QDialog::close);
    resize(900, 480);
    // The first page is read with the filter fields as they start out, all empty.
    showChanges();
}

FrmRecentChanges::~FrmRecentChanges() = default;

QLineEdit* FrmRecentChanges::addFilter(const char* name, const char* caption, int row)
{
    auto* field = new QLineEdit(this);
    field->setObjectName(QString::fromLatin1(name));
    auto* label = new QLabel(QString::fromLatin1(caption), this);
    label->setBuddy(field);
    // The label goes in column 0 and the field in column 1 of the given row.
    filterGrid(this)->addWidget(label, row, 0);
    filterGrid(this)->addWidget(field, row, 1);
    return field;
}

void FrmRecentChanges::showChanges()
{
    HistoryFilter filter;
    try {
        filter = historyFilterOf(m_user->text(), m_how->currentText(), m_account->text(),
                                 m_since->text(), m_until->text());
    } catch (const std::invalid_argument& error) {
        m_dialogs.message(QString::fromStdString(error.what()), MessageStyle::Critical,
                          kProgramTitle);
        return;
    }
    m_table->clearRecords();
    // The pager is replaced, so later More clicks read on from this filter, not the old one.
    m_pager = std::make_unique<HistoryPager>(m_session, filter);
    more();
}

void FrmRecentChanges::more()
{
    // m_pager stays null until a filter has been accepted.
    if (!m_pager) {
        return;
    }
    runGuarded(m_dialogs, QStringLiteral("The changes could not be read."),
               [&] { m_table->appendRecords(m_pager->next()); });
    // This runs even when next threw, so More reflects whatever state the pager reached.
    m_more->setEnabled(!m_pager->atEnd());
}

void FrmRecentChanges::restore()
{
    const std::vector<HistoryRecord> selected = m_table->selectedRecords();
    // Exactly one record must be selected, and its How must be "delete"; anything else only
    // explains what to select.
    if (selected.size() != 1 || selected.front().how != u"delete") {
        m_dialogs.message(QStringLiteral("Select the one change whose \"How\" is delete: its "
                                         "account is put back as it was then."),
                          MessageStyle::Information, kProgramTitle);
        return;
    }
    const HistoryRecord& record = selected.front();
    RestoredAccount restored;
    // restoreDeleted runs under runGuarded, and nothing further happens unless it completes.
    if (!runGuarded(m_dialogs, QStringLiteral("The account could not be put back."),
                    [&] { restored = restoreDeleted(*m_session, record); })) {
        return;
    }
    // When the account is back already, no signal is sent and the list is not reloaded.
    if (restored.alreadyBack) {
        m_dialogs.message(QStringLiteral("The account %1 is back already, with ID %2: nothing "
                                         "was changed.")
                              .arg(record.accountName)
                              .arg(restored.id),
                          MessageStyle::Information, kProgramTitle);
        return;
    }
    // sameId picks the wording. For example, if old ID 42 is free the text says "with its old ID
    // 42"; otherwise it gives the new ID.
    QString text = restored.sameId
                       ? QStringLiteral("The account %1 was put back with its old ID %2.")
                             .arg(record.accountName)
                             .arg(restored.id)
                       : QStringLiteral("The account %1 was put back with the new ID %2 (its old "
                                        "ID is taken).")
                             .arg(record.accountName)
                             .arg(restored.id);
    text += QStringLiteral("\r\nIts password is never recorded, so it has none now: set a new "
                           "one. Press \"Restock\" to see the account.");
    m_dialogs.message(text, MessageStyle::Information, kProgramTitle);
    // The id is emitted first, then the list is read again from the first page with the current
    // filter fields.
    Q_EMIT accountRestored(restored.id);
    showChanges();
}

} // namespace brackwen
