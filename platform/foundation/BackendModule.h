#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

namespace zv {

// A backend whose libraries start-up must not load (GIO, the sound server's
// client, QtNetwork) ships as a module in the bundle's lib folder and is loaded
// the first time it is needed. Code loaded here runs in a process the
// privileged helper trusts by its executable, so only the very files this
// build made are loaded: each module's SHA-256 is built into the executable,
// and what is loaded is a sealed in-memory copy of the file that was hashed.
class BackendModule {
public:
    // The module may be loaded when its file has this SHA-256.
    static void expect(const QString& name, const QByteArray& sha256);
    // Expects every module this build made (defined in a source the build writes).
    static void expectBuiltModules();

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
};

} // namespace zv
