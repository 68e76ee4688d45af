#pragma once

#include "platform/foundation/Cancellable.h"
#include "platform/foundation/Scheduler.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace zv {

class ProcessFileLock;
struct PreferenceWriting;

// One preference domain: a property-list dictionary in one file, written
// atomically on every change and re-read when another process changed it.
// Each change is a read-modify-write under a lock shared with other
// processes, so concurrent writers never lose each other's keys, and nothing
// is ever written without that lock. A change shows at once, from memory; in
// the application the write itself runs on the store's writer thread, one
// write of the domain at a time, later changes gathered into the next one.
// Observers hear a change once it is made, outside any lock, so an observer
// may write again. Keys are opaque strings. Main thread only.
class PreferenceDomain {
public:
    using Observer = std::function<void(const QString& key, const QVariant& newValue)>;

    // A domain of a store that waits for the lock (as the command-line tools do).
    PreferenceDomain(QString name, QString path);
    PreferenceDomain(QString name, QString path, std::shared_ptr<PreferenceWriting> writing);
    ~PreferenceDomain();
    PreferenceDomain(const PreferenceDomain&) = delete;
    PreferenceDomain& operator=(const PreferenceDomain&) = delete;

    const QString& name() const { return name_; }
    const QString& path() const { return path_; }

    QVariant value(const QString& key);
    QVariantMap dictionary();
    // The change shows at once. Returns false, with the reason in lastError(),
    // when it could not be stored: the file or its folder cannot be read or
    // written (a full disk, a folder that takes no writes), or the lock
    // stayed busy past the store's wait; the old file is left whole. The
    // change is kept in memory all the same and written with the next write
    // that can be, so nothing the user set is lost. In a store that never
    // waits the write happens later, on the writer's thread: false then means
    // the domain's writes are failing now (lastError() says why), and a
    // change behind another program's lock or a failed write is retried until
    // it is stored.
    bool setValue(const QString& key, const QVariant& value);
    bool removeValue(const QString& key);
    // Replaces the whole dictionary (the simulated `defaults` tool uses this).
    bool setDictionary(const QVariantMap& values);

    // Changes made here that are not in the file yet (also while being written).
    bool hasPendingChanges() const { return inFlight_.has_value() || !pending_.empty(); }
    const QString& lastError() const { return lastError_; }

    // Called for every change made in this process to the key ("" for all keys).
    Cancellable observe(const QString& key, Observer observer);

private:
    friend class PreferencesStore;
    // Empty: a file of no bytes, which holds nothing to keep aside.
    enum class FileState { Missing, Read, Empty, Unreadable, Corrupt };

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

    // Changes not yet on disk: a replacement of everything, then single keys
    // (an invalid value removes the key).
    struct Changes {
        std::optional<QVariantMap> replacement;
        QVariantMap keys;
        bool empty() const { return !replacement && keys.isEmpty(); }
        QVariantMap appliedTo(QVariantMap values) const;
        // These changes with newer ones made after them.
        void addNewer(const Changes& newer);
    };
    // One write of the domain, as the writer's thread gets it.
    struct WriteRequest {
        QString name;
        QString path;
        QString journalPath;
        std::shared_ptr<ProcessFileLock> lock;
        Changes changes;
        // What the file held when last read or written: an empty file gets it back.
        QVariantMap known;
        // Zero: the lock is tried once.
        std::chrono::milliseconds lockWait{0};
        // Changes that cannot be stored go into the journal (a quit, a session's end).
        bool journalIfNotStored = false;
        // The journal is removed once the changes are stored.
        bool removeJournal = false;
    };
    struct WriteOutcome {
        enum class Result { Stored, Busy, Failed } result = Result::Failed;
        QString error;
        FileState state = FileState::Missing;
        // Stored: what the file holds now.
        QVariantMap contents;
        FileStamp stamp;
        bool journalWritten = false;
        bool journalRemoved = false;
    };
    // The read-modify-write under the lock: on any thread, touching nothing of the domain.
    static WriteOutcome write(const WriteRequest& request);

