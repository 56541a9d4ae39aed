// Shared by the media tests: temporary files, real readers (ffprobe, ffmpeg) and picture comparisons.
#ifndef TARNELO_TESTS_MEDIA_TEST_SUPPORT_H
#define TARNELO_TESTS_MEDIA_TEST_SUPPORT_H

#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "media/frame_format.h"

namespace tarnelo::testing_media {

// A directory of its own under the temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarnelo-media-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Standard output of a shell command, or empty when it fails.
inline std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = ::pclose(p);
    return status == 0 ? out : std::string();
}

// What ffprobe says of the first video stream (key=value lines), and of the container ("format_name").
inline std::map<std::string, std::string> ProbeVideo(const std::string& path) {
    std::map<std::string, std::string> fields;
    std::string out = RunCommand(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,codec_tag_string,width,height,pix_fmt,r_frame_rate,nb_read_frames"
        ":format=format_name -of default=noprint_wrappers=1 '" +
        path + "'");
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(start, end - start);
        size_t eq = line.find('=');
        if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
        start = end + 1;
    }
    return fields;
}

// The frame count a file's header states for its first video stream (ffprobe's nb_frames), or -1.
inline long HeaderFrameCount(const std::string& path) {
    std::string out =
        RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of csv=p=0 '" + path + "'");
    return out.empty() || !std::isdigit(static_cast<unsigned char>(out[0])) ? -1 : std::stol(out);
}

// The frames GStreamer decodes from a file (decodebin into a sink that names each buffer); 0 when it
// cannot play the file at all.
inline long GstreamerFrameCount(const std::string& path) {
    std::string out =
        RunCommand("gst-launch-1.0 -v filesrc location='" + path +
                   "' ! decodebin ! fakesink silent=false 2>&1 | grep -c 'fakesink0: last-message = chain'"
                   " || true");
    return out.empty() ? -1 : std::stol(out);
}

// The first frame of a file decoded by ffmpeg into raw pixels of pixFmt (an ffmpeg pixel format name).
inline std::vector<uint8_t> DecodeFirstFrame(const std::string& path, const std::string& pixFmt) {
    std::string raw = path + ".first.raw";
    std::string cmd =
        "ffmpeg -v error -y -i '" + path + "' -frames:v 1 -f rawvideo -pix_fmt " + pixFmt + " '" + raw + "' && echo ok";
    std::vector<uint8_t> bytes;
    if (RunCommand(cmd).empty()) return bytes;
    FILE* f = std::fopen(raw.c_str(), "rb");
    if (!f) return bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    std::remove(raw.c_str());
    return bytes;
}

// Mean absolute difference of two byte runs of equal length (255 when the lengths differ).
inline double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 255;
    uint64_t sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
    return static_cast<double>(sum) / static_cast<double>(a.size());
}

// Packed DIB rows without their padding, top row first: how ffmpeg hands out bgr24.
inline std::vector<uint8_t> TopDownTightRgb24(const std::vector<uint8_t>& dib, int width, int height) {
    std::vector<uint8_t> out;
    size_t row = static_cast<size_t>(RowBytes(PixelFormat::Rgb24, width));
    for (int y = height - 1; y >= 0; --y)
        out.insert(out.end(), dib.begin() + y * row, dib.begin() + y * row + width * 3);
    return out;
}

// ffmpeg's name of a raw pixel format (RGB formats as the DIB's byte order has them, blue first).
inline std::string FfmpegPixelFormat(PixelFormat pixels) {
    switch (pixels) {
        case PixelFormat::Yuy2: return "yuyv422";
        case PixelFormat::I420: return "yuv420p";
        case PixelFormat::Rgb24: return "bgr24";
        case PixelFormat::Rgb32: return "bgr0";
        default: return "";
    }
}

// A frame as ffmpeg's rawvideo takes and gives it: rows top-down and without padding. `toRaw` false goes
// the other way, from ffmpeg's layout to the frame's (padding zeroed). YUV frames pass unchanged.
inline std::vector<uint8_t> RawLayout(const FrameFormat& f, const std::vector<uint8_t>& bytes, bool toRaw) {
    if (f.pixels != PixelFormat::Rgb24 && f.pixels != PixelFormat::Rgb32) return bytes;
    const size_t tight = static_cast<size_t>(f.width) * (f.pixels == PixelFormat::Rgb24 ? 3 : 4);
    const size_t padded = static_cast<size_t>(RowBytes(f.pixels, f.width));
    std::vector<uint8_t> out(toRaw ? tight * f.height : padded * f.height, 0);
    for (int y = 0; y < f.height; ++y) {
        const int frameRow = f.bottomUp ? f.height - 1 - y : y;  // y counts from the top
        const uint8_t* from = toRaw ? &bytes[frameRow * padded] : &bytes[y * tight];
        uint8_t* to = toRaw ? &out[y * tight] : &out[frameRow * padded];
        std::memcpy(to, from, tight);
    }
    return out;
}

// ffmpeg's own conversion (libswscale) of a frame from one format into another of the same size; empty on
// failure. The reference for our conversions: neither side of it is our code.
inline std::vector<uint8_t> FfmpegConvert(const FrameFormat& in, const std::vector<uint8_t>& bytes,
                                          const FrameFormat& out, const std::string& scratch) {
    const std::string from = scratch + ".in.raw", to = scratch + ".out.raw";
    std::vector<uint8_t> raw = RawLayout(in, bytes, true);
    if (FILE* f = std::fopen(from.c_str(), "wb")) {
        std::fwrite(raw.data(), 1, raw.size(), f);
        std::fclose(f);
    }
    const std::string size = std::to_string(in.width) + "x" + std::to_string(in.height);
    std::string cmd = "ffmpeg -v error -y -f rawvideo -pix_fmt " + FfmpegPixelFormat(in.pixels) + " -s " + size +
                      " -i '" + from + "' -f rawvideo -pix_fmt " + FfmpegPixelFormat(out.pixels) + " '" + to +
                      "' && echo ok";
    std::vector<uint8_t> converted;
    if (RunCommand(cmd).empty()) return converted;
    if (FILE* f = std::fopen(to.c_str(), "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) converted.insert(converted.end(), buf, buf + n);
        std::fclose(f);
    }
    std::remove(from.c_str());
    std::remove(to.c_str());
    return RawLayout(out, converted, false);
}

}  // namespace tarnelo::testing_media

#endif
