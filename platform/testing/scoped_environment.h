// An environment variable set or unset until the scope ends. Tests only: not safe while other threads read
// the environment.
#ifndef TARNELO_TESTING_SCOPED_ENVIRONMENT_H
#define TARNELO_TESTING_SCOPED_ENVIRONMENT_H

#include <optional>
#include <string>

namespace tarnelo::testing {

class ScopedEnvironment {
public:
    // A null value unsets the variable.
    ScopedEnvironment(std::string name, const char* value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

}  // namespace tarnelo::testing

#endif
