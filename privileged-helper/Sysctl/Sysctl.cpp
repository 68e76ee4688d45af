/*
 * Answers sysctl-style queries on Linux from a fixed table. Each entry pairs a dotted name with
 * its MIB path and a reader that draws on /proc, uname, sysconf, cpufreq or the configured machine
 * model. data finds a value by path and keys finds a path by name. value and string turn raw bytes
 * into an integer of exact size or NUL-terminated UTF-8 text. Each named accessor wraps one lookup
 * in answered, so an Error becomes an empty result.
 */
#include "privileged-helper/Sysctl/Sysctl.h"

#include "platform/Environment.h"
#include "platform/system/SystemInfo.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/utsname.h>
#include <unistd.h>

namespace zv {
namespace {

using Bytes = Sysctl::Bytes;

// data turns an empty result from read into posixError ENOENT.
struct Parameter {
    const char* name;
    Sysctl::Mib mib;
    std::function<std::optional<Bytes>()> read; // nothing: the machine cannot answer
};

// The trailing zero is the terminator decodeString looks for, so "x86_64" becomes seven bytes.
Bytes textBytes(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    Bytes bytes(utf8.begin(), utf8.end());
    bytes.push_back(0);
    return bytes;
}

// Copies the value in native byte order at the width of T. The table stores hw.activecpu as four
// bytes and the other integers as eight, so value must be asked for the matching type.
template <typename T> Bytes integerBytes(T value) {
    Bytes bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

// A short kernel text file, bounded and without its line end.
std::optional<QString> readKernelText(const char* path) {
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reads at most 4096 bytes and trims surrounding white space; a file that is empty after
    // trimming counts as unanswered.
    const QString text = QString::fromUtf8(file.read(4096)).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<Bytes> kernelText(const char* path) {
    const auto text = readKernelText(path);
    return text ? std::optional<Bytes>(textBytes(*text)) : std::nullopt;
}

std::optional<Bytes> machineName() {
    struct utsname names {};
    if (::uname(&names) != 0)
        return std::nullopt;
    return textBytes(QString::fromUtf8(names.machine));
}

// Prefers the system of the current Environment and otherwise loads the machine information
// afresh, so it always gives a value.
std::optional<Bytes> configuredModel() {
    if (Environment::hasCurrent() && Environment::current().system)
        return textBytes(Environment::current().system->machineModel());
    return textBytes(SystemInfo::load().machineModel());
}

std::optional<Bytes> cpuFrequencyHz() {
    // The file holds kilohertz, so 3600000 becomes 3600000000 Hz. A missing, unparsable, zero or
    // negative value gives nothing.
    const auto kiloHertz = readKernelText("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
    bool ok = false;
    const qint64 value = kiloHertz ? kiloHertz->toLongLong(&ok) : 0;
    if (!ok || value <= 0)
        return std::nullopt;
    return integerBytes<std::int64_t>(value * 1000);
}

std::optional<Bytes> memoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return std::nullopt;
    // The page count is widened to 64 bits before multiplying: 4194304 pages of 4096 bytes give
    // 17179869184.
    return integerBytes<std::int64_t>(static_cast<std::int64_t>(pages) * pageSize);
}

const std::vector<Parameter>& parameters() {
    // Built once, on first use. data and keys both return the first entry that matches.
    static const std::vector<Parameter> table{
        {"kern.ostype", {1, 1}, [] { return kernelText("/proc/sys/kernel/ostype"); }},
        {"kern.osrelease", {1, 2}, [] { return kernelText("/proc/sys/kernel/osrelease"); }},
        // Linux has no revision number.
        {"kern.osrevision", {1, 3}, [] { return std::optional<Bytes>(); }},
        {"kern.version", {1, 4}, [] { return kernelText("/proc/version"); }},
        {"kern.hostname", {1, 10}, [] { return kernelText("/proc/sys/kernel/hostname"); }},
        {"kern.osversion", {1, 65}, [] { return kernelText("/proc/sys/kernel/version"); }},
        {"hw.machine", {6, 1}, machineName},
        {"hw.model", {6, 2}, configuredModel},
        {"hw.cpufrequency", {6, 15}, cpuFrequencyHz},
        {"hw.memsize", {6, 24}, memoryBytes},
        {"hw.activecpu",
         {6, 25},
         [] {
             const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
             return count > 0 ? std::optional<Bytes>(integerBytes<std::int32_t>(static_cast<std::int32_t>(count)))
                              : std::nullopt;
         }},
    };
    return table;
}

template <typename T, typename F> std::optional<T> answered(F read) {
    try {
        // Only Sysctl::Error becomes nothing; any other exception passes through.
        return read();
    } catch (const Sysctl::Error&) {
        return std::nullopt;
    }
}

} // namespace

// Names the kind only; the POSIX code is available through code().
const char* Sysctl::Error::what() const noexcept {
    switch (kind_) {
    case Kind::posixError:
        return "posixError";
    case Kind::unknown:
        return "unknown";
    case Kind::malformedUTF8:
        return "malformedUTF8";
    case Kind::invalidSize:
        return "invalidSize";
    }
    return "unknown";
}

// An unknown path and a known one whose reader gives nothing both throw ENOENT, so callers cannot
// tell them apart. kern.osrevision always ends here, which leaves osRevision always empty.
Sysctl::Bytes Sysctl::data(const Mib& mib) {
    for (const auto& parameter : parameters()) {
        if (parameter.mib != mib)
            continue;
        if (auto bytes = parameter.read())
            return *bytes;
        throw Error(Error::Kind::posixError, ENOENT);
    }
    throw Error(Error::Kind::posixError, ENOENT);
}

Sysctl::Mib Sysctl::keys(const QString& name) {
    for (const auto& parameter : parameters()) {
        if (name == QLatin1String(parameter.name))
            return parameter.mib;
    }
    throw Error(Error::Kind::posixError, ENOENT);
}

template <typename T> T Sysctl::value(const Mib& mib) {
    // hw.memsize holds eight bytes, so value<std::int32_t> on it throws invalidSize.
    const Bytes bytes = data(mib);
    if (bytes.size() != sizeof(T))
        throw Error(Error::Kind::invalidSize);
    T result;
    std::memcpy(&result, bytes.data(), sizeof(T));
    return result;
}

// These are the only two instantiations, so value, including its name form, works just for
// std::int32_t and std::int64_t.
template std::int32_t Sysctl::value<std::int32_t>(const Mib&);
template std::int64_t Sysctl::value<std::int64_t>(const Mib&);

QString Sysctl::decodeString(const Bytes& bytes) {
    // Text ends at the first zero byte and anything after it is ignored. Bytes with no zero at all
    // throw malformedUTF8.
    const auto end = std::find(bytes.begin(), bytes.end(), std::int8_t{0});
    if (end == bytes.end())
        throw Error(Error::Kind::malformedUTF8);
    const QByteArray raw(reinterpret_cast<const char*>(bytes.data()), end - bytes.begin());
    // A stateless decoder carries no partial sequence between calls, so hasError reports any
    // invalid UTF-8 within raw.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(raw);
    if (decoder.hasError())
        throw Error(Error::Kind::malformedUTF8);
    return text;
}

QString Sysctl::string(const Mib& mib) {
    return decodeString(data(mib));
}

std::optional<QString> Sysctl::hostname() {
    return answered<QString>([] { return string(Mib{1, 10}); });
}
std::optional<QString> Sysctl::machine() {
    return answered<QString>([] { return string(Mib{6, 1}); });
}
QString Sysctl::model() {
    return answered<QString>([] {
               // A failed read gives SystemInfo::kFallbackModel, so model never comes back
               // empty-handed.
               return string(Mib{6, 2});
           })
        .value_or(QString::fromLatin1(SystemInfo::kFallbackModel));
}
std::optional<std::int32_t> Sysctl::activeCPU() {
    return answered<std::int32_t>([] { return value<std::int32_t>(Mib{6, 25}); });
}
std::optional<QString> Sysctl::osRelease() {
    return answered<QString>([] { return string(Mib{1, 2}); });
}
std::optional<QString> Sysctl::osType() {
    return answered<QString>([] { return string(Mib{1, 1}); });
}
std::optional<QString> Sysctl::osVersion() {
    return answered<QString>([] { return string(Mib{1, 65}); });
}
std::optional<QString> Sysctl::kernelVersion() {
    return answered<QString>([] { return string(Mib{1, 4}); });
}
std::optional<std::int32_t> Sysctl::osRevision() {
    return answered<std::int32_t>([] { return value<std::int32_t>(Mib{1, 3}); });
}
std::optional<std::int64_t> Sysctl::cpuFrequency() {
    // Looked up by name, so this goes through keys before data.
    return answered<std::int64_t>([] { return value<std::int64_t>(QStringLiteral("hw.cpufrequency")); });
}
std::optional<std::int64_t> Sysctl::memorySize() {
    return answered<std::int64_t>([] { return value<std::int64_t>(Mib{6, 24}); });
}

bool Sysctl::isLaptop() {
    // The model text is checked first, and it is read once for each of the two comparisons. Only
    // when neither matches does the environment's system, or a freshly loaded SystemInfo, decide.
    if (model().contains(QLatin1String("MacBook")) || model().contains(QLatin1String("Mac14,2")))
        return true;
    if (Environment::hasCurrent() && Environment::current().system)
        return Environment::current().system->isPortable();
    return SystemInfo::load().isPortable();
}

} // namespace zv
