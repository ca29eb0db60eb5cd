/*
 * Records each message and chooser call and answers it from queues filled beforehand: messages
 * from the answer queue, and file and folder choosers alike from one shared path queue through
 * nextPath, each entry used once in queue order. clear empties the records and the queues
 * together.
 */
#include "support/ScriptedDialogService.h"

namespace brackwen::test {

MessageAnswer ScriptedDialogService::messageOver(QWidget* owner, const QString& text, int style,
                                                 const std::optional<QString>& title)
{
    m_messages.push_back({text, style, title, owner});
    if (!m_answers.empty()) {
        const MessageAnswer answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    return defaultAnswer(style);
}

std::optional<QString> ScriptedDialogService::chooseFileOver(QWidget* owner, FileChoice choice,
                                                             const QString& filter)
{
    // Any choice other than Save is recorded with save false.
    m_choosers.push_back({choice == FileChoice::Save, filter, owner, false, QString()});
    return nextPath();
}

std::optional<QString> ScriptedDialogService::chooseFolderOver(QWidget* owner, const QString& start)
{
    m_choosers.push_back({false, QString(), owner, true, start});
    return nextPath();
}

std::optional<QString> ScriptedDialogService::nextPath()
{
    // An empty queue answers with a cancel, the same as a queued std::nullopt.
    if (m_files.empty()) {
        return std::nullopt;
    }
    std::optional<QString> path = std::move(m_files.front());
    m_files.pop_front();
    return path;
}

void ScriptedDialogService::clear()
{
    m_messages.clear();
    m_choosers.clear();
    m_files.clear();
    m_answers.clear();
}

} // namespace brackwen::test
