// The environment a test of the whole program runs in: its registry (XDG_CONFIG_HOME) and desktop data
// (XDG_DATA_HOME) live below a folder of the test's own, the desktop tools are never run, and the user's
// language list does not reach the program. Everything is put back when the test ends.
#pragma once

#include "tests/scoped_env.h"

#include <memory>
#include <string>
#include <vector>

namespace tvr::test {

class PrivateEnvironment {
public:
    struct Options {
        // LC_ALL for the test; left as it is when null.
        const char* locale = nullptr;
        // TMPDIR moved to <root>/tmp, for tests that look at what the program leaves there. The folder is
        // not made here: made before the Qt application, it would receive Qt's runtime folder.
        bool privateTmp = false;
        // LANGUAGE removed.
        bool clearLanguage = true;
    };

    explicit PrivateEnvironment(const std::string& root) : PrivateEnvironment(root, Options{}) {}
    PrivateEnvironment(const std::string& root, const Options& options)
    {
        Set("XDG_CONFIG_HOME", (root + "/config").c_str());
        Set("XDG_DATA_HOME", (root + "/data").c_str());
        if (options.privateTmp) Set("TMPDIR", (root + "/tmp").c_str());
        Set("TVR_SKIP_DESKTOP_TOOLS", "1");
        if (options.locale != nullptr) Set("LC_ALL", options.locale);
        if (options.clearLanguage) Set("LANGUAGE", nullptr);
    }
    PrivateEnvironment(const PrivateEnvironment&) = delete;
    PrivateEnvironment& operator=(const PrivateEnvironment&) = delete;

private:
    void Set(const char* name, const char* value)
    {
        m_vars.push_back(std::make_unique<ScopedEnv>(name, value));
    }

    std::vector<std::unique_ptr<ScopedEnv>> m_vars;
};

}  // namespace tvr::test
