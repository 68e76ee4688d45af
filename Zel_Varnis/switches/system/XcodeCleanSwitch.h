#pragma once

#include "Zel_Varnis/core/SwitchItem.h"

#include <QDateTime>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace zv {

// Shows how much room the derived-data folder takes and empties it on a click.
// A push button: measuring and deleting run off the main thread, and the
// status line tells the whole story (size, percentage, success, new size).
class XcodeCleanSwitch : public SwitchItem {
    Q_OBJECT
public:
    explicit XcodeCleanSwitch(QString derivedDataPath = defaultDerivedDataPath());
    ~XcodeCleanSwitch() override;

    static QString defaultDerivedDataPath();

    QString title() const override;
    std::optional<QString> onImageName() const override { return QStringLiteral("xcodeCleanOn"); }
    std::optional<QString> offImageName() const override { return QStringLiteral("xcodeCleanOff"); }
    std::optional<StatusInfo> statusInfo() const override { return statusInfo_; }
    bool swapsIconInPlace() const override { return true; }
    // Always off; re-measures when the folder changed since the last look.
    StateValue currentState() override;
    void operate(StateValue requested, std::function<void()> completion) override;

    virtual std::optional<QDateTime> latestModificationDate(const QString& path);
    // Runs on the background queue: it must not touch what the main thread uses.
    virtual qint64 directorySize(const QString& folder);
    // Measures in the background when forced or when the folder changed; the
    // completion gets the byte count on the main thread.
    virtual void refreshSize(const QString& path, bool force, std::function<void(qint64)> completion);

    const QString derivedDataPath;
    std::optional<QDateTime> modificationDate;

private:
    // `stayed`: how many entries the last clean could not remove.
    void showSize(qint64 bytes, qint64 stayed = 0);
    void showProgress(float fraction);
    void finishCleaning(qint64 stayed);
    void deleteFolder(const QString& path);

    // Lets a background measure reach the switch only while it lives: going
    // away, the switch waits for a measure under way to end (it touches no
    // member, so only its own walk is waited for).
    class MeasureGuard {
    public:
        explicit MeasureGuard(XcodeCleanSwitch* owner) : owner_(owner) {}
        XcodeCleanSwitch* enter();
        void leave();
        void release();

    private:
        std::mutex mutex_;
        std::condition_variable idle_;
        XcodeCleanSwitch* owner_;
        int running_ = 0;
    };

    std::optional<StatusInfo> statusInfo_;
    std::shared_ptr<MeasureGuard> measureGuard_ = std::make_shared<MeasureGuard>(this);
};

} // namespace zv
