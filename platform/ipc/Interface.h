#pragma once

#include <QJsonValue>
#include <QString>
#include <initializer_list>
#include <vector>

namespace zv::ipc {

// What travels as an argument or a reply. None: the call carries no argument,
// or the selector has no reply (a one-way message).
enum class WireType { None, Bool, Int, String };

struct SelectorSpec {
    const char* name;  // the selector without colons
    WireType argument; // None: the call takes only its reply
    WireType reply;    // None: a one-way message
};

// One side of a wire contract: the selectors an exported object answers.
class Interface {
public:
    Interface(const char* name, std::initializer_list<SelectorSpec> selectors) : name_(name), selectors_(selectors) {}

    const char* name() const { return name_; }
    const SelectorSpec* find(const QString& selector) const;
    const std::vector<SelectorSpec>& selectors() const { return selectors_; }

    // Whether the value has the wire type; None accepts only an absent value.
    static bool matches(WireType type, const QJsonValue& value);

private:
    const char* name_;
    std::vector<SelectorSpec> selectors_;
};

} // namespace zv::ipc
