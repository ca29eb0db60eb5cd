#include "history/AccountHistory.h"

#include <QApplication>
#include <QLocale>
#include <cstring>
#include <gtest/gtest.h>
#include <utility>

// Every test program runs on the offscreen platform unless told otherwise, with
// a fixed locale so that dates and numbers read the same on every machine.
// The test run's settings given as arguments become the environment of the
// test and of the programs it starts: --brackwen-mariadb=FOLDER names the test
// server, --brackwen-backend=server puts test databases on it.
void takeTestSettings(int& argc, char** argv)
{
    const std::pair<const char*, const char*> settings[] = {
        {"--brackwen-mariadb=", "BRACKWEN_TEST_MARIADB"},
        {"--brackwen-backend=", "BRACKWEN_TEST_BACKEND"},
    };
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        bool taken = false;
        for (const auto& [prefix, variable] : settings) {
            if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0) {
                qputenv(variable, argv[i] + std::strlen(prefix));
                taken = true;
            }
        }
        if (!taken) {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
}

int main(int argc, char** argv)
{
    takeTestSettings(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication app(argc, argv);
    // As the programs do: every database opened records its accounts' changes.
    brackwen::AccountHistory::plugIn();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
