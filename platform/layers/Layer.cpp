#include "platform/layers/Layer.h"

#include "platform/layers/AnimationClock.h"
#include "platform/layers/Transaction.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace zv {
namespace {

const QStringList& animatableKeyPaths() {
    static const QStringList keys{
        QStringLiteral("position"),        QStringLiteral("bounds"),          QStringLiteral("anchorPoint"),
        QStringLiteral("cornerRadius"),    QStringLiteral("backgroundColor"), QStringLiteral("borderColor"),
        QStringLiteral("borderWidth"),     QStringLiteral("opacity"),         QStringLiteral("transform"),
        QStringLiteral("transform.scale"), QStringLiteral("zPosition"),       QStringLiteral("shadowColor"),
        QStringLiteral("shadowOpacity"),   QStringLiteral("shadowRadius"),    QStringLiteral("shadowOffset"),
        QStringLiteral("foregroundColor")};
    return keys;
}

QPainterPath shapeOf(const QRectF& rect, double radius) {
    QPainterPath path;
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2.0);
    if (r > 0)
        path.addRoundedRect(rect, r, r);
    else
        path.addRect(rect);
    return path;
}

// Three box blurs of the alpha channel come close to a Gaussian.
void blurAlpha(QImage& image, int radius) {
    if (radius < 1)
        return;
    const int w = image.width(), h = image.height();
    std::vector<int> line(static_cast<size_t>(std::max(w, h)));
    auto pass = [&](bool horizontal) {
        const int outer = horizontal ? h : w, inner = horizontal ? w : h;
        for (int o = 0; o < outer; ++o) {
            auto px = [&](int i) -> QRgb& {
                return reinterpret_cast<QRgb*>(image.scanLine(horizontal ? o : i))[horizontal ? i : o];
            };
            for (int i = 0; i < inner; ++i)
                line[static_cast<size_t>(i)] = qAlpha(px(i));
            int sum = 0;
            const int window = 2 * radius + 1;
            for (int i = -radius; i <= radius; ++i)
                sum += line[static_cast<size_t>(std::clamp(i, 0, inner - 1))];
            for (int i = 0; i < inner; ++i) {
                const int a = sum / window;
                px(i) = qRgba(0, 0, 0, a);
                sum += line[static_cast<size_t>(std::min(i + radius + 1, inner - 1))] -
                       line[static_cast<size_t>(std::max(i - radius, 0))];
            }
        }
    };
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
}

} // namespace

struct Layer::Entry {
    QString key;
    Animation animation;
    QPointer<AnimationClock> clock;
    std::shared_ptr<TransactionGroup> group;
    bool ended = false;
    double elapsed() const {
        if (ended || !clock)
            return animation.totalDuration();
        return clock->elapsedSeconds();
    }
};

Layer::Layer(QObject* parent) : QObject(parent) {}

Layer::~Layer() {
    // A layer that goes takes its animations with it, without callbacks: the
    // objects those would reach are usually going as well.
    for (const auto& entry : animations_) {
        if (entry->clock) {
            entry->clock->disconnect();
            delete entry->clock.data();
        }
    }
    animations_.clear();
    if (superlayer_) {
        auto& siblings = superlayer_->sublayers_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
        superlayer_->setNeedsDisplay();
    }
    const auto children = std::exchange(sublayers_, {});
    for (Layer* child : children) {
        child->superlayer_ = nullptr;
        delete child;
    }
    if (mask_) {
        mask_->maskOwner_ = nullptr;
        delete std::exchange(mask_, nullptr);
    }
}

void Layer::addSublayer(Layer* layer) {
    if (!layer || layer == this)
        return;
    layer->removeFromSuperlayer();
    layer->setParent(this);
    layer->superlayer_ = this;
    sublayers_.push_back(layer);
    setNeedsDisplay();
}

void Layer::removeFromSuperlayer() {
    if (!superlayer_)
        return;
    Layer* former = std::exchange(superlayer_, nullptr);
    auto& siblings = former->sublayers_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    setParent(nullptr);
    former->setNeedsDisplay();
}

