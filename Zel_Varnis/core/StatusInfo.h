#pragma once

#include <QString>

namespace zv {

// A switch's status line: an information text or an error text. A switch with
// nothing to show has no StatusInfo at all (std::optional).
struct StatusInfo {
    enum class Kind { info, error };
    Kind kind = Kind::info;
    QString text;
    // The whole story where the text is its short form, for the row's tooltip.
    QString detail;

    static StatusInfo info(QString text) { return {Kind::info, std::move(text), {}}; }
    static StatusInfo error(QString text, QString detail = {}) {
        return {Kind::error, std::move(text), std::move(detail)};
    }
    bool isError() const { return kind == Kind::error; }
    bool operator==(const StatusInfo& other) const = default;
};

} // namespace zv
