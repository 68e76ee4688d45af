#include "Zel_Varnis/preferences/GeneralViewController.h"

#include "Zel_Varnis/core/AppDelegate.h"
#include "Zel_Varnis/core/AutoStartHelper.h"
#include "Zel_Varnis/core/DefaultsKey.h"
#include "Zel_Varnis/core/FeedbackMail.h"
#include "Zel_Varnis/core/Utilities.h"
#include "Zel_Varnis/panel/EmptySwitchPreferences.h"
#include "Zel_Varnis/panel/HyperlinkText.h"
#include "Zel_Varnis/panel/PanelAppearance.h"
#include "platform/Environment.h"
#include "platform/desktop/AlertPresenter.h"
#include "platform/desktop/ApplicationActivation.h"
#include "platform/desktop/Workspace.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/layers/LayerImage.h"
#include "platform/services/Localization.h"
#include "platform/system/LoginItems.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QPalette>
#include <QPointer>
#include <QPushButton>

namespace zv {

GeneralViewController::Actions GeneralViewController::Actions::forApplication() {
    Actions actions;
    actions.updateMenuBarIcon = [] {
        if (AppDelegate* app = AppDelegate::shared())
            app->updateMenuBarIcon();
    };
    actions.checkForUpdates = [] {
        if (AppDelegate* app = AppDelegate::shared())
            app->onCheckUpdate();
    };
    actions.activateApplication = [] {
        Environment::current().require<ApplicationActivation>().activateIgnoringOtherApps();
    };
    actions.quit = [] {
        if (AppDelegate* app = AppDelegate::shared())
            app->terminate();
    };
    actions.keyboardModifiers = [] { return QApplication::keyboardModifiers(); };
    return actions;
}

GeneralViewController* GeneralViewController::make(Environment& env, QWidget* parent) {
    auto autoStart = std::make_unique<AutoStartHelper>(
        AutoStartProtocol::Facilities{*env.standardDefaults, env.require<LoginItems>(), env.require<AlertPresenter>(),
                                      env.bundle->bundleIdentifier()});
    auto* pane = new GeneralViewController({env, *autoStart, env.require<AlertPresenter>(), env.require<Workspace>()},
                                           Actions::forApplication(), parent);
    pane->ownedAutoStart_ = std::move(autoStart);
    return pane;
}

GeneralViewController::GeneralViewController(Facilities facilities, Actions actions, QWidget* parent)
    : QWidget(parent), facilities_(facilities), actions_(std::move(actions)) {
    // The preferences window takes the pane's size as its content size.
    resize(kWidth, kHeight);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(30, 24, 30, 24);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    const auto label = [this] {
        auto* field = new QLabel(this);
        field->setTextFormat(Qt::PlainText);
        field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return field;
    };
    const auto note = [this] {
        auto* field = new QLabel(this);
        field->setTextFormat(Qt::PlainText);
        field->setWordWrap(true);
        QFont small = field->font();
        small.setPixelSize(11);
        field->setFont(small);
        notes_.push_back(field);
        return field;
    };
    int row = 0;
    launchTextField = label();
    startAtLoginButton = new QCheckBox(this);
    keepCheckBoxVisible(startAtLoginButton);
    grid->addWidget(launchTextField, row, 0);
    grid->addWidget(startAtLoginButton, row++, 1);

    languagesTextField = label();
    languagePopUpButton = new QComboBox(this);
    grid->addWidget(languagesTextField, row, 0);
    grid->addWidget(languagePopUpButton, row++, 1, Qt::AlignLeft);
    languageDescriptionTextField = note();
    grid->addWidget(languageDescriptionTextField, row++, 1);

    menuBarIconLabel = label();
    menuBarIconButton = new QComboBox(this);
    // Drawn in the window's text colour in changeEvent: the tray's white
    // icons would vanish on a light window.
    for (const QString& name : menuBarIcons)
        menuBarIconButton->addItem(QIcon(), QString(), name);
    menuBarIconButton->setIconSize(QSize(22, 22));
    grid->addWidget(menuBarIconLabel, row, 0);
    grid->addWidget(menuBarIconButton, row++, 1, Qt::AlignLeft);

    updatesTextField = label();
    checkForUpdatesButton = new QPushButton(this);
    grid->addWidget(updatesTextField, row, 0);
    grid->addWidget(checkForUpdatesButton, row++, 1, Qt::AlignLeft);

    supportTextField = label();
    sendFeedbackButton = new QPushButton(this);
    grid->addWidget(supportTextField, row, 0);
    grid->addWidget(sendFeedbackButton, row++, 1, Qt::AlignLeft);
    supportDescriptionTextField = new QLabel(this);
    supportDescriptionTextField->setWordWrap(true);
    grid->addWidget(supportDescriptionTextField, row++, 1);
    versionDescriptionTextField = note();
    grid->addWidget(versionDescriptionTextField, row++, 1);

    quitTextField = label();
    quitButton = new QPushButton(this);
    grid->addWidget(quitTextField, row, 0);
    grid->addWidget(quitButton, row++, 1, Qt::AlignLeft);
    grid->setColumnStretch(1, 1);
    QEvent paletteChange(QEvent::PaletteChange);
    changeEvent(&paletteChange);
    grid->setRowStretch(row, 1);

    // Loading, in order: languages, the current one selected, texts, login item, icon.
    reloadLanguageList();
    const QString current = facilities_.env.localization->currentLanguage();
    const int index = languagePopUpButton->findData(current);
    languagePopUpButton->setCurrentIndex(index >= 0 ? index : 0);
    updateLocale();
    startAtLoginButton->setChecked(facilities_.autoStart.syncLoginItem());
    selectMenuBarIcon();
    QPointer<GeneralViewController> weakSelf(this);
    languageObservation_ = facilities_.env.notifications->addObserver(
        QString::fromLatin1(Localization::kLanguageChangeNotification), this, [weakSelf](const auto&) {
            if (weakSelf)
                weakSelf->updateLocale();
        });

    connect(startAtLoginButton, &QCheckBox::clicked, this, &GeneralViewController::onToggleAutoStart);
    connect(languagePopUpButton, &QComboBox::activated, this, &GeneralViewController::onChangeLanguage);
    connect(menuBarIconButton, &QComboBox::activated, this, &GeneralViewController::onMenuBarIconChanged);
    connect(checkForUpdatesButton, &QPushButton::clicked, this, &GeneralViewController::onCheckForUpdates);
    connect(sendFeedbackButton, &QPushButton::clicked, this, &GeneralViewController::onSendFeedback);
    connect(quitButton, &QPushButton::clicked, this, &GeneralViewController::onQuit);
}

GeneralViewController::~GeneralViewController() = default;

void GeneralViewController::reloadLanguageList() {
    // In the localisation's own order: English, the complete table every other
    // falls back on, first.
    QStringList codes = facilities_.env.localization->availableLanguages();
    codes.removeAll(QStringLiteral("Base"));
    for (const QString& code : codes) {
        // Each language named in itself. The code travels as the item's data, so
        // two languages with one display name stay two choices.
        // The table's own name for its language first ("English", not a regional variant).
        QString name = facilities_.env.localization->displayName(code);
        if (name.isEmpty() || name == code) {
            const QLocale locale(code);
            name = locale.language() == QLocale::C ? QString() : locale.nativeLanguageName();
        }
        languagePopUpButton->addItem(name, code);
    }
}

void GeneralViewController::languageChanged() {
    const QVariant code = languagePopUpButton->currentData();
    if (code.typeId() != QMetaType::QString || code.toString().isEmpty())
        return;
    facilities_.env.localization->setCurrentLanguage(code.toString());
}

void GeneralViewController::selectMenuBarIcon() {
    const auto name = stringValue(*facilities_.env.standardDefaults, DefaultsKey::menuBarIconName);
    const qsizetype index = name ? menuBarIcons.indexOf(*name) : -1;
    menuBarIconButton->setCurrentIndex(index >= 0 ? int(index) : 0);
}

void GeneralViewController::menuBarIconChanged() {
    const int index = menuBarIconButton->currentIndex();
    if (index < 0 || index >= menuBarIcons.size())
        return;
    setStringValue(*facilities_.env.standardDefaults, DefaultsKey::menuBarIconName, menuBarIcons.at(index));
    if (actions_.updateMenuBarIcon)
        actions_.updateMenuBarIcon();
}

void GeneralViewController::updateLocale() {
    const Localization& texts = *facilities_.env.localization;
    const auto t = [&texts](const char* key) { return texts.localized(QString::fromLatin1(key)); };
    launchTextField->setText(t("start:"));
    startAtLoginButton->setText(t("start-at-login"));
    languagesTextField->setText(t("languages:"));
    languageDescriptionTextField->setText(t("select-the-language-you-prefer"));
    menuBarIconLabel->setText(t("menubar-icon:"));
    updatesTextField->setText(t("updates:"));
    checkForUpdatesButton->setText(t("check-update"));
    supportTextField->setText(t("support:"));
    QFont small = font();
    small.setPixelSize(11);
    applyHyperlinkText(t("support-description") + QLatin1Char(' '), t("community-forum"),
                       QString::fromLatin1(EmptySwitchPreferences::kForumAddress), {small, secondaryTextColor()},
                       supportDescriptionTextField);
    sendFeedbackButton->setText(t("send-feedback"));
    quitTextField->setText(t("quit:"));
    quitButton->setText(t("quit-zel-varnis"));
    const auto [version, build] = appVersionAndBuild(*facilities_.env.bundle);
    versionDescriptionTextField->setText(
        texts.localizedFormat(QStringLiteral("current-version: %@ (%@)"), {version, build}));
}

QColor GeneralViewController::secondaryTextColor() const {
    // Half-way to the background, whatever the window's palette: readable light and dark.
    QColor color = palette().color(QPalette::WindowText);
    color.setAlphaF(0.6f);
    return color;
}

void GeneralViewController::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        for (QLabel* note : notes_) {
            QPalette palette = note->palette();
            palette.setColor(QPalette::WindowText, secondaryTextColor());
            note->setPalette(palette);
        }
        const QColor iconColor = palette().color(QPalette::WindowText);
        for (int i = 0; i < menuBarIconButton->count(); ++i)
            menuBarIconButton->setItemIcon(i, LayerImage::icon(menuBarIconButton->itemData(i).toString(), iconColor));
        updateLocale();
    }
}

