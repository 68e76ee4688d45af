#pragma once

#include "platform/foundation/Cancellable.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace zv {

// One preference domain: a property-list dictionary in one file, written
// atomically on every change and re-read when another process changed it.
// Each change is a read-modify-write under a lock shared with other
// processes, so concurrent writers never lose each other's keys. Keys are
// opaque strings. Main thread only.
class PreferenceDomain {
public:
    using Observer = std::function<void(const QString& key, const QVariant& newValue)>;

    PreferenceDomain(QString name, QString path);

    const QString& name() const { return name_; }
    const QString& path() const { return path_; }

    QVariant value(const QString& key);
    QVariantMap dictionary();
    // Returns false when the file could not be written; the change is kept in
    // memory all the same and written with the next change that can be, so
    // nothing the user set is lost.
    bool setValue(const QString& key, const QVariant& value);
    bool removeValue(const QString& key);
    // Replaces the whole dictionary (the simulated `defaults` tool uses this).
    bool setDictionary(const QVariantMap& values);

    // Called for every change made in this process to the key ("" for all keys).
    Cancellable observe(const QString& key, Observer observer);

private:
    enum class FileState { Missing, Read, Unreadable, Corrupt };

    // What tells that another process changed the file: which file it is
    // (a rename puts a new one in place), its size, and its modification and
    // status-change times to the nanosecond. One stat, no time-zone lookup.
    struct FileStamp {
        bool exists = false;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 modified[2] = {0, 0};
        qint64 changed[2] = {0, 0};
        bool operator==(const FileStamp&) const = default;
        static FileStamp of(const QString& path);
    };

    void refresh(bool force = false);
    bool commit();
    bool moveCorruptFileAside();
    void notify(const QString& key, const QVariant& newValue);

    QString name_;
    QString path_;
    QVariantMap values_;
    bool loaded_ = false;
    FileState state_ = FileState::Missing;
    // Changes not yet on disk: a replacement of everything, then single keys
    // (an invalid value removes the key).
    std::optional<QVariantMap> pendingReplacement_;
    QVariantMap pendingChanges_;
    FileStamp stamp_;
    std::map<int, std::pair<QString, std::shared_ptr<Observer>>> observers_;
    int nextObserver_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The folder of preference domains: the application's own, other
// applications' (by name), the global domain and the per-host domains.
class PreferencesStore {
public:
    static constexpr const char* kGlobalDomain = "NSGlobalDomain";

    // hostId names the per-host files; empty means this machine's identifier.
    explicit PreferencesStore(QString rootDirectory, QString hostId = {});

    const QString& rootDirectory() const { return root_; }
    const QString& hostId() const { return hostId_; }

    // Nothing when the name could not be a file name (empty, "..", a slash...).
    std::shared_ptr<PreferenceDomain> domain(const QString& name);
    std::shared_ptr<PreferenceDomain> perHostDomain(const QString& name);
    std::shared_ptr<PreferenceDomain> globalDomain() { return domain(QString::fromLatin1(kGlobalDomain)); }

    static bool isValidDomainName(const QString& name);
    // The name of this machine's per-host files: the machine ID the file holds
    // (32 lowercase hex digits, given in upper case), else one derived from the host name.
    static QString machineIdentifier(const QString& machineIdFile = QStringLiteral("/etc/machine-id"));

private:
    std::shared_ptr<PreferenceDomain> open(const QString& key, const QString& name, const QString& path);

    QString root_;
    QString hostId_;
    std::map<QString, std::shared_ptr<PreferenceDomain>> domains_;
};

enum class ValueStatus { Present, Absent, WrongType };

template <typename T> struct TypedValue {
    ValueStatus status = ValueStatus::Absent;
    T value{};
    explicit operator bool() const { return status == ValueStatus::Present; }
};

// The settings of one domain as the product reads them: the domain itself, then
// (for the standard defaults) the global domain, then the registration domain,
// which lives in memory and is never written.
class UserDefaults {
public:
    UserDefaults(PreferencesStore& store, const QString& domainName, bool searchGlobalDomain = false);
    // A suite on another domain; nothing when the name is not a valid domain.
    static std::unique_ptr<UserDefaults> suite(PreferencesStore& store, const QString& domainName);

    const QString& domainName() const { return domainName_; }

    QVariant object(const QString& key) const;
    TypedValue<bool> boolean(const QString& key) const;
    TypedValue<qint64> integer(const QString& key) const;
    TypedValue<double> real(const QString& key) const;
    TypedValue<QString> string(const QString& key) const;
    TypedValue<QDateTime> date(const QString& key) const;
    TypedValue<QVariantList> array(const QString& key) const;
    TypedValue<QVariantMap> dictionary(const QString& key) const;
    TypedValue<QByteArray> data(const QString& key) const;

    // The usual readings: false, 0, 0.0 or nothing when absent or mistyped.
    bool boolForKey(const QString& key) const { return boolean(key).value; }
    qint64 integerForKey(const QString& key) const { return integer(key).value; }
    double doubleForKey(const QString& key) const { return real(key).value; }
    std::optional<QString> stringForKey(const QString& key) const;

    // A null QVariant removes the key.
    bool set(const QString& key, const QVariant& value);
    bool remove(const QString& key);
    void setString(const QString& key, const std::optional<QString>& value);

    void registerDefaults(const QVariantMap& defaults);
    QVariantMap registeredDefaults() const { return registration_; }

    Cancellable observe(const QString& key, PreferenceDomain::Observer observer);

    PreferenceDomain* domain() const { return domain_.get(); }

private:
    QString domainName_;
    std::shared_ptr<PreferenceDomain> domain_;
    std::shared_ptr<PreferenceDomain> global_;
    QVariantMap registration_;
};

} // namespace zv
