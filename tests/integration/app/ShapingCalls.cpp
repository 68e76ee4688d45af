#include "tests/integration/app/ShapingCalls.h"

#include <atomic>
#include <dlfcn.h>

// The executable's own definition of HarfBuzz's shaping entry point comes
// first in symbol lookup, so Qt's calls reach it; it counts and hands the call
// on to the library. The types are the library's, spelt without its headers.

namespace {

std::atomic<long> shapes{0};

} // namespace

extern "C" int hb_shape_full(void* font, void* buffer, const void* features, unsigned int featureCount,
                             const char* const* shapers) {
    using Shape = int (*)(void*, void*, const void*, unsigned int, const char* const*);
    static const auto next = reinterpret_cast<Shape>(::dlsym(RTLD_NEXT, "hb_shape_full"));
    ++shapes;
    return next(font, buffer, features, featureCount, shapers);
}

namespace zv::test {

long shapingCalls() {
    return shapes.load();
}

} // namespace zv::test
