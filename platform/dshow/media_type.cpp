/*
 * Manages the task memory inside AM_MEDIA_TYPE. CopyMediaType and FreeMediaType handle the format
 * block and the pUnk reference of a structure, and CreateMediaType and DeleteMediaType also
 * allocate and free the structure itself. MediaType holds one structure by value and uses these
 * functions, so its copies are deep and a move leaves the source zeroed. Video builds a
 * VIDEOINFOHEADER type and takes its frame sizes from FrameBytes.
 */
#include "dshow/media_type.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "media/frame_format.h"

namespace tarnelo {

HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src) {
    if (!dst || !src) return E_POINTER;
    *dst = *src;
    // The shallow copy brings src's pointers along. pbFormat and cbFormat are reset before
    // allocating, so a failure leaves dst owning no block, and pUnk is cleared so that freeing dst
    // releases nothing it never counted.
    dst->pbFormat = nullptr;
    dst->cbFormat = 0;
    if (src->cbFormat && src->pbFormat) {
        dst->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(src->cbFormat));
        if (!dst->pbFormat) {
            dst->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(dst->pbFormat, src->pbFormat, src->cbFormat);
        dst->cbFormat = src->cbFormat;
    }
    // The reference is added only after the copy has succeeded, so each success gives dst one
    // count of its own.
    if (dst->pUnk) dst->pUnk->AddRef();
    return S_OK;
}

void FreeMediaType(AM_MEDIA_TYPE& type) {
    if (type.pbFormat) CoTaskMemFree(type.pbFormat);
    type.pbFormat = nullptr;
    type.cbFormat = 0;
    if (type.pUnk) type.pUnk->Release();
    type.pUnk = nullptr;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE& src) {
    auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!type) return nullptr;
    if (FAILED(CopyMediaType(type, &src))) {
        CoTaskMemFree(type);
        return nullptr;
    }
    return type;
}

void DeleteMediaType(AM_MEDIA_TYPE* type) {
    if (!type) return;
    FreeMediaType(*type);
    CoTaskMemFree(type);
}

MediaType::MediaType() : type_{} {}

MediaType::MediaType(const AM_MEDIA_TYPE& other) : type_{} {
    // A failed copy aborts the process, because the constructor has no way to report the HRESULT.
    if (FAILED(CopyMediaType(&type_, &other))) std::abort();
}

MediaType::MediaType(const MediaType& other) : MediaType(other.type_) {}

MediaType::MediaType(MediaType&& other) noexcept : type_(std::exchange(other.type_, AM_MEDIA_TYPE{})) {}

MediaType& MediaType::operator=(const MediaType& other) {
    // Copies into a temporary and move-assigns it, so the old format block is freed only after the
    // new copy exists.
    if (this != &other) *this = MediaType(other);
    return *this;
}

MediaType& MediaType::operator=(MediaType&& other) noexcept {
    if (this != &other) {
        FreeMediaType(type_);
        type_ = std::exchange(other.type_, AM_MEDIA_TYPE{});
    }
    return *this;
}

MediaType::~MediaType() { FreeMediaType(type_); }

LONG FrameBytes(REFGUID subtype, LONG width, LONG height) {
    // A top-down image has a negative height; the byte count uses its magnitude.
    LONG rows = height < 0 ? -height : height;
    // RGB24 rows are padded to four bytes: width 641 gives 1923 bytes, rounded up to 1924, times
    // the rows.
    if (subtype == MEDIASUBTYPE_RGB24) return ((width * 3 + 3) & ~3) * rows;
    if (subtype == MEDIASUBTYPE_RGB32) return width * 4 * rows;
    if (subtype == MEDIASUBTYPE_YUY2) return width * 2 * rows;
    // I420 has a full-size luma plane and two chroma planes of half width and half height, rounded
    // up: 640x480 gives 307200 + 2 × 76800 = 460800 bytes.
    if (subtype == MEDIASUBTYPE_I420) return width * rows + 2 * (((width + 1) / 2) * ((rows + 1) / 2));
    return 0;
}

