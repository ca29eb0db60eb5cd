/*
 * Builds the status flags dialog: a fixed-size tool window with five check boxes in a group box
 * and Set Flag and Cancel buttons, centred on its screen. kFlagPlaces gives each box's status bit,
 * caption and place, and its order is the tab order. slotOf turns a bit into the box's position in
 * m_flags, so flag and ticks can look boxes up by bit. Set Flag reads the ticks, emits the
 * composed status as decimal text and hides the dialog; Cancel only hides it.
 */
#include "editor/FrmSetStatus.h"

#include "platform/Twips.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QScreen>

namespace brackwen {

namespace {

struct FlagPlace
{
    int index;
    const char* caption;
    int left;
    int top;
};

// In tab order: Frozen, Active, Jailed, Blocked, Inactive.
constexpr FlagPlace kFlagPlaces[] = {
    {8, "Frozen", 240, 960},   {1, "Active", 1920, 240},  {2, "Jailed", 240, 600},
    {4, "Blocked", 1920, 600}, {0, "Inactive", 240, 240},
};

// Gives the position of a status bit in FrmSetStatus::kIndexes; for example 4 gives 3, and any
// other value gives 5, the array size, which flag treats as no box.
std::size_t slotOf(int index)
{
    for (std::size_t i = 0; i < FrmSetStatus::kIndexes.size(); ++i) {
        if (FrmSetStatus::kIndexes[i] == index) {
            return i;
        }
    }
    return FrmSetStatus::kIndexes.size();
}

} // namespace

FrmSetStatus::FrmSetStatus(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FrmSetStatus"));
    setWindowTitle(QStringLiteral("User Status Setting"));
    // A tool window: small caption with a close box only, not in the task bar.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(Twips::size(3375, 2190));

    m_frame = new QGroupBox(QStringLiteral("Account Flags Setting"), this);
    m_frame->setObjectName(QStringLiteral("Frame1"));
    m_frame->setGeometry(Twips::rect(120, 120, 3135, 1455));

    QWidget* previous = nullptr;
    for (const FlagPlace& place : kFlagPlaces) {
        auto* box = new QCheckBox(QString::fromLatin1(place.caption), m_frame);
        box->setObjectName(QStringLiteral("AccFlags_%1").arg(place.index));
        box->setProperty("index", place.index);
        box->setGeometry(Twips::rect(place.left, place.top, 1095, 255));
        // Boxes are stored by bit, not by creation order: Frozen is created first but goes to slot
        // 4.
        m_flags[slotOf(place.index)] = box;
        if (previous) {
            QWidget::setTabOrder(previous, box);
        } else {
            // The first box made, Frozen, is the one that showEvent focuses.
            m_firstBox = box;
        }
        previous = box;
    }

    m_set = new QPushButton(QStringLiteral("Set Flag"), this);
    m_set->setObjectName(QStringLiteral("Set"));
    m_set->setGeometry(Twips::rect(120, 1680, 1455, 375));
    m_set->setAutoDefault(false);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("Cancel"));
    m_cancel->setGeometry(Twips::rect(1680, 1680, 1575, 375));
    m_cancel->setAutoDefault(false);
    // Set and Cancel follow the last box, Inactive, in the tab order.
    QWidget::setTabOrder(previous, m_set);
    QWidget::setTabOrder(m_set, m_cancel);

    connect(m_set, &QPushButton::clicked, this, &FrmSetStatus::setFlag);
    connect(m_cancel, &QPushButton::clicked, this, &QWidget::hide);

    centreOnScreen();
}

FrmSetStatus::~FrmSetStatus() = default;

QCheckBox* FrmSetStatus::flag(int index) const
{
    const std::size_t slot = slotOf(index);
    return slot < m_flags.size() ? m_flags[slot] : nullptr;
}

StatusTicks FrmSetStatus::ticks() const
{
    StatusTicks t;
    // All five bits have a box, so flag never returns nullptr here.
    t.inactive = flag(0)->isChecked();
    t.active = flag(1)->isChecked();
    t.jailed = flag(2)->isChecked();
    t.blocked = flag(4)->isChecked();
    t.frozen = flag(8)->isChecked();
    return t;
}

void FrmSetStatus::setFlag()
{
    const QString status = QString::number(composeStatus(ticks()));
    Q_EMIT statusSet(status);
    hide();
}

void FrmSetStatus::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Without activating the dialog: the main window keeps the focus in its
    // status field until the operator turns to the dialog.
    m_firstBox->setFocus();
}

void FrmSetStatus::centreOnScreen()
{
    const QScreen* screen = this->screen();
    if (!screen) {
        return;
    }
    // Centres the widget's own size on the screen's available area, which excludes areas such as
    // task bars.
    QRect frame(QPoint(0, 0), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

} // namespace brackwen
