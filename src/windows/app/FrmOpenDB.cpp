#include "app/FrmOpenDB.h"

#include "platform/DialogService.h"
#include "platform/FileFilters.h"
#include "platform/Twips.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace brackwen {

FrmOpenDB::FrmOpenDB(DialogService& dialogs, QWidget* parent)
    : QDialog(parent), m_dialogs(dialogs, this)
{
    setObjectName(QStringLiteral("FrmOpenDB"));
    setWindowTitle(QStringLiteral("Open Database"));
    // A fixed tool window with a close box only, not in the task bar.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);
    // A tool window does not keep the program running by itself; this one must,
    // as it may be the only window (at start, or after the main window closed).
    setAttribute(Qt::WA_QuitOnClose, true);
    setModal(false);
    setFixedSize(Twips::size(4695, 2085));

    auto* frame = new QGroupBox(QStringLiteral("Database Configurations"), this);
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setGeometry(Twips::rect(120, 120, 4455, 1335));

    // Both labels end where the layout has them end (1710); they reach further
    // left than their drawn width so that a wider font still fits.
    auto* pathLabel = new QLabel(QStringLiteral("Database Path:"), frame);
    pathLabel->setObjectName(QStringLiteral("Label1"));
    pathLabel->setGeometry(Twips::rect(120, 405, 1590, 195));
    pathLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_path = new QLineEdit(frame);
    m_path->setObjectName(QStringLiteral("Dbpath"));
    m_path->setGeometry(Twips::rect(1920, 360, 2415, 285));
    pathLabel->setBuddy(m_path);

    m_choose = new QPushButton(QStringLiteral("..."), frame);
    m_choose->setObjectName(QStringLiteral("ShowOpen"));
    m_choose->setGeometry(Twips::rect(4080, 360, 255, 285));
    m_choose->setAutoDefault(false);
    m_choose->raise();
    m_path->setTextMargins(0, 0, m_choose->width(), 0);

    auto* passwordLabel = new QLabel(QStringLiteral("Database Password:"), frame);
    passwordLabel->setObjectName(QStringLiteral("Label2"));
    passwordLabel->setGeometry(Twips::rect(120, 885, 1590, 195));
    passwordLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_password = new QLineEdit(frame);
    m_password->setObjectName(QStringLiteral("Dbpass"));
    m_password->setGeometry(Twips::rect(1920, 840, 2415, 285));
    m_password->setEchoMode(QLineEdit::Password);
    passwordLabel->setBuddy(m_password);

    m_open = new QPushButton(QStringLiteral("Open"), this);
    m_open->setObjectName(QStringLiteral("CmdOpen"));
    m_open->setGeometry(Twips::rect(480, 1560, 1575, 375));
    m_open->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("Cmdcancel"));
    m_cancel->setGeometry(Twips::rect(2400, 1560, 1575, 375));
    m_cancel->setAutoDefault(false);

    QWidget::setTabOrder(m_path, m_password);
    QWidget::setTabOrder(m_password, m_open);
    QWidget::setTabOrder(m_open, m_cancel);
    QWidget::setTabOrder(m_cancel, m_choose);
    m_path->setFocus();

    connect(m_choose, &QPushButton::clicked, this, &FrmOpenDB::choosePath);
    connect(m_open, &QPushButton::clicked, this,
            [this] { Q_EMIT openRequested(m_path->text(), m_password->text()); });
    connect(m_cancel, &QPushButton::clicked, this, &FrmOpenDB::cancelRequested);
}

FrmOpenDB::~FrmOpenDB() = default;

QString FrmOpenDB::path() const
{
    return m_path->text();
}

void FrmOpenDB::setPath(const QString& path)
{
    m_path->setText(path);
}

QString FrmOpenDB::password() const
{
    return m_password->text();
}

void FrmOpenDB::choosePath()
{
    // A cancelled chooser leaves the path as it was.
    if (const std::optional<QString> chosen = m_dialogs.chooseOpenFile(kDatabaseFileFilter)) {
        m_path->setText(*chosen);
    }
}

void FrmOpenDB::keyPressEvent(QKeyEvent* event)
{
    // No button answers Esc: the operator's texts stay.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace brackwen
