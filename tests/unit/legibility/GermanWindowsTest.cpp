#include "Zel_Varnis/core/DataStack.h"
#include "Zel_Varnis/core/SwitchDescriptor.h"
#include "Zel_Varnis/core/SwitchRegistry.h"
#include "Zel_Varnis/core/WelcomePageControllerDelegate.h"
#include "Zel_Varnis/panel/ElidedLabel.h"
#include "Zel_Varnis/panel/FlatButton/FlatButton.h"
#include "Zel_Varnis/panel/SettingsViewRegistry.h"
#include "Zel_Varnis/panel/SwitchCell.h"
#include "Zel_Varnis/preferences/CustomizeViewController.h"
#include "Zel_Varnis/preferences/NewTogglesView.h"
#include "Zel_Varnis/preferences/ShortcutsItemCell.h"
#include "Zel_Varnis/preferences/ShortcutsViewController.h"
#include "Zel_Varnis/preferences/SwitchItemCell.h"
#include "Zel_Varnis/preferences/WelcomeKit/NSPageControl.h"
#include "Zel_Varnis/preferences/WelcomeKit/WelcomeKit.h"
#include "Zel_Varnis/preferences/WelcomeKit/WelcomePageController.h"
#include "Zel_Varnis/preferences/WelcomePages.h"
#include "Zel_Varnis/switches/display/RegisterDisplaySwitches.h"
#include "Zel_Varnis/switches/system/RegisterSystemSwitches.h"
#include "platform/layers/Layer.h"
#include "platform/layers/LayerImage.h"
#include "platform/layers/SvgImageView.h"
#include "platform/store/ObjectContext.h"
#include "tests/support/FakeShortcutMonitor.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <gtest/gtest.h>
#include <memory>

namespace zv::test {
namespace {

// What of a label's text is cut: nothing when it fits, else whether it ends in
// "…" with the whole text in its tooltip. The text is measured against the
// rectangle it is drawn in.
::testing::AssertionResult readsWhole(const QLabel* label, const QString& whole) {
    const int room = label->contentsRect().width();
    const int drawn = label->fontMetrics().horizontalAdvance(label->text());
    if (drawn > room)
        return ::testing::AssertionFailure()
               << "\"" << label->text().toStdString() << "\" is " << drawn << " wide in " << room;
    if (label->text() == whole)
        return ::testing::AssertionSuccess();
    if (!label->text().endsWith(QStringLiteral("…")) || label->toolTip() != whole)
        return ::testing::AssertionFailure()
               << "\"" << whole.toStdString() << "\" shows as \"" << label->text().toStdString()
               << "\" with the tooltip \"" << label->toolTip().toStdString() << "\"";
    return ::testing::AssertionSuccess();
}

// A panel row's switch, named as the catalogue names it.
class NamedSwitch final : public SwitchItem {
public:
    explicit NamedSwitch(QString name) : name_(std::move(name)) {}
    QString identifier() const override { return QStringLiteral("NamedSwitch"); }
    QString title() const override { return name_; }
    std::optional<QString> onImageName() const override { return QStringLiteral("darkModeOn"); }
    std::optional<QString> offImageName() const override { return QStringLiteral("darkModeOff"); }
    StateValue currentState() override { return StateValue::off; }
    void operate(StateValue, std::function<void()> completion) override {
        if (completion)
            completion();
    }

private:
    QString name_;
};

class DelegateForPages final : public WelcomePageControllerDelegate {
public:
    QWidget* viewControllerForIdentifier(WelcomePageController&, const QString& identifier) override {
        return makeWelcomePage(identifier);
    }
    QStringList pageIdentifiers() override { return welcomePageIdentifiers(); }
    void welcomeWindowWillClose(WelcomePageController&) override {}
};

// The real catalogue in a store of its own, its names in German.
class GermanWindows : public ::testing::Test {
protected:
    GermanWindows() {
        // The scale the run was asked for is the one drawn at.
        EXPECT_EQ(qApp->devicePixelRatio(), qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble());
        env.localization().setCurrentLanguage(QStringLiteral("de"));
        registerSystemSwitches(registry);
        registerDisplaySwitches(registry);
        env.env().provide<GlobalShortcutMonitor>(&shortcuts);
        stack = std::make_unique<DataStack>(registry, env.tempPath(QStringLiteral("data/ZelVarnis.sqlite")));
        std::optional<QString> error = QStringLiteral("not loaded");
        stack->loadPersistentStores([&](const std::optional<QString>& e) { error = e; });
        EXPECT_FALSE(error) << error->toStdString();
    }
    ~GermanWindows() override { env.env().provide<GlobalShortcutMonitor>(nullptr); }

