/*
 * Implements what input and output pins share: the connection state, the IPin queries, and the
 * start/stop window of IAMStreamControl. SetConnection and ClearConnection are the only writers of
 * peer_ and type_, which the queries read; Disconnect clears them and then calls OnDisconnected.
 * Reference counting goes to the owning filter, so the pin has no count of its own. StartAt and
 * StopAt write the stream-control window, and GetInfo and StreamControlPasses read it, each under
 * controlMutex_.
 */
#include "dshow/base/base_pin.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "com/task_memory.h"
#include "dshow/base/base_filter.h"
#include "dshow/base/media_type_enumerator.h"

namespace tarnelo {

namespace {
// Sentinels for "no start set" and "no stop set". GetInfo reports them as 0 without the matching
// defined flag.
constexpr REFERENCE_TIME kEarliest = std::numeric_limits<REFERENCE_TIME>::min();
constexpr REFERENCE_TIME kNever = std::numeric_limits<REFERENCE_TIME>::max();
}  // namespace

bool MediaTypeMatches(const AM_MEDIA_TYPE& partial, const AM_MEDIA_TYPE& full) {
    if (partial.majortype != GUID_NULL && partial.majortype != full.majortype) return false;
    if (partial.subtype != GUID_NULL && partial.subtype != full.subtype) return false;
    if (partial.formattype != GUID_NULL && partial.formattype != full.formattype) return false;
    // With no format block, the GUID checks alone decide. With one, the size must match exactly,
    // so memcmp over full.cbFormat never reads past either block.
    if (!partial.pbFormat || partial.cbFormat == 0) return true;
    return partial.cbFormat == full.cbFormat && full.pbFormat &&
           std::memcmp(partial.pbFormat, full.pbFormat, full.cbFormat) == 0;
}

bool PinHasDirection(IPin* pin, PIN_DIRECTION dir) {
    PIN_DIRECTION actual;
    return pin && pin->QueryDirection(&actual) == S_OK && actual == dir;
}

BasePin::BasePin(BaseFilter& filter, WString name, PIN_DIRECTION dir)
    : filter_(filter), name_(std::move(name)), dir_(dir), startAt_(kEarliest), stopAt_(kNever) {}

BasePin::~BasePin() = default;

// Counting on the filter means any pin pointer holds the whole filter alive, and the pin is
// destroyed with it.
ULONG BasePin::AddRef() { return filter_.AddRef(); }
ULONG BasePin::Release() { return filter_.Release(); }

bool BasePin::IsConnected() const { return static_cast<bool>(peer_); }
ComPtr<IPin> BasePin::peer() const { return peer_; }

void BasePin::SetConnection(IPin* peer, const AM_MEDIA_TYPE& type) {
    peer_ = ComPtr<IPin>(peer);
    type_ = MediaType(type);
}

void BasePin::ClearConnection() {
    peer_ = nullptr;
    type_ = MediaType();
}

HRESULT BasePin::Disconnect() {
    // Disconnect is refused unless the filter is stopped. Not being connected is not an error and
    // returns S_FALSE.
    if (filter_.state() != State_Stopped) return VFW_E_NOT_STOPPED;
    if (!peer_) return S_FALSE;
    ClearConnection();
    OnDisconnected();
    return S_OK;
}

// The out pointer is set to null before the check, so a caller that gets VFW_E_NOT_CONNECTED still
// holds a defined null.
HRESULT BasePin::ConnectedTo(IPin** pin) {
    if (!pin) return E_POINTER;
    *pin = nullptr;
    if (!peer_) return VFW_E_NOT_CONNECTED;
    peer_.copy_to(pin);
    return S_OK;
}

// The type is zeroed first, so on VFW_E_NOT_CONNECTED the caller has an empty type and nothing to
// free.
HRESULT BasePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    *type = AM_MEDIA_TYPE{};
    if (!peer_) return VFW_E_NOT_CONNECTED;
    return CopyMediaType(type, &type_.get());
}

HRESULT BasePin::QueryPinInfo(PIN_INFO* info) {
    if (!info) return E_POINTER;
    info->pFilter = &filter_;
    filter_.AddRef();
    info->dir = dir_;
    // The name is cut to MAX_PIN_NAME - 1 characters to leave room for the terminator written
    // next.
    size_t n = std::min<size_t>(name_.size(), MAX_PIN_NAME - 1);
    std::copy_n(name_.data(), n, info->achName);
    info->achName[n] = 0;
    return S_OK;
}

