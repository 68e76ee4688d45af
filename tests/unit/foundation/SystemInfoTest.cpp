#include "platform/system/SystemInfo.h"

#include "platform/foundation/PropertyList.h"
#include "platform/system/SimulatedSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zv;

TEST(SystemInfo, VersionTextsAndWhatIsRefused) {
    struct Case {
        QString text;
        QString version; // "13.0.0", the newest, for what is refused
    } cases[] = {
        {"13", "13.0.0"},
        {"10.15", "10.15.0"},
        {"13.2.1", "13.2.1"},
        {" 12.6 \n", "12.6.0"},
        {"007.01", "7.1.0"},
        {"999.999.999", "999.999.999"},
        {"0", "0.0.0"},
        {"11.0.0", "11.0.0"},
        {"", "13.0.0"},
        {"1000", "13.0.0"},
        {"10.1000", "13.0.0"},
        {"1.2.3.4", "13.0.0"},
        {"11.", "13.0.0"},
        {".11", "13.0.0"},
        {"10..15", "13.0.0"},
        {"12a", "13.0.0"},
        {"+12", "13.0.0"},
        {"-1", "13.0.0"},
        {"10 .15", "13.0.0"},
        {"10,15", "13.0.0"},
        {QString::fromUtf8("\xd9\xa1\xd9\xa2"), "13.0.0"},         // Arabic-Indic digits
        {QString::fromUtf8("\xef\xbc\x91\xef\xbc\x92"), "13.0.0"}, // full-width digits
    };
    for (const Case& c : cases)
        EXPECT_EQ(OSVersion::parse(c.text).toString(), c.version) << c.text.toStdString();
}

TEST(SystemInfo, MachineModelKeepsOnlyPrintableAsciiAndAtMost64Characters) {
    QTemporaryDir dir;
    struct Case {
        QString configured;
        QString model;
    } cases[] = {
        {"MacBookPro18,3", "MacBookPro18,3"},
        {" Mac Book ~ ", " Mac Book ~ "},
        {QString::fromUtf8("Mac\tBook\xc2\xa0Pro\x7f\xc3\xa9"
                           "18,3\xf0\x9f\x98\x80!"),
         "MacBookPro18,3!"},
        {QString(70, QLatin1Char('a')), QString(64, QLatin1Char('a'))},
        {QString::fromUtf8("\xc3\xa9\xc3\xa9") + QString(64, QLatin1Char('b')), QString(64, QLatin1Char('b'))},
    };
    const QString machineFile = QDir(dir.path()).filePath(QString::fromLatin1(SimulatedSystem::kMachineFileName));
    for (const Case& c : cases) {
        ASSERT_TRUE(plist::writeFile(machineFile, QVariantMap{{QStringLiteral("MachineModel"), c.configured}}));
        EXPECT_EQ(SystemInfo::load(dir.path()).machineModel(), c.model) << c.configured.toStdString();
    }

    struct Dmi {
        QByteArray contents;
        QString model;
    } dmi[] = {
        {"  Latitude 7420\n", "Latitude 7420"},
        {"\x01X\x02Y\x1b[0m", "XY[0m"},
        {"\xff\xfeZ\xc3", "Z"},
        {QByteArray(200, 'c'), QString(64, QLatin1Char('c'))},
    };
    const QString productName = QDir(dir.path()).filePath(QStringLiteral("product_name"));
    for (const Dmi& d : dmi) {
        QFile file(productName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(d.contents);
        file.close();
        EXPECT_EQ(SystemInfo::readDmiModel(dir.path()), d.model) << d.contents.toStdString();
    }
}

TEST(SystemInfo, APortableMachineIsKnownByItsChassisOrItsOwnBattery) {
    QTemporaryDir dir;
    const auto write = [&](const QString& path, const QByteArray& text) {
        QDir().mkpath(QFileInfo(dir.filePath(path)).path());
        QFile file(dir.filePath(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    const auto portable = [&] { return SystemInfo::readPortable(dir.filePath("dmi"), dir.filePath("power_supply")); };
    EXPECT_FALSE(portable()) << "nothing to read";
    for (const char* chassis : {"8\n", "9\n", "10\n", "14\n", "31\n", "32\n"}) {
        write("dmi/chassis_type", chassis);
        EXPECT_TRUE(portable()) << chassis;
    }
    for (const char* chassis : {"3\n", "13\n", "35\n", "notebook\n"}) {
        write("dmi/chassis_type", chassis);
        EXPECT_FALSE(portable()) << chassis;
    }
    // A desktop with a wireless mouse and mains power, then a laptop's own battery.
    write("power_supply/AC/type", "Mains\n");
    write("power_supply/hidpp_battery_0/type", "Battery\n");
    write("power_supply/hidpp_battery_0/scope", "Device\n");
    EXPECT_FALSE(portable());
    write("power_supply/BAT0/type", "Battery\n");
    EXPECT_TRUE(portable());
}

// The real system's name for reports: os-release's PRETTY_NAME as a shell
// would read it, printable and bounded, from the first file that has one.
TEST(SystemInfo, OperatingSystemNameFromTheFirstOsReleaseThatHasOne) {
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("etc-os-release"));
    const QString second = dir.filePath(QStringLiteral("lib-os-release"));
    const auto write = [](const QString& path, const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    write(second, "NAME=Other\nPRETTY_NAME=\"Second Linux\"\n");
    struct Case {
        QByteArray contents; // of the first file; empty: no first file
        QString name;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Single Quoted 1.0'\n", "Single Quoted 1.0"},
        {"PRETTY_NAME=Bare\n", "Bare"},
        {"  PRETTY_NAME=\"Say \\\"Hi\\\" \\\\ \\$HOME\"  \n", "Say \"Hi\" \\ $HOME"},
        {"PRETTY_NAME=\"Evil\x1b[31m\tName\"\n", "Evil[31mName"},
        {"PRETTY_NAME=\"" + QByteArray(300, 'x') + "\"\n", QString(128, QLatin1Char('x'))},
        {"NAME=NoPretty\n", "Second Linux"},
        {"", "Second Linux"},
    };
    for (const Case& c : cases) {
        QFile::remove(first);
        if (!c.contents.isEmpty())
            write(first, c.contents);
        EXPECT_EQ(SystemInfo::readOperatingSystemName({first, second}), c.name) << c.contents.toStdString();
    }
    EXPECT_EQ(SystemInfo::readOperatingSystemName({dir.filePath(QStringLiteral("none"))}), QString());
}
