#pragma once

namespace zv::test {

// How often this process has shaped a run of text through HarfBuzz.
long shapingCalls();

} // namespace zv::test
