#pragma once

#include <QObject>

namespace brackwen::test {

// Presses Cancel in the progress dialog of the next long work as soon as that
// work first looks at the window system (which it does before it reads its
// first row), so that a test cancels at once, whatever the number of rows and
// however fast the machine. cancelled() tells whether it found a dialog.
class ProgressCanceller : public QObject
{
public:
    ProgressCanceller();
    bool cancelled() const { return m_cancelled; }

private:
    void look();

    int m_looks = 0;
    bool m_cancelled = false;
};

} // namespace brackwen::test
