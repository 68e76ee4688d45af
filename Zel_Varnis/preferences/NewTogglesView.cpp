#include "Zel_Varnis/preferences/NewTogglesView.h"

#include "Zel_Varnis/core/SwitchDescriptor.h"
#include "Zel_Varnis/panel/ZVSwitchButton/ZVSwitchButton.h"
#include "platform/Environment.h"
#include "platform/desktop/ColorAssets.h"
#include "platform/foundation/Log.h"
#include "platform/layers/SvgImageView.h"
#include "platform/services/Localization.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/store/ObjectContext.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace zv {

namespace {

QFont mediumFont(const QWidget& widget) {
    QFont font = widget.font();
    font.setPixelSize(14);
    font.setWeight(QFont::Medium);
    return font;
}

} // namespace

NewTogglesView::NewTogglesView(ObjectContext& context, const QStringList& newSwitchNames,
                               std::function<void(bool)> close, QWidget* parent)
    : QWidget(parent), context_(context), close_(std::move(close)) {
    setMinimumSize(kMinimumSize);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(18);
    description_ = new QLabel();
    description_->setTextFormat(Qt::PlainText);
    description_->setWordWrap(true);
    description_->setFont(mediumFont(*this));
    // Two lines, always: the rows below keep their place whatever the language.
    description_->setFixedHeight(40);
    stack->addWidget(description_);
    list_ = new QVBoxLayout();
    list_->setSpacing(0);
    stack->addLayout(list_);
    stack->addStretch();
    auto* bottom = new QHBoxLayout();
    bottom->addStretch();
    auto* done = new QPushButton();
    done_ = done;
    bottom->addWidget(done);
    stack->addLayout(bottom);
    connect(done, &QPushButton::clicked, this, &NewTogglesView::close);

    QVariantList names;
    for (const QString& name : newSwitchNames)
        names << name;
    FetchRequest request = SwitchDescriptor::fetchRequest();
    request.predicate = Predicate::in(QString::fromLatin1(SwitchDescriptor::kSwitchClassName), names);
    request.sortDescriptors = {{QString::fromLatin1(SwitchDescriptor::kSwitchName), false}};
    switchDescriptors_ = std::make_unique<FetchedResultsController>(std::move(request), context_);
    QString error;
    if (!switchDescriptors_->performFetch(&error))
        logError(QStringLiteral("The new switches could not be fetched: %1").arg(error));
    QPointer<NewTogglesView> weakSelf(this);
    switchDescriptors_->setDidChangeContent([weakSelf] {
        if (weakSelf)
            weakSelf->reloadRows();
    });
    reloadRows();
    updateLocale();
}

NewTogglesView::~NewTogglesView() = default;

void NewTogglesView::updateLocale() {
    const Localization& texts = *Environment::current().localization;
    description_->setText(texts.localized(QStringLiteral("new-toggles-view.description")));
    static_cast<QPushButton*>(done_)->setText(texts.localized(QStringLiteral("done")));
}

void NewTogglesView::reloadRows() {
    const auto& fetched = switchDescriptors_->fetchedObjects();
    const std::vector<ManagedObjectPtr> objects = fetched ? *fetched : std::vector<ManagedObjectPtr>{};
    // The same rows in the same order: only the toggles follow the store, so a
    // toggle being switched is never rebuilt under the pointer.
    if (objects.size() == rows_.size() && std::equal(objects.begin(), objects.end(), rows_.begin(),
                                                     [](const auto& o, const Row& r) { return o == r.object; })) {
        for (Row& row : rows_) {
            const StateValue state = SwitchDescriptor(row.object).enabled() ? StateValue::on : StateValue::off;
            if (row.toggle->state() != state) {
                row.toggle->setState(state);
                row.toggle->updateLayers(true);
            }
        }
        return;
    }
    for (Row& row : rows_)
        row.view->deleteLater();
    rows_.clear();
    for (const ManagedObjectPtr& object : objects) {
        const SwitchDescriptor descriptor(object);
        auto* view = new QWidget();
        view->setFixedHeight(50);
        auto* row = new QHBoxLayout(view);
        row->setContentsMargins(12, 0, 0, 0);
        auto* icon = new SvgImageView();
        icon->setImageName(descriptor.onImageName().value_or(QStringLiteral("Hello")));
        icon->setFixedSize(24, 24);
        row->addWidget(icon);
        auto* name = new QLabel(descriptor.switchName().value_or(QStringLiteral("Unknown Name")));
        name->setTextFormat(Qt::PlainText);
        name->setFont(mediumFont(*this));
        row->addWidget(name);
        row->addStretch();
        auto* toggle = new ZVSwitchButton();
        toggle->setFixedSize(44, 24);
        toggle->setFocusPolicy(Qt::StrongFocus); // Tab reaches it, Space flips it
        // Off fills that stand out from the window, light and dark, as in the panel.
        toggle->offStateLightBackgroundColor = ColorAssets::white(0.0, 0.12);
        toggle->offStateDarkBackgroundColor = ColorAssets::white(1.0, 0.28);
        toggle->awakeFromNib();
        toggle->setState(descriptor.enabled() ? StateValue::on : StateValue::off);
        toggle->updateLayers(false);
        row->addWidget(toggle);
        QPointer<NewTogglesView> weakSelf(this);
        connect(toggle, &ZVSwitchButton::action, this, [weakSelf, object, toggle] {
            if (weakSelf)
                weakSelf->setRowEnabled(object, toggle->state() == StateValue::on);
        });
        list_->addWidget(view);
        rows_.push_back({object, view, toggle});
    }
    // Wide enough for the longest name of the language: the window grows
    // rather than cut a name.
    setMinimumSize(layout()->minimumSize().expandedTo(kMinimumSize));
}

void NewTogglesView::setRowEnabled(const ManagedObjectPtr& object, bool enabled) {
    SwitchDescriptor(object).setEnabled(enabled);
    // Saved at once so the choice outlives a quit; the panel follows the
    // context's change on its own, so nothing is posted.
    if (const auto error = context_.save())
        logError(QStringLiteral("The new switch's choice could not be saved: %1").arg(*error));
    enabledNewToggles = enabled;
}

void NewTogglesView::close() {
    if (close_)
        close_(enabledNewToggles);
}

} // namespace zv
