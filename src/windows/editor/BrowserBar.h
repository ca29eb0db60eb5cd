#pragma once

#include <QFrame>
#include <QKeySequence>
#include <utility>
#include <vector>

class QLabel;
class QToolButton;

namespace brackwen {

// The record browser bar along the main window's bottom edge: a caption between
// buttons that move to the first, previous, next and last row. The buttons are
// named MoveFirst, MovePrevious, MoveNext and MoveLast, pressed also by
// Ctrl+Home, Ctrl+Page Up, Ctrl+Page Down and Ctrl+End anywhere in the window
// (their tooltips name the keys). The bar only asks for moves; the window
// carries them out.
class BrowserBar : public QFrame
{
    Q_OBJECT

public:
    explicit BrowserBar(const QString& caption, QWidget* parent = nullptr);
    ~BrowserBar() override;

    // Lets the bar's keys work while field has the focus, although a text field
    // would take Ctrl+Home and Ctrl+End for itself.
    void takeKeysFrom(QWidget* field);

    // Where the browser stands ("Account 3 of 31"), shown as the first line of
    // every button's tooltip; empty for none.
    void setPosition(const QString& position);

Q_SIGNALS:
    void moveFirstRequested();
    void movePreviousRequested();
    void moveNextRequested();
    void moveLastRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* addButton(const char* name, const QString& tip, const QString& glyph,
                           QKeyCombination key);

    QLabel* m_caption = nullptr;
    QToolButton* m_first = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    QToolButton* m_last = nullptr;
    std::vector<QKeySequence> m_keys;
    // Each button with its tooltip without the position.
    std::vector<std::pair<QToolButton*, QString>> m_tips;
};

} // namespace brackwen
