#pragma once

#include <QString>
#include <memory>

namespace zv {

// A backend whose libraries start-up must not load (GIO, the sound server's
// client) ships as a module in the bundle's lib folder and is loaded the first
// time it is needed. Only a module that is as trustworthy as the executable
// is loaded: a regular file in a folder, both owned by root or by the
// executable's owner and writable by nobody else, since code loaded here runs
// in a process the privileged helper trusts.
class BackendModule {
public:
    // The factory `symbol` of module `name` (lib/zv_<name>.so beside bin/),
    // loaded once and kept for the rest of the run; nullptr with the reason
    // in `why` when it cannot be loaded.
    static void* factory(const QString& name, const char* symbol, QString* why);
    // The same, from the given folder.
    static void* factoryIn(const QString& folder, const QString& name, const char* symbol, QString* why);
    // What the factory `symbol` of module `name` makes from the arguments;
    // nothing with the reason in `why` when the module cannot be loaded.
    template <typename T, typename... Args>
    static std::unique_ptr<T> make(const QString& name, const char* symbol, QString* why, Args&... arguments) {
        using Factory = T* (*)(Args & ...);
        auto made = reinterpret_cast<Factory>(factory(name, symbol, why));
        return made ? std::unique_ptr<T>(made(arguments...)) : nullptr;
    }
    // The folder the modules are looked for in.
    static QString folder();
    // Whether a module file may be loaded: `why` says why not.
    static bool trusted(const QString& path, unsigned ownerOfExecutable, QString* why);
};

} // namespace zv
