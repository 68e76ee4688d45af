#pragma once

#include "Zel_Varnis/core/helper/HelperError.h"

namespace zv {

// The error of the helper's authorization: the system's text.
class HelperAuthorizationError : public HelperError {
public:
    using HelperError::HelperError;
};

} // namespace zv
