#include "Zel_Varnis/panel/SwitchCell.h"

#include "Zel_Varnis/core/SwitchItem.h"
#include "Zel_Varnis/panel/CellOrnaments/AnimatedImageView.h"
#include "Zel_Varnis/panel/CellOrnaments/CustomizeArrowButton.h"
#include "Zel_Varnis/panel/DropDownViewDataSource.h"
#include "Zel_Varnis/panel/ElidedLabel.h"
#include "Zel_Varnis/panel/PanelAppearance.h"
#include "Zel_Varnis/panel/SeparatorView.h"
#include "Zel_Varnis/panel/SwitchCellContentView.h"
#include "Zel_Varnis/panel/ZVSwitchButton/ZVSwitchButton.h"
#include "platform/Environment.h"
#include "platform/desktop/Appearance.h"
#include "platform/desktop/ColorAssets.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/layers/LayerImage.h"
#include "platform/services/Analytics.h"
#include "platform/services/Localization.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QVariantAnimation>

namespace zv {

SwitchCell::SwitchCell(QWidget* parent) : CommonViewItem(parent) {
    resize(kWidth, kHeight);
    contentView = new SwitchCellContentView(this);
    animatedImageView = new AnimatedImageView(contentView);
    animatedImageView->setGeometry(16, 14, 32, 32);
    titleTextField = new ElidedLabel(contentView);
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
    customSettingButton = new CustomizeArrowButton(contentView);
    customSettingButton->setGeometry(244, 18, 24, 24);
    customSettingButton->hide();
    QPointer<SwitchCell> weakSelf(this);
    customSettingButton->arrowCallback = [weakSelf] {
        if (weakSelf && weakSelf->customSettingsCallback)
            weakSelf->customSettingsCallback();
    };
    switchButton = new ZVSwitchButton(contentView);
    switchButton->setGeometry(280, 18, 44, 24);
    // The row's off fill: a light grey under the light appearance and a
    // lighter one under the dark, so that the toggle and the white ring of
    // its knob stand out from the panel in both.
    switchButton->offStateLightBackgroundColor = ColorAssets::white(0.0, 0.12);
    switchButton->offStateDarkBackgroundColor = ColorAssets::white(1.0, 0.28);
    switchButton->awakeFromNib();
    connect(switchButton, &ZVSwitchButton::action, this, [weakSelf] {
        if (weakSelf)
            weakSelf->switchStateChanged();
    });
    separatorView = new SeparatorView(contentView);
    layoutTexts();
    // The status line's colour follows a live change of appearance.
    connect(&Appearance::current(), &Appearance::changed, this, [weakSelf] {
        if (weakSelf)
            weakSelf->applyStatusColor();
    });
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
    titleTextField->setGeometry(60, static_cast<int>(centre - 10 + titleOffset_), textWidth(), 20);
    statusTextField->setGeometry(60, static_cast<int>(centre - 8 + statusOffset_), textWidth(), 16);
    separatorView->setGeometry(50, height() - 1, 253, 1);
}

int SwitchCell::textWidth() const {
    const int right = offersList_ ? customSettingButton->geometry().left() : switchButton->geometry().left();
    return right - 4 - 60;
}

StateValue SwitchCell::toggleState() const {
    return switchButton->state();
}

StateValue SwitchCell::iconState() const {
    return animatedImageView->state;
}

double SwitchCell::statusAlpha() const {
    return statusOpacity_->opacity();
}

bool SwitchCell::isArrowShown() const {
    return !customSettingButton->isHidden();
}

SwitchItem* SwitchCell::switchItem() const {
    return switchItem_;
}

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
    holdsSwitchError_ = false;
    switchButton->setState(item->currentState());
    switchButton->setEnabled(item->isEnabled());
    switchButton->updateLayers(false);
    auto* source = dynamic_cast<DropDownViewDataSource*>(item);
    offersList_ = source && source->numberOfSections() > 0;
    layoutTexts();
    titleTextField->setFullText(item->title());
    contentView->setTitle(item->title());
    loadImages();
    if (item->state() != animatedImageView->state) {
        animatedImageView->state = item->state();
        const auto& image = item->state() == StateValue::on ? animatedImageView->onImage : animatedImageView->offImage;
        if (image)
            animatedImageView->setImage(*image);
    }
}