void Layer::setPosition(QPointF position) {
    setAnimatable(QStringLiteral("position"), position);
}
void Layer::setBounds(const QRectF& bounds) {
    setAnimatable(QStringLiteral("bounds"), bounds);
}
void Layer::setAnchorPoint(QPointF anchorPoint) {
    setAnimatable(QStringLiteral("anchorPoint"), anchorPoint);
}

QRectF Layer::frame() const {
    const QSizeF size = model_.bounds.size();
    return {model_.position - QPointF(model_.anchorPoint.x() * size.width(), model_.anchorPoint.y() * size.height()),
            size};
}

void Layer::setFrame(const QRectF& frame) {
    setBounds(QRectF(model_.bounds.topLeft(), frame.size()));
    setPosition(frame.topLeft() +
                QPointF(model_.anchorPoint.x() * frame.width(), model_.anchorPoint.y() * frame.height()));
}

void Layer::setTransform(const LayerTransform& transform) {
    setAnimatable(QStringLiteral("transform"), QVariant::fromValue(transform));
}
void Layer::setZPosition(double z) {
    setAnimatable(QStringLiteral("zPosition"), z);
}
void Layer::setCornerRadius(double radius) {
    setAnimatable(QStringLiteral("cornerRadius"), radius);
}
void Layer::setBackgroundColor(const QColor& color) {
    setAnimatable(QStringLiteral("backgroundColor"), color);
}
void Layer::setBorderColor(const QColor& color) {
    setAnimatable(QStringLiteral("borderColor"), color);
}
void Layer::setBorderWidth(double width) {
    setAnimatable(QStringLiteral("borderWidth"), width);
}
void Layer::setOpacity(double opacity) {
    setAnimatable(QStringLiteral("opacity"), opacity);
}
void Layer::setForegroundColor(const QColor& color) {
    setAnimatable(QStringLiteral("foregroundColor"), color);
}
void Layer::setShadowColor(const QColor& color) {
    setAnimatable(QStringLiteral("shadowColor"), color);
}
void Layer::setShadowOpacity(double opacity) {
    setAnimatable(QStringLiteral("shadowOpacity"), opacity);
}
void Layer::setShadowRadius(double radius) {
    setAnimatable(QStringLiteral("shadowRadius"), radius);
}
void Layer::setShadowOffset(const QSizeF& offset) {
    setAnimatable(QStringLiteral("shadowOffset"), offset);
}

void Layer::setHidden(bool hidden) {
    if (hidden_ != hidden) {
        hidden_ = hidden;
        setNeedsDisplay();
    }
}

void Layer::setMasksToBounds(bool masks) {
    if (masksToBounds_ != masks) {
        masksToBounds_ = masks;
        setNeedsDisplay();
    }
}

void Layer::setContents(const QImage& image) {
    contents_ = image;
    setNeedsDisplay();
}

void Layer::setContentsGravity(ContentsGravity gravity) {
    contentsGravity_ = gravity;
    setNeedsDisplay();
}

void Layer::setMask(Layer* mask) {
    if (mask == mask_)
        return;
    if (mask_) {
        mask_->maskOwner_ = nullptr;
        delete mask_;
    }
    mask_ = mask;
    if (mask_) {
        mask_->removeFromSuperlayer();
        mask_->setParent(this);
        mask_->maskOwner_ = this;
    }
    setNeedsDisplay();
}

void Layer::setString(const QString& text) {
    if (string_ != text) {
        string_ = text;
        setNeedsDisplay();
    }
}

void Layer::setFont(const QFont& font) {
    font_ = font;
    setNeedsDisplay();
}

bool Layer::isAnimatableKeyPath(const QString& keyPath) {
    return animatableKeyPaths().contains(keyPath);
}

