#pragma once

#include "Zel_Varnis/core/helper/HelperError.h"

namespace zv {

// Installing the helper failed after the user had authenticated; the text is
// the install step's own.
class HelperBlessError : public HelperError {
public:
    using HelperError::HelperError;
};

} // namespace zv
