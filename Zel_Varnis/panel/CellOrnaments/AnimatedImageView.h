#pragma once

#include "Zel_Varnis/core/StateValue.h"
#include "platform/layers/LayerView.h"

#include <QImage>
#include <optional>

namespace zv {

// A switch icon with one image for on and one for off, which swaps them with
// a shrink-and-fade out (0.1 s), a pause (0.1 s) and a springy grow-and-fade
// in (0.2 s).
class AnimatedImageView : public LayerView {
    Q_OBJECT
public:
    explicit AnimatedImageView(QWidget* parent = nullptr);

    std::optional<QImage> onImage;
    std::optional<QImage> offImage;
    // Mixed at first, so that the first real state always counts as a change.
    StateValue state = StateValue::mixed;

    const QImage& image() const { return image_; }
    void setImage(const QImage& image);

    // The caller sets `state` first.
    void animateStateChange();
    void showCurrentImage();
    // Shows the image of `state` at once, whole, ending any change under way.
    void showStateAtOnce();

private:
    void animationDidStop(bool hideEnded, quint64 generation);

    QImage image_;
    // Tells an ending animation whether it still belongs to the latest change.
    quint64 generation_ = 0;
};

} // namespace zv
