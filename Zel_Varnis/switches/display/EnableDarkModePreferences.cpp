#include "Zel_Varnis/switches/display/EnableDarkModePreferences.h"

#include "Zel_Varnis/switches/display/TimeOfDayEdit.h"

#include "Zel_Varnis/switches/display/DarkModeSchedule.h"
#include "platform/Environment.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Localization.h"

#include <QFormLayout>
#include <QLabel>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace zv {

EnableDarkModePreferences::EnableDarkModePreferences(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    scheduleTextField = new QLabel(this);
    QFont heading = scheduleTextField->font();
    heading.setBold(true);
    scheduleTextField->setFont(heading);
    layout->addWidget(scheduleTextField);

    auto* times = new QFormLayout();
    times->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fromTextField = new QLabel(this);
    toTextField = new QLabel(this);
    fromDatePicker = new TimeOfDayEdit(this);
    toDatePicker = new TimeOfDayEdit(this);
    times->addRow(fromTextField, fromDatePicker);
    times->addRow(toTextField, toDatePicker);
    layout->addLayout(times);
    layout->addStretch(1);

    bind(fromDatePicker, DarkModeKeys::kFromDate);
    bind(toDatePicker, DarkModeKeys::kToDate);
    updateLocale();
    QPointer<EnableDarkModePreferences> weakSelf(this);
    observations_.push_back(Environment::current().notifications->addObserver(
        QString::fromLatin1(Localization::kLanguageChangeNotification), this, [weakSelf](const Notification&) {
            if (weakSelf)
                weakSelf->updateLocale();
        }));
}

void EnableDarkModePreferences::updateLocale() {
    const Localization& texts = *Environment::current().localization;
    scheduleTextField->setText(texts.localized(QStringLiteral("dark-mode.preferences.scheudle")));
    fromTextField->setText(texts.localized(QStringLiteral("dark-mode.preferences.from")));
    toTextField->setText(texts.localized(QStringLiteral("dark-mode.preferences.to")));
}

void EnableDarkModePreferences::bind(QTimeEdit* picker, const char* key) {
    Environment& env = Environment::current();
    UserDefaults* defaults = env.standardDefaults;
    const Clock* clock = &env.clock();
    const QString name = QString::fromLatin1(key);
    picker->setDisplayFormat(QStringLiteral("HH:mm"));
    const auto show = [picker, defaults, name, clock] {
        const auto stored = defaults->date(name);
        const QTime time = (stored && stored.value.isValid() ? stored.value : clock->now()).toLocalTime().time();
        const QTime minutes(time.hour(), time.minute());
        if (picker->time() != minutes) {
            const QSignalBlocker quiet(picker);
            picker->setTime(minutes);
        }
    };
    show();
    // Only the time of day counts; it is stored as today at that time.
    connect(picker, &QTimeEdit::timeChanged, this, [defaults, name, clock](const QTime& time) {
        defaults->set(name, todayAt(time.hour(), time.minute(), *clock));
    });
    QPointer<QTimeEdit> weakPicker(picker);
    observations_.push_back(defaults->observe(name, [weakPicker, show](const QString&, const QVariant&) {
        if (weakPicker)
            show();
    }));
}

} // namespace zv