    std::vector<SwitchDescriptor> rows() const {
        std::vector<SwitchDescriptor> result;
        for (const auto& object :
             stack->viewContext()->fetch(SwitchDescriptor::fetchRequest()).value_or(std::vector<ManagedObjectPtr>{}))
            result.emplace_back(object);
        return result;
    }
    QStringList names() const {
        QStringList all;
        for (const SwitchDescriptor& row : rows())
            all << row.switchName().value_or(QString());
        return all;
    }

    // The image a view shows, against the SVG drawn by itself at the size the
    // view shows it at, at the screen's pixel ratio.
    static void expectDrawnForItsSize(SvgImageView* view) {
        SCOPED_TRACE(view->imageName().toStdString());
        const qreal ratio = view->devicePixelRatioF();
        const QImage shown = view->renderedImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const auto path = LayerImage::pathNamed(view->imageName());
        ASSERT_TRUE(path);
        QSvgRenderer svg(*path);
        const QSizeF fitted = svg.defaultSize().toSizeF().scaled(QSizeF(view->size()), Qt::KeepAspectRatio) * ratio;
        QImage reference(fitted.toSize(), QImage::Format_ARGB32_Premultiplied);
        reference.fill(Qt::transparent);
        QPainter painter(&reference);
        svg.render(&painter);
        painter.end();
        ASSERT_EQ(shown.size(), reference.size()) << "a picture of another size is scaled on screen";
        EXPECT_EQ(shown.devicePixelRatio(), ratio);
        int differing = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (std::abs(qAlpha(shown.pixel(x, y)) - qAlpha(reference.pixel(x, y))) > 8)
                    ++differing;
        EXPECT_LE(differing, shown.width() * shown.height() / 100) << "pixels not as the SVG draws them";
    }

