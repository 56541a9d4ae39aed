// The one owner of a file descriptor: closes it when it goes, or when told to.
#ifndef TARNELO_CORE_UNIQUE_FD_H
#define TARNELO_CORE_UNIQUE_FD_H

#include <unistd.h>

#include <utility>

namespace tarnelo {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Close(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Close();
            fd_ = other.Release();
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Hands the descriptor over; this owns none after.
    int Release() { return std::exchange(fd_, -1); }
    // Closes it now: 0, or -1 with errno (a file's last write may fail only here). 0 when none is open.
    int Close() {
        if (fd_ < 0) return 0;
        return ::close(std::exchange(fd_, -1));
    }

private:
    int fd_ = -1;
};

}  // namespace tarnelo

#endif
