/*
 * Shows the outcome of a synchronisation with the server's account folder. In a dry run the
 * operator accepts it with Synchronise or cancels it; after the real run there is only Close. The
 * "Show" chooser picks one line kind or all of them. showKind refills the list model, the note and
 * the count label from the stored result, and copy and save write the lines of the chosen kind.
 * The dialog is window-modal, frees itself when closed, and opens at a size fitted to the screen.
 */
#include "sync/FrmSyncReport.h"

#include "files/FileReplacement.h"
#include "model/MessageStyle.h"
#include "platform/DialogService.h"
#include "sync/SyncReport.h"

#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QStringListModel>
#include <QVBoxLayout>
#include <algorithm>

namespace brackwen {

namespace {

// The kinds of report lines, in the order "Show" offers them after "All".
constexpr SyncLineKind kKinds[] = {
    SyncLineKind::ToServer, SyncLineKind::FromServer, SyncLineKind::New,     SyncLineKind::Conflict,
    SyncLineKind::Pending,  SyncLineKind::Gone,       SyncLineKind::Refused,
};

// What the lines of a kind say, under "Show" while they are shown.
QString kindNote(std::optional<SyncLineKind> kind)
{
    // No kind means the "All" entry is chosen.
    if (!kind) {
        return QStringLiteral("Every line of the report, one for each account and value.");
    }
    switch (*kind) {
    case SyncLineKind::ToServer:
        return QStringLiteral("Values for the server's changes file, which the server takes at "
                              "its next world save.");
    case SyncLineKind::FromServer:
        return QStringLiteral("Values the database takes from the server.");
    case SyncLineKind::New:
        return QStringLiteral("Accounts that one side has and the other has not yet.");
    case SyncLineKind::Conflict:
        return QStringLiteral("Conflicts, settled as each line says.");
    case SyncLineKind::Pending:
        return QStringLiteral("Pending until the server's next world save.");
    case SyncLineKind::Gone:
        return QStringLiteral("Gone from one side (deleted accounts stay on the server until they "
                              "are deleted in the game).");
    case SyncLineKind::Refused:
        return QStringLiteral("Refused, as the server would misread them.");
    }
    // Reached only for a value outside the named kinds, which gets an empty note.
    return {};
}

// The widest and tallest the dialog opens, and the room it leaves on a
// smaller screen for its frame and title bar.
constexpr int kOpeningWidth = 860;
constexpr int kOpeningHeight = 560;
// Subtracted from the screen's free area so that the window, frame and title bar included, still
// fits; see openingSize.
constexpr int kFrameRoomWidth = 40;
constexpr int kFrameRoomHeight = 80;

// The chooser filter of "Save...".
const QString kTextFileFilter = QStringLiteral("Text File (*.txt)|*.txt|All Files (*)|*");

} // namespace

FrmSyncReport::FrmSyncReport(Stage stage, const QString& folder, const SyncResult& result,
                             DialogService& dialogs, QWidget* parent)
    : QDialog(parent), m_stage(stage), m_folder(folder), m_result(result), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("FrmSyncReport"));
    setWindowTitle(QStringLiteral("Synchronise with Server"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setSizeGripEnabled(true);

    // Native separators, so the folder reads as the platform writes paths.
    const QString place = QDir::toNativeSeparators(folder);
    auto* heading =
        new QLabel((stage == Stage::DryRun
                        ? QStringLiteral("Synchronising with the server's account folder \"%1\":")
                        : QStringLiteral("Synchronised with the server's account folder \"%1\":"))
                       .arg(place),
                   this);
    heading->setObjectName(QStringLiteral("Heading"));
    heading->setWordWrap(true);
    heading->setTextInteractionFlags(Qt::TextSelectableByMouse);

    QString summaryText = syncSummaryText(result);
    // The attention hint is added only to the report of the real run; a dry run shows the bare
    // summary.
    if (stage == Stage::Result && result.needsAttention()) {
        summaryText += QStringLiteral("\nConflicts and refusals need a look: \"Show\" lists them "
                                      "alone.");
    }
    auto* summary = new QLabel(summaryText, this);
    summary->setObjectName(QStringLiteral("Summary"));
    summary->setWordWrap(true);
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_show = new QComboBox(this);
    m_show->setObjectName(QStringLiteral("CboShow"));
    // The All entry stores no data, which shownKind reads as no kind. Each kind entry stores the
    // kind as an int.
    m_show->addItem(QStringLiteral("All (%1)").arg(result.lines.size()));
    for (const SyncLineKind kind : kKinds) {
        // Example: a kind with 3 lines is listed as its word followed by " (3)".
        m_show->addItem(QStringLiteral("%1 (%2)")
                            .arg(QLatin1String(syncLineWord(kind)))
                            .arg(result.count(kind)),
                        static_cast<int>(kind));
    }
    auto* showLabel = new QLabel(QStringLiteral("S&how:"), this);
    showLabel->setObjectName(QStringLiteral("LblShow"));
    showLabel->setBuddy(m_show);
    m_kindNote = new QLabel(this);
    m_kindNote->setObjectName(QStringLiteral("KindNote"));
    m_kindNote->setWordWrap(true);

    m_model = new QStringListModel(this);
    m_lines = new QListView(this);
    m_lines->setObjectName(QStringLiteral("LstLines"));
    m_lines->setModel(m_model);
    m_lines->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Several lines can be selected, but copy and save take every line of the shown kind, not just
    // the selection.
    m_lines->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Every line is one line high: the list lays out many thousands at once.
    m_lines->setUniformItemSizes(true);
    m_lines->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_linesLabel = new QLabel(this);
    m_linesLabel->setObjectName(QStringLiteral("LblLines"));
    m_linesLabel->setBuddy(m_lines);

    // Copy and Save work on the list, on the left; the dialog's own buttons
    // are on the right.
    auto* copyButton = new QPushButton(QStringLiteral("&Copy"), this);
    copyButton->setObjectName(QStringLiteral("Copy"));
    // Not auto-default, so Enter still reaches the default button while Copy or Save has the
    // focus.
    copyButton->setAutoDefault(false);
    auto* saveButton = new QPushButton(QStringLiteral("Sa&ve..."), this);
    saveButton->setObjectName(QStringLiteral("Save"));
    saveButton->setAutoDefault(false);
    m_buttons = new QDialogButtonBox(this);
    m_buttons->setObjectName(QStringLiteral("Buttons"));
    QPushButton* accept = nullptr;
    QPushButton* reject = nullptr;
    // A dry run offers Synchronise (accept) and Cancel; the final report has Close alone.
    if (stage == Stage::DryRun) {
        accept = m_buttons->addButton(QStringLiteral("&Synchronise"), QDialogButtonBox::AcceptRole);
        accept->setObjectName(QStringLiteral("Synchronise"));
        reject = m_buttons->addButton(QDialogButtonBox::Cancel);
        reject->setObjectName(QStringLiteral("Cancel"));
    } else {
        reject = m_buttons->addButton(QDialogButtonBox::Close);
        reject->setObjectName(QStringLiteral("Close"));
    }
    // The default button is Synchronise in a dry run and Close after the real run.
    QPushButton* byDefault = accept ? accept : reject;
    byDefault->setDefault(true);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(copyButton, &QPushButton::clicked, this, &FrmSyncReport::copy);
    connect(saveButton, &QPushButton::clicked, this, &FrmSyncReport::save);
    // Each change of entry refills the list, the note and the count.
    connect(m_show, &QComboBox::currentIndexChanged, this, &FrmSyncReport::showKind);

    auto* filter = new QGridLayout;
    filter->addWidget(showLabel, 0, 0);
    filter->addWidget(m_show, 0, 1);
    filter->addWidget(m_kindNote, 0, 2);
    // The note column takes the spare width, so the chooser stays only as wide as its entries.
    filter->setColumnStretch(2, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(summary);
    layout->addLayout(filter);
    layout->addWidget(m_linesLabel);
    layout->addWidget(m_lines, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(copyButton);
    bottom->addWidget(saveButton);
    bottom->addStretch(1);
    bottom->addWidget(m_buttons);
    layout->addLayout(bottom);

    // Top to bottom, then the buttons from the left; the default button has
    // the focus, so that Enter takes it and Esc cancels or closes.
    QWidget::setTabOrder(m_show, m_lines);
    QWidget::setTabOrder(m_lines, copyButton);
    QWidget::setTabOrder(copyButton, saveButton);
    QWidget::setTabOrder(saveButton, byDefault);
    // Only a dry run has a second dialog button to follow in the tab order.
    if (accept) {
        QWidget::setTabOrder(accept, reject);
    }
    byDefault->setFocus();

    // Fills the list for the first entry, All. The connection above was made after the entries
    // were added, so it has not fired yet.
    showKind();
    // With no parent the primary screen is used; with no screen at all, the dialog keeps its
    // default size.
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        resize(openingSize(screen->availableGeometry()));
    }
}

FrmSyncReport::~FrmSyncReport() = default;

QSize FrmSyncReport::openingSize(const QRect& available)
{
    // Each side is the smaller of the opening size and the free room less the frame allowance.
    // Example: a free area of 800 by 600 gives 760 by 520.
    return {std::min(kOpeningWidth, available.width() - kFrameRoomWidth),
            std::min(kOpeningHeight, available.height() - kFrameRoomHeight)};
}

std::optional<SyncLineKind> FrmSyncReport::shownKind() const
{
    const QVariant kind = m_show->currentData();
    // Only the All entry has no data, so its QVariant is invalid.
    if (!kind.isValid()) {
        return std::nullopt;
    }
    return static_cast<SyncLineKind>(kind.toInt());
}

QString FrmSyncReport::shownText() const
{
    // Lines are joined by LF and end with one, so a saved file ends in a line break; a kind with
    // no lines gives a lone LF.
    return syncReportLines(m_result, shownKind()).join(u'\n') + u'\n';
}

void FrmSyncReport::showKind()
{
    const std::optional<SyncLineKind> kind = shownKind();
    m_model->setStringList(syncLineTexts(m_result, kind));
    m_kindNote->setText(kindNote(kind));
    // Example: 12 lines of the chosen kind out of 40 reads "Lines: 12 of 40"; the & makes L the
    // shortcut to the list.
    m_linesLabel->setText(
        QStringLiteral("&Lines: %1 of %2").arg(m_model->rowCount()).arg(m_result.lines.size()));
}

void FrmSyncReport::copy()
{
    // Replaces the clipboard's text.
    QGuiApplication::clipboard()->setText(shownText());
}

void FrmSyncReport::save()
{
    const std::optional<QString> path =
        m_dialogs.chooseFileOver(this, FileChoice::Save, kTextFileFilter);
    // Cancelling the chooser writes nothing.
    if (!path) {
        return;
    }
    const QByteArray text = shownText().toUtf8();
    FileReplacement file(*path);
    // The three steps run in order and stop at the first failure. A short write counts as a
    // failure, and any failure shows the file's own error text.
    if (!file.create() || file.write(text) != text.size() || !file.commit()) {
        // This dialog is the owner, so the box opens over the report.
        m_dialogs.messageOver(this,
                              QStringLiteral("The report could not be saved to %1: %2.")
                                  .arg(QDir::toNativeSeparators(*path), file.errorString()),
                              MessageStyle::Critical, kProgramTitle);
    }
}

} // namespace brackwen
