#pragma once

#include "platform/foundation/Process.h"

#include <QObject>
#include <memory>

namespace zv {

struct Environment;

// The caffeinate child that keeps the machine awake for Keep Awake, shared by
// every Keep Awake switch alive in this process: a panel reload makes the new
// switch before the old one goes, and the child (with the screen-saver
// suspension, DPMS and inhibitors it holds) passes from one to the other
// instead of ending and starting again. It ends when it is terminated or when
// the last switch sharing it goes.
class CaffeinateChild final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kCaffeinatePath = "/usr/bin/caffeinate";

    // The child of the current environment, made when no switch shares one.
    static std::shared_ptr<CaffeinateChild> shared();

    explicit CaffeinateChild(Environment& env);
    ~CaffeinateChild() override;

    // Starts `caffeinate -d "-w <pid>"` unless one runs (a child held counts
    // as running, also once it has ended, until its end is heard).
    void start();
    void terminate();
    bool isRunning() const { return process_ != nullptr; }
    Environment& environment() const { return env_; }

signals:
    // The child ended by itself (not terminated): nothing keeps the machine awake.
    void endedUnexpectedly(const zv::ProcessResult& result);
    // A child ended, however, and none of ours runs now.
    void noneRunning();

private:
    Environment& env_;
    std::shared_ptr<ProcessHandle> process_;
    // Counts the children started, so that the end of one already let go is not taken for this one's.
    quint64 generation_ = 0;
};

} // namespace zv
