#pragma once

#include "platform/foundation/Cancellable.h"

#include <QColor>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace zv {

struct Environment;
class AutoStartProtocol;
class AlertPresenter;
class Workspace;

// The General pane: start at login, the interface language, the tray icon,
// updates (Alt-click asks about beta updates), feedback, the version, and quit.
class GeneralViewController : public QWidget {
    Q_OBJECT
public:
    // What the pane asks of the running application.
    struct Actions {
        std::function<void()> updateMenuBarIcon;
        std::function<void()> checkForUpdates; // user-initiated
        std::function<void()> activateApplication; // in front of the others, for the check's answer
        std::function<void()> quit;
        std::function<Qt::KeyboardModifiers()> keyboardModifiers;
        // The application delegate's actions.
        static Actions forApplication();
    };
    struct Facilities {
        Environment& env;
        AutoStartProtocol& autoStart;
        AlertPresenter& alerts;
        Workspace& workspace;
    };

    static constexpr int kWidth = 540, kHeight = 400;
    static inline const QStringList menuBarIcons{QStringLiteral("menuBarIcon1"), QStringLiteral("menuBarIcon2"),
                                                 QStringLiteral("menuBarIcon3"), QStringLiteral("menuBarIcon4"),
                                                 QStringLiteral("menuBarIcon5"), QStringLiteral("menuBarIcon6")};

    GeneralViewController(Facilities facilities, Actions actions, QWidget* parent = nullptr);
    // The pane of the running application: its login item, alerts, workspace and delegate.
    static GeneralViewController* make(Environment& env, QWidget* parent);
    ~GeneralViewController() override;

    QLabel* launchTextField = nullptr;
    QLabel* languagesTextField = nullptr;
    QLabel* languageDescriptionTextField = nullptr;
    QLabel* menuBarIconLabel = nullptr;
    QComboBox* menuBarIconButton = nullptr;
    QLabel* updatesTextField = nullptr;
    QLabel* supportTextField = nullptr;
    QLabel* versionDescriptionTextField = nullptr;
    QLabel* supportDescriptionTextField = nullptr;
    QLabel* quitTextField = nullptr;
    QCheckBox* startAtLoginButton = nullptr;
    QComboBox* languagePopUpButton = nullptr;
    QPushButton* checkForUpdatesButton = nullptr;
    QPushButton* sendFeedbackButton = nullptr;
    QPushButton* quitButton = nullptr;

    virtual void selectMenuBarIcon();
    virtual void menuBarIconChanged();
    virtual void updateLocale();
    virtual void reloadLanguageList();
    virtual void languageChanged();

    void onToggleAutoStart();
    void onChangeLanguage() { languageChanged(); }
    void onMenuBarIconChanged() { menuBarIconChanged(); }
    void onCheckForUpdates();
    void onSendFeedback();
    void onQuit();

protected:
    void changeEvent(QEvent* event) override;

private:
    QColor secondaryTextColor() const;

    std::unique_ptr<AutoStartProtocol> ownedAutoStart_;
    Facilities facilities_;
    Actions actions_;
    Cancellable languageObservation_;
    std::vector<QLabel*> notes_;
};

} // namespace zv