    void refresh(bool force = false);
    // Hands the pending changes to the writer (or, in a store that waits,
    // writes them now); false while the domain's writes fail.
    bool storePending();
    void submit(std::chrono::milliseconds lockWait, bool journalIfNotStored);
    void finishWrite(const WriteOutcome& outcome, bool journalled);
    // For a quit: the changes not written yet are stored or kept in the
    // journal, the lock waited for up to the deadline, on the writer's thread.
    void beginFinishing(std::chrono::steady_clock::time_point deadline);
    // For a quit whose bound has passed: whatever is still on its way is
    // stored or journalled behind it.
    void journalBehindWrites();
    // Stores what can be stored now and journals the rest, without waiting; retries go on.
    void keepPendingWrites();
    void retryLater();
    void failed(const QString& reason);
    // The file was found empty: what was last known is to be written again.
    void restoreKnown();
    QString journalPath() const;
    void loadJournal();
    void notify(const QString& key, const QVariant& newValue);

    QString name_;
    QString path_;
    std::shared_ptr<PreferenceWriting> writing_;
    std::shared_ptr<ProcessFileLock> lock_;
    QVariantMap values_;
    // What the file held when last read or written whole.
    QVariantMap known_;
    bool loaded_ = false;
    FileState state_ = FileState::Missing;
    // Changes made since the last write was handed over.
    Changes pending_;
    // The changes being written, and whether that write journals them.
    std::optional<Changes> inFlight_;
    bool inFlightJournals_ = false;
    // The next write journals what it cannot store.
    bool keepRequested_ = false;
    // A quit is under way: writes wait for the lock up to then, and journal.
    std::optional<std::chrono::steady_clock::time_point> finishing_;
    bool journalOnDisk_ = false;
    TimerId retryTimer_ = 0;
    std::chrono::milliseconds retryDelay_;
    QString lastError_;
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
    // Writes what was handed to the writer before it goes.
    ~PreferencesStore();
    PreferencesStore(const PreferencesStore&) = delete;
    PreferencesStore& operator=(const PreferencesStore&) = delete;

    const QString& rootDirectory() const { return root_; }
    const QString& hostId() const { return hostId_; }

    // Nothing when the name could not be a file name (empty, "..", a slash...).
    std::shared_ptr<PreferenceDomain> domain(const QString& name);
    std::shared_ptr<PreferenceDomain> perHostDomain(const QString& name);
    std::shared_ptr<PreferenceDomain> globalDomain() { return domain(QString::fromLatin1(kGlobalDomain)); }

    // The folder that would not take a write, and why.
    using WriteFailureHandler = std::function<void(const QString& folder, const QString& reason)>;

    // From now on the main thread never waits for a write: each domain's
    // writes run in order on a writer thread of the store's (one at a time
    // per domain, later changes gathered into the next), and their outcomes
    // come back on the scheduler. A change behind another program's lock is
    // kept in memory, seen by everyone at once, and retried on the scheduler
    // until it is stored. Changes that a journal kept at the last quit are
    // taken up by each domain the first time it is read (and by
    // takeUpJournals). Without a scheduler (the command-line tools) a write
    // happens at once, waiting for the lock up to the lock timeout, then fails.
    void writeWithoutWaiting(Scheduler& scheduler);
    // The changes a quit kept in journals for the domains named (those this
    // application writes) are taken up and stored, read or not; a journal of
    // any other domain, which anyone who can write the folder may have left,
    // is not this application's to apply and stays as it is. Called once the
    // icon shows: nothing of it is on the way there.
    void takeUpJournals(const QStringList& domains, const QStringList& perHostDomains);
    void setLockTimeout(std::chrono::milliseconds timeout);
    // Told, on the scheduler, each time a domain's file cannot be written.
    void setWriteFailureHandler(WriteFailureHandler handler);
    // For a quit: waits up to the bound in all for the writes under way and
    // for locks still busy, then keeps what is still pending in a journal
    // beside its domain, which the next start applies.
    void finishPendingWrites(std::chrono::milliseconds bound);
    // Waits up to the bound for the writes handed over so far to be done
    // (their outcomes taken in); true when none is left under way. A quit's
    // wait, and a test's; without a writer there is nothing to wait for.
    bool waitForWrites(std::chrono::milliseconds bound);
    // For a session that is about to end: stores what it can without
    // waiting and keeps the rest in the journals, as a quit would, while
    // the application goes on (the session may yet be kept).
    void keepPendingWrites();
    bool hasPendingWrites() const;

    static bool isValidDomainName(const QString& name);
    // The name of this machine's per-host files: the machine ID the file holds
    // (32 lowercase hex digits, given in upper case), else one derived from the host name.
    static QString machineIdentifier(const QString& machineIdFile = QStringLiteral("/etc/machine-id"));

private:
    std::shared_ptr<PreferenceDomain> open(const QString& key, const QString& name, const QString& path);

    QString root_;
    QString hostId_;
    std::shared_ptr<PreferenceWriting> writing_;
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
