#include "support/ScriptedDialogService.h"

namespace brackwen::test {

MessageAnswer ScriptedDialogService::message(const QString& text, int style,
                                             const std::optional<QString>& title)
{
    m_messages.push_back({text, style, title});
    if (!m_answers.empty()) {
        const MessageAnswer answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    return (style & 0x0F) == MessageStyle::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
}

std::optional<QString> ScriptedDialogService::chooseOpenFile(const QString& filter)
{
    return nextFile(false, filter);
}

std::optional<QString> ScriptedDialogService::chooseSaveFile(const QString& filter)
{
    return nextFile(true, filter);
}

std::optional<QString> ScriptedDialogService::nextFile(bool save, const QString& filter)
{
    m_choosers.push_back({save, filter});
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
