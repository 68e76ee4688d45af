#pragma once

namespace zv::test {

// How often this process has compiled and matched a pattern through the
// library behind QRegularExpression (every match, including those of a
// pattern compiled earlier).
struct RegexCalls {
    long compiles = 0;
    long matches = 0;
};
RegexCalls regexCalls();

} // namespace zv::test
