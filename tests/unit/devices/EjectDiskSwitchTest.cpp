#include "Zel_Varnis/switches/system/EjectDiskSwitch.h"
#include "Zel_Varnis/panel/DropDownView.h"
#include "Zel_Varnis/panel/DropDownViewItem.h"
#include "Zel_Varnis/switches/system/EjectDiskPreferences.h"
#include "platform/devices/linux/MountInfo.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/unit/devices/DeviceSwitchFixture.h"

#include "Zel_Varnis/panel/SwitchCell.h"

#include <QLabel>
#include <QListWidget>
#include <QToolButton>

using namespace zv;

namespace {

Volume volume(const QString& name) {
    return Volume{QStringLiteral("/Volumes/") + name, QStringLiteral("/media/user/") + name, name};
}

struct EjectDisk : test::DeviceSwitchFixture {
    QStringList stored() {
        QStringList paths;
        for (const QVariant& v : t.defaults().array(EjectDiskSwitch::kExcludeItemsKey).value)
            paths << v.toString();
        return paths;
    }
    QString status(const SwitchItem& item) {
        const auto info = item.statusInfo();
        return info ? info->text : QStringLiteral("<none>");
    }
};

} // namespace

TEST(EjectDiskFilter, KeepsWhatLiesUnderVolumesAndIsNotExcludedExactly) {
    const QStringList excluded{"/Volumes/BOOTCAMP", "/Volumes/Backup/inner"};
    const std::vector<std::pair<QString, bool>> cases{{"/Volumes/A", true},
                                                      {"/Volumes/BOOTCAMP", false},
                                                      {"/Volumes", true},
                                                      {"/media/x", false},
                                                      {"/Volumes/bootcamp", true},
                                                      {"/Volumes/BOOTCAMP/", true},
                                                      {"/Volumes/Backup", true},
                                                      {"/VolumesX/A", false},
                                                      {"Volumes/A", false},
                                                      {"/", false},
                                                      {"/Volumes/Backup/inner", false}};
    for (const auto& [path, kept] : cases)
        EXPECT_EQ(EjectDiskSwitch::isEjectable(path, excluded), kept) << path.toStdString();
}

TEST(MountInfoText, DecodesMountPointsAndSkipsBrokenLines) {
    const QByteArray text = "36 35 98:0 / /mnt1 rw,noatime master:1 - ext3 /dev/root rw,errors=continue\n"
                            "40 35 8:17 / /media/user/MY\\040STICK rw shared:2 - vfat /dev/sdb1 rw\n"
                            "41 35 8:18 / /media/user/bad\\09 rw - vfat /dev/sdb2 rw\n"
                            "garbage line\n"
                            "42 35 8:19 / /run/media/user/Back\\134up rw - exfat /dev/sdc1 rw\n";
    EXPECT_EQ(MountInfo::mountPoints(text), (QStringList{"/mnt1", "/media/user/MY STICK", "/run/media/user/Back\\up"}));
}

TEST_F(EjectDisk, AFreshInstallationExcludesBootcampUntilTheListIsSaved) {
    volumes.volumes = {volume("A"), volume("BOOTCAMP")};
    EjectDiskSwitch item;
    EXPECT_EQ(item.excludeItems, QStringList{"/Volumes/BOOTCAMP"});
    EXPECT_EQ(item.ejectableVolumes(), QList<Volume>{volume("A")});
    EXPECT_TRUE(item.isEnabled());

    EjectDiskPreferences view;
    EXPECT_EQ(view.arrangedObjects(), QStringList{"/Volumes/BOOTCAMP"});
    view.tableView->item(0)->setSelected(true);
    EXPECT_TRUE(view.removeButton->isEnabled());
    view.onAddOrRemove(1);
    EXPECT_TRUE(t.defaults().array(EjectDiskSwitch::kExcludeItemsKey)) << "an empty list is stored";
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_FALSE(view.removeButton->isEnabled());
    EXPECT_EQ(item.ejectableVolumes().size(), 2) << "the switch follows without a restart";

    view.addChosenFolders({"/Volumes/A", "/Volumes/A", "/Volumes/B"});
    EXPECT_EQ(stored(), (QStringList{"/Volumes/A", "/Volumes/B"}));
    view.addChosenFolders({"/Volumes/B"});
    EXPECT_EQ(view.arrangedObjects(), (QStringList{"/Volumes/A", "/Volumes/B"}));
    EXPECT_EQ(item.ejectableVolumes(), QList<Volume>{volume("BOOTCAMP")});
}

