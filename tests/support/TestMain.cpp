#include "platform/foundation/Log.h"

#include <QApplication>
#include <gtest/gtest.h>

// Every test binary runs with a QApplication (offscreen), so widget tests and
// core tests share one entry point.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                     : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    zv::Log::setStandardErrorEnabled(qEnvironmentVariableIsSet("ZV_TEST_LOG"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
