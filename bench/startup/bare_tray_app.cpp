// The baseline: the least a Qt Widgets tray application does to show its icon.
#include <QApplication>
#include <QIcon>
#include <QSystemTrayIcon>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QSystemTrayIcon tray(QIcon(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString()));
    tray.show();
    std::fprintf(stderr, "Status item shown in the system tray\n");
    std::fflush(stderr);
    return app.exec();
}
