#include "Zel_Varnis/preferences/PreferencesWindowController.h"

#include "Zel_Varnis/core/Utilities.h"
#include "Zel_Varnis/panel/PanelAppearance.h"
#include "Zel_Varnis/preferences/CustomizeViewController.h"
#include "Zel_Varnis/preferences/KeyboardFocusMark.h"
#include "Zel_Varnis/preferences/PreferencesPanes.h"
#include "Zel_Varnis/preferences/ShortcutsViewController.h"
#include "platform/Environment.h"
#include "platform/desktop/Appearance.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/services/LanguageChange.h"
#include "platform/services/Localization.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPropertyAnimation>
#include <QShortcut>
#include <QToolBar>
#include <algorithm>

namespace zv {

PreferencesWindowController::PreferencesWindowController(Environment& env, DataStack& dataStack,
                                                         SwitchRegistry& switches, SettingsViewRegistry& settingsViews,
                                                         QWidget* parent)
    : QMainWindow(parent), env_(env), dataStack_(dataStack), switches_(switches), settingsViews_(settingsViews) {
    setContextMenuPolicy(Qt::NoContextMenu); // the toolbar is not the user's to hide
    toolbar = addToolBar(QStringLiteral("preferences"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    items_ = new QActionGroup(this);
    items_->setExclusive(true);
    generalToolbarItem = addToolbarItem(QStringLiteral("general"), &PreferencesWindowController::onShowGeneral);
    customizeToolbarItem = addToolbarItem(QStringLiteral("customize"), &PreferencesWindowController::onShowCustomize);
    shortcutsToolbarItem = addToolbarItem(QStringLiteral("shortcuts"), &PreferencesWindowController::onShowShortcuts);
    aboutToolbarItem = addToolbarItem(QStringLiteral("about"), &PreferencesWindowController::onShowAbout);
    contentView_ = new QWidget(this);
    setCentralWidget(contentView_);

    applyAppearance();
    connect(&Appearance::current(), &Appearance::changed, this, [this] { applyAppearance(); });

    addPaneKeys();
    KeyboardFocusMark::install();

    // A new window always starts on General; the opener then shows its tab.
    selectTab(QStringLiteral("general"), generalViewController());
    loading_ = false;

    updateLocale();
    languageObservation_ = observeLanguageChange(*env_.notifications, this, [this] { updateLocale(); });
}

QAction* PreferencesWindowController::addToolbarItem(const QString& identifier,
                                                     void (PreferencesWindowController::*action)()) {
    QAction* item = toolbar->addAction(identifier);
    item->setObjectName(identifier);
    item->setData(identifier);
    item->setCheckable(true);
    items_->addAction(item);
    // Items of one width, as a preferences toolbar lays them out.
    toolbar->widgetForAction(item)->setMinimumWidth(kToolbarItemWidth);
    connect(item, &QAction::triggered, this, action);
    return item;
}

void PreferencesWindowController::applyAppearance() {
    QPalette colors = panelPalette();
    if (panelIsDark()) // the panes' secondary texts
        colors.setColor(QPalette::PlaceholderText, QColor(150, 150, 156));
    setPalette(colors);
}

void PreferencesWindowController::updateLocale() {
    const Localization& l10n = *env_.localization;
    setWindowTitle(l10n.localized(QStringLiteral("preferences")));
    generalToolbarItem->setText(l10n.localized(QStringLiteral("general")));
    customizeToolbarItem->setText(l10n.localized(QStringLiteral("customize")));
    shortcutsToolbarItem->setText(l10n.localized(QStringLiteral("shortcuts")));
    aboutToolbarItem->setText(l10n.localized(QStringLiteral("about")));
}

QString PreferencesWindowController::selectedItemIdentifier() const {
    QAction* checked = items_->checkedAction();
    return checked ? checked->data().toString() : QString();
}

void PreferencesWindowController::showTab(const PreferencesTab& tab) {
    // A closed window takes the tab's size before it shows; it is centred the
    // first time only, and comes back where it was left after that.
    const bool opening = !isVisible();
    opening_ = opening;
    switch (tab.kind) {
    case PreferencesTab::Kind::general:
        selectTab(tab.toolbarItemIdentifier(), generalViewController());
        break;
    case PreferencesTab::Kind::customize:
        // Stored before the pane shows, so its appearance selects the switch.
        customizeViewController()->setSelectSwitchIdentifier(tab.switchIdentifier);
        selectTab(tab.toolbarItemIdentifier(), customizeViewController());
        break;
    case PreferencesTab::Kind::about:
        selectTab(tab.toolbarItemIdentifier(), aboutViewController());
        break;
    case PreferencesTab::Kind::debug:
        selectTab(tab.toolbarItemIdentifier(), debugViewController());
        break;
    }
    opening_ = false;
    if (!opening)
        return;
    if (!placed_) {
        centerWindow(this);
        placed_ = true;
    }
    show();
    raise();
    activateWindow();
}

void PreferencesWindowController::selectTab(const QString& identifier, QWidget* pane) {
    for (QAction* item : items_->actions())
        if (item->data().toString() == identifier)
            item->setChecked(true);
    switchToView(pane);
}

void PreferencesWindowController::fitToPane(QWidget* pane) {
    // The size the pane's code gave it, else what its layout asks for.
    QSize size =
        pane->testAttribute(Qt::WA_Resized) ? pane->size() : pane->sizeHint().expandedTo(pane->minimumSizeHint());
    // A narrow pane widens to the toolbar, whose items must all show.
    size.setWidth(std::max(size.width(), toolbar->sizeHint().width()));
    const int toolbarHeight = toolbar->isVisible() ? toolbar->height() : toolbar->sizeHint().height();
    const QSize windowSize(size.width(), toolbarHeight + size.height());
    // Free to change size while it glides, fixed at the pane's size once there.
    if (resizeAnimation_)
        resizeAnimation_->stop();
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resizeAnimation_ = resizeWindowContent(this, windowSize.width(), windowSize.height());
    if (resizeAnimation_)
        connect(resizeAnimation_, &QAbstractAnimation::finished, this,
                [this, windowSize] { setFixedSize(windowSize); });
    else
        setFixedSize(windowSize);
    fitting_ = true;
    fittedSize_ = size;
    pane->setGeometry(QRect(QPoint(0, 0), size));
    fitting_ = false;
}

void PreferencesWindowController::switchToView(QWidget* pane) {
    if (pane && pane != shownPane_) {
        if (shownPane_)
            shownPane_->hide();
        pane->setParent(contentView_);
        fitToPane(pane);
        shownPane_ = pane;
        pane->show();
    }
    if (loading_ || opening_)
        return;
    show();
    raise();
    activateWindow();
}

template <typename Pane> Pane* PreferencesWindowController::adopt(Pane* pane) {
    pane->hide(); // until switchToView shows it
    // A pane that grows for longer texts (another language) takes the window with it.
    pane->installEventFilter(this);
    return pane;
}

bool PreferencesWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == shownPane_ && !fitting_ && shownPane_->size() != fittedSize_)
        fitToPane(shownPane_);
    if (event->type() == QEvent::KeyPress) {
        // Left and Right move along the toolbar, as along a row of tabs.
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool bare = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        const QList<QAction*> items = items_->actions();
        for (QAction* item : items) {
            if (toolbar->widgetForAction(item) != watched || !bare)
                continue;
            if (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right) {
                showAdjacentPane(key->key() == Qt::Key_Right ? 1 : -1);
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void PreferencesWindowController::addPaneKeys() {
    const auto bind = [this](const QKeySequence& keys, int step) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, step] { showAdjacentPane(step); });
    };
    bind(QKeySequence(Qt::CTRL | Qt::Key_Tab), 1);
    bind(QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1);
    // Shift+Tab arrives as Backtab, with or without the Shift it came from.
    bind(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1);
    bind(QKeySequence(Qt::CTRL | Qt::Key_Backtab), -1);
    bind(QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1);
    // The toolbar's items are stops of the Tab chain too, and take Space.
    for (QAction* item : items_->actions()) {
        QWidget* button = toolbar->widgetForAction(item);
        button->setFocusPolicy(Qt::StrongFocus);
        button->installEventFilter(this);
    }
}

void PreferencesWindowController::showAdjacentPane(int step) {
    const QList<QAction*> items = items_->actions();
    const qsizetype shown = items.indexOf(items_->checkedAction());
    const qsizetype count = items.size();
    QAction* next = items.at(((shown < 0 ? 0 : shown) + step + count) % count);
    next->trigger();
    // The keyboard stays with the toolbar: the pane that was left has gone.
    toolbar->widgetForAction(next)->setFocus(Qt::TabFocusReason);
}

void PreferencesWindowController::onShowGeneral() {
    selectTab(QStringLiteral("general"), generalViewController());
}
void PreferencesWindowController::onShowCustomize() {
    selectTab(QStringLiteral("customize"), customizeViewController());
}
void PreferencesWindowController::onShowShortcuts() {
    selectTab(QStringLiteral("shortcuts"), shortcutsViewController());
}
void PreferencesWindowController::onShowAbout() {
    selectTab(QStringLiteral("about"), aboutViewController());
}
void PreferencesWindowController::onShowDebug() {
    selectTab(QStringLiteral("about"), debugViewController());
}

QWidget* PreferencesWindowController::generalViewController() {
    if (!generalViewController_)
        generalViewController_ = adopt(makeGeneralPane(env_, contentView_));
    return generalViewController_;
}

CustomizeViewController* PreferencesWindowController::customizeViewController() {
    if (!customizeViewController_)
        customizeViewController_ =
            adopt(new CustomizeViewController(env_, dataStack_, switches_, settingsViews_, contentView_));
    return customizeViewController_;
}

ShortcutsViewController* PreferencesWindowController::shortcutsViewController() {
    if (!shortcutsViewController_)
        shortcutsViewController_ = adopt(new ShortcutsViewController(env_, dataStack_, contentView_));
    return shortcutsViewController_;
}

QWidget* PreferencesWindowController::aboutViewController() {
    if (!aboutViewController_)
        aboutViewController_ = adopt(makeAboutPane(env_, contentView_));
    return aboutViewController_;
}

QWidget* PreferencesWindowController::debugViewController() {
    if (!debugViewController_)
        debugViewController_ = adopt(makeDebugPane(env_, contentView_));
    return debugViewController_;
}

void PreferencesWindowController::closeEvent(QCloseEvent* event) {
    // The closing window still counts as visible here.
    lastCloseLeftTrayOnly_ = visibleNormalWindows() <= 1;
    if (lastCloseLeftTrayOnly_)
        logInfo(QStringLiteral("Preferences closed with no other window open"), QStringLiteral("preferences"));
    event->accept(); // hides; the window and its panes stay for the next opening
}

} // namespace zv
