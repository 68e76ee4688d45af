#pragma once

#include "platform/foundation/Process.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace zv {

// Starts a system tool named by its system path (/usr/bin/open, ...) through
// the tool map, with an argument list and no shell, and does not wait for it.
// onFinished, when given, runs on the main thread once the tool has ended or
// could not start (also when the path is not a known tool).
void startSystemTool(const QString& systemPath, const QStringList& arguments,
                     std::function<void(const ProcessResult&)> onFinished = {});

// Why a tool failed, as it said: the first line of its standard error
// without its "<name>: " prefix, plain and at most maxLength characters; else
// why it could not start, else its exit status.
QString toolFailureReason(const ProcessResult& result, qsizetype maxLength = 200);

} // namespace zv
