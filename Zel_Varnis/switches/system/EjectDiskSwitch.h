#pragma once

#include "Zel_Varnis/core/SwitchItem.h"
#include "Zel_Varnis/panel/DropDownViewDataSource.h"
#include "Zel_Varnis/panel/DropDownViewDelegate.h"
#include "platform/devices/Volumes.h"

#include <QStringList>

namespace zv {

// Ejects every mounted volume in one click, except the folders the user
// excluded in its settings view. A push button, usable while a volume is there.
class EjectDiskSwitch : public SwitchItem, public DropDownViewDataSource, public DropDownViewDelegate {
    Q_OBJECT
public:
    static constexpr const char* kExcludeItemsKey = "eject-disk-exclude-items";

    EjectDiskSwitch();
    ~EjectDiskSwitch() override;

    // Whether a volume at this path is ejected: under "/Volumes" and not
    // exactly one of the excluded paths.
    static bool isEjectable(const QString& path, const QStringList& excludeItems);

    QString title() const override;
    std::optional<QString> onImageName() const override { return QStringLiteral("ejectDiskSwitchOn"); }
    std::optional<QString> offImageName() const override { return QStringLiteral("ejectDiskSwitchOff"); }
    std::optional<StatusInfo> statusInfo() const override;
    bool isEnabled() const override;
    StateValue currentState() override { return StateValue::off; }
    double dropDownHeight() const override;
    void operate(StateValue requested, std::function<void()> completion) override;

    QList<Volume> ejectableVolumes() const;
    // A volume that stayed: its name, whether a program holds it, and the
    // disk service's words.
    struct Refusal {
        QString name;
        bool inUse = false;
        QString message;
    };
    // The completion runs on the main thread once every volume has answered,
    // with the names of the volumes that went and those that stayed.
    void ejectAll(std::function<void(const QStringList& ejected, const QList<Refusal>& refusals)> completion);

    int numberOfSections() override { return 1; }
    int numberOfItems(DropDownView*, int) override { return 1; }
    DropDownViewItem* item(DropDownView* dropDownView, IndexPath indexPath) override;
    bool shouldBehaviorLikeRadioAt(DropDownView&, int section) override { return section == 0; }
    void didSelectItemAt(DropDownView& dropDownView, IndexPath indexPath) override;

    QStringList excludeItems;

private:
    void readExcludeItems();
    void finishEjecting(const QStringList& ejected, const QList<Refusal>& refusals);
    QString refusalText(const Refusal& refusal) const;

    std::optional<StatusInfo> statusInfo_;
    bool ejectedShown_ = false; // statusInfo_ tells what went
    Cancellable excludeItemsObservation_;
    Volumes& volumes_;
};

} // namespace zv
