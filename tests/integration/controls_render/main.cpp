// Draws each control of the panel in its states, in the light and the dark
// appearance, into one picture per appearance.

#include "Zel_Varnis/panel/CellOrnaments/AnimatedImageView.h"
#include "Zel_Varnis/panel/CellOrnaments/CustomizeArrowButton.h"
#include "Zel_Varnis/panel/CellOrnaments/CustomizeButton.h"
#include "Zel_Varnis/panel/FlatButton/FlatButton.h"
#include "Zel_Varnis/panel/HUD/HUD.h"
#include "Zel_Varnis/panel/HUD/HUDWindow.h"
#include "Zel_Varnis/panel/ZVSwitchButton/ZVSwitchButton.h"
#include "platform/desktop/Appearance.h"
#include "platform/desktop/ColorAssets.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/layers/Layer.h"
#include "platform/layers/LayerImage.h"
#include "tests/support/Legibility.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cstdio>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Each snapshot is drawn at three device pixels per logical pixel, so a 40 by 24 toggle becomes a
// 120 by 72 image whose device-independent size is still 40 by 24; the sheet layout and the
// desktop border both work in those logical units.
constexpr double kScale = 3.0;

// One captioned picture in a sheet row; the image keeps its device pixel ratio, and compose relies
// on that to place it at its logical size.
struct Tile {
    QString caption;
    QImage image;
};

