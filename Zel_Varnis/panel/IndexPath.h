#pragma once

#include <QHashFunctions>
#include <compare>

namespace zv {

// An item of the panel's grid: the item within its section.
struct IndexPath {
    int item = 0;
    int section = 0;

    auto operator<=>(const IndexPath& other) const {
        if (auto c = section <=> other.section; c != 0)
            return c;
        return item <=> other.item;
    }
    bool operator==(const IndexPath& other) const = default;
};

inline size_t qHash(const IndexPath& path, size_t seed = 0) {
    return qHashMulti(seed, path.item, path.section);
}

} // namespace zv
