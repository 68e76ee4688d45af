#pragma once

#include <QWidget>

namespace zv {

class Layer;

// A widget drawn by its own layer tree: the root layer covers the widget
// (anchored at its top left, as a view's own layer is) and is painted with
// QPainter whenever a layer of the tree changes or animates.
class LayerView : public QWidget {
    Q_OBJECT
public:
    explicit LayerView(QWidget* parent = nullptr);
    ~LayerView() override;

    Layer* layer() const { return layer_; }

    // The whole view's opacity, apart from its layer's own.
    double alphaValue() const { return alphaValue_; }
    void setAlphaValue(double alpha);

protected:
    // Called after the view's size changed and its layer followed it.
    virtual void layoutSublayers();
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Layer* layer_;
    double alphaValue_ = 1.0;
};

} // namespace zv