QVariant Layer::read(const State& s, const QString& k) {
    if (k == QLatin1String("position"))
        return s.position;
    if (k == QLatin1String("bounds"))
        return s.bounds;
    if (k == QLatin1String("anchorPoint"))
        return s.anchorPoint;
    if (k == QLatin1String("cornerRadius"))
        return s.cornerRadius;
    if (k == QLatin1String("backgroundColor"))
        return s.backgroundColor;
    if (k == QLatin1String("borderColor"))
        return s.borderColor;
    if (k == QLatin1String("borderWidth"))
        return s.borderWidth;
    if (k == QLatin1String("opacity"))
        return s.opacity;
    if (k == QLatin1String("transform"))
        return QVariant::fromValue(s.transform);
    if (k == QLatin1String("transform.scale"))
        return s.transform.scaleX;
    if (k == QLatin1String("zPosition"))
        return s.zPosition;
    if (k == QLatin1String("shadowColor"))
        return s.shadowColor;
    if (k == QLatin1String("shadowOpacity"))
        return s.shadowOpacity;
    if (k == QLatin1String("shadowRadius"))
        return s.shadowRadius;
    if (k == QLatin1String("shadowOffset"))
        return s.shadowOffset;
    if (k == QLatin1String("foregroundColor"))
        return s.foregroundColor;
    return {};
}

void Layer::assign(State& s, const QString& k, const QVariant& v) const {
    if (k == QLatin1String("position"))
        s.position = v.toPointF();
    else if (k == QLatin1String("bounds"))
        s.bounds = v.toRectF();
    else if (k == QLatin1String("anchorPoint"))
        s.anchorPoint = v.toPointF();
    else if (k == QLatin1String("cornerRadius"))
        s.cornerRadius = v.toDouble();
    else if (k == QLatin1String("backgroundColor"))
        s.backgroundColor = v.value<QColor>();
    else if (k == QLatin1String("borderColor"))
        s.borderColor = v.value<QColor>();
    else if (k == QLatin1String("borderWidth"))
        s.borderWidth = v.toDouble();
    else if (k == QLatin1String("opacity"))
        s.opacity = v.toDouble();
    else if (k == QLatin1String("transform"))
        s.transform = v.value<LayerTransform>();
    else if (k == QLatin1String("transform.scale"))
        s.transform.scaleX = s.transform.scaleY = v.toDouble();
    else if (k == QLatin1String("zPosition"))
        s.zPosition = v.toDouble();
    else if (k == QLatin1String("shadowColor"))
        s.shadowColor = v.value<QColor>();
    else if (k == QLatin1String("shadowOpacity"))
        s.shadowOpacity = v.toDouble();
    else if (k == QLatin1String("shadowRadius"))
        s.shadowRadius = v.toDouble();
    else if (k == QLatin1String("shadowOffset"))
        s.shadowOffset = v.toSizeF();
    else if (k == QLatin1String("foregroundColor"))
        s.foregroundColor = v.value<QColor>();
}

QVariant Layer::value(const QString& keyPath) const {
    return read(model_, keyPath);
}

void Layer::setValue(const QString& keyPath, const QVariant& value) {
    if (isAnimatableKeyPath(keyPath))
        setAnimatable(keyPath, value);
}

QVariant Layer::presentedValue(const QString& keyPath) const {
    return read(presentation(), keyPath);
}

Layer::State Layer::presentation() const {
    State state = model_;
    applyAnimations(state);
    return state;
}

void Layer::applyAnimations(State& state) const {
    // In the order they were added: a later animation of a property wins.
    for (const auto& entry : animations_) {
        const double elapsed = entry->elapsed();
        for (const QString& key : animatableKeyPaths()) {
            if (!entry->animation.animates(key))
                continue;
            if (auto v = entry->animation.valueAt(key, elapsed))
                assign(state, key, *v);
        }
    }
}

