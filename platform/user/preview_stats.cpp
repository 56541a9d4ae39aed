/*
 * Collects figures about preview paints and rewrites them to the file named by
 * TARNELO_PREVIEW_STATS. FromEnvironment builds an instance only when that variable is set and
 * non-empty. Painted counts each new frame and its latency, and calls Write at most about once a
 * second to dump the running totals.
 */
#include "user/preview_stats.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "log.h"
#include "user/video_surface.h"

namespace tarnelo {

std::unique_ptr<PreviewStats> PreviewStats::FromEnvironment() {
    const char* path = std::getenv("TARNELO_PREVIEW_STATS");
    if (!path || !*path) return nullptr;
    return std::make_unique<PreviewStats>(path);
}

PreviewStats::PreviewStats(std::string path) : path_(std::move(path)) {}

void PreviewStats::Painted(const VideoFrame& frame) {
    // A frame with the same sequence number as the last one is a repaint and is not counted again.
    if (frame.sequence == lastSequence_) return;
    lastSequence_ = frame.sequence;
    ++drawn_;
    lastSourceFrame_ = std::max(lastSourceFrame_, frame.sourceFrame);
    const auto now = std::chrono::steady_clock::now();
    // A zero origin time means the frame carries no departure time, so it gets no latency entry.
    if (frame.origin.time_since_epoch().count() != 0) {
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - frame.origin).count();
        // Latency goes into 50-microsecond buckets. For example, 1234 us goes to bucket 24,
        // written as 1200; negative times land in bucket 0, and a second or more lands in the last
        // bucket.
        ++latency_[std::clamp<int64_t>(us / kBucketMicroseconds, 0, kBuckets - 1)];
    }
    // lastWrite_ starts at the clock's epoch, so the first counted paint writes at once.
    if (now - lastWrite_ >= std::chrono::seconds(1)) {
        lastWrite_ = now;
        Write();
    }
}

void PreviewStats::Write() {
    // Written aside and renamed, so a reader never sees half a file.
    const std::string partial = path_ + ".part";
    FILE* f = std::fopen(partial.c_str(), "w");
    if (!f) {
        TLOG_ERROR("user", "cannot write the preview figures to %s", partial.c_str());
        return;
    }
    std::fprintf(f, "drawn %llu\nlast_source_frame %lld\nlatency_us", static_cast<unsigned long long>(drawn_),
                 static_cast<long long>(lastSourceFrame_));
    for (int i = 0; i < kBuckets; ++i)
        if (latency_[i])
            std::fprintf(f, " %d:%llu", i * kBucketMicroseconds, static_cast<unsigned long long>(latency_[i]));
    std::fprintf(f, "\n");
    std::fclose(f);
    std::rename(partial.c_str(), path_.c_str());
}

}  // namespace tarnelo
