// One QApplication for a whole widget test program, made before the first case
// and destroyed after the last, plus a bounded wait that keeps events flowing.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

class QtTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "servers_tests";
        static char* argv[] = {name, nullptr};
        // Views keep their column widths in the settings store: never the user's.
        qputenv("XDG_CONFIG_HOME", m_settings.path().toLocal8Bit());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
        m_app = new QApplication(argc, argv);
    }
    void TearDown() override {
        delete m_app;
        m_app = nullptr;
    }

private:
    QTemporaryDir m_settings;
    QApplication* m_app = nullptr;
};

// Processes events until done() or the time is up; the result is done().
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(5);
    }
    return done();
}
