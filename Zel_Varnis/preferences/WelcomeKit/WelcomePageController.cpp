#include "Zel_Varnis/preferences/WelcomeKit/WelcomePageController.h"

#include "Zel_Varnis/panel/FlatButton/FlatButton.h"
#include "Zel_Varnis/preferences/WelcomeKit/ArrowButton.h"
#include "Zel_Varnis/preferences/WelcomeKit/NSPageControl.h"
#include "Zel_Varnis/preferences/WelcomeKit/WelcomeBaseController.h"
#include "Zel_Varnis/preferences/WelcomeKit/WelcomeKit.h"
#include "Zel_Varnis/core/WelcomePageControllerDelegate.h"
#include "platform/foundation/Log.h"

#include <QFontMetrics>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zv {

namespace {
constexpr int kBottomBarHeight = 56;
constexpr int kArrowWidth = 90;
constexpr int kButtonHeight = 30;
constexpr int kStartMinimumWidth = 120;
constexpr int kSideMargin = 12;
// The least room between the dots and a button beside them.
constexpr int kDotsGap = 12;
// The closest the dots may stand together when the bar is short of room.
constexpr double kMinimumDotMargin = 4.0;
constexpr double kDotMargin = 12.0;
// One notch of a horizontal wheel or a short two-finger swipe turns a page.
constexpr int kSwipeThreshold = 120;
} // namespace

WelcomePageController::WelcomePageController(QWidget* parent) : QWidget(parent) {
    if (!WelcomeKit::delegate)
        fatal(QStringLiteral("The welcome window needs its delegate"));
    setFixedSize(WelcomeKit::pageSize);

    bottomView = new WelcomeBottomView(this);
    bottomView->setGeometry(0, height() - kBottomBarHeight, width(), kBottomBarHeight);
    const int buttonTop = height() - kBottomBarHeight + (kBottomBarHeight - kButtonHeight) / 2;
    backButton = new ArrowButton(true, this);
    backButton->setGeometry(12, buttonTop, kArrowWidth, kButtonHeight);
    nextButton = new ArrowButton(false, this);
    nextButton->setGeometry(width() - 12 - kArrowWidth, buttonTop, kArrowWidth, kButtonHeight);
    startButton = new FlatButton(this);
    startButton->awakeFromNib();
    startButton->setMomentary(true);
    startButton->setCornerRadius(kButtonHeight / 2.0);
    startButton->setBorderWidth(0);
    if (const auto accent = WelcomeKit::color(QStringLiteral("ButtonActiveBackgroundColor"), false)) {
        startButton->setButtonColor(*accent);
        startButton->setActiveButtonColor(accent->darker(115));
    }
    startButton->setTextColor(Qt::white);
    startButton->setActiveTextColor(Qt::white);
    pageControl = new NSPageControl(this);

    connect(backButton, &FlatButton::action, this, &WelcomePageController::onBack);
    connect(nextButton, &FlatButton::action, this, &WelcomePageController::onNext);
    connect(startButton, &FlatButton::action, this, &WelcomePageController::onStart);

    pages = WelcomeKit::delegate->pageIdentifiers();
    backButton->setTitle(WelcomeKit::localized(QStringLiteral("welcome-kit.back")));
    nextButton->setTitle(WelcomeKit::localized(QStringLiteral("welcome-kit.next")));
    backButton->hide();
    pageControl->setNumberOfPages(int(pages.size()));
    layOutStartButton(WelcomeKit::localized(QStringLiteral("welcome-kit.get-started")));
    layOutDots();
    if (!pages.isEmpty())
        showPage(pages.first());
    updateControls(0);
}

void WelcomePageController::updateControls(int index) {
    const int count = int(pages.size());
    backButton->setVisible(index != 0);
    pageControl->setCurrentPage(index);
    nextButton->setVisible(index != count - 1);
    startButton->setVisible(index == count - 1);
    raiseBottomBar();
}

