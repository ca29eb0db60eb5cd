#include <QApplication>
#include <QLocale>
#include <gtest/gtest.h>

// Every test program runs on the offscreen platform unless told otherwise, with
// a fixed locale so that dates and numbers read the same on every machine.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
