/*
 * Reads the desktop program's arguments and environment before Qt starts. desktopRequest picks
 * Help, then Version, then Start by scanning for their flags, and desktopHelp supplies the usage
 * text. missingDisplay works out which window systems Qt would try and whether any of them can
 * reach a display. platforms() builds that candidate list from -platform or QT_QPA_PLATFORM, and
 * hasX11 and hasWayland test the environment for each system. The functions share no state and can
 * be called in any order.
 */
#include "app/DesktopCommandLine.h"

#include <QDir>
#include <QFileInfo>

namespace brackwen {

namespace {

// The platforms Qt would try, in order: "-platform" wins over QT_QPA_PLATFORM,
// which may list several ("wayland;xcb"); a name may carry options after ':'.
QStringList platforms(const QStringList& arguments, const QProcessEnvironment& environment)
{
    QString wanted = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    // The bound i + 1 < size skips a trailing -platform that has no NAME. When the flag is given
    // twice, the last one wins, because the loop keeps overwriting wanted.
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == u"-platform" || arguments[i] == u"--platform") {
            wanted = arguments[i + 1];
        }
    }
    QStringList names;
    // Example: "wayland:opt;;xcb" gives wayland and xcb; section drops the options after ':' and
    // SkipEmptyParts drops the empty entry.
    for (const QString& entry : wanted.split(u';', Qt::SkipEmptyParts)) {
        names << entry.section(u':', 0, 0).trimmed();
    }
    // No name at all means Qt's default order, Wayland then X11.
    return names.isEmpty() ? QStringList{QStringLiteral("wayland"), QStringLiteral("xcb")} : names;
}

bool hasX11(const QProcessEnvironment& environment)
{
    // Only whether DISPLAY is set is checked, not whether a server answers there.
    return !environment.value(QStringLiteral("DISPLAY")).isEmpty();
}

bool hasWayland(const QProcessEnvironment& environment)
{
    if (!environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty()) {
        return true;
    }
    // Without WAYLAND_DISPLAY the Wayland client library takes "wayland-0".
    const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    // The socket file is only checked for existence; whether it accepts a connection is left to
    // Qt.
    return !runtime.isEmpty() &&
           QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("wayland-0")));
}

} // namespace

DesktopRequest desktopRequest(const QStringList& arguments)
{
    // Help is searched for across all arguments first, so "--version --help" still shows help.
    for (const QString& argument : arguments) {
        if (argument == u"--help" || argument == u"-h") {
            return DesktopRequest::Help;
        }
    }
    for (const QString& argument : arguments) {
        if (argument == u"--version") {
            return DesktopRequest::Version;
        }
    }
    return DesktopRequest::Start;
}

QString desktopHelp()
{
    return QStringLiteral(
        "Usage: brackwen [QT-OPTION]...\n"
        "       brackwen --help\n"
        "       brackwen --version\n"
        "\n"
        "Brackwen Account Management keeps the user accounts of a SPHERE game server in a\n"
        "database: one account at a time in a window of bound fields, with a record\n"
        "browser, a status-flags dialog, a search dialog, and export to and import from\n"
        "the server's account file (*.scp). It starts with the Open Database dialog and\n"
        "needs a graphical display (X11 or Wayland); from a shell, brackwen-cli exports,\n"
        "imports and copies accounts.\n"
        "\n"
        "Options:\n"
        "  -h, --help      show this text\n"
        "  --version       show the program's version\n"
        "  -platform NAME  the window system Qt uses (xcb, wayland, ...); Qt's other\n"
        "                  options are taken too\n");
}

std::optional<QString> missingDisplay(const QStringList& arguments,
                                      const QProcessEnvironment& environment)
{
    bool wantsX11 = false;
    bool wantsWayland = false;
    // Names are tried in Qt's order, and the first one that can start ends the check with nothing
    // to report. Example: with no platform given, no DISPLAY, no WAYLAND_DISPLAY and no wayland-0
    // socket, both flags are set and the text naming both variables is returned.
    for (const QString& name : platforms(arguments, environment)) {
        if (name == u"xcb") {
            if (hasX11(environment)) {
                return std::nullopt;
            }
            wantsX11 = true;
        } else if (name.startsWith(QLatin1String("wayland"))) {
            if (hasWayland(environment)) {
                return std::nullopt;
            }
            wantsWayland = true;
        } else {
            return std::nullopt;
        }
    }
    // At least one flag is set here, because platforms() never returns an empty list and every
    // other name returns earlier; wantsX11 alone then chooses between the two single-system texts.
    const QString missing =
        wantsX11 && wantsWayland
            ? QStringLiteral("no graphical display was found (neither DISPLAY nor WAYLAND_DISPLAY "
                             "is set)")
        : wantsX11 ? QStringLiteral("no X11 display was found (DISPLAY is not set)")
                   : QStringLiteral("no Wayland display was found (WAYLAND_DISPLAY is not set)");
    return missing + QStringLiteral(": the program needs one. Start it in a desktop session, or "
                                    "use brackwen-cli from a shell.");
}

} // namespace brackwen
