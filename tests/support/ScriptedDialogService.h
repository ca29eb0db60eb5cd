#pragma once

#include "platform/DialogService.h"

#include <QString>
#include <deque>
#include <optional>
#include <vector>

namespace brackwen::test {

// A dialog service for tests: records every message and answers choosers and
// questions from queues (an empty queue answers a chooser with a cancel and a
// question with its default button, as Enter would).
class ScriptedDialogService final : public DialogService
{
public:
    struct Message
    {
        QString text;
        int style = 0;
        std::optional<QString> title;
        QWidget* owner = nullptr; // the window that asked
    };
    struct Chooser
    {
        bool save = false;
        QString filter;
        QWidget* owner = nullptr;
        bool folder = false; // a folder chooser, opening at start
        QString start;
    };

    MessageAnswer messageOver(QWidget* owner, const QString& text, int style,
                              const std::optional<QString>& title) override;
    std::optional<QString> chooseFileOver(QWidget* owner, FileChoice choice,
                                          const QString& filter) override;
    std::optional<QString> chooseFolderOver(QWidget* owner, const QString& start) override;

    // Next chooser answers (files and folders alike): a path, or std::nullopt
    // for a cancel.
    void queueFile(std::optional<QString> path) { m_files.push_back(std::move(path)); }
    void queueAnswer(MessageAnswer answer) { m_answers.push_back(answer); }

    const std::vector<Message>& messages() const { return m_messages; }
    const std::vector<Chooser>& choosers() const { return m_choosers; }
    void clear();

private:
    std::optional<QString> nextPath();

    std::vector<Message> m_messages;
    std::vector<Chooser> m_choosers;
    std::deque<std::optional<QString>> m_files;
    std::deque<MessageAnswer> m_answers;
};

} // namespace brackwen::test
