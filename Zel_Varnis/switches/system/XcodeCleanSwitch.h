#pragma once

#include "Zel_Varnis/core/SwitchItem.h"

#include <QDateTime>
#include <memory>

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
    // Always off; re-measures when the folder changed since the last look,
    // and, the first time it is read after the panel opened, measures the
    // size shown again in the background (a folder can shrink deep inside
    // without a change among its own entries).
    StateValue currentState() override;
    void operate(StateValue requested, std::function<void()> completion) override;

    virtual std::optional<QDateTime> latestModificationDate(const QString& path);
    // Every measure goes through this. It runs on the background queue, where
    // it must not touch what the main thread uses. The switch lets it finish
    // before it goes: the walk here stops at its next entry then
    // (measureAbandoned()), and an override should do the same. Going away,
    // a subclass's own members are gone before its override ends.
    virtual qint64 directorySize(const QString& folder);
    // Measures in the background when forced or when the folder changed; the
    // completion gets the byte count on the main thread.
    virtual void refreshSize(const QString& path, bool force, std::function<void(qint64)> completion);

    const QString derivedDataPath;
    std::optional<QDateTime> modificationDate;

protected:
    // Inside directorySize: whether the switch is going away, so that the
    // measure may stop where it is.
    static bool measureAbandoned();

private:
    class MeasureGuard;
    // directorySize on the background queue, while the switch lives (0 once
    // it is gone); `done` gets the size on the main thread.
    void measureInBackground(const QString& path, std::function<void(qint64)> done);
    void remeasureQuietly();
    void showSize(qint64 bytes);
    void showProgress(float fraction);
    // `stayed`: the entries the clean could not remove; `otherMounts`: the
    // other file systems inside it left alone.
    void finishCleaning(qint64 stayed, qint64 otherMounts);
    void deleteFolder(const QString& path);

    std::optional<StatusInfo> statusInfo_;
    std::shared_ptr<MeasureGuard> measureGuard_;
    Cancellable panelObservation_;
    bool panelOpened_ = false;
    bool remeasuring_ = false; // a quiet measure is under way
    int cleaning_ = 0;         // cleans under way
    // Bumped by every measure and clean: a quiet measure's answer is shown
    // only when nothing newer started meanwhile.
    quint64 sizeGeneration_ = 0;
    // What the last clean left, said with the size until the folder changes.
    qint64 keptStayed_ = 0;
    qint64 keptOtherMounts_ = 0;
};

} // namespace zv