void Layer::setAnimatable(const QString& keyPath, const QVariant& value) {
    const QVariant presented = presentedValue(keyPath);
    const bool unchanged = read(model_, keyPath) == value;
    if (Transaction::animatesChanges()) {
        if (unchanged && presented == value)
            return;
        assign(model_, keyPath, value);
        Animation implicit = Animation::basic(keyPath, presented, value, Transaction::animationDuration());
        implicit.timing = Transaction::animationTiming();
        addAnimation(std::move(implicit), keyPath);
        return;
    }
    if (unchanged && !hasAnimation(keyPath))
        return;
    assign(model_, keyPath, value);
    removeAnimation(keyPath);
    setNeedsDisplay();
}

void Layer::addAnimation(Animation animation, const QString& key) {
    removeAnimation(key);
    auto entry = std::make_shared<Entry>();
    entry->key = key;
    entry->animation = std::move(animation);
    entry->group = Transaction::currentGroup();
    if (entry->group)
        entry->group->animationBegan();
    animations_.push_back(entry);
    setNeedsDisplay();
    if (entry->animation.totalDuration() <= 0) {
        clockEnded(entry);
        return;
    }
    std::weak_ptr<Entry> weak = entry;
    entry->clock = new AnimationClock(
        entry->animation.totalDuration(), [this] { setNeedsDisplay(); },
        [this, weak] {
            if (auto e = weak.lock())
                clockEnded(e);
        },
        this);
    entry->clock->start();
}

void Layer::clockEnded(const std::shared_ptr<Entry>& entry) {
    if (entry->ended)
        return;
    if (entry->animation.removedOnCompletion)
        animations_.erase(std::remove(animations_.begin(), animations_.end(), entry), animations_.end());
    endEntry(entry, true);
    setNeedsDisplay();
}

void Layer::endEntry(const std::shared_ptr<Entry>& entry, bool finished) {
    if (entry->ended)
        return;
    entry->ended = true;
    if (entry->clock) {
        entry->clock->disconnect();
        entry->clock->stop();
        entry->clock->deleteLater();
    }
    if (entry->animation.didStop)
        entry->animation.didStop(finished);
    if (entry->group)
        entry->group->animationEnded();
}

void Layer::removeAnimation(const QString& key) {
    auto it = std::find_if(animations_.begin(), animations_.end(), [&](const auto& e) { return e->key == key; });
    if (it == animations_.end())
        return;
    auto entry = *it;
    animations_.erase(it);
    setNeedsDisplay();
    endEntry(entry, false);
}

void Layer::removeAllAnimations() {
    auto removed = std::exchange(animations_, {});
    if (!removed.empty())
        setNeedsDisplay();
    for (const auto& entry : removed)
        endEntry(entry, false);
}

bool Layer::hasAnimation(const QString& key) const {
    return std::any_of(animations_.begin(), animations_.end(), [&](const auto& e) { return e->key == key; });
}

QStringList Layer::animationKeys() const {
    QStringList keys;
    for (const auto& e : animations_)
        keys << e->key;
    return keys;
}

void Layer::setDisplayHandler(std::function<void()> handler) {
    displayHandler_ = std::move(handler);
}

void Layer::setNeedsDisplay() {
    const Layer* layer = this;
    for (;;) {
        const Layer* up = layer->superlayer_ ? layer->superlayer_ : layer->maskOwner_;
        if (!up)
            break;
        layer = up;
    }
    if (layer->displayHandler_)
        layer->displayHandler_();
}

