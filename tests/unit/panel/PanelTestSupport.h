#pragma once

#include "Zel_Varnis/core/SwitchItem.h"
#include "Zel_Varnis/core/SwitchRegistry.h"
#include "Zel_Varnis/panel/DropDownView.h"
#include "Zel_Varnis/panel/DropDownViewDataSource.h"
#include "Zel_Varnis/panel/DropDownViewDelegate.h"
#include "Zel_Varnis/panel/DropDownViewItem.h"
#include "Zel_Varnis/panel/ItemIdentifiable/ItemIdentifiable.h"
#include "Zel_Varnis/panel/PanelResources.h"
#include "Zel_Varnis/panel/SwitchPanelStore.h"
#include "platform/desktop/AlertPresenter.h"
#include "platform/desktop/StatusItem.h"
#include "tests/support/FakeShortcutMonitor.h"
#include "tests/support/TestEnvironment.h"

#include <utility>
#include <QWidget>
#include <functional>
#include <map>
#include <vector>

namespace zv::test {

// The store as the panel sees it, in memory.
class FakePanelStore final : public SwitchPanelStore {
public:
    QList<SwitchRow> fetchEnabledRows() override {
        ++fetchCount;
        return rows;
    }
    Cancellable observeEnabledRows(std::function<void()> onChange) override {
        const int id = nextObserver_++;
        observers_[id] = std::move(onChange);
        return Cancellable([this, id] { observers_.erase(id); });
    }
    std::optional<int> expandedSection() const override { return expanded; }
    void setExpandedSection(std::optional<int> section) override { expanded = section; }
    QStringList newSwitchNames() const override { return added; }
    bool isFirstInitial() const override { return firstInitial; }

    // The store's rows changed.
    void change(QList<SwitchRow> newRows) {
        rows = std::move(newRows);
        auto copy = observers_;
        for (auto& [id, observer] : copy)
            observer();
    }

    QList<SwitchRow> rows;
    std::optional<int> expanded;
    QStringList added;
    bool firstInitial = false;
    int fetchCount = 0;

private:
    std::map<int, std::function<void()>> observers_;
    int nextObserver_ = 1;
};

// What every test switch reports, set per class before the panel makes it.
struct TestSwitchConfig {
    QString title = QStringLiteral("Test Switch");
    StateValue systemState = StateValue::off;
    bool enabled = true;
    std::optional<StatusInfo> status;
    QList<int> rowsPerSection;                // the option list; empty for none
    QList<int> radioSections;                 // sections that behave like radio buttons
    std::optional<double> reportedListHeight; // a list height other than the shared one
    bool refusesOn = false;                   // a turn-on leaves it off, as a switch that may not act
};

// A switch whose answers come from its class's config; it records what it was asked.
class TestSwitch : public SwitchItem, public DropDownViewDataSource, public DropDownViewDelegate {
public:
    static inline std::map<QString, TestSwitchConfig> configs;
    static inline int currentStateReads = 0;
    static inline std::vector<std::pair<QString, StateValue>> operations;
    static inline std::vector<std::pair<QString, IndexPath>> selections;
    static inline std::vector<std::pair<QString, IndexPath>> deselections;

    explicit TestSwitch(QString name = QStringLiteral("TestSwitch")) : name_(std::move(name)) {}
    static void reset() {
        configs.clear();
        currentStateReads = 0;
        operations.clear();
        selections.clear();
        deselections.clear();
    }
    TestSwitchConfig& config() const { return configs[name_]; }

    QString identifier() const override { return name_; }
    QString title() const override { return config().title; }
    std::optional<StatusInfo> statusInfo() const override { return config().status; }
    StateValue currentState() override {
        ++currentStateReads;
        return config().systemState;
    }
    bool isEnabled() const override { return config().enabled; }
    std::optional<QString> onImageName() const override { return QStringLiteral("darkModeOn"); }
    std::optional<QString> offImageName() const override { return QStringLiteral("darkModeOff"); }
    double dropDownHeight() const override {
        if (config().reportedListHeight)
            return *config().reportedListHeight;
        return DropDownView::contentHeight(config().rowsPerSection);
    }
    void operate(StateValue requested, std::function<void()> completion) override {
        operations.push_back({name_, requested});
        if (config().refusesOn && requested == StateValue::on) {
            setState(StateValue::off);
            requested = StateValue::off;
        }
        config().systemState = requested;
        if (completion)
            completion();
    }

