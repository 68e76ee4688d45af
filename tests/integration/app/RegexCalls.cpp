#include "tests/integration/app/RegexCalls.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <atomic>
#include <dlfcn.h>
#include <pcre2.h>

// The executable's own definitions of the library's two entry points come
// first in symbol lookup, so Qt's calls reach these; each counts and hands the
// call on to the library.

namespace {

std::atomic<long> compiles{0};
std::atomic<long> matches{0};

template <typename Function> Function library(Function, const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" pcre2_code_16* pcre2_compile_16(PCRE2_SPTR16 pattern, PCRE2_SIZE length, uint32_t options, int* errorCode,
                                           PCRE2_SIZE* errorOffset, pcre2_compile_context_16* context) {
    static const auto next = library(&pcre2_compile_16, "pcre2_compile_16");
    ++compiles;
    return next(pattern, length, options, errorCode, errorOffset, context);
}

extern "C" int pcre2_match_16(const pcre2_code_16* code, PCRE2_SPTR16 subject, PCRE2_SIZE length, PCRE2_SIZE start,
                              uint32_t options, pcre2_match_data_16* data, pcre2_match_context_16* context) {
    static const auto next = library(&pcre2_match_16, "pcre2_match_16");
    ++matches;
    return next(code, subject, length, start, options, data, context);
}

namespace zv::test {

RegexCalls regexCalls() {
    return {compiles.load(), matches.load()};
}

} // namespace zv::test
