#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/AsciiText.h"
#include "platform/foundation/FileLock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <sys/stat.h>

namespace zv {

// --- PreferenceDomain -------------------------------------------------------

PreferenceDomain::PreferenceDomain(QString name, QString path) : name_(std::move(name)), path_(std::move(path)) {}

namespace {

// Another process holds the lock for one read and one write; past this the
// change is written unlocked rather than leaving the user waiting.
constexpr std::chrono::milliseconds kLockTimeout(2000);
constexpr int kMaxCorruptCopies = 100;

// Held around every read-modify-write of a domain, by us and by the simulated tools.
FileLock lockFile(const QString& path, const QString& name) {
    const QFileInfo info(path);
    QDir().mkpath(info.absolutePath());
    FileLock lock(info.dir().filePath(QStringLiteral(".%1.lock").arg(info.fileName())), kLockTimeout);
    if (!lock.held())
        logError(QStringLiteral("Preferences %1: cannot take the lock; writing without it").arg(name));
    return lock;
}

} // namespace

PreferenceDomain::FileStamp PreferenceDomain::FileStamp::of(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    FileStamp stamp;
    stamp.exists = true;
    stamp.device = static_cast<quint64>(info.st_dev);
    stamp.inode = static_cast<quint64>(info.st_ino);
    stamp.size = static_cast<qint64>(info.st_size);
    stamp.modified[0] = info.st_mtim.tv_sec;
    stamp.modified[1] = info.st_mtim.tv_nsec;
    stamp.changed[0] = info.st_ctim.tv_sec;
    stamp.changed[1] = info.st_ctim.tv_nsec;
    return stamp;
}

void PreferenceDomain::refresh(bool force) {
    const FileStamp stamp = FileStamp::of(path_);
    // A file that could not be read is tried again each time: being made
    // readable may come from a folder's permissions, which leave it unchanged.
    if (!force && loaded_ && state_ != FileState::Unreadable && stamp == stamp_)
        return;
    loaded_ = true;
    stamp_ = stamp;
    QVariantMap stored;
    QByteArray bytes;
    QString error;
    const plist::FileRead read = plist::readBytes(path_, &bytes, &error);
    if (read == plist::FileRead::Missing) {
        state_ = FileState::Missing;
    } else if (read == plist::FileRead::Unreadable) {
        if (state_ != FileState::Unreadable)
            logError(QStringLiteral("Preferences %1 cannot be read (%2); leaving the file as it is and keeping "
                                    "changes until it can be read")
                         .arg(name_, error));
        state_ = FileState::Unreadable;
    } else if (read == plist::FileRead::NotAFile) {
        // Holds nothing of the user's: kept aside on the next write like a corrupt file.
        logError(
            QStringLiteral("Preferences %1 is not a file (%2); keeping it aside on the next write").arg(name_, error));
        state_ = FileState::Corrupt;
    } else {
        auto parsed = plist::parse(bytes, &error);
        if (parsed && parsed->typeId() == QMetaType::QVariantMap) {
            state_ = FileState::Read;
            stored = parsed->toMap();
        } else {
            logError(QStringLiteral("Preferences %1 unreadable (%2); starting empty and keeping the file aside on "
                                    "the next write")
                         .arg(name_, parsed ? QStringLiteral("not a dictionary") : error));
            state_ = FileState::Corrupt;
        }
    }
    if (pendingReplacement_)
        stored = *pendingReplacement_;
    for (auto it = pendingChanges_.cbegin(); it != pendingChanges_.cend(); ++it) {
        if (it.value().isValid())
            stored.insert(it.key(), it.value());
        else
            stored.remove(it.key());
    }
    values_ = stored;
}

bool PreferenceDomain::moveCorruptFileAside() {
    // Never overwrite what we could not parse, nor an earlier copy of it: the
    // user may want each of them back.
    for (int n = 1; n <= kMaxCorruptCopies; ++n) {
        const QString aside = path_ + (n == 1 ? QStringLiteral(".corrupt") : QStringLiteral(".corrupt-%1").arg(n));
        if (QFileInfo(aside).exists() || QFileInfo(aside).isSymLink())
            continue;
        return QFile::rename(path_, aside);
    }
    return false;
}

bool PreferenceDomain::commit() {
    if (state_ == FileState::Unreadable) {
        logError(QStringLiteral("Preferences %1 not saved: the file cannot be read, so the change waits").arg(name_));
        return false;
    }
    if (state_ == FileState::Corrupt && !moveCorruptFileAside()) {
        logError(QStringLiteral("Preferences %1 not saved: the unreadable file cannot be moved aside").arg(name_));
        return false;
    }
    QString error;
    const bool ok = plist::writeFile(path_, values_, &error);
    if (ok) {
        state_ = FileState::Read;
        pendingReplacement_.reset();
        pendingChanges_.clear();
    } else {
        logError(QStringLiteral("Preferences %1 not saved: %2").arg(name_, error));
        state_ = QFileInfo::exists(path_) ? state_ : FileState::Missing;
    }
    stamp_ = FileStamp::of(path_);
    return ok;
}

QVariant PreferenceDomain::value(const QString& key) {
    refresh();
    return values_.value(key);
}

QVariantMap PreferenceDomain::dictionary() {
    refresh();
    return values_;
}

bool PreferenceDomain::setValue(const QString& key, const QVariant& value) {
    if (!value.isValid())
        return removeValue(key);
    if (!plist::toXml(value)) {
        logError(QStringLiteral("Preferences %1: value for %2 is not a property-list type").arg(name_, key));
        return false;
    }
    const FileLock lock = lockFile(path_, name_);
    refresh(true);
    pendingChanges_.insert(key, value);
    values_.insert(key, value);
    const bool ok = commit();
    notify(key, value);
    return ok;
}

bool PreferenceDomain::removeValue(const QString& key) {
    const FileLock lock = lockFile(path_, name_);
    refresh(true);
    if (!values_.contains(key))
        return true;
    pendingChanges_.insert(key, QVariant());
    values_.remove(key);
    const bool ok = commit();
    notify(key, QVariant());
    return ok;
}

bool PreferenceDomain::setDictionary(const QVariantMap& values) {
    if (!plist::toXml(values))
        return false;
    const FileLock lock = lockFile(path_, name_);
    refresh(true);
    const QVariantMap old = values_;
    pendingReplacement_ = values;
    pendingChanges_.clear();
    values_ = values;
    const bool ok = commit();
    for (auto it = old.cbegin(); it != old.cend(); ++it)
        if (!values.contains(it.key()))
            notify(it.key(), QVariant());
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (old.value(it.key()) != it.value())
            notify(it.key(), it.value());
    return ok;
}

Cancellable PreferenceDomain::observe(const QString& key, Observer observer) {
    const int id = nextObserver_++;
    observers_.emplace(id, std::make_pair(key, std::make_shared<Observer>(std::move(observer))));
    std::weak_ptr<bool> alive = alive_;
    return Cancellable([this, id, alive] {
        if (alive.lock())
            observers_.erase(id);
    });
}

void PreferenceDomain::notify(const QString& key, const QVariant& newValue) {
    std::vector<std::shared_ptr<Observer>> targets;
    for (const auto& [id, entry] : observers_)
        if (entry.first.isEmpty() || entry.first == key)
            targets.push_back(entry.second);
    for (const auto& target : targets)
        (*target)(key, newValue);
}

// --- PreferencesStore -------------------------------------------------------

QString PreferencesStore::machineIdentifier(const QString& machineIdFile) {
    QFile file(machineIdFile);
    if (file.open(QIODevice::ReadOnly)) {
        const QString id = QString::fromLatin1(file.read(64).trimmed());
        if (ascii::isRunOf(id, 32, 32, ascii::isLowercaseHexDigit))
            return id.toUpper();
    }
    return QString::fromLatin1(
               QCryptographicHash::hash(QSysInfo::machineHostName().toUtf8(), QCryptographicHash::Sha256)
                   .toHex()
                   .left(32))
        .toUpper();
}

PreferencesStore::PreferencesStore(QString rootDirectory, QString hostId)
    : root_(std::move(rootDirectory)), hostId_(hostId.isEmpty() ? machineIdentifier() : std::move(hostId)) {}

bool PreferencesStore::isValidDomainName(const QString& name) {
    const auto allowed = [](QChar c) { return ascii::isLetterOrDigit(c) || c == u'.' || c == u'_' || c == u'-'; };
    return ascii::isRunOf(name, 1, 200, allowed) && ascii::isLetterOrDigit(name.front()) &&
           !name.contains(QStringLiteral(".."));
}

std::shared_ptr<PreferenceDomain> PreferencesStore::open(const QString& key, const QString& name, const QString& path) {
    auto it = domains_.find(key);
    if (it != domains_.end())
        return it->second;
    auto domain = std::make_shared<PreferenceDomain>(name, path);
    domains_.emplace(key, domain);
    return domain;
}

std::shared_ptr<PreferenceDomain> PreferencesStore::domain(const QString& name) {
    if (!isValidDomainName(name))
        return nullptr;
    return open(name, name, QDir(root_).filePath(name + QStringLiteral(".plist")));
}

std::shared_ptr<PreferenceDomain> PreferencesStore::perHostDomain(const QString& name) {
    if (!isValidDomainName(name))
        return nullptr;
    return open(QStringLiteral("ByHost/") + name, name,
                QDir(root_).filePath(QStringLiteral("ByHost/%1.%2.plist").arg(name, hostId_)));
}

// --- UserDefaults -----------------------------------------------------------

UserDefaults::UserDefaults(PreferencesStore& store, const QString& domainName, bool searchGlobalDomain)
    : domainName_(domainName), domain_(store.domain(domainName)) {
    if (!domain_)
        fatal(QStringLiteral("Invalid preference domain name"));
    if (searchGlobalDomain)
        global_ = store.globalDomain();
}

std::unique_ptr<UserDefaults> UserDefaults::suite(PreferencesStore& store, const QString& domainName) {
    if (!PreferencesStore::isValidDomainName(domainName))
        return nullptr;
    return std::make_unique<UserDefaults>(store, domainName);
}

QVariant UserDefaults::object(const QString& key) const {
    QVariant v = domain_->value(key);
    if (v.isValid())
        return v;
    if (global_) {
        v = global_->value(key);
        if (v.isValid())
            return v;
    }
    return registration_.value(key);
}

namespace {

template <typename T> TypedValue<T> present(T value) {
    return {ValueStatus::Present, std::move(value)};
}
template <typename T> TypedValue<T> missing(const QVariant& v) {
    return {v.isValid() ? ValueStatus::WrongType : ValueStatus::Absent, T{}};
}

} // namespace

TypedValue<bool> UserDefaults::boolean(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::Bool)
        return present(v.toBool());
    if (plist::isInteger(v)) // numbers stand for Booleans in property lists written by other tools
        return present(v.toLongLong() != 0);
    return missing<bool>(v);
}

