// Runs a check as a user without privileges, so that permission failures show even when the tests run as
// the superuser (CI does): file permissions do not hold the superuser back.
#ifndef TARNELO_TESTING_UNPRIVILEGED_USER_H
#define TARNELO_TESTING_UNPRIVILEGED_USER_H

#include <cstdint>
#include <functional>
#include <optional>

namespace tarnelo::testing {

// The uid and gid of "nobody": owns nothing, belongs to no group.
inline constexpr unsigned kUnprivilegedId = 65534;

// Any thread; tests only. Runs check in a child process, which first drops to kUnprivilegedId (when the
// process has the rights to) and has no supplementary groups; the value check returned, or nothing when the
// child could not drop its rights or did not finish. The child shares nothing but the file system: check
// reports only through its result.
std::optional<uint32_t> RunAsUnprivilegedUser(const std::function<uint32_t()>& check);

}  // namespace tarnelo::testing

#endif
