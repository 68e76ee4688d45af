#pragma once

#include "Zel_Varnis/preferences/WelcomeKit/WelcomeBaseController.h"

#include <QString>
#include <QStringList>
#include <optional>

class QLabel;

namespace zv {

class WelcomePageControllerDelegate;
class WelcomeWindowController;

// A welcome page: a picture, a title and a description, whose texts are set
// once, in the language current when the page loads.
class WelcomeTextPage : public WelcomeBaseController {
    Q_OBJECT
public:
    QLabel* titleTextField = nullptr;
    QLabel* descriptionTextField = nullptr;

protected:
    WelcomeTextPage(const QString& titleKey, const QString& descriptionKey, const QStringList& imageNames);
};

class FirstPageViewController final : public WelcomeTextPage {
    Q_OBJECT
public:
    FirstPageViewController();
};
class HideDesktopPageViewController final : public WelcomeTextPage {
    Q_OBJECT
public:
    HideDesktopPageViewController();
};
class KeepAwakePageViewController final : public WelcomeTextPage {
    Q_OBJECT
public:
    KeepAwakePageViewController();
};
class DarkModePageViewController final : public WelcomeTextPage {
    Q_OBJECT
public:
    DarkModePageViewController();
};
class ScreenSaverPageViewController final : public WelcomeTextPage {
    Q_OBJECT
public:
    ScreenSaverPageViewController();
};
class AirPodsPageViewController final : public WelcomeTextPage {
    Q_OBJECT
public:
    AirPodsPageViewController();
};
class IconsetPageViewController final : public WelcomeTextPage {
    Q_OBJECT
public:
    IconsetPageViewController();
};

// The seven page identifiers in the order they are shown.
QStringList welcomePageIdentifiers();
// A new page for the identifier, or nothing for an unknown one.
WelcomeBaseController* makeWelcomePage(const QString& identifier);

// The application's welcome window: the delegate supplies the pages, which are
// 400 x 371 (the kit's own default is smaller). The caller owns it.
WelcomeWindowController* makeApplicationWelcomeWindow(WelcomePageControllerDelegate& delegate);

} // namespace zv
