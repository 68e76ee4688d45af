#include "Zel_Varnis/switches/system/SystemTool.h"

#include "platform/Environment.h"
#include "platform/foundation/Scheduler.h"
#include "platform/system/ToolMap.h"

#include <QRegularExpression>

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

QString toolFailureReason(const ProcessResult& result, qsizetype maxLength) {
    if (!result.started)
        return result.errorText.left(maxLength);
    // Another program's output: one line, bounded, shown as plain text.
    static const QRegularExpression toolPrefix(QStringLiteral("^[a-z]{1,32}: "));
    QString message = QString::fromUtf8(result.standardError.left(4096)).section(QLatin1Char('\n'), 0, 0).trimmed();
    message.remove(toolPrefix);
    message = message.left(maxLength);
    if (message.isEmpty())
        message = QStringLiteral("exit status %1").arg(result.exitStatus);
    return message;
}

} // namespace zv