    int numberOfSections() override { return static_cast<int>(config().rowsPerSection.size()); }
    int numberOfItems(DropDownView*, int section) override { return config().rowsPerSection.value(section); }
    DropDownViewItem* item(DropDownView*, IndexPath indexPath) override {
        auto* row = ItemIdentifiable::instantiate<DropDownViewItem>(this);
        row->setTitle(QStringLiteral("%1.%2").arg(indexPath.section).arg(indexPath.item));
        row->setSelectedShowingCheck(indexPath.item == 0 && config().radioSections.contains(indexPath.section));
        return row;
    }
    bool shouldBehaviorLikeRadioAt(DropDownView&, int section) override {
        return config().radioSections.contains(section);
    }
    void didSelectItemAt(DropDownView&, IndexPath indexPath) override { selections.push_back({name_, indexPath}); }
    void didDeselectItemAt(DropDownView&, IndexPath indexPath) override { deselections.push_back({name_, indexPath}); }

private:
    QString name_;
};

// The registry makes switches by class: one class per test switch name.
template <int N> class NumberedSwitch final : public TestSwitch {
public:
    NumberedSwitch() : TestSwitch(name()) {}
    static QString name() { return QStringLiteral("Switch%1").arg(N); }
};

// Alerts answered by a chosen button, recorded.
class FakeAlerts final : public AlertPresenter {
public:
    int runModal(const Alert& alert) override {
        if (onShow)
            onShow(alert);
        shown.push_back(alert);
        if (!responses.empty()) {
            const int response = responses.front();
            responses.erase(responses.begin());
            return response;
        }
        return kFirstButtonReturn;
    }
    std::vector<Alert> shown;
    std::vector<int> responses;
    std::function<void(const Alert&)> onShow;
};

// A status item whose menu opens and closes when the test says.
class FakeStatusItem final : public StatusItem {
public:
    bool hasButton() const override { return button; }
    void setImage(const QIcon& image, const QString& name) override {
        icon = image;
        imageName_ = name;
    }
    QString imageName() const override { return imageName_; }
    void setHighlighted(bool value) override { highlighted = value; }
    bool isHighlighted() const override { return highlighted; }
    std::optional<QRect> buttonFrame() const override {
        if (!button)
            return std::nullopt;
        return frame;
    }
    void setMenuView(QWidget* view) override { view_ = view; }
    QWidget* menuView() const override { return view_; }
    void setMenuDelegate(StatusMenuDelegate* d) override { delegate = d; }
    void popUpMenu(QPoint offset) override {
        if (onPopUp)
            onPopUp();
        popUpOffsets.push_back(offset);
        open();
    }
    void cancelTracking() override {
        ++cancelCount;
        close();
    }
    bool isMenuOpen() const override { return open_; }
    void whenIconShown(std::function<void()> done) override {
        if (holdIconPaint)
            waitingForIconPaint.push_back(std::move(done));
        else
            done();
    }
    // The tray paints the held icon.
    void paintIcon() {
        holdIconPaint = false;
        for (auto& done : std::exchange(waitingForIconPaint, {}))
            done();
    }

    void open() {
        if (open_)
            return;
        open_ = true;
        if (delegate)
            delegate->menuWillOpen();
    }
    void close() {
        if (!open_)
            return;
        open_ = false;
        if (delegate)
            delegate->menuDidClose();
    }

    bool button = true;
    QRect frame{1200, 0, 24, 22};
    bool highlighted = false;
    StatusMenuDelegate* delegate = nullptr;
    std::vector<QPoint> popUpOffsets;
    std::function<void()> onPopUp;
    int cancelCount = 0;
    QIcon icon;
    bool holdIconPaint = false;
    std::vector<std::function<void()>> waitingForIconPaint;

private:
    QString imageName_;
    QPointer<QWidget> view_;
    bool open_ = false;
};

class FakeStatusItemHost final : public StatusItemHost {
public:
    std::unique_ptr<StatusItem> makeStatusItem() override {
        auto item = std::make_unique<FakeStatusItem>();
        item->button = withButton;
        item->holdIconPaint = holdIconPaint;
        last = item.get();
        ++made;
        return item;
    }
    FakeStatusItem* last = nullptr;
    int made = 0;
    bool withButton = true;
    bool holdIconPaint = false;
};

// The test environment with the panel's store and test switches registered.
struct PanelEnvironment {
    TestEnvironment env;
    FakePanelStore store;
    FakeShortcutMonitor shortcuts;

    PanelEnvironment() {
        registerPanelResources();
        env.env().provide<SwitchPanelStore>(&store);
        env.env().provide<GlobalShortcutMonitor>(&shortcuts);
        TestSwitch::reset();
        SwitchRegistry::shared().clear();
    }
    ~PanelEnvironment() {
        env.env().provide<SwitchPanelStore>(nullptr);
        env.env().withdraw<GlobalShortcutMonitor>(&shortcuts);
        SwitchRegistry::shared().clear();
    }
    // Registers Switch0 ... Switch4 with their configs (missing ones get the default).
    void addSwitchClasses(std::map<QString, TestSwitchConfig> configs = {}) {
        for (auto& [name, config] : configs)
            TestSwitch::configs[name] = config;
        SwitchRegistry& registry = SwitchRegistry::shared();
        registry.registerClass<NumberedSwitch<0>>(NumberedSwitch<0>::name());
        registry.registerClass<NumberedSwitch<1>>(NumberedSwitch<1>::name());
        registry.registerClass<NumberedSwitch<2>>(NumberedSwitch<2>::name());
        registry.registerClass<NumberedSwitch<3>>(NumberedSwitch<3>::name());
        registry.registerClass<NumberedSwitch<4>>(NumberedSwitch<4>::name());
    }
    void enable(const QStringList& classNames) {
        QList<SwitchRow> rows;
        for (const auto& name : classNames)
            rows << SwitchRow{name, std::nullopt};
        store.rows = rows;
    }
};

} // namespace zv::test
