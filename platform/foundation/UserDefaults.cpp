/*
 * Keeps property-list preference files per domain, layering this process's unsaved changes over
 * what each file holds and writing them while a sibling lock file is held. PreferencesStore opens
 * and caches PreferenceDomain objects that all share one PreferenceWriting, so a scheduler and
 * writer set later by writeWithoutWaiting also reach domains opened before. A domain collects
 * changes in pending_, moves them to inFlight_ when it submits a write, and finishWrite either
 * adopts the written contents or folds the changes back under newer ones and retries with growing
 * delays. A write that cannot be stored in an ending session leaves a ".pending" journal beside
 * the file, which the application's next first read of that domain takes up again. UserDefaults
 * looks a key up in its domain, then the global domain, then registered defaults, and converts
 * what it finds to the type asked for.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/AsciiText.h"
#include "platform/foundation/KeptAside.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/OrderedWriter.h"
#include "platform/foundation/ProcessFileLock.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RegularFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace zv {

// --- PreferenceDomain -------------------------------------------------------

struct PreferenceWriting {
    // Set in the application: writes never wait and are retried on it.
    Scheduler* scheduler = nullptr;
    // The application's writes, on a thread of their own.
    std::unique_ptr<OrderedWriter> writer;
    // How long a write waits for the lock where there is no scheduler.
    std::chrono::milliseconds lockTimeout{30'000};
    // Called with the domain's folder and the reason, posted on the scheduler; without a scheduler
    // it is never called.
    PreferencesStore::WriteFailureHandler onFailure;
};

namespace {

// Equal and of one type: an integer set where a boolean is stored is written.
bool sameStoredValue(const QVariant& stored, const QVariant& value) {
    // An invalid stored value never matches, so setting a key the file lacks always goes on to a
    // write.
    return stored.isValid() && stored.metaType() == value.metaType() && stored == value;
}

// A lock is held for one read and one write, a few milliseconds: the first
// retry comes soon, later ones further apart for a holder that was stopped.
constexpr std::chrono::milliseconds kFirstRetry(50);
// retryLater doubles the delay after each arming, capped here: 50, 100, 200, 400, 800, 1600, then
// 2000 ms for every later retry.
constexpr std::chrono::milliseconds kLongestRetry(2000);

// Keys of the journal dictionary: "set" maps keys to values, "remove" lists removed keys, and
// "replace" holds a whole replacement domain when there is one.
const QString kJournalSet = QStringLiteral("set");
const QString kJournalRemove = QStringLiteral("remove");
const QString kJournalReplace = QStringLiteral("replace");

// Hidden file beside the given one, e.g. "/p/com.a.plist" with ".lock" gives
// "/p/.com.a.plist.lock".
QString siblingPath(const QString& path, const char* suffix) {
    const QFileInfo info(path);
    return info.dir().filePath(QStringLiteral(".%1%2").arg(info.fileName(), QLatin1String(suffix)));
}

} // namespace

// A fresh PreferenceWriting has no scheduler and no writer, so such a domain writes synchronously,
// waiting up to lockTimeout for the lock.
PreferenceDomain::PreferenceDomain(QString name, QString path)
    : PreferenceDomain(std::move(name), std::move(path), std::make_shared<PreferenceWriting>()) {}

PreferenceDomain::PreferenceDomain(QString name, QString path, std::shared_ptr<PreferenceWriting> writing)
    : name_(std::move(name)), path_(std::move(path)), writing_(std::move(writing)),
      // Held around every read-modify-write of the domain, by us and by the simulated tools.
      lock_(ProcessFileLock::forPath(siblingPath(path_, ".lock"))), retryDelay_(kFirstRetry) {}

// A retry still armed would call into this object after it is gone, so it is cancelled here.
PreferenceDomain::~PreferenceDomain() {
    if (retryTimer_ && writing_->scheduler)
        writing_->scheduler->cancel(retryTimer_);
}

// When stat fails the default stamp is returned, so a missing file compares equal to another
// missing file and refresh skips it. Device, inode, size, modification and change times together
// notice a replaced file as well as one rewritten in place.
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

// Without force the file is read again only when its stamp changed since the last read, so value()
// and dictionary() cost one stat when nothing changed.
void PreferenceDomain::refresh(bool force) {
    const FileStamp stamp = FileStamp::of(path_);
    // A file that could not be read is tried again each time: being made
    // readable may come from a folder's permissions, which leave it unchanged.
    if (!force && loaded_ && state_ != FileState::Unreadable && stamp == stamp_)
        return;
    // The journal fills pending_ before the file is read, so its changes are layered over the file
    // at the end of this same read.
    if (!loaded_)
        loadJournal();
    loaded_ = true;
    stamp_ = stamp;
    // Stays empty for a missing, unreadable or corrupt file; only a parsed dictionary or the
    // empty-file case fills it.
    QVariantMap stored;
    QByteArray bytes;
    QString error;
    const plist::FileRead read = plist::readBytes(path_, &bytes, &error);
    if (read == plist::FileRead::Missing) {
        state_ = FileState::Missing;
        known_.clear();
    } else if (read == plist::FileRead::Unreadable) {
        // Logged only on the change into Unreadable; the retries that refresh makes on every call
        // stay silent.
        if (state_ != FileState::Unreadable)
            logError(QStringLiteral("Preferences %1 cannot be read (%2); leaving the file as it is and keeping "
                                    "changes until it can be read")
                         .arg(name_, error));
        // known_ is left as it was, so the last contents seen can still serve an empty-file
        // recovery later.
        state_ = FileState::Unreadable;
    } else if (read == plist::FileRead::NotAFile) {
        // Holds nothing of the user's: kept aside on the next write like a corrupt file.
        logError(
            QStringLiteral("Preferences %1 is not a file (%2); keeping it aside on the next write").arg(name_, error));
        state_ = FileState::Corrupt;
    } else if (bytes.isEmpty()) {
        // Left by a write that ran out of space (ours never does, an older
        // version's or another program's may) or caught half made: not a
        // reason to forget. What was last known stays, and goes back into
        // the file with the next write that can be made.
        const bool found = state_ != FileState::Empty;
        // found is true only on the read that first sees the file empty, so repeated reads of the
        // same empty file neither log nor restore again.
        state_ = FileState::Empty;
        stored = known_;
        if (found && !known_.isEmpty()) {
            logError(QStringLiteral("Preferences %1 file is empty; keeping the %2 values known and writing them "
                                    "again")
                         .arg(name_)
                         .arg(known_.size()));
            // Only on that first read are the known values queued as changes and a write
            // scheduled.
            restoreKnown();
        }
    } else {
        auto parsed = plist::parse(bytes, &error);
        if (parsed && parsed->typeId() == QMetaType::QVariantMap) {
            state_ = FileState::Read;
            stored = parsed->toMap();
            known_ = stored;
        } else {
            // known_ keeps the last good contents here; the write that follows moves the file
            // aside before it writes.
            logError(QStringLiteral("Preferences %1 unreadable (%2); starting empty and keeping the file aside on "
                                    "the next write")
                         .arg(name_, parsed ? QStringLiteral("not a dictionary") : error));
            state_ = FileState::Corrupt;
        }
    }
    // What is being written and what waits stay on top of the file.
    if (inFlight_)
        stored = inFlight_->appliedTo(std::move(stored));
    // Order matters: the file, then what is being written, then what waits, so the newest change
    // wins in values_.
    values_ = pending_.appliedTo(std::move(stored));
}

// The replacement replaces the whole map first, then each key is set, or removed when its value is
// invalid. E.g. {a:1, b:2} with keys {b: invalid, c:3} gives {a:1, c:3}.
QVariantMap PreferenceDomain::Changes::appliedTo(QVariantMap values) const {
    if (replacement)
        values = *replacement;
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        if (it.value().isValid())
            values.insert(it.key(), it.value());
        else
            values.remove(it.key());
    }
    return values;
}

// A newer replacement discards everything older, its own keys included; otherwise newer keys
// overwrite older ones key by key.
void PreferenceDomain::Changes::addNewer(const Changes& newer) {
    if (newer.replacement) {
        *this = newer;
        return;
    }
    for (auto it = newer.keys.cbegin(); it != newer.keys.cend(); ++it)
        keys.insert(it.key(), it.value());
}

// Reads nothing of the domain but the request, so it can run on the writer's thread. Takes the
// lock, reads the file again, applies the changes to what is on disk now and writes it; when
// nothing is stored and the request asks for it, it writes the journal instead.
PreferenceDomain::WriteOutcome PreferenceDomain::write(const WriteRequest& request) {
    using Result = WriteOutcome::Result;
    WriteOutcome outcome;
    QString error;
    // Makes the parent folder first, so the first write of a domain under a new folder does not
    // fail.
    QDir().mkpath(QFileInfo(request.path).absolutePath());
    // A positive lockWait blocks for up to that long; zero or less only tries, as the application
    // does so that its writes never wait.
    const auto locked =
        request.lockWait.count() > 0 ? request.lock->lock(request.lockWait, &error) : request.lock->tryLock(&error);
    if (locked == ProcessFileLock::Outcome::Busy) {
        outcome.result = Result::Busy;
        outcome.error = request.lockWait.count() > 0
                            ? QStringLiteral("another program has held the lock on %1 for %2 s; nothing was written")
                                  .arg(request.name)
                                  .arg(request.lockWait.count() / 1000.0)
                            : QStringLiteral("another program holds the lock");
    } else if (locked == ProcessFileLock::Outcome::Failed) {
        outcome.error = error;
    } else {
        // The lock is released when this scope ends, after the write and the stamp, but before the
        // journal is written.
        const ProcessFileLockGuard held(*request.lock, locked);
        // Read again under the lock: another program's keys written since stay.
        QVariantMap base;
        QByteArray bytes;
        const plist::FileRead read = plist::readBytes(request.path, &bytes, &error);
        std::optional<QVariant> parsed;
        if (read == plist::FileRead::Missing) {
            outcome.state = FileState::Missing;
        } else if (read == plist::FileRead::Unreadable) {
            outcome.state = FileState::Unreadable;
        } else if (read == plist::FileRead::NotAFile) {
            outcome.state = FileState::Corrupt;
        } else if (bytes.isEmpty()) {
            // Left by a write that ran out of space: what was known goes back in.
            outcome.state = FileState::Empty;
            // The recovery rule of refresh: what the domain last knew stands in for the empty
            // file.
            base = request.known;
        } else if ((parsed = plist::parse(bytes, &error)) && parsed->typeId() == QMetaType::QVariantMap) {
            outcome.state = FileState::Read;
            base = parsed->toMap();
        } else {
            outcome.state = FileState::Corrupt;
        }
        bool writable = true;
        // An unreadable file is never overwritten: the bytes that could not be read may still hold
        // the user's values.
        if (outcome.state == FileState::Unreadable) {
            outcome.error = QStringLiteral("the file cannot be read, so the change waits");
            writable = false;
        } else if (outcome.state == FileState::Corrupt) {
            // A corrupt file or a non-file is kept aside before anything replaces it; if it cannot
            // be moved, nothing is written.
            if (const auto keptAt = keepAside(request.path)) {
                logError(QStringLiteral("Preferences %1 could not be used (%2); kept aside as %3")
                             .arg(request.name, parsed ? QStringLiteral("not a dictionary") : error, *keptAt));
            } else {
                outcome.error = QStringLiteral("the unreadable file cannot be moved aside");
                writable = false;
            }
        }
        if (writable) {
            // The written contents go back in the outcome so that finishWrite can adopt them as
            // known_ without reading the file again.
            outcome.contents = request.changes.appliedTo(base);
            if (plist::writeFile(request.path, outcome.contents, &error)) {
                outcome.result = Result::Stored;
                // The journal counts as removed when the remove succeeds or it is already gone;
                // journalRemoved stays false when the request did not ask for its removal.
                outcome.journalRemoved = request.removeJournal && (QFile::remove(request.journalPath) ||
                                                                   !QFileInfo::exists(request.journalPath));
            } else {
                outcome.error = error;
            }
        }
        // Taken under the lock, after the write, so the next refresh does not read our own write
        // back as an outside change.
        outcome.stamp = FileStamp::of(request.path);
    }
    // A stored write never leaves a journal; a failed one leaves it only when asked.
    if (outcome.result == Result::Stored || !request.journalIfNotStored)
        return outcome;
    // Splits the change map for the journal: valid values go to "set", invalid ones (removals) to
    // "remove".
    QVariantMap set;
    QVariantList removed;
    for (auto it = request.changes.keys.cbegin(); it != request.changes.keys.cend(); ++it) {
        if (it.value().isValid())
            set.insert(it.key(), it.value());
        else
            removed.append(it.key());
    }
    QVariantMap journal{{kJournalSet, set}, {kJournalRemove, removed}};
    if (request.changes.replacement)
        journal.insert(kJournalReplace, *request.changes.replacement);
    QString journalError;
    // The journal is written without the lock, as a plain property list that loadJournal reads
    // back on a later start.
    outcome.journalWritten = plist::writeFile(request.journalPath, journal, &journalError);
    if (outcome.journalWritten)
        logError(QStringLiteral("Preferences %1 not saved (%2); the changes are kept in %3 for the next start")
                     .arg(request.name, outcome.error, request.journalPath));
    else
        logError(QStringLiteral("Preferences %1 not saved (%2), and the changes cannot be kept for the next "
                                "start: %3; lost: %4")
                     .arg(request.name, outcome.error, journalError,
                          QStringList(request.changes.keys.keys()).join(QStringLiteral(", ")) +
                              (request.changes.replacement ? QStringLiteral(" (and the whole domain replaced)")
                                                           : QString())));
    return outcome;
}

// Submits only when no write is under way: finishWrite submits what gathered meanwhile. The result
// reports the last finished attempt, so with a writer it does not yet say whether this change was
// stored.
bool PreferenceDomain::storePending() {
    if (!inFlight_ && !pending_.empty())
        submit(writing_->scheduler ? std::chrono::milliseconds(0) : writing_->lockTimeout, false);
    return lastError_.isEmpty();
}

// pending_ moves whole into inFlight_, so later changes gather apart and are written by the next
// submit.
void PreferenceDomain::submit(std::chrono::milliseconds lockWait, bool journalIfNotStored) {
    WriteRequest request{.name = name_,
                         .path = path_,
                         .journalPath = journalPath(),
                         .lock = lock_,
                         .changes = pending_,
                         .known = known_,
                         .lockWait = lockWait,
                         .journalIfNotStored = journalIfNotStored || keepRequested_,
                         .removeJournal = journalOnDisk_};
    inFlight_ = std::exchange(pending_, Changes{});
    inFlightJournals_ = request.journalIfNotStored;
    keepRequested_ = false;
    OrderedWriter* writer = writing_->writer.get();
    // Without a writer the write and its completion run at once on the calling thread.
    if (!writer) {
        finishWrite(write(request), request.journalIfNotStored);
        return;
    }
    // The completion runs after the write and may outlive the domain; alive_ expiring turns it
    // into a no-op.
    std::weak_ptr<bool> alive = alive_;
    writer->submit([this, alive, request = std::move(request)]() -> OrderedWriter::Completion {
        WriteOutcome outcome = write(request);
        return [this, alive, outcome = std::move(outcome), journalled = request.journalIfNotStored] {
            if (alive.lock())
                finishWrite(outcome, journalled);
        };
    });
}

// Ends a write on the domain's thread: adopts the stored contents or puts the changes back, then
// decides on the next write or retry.
void PreferenceDomain::finishWrite(const WriteOutcome& outcome, bool journalled) {
    using Result = WriteOutcome::Result;
    Changes written = std::move(*inFlight_);
    inFlight_.reset();
    inFlightJournals_ = false;
    if (outcome.journalWritten)
        journalOnDisk_ = true;
    if (outcome.journalRemoved)
        journalOnDisk_ = false;
    // Time left until the finishing deadline, never negative: a deadline already passed gives 0, a
    // lock that is only tried.
    const auto nextWait = [this] {
        return std::max(
            std::chrono::duration_cast<std::chrono::milliseconds>(*finishing_ - std::chrono::steady_clock::now()),
            std::chrono::milliseconds(0));
    };
    // After a stored write the file is exactly outcome.contents, so it becomes known_ and its
    // stamp the current one.
    if (outcome.result == Result::Stored) {
        state_ = FileState::Read;
        known_ = outcome.contents;
        stamp_ = outcome.stamp;
        // Changes made while it was written stay on top.
        values_ = pending_.appliedTo(known_);
        lastError_.clear();
        retryDelay_ = kFirstRetry;
        if (pending_.empty())
            return;
        // While finishing, each further write also journals, and waits only as long as the
        // deadline allows.
        if (finishing_)
            submit(nextWait(), true);
        else
            storePending();
        return;
    }
    // Nothing was written: the changes wait again, under any made since.
    written.addNewer(pending_);
    pending_ = std::move(written);
    // A store that waits (the command-line tools) gives up on a lock held past its wait.
    if (outcome.result == Result::Failed || !writing_->scheduler)
        failed(outcome.error);
    if (finishing_) {
        // A write that did not journal is tried once more with the journal; one that journalled
        // leaves its changes in the journal.
        if (!journalled)
            submit(nextWait(), true);
        return;
    }
    // A session that is ending asked for a journal meanwhile.
    if (keepRequested_ && !journalled)
        submit(std::chrono::milliseconds(0), true);
    // A full disk or a folder that takes no writes may mend while we run:
    // tried again as a busy lock is, so the change is not left to the next
    // write or to a quit.
    if (writing_->scheduler)
        retryLater();
}

// Arms at most one retry timer at a time; the retry itself goes through storePending and its
// normal path.
void PreferenceDomain::retryLater() {
    Scheduler& scheduler = *writing_->scheduler;
    // An armed timer is left alone, so repeated failures do not stack retries, and the delay does
    // not grow meanwhile.
    if (retryTimer_ && scheduler.isArmed(retryTimer_))
        return;
    std::weak_ptr<bool> alive = alive_;
    retryTimer_ = scheduler.after(retryDelay_, [this, alive] {
        if (!alive.lock())
            return;
        retryTimer_ = 0;
        storePending();
    });
    retryDelay_ = std::min(retryDelay_ * 2, kLongestRetry);
}

// Keeps the reason for storePending's result, and logs and reports it only when it differs from
// the last one.
void PreferenceDomain::failed(const QString& reason) {
    // A retry that fails as the last attempt did was told already.
    const bool told = reason == lastError_;
    lastError_ = reason;
    if (told)
        return;
    logError(QStringLiteral("Preferences %1 not saved: %2").arg(name_, reason));
    // Posted rather than called, so the handler never runs inside finishWrite while the domain is
    // mid-update.
    if (writing_->onFailure && writing_->scheduler) {
        // Told on its own turn of the main queue, never from inside a write's outcome.
        writing_->scheduler->post([handler = writing_->onFailure, folder = QFileInfo(path_).absolutePath(),
                                   reason] { handler(folder, reason); });
    }
}

// Turns the last known contents back into pending changes so that the empty file is written again.
void PreferenceDomain::restoreKnown() {
    if (known_.isEmpty())
        return;
    // Marked as changes of this process, so that they are written, kept in
    // the journal at a quit, and still give way to a replacement made here.
    if (!pending_.replacement)
        for (auto it = known_.cbegin(); it != known_.cend(); ++it)
            if (!pending_.keys.contains(it.key()))
                pending_.keys.insert(it.key(), it.value());
    // Written from the event loop, never from inside the read that found the file empty.
    if (!writing_->scheduler)
        return;
    std::weak_ptr<bool> alive = alive_;
    writing_->scheduler->post([this, alive] {
        if (alive.lock())
            storePending();
    });
}

QString PreferenceDomain::journalPath() const {
    return siblingPath(path_, ".pending");
}

// Reads the journal left by a quit and merges it under the changes of this start; a journal that
// is rejected stays on disk untouched.
void PreferenceDomain::loadJournal() {
    // Only the application keeps a journal; the tools leave it to the application's next start.
    if (!writing_->scheduler)
        return;
    // Outside input like any file: read once, never through a link, bounded,
    // and taken only from a journal this user wrote.
    QByteArray bytes;
    QString error;
    uid_t owner = 0;
    // readRegularFile also reports the owner, checked below against the effective user id.
    const RegularFileRead read = readRegularFile(journalPath(), plist::kMaxBytes, &bytes, &error, &owner);
    if (read == RegularFileRead::Missing)
        return;
    std::optional<QVariant> journal;
    if (read == RegularFileRead::Read && owner != ::geteuid())
        error = QStringLiteral("the file belongs to another user");
    else if (read == RegularFileRead::Read)
        journal = plist::parse(bytes, &error);
    if (!journal || journal->typeId() != QMetaType::QVariantMap) {
        logError(QStringLiteral("Preferences %1: the changes kept at the last quit cannot be read (%2); leaving %3 "
                                "as it is")
                     .arg(name_, journal ? QStringLiteral("not a dictionary") : error, journalPath()));
        return;
    }
    // Marks the journal for removal by the next stored write, which carries its changes.
    journalOnDisk_ = true;
    const QVariantMap entries = journal->toMap();
    // A replacement made in this run is newer than the journal's, so the journal's is taken only
    // when none is pending.
    if (entries.value(kJournalReplace).typeId() == QMetaType::QVariantMap && !pending_.replacement)
        pending_.replacement = entries.value(kJournalReplace).toMap();
    // Changes made since this start are newer than the journal's.
    const QVariantMap set = entries.value(kJournalSet).toMap();
    for (auto it = set.cbegin(); it != set.cend(); ++it)
        if (!pending_.keys.contains(it.key()))
            pending_.keys.insert(it.key(), it.value());
    // Removed keys that are not strings are skipped.
    for (const QVariant& key : entries.value(kJournalRemove).toList())
        if (key.typeId() == QMetaType::QString && !pending_.keys.contains(key.toString()))
            pending_.keys.insert(key.toString(), QVariant());
    logDefault(QStringLiteral("Preferences %1: taking up the changes kept at the last quit").arg(name_));
    std::weak_ptr<bool> alive = alive_;
    // The write is posted, never made from inside the refresh that loaded the journal.
    writing_->scheduler->post([this, alive] {
        if (alive.lock())
            storePending();
    });
}

// Begins the last writes before a quit: no more timed retries, and every write from here on
// journals what it cannot store.
void PreferenceDomain::beginFinishing(std::chrono::steady_clock::time_point deadline) {
    if (retryTimer_ && writing_->scheduler)
        writing_->scheduler->cancel(retryTimer_);
    retryTimer_ = 0;
    finishing_ = deadline;
    // A write under way is followed up by finishWrite, which sees finishing_ and submits the rest.
    if (inFlight_ || pending_.empty())
        return;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    submit(std::max(left, std::chrono::milliseconds(0)), true);
}

// Queues, behind the write under way, one write that covers both the in-flight and pending changes
// and journals them if it cannot store them. Its completion is empty, so the domain's state is not
// updated by it.
void PreferenceDomain::journalBehindWrites() {
    if (!inFlight_ || inFlightJournals_ || !writing_->writer)
        return;
    // Runs after the write under way: stores everything, or keeps it.
    Changes all = *inFlight_;
    all.addNewer(pending_);
    // lockWait is left at the request's own default here.
    WriteRequest request{.name = name_,
                         .path = path_,
                         .journalPath = journalPath(),
                         .lock = lock_,
                         .changes = std::move(all),
                         .known = known_,
                         .journalIfNotStored = true};
    // Set before queueing so that a second call adds no second such write.
    inFlightJournals_ = true;
    writing_->writer->submit([request = std::move(request)]() -> OrderedWriter::Completion {
        write(request);
        return nullptr;
    });
}

// Makes sure that what waits ends up stored or in the journal, without the deadline that
// beginFinishing sets.
void PreferenceDomain::keepPendingWrites() {
    if (!hasPendingChanges())
        return;
    // keepRequested_ stays false when the write under way already journals, since it covers the
    // same changes.
    if (inFlight_) {
        keepRequested_ = !inFlightJournals_;
        return;
    }
    submit(writing_->scheduler ? std::chrono::milliseconds(0) : writing_->lockTimeout, true);
}

// Each read refreshes first, so changes other programs made to the file show up on the next read.
QVariant PreferenceDomain::value(const QString& key) {
    refresh();
    return values_.value(key);
}

QVariantMap PreferenceDomain::dictionary() {
    refresh();
    return values_;
}

// An invalid value means removal, as in Changes.
bool PreferenceDomain::setValue(const QString& key, const QVariant& value) {
    if (!value.isValid())
        return removeValue(key);
    // Checked before anything is queued: a value that cannot become a property list would make
    // every later write of the domain fail.
    if (!plist::toXml(value)) {
        lastError_ = QStringLiteral("the value for %1 is not a property-list type").arg(key);
        logError(QStringLiteral("Preferences %1: %2").arg(name_, lastError_));
        return false;
    }
    refresh();
    // A value the file holds already costs no write: views that set their
    // setting each time they are made would otherwise rewrite the file then.
    if (!pending_.keys.contains(key) && sameStoredValue(values_.value(key), value)) {
        // Observers are told even when no write is needed.
        notify(key, value);
        return true;
    }
    pending_.keys.insert(key, value);
    values_.insert(key, value);
    const bool ok = storePending();
    // Observers hear of the change after the write was submitted, whatever its result.
    notify(key, value);
    return ok;
}

// Returns true without writing when the key is already absent and nothing waits; an absent key
// with pending changes still triggers a write of what waits.
bool PreferenceDomain::removeValue(const QString& key) {
    refresh();
    if (!values_.contains(key) && !hasPendingChanges())
        return true;
    const bool present = values_.contains(key);
    if (present) {
        pending_.keys.insert(key, QVariant());
        values_.remove(key);
    }
    const bool ok = storePending();
    if (present)
        notify(key, QVariant());
    return ok;
}

// Replaces the whole domain: the file's other keys go, including those another program writes
// later, until this write is stored.
bool PreferenceDomain::setDictionary(const QVariantMap& values) {
    if (!plist::toXml(values)) {
        lastError_ = QStringLiteral("a value is not a property-list type");
        return false;
    }
    refresh();
    const QVariantMap old = values_;
    // A replacement with no keys, which also drops changes still pending for single keys.
    pending_ = Changes{values, {}};
    values_ = values;
    const bool ok = storePending();
    // Removed keys are notified first, then new or changed ones; unchanged keys are not notified.
    for (auto it = old.cbegin(); it != old.cend(); ++it)
        if (!values.contains(it.key()))
            notify(it.key(), QVariant());
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (old.value(it.key()) != it.value())
            notify(it.key(), it.value());
    return ok;
}

// An empty key observes every key of the domain. The returned Cancellable does nothing once the
// domain is gone.
Cancellable PreferenceDomain::observe(const QString& key, Observer observer) {
    const int id = nextObserver_++;
    // Ids only grow, so a cancelled observer's id is never given to a new one.
    observers_.emplace(id, std::make_pair(key, std::make_shared<Observer>(std::move(observer))));
    std::weak_ptr<bool> alive = alive_;
    return Cancellable([this, id, alive] {
        if (alive.lock())
            observers_.erase(id);
    });
}

void PreferenceDomain::notify(const QString& key, const QVariant& newValue) {
    // Collected first and held by shared_ptr: an observer may cancel itself or add others during
    // the calls without breaking this loop.
    std::vector<std::shared_ptr<Observer>> targets;
    for (const auto& [id, entry] : observers_)
        if (entry.first.isEmpty() || entry.first == key)
            targets.push_back(entry.second);
    for (const auto& target : targets)
        (*target)(key, newValue);
}

// --- PreferencesStore -------------------------------------------------------

QString PreferencesStore::machineIdentifier(const QString& machineIdFile) {
    // Accepts the file only when its first 64 bytes, trimmed, are exactly 32 lowercase hex digits;
    // returned in upper case.
    QFile file(machineIdFile);
    if (file.open(QIODevice::ReadOnly)) {
        const QString id = QString::fromLatin1(file.read(64).trimmed());
        if (ascii::isRunOf(id, 32, 32, ascii::isLowercaseHexDigit))
            return id.toUpper();
    }
    // Otherwise the first 32 hex digits of SHA-256 over the host name, upper-cased, so the
    // fallback has the same form.
    return QString::fromLatin1(
               QCryptographicHash::hash(QSysInfo::machineHostName().toUtf8(), QCryptographicHash::Sha256)
                   .toHex()
                   .left(32))
        .toUpper();
}

// An empty hostId takes the machine's identifier, which names the per-host files.
PreferencesStore::PreferencesStore(QString rootDirectory, QString hostId)
    : root_(std::move(rootDirectory)), hostId_(hostId.isEmpty() ? machineIdentifier() : std::move(hostId)),
      writing_(std::make_shared<PreferenceWriting>()) {}

PreferencesStore::~PreferencesStore() {
    // The writer goes first, while the shared settings and domains its queued work refers to still
    // exist.
    writing_->writer.reset();
}

// Every domain shares this PreferenceWriting, so domains opened before this call also switch to
// queued writes.
void PreferencesStore::writeWithoutWaiting(Scheduler& scheduler) {
    writing_->scheduler = &scheduler;
    writing_->writer = std::make_unique<OrderedWriter>(scheduler);
}

// Opening a domain and refreshing it loads its journal only on its first read; an already loaded
// domain's journal is not read again here.
void PreferencesStore::takeUpJournals(const QStringList& domains, const QStringList& perHostDomains) {
    const auto takeUp = [](const std::shared_ptr<PreferenceDomain>& opened) {
        // Reading a domain the first time takes its journal up and stores it.
        if (opened && QFileInfo::exists(opened->journalPath()))
            opened->refresh();
    };
    for (const QString& name : domains)
        takeUp(domain(name));
    for (const QString& name : perHostDomains)
        takeUp(perHostDomain(name));
}

void PreferencesStore::setLockTimeout(std::chrono::milliseconds timeout) {
    writing_->lockTimeout = timeout;
}

void PreferencesStore::setWriteFailureHandler(WriteFailureHandler handler) {
    writing_->onFailure = std::move(handler);
}

// One deadline for all domains; domains that still have a write under way when it passes journal
// behind it.
void PreferencesStore::finishPendingWrites(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (const auto& [key, domain] : domains_)
        domain->beginFinishing(deadline);
    // Without a writer the writes ran synchronously in beginFinishing, and journalBehindWrites
    // returns at once.
    if (writing_->writer && writing_->writer->waitUntilIdle(deadline))
        return;
    // The writer drains what it was given before it goes.
    for (const auto& [key, domain] : domains_)
        domain->journalBehindWrites();
}

// True when there is no writer or it went idle within the bound.
bool PreferencesStore::waitForWrites(std::chrono::milliseconds bound) {
    return !writing_->writer || writing_->writer->waitUntilIdle(std::chrono::steady_clock::now() + bound);
}

void PreferencesStore::keepPendingWrites() {
    for (const auto& [key, domain] : domains_)
        domain->keepPendingWrites();
}

bool PreferencesStore::hasPendingWrites() const {
    return std::any_of(domains_.cbegin(), domains_.cend(),
                       [](const auto& entry) { return entry.second->hasPendingChanges(); });
}

// 1 to 200 characters of ASCII letters, digits, '.', '_' and '-', starting with a letter or digit
// and without "..". A slash never passes, so the file name stays in the root folder; e.g.
// "com.a.b" passes, ".x" and "a..b" do not.
bool PreferencesStore::isValidDomainName(const QString& name) {
    const auto allowed = [](QChar c) { return ascii::isLetterOrDigit(c) || c == u'.' || c == u'_' || c == u'-'; };
    return ascii::isRunOf(name, 1, 200, allowed) && ascii::isLetterOrDigit(name.front()) &&
           !name.contains(QStringLiteral(".."));
}

// Domains are cached by key, so every caller of one domain shares its pending changes and
// observers.
std::shared_ptr<PreferenceDomain> PreferencesStore::open(const QString& key, const QString& name, const QString& path) {
    auto it = domains_.find(key);
    if (it != domains_.end())
        return it->second;
    auto domain = std::make_shared<PreferenceDomain>(name, path, writing_);
    domains_.emplace(key, domain);
    return domain;
}

std::shared_ptr<PreferenceDomain> PreferencesStore::domain(const QString& name) {
    if (!isValidDomainName(name))
        return nullptr;
    return open(name, name, QDir(root_).filePath(name + QStringLiteral(".plist")));
}

// Keyed apart from the plain domain of the same name; the file is "ByHost/<name>.<hostId>.plist"
// under the root.
std::shared_ptr<PreferenceDomain> PreferencesStore::perHostDomain(const QString& name) {
    if (!isValidDomainName(name))
        return nullptr;
    return open(QStringLiteral("ByHost/") + name, name,
                QDir(root_).filePath(QStringLiteral("ByHost/%1.%2.plist").arg(name, hostId_)));
}

// --- UserDefaults -----------------------------------------------------------

UserDefaults::UserDefaults(PreferencesStore& store, const QString& domainName, bool searchGlobalDomain)
    : domainName_(domainName), domain_(store.domain(domainName)) {
    // suite() checks the name first so callers can get nullptr instead of this fatal error.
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

// Looks in the domain, then the global domain when searched, then the registered defaults, which
// are never written to a file.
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
// WrongType when some value exists but could not be converted, Absent when none was found at all.
template <typename T> TypedValue<T> missing(const QVariant& v) {
    return {v.isValid() ? ValueStatus::WrongType : ValueStatus::Absent, T{}};
}

} // namespace

TypedValue<bool> UserDefaults::boolean(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::Bool)
        return present(v.toBool());
    // E.g. 0 reads as false, 2 as true.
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
    // Within about ±9.2e18 the double is truncated toward zero, e.g. -2.9 gives -2; NaN or
    // anything larger reads as WrongType.
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        if (d >= -9.2e18 && d <= 9.2e18)
            return present<qint64>(static_cast<qint64>(d));
    }
    return missing<qint64>(v);
}

TypedValue<double> UserDefaults::real(const QString& key) const {
    const QVariant v = object(key);
    // Integers are accepted and converted to double.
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
    // A QStringList is accepted and converted to a list of variants.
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

// Gives nullopt whenever string() fails its test, whether the key is absent or holds another type.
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

// nullopt removes the key; the store's result is dropped.
void UserDefaults::setString(const QString& key, const std::optional<QString>& value) {
    if (value)
        set(key, *value);
    else
        remove(key);
}

// Later registrations overwrite earlier ones for the same key; nothing is stored or notified.
void UserDefaults::registerDefaults(const QVariantMap& defaults) {
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        registration_.insert(it.key(), it.value());
}

// Observes this domain only: a change in the global domain or the registered defaults is not
// reported.
Cancellable UserDefaults::observe(const QString& key, PreferenceDomain::Observer observer) {
    return domain_->observe(key, std::move(observer));
}

} // namespace zv
