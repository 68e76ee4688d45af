#include "Zel_Varnis/core/Utilities.h"

#include "platform/Environment.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QPropertyAnimation>
#include <QScreen>
#include <QWidget>
#include <memory>

namespace zv {

std::pair<QString, QString> appVersionAndBuild(const Bundle& bundle) {
    const auto& info = bundle.infoDictionary();
    if (!info)
        return {QStringLiteral("?"), QStringLiteral("?")};
    const QVariant version = info->value(QStringLiteral("CFBundleShortVersionString"));
    const QVariant build = info->value(QStringLiteral("CFBundleVersion"));
    if (version.typeId() != QMetaType::QString || build.typeId() != QMetaType::QString)
        return {QStringLiteral("?"), QStringLiteral("?")};
    return {version.toString(), build.toString()};
}

MenuBarTimeFormatter::MenuBarTimeFormatter(PreferencesStore& preferences, const QLocale& locale)
    : locale_(locale), shortFormat_(locale.timeFormat(QLocale::ShortFormat)) {
    if (auto clock = UserDefaults::suite(preferences, QString::fromLatin1(kClockDomain))) {
        const auto format = clock->stringForKey(QStringLiteral("DateFormat"));
        fixed_ = format && format->contains(QLatin1String("HH:mm"));
    }
    // The C locale (no LANG in the environment) has seconds in its short
    // format; a clock-style time has hours and minutes only.
    if (locale_.language() == QLocale::C)
        shortFormat_ = QStringLiteral("HH:mm");
}

QString MenuBarTimeFormatter::string(const QDateTime& date) const {
    const QDateTime local = date.toLocalTime();
    if (fixed_)
        return local.toString(QStringLiteral("HH:mm"));
    return locale_.toString(local.time(), shortFormat_);
}

const MenuBarTimeFormatter& menuBarTimeFormatter() {
    static const MenuBarTimeFormatter shared(*Environment::current().preferences);
    return shared;
}

int visibleNormalWindows() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        if (!widget->isVisible() || (type != Qt::Window && type != Qt::Dialog))
            continue;
        if (widget->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            continue;
        ++count;
    }
    return count;
}

QPropertyAnimation* resizeWindowContent(QWidget* window, int width, int height) {
    if (!window)
        return nullptr;
    // Qt keeps the top left corner when it resizes, so the top edge stays put;
    // the frame grows by the same amount as the content.
    const QRect frame = window->frameGeometry();
    const QRect target(window->geometry().topLeft(), QSize(width, height));
    if (!window->isVisible() || window->size() == target.size()) {
        window->resize(width, height);
        window->move(frame.topLeft());
        return nullptr;
    }
    // A window on screen glides to its new size, as a page change asks.
    auto* animation = new QPropertyAnimation(window, "geometry", window);
    animation->setDuration(kWindowResizeMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(window->geometry());
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

void centerWindow(QWidget* window) {
    if (!window)
        return;
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

} // namespace zv
