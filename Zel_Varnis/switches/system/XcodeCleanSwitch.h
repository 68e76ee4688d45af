#pragma once

#include "Zel_Varnis/core/SwitchItem.h"

#include <QDateTime>

namespace zv {

// Shows how much room the derived-data folder takes and empties it on a click.
// A push button: measuring and deleting run off the main thread, and the
// status line tells the whole story (size, percentage, success, new size).
class XcodeCleanSwitch : public SwitchItem {
    Q_OBJECT
public:
    explicit XcodeCleanSwitch(QString derivedDataPath = defaultDerivedDataPath());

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

    std::optional<StatusInfo> statusInfo_;
};

} // namespace zv
