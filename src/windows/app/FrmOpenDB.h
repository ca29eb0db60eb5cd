#pragma once

#include "platform/WindowDialogs.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace brackwen {

// The Open Database dialog: a database path and its password.
//
// "Open" (the default button, also Enter in either field) asks the application
// to connect through openRequested; the application closes the dialog when the
// database opened and leaves it open with its texts when it did not. "Cancel"
// asks through cancelRequested. "..." picks the path with a file chooser. Esc
// does nothing; the close box destroys the dialog.
class FrmOpenDB : public QDialog
{
    Q_OBJECT

public:
    explicit FrmOpenDB(DialogService& dialogs, QWidget* parent = nullptr);
    ~FrmOpenDB() override;

    QString path() const;
    void setPath(const QString& path);
    QString password() const;

Q_SIGNALS:
    void openRequested(const QString& path, const QString& password);
    void cancelRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void choosePath();

    WindowDialogs m_dialogs;
    QLineEdit* m_path = nullptr;
    QLineEdit* m_password = nullptr;
    QPushButton* m_choose = nullptr;
    QPushButton* m_open = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace brackwen
