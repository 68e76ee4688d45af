#include "Zel_Varnis/preferences/NewTogglesWindowController.h"

#include "Zel_Varnis/panel/PanelAppearance.h"
#include "Zel_Varnis/preferences/KeyboardFocusMark.h"
#include "Zel_Varnis/preferences/NewTogglesView.h"
#include "platform/Environment.h"
#include "platform/services/Localization.h"

#include <QKeyEvent>
#include <QVBoxLayout>

namespace zv {

NewTogglesWindowController::NewTogglesWindowController(ObjectContext& context, const QStringList& newSwitchNames,
                                                       std::function<void(bool)> done)
    : QWidget(nullptr, Qt::Window) {
    // Light or dark with the appearance, as the toggles in it are.
    followPanelPalette(this);
    KeyboardFocusMark::install();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new NewTogglesView(context, newSwitchNames, std::move(done), this);
    layout->addWidget(view_);
    updateLocale();
}

void NewTogglesWindowController::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void NewTogglesWindowController::updateLocale() {
    setWindowTitle(Environment::current().localization->localized(QStringLiteral("new-toggles-view.title")));
}

} // namespace zv
