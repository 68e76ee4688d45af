#pragma once

#include <QString>
#include <any>
#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace zv {

class Clock;
class Scheduler;
class PreferencesStore;
class UserDefaults;
class NotificationCenter;
class ProcessRunner;
class Bundle;
class Analytics;
class Localization;
class SystemInfo;
class ToolMap;

// The facilities the product works with, made once in main (or by a test) and
// handed to whoever needs them. Product code reaches the operating system only
// through these. Later facilities register themselves by type with provide().
struct Environment {
    Scheduler* scheduler = nullptr;
    PreferencesStore* preferences = nullptr;
    UserDefaults* standardDefaults = nullptr; // the application's own domain
    NotificationCenter* notifications = nullptr;
    ProcessRunner* processes = nullptr;
    Bundle* bundle = nullptr;
    Analytics* analytics = nullptr;
    Localization* localization = nullptr;
    SystemInfo* system = nullptr;
    ToolMap* tools = nullptr; // system tool paths to the executables standing for them
    QString dataDirectory;    // the store and other application data live here

    const Clock& clock() const;

    template <typename T> void provide(T* facility) { extras_[std::type_index(typeid(T))] = facility; }
    // A facility made the first time somebody finds it: a backend that
    // connects to a service or starts a thread costs nothing at start-up and
    // nothing at all in a run that never uses it. The factory runs once; the
    // caller owns what it makes and withdraws it with provide(nullptr).
    template <typename T> void provideOnFirstUse(std::function<T*()> make) {
        extras_[std::type_index(typeid(T))] = std::make_shared<OnFirstUse<T>>(std::move(make));
    }
    template <typename T> T* find() const {
        auto it = extras_.find(std::type_index(typeid(T)));
        if (it == extras_.end())
            return nullptr;
        if (auto* deferred = std::any_cast<std::shared_ptr<OnFirstUse<T>>>(&it->second))
            return (*deferred)->get();
        return std::any_cast<T*>(it->second);
    }
    // Withdraws the facility, unless somebody else's took its place meanwhile.
    template <typename T> void withdraw(T* facility) {
        if (find<T>() == facility)
            provide<T>(static_cast<T*>(nullptr));
    }
    // A facility the caller cannot work without: stops the program with a clear
    // message when nobody provided it, instead of letting an action do nothing.
    template <typename T> T& require() const {
        if (T* facility = find<T>())
            return *facility;
        missingFacility(typeid(T).name());
    }

    // The environment of this process. Stops the program when none is installed.
    static Environment& current();
    static bool hasCurrent();
    // Installs the environment (nullptr removes it); the caller keeps ownership.
    static void setCurrent(Environment* environment);

private:
    template <typename T> struct OnFirstUse {
        explicit OnFirstUse(std::function<T*()> factory) : make(std::move(factory)) {}
        T* get() {
            // Taken out before it runs: a factory that looks itself up finds nothing, not itself half made.
            if (auto factory = std::exchange(make, nullptr))
                made = factory();
            return made;
        }
        std::function<T*()> make;
        T* made = nullptr;
    };
    [[noreturn]] static void missingFacility(const char* typeName);
    std::unordered_map<std::type_index, std::any> extras_;
};

} // namespace zv
