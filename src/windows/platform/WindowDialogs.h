#pragma once

#include "platform/DialogService.h"

namespace brackwen {

// The dialog service of one window: passes every call on to the program's
// service, with the window as the owner, so that its message boxes and file
// choosers open over it rather than in the middle of the screen.
class WindowDialogs final : public DialogService
{
public:
    WindowDialogs(DialogService& service, QWidget* window) : m_service(service), m_window(window) {}

    MessageAnswer messageOver(QWidget* owner, const QString& text, int style,
                              const std::optional<QString>& title) override
    {
        return m_service.messageOver(owner ? owner : m_window, text, style, title);
    }
    std::optional<QString> chooseFileOver(QWidget* owner, FileChoice choice,
                                          const QString& filter) override
    {
        return m_service.chooseFileOver(owner ? owner : m_window, choice, filter);
    }
    std::optional<QString> chooseFolderOver(QWidget* owner, const QString& start) override
    {
        return m_service.chooseFolderOver(owner ? owner : m_window, start);
    }

private:
    DialogService& m_service;
    QWidget* m_window;
};

} // namespace brackwen
