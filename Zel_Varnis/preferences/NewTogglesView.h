#pragma once

#include "platform/store/ManagedObject.h"

#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace zv {

class FetchedResultsController;
class ObjectContext;
class ZVSwitchButton;

// The switches an update added, newest choice last: each row shows one with a
// toggle for whether the panel shows it. The list follows the store live.
class NewTogglesView : public QWidget {
    Q_OBJECT
public:
    // The class names are taken as they are now; `close` runs for "done" with
    // the value a row's toggle was last set to.
    NewTogglesView(ObjectContext& context, const QStringList& newSwitchNames,
                   std::function<void(bool enabledNewToggles)> close, QWidget* parent = nullptr);
    ~NewTogglesView() override;

    // The least the window is; it grows for a name that needs more.
    static constexpr QSize kMinimumSize{340, 278};

    bool enabledNewToggles = false;

    // The rows in the order shown, each with its stored object.
    struct Row {
        ManagedObjectPtr object;
        QWidget* view = nullptr;
        ZVSwitchButton* toggle = nullptr;
    };
    const std::vector<Row>& rows() const { return rows_; }
    QWidget* doneButton() const { return done_; }

    void setRowEnabled(const ManagedObjectPtr& object, bool enabled);
    void close();
    void updateLocale();

private:
    void reloadRows();

    ObjectContext& context_;
    std::unique_ptr<FetchedResultsController> switchDescriptors_;
    std::function<void(bool)> close_;
    std::vector<Row> rows_;
    QVBoxLayout* list_ = nullptr;
    QLabel* description_ = nullptr;
    QWidget* done_ = nullptr;
};

} // namespace zv
