#include "app/Application.h"
#include "editor/WindowIcons.h"
#include "exchange/FileReplacement.h"
#include "model/Clock.h"
#include "platform/QtDialogService.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // A write past a file-size limit fails with "File too large" instead of
    // ending the program with no message.
    brackwen::ignoreFileSizeLimitSignal();
    QApplication::setApplicationName(QStringLiteral("Brackwen Account Management"));
    QApplication::setWindowIcon(brackwen::programIcon());
    // The program ends when its last window has closed.
    QApplication::setQuitOnLastWindowClosed(true);

    brackwen::QtDialogService dialogs;
    brackwen::SystemClock clock;
    brackwen::Application application(dialogs, clock, QLocale());
    application.start();
    return QApplication::exec();
}