void SwitchCell::loadImages() {
    auto named = [](const std::optional<QString>& name) -> std::optional<QImage> {
        return name ? LayerImage::named(*name) : std::nullopt;
    };
    animatedImageView->onImage = named(switchItem_ ? switchItem_->onImageName() : std::nullopt);
    animatedImageView->offImage = named(switchItem_ ? switchItem_->offImageName() : std::nullopt);
    const bool on = animatedImageView->state == StateValue::on;
    if (on && animatedImageView->onImage)
        animatedImageView->setImage(*animatedImageView->onImage);
    else if (!on && animatedImageView->offImage)
        animatedImageView->setImage(*animatedImageView->offImage);
}

void SwitchCell::updateLocale() {
    if (switchItem_)
        titleTextField->setFullText(switchItem_->title());
}

void SwitchCell::prepareForReuse() {
    CommonViewItem::prepareForReuse();
    customSettingButton->reset();
}

void SwitchCell::switchStateChanged() {
    if (!switchItem_)
        return;
    const StateValue state = toggleState();
    holdsSwitchError_ = false;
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
    titleTextField->setFullText(item.title());
    switchButton->setEnabled(item.isEnabled());
    const bool stateChanged = item.state() != toggleState();
    if (stateChanged || force) {
        switchButton->setState(item.state());
        switchButton->updateLayers(true);
    }
    updateImageView(item.state(), force);
    const std::optional<StatusInfo> status = item.statusInfo();
    // The refresh that follows a failed operate must not wipe the error it showed.
    if (!status && holdsSwitchError_ && !stateChanged && !force)
        return;
    holdsSwitchError_ = false;
    updateStatusInfo(status, nullptr);
}

void SwitchCell::updateStatusInfo(const std::optional<StatusInfo>& statusInfo) {
    holdsSwitchError_ = statusInfo && statusInfo->isError();
    updateStatusInfo(statusInfo, nullptr);
}

void SwitchCell::updateSwitchButton(bool isEnabled, StateValue state) {
    switchButton->setEnabled(isEnabled);
    switchButton->setState(state);
    switchButton->updateLayers(true);
}

void SwitchCell::updateImageView(StateValue state, bool force) {
    loadImages();
    if (state != animatedImageView->state || force) {
        animatedImageView->state = state;
        if (switchItem_ && switchItem_->swapsIconInPlace())
            animatedImageView->showStateAtOnce();
        else
            animatedImageView->animateStateChange();
    }
}

void SwitchCell::applyStatusColor() {
    QPalette palette = statusTextField->palette();
    palette.setColor(QPalette::WindowText, panelColorAsset(statusIsError_ ? QStringLiteral("ErrorColor")
                                                                          : QStringLiteral("StatusTextColor")));
    statusTextField->setPalette(palette);
}

void SwitchCell::setStatusText(const QString& text, const QString& detail) {
    // The line has a fixed width: a longer text ends in an ellipsis, and the
    // whole of it (or the whole story the text is short for) is in the tooltip.
    const QString shown = statusTextField->fontMetrics().elidedText(text, Qt::ElideRight, statusTextField->width());
    statusTextField->setText(shown);
    statusTextField->setToolTip(!detail.isEmpty() ? detail : shown == text ? QString() : text);
}

void SwitchCell::showStatusText(const QString& text) {
    setStatusText(text);
    if (!statusTextField->isHidden() && statusOpacity_->opacity() > 0)
        return; // showing, or fading in: the text changes in place
    // Hidden: shown at once, as at the end of the status animation.
    ++statusGeneration_;
    if (statusAnimation_) {
        statusAnimation_->stop();
        statusAnimation_.release()->deleteLater();
    }
    statusIsError_ = false;
    applyStatusColor();
    titleOffset_ = -8;
    statusOffset_ = 8;
    statusOpacity_->setOpacity(1);
    statusTextField->show();
    layoutTexts();
}

void SwitchCell::updateStatusInfo(const std::optional<StatusInfo>& statusInfo, std::function<void()> completion) {
    const quint64 generation = ++statusGeneration_;
    statusIsError_ = statusInfo && statusInfo->isError();
    applyStatusColor();
    const bool shown = statusInfo.has_value();
    if (shown) {
        setStatusText(statusInfo->text, statusInfo->detail);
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
    const bool offers = source && source->numberOfSections() > 0;
    if (offers != offersList_) {
        // A switch whose options came or went since the row was made.
        offersList_ = offers;
        layoutTexts();
    }
    if (!offers)
        return;
    customSettingButton->show(appear, true);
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
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    // A click anywhere on the row works like a click on the toggle.
    if (switchButton->isEnabled())
        switchButton->setOn(switchButton->state() != StateValue::on);
}

} // namespace zv
