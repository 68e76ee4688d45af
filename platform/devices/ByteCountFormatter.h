#pragma once

#include <QString>
#include <QtGlobal>

namespace zv {

class Localization;

// A byte count as people read file sizes: decimal units (1 KB = 1000 bytes),
// no decimals for bytes and KB, one for MB, two from GB on, trailing zeros
// dropped ("1 KB", "1.2 MB", "5 GB"); 0 reads "Zero KB". The number is written
// as the interface language writes numbers ("1,2 MB" in German) and the words
// come from its table ("Null KB", "5 Byte").
QString formatByteCount(qint64 bytes, const Localization& texts);
// In the current environment's language; English without an environment.
QString formatByteCount(qint64 bytes);

} // namespace zv