    TestEnvironment env;
    SwitchRegistry registry;
    FakeShortcutMonitor shortcuts;
    std::unique_ptr<DataStack> stack;
};

TEST_F(GermanWindows, EveryPanelTitleFitsOrEndsInAnEllipsis) {
    ASSERT_GE(names().size(), 20);
    for (const QString& name : names()) {
        NamedSwitch item(name);
        SwitchCell cell;
        cell.setSwitchItem(&item);
        cell.show();
        QApplication::processEvents();
        EXPECT_TRUE(readsWhole(cell.titleTextField, name));
    }
}

TEST_F(GermanWindows, CustomizeGrowsToTheLongestNameAndShortcutsCutNoneMidLetter) {
    SettingsViewRegistry settings;
    CustomizeViewController customize(env.env(), *stack, registry, settings);
    customize.show();
    QApplication::processEvents();
    ASSERT_EQ(customize.tableView->count(), int(rows().size()));
    for (int row = 0; row < customize.tableView->count(); ++row) {
        auto* cell = qobject_cast<SwitchItemCell*>(customize.tableView->itemWidget(customize.tableView->item(row)));
        ASSERT_TRUE(cell);
        const QString name = cell->titleTextField->fullText();
        EXPECT_TRUE(readsWhole(cell->titleTextField, name));
        EXPECT_EQ(cell->titleTextField->text().toStdString(), name.toStdString()) << "the list did not widen for it";
        expectDrawnForItsSize(cell->switchImageView);
    }
    EXPECT_EQ(customize.width() - customize.tableView->width(),
              CustomizeViewController::kWidth - CustomizeViewController::kListWidth)
        << "the settings beside the list lost room";

    ShortcutsViewController shortcutsPane(env.env(), *stack);
    shortcutsPane.show();
    QApplication::processEvents();
    for (int row = 0; row < shortcutsPane.tableView->count(); ++row) {
        ShortcutsItemCell* cell = shortcutsPane.cellAt(row);
        EXPECT_TRUE(readsWhole(cell->titleTextField, cell->titleTextField->fullText()));
        expectDrawnForItsSize(cell->switchImageView);
    }
}

TEST_F(GermanWindows, NewSwitchesAreListedWholeWithSharpIcons) {
    QStringList classes;
    for (const SwitchDescriptor& row : rows())
        classes << row.switchClassName().value_or(QString());
    NewTogglesView view(*stack->viewContext(), classes, {});
    view.show();
    QApplication::processEvents();
    ASSERT_EQ(view.rows().size(), rows().size());
    for (const auto& row : view.rows()) {
        auto* name = row.view->findChildren<QLabel*>().last();
        EXPECT_TRUE(readsWhole(name, name->text()));
        for (SvgImageView* icon : row.view->findChildren<SvgImageView*>())
            expectDrawnForItsSize(icon);
    }
}

// Every page of the welcome window in both languages: its pictures drawn for
// their size, and the dots clear of the buttons beside them.
TEST_F(GermanWindows, WelcomePagesAreSharpAndTheirDotsClearOfTheButtons) {
    DelegateForPages delegate;
    WelcomeKit::delegate = &delegate;
    WelcomeKit::pageSize = QSize(400, 371);
    for (const char* language : {"de", "en"}) {
        env.localization().setCurrentLanguage(QString::fromLatin1(language));
        WelcomePageController pages;
        pages.show();
        for (int page = 0; page < int(pages.pages.size()); ++page) {
            SCOPED_TRACE(std::string(language) + " page " + std::to_string(page));
            if (page > 0)
                pages.onNext();
            QApplication::processEvents();
            ASSERT_TRUE(pages.selectedPage());
            const auto pictures = pages.selectedPage()->findChildren<SvgImageView*>();
            EXPECT_FALSE(pictures.isEmpty());
            for (SvgImageView* picture : pictures)
                expectDrawnForItsSize(picture);
            const QPoint dotsAt = pages.pageControl->pos();
            for (const Layer* dot : pages.pageControl->dotLayers()) {
                const QRect drawn = dot->frame().toAlignedRect().translated(dotsAt);
                for (const FlatButton* button : pages.findChildren<FlatButton*>()) {
                    if (!button->isVisibleTo(&pages))
                        continue;
                    EXPECT_FALSE(drawn.intersects(button->geometry().adjusted(-8, 0, 8, 0)))
                        << "a dot at " << drawn.x() << " runs into the button from " << button->geometry().x() << " to "
                        << button->geometry().right();
                }
            }
        }
    }
    WelcomeKit::delegate = nullptr;
}

} // namespace
} // namespace zv::test

namespace zv::test {
namespace {

// Every German text says "du", as the product does, and names the panel with
// one word.
TEST(GermanTables, OneRegisterAndOneWordForThePanel) {
    const QDir folder(QDir(QString::fromUtf8(ZV_BUNDLE_DIR)).filePath(QStringLiteral("Resources/locales/de")));
    const QStringList files = folder.entryList({QStringLiteral("*.json")}, QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    // The polite forms, which a sentence that says "du" never has in its middle.
    const QRegularExpression formal(QStringLiteral("(?<=[a-zäöüß,] )(Sie|Ihr|Ihre|Ihren|Ihrem|Ihrer|Ihnen)\\b"));
    for (const QString& name : files) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        const auto found = formal.match(text);
        EXPECT_FALSE(found.hasMatch()) << name.toStdString() << ": " << found.captured().toStdString() << " in \""
                                       << text.mid(std::max(0, int(found.capturedStart()) - 60), 120).toStdString()
                                       << "\"";
        EXPECT_FALSE(text.contains(QStringLiteral("Bedienfeld"))) << name.toStdString()
                                                                  << " calls the panel "
                                                                     "\"Bedienfeld\", the rest \"Panel\"";
    }
}

} // namespace
} // namespace zv::test
