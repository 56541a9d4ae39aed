// The output pin of a filter that writes a byte stream (an AVI or MPEG file): it offers one
// MEDIATYPE_Stream type and connects only to a filter that takes the stream through IByteStreamWriter.
#ifndef TARNELO_DSHOW_FILTERS_STREAM_OUTPUT_PIN_H
#define TARNELO_DSHOW_FILTERS_STREAM_OUTPUT_PIN_H

#include <atomic>
#include <memory>

#include "dshow/base/base_output_pin.h"
#include "dshow/filters/byte_stream_writer.h"
#include "media/byte_sink.h"

namespace tarnelo {

class StreamOutputPin final : public BaseOutputPin {
public:
    StreamOutputPin(BaseFilter& filter, std::u16string name, REFGUID subtype);

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override;
    bool GetMediaType(int index, MediaType* type) override;

    // Graph thread. The connected writer, or empty.
    ComPtr<IByteStreamWriter> Writer() const;

protected:
    HRESULT OnConnected() override;
    void DecideBufferSize(ALLOCATOR_PROPERTIES* props) override;

private:
    const GUID subtype_;
};

// A ByteSink over a connected writer, for the muxers. Remembers whether anything was written, so the
// writer is told the end of a stream only when one began.
class WriterByteSink final : public ByteSink {
public:
    explicit WriterByteSink(ComPtr<IByteStreamWriter> writer) : writer_(std::move(writer)) {}
    bool WriteAt(uint64_t offset, const uint8_t* data, size_t size) override;
    bool ReadAt(uint64_t offset, uint8_t* data, size_t size) override;
    bool Truncate(uint64_t size) override;
    bool Sync() override;
    uint32_t StopError() const override { return error_.load(std::memory_order_relaxed); }
    // Tells the writer the stream is complete, if it began.
    void End();
    // Tells the writer the stream failed with nothing worth keeping: its file goes.
    void Abandon();

private:
    ComPtr<IByteStreamWriter> writer_;
    bool began_ = false;
    std::atomic<uint32_t> error_{0};  // written by the muxer's thread, read by the filter's
};

}  // namespace tarnelo

#endif