QImage snapshot(QWidget& widget) {
    QImage image((QSizeF(widget.size()) * kScale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kScale);
    // A new QImage holds undefined pixels, so clearing it to transparent keeps parts the widget
    // leaves unpainted see-through for the plate drawn under it, and out of the contrast check.
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// What does not show in a tile: each control must stand out from the plate
// it is drawn on, a text by more than a mark.
QStringList& unseen() {
    // A function-local static gathers failures from both appearances, so main can print them all
    // and pick the exit code after both sheets are written.
    static QStringList failures;
    return failures;
}

// Gathers the tiles of one appearance in rows, kept in the order they were added, and lays them
// out into one image whose background follows dark_.
class Sheet {
public:
    explicit Sheet(bool dark) : dark_(dark) {}
    // Adds the tile once its strongest contrast with its plate reaches the minimum.
    void add(const QString& row, const QString& caption, const QImage& image, int minimumContrast) {
        // The contrast is measured over the whole tile, plate included; a low value is only
        // recorded, and the tile is still added so the sheet shows the faulty state.
        const int contrast = zv::test::textContrast(image, image.rect());
        if (contrast < minimumContrast)
            unseen() << QStringLiteral("%1, %2 (%3): contrast %4, at least %5")
                            .arg(row, caption, dark_ ? "dark" : "light")
                            .arg(contrast)
                            .arg(minimumContrast);
        add(row, caption, image);
    }
    void add(const QString& row, const QString& caption, const QImage& image) {
        // Only the last row's name is compared, so a tile opens a new row whenever its row name
        // differs from the one before; going back to an earlier name later would start a second
        // row with the same label.
        if (rows_.empty() || rows_.back().first != row)
            rows_.push_back({row, {}});
        rows_.back().second.push_back({caption, image});
    }
    // A column is as wide as the larger of the tile's logical width and its caption plus 8 pixels;
    // for example, a 40 wide toggle under a caption 70 pixels wide gets a column of 78.
    static int columnWidth(const Tile& tile) {
        const QFontMetrics metrics{QFont()};
        return std::max(int(tile.image.deviceIndependentSize().width()), metrics.horizontalAdvance(tile.caption) + 8);
    }
    QImage compose() const {
        // Logical pixels throughout: a row with columns of 78 and 130 is 24 + 170 + (78 + 20) +
        // (130 + 20) + 24 = 466 wide, and each row adds its tallest tile plus 22 + 20 to the
        // height.
        const int margin = 24, labelWidth = 170, gap = 20, captionHeight = 22;
        int width = 0, height = margin;
        // The first pass only measures: width ends as the widest row plus the right margin, and
        // height as the top margin plus the sum of the row heights.
        for (const auto& [name, tiles] : rows_) {
            int rowWidth = margin + labelWidth, rowHeight = 0;
            for (const auto& tile : tiles) {
                rowWidth += columnWidth(tile) + gap;
                rowHeight = std::max(rowHeight, int(tile.image.deviceIndependentSize().height()));
            }
            width = std::max(width, rowWidth + margin);
            height += rowHeight + captionHeight + gap;
        }
        // The sheet uses two device pixels per logical pixel, independent of kScale; drawImage
        // with a logical target rectangle scales each three-times tile down to fit.
        QImage sheet(QSize(width, height) * 2, QImage::Format_ARGB32_Premultiplied);
        sheet.setDevicePixelRatio(2);
        sheet.fill(dark_ ? QColor(40, 40, 42) : QColor(236, 236, 238));
        QPainter painter(&sheet);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(dark_ ? QColor(230, 230, 230) : QColor(30, 30, 30));
        int y = margin;
        for (const auto& [name, tiles] : rows_) {
            // The row height is measured again here so that labels and tiles are centred on the
            // same height the first pass used to size the image.
            int rowHeight = 0;
            for (const auto& tile : tiles)
                rowHeight = std::max(rowHeight, int(tile.image.deviceIndependentSize().height()));
            painter.drawText(QRect(margin, y, labelWidth, rowHeight), Qt::AlignVCenter | Qt::AlignLeft, name);
            int x = margin + labelWidth;
            for (const auto& tile : tiles) {
                const QSizeF size = tile.image.deviceIndependentSize();
                const int column = columnWidth(tile);
                // Each tile is centred both in its column and in the row's height; its caption
                // starts 4 pixels below the row's tallest tile, not below the tile itself.
                painter.drawImage(
                    QRectF(QPointF(x + (column - size.width()) / 2, y + (rowHeight - size.height()) / 2), size),
                    tile.image);
                painter.drawText(QRect(x, y + rowHeight + 4, column, captionHeight), Qt::AlignHCenter | Qt::AlignTop,
                                 tile.caption);
                x += column + gap;
            }
            y += rowHeight + captionHeight + gap;
        }
        return sheet;
    }

private:
    bool dark_;
    std::vector<std::pair<QString, std::vector<Tile>>> rows_;
};

// A window as it shows over the desktop, with its opacity.
QImage onDesktop(QWidget& window) {
    const QImage content = snapshot(window);
    // 24 logical pixels times kScale adds 72 device pixels in each direction; drawing the content
    // at logical (12, 12) leaves an even 12 pixel border of the blue-grey backdrop.
    QImage desktop(content.size() + QSize(24, 24) * int(kScale), QImage::Format_ARGB32_Premultiplied);
    desktop.setDevicePixelRatio(kScale);
    desktop.fill(QColor(96, 120, 150));
    QPainter painter(&desktop);
    // The window's opacity scales all of its pixels as they are laid over the backdrop, so a
    // fading window blends with the desktop colour rather than turning transparent.
    painter.setOpacity(window.windowOpacity());
    painter.drawImage(QPointF(12, 12), content);
    return desktop;
}

// Paints a widget on a plate of the panel's colour so that translucent
// controls show as they would in a row.
QImage onPanel(QWidget& widget, bool dark) {
    const QImage control = snapshot(widget);
    QImage plate(control.size(), QImage::Format_ARGB32_Premultiplied);
    plate.setDevicePixelRatio(kScale);
    plate.fill(dark ? QColor(50, 50, 52) : QColor(246, 246, 246));
    // The temporary QPainter is destroyed at the end of this statement, which ends its painting
    // before the plate is returned.
    QPainter(&plate).drawImage(QPointF(0, 0), control);
    return plate;
}

// Both appearances share one environment and its clock; each control lives in its own block and is
// destroyed before the next one is built, and time moves only through env.advance, so every
// snapshot catches an animation at a fixed moment.
void renderAppearance(zv::test::TestEnvironment& env, bool dark, const QString& folder) {
    // The appearance preference is set before any control is built, so each control made in this
    // call is created under the appearance being drawn.
    env.preferences().globalDomain()->setValue(QStringLiteral("AppleInterfaceStyle"),
                                               dark ? QStringLiteral("Dark") : QStringLiteral("Light"));
    Sheet sheet(dark);

    {
        zv::ZVSwitchButton toggle;
        // The row gives the light off fill a grey, so that the white ring shows.
        toggle.offStateLightBackgroundColor = zv::ColorAssets::white(0.0, 0.12);
        toggle.resize(40, 24);
        toggle.show();
        toggle.awakeFromNib();
        sheet.add(QStringLiteral("Toggle"), QStringLiteral("off"), onPanel(toggle, dark), 25);
        toggle.setOn(true);
        // 120 ms after setOn the toggle is caught part way; a further 500 ms lets it settle before
        // the on tile. The disabled tile is taken with no time passing.
        env.advance(120ms);
        sheet.add(QStringLiteral("Toggle"), QStringLiteral("turning on"), onPanel(toggle, dark), 25);
        env.advance(500ms);
        sheet.add(QStringLiteral("Toggle"), QStringLiteral("on"), onPanel(toggle, dark), 25);
        toggle.setEnabled(false);
        sheet.add(QStringLiteral("Toggle"), QStringLiteral("on, disabled"), onPanel(toggle, dark), 25);
        toggle.setEnabled(true);
        toggle.setOn(false);
        env.advance(150ms);
        sheet.add(QStringLiteral("Toggle"), QStringLiteral("turning off"), onPanel(toggle, dark), 25);
    }
    {
        zv::FlatButton button;
        button.resize(120, 32);
        button.show();
        button.setMomentary(false);
        button.setCornerRadius(8);
        button.setBorderWidth(1);
        button.setBorderColor(dark ? QColor(255, 255, 255, 60) : QColor(0, 0, 0, 40));
        button.setButtonColor(dark ? QColor(255, 255, 255, 25) : QColor(255, 255, 255));
        button.setActiveButtonColor(zv::Appearance::current().accentColor());
        button.setTextColor(dark ? QColor(Qt::white) : QColor(30, 30, 30));
        button.setActiveTextColor(Qt::white);
        button.setIconColor(dark ? QColor(220, 220, 220) : QColor(90, 90, 90));
        button.setActiveIconColor(Qt::white);
        button.setTitle(QStringLiteral("Start"));
        button.setupImage(*zv::LayerImage::named(QStringLiteral("checkmark")), std::nullopt, true);
        button.setImagePosition(zv::FlatButton::ImagePosition::imageLeft);
        // 200 ms before each snapshot lets the button's change of state play out first.
        env.advance(200ms);
        sheet.add(QStringLiteral("Flat button"), QStringLiteral("off"), onPanel(button, dark), 100);
        button.setOn(true);
        env.advance(200ms);
        sheet.add(QStringLiteral("Flat button"), QStringLiteral("on"), onPanel(button, dark), 100);
        button.setOn(false);
        button.setImagePosition(zv::FlatButton::ImagePosition::imageRight);
        env.advance(200ms);
        sheet.add(QStringLiteral("Flat button"), QStringLiteral("image right"), onPanel(button, dark), 100);
    }
    {
        zv::CustomizeButton button;
        button.resize(110, 28);
        button.show();
        button.awakeFromNib();
        button.setTitle(QStringLiteral("Customize"));
        zv::Layer* dot = button.redPointImageLayer();
        const QRectF title = button.titleLayer()->frame();
        // The 6 by 6 dot is placed at the title's top right corner, so the new-switches mark shows
        // beside the text.
        dot->setFrame(QRectF(title.right(), title.top(), 6, 6));
        env.advance(200ms);
        sheet.add(QStringLiteral("Customize button"), QStringLiteral("off, new switches"), onPanel(button, dark), 100);
        button.setOn(true);
        env.advance(200ms);
        sheet.add(QStringLiteral("Customize button"), QStringLiteral("pressed"), onPanel(button, dark), 100);
    }
    {
        zv::CustomizeArrowButton arrow;
        arrow.resize(24, 24);
        arrow.show();
        arrow.show(true, true);
        env.advance(130ms);
        // The tiles taken mid-animation carry no minimum contrast, because a half-faded or moving
        // control is not held to it; only settled states are checked.
        sheet.add(QStringLiteral("Row arrow"), QStringLiteral("appearing"), onPanel(arrow, dark));
        env.advance(400ms);
        sheet.add(QStringLiteral("Row arrow"), QStringLiteral("shown"), onPanel(arrow, dark), 25);
        arrow.toggleExpanded();
        env.advance(100ms);
        sheet.add(QStringLiteral("Row arrow"), QStringLiteral("opening"), onPanel(arrow, dark));
        env.advance(300ms);
        sheet.add(QStringLiteral("Row arrow"), QStringLiteral("open"), onPanel(arrow, dark), 25);
    }
    {
        zv::AnimatedImageView icon;
        icon.resize(32, 32);
        icon.show();
        icon.offImage =
            zv::LayerImage::named(dark ? QStringLiteral("highlightCheckmark") : QStringLiteral("checkmark"));
        icon.onImage = zv::LayerImage::named(QStringLiteral("redPoint"));
        icon.setImage(*icon.offImage);
        sheet.add(QStringLiteral("Switch icon"), QStringLiteral("off"), onPanel(icon, dark), 25);
        // The state is set directly and the change animated by hand; snapshots follow at 60, 260
        // and 560 ms after the start.
        icon.state = zv::StateValue::on;
        icon.animateStateChange();
        env.advance(60ms);
        sheet.add(QStringLiteral("Switch icon"), QStringLiteral("shrinking"), onPanel(icon, dark));
        env.advance(200ms);
        sheet.add(QStringLiteral("Switch icon"), QStringLiteral("springing"), onPanel(icon, dark));
        env.advance(300ms);
        sheet.add(QStringLiteral("Switch icon"), QStringLiteral("on"), onPanel(icon, dark), 25);
    }
    {
        auto* message = new QWidget;
        auto* layout = new QVBoxLayout(message);
        layout->setContentsMargins(20, 12, 20, 12);
        auto* title = new QLabel(QStringLiteral("Keep Awake"));
        auto* detail = new QLabel(QStringLiteral("On"));
        // Both labels get the same text colour for the appearance, set through their palettes; the
        // title is then made a bold 15 pixel font.
        for (QLabel* label : {title, detail}) {
            label->setAlignment(Qt::AlignCenter);
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, dark ? QColor(Qt::white) : QColor(20, 20, 20));
            label->setPalette(palette);
        }
        QFont bold = title->font();
        bold.setPixelSize(15);
        bold.setBold(true);
        title->setFont(bold);
        layout->addWidget(title);
        layout->addWidget(detail);
        zv::HUD::show(message, {5, zv::HUDPosition::bottomRight, 1.5, true});
        // The heads-up window is captured over the backdrop so its own opacity counts; after 1600
        // ms the second capture has no minimum contrast, since the window is fading.
        sheet.add(QStringLiteral("Heads-up window"), QStringLiteral("shown"), onDesktop(*zv::HUD::sharedWindow()), 100);
        env.advance(1600ms);
        sheet.add(QStringLiteral("Heads-up window"), QStringLiteral("fading"), onDesktop(*zv::HUD::sharedWindow()));
        // The shared window is reset so that the next appearance starts without the window left by
        // this one.
        zv::HUD::resetForTesting();
    }

    const QString path =
        QDir(folder).filePath(dark ? QStringLiteral("controls-dark.png") : QStringLiteral("controls-light.png"));
    // A sheet that cannot be saved counts as a failure, so main returns 1 even when every contrast
    // passed.
    if (!sheet.compose().save(path))
        unseen() << QStringLiteral("Cannot write %1").arg(path);
    std::printf("%s\n", qPrintable(path));
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The output folder is the first argument, or the current directory without one; mkpath also
    // creates any missing parent folders.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(folder);
    zv::test::TestEnvironment env;
    // Light is drawn first, then dark, with the same environment, so the dark pass starts at the
    // time the light pass reached.
    renderAppearance(env, false, folder);
    renderAppearance(env, true, folder);
    for (const QString& failure : unseen())
        std::fprintf(stderr, "%s\n", qPrintable(failure));
    // The process exits with 1 if any tile fell short of its contrast or a sheet could not be
    // written.
    return unseen().isEmpty() ? 0 : 1;
}
