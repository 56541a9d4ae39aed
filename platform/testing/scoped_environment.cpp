/*
 * Saves a variable's old value before setting or unsetting it. The destructor puts the old value
 * back, or unsets the variable if it had none.
 */
#include "testing/scoped_environment.h"

#include <cstdlib>

namespace tarnelo::testing {

ScopedEnvironment::ScopedEnvironment(std::string name, const char* value) : name_(std::move(name)) {
    // previous_ stays empty when the variable was unset, so the destructor unsets it again.
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    if (value)
        setenv(name_.c_str(), value, 1);
    else
        unsetenv(name_.c_str());
}

ScopedEnvironment::~ScopedEnvironment() {
    if (previous_)
        setenv(name_.c_str(), previous_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

}  // namespace tarnelo::testing
