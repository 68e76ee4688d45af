#pragma once

#include "Zel_Varnis/core/SwitchItem.h"
#include "Zel_Varnis/panel/DropDownViewDataSource.h"
#include "Zel_Varnis/panel/DropDownViewDelegate.h"
#include "Zel_Varnis/switches/display/DarkModeViewModel.h"

#include <QDateTime>
#include <memory>
#include <vector>

namespace zv {

struct LocationResult;
struct ScheduleInfo;

// Turns the dark appearance on and off, by hand or on a schedule: from sunset
// to sunrise at the machine's location, or between two times of day. All its
// state is in its view model; the switch turns the model's changes into
// appearance changes, one armed schedule timer, location requests and row
// refreshes. Its option list picks the kind of control and opens its settings.
class EnableDarkModeSwitch : public SwitchItem, public DropDownViewDataSource, public DropDownViewDelegate {
    Q_OBJECT
public:
    static constexpr const char* kIdentifier = "EnableDarkModeSwitch";

    EnableDarkModeSwitch();
    ~EnableDarkModeSwitch() override;

    QString title() const override;
    std::optional<StatusInfo> statusInfo() const override;
    StateValue currentState() override;
    bool isEnabled() const override;
    std::optional<QString> onImageName() const override { return QStringLiteral("darkModeOn"); }
    std::optional<QString> offImageName() const override { return QStringLiteral("darkModeOff"); }
    double dropDownHeight() const override;
    void operate(StateValue requested, std::function<void()> completion) override;

    // DropDownViewDataSource
    int numberOfSections() override { return 2; }
    int numberOfItems(DropDownView* dropDownView, int section) override;
    DropDownViewItem* item(DropDownView* dropDownView, IndexPath indexPath) override;
    // DropDownViewDelegate
    bool shouldBehaviorLikeRadioAt(DropDownView&, int section) override { return section == 0; }
    void didSelectItemAt(DropDownView& dropDownView, IndexPath indexPath) override;

    DarkModeViewModel& viewModel() { return *viewModel_; }

    void handleLocationResult(const LocationResult& result);
    void schedule(const ScheduleInfo& info);
    void scheduleTurnOff(const QDateTime& date);
    void scheduleTurnOn(const QDateTime& date);
    void checkTimerAfterWake();
    void invalidateTimer();

private:
    void bindViewModel();
    void observeCustomTimes();
    void customTimesChanged();
    void startUpdatingLocation();
    void stopUpdatingLocation();
    // A kept place more than a day old is asked for again; it serves meanwhile.
    void refreshStaleLocation();
    bool sunScheduleChosen() const;
    // Arms the timer that switches to `darkAtFire` at the date (moved a day on when it has passed).
    void arm(const QDateTime& date, bool darkAtFire);
    QString formatted(const QDateTime& date) const;

    std::unique_ptr<DarkModeViewModel> viewModel_;
    std::vector<Cancellable> anyCancellableSet_;
    std::vector<Cancellable> observations_;
    bool refreshingLocation_ = false;
    // The last request found no place and none is kept: said on the row until a new request.
    bool locationUnavailable_ = false;
};

} // namespace zv
