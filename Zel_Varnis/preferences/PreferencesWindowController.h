#pragma once

#include "Zel_Varnis/core/PreferencesWindow.h"
#include "platform/foundation/Cancellable.h"

#include <QMainWindow>
#include <QPointer>

class QAction;
class QPropertyAnimation;
class QActionGroup;
class QToolBar;

namespace zv {

struct Environment;
class CustomizeViewController;
class DataStack;
class SettingsViewRegistry;
class ShortcutsViewController;
class SwitchRegistry;

// The preferences window: a toolbar of four items choosing the pane that
// fills the window, which takes each pane's size keeping its top edge. Panes
// are made on first use and kept, with their state, for the window's life;
// closing the window only hides it.
class PreferencesWindowController : public QMainWindow, public PreferencesWindow {
    Q_OBJECT
public:
    static constexpr int kToolbarItemWidth = 84;

    PreferencesWindowController(Environment& env, DataStack& dataStack, SwitchRegistry& switches,
                                SettingsViewRegistry& settingsViews, QWidget* parent = nullptr);

    QToolBar* toolbar = nullptr;
    QAction* generalToolbarItem = nullptr;
    QAction* customizeToolbarItem = nullptr;
    QAction* aboutToolbarItem = nullptr;
    QAction* shortcutsToolbarItem = nullptr;

    // PreferencesWindow
    QWidget* window() override { return this; }
    void showTab(const PreferencesTab& tab) override;

    void switchToView(QWidget* pane);
    void selectTab(const QString& identifier, QWidget* pane);
    QString selectedItemIdentifier() const;
    QWidget* shownPane() const { return shownPane_; }

    void onShowGeneral();
    void onShowCustomize();
    void onShowShortcuts();
    void onShowAbout();
    void onShowDebug();

    QWidget* generalViewController();
    CustomizeViewController* customizeViewController();
    ShortcutsViewController* shortcutsViewController();
    QWidget* aboutViewController();
    QWidget* debugViewController();

    void updateLocale();
    // The pane after (or before) the shown one, in toolbar order and round
    // again: Ctrl+Tab and Ctrl+PageDown, Ctrl+Shift+Tab and Ctrl+PageUp.
    void showAdjacentPane(int step);

    // Whether the last close left no other normal window visible, which makes
    // ZelVarnis a tray application alone again.
    bool lastCloseLeftTrayOnly() const { return lastCloseLeftTrayOnly_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* addToolbarItem(const QString& identifier, void (PreferencesWindowController::*action)());
    void applyAppearance();
    void addPaneKeys();
    // Fits the window to the shown pane again after the pane changed its size.
    void fitToPane(QWidget* pane);
    template <typename Pane> Pane* adopt(Pane* pane);

    Environment& env_;
    DataStack& dataStack_;
    SwitchRegistry& switches_;
    SettingsViewRegistry& settingsViews_;
    QActionGroup* items_ = nullptr;
    QWidget* contentView_ = nullptr;
    QPointer<QWidget> generalViewController_;
    QPointer<CustomizeViewController> customizeViewController_;
    QPointer<ShortcutsViewController> shortcutsViewController_;
    QPointer<QWidget> aboutViewController_;
    QPointer<QWidget> debugViewController_;
    QPointer<QWidget> shownPane_;
    QPointer<QPropertyAnimation> resizeAnimation_;
    bool loading_ = true;
    bool fitting_ = false; // the window sets the pane's size, which it need not follow
    QSize fittedSize_;
    bool opening_ = false; // showTab shows a closed window once its pane is in
    bool placed_ = false;  // centred at the first opening; kept where it is after that
    bool lastCloseLeftTrayOnly_ = false;
    Cancellable languageObservation_;
};

} // namespace zv