TypedValue<qint64> UserDefaults::integer(const QString& key) const {
    const QVariant v = object(key);
    if (plist::isInteger(v))
        return present<qint64>(v.toLongLong());
    if (v.typeId() == QMetaType::Bool)
        return present<qint64>(v.toBool() ? 1 : 0);
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        if (d >= -9.2e18 && d <= 9.2e18)
            return present<qint64>(static_cast<qint64>(d));
    }
    return missing<qint64>(v);
}

TypedValue<double> UserDefaults::real(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::Double || plist::isInteger(v))
        return present(v.toDouble());
    return missing<double>(v);
}

TypedValue<QString> UserDefaults::string(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::QString)
        return present(v.toString());
    return missing<QString>(v);
}

TypedValue<QDateTime> UserDefaults::date(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::QDateTime)
        return present(v.toDateTime());
    return missing<QDateTime>(v);
}

TypedValue<QVariantList> UserDefaults::array(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList)
        return present(v.toList());
    return missing<QVariantList>(v);
}

TypedValue<QVariantMap> UserDefaults::dictionary(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::QVariantMap)
        return present(v.toMap());
    return missing<QVariantMap>(v);
}

TypedValue<QByteArray> UserDefaults::data(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::QByteArray)
        return present(v.toByteArray());
    return missing<QByteArray>(v);
}

std::optional<QString> UserDefaults::stringForKey(const QString& key) const {
    auto s = string(key);
    if (!s)
        return std::nullopt;
    return s.value;
}

bool UserDefaults::set(const QString& key, const QVariant& value) {
    return domain_->setValue(key, value);
}

bool UserDefaults::remove(const QString& key) {
    return domain_->removeValue(key);
}

void UserDefaults::setString(const QString& key, const std::optional<QString>& value) {
    if (value)
        set(key, *value);
    else
        remove(key);
}

void UserDefaults::registerDefaults(const QVariantMap& defaults) {
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        registration_.insert(it.key(), it.value());
}

Cancellable UserDefaults::observe(const QString& key, PreferenceDomain::Observer observer) {
    return domain_->observe(key, std::move(observer));
}

} // namespace zv