TEST_F(EjectDisk, EndsASecondAfterTheLastAnswerWhateverTheOrder) {
    volumes.volumes = {volume("A"), volume("B")};
    EjectDiskSwitch item;
    test::RecordingRow row;
    item.setDelegate(&row);
    bool completed = false;
    item.operate(StateValue::on, [&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_EQ(status(item), "Ejecting the disks…");
    EXPECT_EQ(t.analytics().names(), (QStringList{"Switch", "Switch Eject Disk"}));
    EXPECT_EQ(switchCount(), 1);
    ASSERT_EQ(volumes.pending.size(), 2u);

    volumes.answer(1);
    advance(5000);
    EXPECT_EQ(status(item), "Ejecting the disks…") << "one answer is not the end";
    volumes.answer(0);
    volumes.volumes.clear(); // both went
    advance(999);
    EXPECT_TRUE(soundsPlayed().isEmpty());
    item.setState(StateValue::on);
    advance(1);
    EXPECT_EQ(item.statusInfo(), StatusInfo::info("2 disks were ejected")) << "a success says so";
    EXPECT_EQ(item.state(), StateValue::off);
    EXPECT_EQ(soundsPlayed(), QStringList{"eject-disks-sound"});

    // Told until a volume to eject is there again.
    volumes.volumes = {volume("C")};
    EXPECT_EQ(status(item), "<none>");
}

// A volume that stayed mounted is no success: the row says which and what it
// means, the tooltip the service's own words, and no sound plays.
TEST_F(EjectDisk, AVolumeThatStaysIsShownOnTheRowWithoutTheSound) {
    volumes.volumes = {volume("A"), volume("B")};
    EjectDiskSwitch item;
    item.operate(StateValue::on, {});
    volumes.answer(0, EjectFailure{true, QStringLiteral("Error unmounting /dev/loop0p1: target is busy")});
    volumes.answer(1);
    advance(1000);
    EXPECT_EQ(item.state(), StateValue::off);
    EXPECT_EQ(item.statusInfo(),
              StatusInfo::error("A is in use", "A is in use: Error unmounting /dev/loop0p1: target is busy"));
    EXPECT_TRUE(soundsPlayed().isEmpty());
    advance(60000);
    EXPECT_TRUE(item.statusInfo()) << "it stays until the next click";

    // Two that stay: how many on the row, each with its reason in the tooltip.
    item.operate(StateValue::on, {});
    EXPECT_EQ(status(item), "Ejecting the disks…");
    volumes.answer(2, EjectFailure{false, QStringLiteral("Not authorized to perform operation")});
    volumes.answer(3, EjectFailure{true, QStringLiteral("Das Ziel wird gerade benutzt")});
    advance(1000);
    EXPECT_EQ(item.statusInfo(), StatusInfo::error("2 disks were not ejected",
                                                   "A was not ejected: Not authorized to perform operation\n"
                                                   "B is in use: Das Ziel wird gerade benutzt"));
}

// The row as the user reads it: the meaning fits, the whole text is in the tooltip.
TEST_F(EjectDisk, TheRefusalsMeaningFitsTheRow) {
    if (!SwitchRegistry::shared().classNameOf(typeid(EjectDiskSwitch)))
        SwitchRegistry::shared().registerClass<EjectDiskSwitch>(QStringLiteral("EjectDiskSwitch"));
    volumes.volumes = {volume("LIVEDISK")};
    EjectDiskSwitch item;
    SwitchCell cell;
    cell.setSwitchItem(&item);
    advance(1000);
    item.operate(StateValue::on, {});
    volumes.answer(0, EjectFailure{true, QStringLiteral("Error unmounting /dev/loop0p1: target is busy")});
    advance(1600);
    EXPECT_EQ(cell.statusTextField->text(), "LIVEDISK is in use");
    EXPECT_EQ(cell.statusTextField->toolTip(), "LIVEDISK is in use: Error unmounting /dev/loop0p1: target is busy");
}

TEST_F(EjectDisk, NothingToEjectEndsAtOnceWithoutSound) {
    EjectDiskSwitch item;
    EXPECT_FALSE(item.isEnabled());
    item.performShortcutAction();
    EXPECT_EQ(status(item), "Ejecting the disks…");
    advance(1000);
    EXPECT_EQ(status(item), "<none>");
    EXPECT_EQ(item.state(), StateValue::off);
    EXPECT_TRUE(soundsPlayed().isEmpty());
}

TEST_F(EjectDisk, AnAnswerAfterTheSwitchIsGoneTouchesNothing) {
    volumes.volumes = {volume("A")};
    auto item = std::make_unique<EjectDiskSwitch>();
    item->operate(StateValue::on, {});
    item.reset();
    volumes.answer(0);
    advance(2000);
    EXPECT_TRUE(soundsPlayed().isEmpty());
}

TEST_F(EjectDisk, WithoutTheDiskServiceTheRowIsUnavailable) {
    volumes.volumes = {volume("A")};
    volumes.available = false;
    EjectDiskSwitch item;
    EXPECT_FALSE(item.isEnabled());
    ASSERT_TRUE(item.statusInfo());
    EXPECT_TRUE(item.statusInfo()->isError());
}

TEST_F(EjectDisk, TheOptionRowOpensSettingsAndStaysUnchecked) {
    const auto made = this->made<EjectDiskSwitch>(QStringLiteral("EjectDiskSwitch"));
    ASSERT_TRUE(made);
    EjectDiskSwitch& item = *made;
    DropDownView list;
    list.setDataSource(&item);
    list.setDelegate(&item);
    list.reloadData();
    ASSERT_EQ(list.viewItems[0].size(), 1);
    DropDownViewItem* row = list.viewItems[0][0];
    EXPECT_EQ(row->titleTextField->text(), "Exclude Disks…");
    row->setSelectedShowingCheck(true);
    item.didSelectItemAt(list, IndexPath{0, 0});
    EXPECT_FALSE(row->isSelected);
    ASSERT_EQ(preferences.shown.size(), 1u);
    EXPECT_EQ(preferences.shown[0], PreferencesTab::customize(QStringLiteral("EjectDiskSwitch")));
    EXPECT_EQ(item.dropDownHeight(), 30.0);
}
