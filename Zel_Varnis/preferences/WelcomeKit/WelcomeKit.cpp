#include "Zel_Varnis/preferences/WelcomeKit/WelcomeKit.h"

#include "Zel_Varnis/preferences/WelcomeKit/WelcomeWindowController.h"
#include "platform/Environment.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/layers/LayerImage.h"
#include "platform/services/ModuleResources.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <map>

namespace zv {

namespace {

constexpr qint64 kMaxColorTableBytes = 64 * 1024;

struct KitColors {
    std::map<QString, std::pair<QColor, QColor>> colors; // light, dark
};

// colors.json: {"Name": {"light": "#rrggbb[aa]", "dark": "..."}}; anything else is left out.
const KitColors& kitColors() {
    static const KitColors table = [] {
        KitColors loaded;
        QFile file(WelcomeKit::bundleDirectory() + QStringLiteral("/colors.json"));
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxColorTableBytes) {
            logError(QStringLiteral("The welcome kit's colours cannot be read"));
            return loaded;
        }
        const QJsonObject root = QJsonDocument::fromJson(file.read(kMaxColorTableBytes)).object();
        for (auto it = root.begin(); it != root.end(); ++it) {
            const QJsonObject variants = it.value().toObject();
            const auto parse = [](const QString& text) {
                // Colours are written #rrggbbaa; Qt reads #aarrggbb.
                if (text.size() == 9 && text.startsWith(QLatin1Char('#')))
                    return QColor(QStringLiteral("#") + text.mid(7, 2) + text.mid(1, 6));
                return QColor(text);
            };
            const QColor light = parse(variants.value(QStringLiteral("light")).toString());
            const QColor dark = parse(variants.value(QStringLiteral("dark")).toString());
            if (light.isValid() && dark.isValid())
                loaded.colors[it.key()] = {light, dark};
        }
        return loaded;
    }();
    return table;
}

} // namespace

namespace {
// The kit's code marks where the kit lives.
const ModuleResources& kitResources() {
    static const ModuleResources resources(QString::fromLatin1(WelcomeKit::kBundleName),
                                           reinterpret_cast<const void*>(&WelcomeKit::bundleDirectory));
    return resources;
}
} // namespace

QString WelcomeKit::bundleDirectory() {
    return kitResources().directory();
}

WelcomeWindowController* WelcomeKit::makeWindowController() {
    bundleDirectory();
    if (!delegate)
        fatal(QStringLiteral("The welcome window needs its delegate"));
    return new WelcomeWindowController();
}

QImage WelcomeKit::requiredImage(const QString& name) {
    const auto image = LayerImage::fromSvgFile(bundleDirectory() + QStringLiteral("/images/") + name + QStringLiteral(".svg"));
    if (!image)
        fatal(QStringLiteral("The welcome kit's image %1 is missing").arg(name));
    return *image;
}

std::optional<QColor> WelcomeKit::color(const QString& name, bool dark) {
    const auto& colors = kitColors().colors;
    const auto it = colors.find(name);
    if (it == colors.end())
        return std::nullopt;
    return dark ? it->second.second : it->second.first;
}

QString WelcomeKit::localized(const QString& key) {
    return kitResources().texts().localized(key);
}

} // namespace zv
