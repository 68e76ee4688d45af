#pragma once

#include "platform/layers/Animation.h"
#include "platform/layers/LayerTransform.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace zv {

class AnimationClock;
class TransactionGroup;

enum class ContentsGravity { resize, resizeAspect, center };

// One node of a tree of layers, painted with QPainter by the widget that owns
// the root (LayerView). Coordinates are Qt's: y grows downwards. A layer sits
// at `position` in its superlayer's bounds, with its own `anchorPoint` (unit
// coordinates of its bounds, (0.5, 0.5) unless set) on that spot; `transform`
// turns and scales it about the anchor point.
//
// The animatable properties (by key path: "position", "bounds", "anchorPoint",
// "cornerRadius", "backgroundColor", "borderColor", "borderWidth", "opacity",
// "transform", "transform.scale", "zPosition", "shadowColor", "shadowOpacity",
// "shadowRadius", "shadowOffset", "foregroundColor") have a model value (what
// the getters return) and a presented value (what is on screen while an
// animation runs). Changing one inside an animating Transaction animates it
// from its presented value; outside one the new value shows at once and any
// animation of that property ends.
//
// Layers are owned by their superlayer (a layer without one by its QObject
// parent). Main thread only.
class Layer : public QObject {
    Q_OBJECT
public:
    // The values of the animatable properties.
    struct State {
        QPointF position;
        QRectF bounds;
        QPointF anchorPoint{0.5, 0.5};
        double cornerRadius = 0.0;
        QColor backgroundColor; // invalid: no fill
        QColor borderColor{Qt::black};
        double borderWidth = 0.0;
        double opacity = 1.0;
        LayerTransform transform;
        double zPosition = 0.0;
        QColor shadowColor{Qt::black};
        double shadowOpacity = 0.0;
        double shadowRadius = 3.0;
        QSizeF shadowOffset{0.0, 3.0};
        QColor foregroundColor{Qt::white};
    };

    explicit Layer(QObject* parent = nullptr);
    ~Layer() override;

    // The tree.
    Layer* superlayer() const { return superlayer_; }
    const std::vector<Layer*>& sublayers() const { return sublayers_; }
    // Takes ownership; the layer leaves its former superlayer first.
    void addSublayer(Layer* layer);
    // Gives the layer back to the caller (its QObject parent becomes none).
    void removeFromSuperlayer();

    // Geometry.
    QPointF position() const { return model_.position; }
    void setPosition(QPointF position);
    QRectF bounds() const { return model_.bounds; }
    void setBounds(const QRectF& bounds);
    QPointF anchorPoint() const { return model_.anchorPoint; }
    void setAnchorPoint(QPointF anchorPoint);
    // The rectangle the layer covers in its superlayer, without its transform.
    QRectF frame() const;
    void setFrame(const QRectF& frame);
    LayerTransform transform() const { return model_.transform; }
    void setTransform(const LayerTransform& transform);
    double zPosition() const { return model_.zPosition; }
    void setZPosition(double z);

    // Look.
    double cornerRadius() const { return model_.cornerRadius; }
    void setCornerRadius(double radius);
    QColor backgroundColor() const { return model_.backgroundColor; }
    void setBackgroundColor(const QColor& color);
    QColor borderColor() const { return model_.borderColor; }
    void setBorderColor(const QColor& color);
    double borderWidth() const { return model_.borderWidth; }
    void setBorderWidth(double width);
    double opacity() const { return model_.opacity; }
    void setOpacity(double opacity);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool masks);

    // Contents: an image drawn into the bounds.
    const QImage& contents() const { return contents_; }
    void setContents(const QImage& image);
    ContentsGravity contentsGravity() const { return contentsGravity_; }
    void setContentsGravity(ContentsGravity gravity);
    // A layer whose alpha cuts this one out (its contents' shape tints with
    // this layer's background). Takes ownership; nullptr removes it.
    Layer* mask() const { return mask_; }
    void setMask(Layer* mask);

    // Text, for title layers: drawn from the top left of the bounds.
    const QString& string() const { return string_; }
    void setString(const QString& text);
    const QFont& font() const { return font_; }
    void setFont(const QFont& font);
    QColor foregroundColor() const { return model_.foregroundColor; }
    void setForegroundColor(const QColor& color);

    // Shadow, drawn under the background's shape; none while clipping to bounds.
    QColor shadowColor() const { return model_.shadowColor; }
    void setShadowColor(const QColor& color);
    double shadowOpacity() const { return model_.shadowOpacity; }
    void setShadowOpacity(double opacity);
    double shadowRadius() const { return model_.shadowRadius; }
    void setShadowRadius(double radius);
    QSizeF shadowOffset() const { return model_.shadowOffset; }
    void setShadowOffset(const QSizeF& offset);

    // By key path.
    static bool isAnimatableKeyPath(const QString& keyPath);
    QVariant value(const QString& keyPath) const;
    void setValue(const QString& keyPath, const QVariant& value);
    QVariant presentedValue(const QString& keyPath) const;
    const State& model() const { return model_; }
    State presentation() const;

    // Explicit animations, by key; a new one replaces the one under its key.
    // Added inside a transaction, an animation counts for its completion.
    void addAnimation(Animation animation, const QString& key);
    void removeAnimation(const QString& key);
    void removeAllAnimations();
    bool hasAnimation(const QString& key) const;
    QStringList animationKeys() const;

    // The root layer tells its owner (the widget) that it needs painting.
    void setDisplayHandler(std::function<void()> handler);
    void setNeedsDisplay();

    // Paints the layer and its sublayers, as presented, in the painter's
    // current coordinates (those of the superlayer's bounds).
    void render(QPainter& painter) const;

private:
    struct Entry;
    void setAnimatable(const QString& keyPath, const QVariant& value);
    void assign(State& state, const QString& keyPath, const QVariant& value) const;
    static QVariant read(const State& state, const QString& keyPath);
    void applyAnimations(State& state) const;
    void clockEnded(const std::shared_ptr<Entry>& entry);
    void endEntry(const std::shared_ptr<Entry>& entry, bool finished);
    void renderContent(QPainter& painter, const State& state) const;
    void renderSublayers(QPainter& painter, const State& state) const;
    void renderShadow(QPainter& painter, const State& state) const;
    void drawContents(QPainter& painter, const QRectF& rect) const;

    State model_;
    bool hidden_ = false;
    bool masksToBounds_ = false;
    QImage contents_;
    ContentsGravity contentsGravity_ = ContentsGravity::resize;
    Layer* mask_ = nullptr;
    Layer* maskOwner_ = nullptr;
    QString string_;
    QFont font_;
    Layer* superlayer_ = nullptr;
    std::vector<Layer*> sublayers_;
    std::vector<std::shared_ptr<Entry>> animations_;
    std::function<void()> displayHandler_;
};

} // namespace zv