MediaType MediaType::Video(REFGUID subtype, LONG width, LONG height, REFERENCE_TIME avgTimePerFrame) {
    MediaType m;
    AM_MEDIA_TYPE& t = m.type_;
    t.majortype = MEDIATYPE_Video;
    t.subtype = subtype;
    t.formattype = FORMAT_VideoInfo;
    t.cbFormat = sizeof(VIDEOINFOHEADER);
    t.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
    if (!t.pbFormat) std::abort();
    VIDEOINFOHEADER vih{};
    vih.AvgTimePerFrame = avgTimePerFrame;
    BITMAPINFOHEADER& bmi = vih.bmiHeader;
    bmi.biSize = sizeof(BITMAPINFOHEADER);
    bmi.biWidth = width;
    bmi.biHeight = height;
    bmi.biPlanes = 1;
    LONG rows = height < 0 ? -height : height;
    if (subtype == MEDIASUBTYPE_RGB24) {
        bmi.biBitCount = 24;
        bmi.biCompression = BI_RGB;
    } else if (subtype == MEDIASUBTYPE_RGB32) {
        bmi.biBitCount = 32;
        bmi.biCompression = BI_RGB;
    } else if (subtype == MEDIASUBTYPE_YUY2) {
        bmi.biBitCount = 16;
        bmi.biCompression = MAKEFOURCC('Y', 'U', 'Y', '2');
    } else if (subtype == MEDIASUBTYPE_I420) {
        bmi.biBitCount = 12;
        bmi.biCompression = MAKEFOURCC('I', '4', '2', '0');
    } else if (subtype == MEDIASUBTYPE_MJPG) {
        bmi.biBitCount = 24;
        bmi.biCompression = MAKEFOURCC('M', 'J', 'P', 'G');
    } else if (subtype == MEDIASUBTYPE_H264) {
        bmi.biBitCount = 24;
        bmi.biCompression = MAKEFOURCC('H', '2', '6', '4');
    }
    // Any subtype not listed keeps biBitCount and biCompression at 0 and, with FrameBytes at 0, a
    // zero image size.
    const bool compressed = subtype == MEDIASUBTYPE_MJPG || subtype == MEDIASUBTYPE_H264;
    LONG frame = FrameBytes(subtype, width, height);
    // FrameBytes gives compressed subtypes 0, so they get width × rows × 3 instead.
    bmi.biSizeImage = compressed ? static_cast<DWORD>(width * rows * 3) : static_cast<DWORD>(frame);
    // rcSource uses the positive row count, so a top-down type still has an ordinary rectangle.
    vih.rcSource = RECT{0, 0, width, rows};
    vih.rcTarget = vih.rcSource;
    if (avgTimePerFrame > 0)
        vih.dwBitRate = static_cast<DWORD>(static_cast<double>(bmi.biSizeImage) * 8 * 10000000.0 / avgTimePerFrame);
    std::memcpy(t.pbFormat, &vih, sizeof vih);
    t.bFixedSizeSamples = compressed ? FALSE : TRUE;
    t.bTemporalCompression = subtype == MEDIASUBTYPE_H264 ? TRUE : FALSE;
    // Compressed types have variable-size samples, so their lSampleSize is 0 and bFixedSizeSamples
    // is FALSE.
    t.lSampleSize = compressed ? 0 : static_cast<ULONG>(frame);
    return m;
}

bool MediaType::IsVideoInfo() const { return type_.formattype == FORMAT_VideoInfo; }

const VIDEOINFOHEADER* MediaType::videoInfo() const {
    // A cbFormat shorter than the header yields null, so a truncated block is never read as a full
    // VIDEOINFOHEADER.
    if (!IsVideoInfo() || !type_.pbFormat || type_.cbFormat < sizeof(VIDEOINFOHEADER)) return nullptr;
    return reinterpret_cast<const VIDEOINFOHEADER*>(type_.pbFormat);
}

VIDEOINFOHEADER* MediaType::videoInfo() {
    return const_cast<VIDEOINFOHEADER*>(static_cast<const MediaType*>(this)->videoInfo());
}

bool MediaType::operator==(const MediaType& other) const {
    const AM_MEDIA_TYPE& a = type_;
    const AM_MEDIA_TYPE& b = other.type_;
    if (a.majortype != b.majortype || a.subtype != b.subtype || a.formattype != b.formattype) return false;
    if (a.cbFormat != b.cbFormat) return false;
    // Format blocks are compared byte for byte; pUnk and the sample-size fields are not compared.
    return a.cbFormat == 0 || std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0;
}

}  // namespace tarnelo
