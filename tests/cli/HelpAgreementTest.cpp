// The manual page and the bash completion name the commands and options that
// the program's own help names, and no others.
#include "cli/CommandLine.h"
#include "cli/CommandLineSyntax.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTextStream>
#include <gtest/gtest.h>

using namespace brackwen;

namespace {

// Reads the whole file as UTF-8; a file that will not open fails the test with its path, but an
// empty string is still returned and the test goes on.
QString readText(const char* path)
{
    QFile file(QString::fromUtf8(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return QString::fromUtf8(file.readAll());
}

// Runs the command line inside the test's own process, with streams backed by strings, and returns
// what it wrote to standard output. The error text is discarded, and any exit code other than
// success fails the test.
QString programHelp(const QStringList& arguments)
{
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    CommandLineIo io{outStream, errStream, std::nullopt, {}, std::nullopt, std::nullopt};
    EXPECT_EQ(runCommandLine(arguments, io), ExitCode::Success);
    outStream.flush();
    return out;
}

// The text of a troff line: escapes resolved, a macro's arguments joined (with
// blanks for .B and .I, without for the alternating fonts such as .BR).
QString troffText(const QString& line)
{
    QString text = line;
    QString macro;
    // A macro line is split at its first blank, so ".SH SYNOPSIS" gives the macro ".SH" and the
    // text "SYNOPSIS". A line without a leading dot keeps all its text and has an empty macro.
    if (text.startsWith(u'.')) {
        macro = text.section(u' ', 0, 0);
        text = text.section(u' ', 1);
    }
    QStringList arguments;
    // An argument is either a double-quoted run, kept with its blanks but without its quotes, or a
    // run of non-blanks. Capture 1 is null when the second form matched.
    static const QRegularExpression argument(QStringLiteral("\"([^\"]*)\"|(\\S+)"));
    for (const QRegularExpressionMatch& match : argument.globalMatch(text)) {
        arguments << (match.captured(1).isNull() ? match.captured(2) : match.captured(1));
    }
    // Three characters, the dot included, mark a two-letter macro such as ".BR". So ".BR
    // \-\-dry\-run ," joins to "--dry-run," with no blank added, while ".B" and plain text join
    // their parts with one blank.
    const bool alternating = macro.size() == 3;
    QString joined = arguments.join(alternating ? QString() : QStringLiteral(" "));
    joined.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    joined.replace(QStringLiteral("\\(lq"), QStringLiteral("\""));
    joined.replace(QStringLiteral("\\(rq"), QStringLiteral("\""));
    joined.remove(QRegularExpression(QStringLiteral("\\\\f[BIRP]")));
    return joined;
}

// The manual's sections, each as its lines.
QMap<QString, QStringList> manualSections()
{
    QMap<QString, QStringList> sections;
    QString current;
    // Lines before the first .SH belong to no section and are dropped. A later .SH with the same
    // name adds its lines to the same list.
    for (const QString& line : readText(BRACKWEN_CLI_MANUAL).split(u'\n')) {
        if (line.startsWith(QLatin1String(".SH "))) {
            current = troffText(line);
        } else if (!current.isEmpty()) {
            sections[current] << line;
        }
    }
    return sections;
}

// The tags of a section's .TP entries, as text.
QStringList tags(const QStringList& lines)
{
    QStringList found;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] == u".TP") {
            found << troffText(lines[i + 1]);
        }
    }
    return found;
}

QSet<QString> matches(const QString& pattern, const QStringList& texts)
{
    QSet<QString> found;
    const QRegularExpression expression(pattern);
    for (const QString& text : texts) {
        for (const QRegularExpressionMatch& match : expression.globalMatch(text)) {
            found.insert(match.captured(0));
        }
    }
    return found;
}

// The lines of a section of the help ("Options:"), up to the blank line after it.
QStringList helpSection(const QString& help, const QString& heading)
{
    const QStringList lines = help.split(u'\n');
    // A missing heading gives -1, which fails the test and makes the loop below start at the first
    // line of the help.
    const qsizetype start = lines.indexOf(heading);
    EXPECT_GE(start, 0) << heading.toStdString();
    QStringList section;
    for (qsizetype i = start + 1; i < lines.size() && !lines[i].isEmpty(); ++i) {
        section << lines[i];
    }
    return section;
}

// The heads of the entries of an "Options:" section: "--dry-run", "-h, --help".
QStringList optionEntries(const QStringList& section)
{
    QStringList heads;
    for (const QString& line : section) {
        if (line.startsWith(QLatin1String("  -"))) {
            // The head is the text before the first double blank: "  -h, --help  Show this help"
            // gives "-h, --help".
            heads << line.trimmed().section(QStringLiteral("  "), 0, 0);
        }
    }
    return heads;
}

// Matches a short or long option name made of lowercase letters and dashes. The lookbehind stops
// "-cli" inside "brackwen-cli" from matching, and "--format=FORMAT" yields just "--format".
const QString kOptionPattern = QStringLiteral("(?<![\\w-])--?[a-z][a-z-]*");