void Layer::render(QPainter& painter) const {
    const State s = presentation();
    if (hidden_ || s.opacity <= 0.0)
        return;
    painter.save();
    painter.translate(s.position);
    if (!s.transform.isIdentity())
        painter.setTransform(s.transform.toQTransform(), true);
    painter.translate(-s.anchorPoint.x() * s.bounds.width(), -s.anchorPoint.y() * s.bounds.height());
    painter.setOpacity(painter.opacity() * std::min(s.opacity, 1.0));

    if (!mask_) {
        renderContent(painter, s);
        painter.restore();
        return;
    }
    // Masked: paint into an image, keep only what the mask covers.
    const double scale = std::max(2.0, painter.device() ? painter.device()->devicePixelRatioF() * 2.0 : 2.0);
    const QSize pixels(std::max(1, int(std::ceil(s.bounds.width() * scale))),
                       std::max(1, int(std::ceil(s.bounds.height() * scale))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHints(painter.renderHints());
        p.scale(scale, scale);
        renderContent(p, s);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        mask_->render(p);
    }
    painter.drawImage(QRectF(QPointF(0, 0), s.bounds.size()), image);
    painter.restore();
}

void Layer::renderContent(QPainter& painter, const State& s) const {
    const QRectF rect(QPointF(0, 0), s.bounds.size());
    const QPainterPath shape = shapeOf(rect, s.cornerRadius);
    renderShadow(painter, s);
    if (s.backgroundColor.isValid() && s.backgroundColor.alpha() > 0)
        painter.fillPath(shape, s.backgroundColor);
    painter.save();
    if (masksToBounds_)
        painter.setClipPath(shape, Qt::IntersectClip);
    if (!contents_.isNull())
        drawContents(painter, rect);
    if (!string_.isEmpty()) {
        painter.setPen(s.foregroundColor);
        painter.setFont(font_);
        painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, string_);
    }
    renderSublayers(painter, s);
    painter.restore();
    if (s.borderWidth > 0 && s.borderColor.isValid() && s.borderColor.alpha() > 0) {
        // The border lies inside the bounds, above the sublayers.
        const double half = s.borderWidth / 2.0;
        const QRectF inner = rect.adjusted(half, half, -half, -half);
        QPen pen(s.borderColor, s.borderWidth);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shapeOf(inner, std::max(0.0, s.cornerRadius - half)));
    }
}

void Layer::renderSublayers(QPainter& painter, const State& s) const {
    if (sublayers_.empty())
        return;
    std::vector<std::pair<double, const Layer*>> ordered;
    ordered.reserve(sublayers_.size());
    for (const Layer* layer : sublayers_)
        ordered.emplace_back(layer->presentation().zPosition, layer);
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    painter.save();
    painter.translate(-s.bounds.topLeft());
    for (const auto& [z, layer] : ordered)
        layer->render(painter);
    painter.restore();
}

void Layer::renderShadow(QPainter& painter, const State& s) const {
    // A layer that clips to its bounds clips its shadow away as well.
    if (masksToBounds_ || s.shadowOpacity <= 0 || !s.shadowColor.isValid() || s.shadowColor.alpha() == 0 ||
        s.bounds.isEmpty())
        return;
    const double radius = std::max(0.0, s.shadowRadius);
    const double scale = 2.0;
    const double margin = radius * 2 + 1;
    const QRectF area = QRectF(QPointF(0, 0), s.bounds.size()).adjusted(-margin, -margin, margin, margin);
    QImage image((area.size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        p.translate(-area.topLeft());
        p.fillPath(shapeOf(QRectF(QPointF(0, 0), s.bounds.size()), s.cornerRadius), Qt::black);
    }
    blurAlpha(image, int(std::lround(radius * scale / 2.0)));
    {
        QPainter p(&image);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        QColor color = s.shadowColor;
        color.setAlphaF(static_cast<float>(std::clamp(color.alphaF() * s.shadowOpacity, 0.0, 1.0)));
        p.fillRect(image.rect(), color);
    }
    painter.drawImage(area.translated(s.shadowOffset.width(), s.shadowOffset.height()), image);
}

void Layer::drawContents(QPainter& painter, const QRectF& rect) const {
    const QSizeF natural = contents_.deviceIndependentSize();
    QRectF target = rect;
    if (contentsGravity_ == ContentsGravity::resizeAspect && !natural.isEmpty()) {
        const QSizeF fitted = natural.scaled(rect.size(), Qt::KeepAspectRatio);
        target = QRectF(rect.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    } else if (contentsGravity_ == ContentsGravity::center) {
        target = QRectF(rect.center() - QPointF(natural.width() / 2, natural.height() / 2), natural);
    }
    painter.drawImage(target, contents_);
}

} // namespace zv
