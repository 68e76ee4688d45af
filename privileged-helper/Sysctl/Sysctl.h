#pragma once

#include <QString>
#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

namespace zv {

// Kernel parameters by management-information path (MIB) or dotted name, over
// a table of the parameters the product reads, answered from /proc/sys, uname,
// the configured machine model and the system's memory and processor counts.
// Stateless; shared by the application and the privileged helper.
class Sysctl {
public:
    using Mib = std::vector<std::int32_t>;
    using Bytes = std::vector<std::int8_t>;

    class Error : public std::exception {
    public:
        enum class Kind { posixError, unknown, malformedUTF8, invalidSize };
        explicit Error(Kind kind, int code = 0) : kind_(kind), code_(code) {}
        Kind kind() const { return kind_; }
        int code() const { return code_; } // the POSIX error code of posixError
        const char* what() const noexcept override;

    private:
        Kind kind_;
        int code_;
    };

    // The raw value; throws Error.
    static Bytes data(const Mib& mib);
    // The path of a dotted name; throws posixError(ENOENT) for a name the table lacks.
    static Mib keys(const QString& name);
    // The value read as a fixed-size integer in the machine's byte order;
    // throws invalidSize when the value has another size.
    template <typename T> static T value(const Mib& mib);
    template <typename T> static T value(const QString& name) { return value<T>(keys(name)); }
    // The value as NUL-terminated UTF-8 text; throws malformedUTF8.
    static QString string(const Mib& mib);
    static QString string(const QString& name) { return string(keys(name)); }
    static QString decodeString(const Bytes& bytes);

    // Parameters a Linux machine may not answer give nothing instead of stopping the program.
    static std::optional<QString> hostname();
    static std::optional<QString> machine();
    // The configured model; a fixed text when it cannot be read.
    static QString model();
    static std::optional<std::int32_t> activeCPU();
    static std::optional<QString> osRelease();
    static std::optional<QString> osType();
    static std::optional<QString> osVersion();
    static std::optional<QString> kernelVersion();
    static std::optional<std::int32_t> osRevision();
    static std::optional<std::int64_t> cpuFrequency();
    static std::optional<std::int64_t> memorySize();
    // A portable machine: the model names a MacBook or is a Mac14,2, or the
    // machine says it is one (its chassis type, a battery of its own).
    static bool isLaptop();
};

extern template std::int32_t Sysctl::value<std::int32_t>(const Mib&);
extern template std::int64_t Sysctl::value<std::int64_t>(const Mib&);

} // namespace zv
