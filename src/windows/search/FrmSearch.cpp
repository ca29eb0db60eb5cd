#include "search/FrmSearch.h"

#include "data/DatabaseError.h"
#include "platform/DialogService.h"
#include "platform/FailureMessages.h"
#include "platform/ProgressDialog.h"
#include "platform/Twips.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include <optional>

namespace brackwen {

namespace {

// The two labels use a font a little larger than the rest of the dialog
// (9.75 points where the layout was drawn for 8).
constexpr double kLabelFontScale = 9.75 / 8.0;
// The labels end this far before the fields they name (about 4 to 5 pixels),
// and reach at most to this distance from their frame's left edge.
constexpr int kLabelGap = 60;
constexpr int kLabelLeftLimit = 60;

template <typename T>
T* place(QWidget* parent, const char* name, int left, int top, int width, int height)
{
    auto* widget = new T(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(Twips::rect(left, top, width, height));
    return widget;
}

QComboBox* makeList(QWidget* parent, const char* name, int left, int top, int width,
                    const QStringList& entries)
{
    auto* list = place<QComboBox>(parent, name, left, top, width, 315);
    list->setEditable(true);
    // Typed text never becomes an entry: positions stay those of the list.
    list->setInsertPolicy(QComboBox::NoInsert);
    list->addItems(entries);
    list->setCurrentIndex(-1);
    return list;
}

// An option button's caption is drawn beside its round mark; where the
// platform's font needs a little more room than the layout gives, the button
// grows to the right (there is room left in its frame).
QRadioButton* option(QWidget* parent, const char* name, int left, int top, int width,
                     const QString& caption)
{
    auto* button = place<QRadioButton>(parent, name, left, top, width, 255);
    button->setText(caption);
    if (button->sizeHint().width() > button->width()) {
        button->resize(button->sizeHint().width(), button->height());
    }
    return button;
}

// Puts a label on the row of the field it names: right-aligned, ending a small
// gap before the field and reaching left as far as its text needs. Where the
// platform's font is too wide even for the whole room, the label's font is
// made a little smaller, never smaller than the dialog's own.
void placeLabel(QLabel* label, QWidget* field, int top, const QFont& font, const QFont& smallest)
{
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setBuddy(field);
    const int right = field->x() - Twips::px(kLabelGap);
    const int room = right - Twips::px(kLabelLeftLimit);
    QFont fitting = font;
    while (QFontMetrics(fitting).horizontalAdvance(label->text()) > room &&
           fitting.pointSizeF() > smallest.pointSizeF()) {
        fitting.setPointSizeF(std::max(smallest.pointSizeF(), fitting.pointSizeF() - 0.25));
    }
    label->setFont(fitting);
    const int width = std::min(room, QFontMetrics(fitting).horizontalAdvance(label->text()) + 1);
    label->setGeometry(right - width, Twips::px(top), width,
                       std::max(QFontMetrics(fitting).height(), Twips::px(195)));
}

// The position of the entry chosen from a list, or -1 when none is chosen or
// its text has since been typed over.
int chosenPosition(const QComboBox* list)
{
    const int index = list->currentIndex();
    if (index < 0 || list->currentText() != list->itemText(index)) {
        return -1;
    }
    return index;
}

} // namespace

FrmSearch::FrmSearch(DialogService& dialogs, DataSource& browser, DataSource& results,
                     QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_dialogs(dialogs, this), m_runner(browser, results)
{
    setObjectName(QStringLiteral("FrmSearch"));
    setWindowTitle(QStringLiteral("Search For Accounts"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("edit-find"),
                                   style()->standardIcon(QStyle::SP_FileDialogContentsView)));
    // The close box destroys the dialog; its buttons only hide it.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(Twips::size(5505, 3390));

    buildControls();
    arrangeTabOrder();
    m_keyword->setFocus();

    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }

    connect(m_find, &QPushButton::clicked, this, &FrmSearch::find);
    connect(m_findNext, &QPushButton::clicked, this, &FrmSearch::findNext);
    connect(m_cancel, &QPushButton::clicked, this, &FrmSearch::hide);
}

FrmSearch::~FrmSearch() = default;

void FrmSearch::buildControls()
{
    QFont labelFont = font();
    labelFont.setPointSizeF(labelFont.pointSizeF() * kLabelFontScale);

    m_frame1 = place<QGroupBox>(this, "Frame1", 120, 120, 5295, 1335);
    m_frame1->setTitle(QStringLiteral("Create Query"));
    m_keyword = place<QLineEdit>(m_frame1, "Txtkeyword", 1560, 360, 3495, 285);
    m_method = makeList(m_frame1, "cbomethod", 1560, 840, 3495, QueryBuilder::methodEntries());
    m_label1 = place<QLabel>(m_frame1, "Label1", 120, 360, 0, 0);
    m_label1->setText(QStringLiteral("Enter Keyword:"));
    placeLabel(m_label1, m_keyword, 360, labelFont, font());
    m_label2 = place<QLabel>(m_frame1, "Label2", 735, 840, 0, 0);
    m_label2->setText(QStringLiteral("Find By:"));
    placeLabel(m_label2, m_method, 840, labelFont, font());

    m_frame2 = place<QGroupBox>(this, "Frame2", 120, 1560, 2055, 1215);
    m_frame2->setTitle(QStringLiteral("Search Accuracy"));
    m_precise = option(m_frame2, "optprecise", 120, 360, 975, QStringLiteral("Precise "));
    m_precise->setChecked(true);
    m_alike = option(m_frame2, "optalike", 120, 720, 1695, QStringLiteral("Show Alike Results"));

    m_frame3 = place<QGroupBox>(this, "Frame3", 2280, 1560, 3135, 1215);
    m_frame3->setTitle(QStringLiteral("Sort Method"));
    m_sort = makeList(m_frame3, "cbosort", 120, 360, 2775, QueryBuilder::sortEntries());
    m_increasing = option(m_frame3, "optinc", 120, 840, 1215, QStringLiteral("Increasingly"));
    m_increasing->setChecked(true);
    m_decreasing = option(m_frame3, "optdesc", 1680, 840, 1215, QStringLiteral("Decreasingly"));

    m_find = place<QPushButton>(this, "cmdfind", 120, 2880, 1695, 375);
    m_find->setText(QStringLiteral("&Find"));
    m_findNext = place<QPushButton>(this, "CmdFindNext", 1920, 2880, 1695, 375);
    m_findNext->setText(QStringLiteral("Find &Next"));
    m_cancel = place<QPushButton>(this, "cmdcancel", 3720, 2880, 1695, 375);
    m_cancel->setText(QStringLiteral("Cancel"));
    for (QPushButton* button : {m_find, m_findNext, m_cancel}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

void FrmSearch::arrangeTabOrder()
{
    QWidget* const order[] = {m_keyword,    m_method,     m_precise, m_alike,  m_sort,
                              m_increasing, m_decreasing, m_find,    m_cancel, m_findNext};
    for (std::size_t i = 1; i < std::size(order); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }
}

SearchChoices FrmSearch::choices() const
{
    return {m_keyword->text(), chosenPosition(m_method), m_alike->isChecked(),
            chosenPosition(m_sort), m_decreasing->isChecked()};
}

void FrmSearch::reportShown(SearchRunner::Shown shown)
{
    if (shown == SearchRunner::Shown::Missing) {
        m_dialogs.message(QStringLiteral("The account found is no longer in the database."),
                          MessageStyle::Information, kProgramTitle);
    }
}

namespace {

// Runs work under a progress dialog when long; a cancel ends it quietly.
// Returns false when it was cancelled.
bool withProgress(QWidget* parent, const QString& label, bool shown,
                  const std::function<void(const ReadProgress&)>& work)
{
    std::optional<ProgressDialog> progress;
    ReadProgress report;
    if (shown) {
        progress.emplace(parent, label);
        report = [&progress](qint64 done, qint64 total) { return progress->report(done, total); };
    }
    try {
        work(report);
    } catch (const DatabaseError& error) {
        if (error.code() != DatabaseError::Code::Cancelled) {
            throw;
        }
        return false;
    }
    return true;
}

} // namespace

void FrmSearch::find()
{
    int hits = 0;
    const bool ran = runGuarded(m_dialogs, QStringLiteral("The search could not be run:"), [&]() {
        const QueryBuild built = QueryBuilder::build(choices(), QLocale());
        if (built.problem == QueryProblem::NoMethod) {
            m_dialogs.message(QueryBuilder::problemText(built.problem), MessageStyle::Information);
            return;
        }
        if (!built.query) {
            m_dialogs.message(QueryBuilder::problemText(built.problem), MessageStyle::Information,
                              kProgramTitle);
            return;
        }
        const bool searched = withProgress(
            this, QStringLiteral("Searching the accounts..."), true,
            [&](const ReadProgress& progress) { hits = m_runner.run(*built.query, progress); });
        if (!searched) {
            return; // cancelled: the results hold the last search's hits
        }
        if (hits == 0) {
            m_dialogs.message(QStringLiteral("No Result Found"), MessageStyle::Information,
                              kProgramTitle);
            return;
        }
        m_dialogs.message(QString::number(hits) +
                              QStringLiteral(" Record(s) Found in the Last Search"),
                          MessageStyle::Information, kProgramTitle);
    });
    if (!ran || hits == 0) {
        return;
    }
    hide();
    if (m_beforeShowingHit && !m_beforeShowingHit()) {
        return;
    }
    runGuarded(m_dialogs, QStringLiteral("The account found could not be shown:"),
               [this]() { reportShown(m_runner.showCurrentResult()); });
}

void FrmSearch::findNext()
{
    if (m_beforeShowingHit && !m_beforeShowingHit()) {
        return;
    }
    runGuarded(m_dialogs, QStringLiteral("The next account found could not be shown:"), [this]() {
        SearchRunner::Step step = SearchRunner::Step::NotOpen;
        if (!withProgress(this, QStringLiteral("Reading the accounts..."),
                          m_runner.readsBeforeStepping(),
                          [&](const ReadProgress& progress) { step = m_runner.step(progress); })) {
            return;
        }
        switch (step) {
        case SearchRunner::Step::Account:
            break;
        case SearchRunner::Step::Missing:
            reportShown(SearchRunner::Shown::Missing);
            break;
        case SearchRunner::Step::NoResults:
            m_dialogs.message(QStringLiteral("The last search found no accounts to step through."),
                              MessageStyle::Information, kProgramTitle);
            break;
        case SearchRunner::Step::NotOpen:
            m_dialogs.message(QStringLiteral("There are no search results to step through."),
                              MessageStyle::Information, kProgramTitle);
            break;
        }
    });
}

} // namespace brackwen
