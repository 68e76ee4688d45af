#include "Zel_Varnis/panel/PreferencesCell.h"

#include "Zel_Varnis/core/AppDelegate.h"
#include "Zel_Varnis/core/NamedImage.h"
#include "Zel_Varnis/panel/AnimatedBackground.h"
#include "Zel_Varnis/panel/PanelAppearance.h"
#include "Zel_Varnis/panel/PanelButton.h"
#include "Zel_Varnis/panel/PreferencesContentView.h"
#include "Zel_Varnis/panel/SwitchPanelStore.h"
#include "platform/Environment.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/services/Localization.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>

using namespace std::chrono_literals;

namespace zv {
namespace {
QString localized(const char* key) { return Environment::current().localization->localized(QString::fromLatin1(key)); }
} // namespace

PreferencesCell::PreferencesCell(QWidget* parent) : QWidget(parent) {
    resize(340, kHeight);
    setMouseTracking(true);
    contentView = new PreferencesContentView(this);
    contentView->setMouseTracking(true);
    preferencesButton = new PanelButton(contentView);
    preferencesButton->setIcon(namedImage(QStringLiteral("preferencesIcon")));
    preferencesButton->setIconSize(QSize(20, 20));
    preferencesButton->setAccessibleName(localized("preferences"));
    preferencesButton->setGeometry(14, 12, 36, 36);
    quitButton = new PanelButton(contentView);
    quitButton->setIcon(namedImage(QStringLiteral("quitIcon")));
    quitButton->setIconSize(QSize(20, 20));
    quitButton->setAccessibleName(localized("quit"));
    quitButton->setGeometry(290, 12, 36, 36);
    customizeButton = new QPushButton(contentView);
    customizeButton->setFlat(false);
    customizeButton->setFocusPolicy(Qt::NoFocus);
    QFont font = customizeButton->font();
    font.setPixelSize(14);
    font.setWeight(QFont::Medium);
    customizeButton->setFont(font);
    customizeButton->setGeometry(110, 14, 120, 32);
    customizeButton->setAccessibleName(localized("customize"));
    redPointImageLayer = new QWidget(customizeButton);
    redPointImageLayer->setObjectName(QStringLiteral("redPoint"));
    redPointImageLayer->setStyleSheet(QStringLiteral("background: rgb(255, 59, 48); border-radius: 3px;"));
    updateLocale();
    auto* store = currentPanelStore();
    redPointImageLayer->setVisible(store && (!store->newSwitchNames().isEmpty() || store->isFirstInitial()));

    connect(preferencesButton, &QToolButton::clicked, this, &PreferencesCell::onClickPreferenceButton);
    connect(quitButton, &QToolButton::clicked, this, &PreferencesCell::onClickQuitButton);
    connect(customizeButton, &QPushButton::clicked, this, &PreferencesCell::onClickCutomizeButton);
    QPointer<PreferencesCell> weakSelf(this);
    languageObservation_ = Environment::current().notifications->addObserver(
        QString::fromLatin1(Localization::kLanguageChangeNotification), this, [weakSelf](const Notification&) {
            if (weakSelf)
                weakSelf->updateLocale();
        });
}

void PreferencesCell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    contentView->setGeometry(rect());
}

void PreferencesCell::placeRedPoint() {
    // At the end of the title, level with its top.
    const QFontMetrics metrics(customizeButton->font());
    const int titleWidth = metrics.horizontalAdvance(customizeButton->text());
    const int x = (customizeButton->width() + titleWidth) / 2 + 1;
    const int y = (customizeButton->height() - metrics.height()) / 2;
    redPointImageLayer->setGeometry(x, y, 6, 6);
}

void PreferencesCell::updateLocale() {
    customizeButton->setText(localized("customize"));
    placeRedPoint();
}

void PreferencesCell::prepareForReuse() {
    preferencesButton->background().animateTo(Qt::transparent, 100ms);
    quitButton->background().animateTo(Qt::transparent, 100ms);
}

void PreferencesCell::hoverAt(QPoint point) {
    if (preferencesButton->geometry().contains(contentView->mapFrom(this, point))) {
        preferencesButton->background().animateTo(panelHoverColor(), 300ms);
    } else if (quitButton->geometry().contains(contentView->mapFrom(this, point))) {
        quitButton->background().animateTo(panelHoverColor(), 300ms);
    } else {
        preferencesButton->background().animateTo(Qt::transparent, 100ms);
        quitButton->background().animateTo(Qt::transparent, 100ms);
    }
}

void PreferencesCell::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    hoverAt(event->position().toPoint());
}

void PreferencesCell::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hoverAt(QPoint(-1, -1));
}

void PreferencesCell::onClickPreferenceButton() {
    auto* delegate = AppDelegate::shared();
    if (!delegate)
        return;
    const bool option = QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier);
    delegate->showPreferences(option ? PreferencesTab::debug() : PreferencesTab::general());
}

void PreferencesCell::onClickCutomizeButton() {
    placeRedPoint();
    redPointImageLayer->hide();
    if (auto* delegate = AppDelegate::shared())
        delegate->showPreferences(PreferencesTab::customize());
}

void PreferencesCell::onClickQuitButton() {
    if (auto* delegate = AppDelegate::shared())
        delegate->terminate();
}

} // namespace zv
