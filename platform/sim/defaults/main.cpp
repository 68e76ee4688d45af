// The simulated `defaults`: reads and writes the simulated system's preference
// domains, the same files the application reads.
//
//   defaults [-currentHost] read DOMAIN [KEY]
//   defaults [-currentHost] write DOMAIN KEY [-bool|-int|-float|-string] VALUE
//   defaults [-currentHost] delete DOMAIN [KEY]
// DOMAIN "-g" names the global domain.

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/SimulatedSystem.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {

QTextStream& err() {
    static QTextStream stream(stderr);
    return stream;
}

int failure(const QString& message) {
    err() << "defaults: " << message << "\n";
    return 1;
}

// Waits for another program's lock for a while, then fails: never writes without it.
int cannotWrite(const zv::PreferenceDomain& domain) {
    return failure(QStringLiteral("cannot write %1: %2").arg(domain.name(), domain.lastError()));
}

QString describe(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Double:
    case QMetaType::QString:
        return value.toString();
    default:
        return QString::fromUtf8(zv::plist::toXml(value).value_or(QByteArray())).trimmed();
    }
}

std::optional<QVariant> parseValue(const QString& type, const QString& text) {
    if (type == QStringLiteral("-bool") || type == QStringLiteral("-boolean")) {
        const QString t = text.toLower();
        if (t == QStringLiteral("true") || t == QStringLiteral("yes") || t == QStringLiteral("1"))
            return QVariant(true);
        if (t == QStringLiteral("false") || t == QStringLiteral("no") || t == QStringLiteral("0"))
            return QVariant(false);
        return std::nullopt;
    }
    if (type == QStringLiteral("-int") || type == QStringLiteral("-integer")) {
        bool ok = false;
        const qint64 n = text.toLongLong(&ok);
        return ok ? std::optional<QVariant>(QVariant(n)) : std::nullopt;
    }
    if (type == QStringLiteral("-float")) {
        bool ok = false;
        const double d = text.toDouble(&ok);
        return ok ? std::optional<QVariant>(QVariant(d)) : std::nullopt;
    }
    if (type == QStringLiteral("-string"))
        return QVariant(text);
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    bool currentHost = false;
    if (!args.isEmpty() && args.first() == QStringLiteral("-currentHost")) {
        currentHost = true;
        args.removeFirst();
    }
    if (args.size() < 2)
        return failure(QStringLiteral("usage: defaults [-currentHost] read|write|delete DOMAIN [KEY [TYPE] VALUE]"));
    const QString verb = args[0];
    const QString domainName =
        args[1] == QStringLiteral("-g") ? QString::fromLatin1(zv::PreferencesStore::kGlobalDomain) : args[1];

    zv::PreferencesStore store(zv::SimulatedSystem::preferencesDirectory());
    const auto domain = currentHost ? store.perHostDomain(domainName) : store.domain(domainName);
    if (!domain)
        return failure(QStringLiteral("invalid domain name"));

    QTextStream out(stdout);
    if (verb == QStringLiteral("read") && args.size() <= 3) {
        if (args.size() == 2) {
            out << describe(domain->dictionary()) << "\n";
            return 0;
        }
        const QVariant value = domain->value(args[2]);
        if (!value.isValid())
            return failure(
                QStringLiteral("the domain/default pair of (%1, %2) does not exist").arg(domainName, args[2]));
        out << describe(value) << "\n";
        return 0;
    }
    if (verb == QStringLiteral("write") && (args.size() == 4 || args.size() == 5)) {
        const auto value = args.size() == 4 ? std::optional<QVariant>(QVariant(args[3])) : parseValue(args[3], args[4]);
        if (!value)
            return failure(QStringLiteral("cannot read the value"));
        return domain->setValue(args[2], *value) ? 0 : cannotWrite(*domain);
    }
    if (verb == QStringLiteral("delete") && args.size() <= 3) {
        const bool ok = args.size() == 2 ? domain->setDictionary({}) : domain->removeValue(args[2]);
        return ok ? 0 : cannotWrite(*domain);
    }
    return failure(QStringLiteral("unknown command"));
}
