#pragma once

#include "model/AccountStatus.h"

#include <QWidget>
#include <array>

class QCheckBox;
class QGroupBox;
class QPushButton;

namespace brackwen {

// The status flags dialog: composes an account status from five check boxes.
//
// The boxes form the array AccFlags indexed by the status bit they stand for
// (0 Inactive, 1 Active, 2 Jailed, 4 Blocked, 8 Frozen). Each box is named
// "AccFlags_<index>" and carries its index in the property "index".
//
// "Set Flag" (Set) emits statusSet with the composed number as decimal text and
// hides the dialog; "Cancel" only hides it, so the ticks stay for the next
// showing. The close box destroys the dialog. Each showing puts the keyboard
// focus on the first box of the tab order (Frozen), which has it as soon as
// the dialog is active.
class FrmSetStatus : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::array<int, 5> kIndexes{0, 1, 2, 4, 8};

    explicit FrmSetStatus(QWidget* parent = nullptr);
    ~FrmSetStatus() override;

    // The box of the given index (0, 1, 2, 4 or 8), or nullptr.
    QCheckBox* flag(int index) const;
    StatusTicks ticks() const;

Q_SIGNALS:
    void statusSet(const QString& status);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setFlag();
    void centreOnScreen();

    QGroupBox* m_frame = nullptr;
    std::array<QCheckBox*, kIndexes.size()> m_flags{};
    QPushButton* m_set = nullptr;
    QPushButton* m_cancel = nullptr;
    QCheckBox* m_firstBox = nullptr;
};

} // namespace brackwen
