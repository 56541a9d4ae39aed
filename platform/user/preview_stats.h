// Figures of the preview as drawn, for the whole-process benchmark (bench/preview_cpu.sh): frames drawn,
// the newest source frame drawn, how long frames took from leaving their source to the end of their paint,
// and how many source frames apart consecutive drawn frames were (1 when none was skipped).
// TARNELO_PREVIEW_STATS=<file> turns it on; the file is rewritten about once a second with running totals,
// so a reader takes the difference between two readings for a window of its own.
#ifndef TARNELO_PLATFORM_USER_PREVIEW_STATS_H
#define TARNELO_PLATFORM_USER_PREVIEW_STATS_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnelo {

struct VideoFrame;

class PreviewStats {
public:
    // The stats the environment asks for; null when it asks for none.
    static std::unique_ptr<PreviewStats> FromEnvironment();
    explicit PreviewStats(std::string path);

    // GUI thread, as a paint of this frame ends; a frame painted again counts once.
    void Painted(const VideoFrame& frame);

private:
    void Write();

    static constexpr int kBucketMicroseconds = 50;
    static constexpr int kBuckets = 20000;  // up to a second; slower ones go in the last

    const std::string path_;
    uint64_t drawn_ = 0;
    uint64_t lastSequence_ = 0;
    int64_t lastSourceFrame_ = -1;
    std::vector<uint64_t> latency_ = std::vector<uint64_t>(kBuckets);
    static constexpr int kGaps = 64;  // wider steps go in the last
    std::vector<uint64_t> gaps_ = std::vector<uint64_t>(kGaps + 1);
    std::chrono::steady_clock::time_point lastWrite_{};
};

}  // namespace tarnelo

#endif