HRESULT BasePin::QueryDirection(PIN_DIRECTION* dir) {
    if (!dir) return E_POINTER;
    *dir = dir_;
    return S_OK;
}

HRESULT BasePin::QueryId(LPWSTR* id) {
    if (!id) return E_POINTER;
    *id = TaskMemoryString(name_);
    // The caller frees the string with CoTaskMemFree. A null from the allocation means out of
    // memory.
    return *id ? S_OK : E_OUTOFMEMORY;
}

HRESULT BasePin::QueryAccept(const AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    // Any result other than S_OK from CheckMediaType, failure codes included, is reported as
    // S_FALSE.
    return CheckMediaType(*type) == S_OK ? S_OK : S_FALSE;
}

bool BasePin::GetMediaType(int, MediaType*) { return false; }

HRESULT BasePin::EnumMediaTypes(IEnumMediaTypes** types) {
    if (!types) return E_POINTER;
    // The list is copied now, so the enumerator keeps these types even if the pin's preferences
    // change later. With the default GetMediaType it is empty.
    std::vector<MediaType> list;
    MediaType t;
    for (int i = 0; GetMediaType(i, &t); ++i) list.push_back(t);
    *types = MakeComObject<MediaTypeEnumerator>(std::move(list)).detach();
    return S_OK;
}

HRESULT BasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }
HRESULT BasePin::BeginFlush() { return S_OK; }
HRESULT BasePin::EndFlush() { return S_OK; }
HRESULT BasePin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) { return S_OK; }

HRESULT BasePin::StartAt(const REFERENCE_TIME* start, DWORD cookie) {
    std::lock_guard lock(controlMutex_);
    // A null time means "from the start", which is why kEarliest is stored.
    startAt_ = start ? *start : kEarliest;
    startCookie_ = cookie;
    return S_OK;
}

HRESULT BasePin::StopAt(const REFERENCE_TIME* stop, BOOL sendExtra, DWORD cookie) {
    std::lock_guard lock(controlMutex_);
    stopAt_ = stop ? *stop : kNever;
    stopCookie_ = cookie;
    sendExtra_ = sendExtra != FALSE;
    return S_OK;
}

HRESULT BasePin::GetInfo(AM_STREAM_INFO* info) {
    if (!info) return E_POINTER;
    // This runs before the lock is taken because StreamControlPasses takes controlMutex_ itself,
    // and std::mutex is not recursive.
    const bool passes = StreamControlPasses(filter_.StreamTime());
    std::lock_guard lock(controlMutex_);
    *info = AM_STREAM_INFO{};
    info->tStart = startAt_ == kEarliest ? 0 : startAt_;
    info->tStop = stopAt_ == kNever ? 0 : stopAt_;
    info->dwStartCookie = startCookie_;
    info->dwStopCookie = stopCookie_;
    if (startAt_ != kEarliest) info->dwFlags |= AM_STREAM_INFO_START_DEFINED;
    if (stopAt_ != kNever) info->dwFlags |= AM_STREAM_INFO_STOP_DEFINED;
    if (sendExtra_) info->dwFlags |= AM_STREAM_INFO_STOP_SEND_EXTRA;
    if (!passes) info->dwFlags |= AM_STREAM_INFO_DISCARDING;
    return S_OK;
}

bool BasePin::StreamControlPasses(REFERENCE_TIME time) const {
    std::lock_guard lock(controlMutex_);
    // A stop at or before the start discards everything. Otherwise the window is half-open: with
    // start 100 and stop 200, time 150 passes and time 200 is discarded.
    if (stopAt_ <= startAt_) return false;
    return time >= startAt_ && time < stopAt_;
}

bool BasePin::StreamControlPasses(IMediaSample* sample) const {
    REFERENCE_TIME start, stop;
    // VFW_S_NO_STOP_TIME is a success code, so a sample with only a start time still uses it. Only
    // a sample without a time, or a null sample, falls back to the filter's stream time.
    if (!sample || FAILED(sample->GetTime(&start, &stop))) start = filter_.StreamTime();
    return StreamControlPasses(start);
}

}  // namespace tarnelo
