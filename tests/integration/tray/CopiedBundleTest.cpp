#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A copy of the application beside a qt.conf or a plugin folder of someone
// else's would run their code in a process the privileged helper trusts: it
// does not start. The copy shares the build's files through hard links.
TEST(CopiedBundle, WithAQtConfOrAPluginFolderBesideTheProgramItDoesNotStart) {
    for (const char* planted : {"qt.conf", "platforms"}) {
        QTemporaryDir place(QStringLiteral(ZV_BUNDLE_DIR "-copy-XXXXXX"));
        const QString bundle = place.filePath(QStringLiteral("ZelVarnis"));
        ASSERT_EQ(
            QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-al"), QStringLiteral(ZV_BUNDLE_DIR), bundle}), 0);
        const QString path = bundle + QStringLiteral("/bin/") + QLatin1String(planted);
        if (QLatin1String(planted) == QLatin1String("platforms")) {
            ASSERT_TRUE(QDir().mkpath(path));
        } else {
            QFile conf(path);
            ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
            conf.write("[Paths]\nPlugins=/nonexistent\n");
        }
        QProcess app;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), place.path());
        environment.insert(QStringLiteral("ZELVARNIS_PREFERENCES_DIR"), place.filePath(QStringLiteral("prefs")));
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(bundle + QStringLiteral("/bin/zelvarnis"), {});
        const bool ended = app.waitForFinished(10000);
        if (!ended) {
            app.kill();
            app.waitForFinished();
        }
        const QString output = QString::fromLocal8Bit(app.readAll());
        EXPECT_TRUE(ended) << planted << ": it started\n" << output.toStdString();
        EXPECT_EQ(app.exitCode(), 1) << planted;
        EXPECT_TRUE(output.contains(QLatin1String(planted))) << output.toStdString();
    }
}

} // namespace
