#include "platform/desktop/Appearance.h"

#include "platform/Environment.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>

namespace zv {

Appearance::Appearance(PreferencesStore* store, QObject* parent) : QObject(parent) {
    if (store)
        domain_ = store->globalDomain();
    last_ = bestMatch();
    if (!domain_)
        return;
    QPointer<Appearance> self(this);
    observation_ = domain_->observe(QString::fromLatin1(kInterfaceStyleKey), [self](const QString&, const QVariant&) {
        if (self)
            self->recheck();
    });
    // Other processes replace the file atomically: watch its folder as well.
    watcher_ = std::make_unique<QFileSystemWatcher>();
    connect(watcher_.get(), &QFileSystemWatcher::directoryChanged, this, &Appearance::recheck);
    connect(watcher_.get(), &QFileSystemWatcher::fileChanged, this, &Appearance::recheck);
    watchDomainFile();
}

Appearance::~Appearance() = default;

Appearance& Appearance::current() {
    static QPointer<Appearance> fallback;
    Environment& env = Environment::current();
    if (auto* provided = env.find<Appearance>())
        return *provided;
    // A fresh environment (a new test's) gets a fresh appearance on its own preferences.
    if (fallback)
        fallback->stopWatchingFiles();
    fallback = new Appearance(env.preferences, QCoreApplication::instance());
    env.provide<Appearance>(fallback.data());
    return *fallback;
}

std::optional<Appearance::Name> Appearance::bestMatch() const {
    if (!domain_)
        return std::nullopt;
    const QVariant style = domain_->value(QString::fromLatin1(kInterfaceStyleKey));
    return style.typeId() == QMetaType::QString && style.toString() == QLatin1String("Dark") ? Name::darkAqua
                                                                                             : Name::aqua;
}

bool Appearance::isDark() const {
    const auto match = bestMatch();
    return !match || *match == Name::darkAqua;
}

QColor Appearance::accentColor() const {
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
}

void Appearance::recheck() {
    watchDomainFile();
    const auto now = bestMatch();
    if (now != last_) {
        last_ = now;
        emit changed();
    }
}

void Appearance::watchDomainFile() {
    if (!domain_ || !watcher_)
        return;
    const QFileInfo file(domain_->path());
    if (file.exists() && !watcher_->files().contains(file.absoluteFilePath()))
        watcher_->addPath(file.absoluteFilePath());
    if (file.absoluteDir().exists() && !watcher_->directories().contains(file.absolutePath()))
        watcher_->addPath(file.absolutePath());
}

} // namespace zv
