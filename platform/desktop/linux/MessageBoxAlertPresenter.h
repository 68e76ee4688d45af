#pragma once

#include "platform/desktop/AlertPresenter.h"

namespace zv {

// Alerts as QMessageBox dialogs, light or dark with the colour scheme.
class MessageBoxAlertPresenter final : public AlertPresenter {
public:
    int runModal(const Alert& alert) override;
};

} // namespace zv
