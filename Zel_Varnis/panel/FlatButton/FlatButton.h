#pragma once

#include "Zel_Varnis/core/StateValue.h"
#include "platform/layers/LayerView.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <optional>

namespace zv {

class Layer;

// The flat, layer-drawn push or toggle button: a body with fill, border and
// corner radius, an optional icon (and alternate icon) and a title, whose
// colours switch between an off set and an active set with a short animation.
// The active colours belong to the on state.
class FlatButton : public LayerView {
    Q_OBJECT
    Q_PROPERTY(bool momentary READ momentary WRITE setMomentary)
    Q_PROPERTY(double onAnimationDuration MEMBER onAnimationDuration)
    Q_PROPERTY(double offAnimationDuration MEMBER offAnimationDuration)
    Q_PROPERTY(double glowRadius READ glowRadius WRITE setGlowRadius)
    Q_PROPERTY(float glowOpacity READ glowOpacity WRITE setGlowOpacity)
    Q_PROPERTY(double cornerRadius READ cornerRadius WRITE setCornerRadius)
    Q_PROPERTY(double borderWidth READ borderWidth WRITE setBorderWidth)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor)
    Q_PROPERTY(QColor activeBorderColor READ activeBorderColor WRITE setActiveBorderColor)
    Q_PROPERTY(QColor buttonColor READ buttonColor WRITE setButtonColor)
    Q_PROPERTY(QColor activeButtonColor READ activeButtonColor WRITE setActiveButtonColor)
    Q_PROPERTY(QColor iconColor READ iconColor WRITE setIconColor)
    Q_PROPERTY(QColor activeIconColor READ activeIconColor WRITE setActiveIconColor)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor)
    Q_PROPERTY(QColor activeTextColor READ activeTextColor WRITE setActiveTextColor)
public:
    // Where the image sits beside the title.
    enum class ImagePosition { noImage = 0, imageOnly, imageLeft, imageRight, imageBelow, imageAbove, imageOverlaps };
    struct EdgeInsets {
        double top = 0, left = 0, bottom = 0, right = 0;
    };

    explicit FlatButton(QWidget* parent = nullptr);
    ~FlatButton() override;

    Layer* containerLayer() const { return containerLayer_; }
    Layer* iconLayer() const { return iconLayer_; }
    Layer* alternateIconLayer() const { return alternateIconLayer_; }
    Layer* titleLayer() const { return titleLayer_; }

    EdgeInsets titleEdgeInsets() const { return titleEdgeInsets_; }
    void setTitleEdgeInsets(EdgeInsets insets);
    // A press is in progress.
    bool isMouseDown() const { return mouseDown_; }
    bool momentary() const { return momentary_; }
    void setMomentary(bool momentary);
    double onAnimationDuration = 0.0;
    double offAnimationDuration = 0.1;
    double glowRadius() const { return glowRadius_; }
    void setGlowRadius(double radius);
    float glowOpacity() const { return glowOpacity_; }
    void setGlowOpacity(float opacity);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    QColor borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& color);
    QColor activeBorderColor() const { return activeBorderColor_; }
    void setActiveBorderColor(const QColor& color);
    QColor buttonColor() const { return buttonColor_; }
    void setButtonColor(const QColor& color);
    QColor activeButtonColor() const { return activeButtonColor_; }
    void setActiveButtonColor(const QColor& color);
    QColor iconColor() const { return iconColor_; }
    void setIconColor(const QColor& color);
    QColor activeIconColor() const { return activeIconColor_; }
    void setActiveIconColor(const QColor& color);
    QColor textColor() const { return textColor_; }
    void setTextColor(const QColor& color);
    QColor activeTextColor() const { return activeTextColor_; }
    void setActiveTextColor(const QColor& color);

    // The button's state; setting it directly changes no colour.
    StateValue state() const { return state_; }
    void setState(StateValue state) { state_ = state; }
    QString title() const { return title_; }
    void setTitle(const QString& title);
    const QImage& image() const { return image_; }
    const QImage& alternateImage() const { return alternateImage_; }
    ImagePosition imagePosition() const { return imagePosition_; }
    void setImagePosition(ImagePosition position);

    // Called by the view factory once the button is built: from then on the
    // button hears the pointer enter and leave it.
    void awakeFromNib();
    // Sets the image (and the alternate one); masked images show in the icon
    // colours instead of their own.
    void setupImage(const QImage& image, const std::optional<QImage>& alternateImage, bool masked);
    void updateTitleLayer();
    void layoutLayers();
    void removeAnimations();
    void animateColors(bool on);
    void setOn(bool on);

    // The press handling, as the pointer events reach the button.
    void mouseDown();
    void mouseEntered();
    void mouseExited();
    void mouseUp();

signals:
    // Sent on the release of a press that stayed on the button.
    void action(zv::FlatButton* sender);

protected:
    void layoutSublayers() override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setup();
    void flip();
    void animateColor(Layer* layer, const QString& keyPath, const QColor& color, double duration);
    void colorsChanged() { animateColors(state_ == StateValue::on); }

    EdgeInsets titleEdgeInsets_;
    Layer* containerLayer_;
    Layer* iconLayer_;
    Layer* alternateIconLayer_;
    Layer* titleLayer_;
    bool mouseDown_ = false;
    bool momentary_ = true;
    double glowRadius_ = 0.0;
    float glowOpacity_ = 0.0f;
    double cornerRadius_ = 4.0;
    double borderWidth_ = 1.0;
    QColor borderColor_{Qt::transparent};
    QColor activeBorderColor_{Qt::transparent};
    QColor buttonColor_{Qt::transparent};
    QColor activeButtonColor_{Qt::transparent};
    QColor iconColor_{128, 128, 128}; // grey: white 0.5
    QColor activeIconColor_{Qt::black};
    QColor textColor_;
    QColor activeTextColor_{128, 128, 128};

    StateValue state_ = StateValue::off;
    QString title_;
    QImage image_;
    QImage alternateImage_;
    ImagePosition imagePosition_ = ImagePosition::noImage;
    bool tracksPointer_ = false;
    bool pointerInside_ = false;
};

} // namespace zv
