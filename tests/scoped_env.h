// Pins environment variables for one test scope and puts the previous state back, so a test that needs a
// time zone or a user locale never leaks it into the next one.
#pragma once

#include "platform/locale_text.h"

#include <cstdlib>
#include <ctime>
#include <string>

namespace tvr::test {

// Sets `name` to `value` (removes it for nullptr) until the end of the scope. `reload` runs after every
// change, so caches built from the environment (the time zone, the user's time locale) follow it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value, void (*reload)() = nullptr)
        : m_name(name), m_reload(reload)
    {
        const char* previous = std::getenv(name);
        m_had = previous != nullptr;
        if (m_had) m_previous = previous;
        Set(value);
    }
    ~ScopedEnv() { Set(m_had ? m_previous.c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void Set(const char* value)
    {
        if (value != nullptr)
            setenv(m_name.c_str(), value, 1);
        else
            unsetenv(m_name.c_str());
        if (m_reload != nullptr) m_reload();
    }

private:
    std::string m_name;
    void (*m_reload)() = nullptr;
    bool m_had = false;
    std::string m_previous;
};

inline void ReloadTimeZone() { tzset(); }

class ScopedTimeZone : public ScopedEnv {
public:
    explicit ScopedTimeZone(const char* zone) : ScopedEnv("TZ", zone, &ReloadTimeZone) {}
};

// The user's locale as the time texts read it (LC_ALL).
class ScopedUserLocale : public ScopedEnv {
public:
    explicit ScopedUserLocale(const char* name)
        : ScopedEnv("LC_ALL", name, &tvr::platform::ReloadUserTimeLocale)
    {
    }
};

}  // namespace tvr::test
