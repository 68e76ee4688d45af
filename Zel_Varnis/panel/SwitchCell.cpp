#include "Zel_Varnis/panel/SwitchCell.h"

#include "Zel_Varnis/core/NamedImage.h"
#include "Zel_Varnis/core/SwitchItem.h"
#include "Zel_Varnis/panel/DropDownViewDataSource.h"
#include "Zel_Varnis/panel/PanelAppearance.h"
#include "Zel_Varnis/panel/SeparatorView.h"
#include "Zel_Varnis/panel/SwitchCellContentView.h"
#include "platform/Environment.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/services/Analytics.h"
#include "platform/services/Localization.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVariantAnimation>

namespace zv {

SwitchCell::SwitchCell(QWidget* parent) : CommonViewItem(parent) {
    resize(kWidth, kHeight);
    contentView = new SwitchCellContentView(this);
    animatedImageView = new QLabel(contentView);
    animatedImageView->setGeometry(16, 14, 32, 32);
    titleTextField = new QLabel(contentView);
    titleTextField->setTextFormat(Qt::PlainText); // switch names come from the store
    QFont titleFont = titleTextField->font();
    titleFont.setPixelSize(14);
    titleTextField->setFont(titleFont);
    statusTextField = new QLabel(contentView);
    statusTextField->setTextFormat(Qt::PlainText);
    QFont statusFont = statusTextField->font();
    statusFont.setPixelSize(11);
    statusTextField->setFont(statusFont);
    statusOpacity_ = new QGraphicsOpacityEffect(statusTextField);
    statusOpacity_->setOpacity(0);
    statusTextField->setGraphicsEffect(statusOpacity_);
    statusTextField->hide();
    customSettingButton = new QToolButton(contentView);
    customSettingButton->setArrowType(Qt::DownArrow);
    customSettingButton->setAutoRaise(true);
    customSettingButton->setCheckable(true);
    customSettingButton->setGeometry(244, 18, 24, 24);
    customSettingButton->hide();
    QPointer<SwitchCell> weakSelf(this);
    connect(customSettingButton, &QToolButton::clicked, this, [weakSelf] {
        if (weakSelf && weakSelf->customSettingsCallback)
            weakSelf->customSettingsCallback();
    });
    switchButton = new QCheckBox(contentView);
    switchButton->setGeometry(280, 18, 44, 24);
    switchButton->setFocusPolicy(Qt::NoFocus);
    connect(switchButton, &QAbstractButton::clicked, this, [weakSelf] {
        if (weakSelf)
            weakSelf->switchStateChanged();
    });
    separatorView = new SeparatorView(contentView);
    layoutTexts();
    if (Environment::hasCurrent())
        languageObservation_ = Environment::current().notifications->addObserver(
            QString::fromLatin1(Localization::kLanguageChangeNotification), this, [weakSelf](const Notification&) {
                if (weakSelf)
                    weakSelf->updateLocale();
            });
}

SwitchCell::~SwitchCell() {
    if (statusAnimation_)
        statusAnimation_->stop();
    if (switchItem_ && switchItem_->delegate() == this)
        switchItem_->setDelegate(nullptr);
}

void SwitchCell::resizeEvent(QResizeEvent* event) {
    CommonViewItem::resizeEvent(event);
    layoutTexts();
}

void SwitchCell::layoutTexts() {
    contentView->setGeometry(rect());
    const int centre = height() / 2;
    titleTextField->setGeometry(60, static_cast<int>(centre - 10 + titleOffset_), 180, 20);
    statusTextField->setGeometry(60, static_cast<int>(centre - 8 + statusOffset_), 180, 16);
    separatorView->setGeometry(50, height() - 1, 253, 1);
}

StateValue SwitchCell::toggleState() const {
    return switchButton->isChecked() ? StateValue::on : StateValue::off;
}

void SwitchCell::setToggleState(StateValue state) { switchButton->setChecked(state == StateValue::on); }

double SwitchCell::statusAlpha() const { return statusOpacity_->opacity(); }

bool SwitchCell::isArrowShown() const { return !customSettingButton->isHidden(); }

SwitchItem* SwitchCell::switchItem() const { return switchItem_; }

void SwitchCell::setSwitchItem(SwitchItem* item) {
    if (item == switchItem_.data())
        return;
    if (!item) {
        if (switchItem_ && switchItem_->delegate() == this)
            switchItem_->setDelegate(nullptr);
        switchItem_ = nullptr;
        return;
    }
    configure(item);
}

void SwitchCell::configure(SwitchItem* item) {
    Environment::current().analytics->trackEvent(QStringLiteral("Set Switch Item"),
                                                 {{QStringLiteral("Switch Identifier"), item->identifier()}});
    // The switch shown before stops reporting to this row.
    if (switchItem_ && switchItem_ != item && switchItem_->delegate() == this)
        switchItem_->setDelegate(nullptr);
    item->setDelegate(this);
    switchItem_ = item;
    setToggleState(item->currentState());
    switchButton->setEnabled(item->isEnabled());
    titleTextField->setText(item->title());
    contentView->setTitle(item->title());
    onImage_ = namedImage(item->onImageName().value_or(QString()));
    offImage_ = namedImage(item->offImageName().value_or(QString()));
    if (item->state() != iconState_)
        iconState_ = item->state();
    applyIcon();
}

void SwitchCell::applyIcon() {
    const QIcon& icon = iconState_ == StateValue::on ? onImage_ : offImage_;
    if (!icon.isNull())
        animatedImageView->setPixmap(icon.pixmap(32, 32));
}

void SwitchCell::updateLocale() {
    if (switchItem_)
        titleTextField->setText(switchItem_->title());
}

void SwitchCell::prepareForReuse() {
    CommonViewItem::prepareForReuse();
    customSettingButton->setChecked(false);
}

void SwitchCell::switchStateChanged() {
    if (!switchItem_)
        return;
    const StateValue state = toggleState();
    switchItem_->setState(state);
    QPointer<SwitchCell> weakSelf(this);
    switchItem_->operate(state, [weakSelf] {
        if (weakSelf && weakSelf->switchItem_)
            weakSelf->switchItem_->needsStateUpdateSubject->send(false);
    });
}

void SwitchCell::refresh(bool force) {
    if (!switchItem_)
        return;
    SwitchItem& item = *switchItem_;
    contentView->setTitle(item.title());
    titleTextField->setText(item.title());
    switchButton->setEnabled(item.isEnabled());
    if (item.state() != toggleState() || force)
        setToggleState(item.state());
    updateImageView(item.state(), force);
    updateStatusInfo(item.statusInfo(), nullptr);
}

void SwitchCell::updateSwitchButton(bool isEnabled, StateValue state) {
    switchButton->setEnabled(isEnabled);
    setToggleState(state);
}

void SwitchCell::updateImageView(StateValue state, bool force) {
    onImage_ = namedImage(switchItem_ ? switchItem_->onImageName().value_or(QString()) : QString());
    offImage_ = namedImage(switchItem_ ? switchItem_->offImageName().value_or(QString()) : QString());
    if (state != iconState_ || force)
        iconState_ = state;
    applyIcon();
}

void SwitchCell::updateStatusInfo(const std::optional<StatusInfo>& statusInfo, std::function<void()> completion) {
    const quint64 generation = ++statusGeneration_;
    QPalette palette = statusTextField->palette();
    palette.setColor(QPalette::WindowText, panelColorAsset(statusInfo && statusInfo->isError()
                                                               ? QStringLiteral("ErrorColor")
                                                               : QStringLiteral("StatusTextColor")));
    statusTextField->setPalette(palette);
    const bool shown = statusInfo.has_value();
    if (shown) {
        statusTextField->setText(statusInfo->text);
        statusTextField->show();
        statusOpacity_->setOpacity(0);
    }
    if (statusAnimation_) {
        // This may run from the old animation's own completion.
        statusAnimation_->stop();
        statusAnimation_.release()->deleteLater();
    }
    statusAnimation_ = std::make_unique<QVariantAnimation>();
    const double titleFrom = titleOffset_, statusFrom = statusOffset_, alphaFrom = statusOpacity_->opacity();
    const double titleTo = shown ? -8 : 0, statusTo = shown ? 8 : 0, alphaTo = shown ? 1 : 0;
    statusAnimation_->setStartValue(0.0);
    statusAnimation_->setEndValue(1.0);
    statusAnimation_->setDuration(kStatusAnimationMs);
    connect(statusAnimation_.get(), &QVariantAnimation::valueChanged, this, [=, this](const QVariant& value) {
        const double t = value.toDouble();
        titleOffset_ = titleFrom + (titleTo - titleFrom) * t;
        statusOffset_ = statusFrom + (statusTo - statusFrom) * t;
        statusOpacity_->setOpacity(alphaFrom + (alphaTo - alphaFrom) * t);
        layoutTexts();
    });
    QPointer<SwitchCell> weakSelf(this);
    connect(statusAnimation_.get(), &QVariantAnimation::finished, this, [weakSelf, shown, generation, completion] {
        // A newer update took over: its text stays and this one's end does nothing.
        if (!weakSelf || weakSelf->statusGeneration_ != generation)
            return;
        if (!shown) {
            weakSelf->statusTextField->hide();
            weakSelf->statusOpacity_->setOpacity(0);
        }
        if (completion)
            completion();
    });
    statusAnimation_->start();
}

void SwitchCell::showArrowIfOffered(bool appear) {
    if (!noListOpen())
        return; // the open row keeps its arrow for closing, and no other row offers one
    auto* source = dynamic_cast<DropDownViewDataSource*>(switchItem_.data());
    if (!source || source->numberOfSections() <= 0)
        return;
    customSettingButton->setVisible(appear);
}

void SwitchCell::enterEvent(QEnterEvent* event) {
    CommonViewItem::enterEvent(event);
    showArrowIfOffered(true);
}

void SwitchCell::leaveEvent(QEvent* event) {
    CommonViewItem::leaveEvent(event);
    showArrowIfOffered(false);
}

void SwitchCell::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // A click anywhere on the row works like a click on the toggle.
    if (switchButton->isEnabled())
        switchButton->click();
}

} // namespace zv