void GeneralViewController::onToggleAutoStart() {
    if (!facilities_.autoStart.setAutoStart(startAtLoginButton->isChecked()))
        // The box shows what is really stored once the user has read the alert.
        startAtLoginButton->setChecked(
            facilities_.env.standardDefaults->boolForKey(facilities_.autoStart.defaultsKey()));
}

void GeneralViewController::onCheckForUpdates() {
    const Qt::KeyboardModifiers modifiers =
        actions_.keyboardModifiers ? actions_.keyboardModifiers() : Qt::KeyboardModifiers();
    if (modifiers & Qt::AltModifier) {
        UserDefaults& defaults = *facilities_.env.standardDefaults;
        const QString key = QString::fromLatin1(AppDelegate::kBetaUpdatesKey);
        const bool beta = defaults.boolForKey(key);
        const int answer =
            facilities_.alerts.runModal(Alert{beta ? QStringLiteral("Would you like to turn off beta updates?")
                                                   : QStringLiteral("Would you like to check for beta updates?"),
                                              QString(),
                                              AlertStyle::informational,
                                              {QStringLiteral("OK"), QStringLiteral("Cancel")}});
        if (answer == AlertPresenter::kFirstButtonReturn)
            defaults.set(key, !beta);
    }
    if (actions_.checkForUpdates)
        actions_.checkForUpdates();
    if (actions_.activateApplication)
        actions_.activateApplication();
}

void GeneralViewController::onSendFeedback() {
    composeFeedbackMail(facilities_.env, facilities_.workspace);
}

void GeneralViewController::onQuit() {
    if (actions_.quit)
        actions_.quit();
}

} // namespace zv