void WelcomePageController::layOutStartButton(const QString& title) {
    // As wide as its title, but never so wide that the dots lose their room
    // beside the back arrow: a title longer still ends in "…".
    const int dotsAtTheirClosest = int(std::ceil(pageControl->numberOfPages() * pageControl->dotLength +
                                                 std::max(0, pageControl->numberOfPages() - 1) * kMinimumDotMargin));
    const int widest = width() - 2 * kSideMargin - kArrowWidth - 2 * kDotsGap - dotsAtTheirClosest;
    const QFontMetrics metrics(startButton->font());
    const int padding = kButtonHeight + 8; // the rounded ends
    const int buttonWidth = std::clamp(metrics.horizontalAdvance(title) + padding, kStartMinimumWidth,
                                       std::max(kStartMinimumWidth, widest));
    startButton->setTitle(metrics.elidedText(title, Qt::ElideRight, buttonWidth - padding));
    startButton->setGeometry(width() - kSideMargin - buttonWidth,
                             height() - kBottomBarHeight + (kBottomBarHeight - kButtonHeight) / 2, buttonWidth,
                             kButtonHeight);
}

void WelcomePageController::layOutDots() {
    // Between the back arrow and the widest control at the right, whichever
    // page shows, so the dots keep their place as the pages turn: centred on
    // the window, closer together when that room is short, and off the centre
    // only when even that is not enough.
    const int left = kSideMargin + kArrowWidth + kDotsGap;
    const int right = width() - kSideMargin - std::max(startButton->width(), kArrowWidth) - kDotsGap;
    const int centre = width() / 2;
    const int count = pageControl->numberOfPages();
    const double centredRoom = 2.0 * std::min(centre - left, right - centre);
    if (count > 1)
        pageControl->dotMargin =
            std::clamp((centredRoom - count * pageControl->dotLength) / (count - 1), kMinimumDotMargin, kDotMargin);
    const int needed = int(std::ceil(pageControl->requiredSize().width()));
    int x = centre - needed / 2;
    if (x < left || x + needed > right)
        x = left + std::max(0, (right - left - needed) / 2);
    pageControl->setGeometry(x, height() - kBottomBarHeight, needed, kBottomBarHeight / 2 + 4);
}

void WelcomePageController::raiseBottomBar() {
    bottomView->raise();
    pageControl->raise();
    backButton->raise();
    nextButton->raise();
    startButton->raise();
}

void WelcomePageController::showPage(const QString& identifier) {
    QWidget* page = WelcomeKit::delegate->viewControllerForIdentifier(*this, identifier);
    if (page_)
        page_->deleteLater();
    page_ = page;
    if (page) {
        page->setParent(this);
        page->setGeometry(0, 0, width(), height() - kBottomBarHeight);
        page->show();
    }
    selectedIndex_ = int(pages.indexOf(identifier));
}

void WelcomePageController::navigateForward(const QString& identifier) {
    showPage(identifier);
    didTransitionToObject(identifier);
}

void WelcomePageController::navigateBack(const QString& identifier) {
    showPage(identifier);
    didTransitionToObject(identifier);
}

void WelcomePageController::didTransitionToObject(const QVariant& object) {
    if (object.typeId() != QMetaType::QString)
        return;
    const qsizetype index = pages.indexOf(object.toString());
    if (index >= 0)
        updateControls(int(index));
}

void WelcomePageController::onBack() {
    const int target = selectedIndex_ - 1;
    if (target >= 0)
        navigateBack(pages.at(target));
}

void WelcomePageController::onNext() {
    const int target = selectedIndex_ + 1;
    if (target < int(pages.size()))
        navigateForward(pages.at(target));
}

void WelcomePageController::onStart() {
    if (QWidget* w = window(); w && w != this)
        w->close();
}

void WelcomePageController::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    if (std::abs(delta.x()) <= std::abs(delta.y())) {
        QWidget::wheelEvent(event);
        return;
    }
    swipeDelta_ += delta.x();
    // Content moving right (a positive delta) brings the previous page.
    if (swipeDelta_ >= kSwipeThreshold) {
        swipeDelta_ = 0;
        onBack();
    } else if (swipeDelta_ <= -kSwipeThreshold) {
        swipeDelta_ = 0;
        onNext();
    }
    event->accept();
}

void WelcomePageController::paintEvent(QPaintEvent*) { fillWithKitColor(*this, QStringLiteral("WelcomeBackgroundColor")); }

} // namespace zv
