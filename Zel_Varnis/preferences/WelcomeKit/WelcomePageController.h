#pragma once

#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWidget>

namespace zv {

class ArrowButton;
class FlatButton;
class NSPageControl;
class WelcomeBottomView;

// The welcome window's content: one page at a time, made by the kit's delegate
// whenever it is shown, with Back, Next, Get Started and the dot indicator on a
// bar that pages never cover.
class WelcomePageController : public QWidget {
    Q_OBJECT
public:
    explicit WelcomePageController(QWidget* parent = nullptr);

    FlatButton* startButton = nullptr;
    ArrowButton* backButton = nullptr;
    ArrowButton* nextButton = nullptr;
    NSPageControl* pageControl = nullptr;
    WelcomeBottomView* bottomView = nullptr;
    QStringList pages;

    int selectedIndex() const { return selectedIndex_; }
    QWidget* selectedPage() const { return page_; }

    void updateControls(int index);
    void raiseBottomBar();

    // Moves to the page of the identifier, then tells didTransitionToObject.
    void navigateForward(const QString& identifier);
    void navigateBack(const QString& identifier);
    void didTransitionToObject(const QVariant& object);

    void onBack();
    void onNext();
    void onStart();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showPage(const QString& identifier);
    // The bar's layout, so that the dots and the buttons never overlap,
    // whatever the language makes of the buttons' titles.
    void layOutStartButton(const QString& title);
    void layOutDots();

    int selectedIndex_ = 0;
    QPointer<QWidget> page_;
    int swipeDelta_ = 0;
};

} // namespace zv
