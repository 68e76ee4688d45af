#include "Zel_Varnis/preferences/WelcomePages.h"

#include "Zel_Varnis/preferences/WelcomeKit/WelcomeKit.h"
#include "Zel_Varnis/preferences/WelcomeKit/WelcomeWindowController.h"

#include "platform/Environment.h"
#include "platform/layers/SvgImageView.h"
#include "platform/services/Localization.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <functional>
#include <map>

namespace zv {

namespace {

SvgImageView* picture(const QString& imageName, int side) {
    auto* view = new SvgImageView();
    view->setImageName(imageName);
    view->setFixedSize(side, side);
    return view;
}

} // namespace

WelcomeTextPage::WelcomeTextPage(const QString& titleKey, const QString& descriptionKey,
                                 const QStringList& imageNames) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(36, 40, 36, 20);
    layout->setSpacing(14);
    auto* pictures = new QHBoxLayout();
    pictures->addStretch();
    const int side = imageNames.size() > 1 ? 36 : 96;
    for (const QString& name : imageNames)
        pictures->addWidget(picture(name, side));
    pictures->addStretch();
    layout->addLayout(pictures);

    titleTextField = new QLabel();
    titleTextField->setTextFormat(Qt::PlainText);
    titleTextField->setAlignment(Qt::AlignCenter);
    titleTextField->setWordWrap(true);
    QFont titleFont = titleTextField->font();
    titleFont.setPixelSize(22);
    titleFont.setWeight(QFont::DemiBold);
    titleTextField->setFont(titleFont);
    descriptionTextField = new QLabel();
    descriptionTextField->setTextFormat(Qt::PlainText);
    descriptionTextField->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    descriptionTextField->setWordWrap(true);
    QFont bodyFont = descriptionTextField->font();
    bodyFont.setPixelSize(14);
    descriptionTextField->setFont(bodyFont);
    // The pages are always drawn on the kit's dark background.
    titleTextField->setStyleSheet(QStringLiteral("color: #ffffff;"));
    descriptionTextField->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 200);"));
    layout->addWidget(titleTextField);
    layout->addWidget(descriptionTextField, 1);

    const Localization& texts = *Environment::current().localization;
    titleTextField->setText(texts.localized(titleKey));
    descriptionTextField->setText(texts.localized(descriptionKey));
}

FirstPageViewController::FirstPageViewController()
    : WelcomeTextPage(QStringLiteral("welcome-to-zel-varnis.title"),
                      QStringLiteral("welcome-to-zel-varnis.description"), {QStringLiteral("menuBarIcon2")}) {}
HideDesktopPageViewController::HideDesktopPageViewController()
    : WelcomeTextPage(QStringLiteral("welcome-hide-desktop.title"), QStringLiteral("welcome-hide-desktop.description"),
                      {QStringLiteral("hideOn")}) {}
KeepAwakePageViewController::KeepAwakePageViewController()
    : WelcomeTextPage(QStringLiteral("welcome-keep-awake.title"), QStringLiteral("welcome-keep-awake.description"),
                      {QStringLiteral("awakeOn")}) {}
DarkModePageViewController::DarkModePageViewController()
    : WelcomeTextPage(QStringLiteral("welcome-dark-mode.title"), QStringLiteral("welcome-dark-mode.description"),
                      {QStringLiteral("darkModeOn")}) {}
ScreenSaverPageViewController::ScreenSaverPageViewController()
    : WelcomeTextPage(QStringLiteral("welcome-screen-saver.title"), QStringLiteral("welcome-screen-saver.description"),
                      {QStringLiteral("screensaverOn")}) {}
AirPodsPageViewController::AirPodsPageViewController()
    : WelcomeTextPage(QStringLiteral("welcome-airpods.title"), QStringLiteral("welcome-airpods.description"),
                      {QStringLiteral("headphoneOn")}) {}
IconsetPageViewController::IconsetPageViewController()
    : WelcomeTextPage(QStringLiteral("last-page.title"), QStringLiteral("last-page.description"),
                      {QStringLiteral("menuBarIcon1"), QStringLiteral("menuBarIcon2"), QStringLiteral("menuBarIcon3"),
                       QStringLiteral("menuBarIcon4"), QStringLiteral("menuBarIcon5"),
                       QStringLiteral("menuBarIcon6")}) {}

namespace {
const std::vector<std::pair<QString, std::function<WelcomeBaseController*()>>>& pageTable() {
    static const std::vector<std::pair<QString, std::function<WelcomeBaseController*()>>> table{
        {QStringLiteral("FirstPage"), [] { return new FirstPageViewController(); }},
        {QStringLiteral("HideDesktopPage"), [] { return new HideDesktopPageViewController(); }},
        {QStringLiteral("KeepAwakePage"), [] { return new KeepAwakePageViewController(); }},
        {QStringLiteral("DarkModePage"), [] { return new DarkModePageViewController(); }},
        {QStringLiteral("ScreenSaverPage"), [] { return new ScreenSaverPageViewController(); }},
        {QStringLiteral("AirPodsPage"), [] { return new AirPodsPageViewController(); }},
        {QStringLiteral("IconsetPage"), [] { return new IconsetPageViewController(); }},
    };
    return table;
}
} // namespace

QStringList welcomePageIdentifiers() {
    QStringList identifiers;
    for (const auto& [identifier, make] : pageTable())
        identifiers << identifier;
    return identifiers;
}

WelcomeBaseController* makeWelcomePage(const QString& identifier) {
    for (const auto& [known, make] : pageTable())
        if (known == identifier)
            return make();
    return nullptr;
}

WelcomeWindowController* makeApplicationWelcomeWindow(WelcomePageControllerDelegate& delegate) {
    WelcomeKit::delegate = &delegate;
    WelcomeKit::pageSize = QSize(400, 371);
    return WelcomeKit::makeWindowController();
}

} // namespace zv
