#include "Zel_Varnis/preferences/DebugViewController.h"

#include "Zel_Varnis/core/AppDelegate.h"
#include "Zel_Varnis/core/SwitchPanel.h"
#include "Zel_Varnis/switches/display/EnableDarkModeSwitch.h"
#include "Zel_Varnis/switches/display/LocationResult.h"
#include "Zel_Varnis/switches/display/ScheduleTimer.h"
#include "Zel_Varnis/switches/display/ZelVarnisLocationManager.h"
#include "platform/Environment.h"
#include "platform/devices/LocationProvider.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/services/Localization.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

namespace zv {
namespace {

QString dateDescription(const QDateTime& date) {
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

} // namespace

DebugViewController::DebugViewController(QWidget* parent, SwitchFinder finder)
    : QWidget(parent), finder_(finder ? std::move(finder) : SwitchFinder(&DebugViewController::panelDarkModeSwitch)) {
    auto* layout = new QVBoxLayout(this);
    textView = new QPlainTextEdit(this);
    textView->setReadOnly(true);
    layout->addWidget(textView, 1);
    auto* buttons = new QHBoxLayout();
    requestLocationButton = new QPushButton(this);
    removeLocationButton = new QPushButton(this);
    checkTimerButton = new QPushButton(this);
    fireButton = new QPushButton(this);
    for (QPushButton* button :
         {requestLocationButton.data(), removeLocationButton.data(), checkTimerButton.data(), fireButton.data()})
        buttons->addWidget(button);
    layout->addLayout(buttons);
    connect(requestLocationButton, &QPushButton::clicked, this, &DebugViewController::requestLocation);
    connect(removeLocationButton, &QPushButton::clicked, this, &DebugViewController::onRemoveLocation);
    connect(checkTimerButton, &QPushButton::clicked, this, &DebugViewController::checkDarkModeTimer);
    connect(fireButton, &QPushButton::clicked, this, &DebugViewController::onFire);
    updateLocale();

    textView->setPlainText(QStringLiteral("Welcome to Debug View\n"));
    Environment& env = Environment::current();
    QPointer<DebugViewController> weakSelf(this);
    observations_.push_back(env.notifications->addObserver(
        QString::fromLatin1(ZelVarnisLocationManager::kDidUpdateLocation), this, [weakSelf](const Notification& n) {
            const auto result = LocationResult::from(n);
            if (!weakSelf || !result)
                return;
            weakSelf->appendLog(
                result->location ? QStringLiteral("Get new location successfully: ") + result->location->description()
                                 : QStringLiteral("Get new location failed: ") + result->errorDescription);
        }));
    observations_.push_back(env.notifications->addObserver(
        QString::fromLatin1(Localization::kLanguageChangeNotification), this, [weakSelf](const Notification&) {
            if (weakSelf)
                weakSelf->updateLocale();
        }));
}

void DebugViewController::updateLocale() {
    const Localization& texts = *Environment::current().localization;
    requestLocationButton->setText(texts.localized(QStringLiteral("debug.request-location")));
    removeLocationButton->setText(texts.localized(QStringLiteral("debug.remove-location")));
    checkTimerButton->setText(texts.localized(QStringLiteral("debug.check-timer")));
    fireButton->setText(texts.localized(QStringLiteral("debug.fire-timer")));
}

EnableDarkModeSwitch* DebugViewController::panelDarkModeSwitch() {
    auto* delegate = AppDelegate::shared();
    SwitchPanel* panel = delegate ? delegate->switchContainerView() : nullptr;
    if (!panel)
        return nullptr;
    for (SwitchItem* item : panel->rowSwitches())
        if (auto* darkMode = qobject_cast<EnableDarkModeSwitch*>(item))
            return darkMode;
    return nullptr;
}

void DebugViewController::requestLocation() {
    if (auto* manager = ZelVarnisLocationManager::shared())
        manager->locationManager().startUpdatingLocation();
    else
        appendLog(QStringLiteral("Get new location failed: no location service"));
}

void DebugViewController::onRemoveLocation() {
    auto* darkMode = finder_();
    if (!darkMode)
        return;
    darkMode->viewModel().location = std::nullopt;
    appendLog(QStringLiteral("Dark Mode: location is removed"));
}

void DebugViewController::checkDarkModeTimer() {
    auto* darkMode = finder_();
    if (!darkMode)
        return;
    const auto& location = darkMode->viewModel().location.value();
    appendLog(location ? QStringLiteral("Dark Mode: location is available: ") + location->description()
                       : QStringLiteral("Dark Mode: location is not available"));
    const auto& timer = darkMode->viewModel().autoScheduleTimer.value();
    appendLog(timer && timer->isValid() ? QStringLiteral("Dark Mode: timer is started and fire date is: ") +
                                              dateDescription(timer->fireDate())
                                        : QStringLiteral("Dark Mode: timer is not started"));
}

void DebugViewController::onFire() {
    auto* darkMode = finder_();
    if (!darkMode)
        return;
    if (const auto timer = darkMode->viewModel().autoScheduleTimer.value(); timer && timer->isValid())
        timer->fire();
    darkMode->invalidateTimer();
    appendLog(QStringLiteral("Dark Mode: timer is fired"));
}

void DebugViewController::appendLog(const QString& line) {
    // Added at the end, where the text was: a reader at the bottom follows the
    // new lines, one who scrolled up keeps the place.
    QScrollBar* scroll = textView->verticalScrollBar();
    const bool atBottom = scroll->value() == scroll->maximum();
    const int place = scroll->value();
    QTextCursor end(textView->document());
    end.movePosition(QTextCursor::End);
    end.insertText(QStringLiteral("\n") + line + QStringLiteral("\n"));
    scroll->setValue(atBottom ? scroll->maximum() : place);
}

} // namespace zv
