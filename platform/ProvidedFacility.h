#pragma once

#include "platform/Environment.h"

namespace zv {

// Provides a facility on the environment for as long as this lives. Declared
// right after the object behind the facility, it withdraws the facility before
// that object goes, so nobody finds a destroyed one.
template <typename T> class ProvidedFacility {
public:
    ProvidedFacility(Environment& environment, T* facility) : environment_(environment), facility_(facility) {
        environment_.provide<T>(facility_);
    }
    ~ProvidedFacility() { environment_.withdraw<T>(facility_); }
    ProvidedFacility(const ProvidedFacility&) = delete;
    ProvidedFacility& operator=(const ProvidedFacility&) = delete;

private:
    Environment& environment_;
    T* facility_;
};

// Provides a facility that the factory makes the first time somebody finds it,
// for as long as this lives. Declared after what holds the object it makes,
// it withdraws the facility before that goes.
template <typename T> class FacilityOnFirstUse {
public:
    FacilityOnFirstUse(Environment& environment, std::function<T*()> make) : environment_(environment) {
        environment_.provideOnFirstUse<T>(std::move(make));
    }
    ~FacilityOnFirstUse() { environment_.provide<T>(static_cast<T*>(nullptr)); }
    FacilityOnFirstUse(const FacilityOnFirstUse&) = delete;
    FacilityOnFirstUse& operator=(const FacilityOnFirstUse&) = delete;

private:
    Environment& environment_;
};

} // namespace zv
