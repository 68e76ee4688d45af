#pragma once

#include <QString>

namespace zv {

// Starts a program when the user logs in. The program is registered under an
// identifier; enabling an item that is on, or disabling one that is off, is
// not an error.
class LoginItems {
public:
    virtual ~LoginItems() = default;
    // False when the change could not be made, with the reason in *error
    // when one is given.
    virtual bool setEnabled(const QString& identifier, bool enabled, QString* error = nullptr) = 0;
};

} // namespace zv
