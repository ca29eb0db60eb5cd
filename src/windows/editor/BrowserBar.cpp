/*
 * Builds the record browser bar: four tool buttons and a centred caption, placed by hand on each
 * resize. Each button gets a window-wide shortcut action that clicks it. addButton records each
 * key sequence in m_keys and each base tooltip in m_tips. setPosition rebuilds the tooltips from
 * m_tips, and eventFilter uses m_keys to keep those keys away from fields passed to takeKeysFrom.
 * Clicks only emit the move signals.
 */
#include "editor/BrowserBar.h"

#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QResizeEvent>
#include <QToolButton>

namespace brackwen {

BrowserBar::BrowserBar(const QString& caption, QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);

    // The keys are fixed here; addButton turns each one into an action whose key text also appears
    // in the tooltip.
    m_first = addButton("MoveFirst", QStringLiteral("First account"), QStringLiteral("|\u25C0"),
                        Qt::CTRL | Qt::Key_Home);
    m_previous = addButton("MovePrevious", QStringLiteral("Previous account"),
                           QStringLiteral("\u25C0"), Qt::CTRL | Qt::Key_PageUp);
    m_next = addButton("MoveNext", QStringLiteral("Next account"), QStringLiteral("\u25B6"),
                       Qt::CTRL | Qt::Key_PageDown);
    m_last = addButton("MoveLast", QStringLiteral("Last account"), QStringLiteral("\u25B6|"),
                       Qt::CTRL | Qt::Key_End);

    m_caption = new QLabel(caption, this);
    m_caption->setObjectName(QStringLiteral("Caption"));
    m_caption->setAlignment(Qt::AlignCenter);

    connect(m_first, &QToolButton::clicked, this, &BrowserBar::moveFirstRequested);
    connect(m_previous, &QToolButton::clicked, this, &BrowserBar::movePreviousRequested);
    connect(m_next, &QToolButton::clicked, this, &BrowserBar::moveNextRequested);
    connect(m_last, &QToolButton::clicked, this, &BrowserBar::moveLastRequested);
}

BrowserBar::~BrowserBar() = default;

QToolButton* BrowserBar::addButton(const char* name, const QString& tip, const QString& glyph,
                                   QKeyCombination key)
{
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(glyph);
    button->setAccessibleName(tip);
    // The buttons take no focus, so that Tab goes through the fields and
    // buttons of the window; their keys work anywhere in the window, also while
    // a field has the focus.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRaise(false);
    // The action belongs to the bar, not the button; with Qt::WindowShortcut it fires wherever the
    // focus is in the bar's window.
    auto* action = new QAction(tip, this);
    action->setObjectName(QString::fromLatin1(name) + QStringLiteral("Key"));
    action->setShortcut(QKeySequence(key));
    // Kept as the action reports it, so eventFilter compares against the same sequence the
    // shortcut matches.
    m_keys.push_back(action->shortcut());
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
    // Triggering clicks the button, so a key and a mouse press both end in the same clicked signal
    // and move request.
    connect(action, &QAction::triggered, button, &QToolButton::click);
    // Example: "First account (Ctrl+Home)"; NativeText follows the platform's own key naming.
    const QString tooltip =
        QStringLiteral("%1 (%2)").arg(tip, action->shortcut().toString(QKeySequence::NativeText));
    button->setToolTip(tooltip);
    // The tooltip without a position is kept so that setPosition rebuilds it each time instead of
    // stacking positions.
    m_tips.emplace_back(button, tooltip);
    return button;
}

void BrowserBar::setPosition(const QString& position)
{
    for (const auto& [button, tooltip] : m_tips) {
        // Example: "Account 3 of 31" gives "Account 3 of 31", a newline, then "First account
        // (Ctrl+Home)"; an empty position restores the plain tooltip.
        button->setToolTip(position.isEmpty() ? tooltip : position + u'\n' + tooltip);
    }
}

void BrowserBar::takeKeysFrom(QWidget* field)
{
    field->installEventFilter(this);
}

bool BrowserBar::eventFilter(QObject* watched, QEvent* event)
{
    // ShortcutOverride is where a focused widget claims a key before shortcuts are matched; a text
    // field claims Ctrl+Home and Ctrl+End this way.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The whole combination, modifiers included, is compared, so a plain Home still reaches
        // the field.
        const QKeySequence pressed(key->keyCombination());
        for (const QKeySequence& own : m_keys) {
            if (own == pressed) {
                // Kept from the field and left unaccepted: the shortcut fires.
                return true;
            }
        }
    }
    return QFrame::eventFilter(watched, event);
}

void BrowserBar::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // Square buttons, two at each end, the caption between them.
    const QRect inner = contentsRect();
    // Buttons are as wide as the content is high. Example: content 300 wide and 20 high puts the
    // buttons at x 0, 20, 260 and 280, and the caption at 40 with width 220.
    const int side = inner.height();
    m_first->setGeometry(inner.left(), inner.top(), side, side);
    m_previous->setGeometry(inner.left() + side, inner.top(), side, side);
    m_last->setGeometry(inner.right() + 1 - side, inner.top(), side, side);
    m_next->setGeometry(inner.right() + 1 - 2 * side, inner.top(), side, side);
    m_caption->setGeometry(inner.left() + 2 * side, inner.top(), inner.width() - 4 * side, side);
}

} // namespace brackwen
