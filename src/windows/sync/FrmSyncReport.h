#pragma once

#include "sync/SyncEngine.h"

#include <QDialog>
#include <QRect>
#include <QSize>
#include <optional>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QListView;
class QPushButton;
class QStringListModel;

namespace brackwen {

class DialogService;

// File > "Synchronise with Server...": a sync's report over the main window
// (which takes no input meanwhile), for the dry run before the sync and for
// the sync's result after it. Above, the folder and the summary of counts;
// below, every line of the report in a list, which "Show" narrows to the lines
// of one kind; "Copy" puts the lines shown, with the summary, on the
// clipboard, and "Save..." writes them to a text file the operator chooses.
//
// The dry run's report has "Synchronise", the default button, which runs the
// sync (accepted()), and "Cancel" (or Esc), which changes nothing. The
// result's has "Close" (or Esc).
class FrmSyncReport : public QDialog
{
    Q_OBJECT

public:
    enum class Stage
    {
        DryRun,
        Result,
    };

    FrmSyncReport(Stage stage, const QString& folder, const SyncResult& result,
                  DialogService& dialogs, QWidget* parent = nullptr);
    ~FrmSyncReport() override;

    Stage stage() const { return m_stage; }
    const QString& folder() const { return m_folder; }
    // The kind of lines "Show" lets through; nothing for every kind.
    std::optional<SyncLineKind> shownKind() const;
    // The text "Copy" and "Save..." give: the lines shown, then the summary,
    // each ended by a line end.
    QString shownText() const;

    // The size the dialog opens with on a screen whose available area is
    // available: about 860 by 560 pixels, less on a smaller screen, so that
    // the whole dialog and its frame fit.
    static QSize openingSize(const QRect& available);

private:
    void showKind();
    void copy();
    void save();

    Stage m_stage;
    QString m_folder;
    SyncResult m_result;
    DialogService& m_dialogs;
    QComboBox* m_show = nullptr;
    QLabel* m_kindNote = nullptr;
    QLabel* m_linesLabel = nullptr;
    QListView* m_lines = nullptr;
    QStringListModel* m_model = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

} // namespace brackwen
