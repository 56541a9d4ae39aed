// Media types: an owning value type, and the task-memory helpers for the blocks handed across interfaces.
#ifndef TARNELO_PLATFORM_MEDIA_TYPE_H
#define TARNELO_PLATFORM_MEDIA_TYPE_H

#include <dshow.h>

namespace tarnelo {

// Deep copy into dst (format block in task memory). dst must not own anything yet.
HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src);
// Frees the format block and releases pUnk; the structure itself stays.
void FreeMediaType(AM_MEDIA_TYPE& type);
// A copy in task memory, structure and format block, as IEnumMediaTypes and GetFormat hand out.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE& src);
// Frees what CreateMediaType made.
void DeleteMediaType(AM_MEDIA_TYPE* type);

// An AM_MEDIA_TYPE that owns its format block.
class MediaType {
public:
    MediaType();
    explicit MediaType(const AM_MEDIA_TYPE& other);
    MediaType(const MediaType& other);
    MediaType(MediaType&& other) noexcept;
    MediaType& operator=(const MediaType& other);
    MediaType& operator=(MediaType&& other) noexcept;
    ~MediaType();

    // Uncompressed or compressed video with a VIDEOINFOHEADER: YUY2, RGB24, RGB32, I420, MJPG or H264.
    // A negative height gives a top-down image, as for the bitmap header.
    static MediaType Video(REFGUID subtype, LONG width, LONG height, REFERENCE_TIME avgTimePerFrame);

    const AM_MEDIA_TYPE& get() const { return type_; }
    AM_MEDIA_TYPE* ptr() { return &type_; }
    const AM_MEDIA_TYPE* operator->() const { return &type_; }

    bool IsVideoInfo() const;
    // Null unless the format is a VIDEOINFOHEADER of full size.
    const VIDEOINFOHEADER* videoInfo() const;
    VIDEOINFOHEADER* videoInfo();
    // Same major type, subtype, format type and format bytes.
    bool operator==(const MediaType& other) const;

private:
    AM_MEDIA_TYPE type_;
};

// Bytes of one frame of width x height in the subtype (0 for compressed subtypes).
LONG FrameBytes(REFGUID subtype, LONG width, LONG height);

}  // namespace tarnelo

#endif
