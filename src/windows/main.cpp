#include "BrackwenVersion.h"
#include "app/Application.h"
#include "editor/WindowIcons.h"
#include "exchange/FileReplacement.h"
#include "model/Clock.h"
#include "platform/QtDialogService.h"

#include <QApplication>
#include <QLocale>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    // Answered before any window system is reached, so that it works without a display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("brackwen %s\n", brackwen::kVersion);
        return 0;
    }
    QApplication app(argc, argv);
    // A write past a file-size limit fails with "File too large" instead of
    // ending the program with no message.
    brackwen::ignoreFileSizeLimitSignal();
    QApplication::setApplicationName(QStringLiteral("Brackwen Account Management"));
    QApplication::setApplicationVersion(QString::fromLatin1(brackwen::kVersion));
    // Ties the windows to the installed desktop entry, for the menu's icon and name.
    QApplication::setDesktopFileName(QString::fromLatin1(brackwen::kDesktopAppId));
    QApplication::setWindowIcon(brackwen::programIcon());
    // The program ends when its last window has closed.
    QApplication::setQuitOnLastWindowClosed(true);

    brackwen::QtDialogService dialogs;
    brackwen::SystemClock clock;
    brackwen::Application application(dialogs, clock, QLocale());
    application.start();
    return QApplication::exec();
}
