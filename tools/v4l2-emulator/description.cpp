/*
 * Reads a text description of a camera into a Description. Unindented "key: value" lines set the
 * card, driver, bus info, serial and version; "node:" begins another node; "formats:" and
 * "controls:" open sections whose following lines are parsed by ParseFormat and ParseControl.
 * Rates and intervals become V4L2 fractions through IntervalForRate and FractionOfSeconds, where
 * {0, 1} means none. The first line that cannot be parsed stops everything with a "path:line:
 * reason" error, and the output is left untouched unless the whole file parses.
 */
#include "description.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numeric>
#include <sstream>

namespace v4l2emu {
namespace {

constexpr int64_t kUnits = 10'000'000;  // 100-ns units, the finest a UVC device reports

// All-whitespace text gives an empty string.
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::vector<std::string> Words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// n/d in lowest terms; {0, 1} when it is not positive or a V4L2 fraction cannot hold it.
v4l2_fract Reduced(int64_t n, int64_t d) {
    // Reduced(2, 60) gives 1/30.
    if (n <= 0 || d <= 0) return {0, 1};
    int64_t g = std::gcd(n, d);
    n /= g, d /= g;
    if (n > UINT32_MAX || d > UINT32_MAX) return {0, 1};
    return {static_cast<uint32_t>(n), static_cast<uint32_t>(d)};
}

// x rounded, when it is a number that an int64_t holds (rounding anything else is undefined).
bool Rounded(double x, int64_t* out) {
    // 9.0e18 stays under the int64_t maximum of about 9.22e18.
    if (!std::isfinite(x) || std::fabs(x) >= 9.0e18) return false;
    *out = std::llround(x);
    return true;
}

// 0.033 s is 330000 units, reduced to 33/1000; zero, negative or non-finite seconds give {0, 1}.
v4l2_fract FractionOfSeconds(double seconds) {
    int64_t units = 0;
    return Rounded(seconds * kUnits, &units) ? Reduced(units, kUnits) : v4l2_fract{0, 1};
}

uint32_t Fourcc(const std::string& code) {
    // Shorter codes are padded with spaces and longer ones cut to four characters.
    char c[4] = {' ', ' ', ' ', ' '};
    std::memcpy(c, code.data(), std::min<size_t>(4, code.size()));
    return v4l2_fourcc(c[0], c[1], c[2], c[3]);
}

bool ParseSize(const std::string& text, uint32_t* w, uint32_t* h) {
    unsigned a = 0, b = 0;
    char x = 0, extra = 0;
    // Exactly "WxH": "640x480" passes, while "640x480p" fills a fourth field and a zero side is
    // refused.
    if (std::sscanf(text.c_str(), "%u%c%u%c", &a, &x, &b, &extra) != 3 || x != 'x' || a == 0 || b == 0) return false;
    *w = a, *h = b;
    return true;
}

// "stepwise 0.033s - 0.033s with step 0.000s (30.000-30.000 fps)" or "continuous 0.033s - 1.000s (...)".
// The rates in parentheses are the more precise, where given.
bool ParseIntervalRange(const std::vector<std::string>& w, size_t at, IntervalSet* set) {
    // The kind is set before the layout is checked, so a refused range still has it.
    set->kind = w[at] == "stepwise" ? IntervalSet::Kind::Stepwise : IntervalSet::Kind::Continuous;
    if (w.size() < at + 4 || w[at + 2] != "-") return false;
    // std::atof stops at the trailing "s", so "0.033s" reads as 0.033.
    double lo = std::atof(w[at + 1].c_str()), hi = std::atof(w[at + 3].c_str()), step = 0;
    size_t next = at + 4;
    if (w.size() > next + 2 && w[next] == "with" && w[next + 1] == "step") {
        step = std::atof(w[next + 2].c_str());
        next += 3;
    }
    if (w.size() > next && w[next].front() == '(') {
        double fastest = 0, slowest = 0;
        // The two rates may come in either order, since max and min sort them: "(5.000-30.000"
        // gives min 1/30 and max 1/5.
        if (std::sscanf(w[next].c_str(), "(%lf-%lf", &slowest, &fastest) == 2 && fastest > 0 && slowest > 0) {
            // "(a-b fps)": a from the longest interval, b from the shortest
            set->min = IntervalForRate(std::max(fastest, slowest));
            set->max = IntervalForRate(std::min(fastest, slowest));
        }
    }
    // Seconds fill any bound the rates in parentheses did not set.
    if (set->min.numerator == 0) set->min = FractionOfSeconds(std::min(lo, hi));
    if (set->max.numerator == 0) set->max = FractionOfSeconds(std::max(lo, hi));
    if (set->min.numerator == 0 || set->max.numerator == 0) return false;
    // With no step, the finest one, a single 100-ns unit, is used.
    set->step = step > 0 ? FractionOfSeconds(step) : v4l2_fract{1, kUnits};
    return true;
}

bool ParseFormat(const std::string& line, SizeEntry* e, std::string* why) {
    std::vector<std::string> w = Words(line);
    // The comma sets the reason and yields false.
    if (w.size() < 2) return *why = "a format needs a FOURCC and a size", false;
    e->fourcc = Fourcc(w[0]);
    size_t at = 1;
    if (w[1] == "stepwise" || w[1] == "continuous") {
        e->kind = w[1] == "stepwise" ? SizeEntry::Kind::Stepwise : SizeEntry::Kind::Continuous;
        if (w.size() < 5 || w[3] != "-" || !ParseSize(w[2], &e->minWidth, &e->minHeight) ||
            !ParseSize(w[4], &e->maxWidth, &e->maxHeight))
            return *why = "a size range is written \"stepwise WxH - WxH with step X/Y\"", false;
        at = 5;
        if (w.size() > at + 2 && w[at] == "with" && w[at + 1] == "step") {
            unsigned sx = 1, sy = 1;
            if (std::sscanf(w[at + 2].c_str(), "%u/%u", &sx, &sy) != 2 || sx == 0 || sy == 0)
                return *why = "a size step is written X/Y", false;
            e->stepWidth = sx, e->stepHeight = sy;
            at += 3;
        }
    } else {
        if (!ParseSize(w[1], &e->width, &e->height)) return *why = "a size is written WxH", false;
        at = 2;
    }
    if (at >= w.size()) return true;  // no rates given
    if (w[at] != "@") return *why = "the rates follow an @", false;
    ++at;
    if (at < w.size() && (w[at] == "stepwise" || w[at] == "continuous"))
        return ParseIntervalRange(w, at, &e->intervals) || (*why = "a rate range is not in the layout", false);
    // Discrete rates: "-" and "fps" are skipped, so "30 - 15 fps" lists 1/30 and 1/15, and
    // "29.970" becomes 100/2997.
    for (; at < w.size(); ++at) {
        if (w[at] == "-" || w[at] == "fps") continue;
        const v4l2_fract interval = IntervalForRate(std::atof(w[at].c_str()));
        // A word that is not a number reads as 0 and is refused here.
        if (interval.numerator == 0) return *why = "\"" + w[at] + "\" is no frame rate a camera can state", false;
        e->intervals.discrete.push_back(interval);
    }
    return true;
}

// 0 means unknown, which ParseControl refuses.
uint32_t ControlType(const std::string& t) {
    if (t == "int") return V4L2_CTRL_TYPE_INTEGER;
    if (t == "bool") return V4L2_CTRL_TYPE_BOOLEAN;
    if (t == "menu") return V4L2_CTRL_TYPE_MENU;
    if (t == "intmenu") return V4L2_CTRL_TYPE_INTEGER_MENU;
    if (t == "button") return V4L2_CTRL_TYPE_BUTTON;
    if (t == "int64") return V4L2_CTRL_TYPE_INTEGER64;
    if (t == "bitmask") return V4L2_CTRL_TYPE_BITMASK;
    if (t == "string") return V4L2_CTRL_TYPE_STRING;
    return 0;
}

// An unknown flag name gives 0 and so is dropped without error.
uint32_t ControlFlag(const std::string& f) {
    if (f == "inactive") return V4L2_CTRL_FLAG_INACTIVE;
    if (f == "read-only") return V4L2_CTRL_FLAG_READ_ONLY;
    if (f == "write-only") return V4L2_CTRL_FLAG_WRITE_ONLY;
    if (f == "disabled") return V4L2_CTRL_FLAG_DISABLED;
    if (f == "grabbed") return V4L2_CTRL_FLAG_GRABBED;
    if (f == "volatile") return V4L2_CTRL_FLAG_VOLATILE;
    if (f == "slider") return V4L2_CTRL_FLAG_SLIDER;
    if (f == "update") return V4L2_CTRL_FLAG_UPDATE;
    if (f == "execute-on-write") return V4L2_CTRL_FLAG_EXECUTE_ON_WRITE;
    return 0;
}

// "name id type [min= max= step=] default= value= [items=N:Name,...] flags=[list]"; item names may hold
// spaces, so each key's value runs up to the next key.
bool ParseControl(const std::string& line, uint32_t privateIndex, ControlEntry* c, std::string* why) {
    std::vector<std::string> w = Words(line);
    if (w.size() < 3) return *why = "a control needs a name, an id and a type", false;
    c->name = w[0];
    // "-" takes a standard id by name, or else the next private id: with two private controls
    // already listed, it is V4L2_CID_USER_BASE + 0x1002.
    if (w[1] == "-") {
        c->id = ControlIdOfName(c->name);
        if (c->id == 0) c->id = V4L2_CID_USER_BASE + 0x1000 + privateIndex;
    } else {
        c->id = static_cast<uint32_t>(std::strtoul(w[1].c_str(), nullptr, 0));
    }
    c->type = ControlType(w[2]);
    if (c->type == 0) return *why = "unknown control type \"" + w[2] + "\"", false;
    // A boolean's range is preset; min= and max= can still change it.
    if (c->type == V4L2_CTRL_TYPE_BOOLEAN) c->minimum = 0, c->maximum = 1;
    // The key=value part, after the third word.
    size_t start = 0;
    // Skips three words to find where the key=value part begins.
    for (int i = 0; i < 3; ++i) {
        start = line.find_first_not_of(" \t", start);
        start = line.find_first_of(" \t", start);
    }
    std::string rest = start == std::string::npos ? "" : line.substr(start);
    static const char* const kKeys[] = {"min", "max", "step", "default", "value", "items", "flags"};
    struct Found {
        size_t at;
        std::string key;
    };
    std::vector<Found> found;
    for (const char* key : kKeys) {
        // A key counts only after a space, so "xmax=" is not read as "max="; every occurrence is
        // recorded.
        std::string pattern = std::string(" ") + key + "=";
        for (size_t p = (" " + rest).find(pattern); p != std::string::npos; p = (" " + rest).find(pattern, p + 1))
            found.push_back({p, key});
    }
    // In position order, each value runs from its key up to the next key found.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.at < b.at; });
    std::string padded = " " + rest;
    bool haveValue = false, haveStep = false;
    for (size_t i = 0; i < found.size(); ++i) {
        // Skips the leading space and the "=" as well as the key.
        size_t from = found[i].at + found[i].key.size() + 2;
        size_t to = i + 1 < found.size() ? found[i + 1].at : padded.size();
        std::string v = Trim(padded.substr(from, to - from));
        const std::string& k = found[i].key;
        if (k == "flags") {
            std::stringstream list(v);
            for (std::string f; std::getline(list, f, ',');)
                if (!Trim(f).empty()) c->flags |= ControlFlag(Trim(f));
            continue;
        }
        if (k == "items") {
            // "0:Disabled,1:50 Hz": a comma starts an item only before "N:".
            size_t p = 0;
            // "0:Disabled,1:50 Hz" gives items (0, "Disabled") and (1, "50 Hz"); in "0:a,b,1:c"
            // the first comma is kept in the name, giving "a,b".
            while (p < v.size()) {
                size_t colon = v.find(':', p);
                if (colon == std::string::npos) break;
                int32_t index = static_cast<int32_t>(std::strtol(v.c_str() + p, nullptr, 10));
                size_t end = colon + 1;
                for (;;) {
                    end = v.find(',', end);
                    if (end == std::string::npos) break;
                    size_t q = end + 1;
                    if (q < v.size() && v[q] == '-') ++q;
                    size_t digits = q;
                    while (digits < v.size() && std::isdigit(static_cast<unsigned char>(v[digits]))) ++digits;
                    if (digits > q && digits < v.size() && v[digits] == ':') break;
                    ++end;
                }
                c->menu.emplace_back(index,
                                     v.substr(colon + 1, (end == std::string::npos ? v.size() : end) - colon - 1));
                p = end == std::string::npos ? v.size() : end + 1;
            }
            continue;
        }
        // "-" or no value leaves the field as it was.
        if (v == "-" || v.empty()) continue;
        // Base 0 also accepts hex such as "0x10"; the result is cut to 32 bits.
        auto n = static_cast<int32_t>(std::strtoll(v.c_str(), nullptr, 0));
        if (k == "min")
            c->minimum = n;
        else if (k == "max")
            c->maximum = n;
        else if (k == "step")
            c->step = n, haveStep = true;
        else if (k == "default")
            c->defaultValue = n;
        else if (k == "value")
            c->value = n, haveValue = true;
    }
    // Without step=, integers keep their preset step; buttons get 0 and other types 1.
    if (!haveStep && c->type != V4L2_CTRL_TYPE_INTEGER) c->step = c->type == V4L2_CTRL_TYPE_BUTTON ? 0 : 1;
    if (c->type == V4L2_CTRL_TYPE_MENU && !c->menu.empty()) {
        int32_t lo = c->menu.front().first, hi = lo;
        for (auto& item : c->menu) lo = std::min(lo, item.first), hi = std::max(hi, item.first);
        // A menu without a usable range takes it from its items: items 0, 1, 2 give 0 .. 2.
        if (c->maximum < c->minimum || (c->minimum == 0 && c->maximum == 0)) c->minimum = lo, c->maximum = hi;
    }
    // Without value=, the control starts at its default.
    if (!haveValue) c->value = c->defaultValue;
    return true;
}

}  // namespace

v4l2_fract IntervalForRate(double fps) {
    // A rate is stated as 1/N or 1000/N seconds, N a 32-bit number: faster ones have no interval.
    if (!(fps > 0) || fps > UINT32_MAX) return {0, 1};
    double whole = std::round(fps);
    // Whole rates give 1/N: 30 gives 1/30.
    if (whole >= 1 && std::fabs(fps - whole) < 1e-6) return {1, static_cast<uint32_t>(whole)};
    int64_t thousandths = 0;
    // Other rates go through thousandths: 7.5 gives Reduced(1000, 7500) = 2/15.
    return Rounded(fps * 1000, &thousandths) ? Reduced(1000, thousandths) : v4l2_fract{0, 1};
}

// A zero denominator gives 0 rather than dividing by zero.
double Seconds(const v4l2_fract& f) { return f.denominator ? static_cast<double>(f.numerator) / f.denominator : 0; }

uint32_t ControlIdOfName(const std::string& name) {
    static const struct {
        const char* name;
        uint32_t id;
    } kNames[] = {
        {"brightness", V4L2_CID_BRIGHTNESS},
        {"contrast", V4L2_CID_CONTRAST},
        {"saturation", V4L2_CID_SATURATION},
        {"hue", V4L2_CID_HUE},
        {"white_balance_temperature_auto", V4L2_CID_AUTO_WHITE_BALANCE},
        {"white_balance_automatic", V4L2_CID_AUTO_WHITE_BALANCE},
        {"gamma", V4L2_CID_GAMMA},
        {"gain", V4L2_CID_GAIN},
        {"power_line_frequency", V4L2_CID_POWER_LINE_FREQUENCY},
        {"hue_auto", V4L2_CID_HUE_AUTO},
        {"white_balance_temperature", V4L2_CID_WHITE_BALANCE_TEMPERATURE},
        {"sharpness", V4L2_CID_SHARPNESS},
        {"backlight_compensation", V4L2_CID_BACKLIGHT_COMPENSATION},
        {"exposure_auto", V4L2_CID_EXPOSURE_AUTO},
        {"auto_exposure", V4L2_CID_EXPOSURE_AUTO},
        {"exposure_absolute", V4L2_CID_EXPOSURE_ABSOLUTE},
        {"exposure_time_absolute", V4L2_CID_EXPOSURE_ABSOLUTE},
        {"exposure_auto_priority", V4L2_CID_EXPOSURE_AUTO_PRIORITY},
        {"exposure_dynamic_framerate", V4L2_CID_EXPOSURE_AUTO_PRIORITY},
        {"pan_absolute", V4L2_CID_PAN_ABSOLUTE},
        {"tilt_absolute", V4L2_CID_TILT_ABSOLUTE},
        {"focus_absolute", V4L2_CID_FOCUS_ABSOLUTE},
        {"focus_auto", V4L2_CID_FOCUS_AUTO},
        {"focus_automatic_continuous", V4L2_CID_FOCUS_AUTO},
        {"zoom_absolute", V4L2_CID_ZOOM_ABSOLUTE},
        {"iris_absolute", V4L2_CID_IRIS_ABSOLUTE},
        {"privacy", V4L2_CID_PRIVACY},
    };
    // Exact, case-sensitive match; older and newer spellings map to the same id.
    for (const auto& n : kNames)
        if (name == n.name) return n.id;
    return 0;
}

bool ParseDescription(const std::string& path, Description* out, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    Description d;
    // Every unindented key line closes the open section; only "formats:" and "controls:" open one
    // again.
    enum class Section { None, Formats, Controls } section = Section::None;
    bool nodeNamed = false;  // the current node began with a node: line
    uint32_t privateControls = 0;
    // The first node is made on demand, so a file without any "node:" line still gets one.
    auto node = [&]() -> NodeDescription& {
        if (d.nodes.empty()) d.nodes.emplace_back();
        return d.nodes.back();
    };
    int lineNumber = 0;
    for (std::string raw; std::getline(in, raw);) {
        ++lineNumber;
        std::string line = Trim(raw);
        if (line.empty() || line[0] == '#') continue;
        std::string why;
        // Indentation is judged on the raw line, since Trim removed it from `line`.
        bool indented = raw[0] == ' ' || raw[0] == '\t';
        size_t colon = line.find(':');
        std::string key = colon == std::string::npos ? "" : line.substr(0, colon);
        std::string value = colon == std::string::npos ? "" : Trim(line.substr(colon + 1));
        // A control line with "items=0:..." has a colon but a space before it, so it stays a
        // section line.
        bool keyLine = !indented && colon != std::string::npos && key.find(' ') == std::string::npos;
        if (keyLine) {
            section = Section::None;
            if (key == "card")
                d.card = value == "-" ? "" : value;
            else if (key == "driver")
                d.driver = value == "-" ? "uvcvideo" : value;
            else if (key == "bus_info")
                d.busInfo = value == "-" ? "" : value;
            else if (key == "serial")
                d.serial = value == "-" ? "" : value;
            else if (key == "driver_version") {
                unsigned a = 0, b = 0, c = 0;
                // "5.15.0" and "5.15" both give (5 << 16) | (15 << 8) = 0x050F00; a version with
                // fewer than two numbers is ignored.
                if (std::sscanf(value.c_str(), "%u.%u.%u", &a, &b, &c) >= 2) d.driverVersion = (a << 16) | (b << 8) | c;
            } else if (key == "node") {
                NodeDescription& n = node();
                // The implicit first node is reused when it is still empty and unnamed, so a
                // leading "node:" does not leave an empty node ahead of it.
                if (nodeNamed || !n.sizes.empty() || !n.controls.empty()) d.nodes.emplace_back();
                nodeNamed = true;
            } else if (key == "formats")
                section = Section::Formats;
            else if (key == "controls")
                section = Section::Controls;
            else if (key == "current_format") {
                SizeEntry e;
                if (!ParseFormat(value, &e, &why)) {
                    *error = path + ":" + std::to_string(lineNumber) + ": " + why;
                    return false;
                }
                node().currentFormat = e;
            }
            // other keys (driver facts we do not serve) are skipped
            continue;
        }
        if (section == Section::Formats) {
            SizeEntry e;
            if (!ParseFormat(line, &e, &why)) {
                *error = path + ":" + std::to_string(lineNumber) + ": " + why;
                return false;
            }
            node().sizes.push_back(e);
        } else if (section == Section::Controls) {
            ControlEntry c;
            if (!ParseControl(line, privateControls, &c, &why)) {
                *error = path + ":" + std::to_string(lineNumber) + ": " + why;
                return false;
            }
            // Counts every control in the private range, whether its id was given or assigned.
            if (c.id >= V4L2_CID_USER_BASE + 0x1000 && c.id < V4L2_CID_USER_BASE + 0x2000) ++privateControls;
            node().controls.push_back(c);
        } else {
            *error = path + ":" + std::to_string(lineNumber) + ": a line outside formats: and controls:";
            return false;
        }
    }
    // An empty file still describes one node.
    if (d.nodes.empty()) d.nodes.emplace_back();
    *out = std::move(d);
    return true;
}

}  // namespace v4l2emu
