#pragma once

#include <QString>
#include <QVariant>
#include <optional>

namespace zv {

// The simulated display-colour settings of the machine: one property-list
// file in the simulated system's state folder, read on every question so that
// a change made elsewhere is seen at once.
class DisplayColourState {
public:
    static constexpr const char* kFileName = "displaycolour.plist";
    static constexpr const char* kBlueLightEnabled = "BlueLightEnabled";
    static constexpr const char* kBlueLightMode = "BlueLightMode";
    static constexpr const char* kTrueToneEnabled = "TrueToneEnabled";
    static constexpr const char* kTrueToneAvailable = "TrueToneAvailable";
    // The desktop night light's own settings, kept while Night Shift has others in their place.
    static constexpr const char* kNightLightUserSchedule = "NightLightUserSchedule";
    // Night Shift turned off while the night light's schedule held, where no
    // colour daemon can be told: until when, and for which settings.
    static constexpr const char* kNightLightOffUntil = "NightLightOffUntil";

    explicit DisplayColourState(QString stateDirectory);

    // Nothing when the file is missing, unreadable or holds another type.
    std::optional<bool> readBool(const char* key) const;
    std::optional<qint64> readInteger(const char* key) const;
    std::optional<QVariantMap> readDictionary(const char* key) const;
    bool write(const char* key, const QVariant& value) const;
    bool remove(const char* key) const;

private:
    QVariantMap load() const;
    bool store(const QVariantMap& values) const;
    QString path_;
};

} // namespace zv
