#pragma once

#include <QUrl>

namespace zv {

// Opens a web or mail address in the user's application for it (browser, mail
// client). Only http, https and mailto addresses are passed on.
bool openURLExternally(const QUrl& url);

} // namespace zv