TEST(ManualPage, SynopsisHoldsEachCommandsUsageLine)
{
    // Starts with one empty line. Each .br begins a new one, and every other line of the section
    // is joined to the current one with a single blank.
    QStringList synopsis{QString()};
    for (const QString& line : manualSections().value(QStringLiteral("SYNOPSIS"))) {
        if (line == u".br") {
            synopsis << QString();
        } else {
            synopsis.last() +=
                (synopsis.last().isEmpty() ? QString() : QStringLiteral(" ")) + troffText(line);
        }
    }
    QStringList expected;
    // Each command's usage is the first line of its help with the "Usage: " prefix cut off, taken
    // in the order commandNames gives. The comparison is between lists, so the manual must keep
    // that order.
    for (const QString& command : commandNames()) {
        expected << programHelp({command, QStringLiteral("--help")})
                        .section(u'\n', 0, 0)
                        .mid(QStringLiteral("Usage: ").size());
    }
    expected << QStringLiteral("brackwen-cli COMMAND --help")
             << QStringLiteral("brackwen-cli --help") << QStringLiteral("brackwen-cli --version");
    EXPECT_EQ(synopsis, expected);
}

TEST(ManualPage, NamesTheCommandsOptionsAndVariablesOfTheHelp)
{
    const QMap<QString, QStringList> manual = manualSections();
    const QString help = programHelp({QStringLiteral("--help")});

    QStringList commands;
    for (const QString& line : helpSection(help, QStringLiteral("Commands:"))) {
        // Command lines start with two blanks and a letter. Splitting at single blanks makes the
        // command word the third part, after two empty parts.
        if (line.startsWith(QLatin1String("  ")) && line.at(2).isLetter()) {
            commands << line.section(u' ', 2, 2);
        }
    }
    EXPECT_EQ(commands, commandNames());
    QStringList manualCommands;
    for (const QString& tag : tags(manual.value(QStringLiteral("COMMANDS")))) {
        manualCommands << tag.section(u' ', 0, 0);
    }
    EXPECT_EQ(manualCommands, commandNames());

    EXPECT_EQ(
        matches(kOptionPattern, tags(manual.value(QStringLiteral("OPTIONS")))),
        matches(kOptionPattern, optionEntries(helpSection(help, QStringLiteral("Options:")))));
    // The BRACKWEN_ variables named anywhere in the help must be exactly the tags of the manual's
    // ENVIRONMENT section.
    EXPECT_EQ(
        matches(QStringLiteral("BRACKWEN_\\w+"), tags(manual.value(QStringLiteral("ENVIRONMENT")))),
        matches(QStringLiteral("BRACKWEN_\\w+"), {help}));

    // Each command's own help names its options.
    for (const QString& command : commandNames()) {
        const QStringList own = helpSection(programHelp({command, QStringLiteral("--help")}),
                                            QStringLiteral("Options:"));
        const QStringList options = commandOptions(command);
        // The expected set is the command's options from commandOptions, plus "-h". Any other name
        // in the command's option heads fails the test.
        QSet<QString> expected(options.cbegin(), options.cend());
        expected.insert(QStringLiteral("-h"));
        EXPECT_EQ(matches(kOptionPattern, optionEntries(own)), expected) << command.toStdString();
    }
}

// What the completion offers after the words typed, as bash-completion runs it.
QStringList completions(const QStringList& words)
{
    // Runs the completion function in a fresh bash. $0 is "completion", $1 is the completion file,
    // and the typed words follow. After the shift, $# counts the words, which is also the index of
    // the last word, because index 0 holds the program name. For example, {"help", ""} gives
    // COMP_WORDS=(brackwen-cli help "") and COMP_CWORD=2.
    QProcess bash;
    bash.setProgram(QStringLiteral("bash"));
    bash.setArguments({QStringLiteral("-c"),
                       QStringLiteral("source \"$1\"; shift; COMP_WORDS=(brackwen-cli \"$@\"); "
                                      "COMP_CWORD=$#; _brackwen_cli; printf '%s\\n' "
                                      "\"${COMPREPLY[@]}\""),
                       QStringLiteral("completion"), QString::fromUtf8(BRACKWEN_CLI_COMPLETION)});
    bash.setArguments(bash.arguments() + words);
    bash.start();
    EXPECT_TRUE(bash.waitForFinished(20000));
    EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
    // Each offer is printed on its own line. Empty parts are skipped, so an empty COMPREPLY, which
    // still prints one newline, gives an empty list.
    return QString::fromUtf8(bash.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

TEST(BashCompletion, OffersTheCommandsAndOptionsOfTheHelp)
{
    EXPECT_EQ(completions({QString()}), commandNames() << QStringLiteral("help"));
    EXPECT_EQ(completions({QStringLiteral("im")}), QStringList{QStringLiteral("import")});
    EXPECT_EQ(completions({QStringLiteral("--")}),
              (QStringList{QStringLiteral("--help"), QStringLiteral("--version")}));
    EXPECT_EQ(completions({QStringLiteral("help"), QString()}), commandNames());
    for (const QString& command : commandNames()) {
        EXPECT_EQ(completions({command, QStringLiteral("--")}), commandOptions(command))
            << command.toStdString();
        // After an option, the names are still completed.
        EXPECT_EQ(completions({command, commandOptions(command).front(), QStringLiteral("--h")}),
                  QStringList{QStringLiteral("--help")});
    }
}

TEST(BashCompletion, OffersFilesForTheNames)
{
    const QString folder = QString::fromUtf8(BRACKWEN_CLI_COMPLETION).section(u'/', 0, -2);
    const QStringList offered =
        completions({QStringLiteral("import"), folder + QStringLiteral("/brackwen-cli.bash")});
    // Passes only when the completion file itself is the single name in its folder that begins
    // with brackwen-cli.bash.
    EXPECT_EQ(offered, QStringList{folder + QStringLiteral("/brackwen-cli.bash-completion")});
}

} // namespace
