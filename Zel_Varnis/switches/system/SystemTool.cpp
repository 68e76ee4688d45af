#include "Zel_Varnis/switches/system/SystemTool.h"

#include "platform/Environment.h"
#include "platform/foundation/Scheduler.h"
#include "platform/system/ToolMap.h"

namespace zv {

void startSystemTool(const QString& systemPath, const QStringList& arguments,
                     std::function<void(const ProcessResult&)> onFinished) {
    Environment& env = Environment::current();
    const auto program = env.tools->resolve(systemPath);
    if (!program) {
        if (onFinished) {
            ProcessResult result;
            result.errorText = QStringLiteral("%1 is not a known system tool").arg(systemPath);
            env.scheduler->post([onFinished, result] { onFinished(result); });
        }
        return;
    }
    ProcessCallbacks callbacks;
    callbacks.onFinished = std::move(onFinished);
    env.processes->start(ProcessSpec{*program, arguments, {}, {}}, std::move(callbacks));
}

} // namespace zv
