/*
 * Implements the byte-stream output pin and the ByteSink that muxers write through. The pin
 * accepts MEDIATYPE_Stream of its own subtype or GUID_NULL, and it keeps a connection only to a
 * filter exposing IByteStreamWriter. WriterByteSink forwards each call to that writer, splits
 * large writes into chunks and keeps the first error as a Win32 code for StopError.
 */
#include "dshow/filters/stream_output_pin.h"

#include <algorithm>
#include <climits>

#include "log.h"

namespace tarnelo {

StreamOutputPin::StreamOutputPin(BaseFilter& filter, std::u16string name, REFGUID subtype)
    : BaseOutputPin(filter, std::move(name)), subtype_(subtype) {}

HRESULT StreamOutputPin::CheckMediaType(const AM_MEDIA_TYPE& type) {
    if (type.majortype != MEDIATYPE_Stream) return VFW_E_TYPE_NOT_ACCEPTED;
    // A GUID_NULL subtype works as a wildcard, so a type that names only the major type still
    // matches.
    if (type.subtype != subtype_ && type.subtype != GUID_NULL) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

bool StreamOutputPin::GetMediaType(int index, MediaType* type) {
    if (index != 0) return false;
    MediaType t;
    t.ptr()->majortype = MEDIATYPE_Stream;
    t.ptr()->subtype = subtype_;
    t.ptr()->formattype = FORMAT_None;
    t.ptr()->lSampleSize = 1;
    *type = std::move(t);
    return true;
}

// Goes from the peer pin to its owning filter; Adopt takes over the reference that QueryPinInfo
// put on pFilter.
ComPtr<IByteStreamWriter> StreamOutputPin::Writer() const {
    ComPtr<IPin> to = peer();
    if (!to) return {};
    PIN_INFO info{};
    if (to->QueryPinInfo(&info) != S_OK || !info.pFilter) return {};
    ComPtr<IBaseFilter> owner = ComPtr<IBaseFilter>::Adopt(info.pFilter);
    return owner.as<IByteStreamWriter>();
}

HRESULT StreamOutputPin::OnConnected() {
    // Checked after the type is agreed, so a peer that accepts MEDIATYPE_Stream but cannot take
    // the stream through a writer is still refused.
    if (!Writer()) {
        TLOG_WARNING("filters", "a byte stream goes only to a file writer");
        return VFW_E_CANNOT_CONNECT;
    }
    return S_OK;
}

void StreamOutputPin::DecideBufferSize(ALLOCATOR_PROPERTIES* props) {
    // The stream goes through IByteStreamWriter, not through samples.
    props->cBuffers = 1;
    props->cbBuffer = 4096;
    props->cbAlign = 1;
    props->cbPrefix = 0;
}

bool WriterByteSink::WriteAt(uint64_t offset, const uint8_t* data, size_t size) {
    if (!writer_) return false;
    began_ = true;
    while (size > 0) {
        // The writer takes a ULONG length, so writes go in chunks of at most 2^30 bytes: 3 GiB
        // goes as three calls, at offset +0, +1 GiB and +2 GiB.
        ULONG chunk = static_cast<ULONG>(std::min<size_t>(size, 1u << 30));
        HRESULT hr = writer_->WriteAt(offset, data, chunk);
        if (FAILED(hr)) {
            // The writer logged why.
            uint32_t none = 0;
            // Compare-exchange from 0 keeps only the first error. A Win32-facility HRESULT gives
            // its own code, and any other failure gives ERROR_GEN_FAILURE.
            error_.compare_exchange_strong(none, HRESULT_FACILITY(hr) == FACILITY_WIN32
                                                     ? HRESULT_CODE(hr)
                                                     : static_cast<uint32_t>(ERROR_GEN_FAILURE));
            return false;
        }
        uint32_t none = 0;
        // S_FALSE still counts as written: it records ERROR_DISK_FULL if nothing was recorded
        // before, and the loop goes on.
        if (hr == S_FALSE) error_.compare_exchange_strong(none, static_cast<uint32_t>(ERROR_DISK_FULL));
        data += chunk;
        size -= chunk;
        offset += chunk;
    }
    return true;
}

bool WriterByteSink::ReadAt(uint64_t offset, uint8_t* data, size_t size) {
    return writer_ && size <= ULONG_MAX && writer_->ReadAt(offset, data, static_cast<ULONG>(size)) == S_OK;
}

bool WriterByteSink::Truncate(uint64_t size) { return writer_ && writer_->Truncate(size) == S_OK; }

bool WriterByteSink::Sync() { return writer_ && writer_->Sync() == S_OK; }

void WriterByteSink::Abandon() {
    if (writer_) writer_->AbandonStream();
    began_ = false;
}

void WriterByteSink::End() {
    // began_ is set only by WriteAt, so a stream that wrote nothing is never ended; End and
    // Abandon both reset it for the next stream.
    if (writer_ && began_) writer_->EndStream();
    began_ = false;
}

}  // namespace tarnelo
