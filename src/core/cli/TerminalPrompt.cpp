/*
 * Reads a line from the terminal with echo switched off, showing the prompt on standard error so
 * that standard output stays free for results.
 */
#include "cli/TerminalPrompt.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace brackwen {

bool standardInputIsTerminal()
{
    return isatty(STDIN_FILENO) == 1;
}

std::optional<QString> readHiddenLine(const QString& prompt)
{
    if (!standardInputIsTerminal()) {
        return std::nullopt;
    }
    std::fputs(prompt.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);

    termios saved{};
    const bool haveSettings = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (haveSettings) {
        termios hidden = saved;
        // Echo is off but ECHONL stays on, so Enter still moves to a new line; TCSAFLUSH drops any
        // input typed ahead.
        hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        hidden.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
    }
    std::string line;
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    if (haveSettings) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    } else {
        // Without terminal settings, ECHONL never applied, so the newline is written here.
        std::fputs("\n", stderr);
    }
    if (!read) {
        return std::nullopt;
    }
    return QString::fromLocal8Bit(line);
}

} // namespace brackwen
