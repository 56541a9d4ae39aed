// The AVI multiplexer and the MPEG-2 encoder feeding the file writer, harness style; the files they leave
// are read by ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dshow/filters/avi_mux.h"
#include "dshow/filters/file_writer.h"
#include "dshow/filters/mpeg2_encoder_filter.h"
#include "dshow/filters/video_format.h"
#include "kernel32/utf.h"
#include "media/file_name_watch.h"
#include "media/jpeg_encoder.h"
#include "media/test_pattern.h"
#include "media_test_support.h"
#include "small_disk.h"
#include "testing/file_byte_sink.h"
#include "testing/filter_wiring.h"
#include "testing/frame_sink.h"
#include "testing/live_objects.h"
#include "testing/push_source.h"
#include "testing/scoped_environment.h"
#include "testing/unprivileged_user.h"

namespace tarnelo {
namespace {

using namespace testing_media;
using testing::FrameSink;
using testing::FrameSinkOptions;
using testing::OpenFileCount;
using testing::PushSource;
using testing::RunAll;
using testing::StopAll;
using testing::Unwire;
using P = PixelFormat;
// One frame at 30 fps in 100 ns units.
constexpr REFERENCE_TIME kDuration = 333333;

// For MJPEG the buffer starts at the largest encoded size and is cut down to the length Render
// reports. Raw formats take exactly FrameSize.
std::vector<uint8_t> Pattern(uint64_t frame, const FrameFormat& f) {
    TestPattern pattern;
    std::vector<uint8_t> out(f.pixels == P::Mjpeg ? JpegEncoder::MaxEncodedSize(f.width, f.height) : FrameSize(f));
    out.resize(pattern.Render(frame, f, out.data(), out.size()));
    return out;
}

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returns -1 when stat fails, so a missing file is told apart from an empty one (0).
long FileSize(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Source -> filter -> file writer, run for `frames` frames (starting at `firstTime`), then stopped.
template <class Filter>
void Record(Filter* filter, IPin* filterIn, IPin* filterOut, const FrameFormat& in, const std::u16string& name,
            int frames, REFERENCE_TIME firstTime = 0) {
    auto source = MakeComObject<PushSource>(VideoTypeFor(in, kDuration), in.pixels == P::Mjpeg ? 1 << 20 : 0);
    auto writer = MakeComObject<FileWriter>();
    // The name must be set before RunAll: the FileWriter test shows that Run without a name fails
    // with ERROR_PATH_NOT_FOUND.
    ASSERT_EQ(writer->SetFileName(name.c_str(), nullptr), S_OK);
    ASSERT_EQ(source->pin()->Connect(filterIn, nullptr), S_OK);
    ASSERT_EQ(filterOut->Connect(writer->input(), nullptr), S_OK);
    ASSERT_EQ(RunAll({writer.get(), filter, source.get()}), S_OK);
    // Timestamps advance by kDuration from firstTime, so frame i starts at firstTime + i × 333333.
    for (int i = 0; i < frames; ++i)
        ASSERT_EQ(source->Push(Pattern(i, in), firstTime + i * kDuration, kDuration), S_OK);
    // The writer stops first, as a graph stops downstream first: the file is finished after it.
    StopAll({source.get(), writer.get(), filter});
    // Both links are broken so the pins drop their hold on each other. The CountLive checks depend
    // on every object being freed.
    Unwire(source->pin());
    Unwire(filterOut);
}

TEST(AviMux, RecordsWhatArrivesIntoAFileThatPlayersRead) {
    TempDir dir;
    // Live COM objects and open files are counted first. After all cases, both counts must be back
    // where they started.
    const auto before = testing::CountLive();
    const int files = OpenFileCount();
    const struct {
        const char* name;
        FrameFormat format;
        const char* codec;
    } cases[] = {{"yuy2", {P::Yuy2, 320, 240, false}, "rawvideo"},
                 {"rgb24", {P::Rgb24, 320, 240, true}, "rawvideo"},
                 {"mjpeg", {P::Mjpeg, 640, 480, false}, "mjpeg"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(std::string(c.name) + ".avi");
        auto mux = MakeComObject<AviMux>();
        // The program's own form of a path: a folder, then a backslash.
        std::u16string name = FromUtf8(path);
        // Only the last separator becomes a backslash, so the writer must accept a path that mixes
        // both.
        name[name.rfind(u'/')] = u'\\';
        // Stream times need not start at zero (a stream held until recording started).
        Record(mux.get(), mux->GetPin(0), mux->GetPin(1), c.format, name, 15, 50 * kDuration);
        // Timestamps start at 50 × kDuration, yet all 15 frames must still be written.
        EXPECT_EQ(mux->framesWritten(), 15);
        auto probe = ProbeVideo(path);
        EXPECT_EQ(probe["codec_name"], c.codec);
        EXPECT_EQ(probe["width"], std::to_string(c.format.width));
        EXPECT_EQ(probe["nb_read_frames"], "15");
        // The AVI stream keeps the exact duration, so ffprobe reports 10000000/333333 rather than
        // 30/1.
        EXPECT_EQ(probe["r_frame_rate"], "10000000/333333");
        // Only YUY2 is compared byte for byte. The RGB24 case is bottom-up while ffmpeg gives
        // top-down rows, and MJPEG is lossy.
        if (c.format.pixels == P::Yuy2) {
            EXPECT_EQ(DecodeFirstFrame(path, "yuyv422"), Pattern(0, c.format));
        }
    }
    EXPECT_EQ(testing::CountLive(), before);
    EXPECT_EQ(OpenFileCount(), files) << "every file closed";
}

TEST(AviMux, AHeldStreamLeavesTheFileEmpty) {
    TempDir dir;
    const std::string path = dir.File("held.avi");
    auto mux = MakeComObject<AviMux>();
    // With no frames pushed, the file is created (size 0, not -1) but nothing is written into it.
    Record(mux.get(), mux->GetPin(0), mux->GetPin(1), {P::Yuy2, 64, 48, false}, FromUtf8(path), 0);
    EXPECT_EQ(FileSize(path), 0);
    EXPECT_EQ(mux->framesWritten(), 0);
}

TEST(AviMux, ConnectsOnlyToAFileWriter) {
    auto mux = MakeComObject<AviMux>();
    auto other = MakeComObject<FrameSink>(FrameSinkOptions{.majortype = MEDIATYPE_Stream});
    // The output pin refuses a sink that takes MEDIATYPE_Stream but is not a FileWriter, and the
    // sink must be left unconnected.
    EXPECT_NE(mux->GetPin(1)->Connect(other->input(), nullptr), S_OK);
    EXPECT_FALSE(other->input()->IsConnected());
    // An empty media type is refused on the input.
    EXPECT_NE(mux->CheckInputType(MediaType().get()), S_OK);
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(mux->GetPin(1)->EnumMediaTypes(types.put()), S_OK);
    AM_MEDIA_TYPE* t = nullptr;
    ASSERT_EQ(types->Next(1, &t, nullptr), S_OK);
    EXPECT_EQ(t->majortype, MEDIATYPE_Stream);
    EXPECT_EQ(t->subtype, MEDIASUBTYPE_Avi);
    DeleteMediaType(t);
}

TEST(FileWriter, NamesAndFailures) {
    auto writer = MakeComObject<FileWriter>();
    ComPtr<IFileSinkFilter> sink = ComPtr<IBaseFilter>(writer.get()).as<IFileSinkFilter>();
    ASSERT_TRUE(sink);
    LPOLESTR name = nullptr;
    EXPECT_EQ(sink->GetCurFile(&name, nullptr), E_FAIL) << "no name yet";
    // Run fails when no name is set, and the filter stays stopped.
    EXPECT_EQ(writer->Run(0), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)) << "cannot start without a file";
    EXPECT_EQ(writer->state(), State_Stopped);
    EXPECT_EQ(sink->SetFileName(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(sink->SetFileName(u"", nullptr), E_INVALIDARG);

    // SetFileName accepts a folder that does not exist, because the name is not opened until Run.
    // GetCurFile returns the name exactly as it was given.
    ASSERT_EQ(sink->SetFileName(u"/nonexistent-folder\\clip.mpg", nullptr), S_OK);
    ASSERT_EQ(sink->GetCurFile(&name, nullptr), S_OK);
    EXPECT_EQ(std::u16string(name), u"/nonexistent-folder\\clip.mpg");
    CoTaskMemFree(name);
    // Here Run is where the missing folder surfaces.
    EXPECT_TRUE(FAILED(writer->Run(0))) << "a file that cannot be created fails the run";
    EXPECT_EQ(writer->state(), State_Stopped);
    // WriteAt is refused with E_UNEXPECTED while no file is open.
    EXPECT_EQ(writer->WriteAt(0, reinterpret_cast<const BYTE*>("x"), 1), E_UNEXPECTED);
}

TEST(Mpeg2EncoderFilter, ListsItsTypesBeforeAnyConnection) {
    auto encoder = MakeComObject<Mpeg2EncoderFilter>();
    ComPtr<IEnumPins> pins;
    ASSERT_EQ(encoder->EnumPins(pins.put()), S_OK);
    std::vector<GUID> majors;
    ComPtr<IPin> pin;
    // Both pins must offer a type while unconnected. The output pin's first type is an MPEG-2
    // program stream.
    while (pins->Next(1, pin.put(), nullptr) == S_OK) {
        ComPtr<IEnumMediaTypes> types;
        ASSERT_EQ(pin->EnumMediaTypes(types.put()), S_OK);
        AM_MEDIA_TYPE* t = nullptr;
        ASSERT_EQ(types->Next(1, &t, nullptr), S_OK);
        majors.push_back(t->majortype);
        if (t->majortype == MEDIATYPE_Stream) {
            EXPECT_EQ(t->subtype, MEDIASUBTYPE_MPEG2_PROGRAM);
        }
        DeleteMediaType(t);
    }
    ASSERT_EQ(majors.size(), 2u);
    EXPECT_EQ(majors[0], MEDIATYPE_Video) << "the input pin comes first and offers video";
    EXPECT_EQ(majors[1], MEDIATYPE_Stream);
}

TEST(Mpeg2EncoderFilter, EncodesIntoAProgramStream) {
    TempDir dir;
    const auto before = testing::CountLive();
    const struct {
        const char* name;
        FrameFormat format;
    } cases[] = {{"yuy2", {P::Yuy2, 640, 480, false}}, {"rgb24", {P::Rgb24, 320, 240, true}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(std::string(c.name) + ".mpg");
        auto encoder = MakeComObject<Mpeg2EncoderFilter>();
        Record(encoder.get(), encoder->GetPin(0), encoder->GetPin(1), c.format, FromUtf8(path), 40);
        // framesEncoded must count every frame pushed before StopAll.
        EXPECT_EQ(encoder->framesEncoded(), 40);
        auto probe = ProbeVideo(path);
        EXPECT_EQ(probe["format_name"], "mpeg");
        EXPECT_EQ(probe["codec_name"], "mpeg2video");
        EXPECT_EQ(probe["width"], std::to_string(c.format.width));
        EXPECT_EQ(probe["height"], std::to_string(c.format.height));
        EXPECT_EQ(probe["nb_read_frames"], "40");
    }
    EXPECT_EQ(testing::CountLive(), before);
    auto encoder = MakeComObject<Mpeg2EncoderFilter>();
    // MJPEG input is refused, as Mpeg2Encoder::Open refuses it.
    EXPECT_NE(encoder->CheckInputType(VideoTypeFor({P::Mjpeg, 640, 480, false}, kDuration).get()), S_OK);
    // A YUY2 type of 642x481 is refused as well.
    EXPECT_NE(encoder->CheckInputType(MediaType::Video(MEDIASUBTYPE_YUY2, 642, 481, kDuration).get()), S_OK);
}

// The recording branches as the program's graph holds them: source -> filter -> file writer in a filter
// graph, whose events say what went wrong.
struct Recorder {
    const char* name;
    // Makes a new filter on each call, so each graph gets a filter of its own.
    std::function<ComPtr<BaseFilter>()> make;
    // The format the source offers and the recorder receives.
    FrameFormat format;
    const char* extension;
};
// The tests below loop over both recorders, AVI and MPEG-2.
const Recorder kRecorders[] = {
    {"avi", [] { return ComPtr<BaseFilter>(MakeComObject<AviMux>()); }, {P::Yuy2, 160, 120, false}, ".avi"},
    {"mpeg2",
     [] { return ComPtr<BaseFilter>(MakeComObject<Mpeg2EncoderFilter>()); },
     {P::Yuy2, 320, 240, false},
     ".mpg"},
};

// Owns a filter graph with the source, the recorder filter and the writer joined by ConnectDirect,
// so the graph inserts no filters of its own. Control and events are read through the graph's
// interfaces.
class RecordingGraph {
public:
    RecordingGraph(const Recorder& recorder, const std::string& path)
        : format_(recorder.format), filter_(recorder.make()) {
        EXPECT_EQ(
            CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph_.put_void()),
            S_OK);
        control_ = graph_.as<IMediaControl>();
        events_ = graph_.as<IMediaEventEx>();
        source_ = MakeComObject<PushSource>(VideoTypeFor(format_, kDuration));
        writer_ = MakeComObject<FileWriter>();
        EXPECT_EQ(writer_->SetFileName(FromUtf8(path).c_str(), nullptr), S_OK);
        EXPECT_EQ(graph_->AddFilter(source_.get(), u"Source"), S_OK);
        EXPECT_EQ(graph_->AddFilter(filter_.get(), u"Recorder"), S_OK);
        EXPECT_EQ(graph_->AddFilter(writer_.get(), u"Writer"), S_OK);
        EXPECT_EQ(graph_->ConnectDirect(source_->pin(), filter_->GetPin(0), nullptr), S_OK);
        EXPECT_EQ(graph_->ConnectDirect(filter_->GetPin(1), writer_->input(), nullptr), S_OK);
        // Eight frames are rendered once; Push cycles through them, so frame 9 reuses frame 1's
        // picture.
        for (int i = 0; i < 8; ++i) frames_.push_back(Pattern(i, format_));
    }
    // Stops the graph even when an assertion has left a test early.
    ~RecordingGraph() { control_->Stop(); }

    IMediaControl* control() const { return control_.get(); }
    // Frame n of a moving picture, in time.
    HRESULT Push(int n) { return source_->Push(frames_[n % frames_.size()], n * kDuration, kDuration); }
    // Every event queued: (code, param1).
    std::vector<std::pair<long, LONG_PTR>> TakeEvents() {
        // GetEvent is called with a timeout of 0, so the loop drains what is queued without
        // waiting. param2 is dropped.
        std::vector<std::pair<long, LONG_PTR>> out;
        long code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        while (events_->GetEvent(&code, &p1, &p2, 0) == S_OK) out.emplace_back(code, p1);
        return out;
    }

private:
    FrameFormat format_;
    ComPtr<BaseFilter> filter_;
    ComPtr<IGraphBuilder> graph_;
    ComPtr<IMediaControl> control_;
    ComPtr<IMediaEventEx> events_;
    ComPtr<PushSource> source_;
    ComPtr<FileWriter> writer_;
    std::vector<std::vector<uint8_t>> frames_;
};

// Each case expects Run to return the mapped Win32 error, the graph to end stopped, and exactly
// one EC_ERRORABORT event carrying the same code.
TEST(RecordingGraph, ATargetThatCannotBeWrittenFailsTheRun) {
    TempDir dir;
    const std::string file = dir.File("a-file");
    ASSERT_EQ(RunCommand("touch '" + file + "' && echo ok"), "ok\n");
    const struct {
        const char* name;
        std::string path;
        DWORD error;
    } cases[] = {{"missing folder", dir.File("missing/clip.avi"), ERROR_PATH_NOT_FOUND},
                 {"a file as folder", file + "/clip.avi", ERROR_PATH_NOT_FOUND},
                 {"a folder as file", dir.File(""), ERROR_ACCESS_DENIED}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingGraph graph(kRecorders[0], c.path);
        // Run must return the writer's own error code, not a generic failure.
        EXPECT_EQ(graph.control()->Run(), HRESULT_FROM_WIN32(c.error));
        OAFilterState state = -1;
        EXPECT_EQ(graph.control()->GetState(0, &state), S_OK);
        EXPECT_EQ(state, State_Stopped) << "nothing left running";
        // Also an event, for a program that does not look at what Run returned.
        const auto events = graph.TakeEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].first, EC_ERRORABORT);
        EXPECT_EQ(events[0].second, HRESULT_FROM_WIN32(c.error));
    }

    // A folder nobody may write in, recorded into by a user that permissions hold back. The writer alone
    // runs in the child: a child of a threaded process had better start no threads.
    ASSERT_EQ(::chmod(dir.File("").c_str(), 0755), 0) << "the way in stays open";
    // mkdtemp makes the temporary folder 0700, so the chmod above lets another user reach the
    // locked folder inside it.
    const std::string locked = dir.File("locked");
    ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
    // mkdir's mode is masked by the umask, so the mode is set again explicitly.
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0) << "whatever the umask";
    const std::string path = locked + "/clip.avi";
    // The result is empty when the lambda could not run as an unprivileged user. Otherwise it
    // holds SetFileName's failure, or Pause's result if naming succeeded.
    std::optional<uint32_t> hr = testing::RunAsUnprivilegedUser([&] {
        auto writer = MakeComObject<FileWriter>();
        HRESULT named = writer->SetFileName(FromUtf8(path).c_str(), nullptr);
        return static_cast<uint32_t>(FAILED(named) ? named : writer->Pause());
    });
    ASSERT_TRUE(hr.has_value()) << "the writer did not run as an unprivileged user";
    // Pause must report E_ACCESSDENIED and leave no file behind.
    EXPECT_EQ(static_cast<HRESULT>(*hr), E_ACCESSDENIED);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The program reserves a recording's name by making an empty file there and closing it; the writer opens the
// name again when the graph runs. Whoever can write into the folder can swap something else in between: the
// recording then fails (told as a file that exists), and what the name now points at is left as it was.
TEST(RecordingGraph, ANameSwappedAfterItsReservationIsNotWrittenThrough) {
    TempDir dir;
    const std::string victim = dir.File("victim.dat"), nowhere = dir.File("made-through-a-link");
    // The victim file is rewritten with 100000 'k' bytes before every case, so a write through any
    // swap would show.
    const std::string kept(100000, 'k');
    const struct {
        const char* name;
        std::function<void(const std::string& reserved)> swap;
    } swaps[] = {
        {"a link to another file", [&](const std::string& r) { std::filesystem::create_symlink(victim, r); }},
        {"a link to a free name", [&](const std::string& r) { std::filesystem::create_symlink(nowhere, r); }},
        {"a second name of another file", [&](const std::string& r) { std::filesystem::create_hard_link(victim, r); }},
        {"a file with data", [&](const std::string& r) { std::filesystem::copy_file(victim, r); }},
    };
    // n gives each of the 4 swaps × 2 recorders, 8 cases in all, a reservation name of its own.
    int n = 0;
    for (const auto& swap : swaps)
        for (const Recorder& r : kRecorders) {
            SCOPED_TRACE(std::string(swap.name) + ", " + r.name);
            { std::ofstream(victim, std::ios::binary) << kept; }
            const std::string reserved = dir.File("clip" + std::to_string(n++) + r.extension);
            // Reserved as the program reserves it, then swapped.
            HANDLE file = CreateFileW(FromUtf8(reserved).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(file, INVALID_HANDLE_VALUE);
            CloseHandle(file);
            // The reserved file is removed so the swap can put a link, a second name or a copy at
            // that name.
            ASSERT_TRUE(std::filesystem::remove(reserved));
            swap.swap(reserved);
            {
                RecordingGraph graph(r, reserved);
                // Every kind of swap must be refused with ERROR_FILE_EXISTS when the graph runs.
                EXPECT_EQ(graph.control()->Run(), HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
                // Frames are still pushed after the failed Run, and their results are ignored.
                // Only the absence of writes is checked.
                for (int i = 0; i < 3; ++i) graph.Push(i);
                const auto events = graph.TakeEvents();
                ASSERT_EQ(events.size(), 1u) << "told";
                EXPECT_EQ(events[0].second, HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
            }
            EXPECT_EQ(Contents(victim), kept) << "the other file untouched";
            EXPECT_FALSE(std::filesystem::exists(nowhere)) << "nothing made through the link";
            // Removes only the name itself; a link's target is left.
            std::filesystem::remove(reserved);
        }
    // The byte sink the writers are tested through opens its file the same way.
    std::filesystem::create_symlink(victim, dir.File("sink.mpg"));
    // FileByteSink::Create must refuse a name that is a symlink, and the victim must stay as it
    // was.
    EXPECT_EQ(FileByteSink::Create(dir.File("sink.mpg")), nullptr);
    EXPECT_EQ(Contents(victim), kept);
}

// Pushes frames until the recording refuses them (S_FALSE), at most `limit`; the number taken.
int PushUntilRefused(RecordingGraph& graph, int limit) {
    // Counts pushes answered S_OK. Any result other than S_OK or S_FALSE is flagged, and it also
    // ends the loop.
    int n = 0;
    for (; n < limit; ++n) {
        HRESULT hr = graph.Push(n);
        EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << std::hex << hr;
        if (hr != S_OK) break;
    }
    return n;
}

TEST(RecordingGraph, AFullDiskEndsTheRecordingWithEverythingBeforeItReadable) {
    // No margin: the writes themselves fail.
    testing::ScopedEnvironment margin("TARNELO_MIN_FREE_BYTES", "0");
    for (const Recorder& r : kRecorders) {
        SCOPED_TRACE(r.name);
        // A 1 MiB disk: a 160x120 YUY2 frame is 38400 bytes, so the AVI recorder fills it after
        // about 27 frames.
        SmallDisk disk(1 << 20);
        ASSERT_TRUE(disk.ready()) << "neither a tmpfs nor a file size limit";
        const std::string path = disk.File(std::string("full") + r.extension);
        {
            RecordingGraph graph(r, path);
            ASSERT_EQ(graph.control()->Run(), S_OK);
            // 5000 frames would be far more than 1 MiB for either recorder, so reaching the limit
            // means the writes never failed.
            int taken = PushUntilRefused(graph, 5000);
            ASSERT_LT(taken, 5000) << "the disk never filled";
            // Once the recording has ended, each further push returns S_FALSE at once instead of
            // blocking.
            for (int i = 0; i < 3; ++i) EXPECT_EQ(graph.Push(taken + 1 + i), S_FALSE) << "no more taken, none blocks";
            EXPECT_EQ(graph.control()->Stop(), S_OK);
            auto events = graph.TakeEvents();
            ASSERT_EQ(events.size(), 1u) << "one report";
            EXPECT_EQ(events[0].first, EC_ERRORABORT);
            // The expected error depends on how SmallDisk set its limit, which is a tmpfs or a
            // file size limit.
            EXPECT_EQ(events[0].second, HRESULT_FROM_WIN32(disk.expectedError()));
        }
        disk.Lift();
        // The "0" prefix makes a missing nb_read_frames read as 0.
        const long read = std::stol("0" + ProbeVideo(path)["nb_read_frames"]);
        EXPECT_GT(read, 5) << "what was written before the failure";
        // Only the AVI file has a header frame count to compare. GStreamer must decode the same
        // number of frames that ffprobe read.
        if (std::string(r.extension) == ".avi") {
            EXPECT_EQ(HeaderFrameCount(path), read) << "the header counts the frames in the file";
            EXPECT_EQ(GstreamerFrameCount(path), read);
        }
    }
}

// A file deleted while it is recorded, or whose folder is removed, takes everything written into it along:
// the recording ends within about a second, says why, and makes nothing anew under the name.
TEST(RecordingGraph, AFileDeletedOrItsFolderRemovedEndsTheRecordingAndSaysSo) {
    // An interval of 0 makes every write look at the file name.
    FileNameWatch::SetLookInterval(std::chrono::milliseconds(0));
    // The destructor puts back the one-second interval even if an ASSERT ends the loop early.
    struct Restore {
        ~Restore() { FileNameWatch::SetLookInterval(std::chrono::seconds(1)); }
    } restore;
    const struct {
        const char* name;
        bool folder;
    } losses[] = {{"the file deleted", false}, {"its folder removed", true}};
    for (const auto& loss : losses)
        for (const Recorder& r : kRecorders) {
            SCOPED_TRACE(std::string(loss.name) + ", " + r.name);
            TempDir dir;
            const std::string folder = dir.File("clips"), path = folder + "/clip" + r.extension;
            ASSERT_TRUE(std::filesystem::create_directory(folder));
            RecordingGraph graph(r, path);
            ASSERT_EQ(graph.control()->Run(), S_OK);
            for (int i = 0; i < 3; ++i) ASSERT_EQ(graph.Push(i), S_OK);
            if (loss.folder)
                std::filesystem::remove_all(folder);
            else
                std::filesystem::remove(path);
            // Frames until the recording refuses them: at most five seconds of them, while every write looks at
            // the file (a camera's writes look once a second).
            constexpr int kFiveSeconds = 150;
            int n = 3;
            while (n < 3 + kFiveSeconds && graph.Push(n) == S_OK) ++n;
            EXPECT_LT(n, 3 + kFiveSeconds) << "the recording went on into a deleted file";
            EXPECT_EQ(graph.control()->Stop(), S_OK);
            auto events = graph.TakeEvents();
            ASSERT_EQ(events.size(), 1u) << "one report";
            EXPECT_EQ(events[0].first, EC_ERRORABORT);
            // A lost file is reported as ERROR_FILE_INVALID.
            EXPECT_EQ(events[0].second, HRESULT_FROM_WIN32(ERROR_FILE_INVALID));
            // Neither the file nor, in the folder case, its folder may be made again by later
            // writes.
            EXPECT_FALSE(std::filesystem::exists(path)) << "nothing made anew under the name";
        }
}

TEST(RecordingGraph, LowSpaceEndsTheRecordingWhileItCanStillBeFinished) {
    // More than any disk has free: the first look at the free space ends the file.
    testing::ScopedEnvironment margin("TARNELO_MIN_FREE_BYTES", "4611686018427387904");
    for (const Recorder& r : kRecorders) {
        SCOPED_TRACE(r.name);
        TempDir dir;
        const std::string path = dir.File(std::string("low") + r.extension);
        {
            RecordingGraph graph(r, path);
            ASSERT_EQ(graph.control()->Run(), S_OK);
            // The margin is checked before any write fails, so fewer than 100 frames are taken.
            ASSERT_LT(PushUntilRefused(graph, 100), 100);
            EXPECT_EQ(graph.control()->Stop(), S_OK);
            auto events = graph.TakeEvents();
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].first, EC_ERRORABORT);
            // The disk is not actually full, yet the report is ERROR_DISK_FULL because the margin
            // was not met.
            EXPECT_EQ(events[0].second, HRESULT_FROM_WIN32(ERROR_DISK_FULL));
        }
        const long read = std::stol("0" + ProbeVideo(path)["nb_read_frames"]);
        // The file must still hold at least one readable frame.
        EXPECT_GE(read, 1);
        if (std::string(r.extension) == ".avi") {
            EXPECT_EQ(HeaderFrameCount(path), read) << "finished as on Stop";
            // grep -c exits non-zero when it finds no match, so RunCommand returns "" exactly when
            // the file has no idx1 chunk.
            EXPECT_NE(RunCommand("grep -c idx1 '" + path + "'"), "") << "with its index";
        }
    }
}

}  // namespace
}  // namespace tarnelo
