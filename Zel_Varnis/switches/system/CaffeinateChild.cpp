#include "Zel_Varnis/switches/system/CaffeinateChild.h"

#include "platform/Environment.h"
#include "platform/foundation/Log.h"
#include "platform/system/ToolMap.h"

#include <QCoreApplication>
#include <QPointer>

namespace zv {

std::shared_ptr<CaffeinateChild> CaffeinateChild::shared() {
    static std::weak_ptr<CaffeinateChild> current;
    Environment& env = Environment::current();
    if (auto child = current.lock(); child && &child->environment() == &env)
        return child;
    auto child = std::make_shared<CaffeinateChild>(env);
    current = child;
    return child;
}

CaffeinateChild::CaffeinateChild(Environment& env) : env_(env) {}

CaffeinateChild::~CaffeinateChild() {
    terminate();
}

void CaffeinateChild::start() {
    if (process_)
        return;
    const auto program = env_.tools->resolve(QString::fromLatin1(kCaffeinatePath));
    if (!program) {
        logError(QStringLiteral("Keep Awake: no caffeinate tool"));
        return;
    }
    const quint64 generation = ++generation_;
    QPointer<CaffeinateChild> self(this);
    ProcessCallbacks callbacks;
    callbacks.onFinished = [self, generation](const ProcessResult& result) {
        if (!self)
            return;
        if (generation == self->generation_ && self->process_) {
            self->process_.reset();
            emit self->endedUnexpectedly(result);
        }
        if (self && !self->process_)
            emit self->noneRunning();
    };
    const QStringList arguments{QStringLiteral("-d"), QStringLiteral("-w %1").arg(QCoreApplication::applicationPid())};
    process_ = env_.processes->start(ProcessSpec{*program, arguments, {}, {}}, std::move(callbacks));
}

void CaffeinateChild::terminate() {
    if (!process_)
        return;
    ++generation_;
    process_->terminate();
    process_.reset();
}

} // namespace zv
