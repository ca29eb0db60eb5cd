#include "BrackwenVersion.h"
#include "app/Application.h"
#include "app/DesktopCommandLine.h"
#include "data/SecretMemory.h"
#include "files/FileReplacement.h"
#include "history/AccountHistory.h"
#include "model/Clock.h"
#include "platform/QtDialogService.h"
#include "platform/WindowIcons.h"

#include <QApplication>
#include <QLocale>
#include <QProcessEnvironment>
#include <cstdio>

int main(int argc, char** argv)
{
    // A core dump would hold the database password and every account's.
    brackwen::keepOutOfCoreDumps();
    // Answered before any window system is reached, so that they work without a display.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    switch (brackwen::desktopRequest(arguments)) {
    case brackwen::DesktopRequest::Help:
        std::fputs(brackwen::desktopHelp().toLocal8Bit().constData(), stdout);
        return 0;
    case brackwen::DesktopRequest::Version:
        std::printf("brackwen %s\n", brackwen::kVersion);
        return 0;
    case brackwen::DesktopRequest::Start:
        break;
    }
    // Without a display Qt's window system would end the program with lines of
    // its own; one line says what is missing instead.
    if (const std::optional<QString> missing =
            brackwen::missingDisplay(arguments, QProcessEnvironment::systemEnvironment())) {
        std::fprintf(stderr, "brackwen: %s\n", missing->toLocal8Bit().constData());
        return 1;
    }
    QApplication app(argc, argv);
    brackwen::AccountHistory::plugIn();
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
