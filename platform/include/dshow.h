// DirectShow: media types, filters, pins, the filter graph, the capture graph builder, device enumeration.
// Only what the program and the platform's own filters use.
#ifndef TARNELO_DSHOW_H
#define TARNELO_DSHOW_H

#include "windows.h"
#include "objidl.h"
#include "ocidl.h"
#include "wingdi.h"

#ifndef RC_INVOKED
// Times are in 100-nanosecond units, so one second is 10,000,000; MediaType::Video divides by this
// to get the bit rate.
typedef LONGLONG REFERENCE_TIME;
// Window and event handles pass as integers wide enough to hold a pointer;
// IMediaEventEx::SetNotifyWindow takes its window this way.
typedef LONG_PTR OAHWND;
typedef LONG_PTR OAEVENT;
typedef LONG OAFilterState;
// Automation truth values, with true as -1 and false as 0, for LONG flags such as the visible
// state of IVideoWindow.
#define OATRUE (-1)
#define OAFALSE (0)
// Both lengths count WCHARs including the terminator, as in the arrays of PIN_INFO and
// FILTER_INFO.
#define MAX_FILTER_NAME 128
#define MAX_PIN_NAME 128

// Graph events (IMediaEvent::GetEvent). Param1 of the two error events is the failure's HRESULT.
#define EC_COMPLETE 0x01
#define EC_ERRORABORT 0x03
#define EC_STREAM_ERROR_STOPPED 0x06
#define EC_DEVICE_LOST 0x1F
// IMediaEventEx::SetNotifyFlags: post no window message.
#define AM_MEDIAEVENT_NONOTIFY 0x01

// Classes.
TARNELO_GUID(CLSID_SystemDeviceEnum, 0x62BE5D10, 0x60EB, 0x11D0, 0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
// Categories, not classes: they are passed to ICreateDevEnum::CreateClassEnumerator to choose
// which devices are listed.
TARNELO_GUID(CLSID_VideoInputDeviceCategory, 0x860BB310, 0x5D01, 0x11D0, 0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE,
             0x86);
TARNELO_GUID(CLSID_MediaEncoderCategory, 0x7D22E920, 0x5CA9, 0x4787, 0x8C, 0x2B, 0xA6, 0x77, 0x9B, 0xD1, 0x17, 0x81);
// RegisterGraphClasses registers the filter graph and the capture graph builder under these two
// IDs.
TARNELO_GUID(CLSID_FilterGraph, 0xE436EBB3, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
TARNELO_GUID(CLSID_CaptureGraphBuilder2, 0xBF87B6E1, 0x8C27, 0x11D0, 0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5);
TARNELO_GUID(CLSID_FileWriter, 0x8596E5F0, 0x0DA5, 0x11D0, 0xBD, 0x21, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
TARNELO_GUID(CLSID_AviDest, 0xE2510970, 0xF137, 0x11CE, 0x8B, 0x67, 0x00, 0xAA, 0x00, 0xA3, 0xF1, 0xA6);
TARNELO_GUID(CLSID_SmartTee, 0xCC58E280, 0x8AA1, 0x11D1, 0xB3, 0xF1, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5);
TARNELO_GUID(CLSID_InfTee, 0xF8388A40, 0xD5BB, 0x11D0, 0xBE, 0x5A, 0x00, 0x80, 0xC7, 0x06, 0x56, 0x8E);
TARNELO_GUID(CLSID_VideoRenderer, 0x70E102B0, 0x5556, 0x11CE, 0x97, 0xC0, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
TARNELO_GUID(CLSID_Colour, 0x1643E180, 0x90F5, 0x11CE, 0x97, 0xD5, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
TARNELO_GUID(CLSID_MjpegDec, 0x301056D0, 0x6DFF, 0x11D2, 0x9E, 0xEB, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37);

// Pin categories and the property set that reports them.
TARNELO_GUID(PIN_CATEGORY_CAPTURE, 0xFB6C4281, 0x0353, 0x11D1, 0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA);
TARNELO_GUID(PIN_CATEGORY_PREVIEW, 0xFB6C4282, 0x0353, 0x11D1, 0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA);
// CategoryOf reads a pin's category GUID from this property set, under AMPROPERTY_PIN_CATEGORY,
// through IKsPropertySet::Get.
TARNELO_GUID(AMPROPSETID_Pin, 0x9B00F101, 0x1567, 0x11D1, 0xB3, 0xF1, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5);
#define AMPROPERTY_PIN_CATEGORY 0
// Bits of QuerySupported's support mask: a property may allow get, set, or both (3).
#define KSPROPERTY_SUPPORT_GET 1
#define KSPROPERTY_SUPPORT_SET 2

// Media types, subtypes and formats.
TARNELO_GUID(MEDIATYPE_Video, 0x73646976, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
TARNELO_GUID(MEDIATYPE_Audio, 0x73647561, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
TARNELO_GUID(MEDIATYPE_Stream, 0xE436EB83, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
TARNELO_GUID(MEDIASUBTYPE_RGB24, 0xE436EB7D, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
TARNELO_GUID(MEDIASUBTYPE_RGB32, 0xE436EB7E, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
TARNELO_GUID(MEDIASUBTYPE_YUY2, 0x32595559, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
TARNELO_GUID(MEDIASUBTYPE_MJPG, 0x47504A4D, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
TARNELO_GUID(MEDIASUBTYPE_I420, 0x30323449, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
TARNELO_GUID(MEDIASUBTYPE_Avi, 0xE436EB88, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
TARNELO_GUID(MEDIASUBTYPE_MPEG2_VIDEO, 0xE06D8026, 0xDB46, 0x11CF, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA);
TARNELO_GUID(MEDIASUBTYPE_MPEG2_PROGRAM, 0xE06D8022, 0xDB46, 0x11CF, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA);
TARNELO_GUID(MEDIASUBTYPE_PCM, 0x00000001, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
// FORMAT_VideoInfo marks pbFormat as a VIDEOINFOHEADER; MediaType::videoInfo checks this together
// with the block's size.
TARNELO_GUID(FORMAT_VideoInfo, 0x05589F80, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
TARNELO_GUID(FORMAT_VideoInfo2, 0xF72A76A0, 0xEB0A, 0x11D0, 0xAC, 0xE4, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA);
TARNELO_GUID(FORMAT_WaveFormatEx, 0x05589F81, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
// Format types tell how pbFormat is to be read; FORMAT_None names a type without a format block.
TARNELO_GUID(FORMAT_None, 0x0F6417D6, 0xC318, 0x11D0, 0xA4, 0x3F, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96);

// Interfaces.
TARNELO_GUID(IID_ICreateDevEnum, 0x29840822, 0x5B84, 0x11D0, 0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
// Each interface declared below has its IID in this list, paired with it by name, for
// QueryInterface.
TARNELO_GUID(IID_IReferenceClock, 0x56A86897, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
TARNELO_GUID(IID_IMediaFilter, 0x56A86899, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
TARNELO_GUID(IID_IBaseFilter, 0x56A86895, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
TARNELO_GUID(IID_IPin, 0x56A86891, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
TARNELO_GUID(IID_IEnumPins, 0x56A86892, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
TARNELO_GUID(IID_IEnumFilters, 0x56A86893, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
TARNELO_GUID(IID_IEnumMediaTypes, 0x89C31040, 0x846B, 0x11CE, 0x97, 0xD3, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
TARNELO_GUID(IID_IFilterGraph, 0x56A8689F, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
TARNELO_GUID(IID_IGraphBuilder, 0x56A868A9, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
TARNELO_GUID(IID_ICaptureGraphBuilder2, 0x93E5A4E0, 0x2D50, 0x11D2, 0xAB, 0xFA, 0x00, 0xA0, 0xC9, 0xC6, 0xE3, 0x8D);
TARNELO_GUID(IID_IMediaControl, 0x56A868B1, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
TARNELO_GUID(IID_IMediaEvent, 0x56A868B6, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
TARNELO_GUID(IID_IMediaEventEx, 0x56A868C0, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
TARNELO_GUID(IID_IMediaEventSink, 0x56A868A2, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
TARNELO_GUID(IID_IVideoWindow, 0x56A868B4, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
TARNELO_GUID(IID_IAMStreamConfig, 0xC6E13340, 0x30AC, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56);
TARNELO_GUID(IID_IAMDroppedFrames, 0xC6E13344, 0x30AC, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56);
TARNELO_GUID(IID_IAMVideoProcAmp, 0xC6E13360, 0x30AC, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56);
TARNELO_GUID(IID_IAMCameraControl, 0xC6E13370, 0x30AC, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56);
TARNELO_GUID(IID_IAMStreamControl, 0x36B73881, 0xC2C8, 0x11CF, 0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60);
TARNELO_GUID(IID_IAMFilterMiscFlags, 0x2DD74950, 0xA890, 0x11D1, 0xAB, 0xE8, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75);
TARNELO_GUID(IID_IFileSinkFilter, 0xA2104830, 0x7C70, 0x11CF, 0x8B, 0xCE, 0x00, 0xAA, 0x00, 0xA3, 0xF1, 0xA6);
TARNELO_GUID(IID_IMediaSample, 0x56A8689A, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
TARNELO_GUID(IID_IMemAllocator, 0x56A8689C, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
TARNELO_GUID(IID_IMemInputPin, 0x56A8689D, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
// A pin that does not offer IKsPropertySet gets GUID_NULL from CategoryOf.
TARNELO_GUID(IID_IKsPropertySet, 0x31EFAC30, 0x515C, 0x11D0, 0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61, 0xBE, 0x93);

// An AM_MEDIA_TYPE owns two things: the format block of cbFormat bytes at pbFormat and one
// reference on pUnk. CopyMediaType duplicates both and FreeMediaType gives both back.
typedef struct _AMMediaType {
    GUID majortype;
    GUID subtype;
    // Read together with lSampleSize: MediaType::Video sets it TRUE with the frame size for
    // uncompressed video, and FALSE with 0 for MJPG and H264.
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    // A cbFormat of 0 means there is no block; MediaType::operator== then skips the byte
    // comparison.
    ULONG cbFormat;
    BYTE* pbFormat;  // CoTaskMemAlloc'ed
} AM_MEDIA_TYPE;

// The format block of FORMAT_VideoInfo types: rcSource and rcTarget span the image, and
// AvgTimePerFrame is in REFERENCE_TIME units.
typedef struct tagVIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
} VIDEOINFOHEADER;
// 16 + 16 + 4 + 4 + 8 + 40 = 88 bytes with no padding; MediaType relies on this size when it
// copies the header into the block and when it checks cbFormat.
static_assert(sizeof(VIDEOINFOHEADER) == 88);

// What IAMStreamConfig::GetStreamCaps fills for a video capability, next to the media type it
// returns; the frame intervals are in REFERENCE_TIME units.
typedef struct _VIDEO_STREAM_CONFIG_CAPS {
    GUID guid;
    ULONG VideoStandard;
    SIZE InputSize;
    SIZE MinCroppingSize;
    SIZE MaxCroppingSize;
    int CropGranularityX;
    int CropGranularityY;
    int CropAlignX;
    int CropAlignY;
    SIZE MinOutputSize;
    SIZE MaxOutputSize;
    int OutputGranularityX;
    int OutputGranularityY;
    int StretchTapsX;
    int StretchTapsY;
    int ShrinkTapsX;
    int ShrinkTapsY;
    // The minimum interval is the highest frame rate: 333333 means 30 frames a second.
    LONGLONG MinFrameInterval;
    LONGLONG MaxFrameInterval;
    LONG MinBitsPerSecond;
    LONG MaxBitsPerSecond;
} VIDEO_STREAM_CONFIG_CAPS;

// PinsOf compares the result of QueryDirection against these values.
typedef enum _PinDirection { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 } PIN_DIRECTION;
// The states run in order: Stopped, Paused, Running; both GetState methods report one of them.
typedef enum _FilterState { State_Stopped = 0, State_Paused = 1, State_Running = 2 } FILTER_STATE;

// Forward declarations let PIN_INFO, FILTER_INFO and the earlier interfaces name types that are
// defined further down.
struct IBaseFilter;
struct IPin;
struct IFilterGraph;
struct IGraphBuilder;
struct IMediaSample;
struct IMemAllocator;
struct IFileSinkFilter;

// OwnerOf adopts this pointer rather than adding a reference to it.
typedef struct _PinInfo {
    IBaseFilter* pFilter;  // counted: the caller releases it
    PIN_DIRECTION dir;
    WCHAR achName[MAX_PIN_NAME];
} PIN_INFO;

typedef struct _FilterInfo {
    WCHAR achName[MAX_FILTER_NAME];
    // NameOf releases pGraph at once, since it only needs the name.
    IFilterGraph* pGraph;  // counted: the caller releases it
} FILTER_INFO;

// What an allocator negotiates: cBuffers buffers of cbBuffer bytes each, aligned to cbAlign, with
// cbPrefix bytes reserved before the data.
typedef struct _AllocatorProperties {
    long cBuffers;
    long cbBuffer;
    long cbAlign;
    long cbPrefix;
} ALLOCATOR_PROPERTIES;

// The device enumerator's interface: it gives one enumerator of monikers per category.
struct ICreateDevEnum : IUnknown {
    // S_FALSE and no enumerator when the category is empty.
    STDMETHOD(CreateClassEnumerator)(REFCLSID category, IEnumMoniker** enumerator, DWORD flags) PURE;

protected:
    // The protected destructor keeps code from deleting an object through an interface pointer; an
    // object's life ends through Release.
    ~ICreateDevEnum() = default;
};

struct IReferenceClock : IUnknown {
    // The clock's current time in REFERENCE_TIME units.
    STDMETHOD(GetTime)(REFERENCE_TIME* time) PURE;

protected:
    ~IReferenceClock() = default;
};

// Stop, Pause and Run move a filter between the FILTER_STATE values; Run's start is the reference
// time at which stream time zero falls.
struct IMediaFilter : IPersist {
    STDMETHOD(Stop)() PURE;
    STDMETHOD(Pause)() PURE;
    STDMETHOD(Run)(REFERENCE_TIME start) PURE;
    // Waits up to timeoutMs for a filter that is still changing state.
    STDMETHOD(GetState)(DWORD timeoutMs, FILTER_STATE* state) PURE;
    STDMETHOD(SetSyncSource)(IReferenceClock* clock) PURE;
    STDMETHOD(GetSyncSource)(IReferenceClock** clock) PURE;

protected:
    ~IMediaFilter() = default;
};

struct IEnumPins : IUnknown {
    // PinsOf asks for one pin at a time with a null fetched; only S_OK means a pin was returned.
    STDMETHOD(Next)(ULONG count, IPin** pins, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumPins** copy) PURE;

protected:
    ~IEnumPins() = default;
};

struct IEnumMediaTypes : IUnknown {
    // Each type and its format block are CoTaskMemAlloc'ed; the caller frees both.
    STDMETHOD(Next)(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumMediaTypes** copy) PURE;

protected:
    ~IEnumMediaTypes() = default;
};

// Adds pins and graph membership to IMediaFilter; the graph calls JoinFilterGraph to tell a filter
// which graph holds it and under what name.
struct IBaseFilter : IMediaFilter {
    STDMETHOD(EnumPins)(IEnumPins** pins) PURE;
    STDMETHOD(FindPin)(LPCWSTR id, IPin** pin) PURE;
    STDMETHOD(QueryFilterInfo)(FILTER_INFO* info) PURE;
    STDMETHOD(JoinFilterGraph)(IFilterGraph* graph, LPCWSTR name) PURE;
    STDMETHOD(QueryVendorInfo)(LPWSTR* info) PURE;

protected:
    ~IBaseFilter() = default;
};

struct IPin : IUnknown {
    // Called on an output pin with the input pin; a null or partial type lets the two pins
    // negotiate.
    STDMETHOD(Connect)(IPin* receiver, const AM_MEDIA_TYPE* type) PURE;
    // The input side of Connect, called by the connecting pin.
    STDMETHOD(ReceiveConnection)(IPin* connector, const AM_MEDIA_TYPE* type) PURE;
    STDMETHOD(Disconnect)() PURE;
    // Gives a counted peer; PeerOf leaves its result empty when the pin is unconnected.
    STDMETHOD(ConnectedTo)(IPin** pin) PURE;
    // Fills a structure the caller owns, so PinCarries frees only its contents with FreeMediaType
    // and not the structure itself.
    STDMETHOD(ConnectionMediaType)(AM_MEDIA_TYPE* type) PURE;
    STDMETHOD(QueryPinInfo)(PIN_INFO* info) PURE;
    STDMETHOD(QueryDirection)(PIN_DIRECTION* dir) PURE;
    STDMETHOD(QueryId)(LPWSTR* id) PURE;
    STDMETHOD(QueryAccept)(const AM_MEDIA_TYPE* type) PURE;
    // TypesOf and PinCarries walk this enumerator, freeing each type with DeleteMediaType.
    STDMETHOD(EnumMediaTypes)(IEnumMediaTypes** types) PURE;
    STDMETHOD(QueryInternalConnections)(IPin** pins, ULONG* count) PURE;
    // End of stream, flushing and new segments travel downstream, from an output pin to the
    // connected input pin.
    STDMETHOD(EndOfStream)() PURE;
    STDMETHOD(BeginFlush)() PURE;
    STDMETHOD(EndFlush)() PURE;
    STDMETHOD(NewSegment)(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) PURE;

protected:
    ~IPin() = default;
};

// Works like IEnumPins, but over the filters of a graph.
struct IEnumFilters : IUnknown {
    STDMETHOD(Next)(ULONG count, IBaseFilter** filters, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumFilters** copy) PURE;

protected:
    ~IEnumFilters() = default;
};

struct IFilterGraph : IUnknown {
    STDMETHOD(AddFilter)(IBaseFilter* filter, LPCWSTR name) PURE;
    STDMETHOD(RemoveFilter)(IBaseFilter* filter) PURE;
    STDMETHOD(EnumFilters)(IEnumFilters** filters) PURE;
    STDMETHOD(FindFilterByName)(LPCWSTR name, IBaseFilter** filter) PURE;
    // Joins the two pins with no filter between them, unlike IGraphBuilder::Connect; a null type
    // lets the pins negotiate.
    STDMETHOD(ConnectDirect)(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) PURE;
    STDMETHOD(Reconnect)(IPin* pin) PURE;
    STDMETHOD(Disconnect)(IPin* pin) PURE;
    STDMETHOD(SetDefaultSyncSource)() PURE;

protected:
    ~IFilterGraph() = default;
};

struct IGraphBuilder : IFilterGraph {
    // Intelligent connect: inserts converters from the registry where the types need them.
    STDMETHOD(Connect)(IPin* out, IPin* in) PURE;
    // Builds a path from an output pin through to a renderer.
    STDMETHOD(Render)(IPin* out) PURE;

protected:
    ~IGraphBuilder() = default;
};

struct ICaptureGraphBuilder2 : IUnknown {
    // SetFiltergraph gives the builder the graph it adds filters to; GetFiltergraph returns that
    // graph counted.
    STDMETHOD(SetFiltergraph)(IGraphBuilder* graph) PURE;
    STDMETHOD(GetFiltergraph)(IGraphBuilder** graph) PURE;
    // type is the file's subtype, such as MEDIASUBTYPE_Avi; the multiplexer and sink filters come
    // back counted.
    STDMETHOD(SetOutputFileName)(const GUID* type, LPCOLESTR file, IBaseFilter** mux, IFileSinkFilter** sink) PURE;
    STDMETHOD(FindInterface)(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID riid, void** ppv) PURE;
    // Connects the source's pin of the given category and major type through the optional
    // intermediate filter to the sink.
    STDMETHOD(RenderStream)(const GUID* category, const GUID* type, IUnknown* source, IBaseFilter* intermediate,
                            IBaseFilter* sink) PURE;
    // Sets start and stop times on the matching pins through their IAMStreamControl; each cookie
    // tags its start or stop.
    STDMETHOD(ControlStream)(const GUID* category, const GUID* type, IBaseFilter* filter, REFERENCE_TIME* start,
                             REFERENCE_TIME* stop, WORD startCookie, WORD stopCookie) PURE;
    // Returns the index-th pin that matches the direction, category and type, counting only
    // unconnected pins when unconnected is TRUE.
    STDMETHOD(FindPin)(IUnknown* source, PIN_DIRECTION dir, const GUID* category, const GUID* type, BOOL unconnected,
                       int index, IPin** pin) PURE;

protected:
    ~ICaptureGraphBuilder2() = default;
};

struct IMediaControl : IUnknown {
    // Run, Pause and Stop change the state of the graph's filters together.
    STDMETHOD(Run)() PURE;
    STDMETHOD(Pause)() PURE;
    // Returns once no filter will receive another sample.
    STDMETHOD(Stop)() PURE;
    // state comes back as an OAFilterState holding a FILTER_STATE value.
    STDMETHOD(GetState)(LONG timeoutMs, OAFilterState* state) PURE;

protected:
    ~IMediaControl() = default;
};

struct IMediaEvent : IDispatch {
    // Not offered (E_NOTIMPL): ask for a window message instead.
    STDMETHOD(GetEventHandle)(OAEVENT* event) PURE;
    // Takes the oldest event, waiting up to msTimeout (INFINITE: for ever); E_ABORT when none came.
    STDMETHOD(GetEvent)(long* code, LONG_PTR* param1, LONG_PTR* param2, long msTimeout) PURE;
    // Waits up to msTimeout for EC_COMPLETE or an error event, and leaves it queued.
    STDMETHOD(WaitForCompletion)(long msTimeout, long* code) PURE;
    // Cancelling default handling for a code makes the graph pass events of that code to the
    // program instead of acting on them itself.
    STDMETHOD(CancelDefaultHandling)(long code) PURE;
    STDMETHOD(RestoreDefaultHandling)(long code) PURE;
    // Frees whatever an event's parameters own; it is called once for each event taken with
    // GetEvent.
    STDMETHOD(FreeEventParams)(long code, LONG_PTR param1, LONG_PTR param2) PURE;

protected:
    ~IMediaEvent() = default;
};

struct IMediaEventEx : IMediaEvent {
    // From any thread that queues an event, posts message (wParam 0, lParam instance) to window, once per
    // event; a null window posts nothing.
    STDMETHOD(SetNotifyWindow)(OAHWND window, long message, LONG_PTR instance) PURE;
    // AM_MEDIAEVENT_NONOTIFY in flags stops the window messages.
    STDMETHOD(SetNotifyFlags)(long flags) PURE;
    STDMETHOD(GetNotifyFlags)(long* flags) PURE;

protected:
    ~IMediaEventEx() = default;
};

// What a filter tells its graph. Any thread.
struct IMediaEventSink : IUnknown {
    // Queues an event with its code and two parameters, for GetEvent to hand out later.
    STDMETHOD(Notify)(long code, LONG_PTR param1, LONG_PTR param2) PURE;

protected:
    ~IMediaEventSink() = default;
};

// Lets a renderer's window be placed inside the program's: put_Owner sets the parent, and
// SetWindowPosition places the window in the parent's client coordinates.
struct IVideoWindow : IUnknown {
    STDMETHOD(put_Owner)(OAHWND owner) PURE;
    STDMETHOD(get_Owner)(OAHWND* owner) PURE;
    STDMETHOD(put_WindowStyle)(LONG style) PURE;
    STDMETHOD(get_WindowStyle)(LONG* style) PURE;
    STDMETHOD(put_Visible)(LONG visible) PURE;
    STDMETHOD(get_Visible)(LONG* visible) PURE;
    STDMETHOD(SetWindowPosition)(LONG left, LONG top, LONG width, LONG height) PURE;
    STDMETHOD(GetWindowPosition)(LONG* left, LONG* top, LONG* width, LONG* height) PURE;
    STDMETHOD(SetWindowForeground)(LONG focus) PURE;

protected:
    ~IVideoWindow() = default;
};

struct IAMStreamConfig : IUnknown {
    // SetFormat chooses one of the types GetStreamCaps lists; GetFormat hands back a
    // CreateMediaType copy that the caller frees with DeleteMediaType.
    STDMETHOD(SetFormat)(AM_MEDIA_TYPE* type) PURE;
    STDMETHOD(GetFormat)(AM_MEDIA_TYPE** type) PURE;
    // count is the number of capabilities and size the bytes of each caps block, which for video
    // is a VIDEO_STREAM_CONFIG_CAPS.
    STDMETHOD(GetNumberOfCapabilities)(int* count, int* size) PURE;
    // caps must point to size bytes; type comes back in task memory.
    STDMETHOD(GetStreamCaps)(int index, AM_MEDIA_TYPE** type, BYTE* caps) PURE;

protected:
    ~IAMStreamConfig() = default;
};

// A capture filter's count of the frames it lost and of those it delivered, since its stream began.
struct IAMDroppedFrames : IUnknown {
    STDMETHOD(GetNumDropped)(long* dropped) PURE;
    STDMETHOD(GetNumNotDropped)(long* notDropped) PURE;
    // Copies the numbers of up to size dropped frames into frames and reports in copied how many
    // were written.
    STDMETHOD(GetDroppedInfo)(long size, long* frames, long* copied) PURE;
    STDMETHOD(GetAverageFrameSize)(long* averageSize) PURE;

protected:
    ~IAMDroppedFrames() = default;
};

// Property numbers for the Get, Set and GetRange methods of IAMVideoProcAmp.
enum VideoProcAmpProperty {
    VideoProcAmp_Brightness = 0,
    VideoProcAmp_Contrast = 1,
    VideoProcAmp_Hue = 2,
    VideoProcAmp_Saturation = 3,
    VideoProcAmp_Sharpness = 4,
    VideoProcAmp_Gamma = 5,
    VideoProcAmp_ColorEnable = 6,
    VideoProcAmp_WhiteBalance = 7,
    VideoProcAmp_BacklightCompensation = 8,
    VideoProcAmp_Gain = 9,
};
// Bits for the flags of Set and Get and for GetRange's capsFlags: auto lets the device adjust the
// value, manual keeps the value given.
enum VideoProcAmpFlags { VideoProcAmp_Flags_Auto = 0x1, VideoProcAmp_Flags_Manual = 0x2 };

struct IAMVideoProcAmp : IUnknown {
    // Reports the allowed values from min to max in steps of step, the default value, and which
    // flag bits the property supports.
    STDMETHOD(GetRange)(LONG property, LONG* min, LONG* max, LONG* step, LONG* defaultValue, LONG* capsFlags) PURE;
    STDMETHOD(Set)(LONG property, LONG value, LONG flags) PURE;
    STDMETHOD(Get)(LONG property, LONG* value, LONG* flags) PURE;

protected:
    ~IAMVideoProcAmp() = default;
};

// Property numbers for IAMCameraControl, used the same way as VideoProcAmpProperty.
enum CameraControlProperty {
    CameraControl_Pan = 0,
    CameraControl_Tilt = 1,
    CameraControl_Roll = 2,
    CameraControl_Zoom = 3,
    CameraControl_Exposure = 4,
    CameraControl_Iris = 5,
    CameraControl_Focus = 6,
};
enum CameraControlFlags { CameraControl_Flags_Auto = 0x1, CameraControl_Flags_Manual = 0x2 };

struct IAMCameraControl : IUnknown {
    STDMETHOD(GetRange)(LONG property, LONG* min, LONG* max, LONG* step, LONG* defaultValue, LONG* capsFlags) PURE;
    STDMETHOD(Set)(LONG property, LONG value, LONG flags) PURE;
    STDMETHOD(Get)(LONG property, LONG* value, LONG* flags) PURE;

protected:
    ~IAMCameraControl() = default;
};

// What IAMStreamControl::GetInfo reports: the pending start and stop times, their cookies, and
// dwFlags built from the bits below.
typedef struct {
    REFERENCE_TIME tStart;
    REFERENCE_TIME tStop;
    DWORD dwStartCookie;
    DWORD dwStopCookie;
    DWORD dwFlags;
} AM_STREAM_INFO;
enum {
    // START_DEFINED and STOP_DEFINED say which times are set, DISCARDING says samples are being
    // dropped, and STOP_SEND_EXTRA says one sample passes after the stop.
    AM_STREAM_INFO_START_DEFINED = 0x1,
    AM_STREAM_INFO_STOP_DEFINED = 0x2,
    AM_STREAM_INFO_DISCARDING = 0x4,
    AM_STREAM_INFO_STOP_SEND_EXTRA = 0x10
};

struct IAMStreamControl : IUnknown {
    // Null start: now. Null stop: never. A stop at or before the start lets no sample through.
    STDMETHOD(StartAt)(const REFERENCE_TIME* start, DWORD cookie) PURE;
    // sendExtra TRUE lets one more sample through after the stop time.
    STDMETHOD(StopAt)(const REFERENCE_TIME* stop, BOOL sendExtra, DWORD cookie) PURE;
    STDMETHOD(GetInfo)(AM_STREAM_INFO* info) PURE;

protected:
    ~IAMStreamControl() = default;
};

// GetMiscFlags returns these bits ORed together.
enum { AM_FILTER_MISC_FLAGS_IS_RENDERER = 0x1, AM_FILTER_MISC_FLAGS_IS_SOURCE = 0x2 };

struct IAMFilterMiscFlags : IUnknown {
    STDMETHOD_(ULONG, GetMiscFlags)() PURE;

protected:
    ~IAMFilterMiscFlags() = default;
};

struct IKsPropertySet : IUnknown {
    // instance and instanceSize carry optional input; data receives up to dataSize bytes and
    // returned gets the count written, as CategoryOf uses it to read one GUID.
    STDMETHOD(Set)(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data, DWORD dataSize) PURE;
    STDMETHOD(Get)(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data, DWORD dataSize,
                   DWORD* returned) PURE;
    // Fills support with the KSPROPERTY_SUPPORT_GET and KSPROPERTY_SUPPORT_SET bits.
    STDMETHOD(QuerySupported)(REFGUID set, DWORD id, DWORD* support) PURE;

protected:
    ~IKsPropertySet() = default;
};

struct IFileSinkFilter : IUnknown {
    // Names the file the sink writes; type may be null.
    STDMETHOD(SetFileName)(LPCOLESTR file, const AM_MEDIA_TYPE* type) PURE;
    STDMETHOD(GetCurFile)(LPOLESTR* file, AM_MEDIA_TYPE* type) PURE;

protected:
    ~IFileSinkFilter() = default;
};

struct IMediaSample : IUnknown {
    // GetPointer gives the buffer, GetSize its capacity and GetActualDataLength the bytes in use;
    // SetActualDataLength cannot go past GetSize.
    STDMETHOD(GetPointer)(BYTE** buffer) PURE;
    STDMETHOD_(long, GetSize)() PURE;
    // Start and end times in REFERENCE_TIME units, relative to the start of the stream.
    STDMETHOD(GetTime)(REFERENCE_TIME* start, REFERENCE_TIME* end) PURE;
    STDMETHOD(SetTime)(REFERENCE_TIME* start, REFERENCE_TIME* end) PURE;
    // A sync point marks a sample that can be decoded on its own, such as a key frame.
    STDMETHOD(IsSyncPoint)() PURE;
    STDMETHOD(SetSyncPoint)(BOOL sync) PURE;
    STDMETHOD(IsPreroll)() PURE;
    STDMETHOD(SetPreroll)(BOOL preroll) PURE;
    STDMETHOD_(long, GetActualDataLength)() PURE;
    STDMETHOD(SetActualDataLength)(long length) PURE;
    STDMETHOD(GetMediaType)(AM_MEDIA_TYPE** type) PURE;
    STDMETHOD(SetMediaType)(AM_MEDIA_TYPE* type) PURE;
    STDMETHOD(IsDiscontinuity)() PURE;
    STDMETHOD(SetDiscontinuity)(BOOL discontinuity) PURE;
    STDMETHOD(GetMediaTime)(LONGLONG* start, LONGLONG* end) PURE;
    STDMETHOD(SetMediaTime)(LONGLONG* start, LONGLONG* end) PURE;

protected:
    ~IMediaSample() = default;
};

struct IMemAllocator : IUnknown {
    // request is what the caller asks for; actual is what the allocator settles on.
    STDMETHOD(SetProperties)(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) PURE;
    STDMETHOD(GetProperties)(ALLOCATOR_PROPERTIES* props) PURE;
    // Commit allocates the buffers; GetBuffer works only between Commit and Decommit.
    STDMETHOD(Commit)() PURE;
    STDMETHOD(Decommit)() PURE;
    // May block until a buffer is free.
    STDMETHOD(GetBuffer)(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) PURE;
    STDMETHOD(ReleaseBuffer)(IMediaSample* sample) PURE;

protected:
    ~IMemAllocator() = default;
};

struct IMemInputPin : IUnknown {
    STDMETHOD(GetAllocator)(IMemAllocator** allocator) PURE;
    // Tells the input pin which allocator the output pin chose; readOnly says the samples must not
    // be changed.
    STDMETHOD(NotifyAllocator)(IMemAllocator* allocator, BOOL readOnly) PURE;
    STDMETHOD(GetAllocatorRequirements)(ALLOCATOR_PROPERTIES* props) PURE;
    // Receive takes one sample; ReceiveCanBlock returns S_OK when Receive may block.
    STDMETHOD(Receive)(IMediaSample* sample) PURE;
    STDMETHOD(ReceiveMultiple)(IMediaSample** samples, long count, long* processed) PURE;
    STDMETHOD(ReceiveCanBlock)() PURE;

protected:
    ~IMemInputPin() = default;
};

// Unless the includer opts out with NO_DSHOW_STRSAFE, the unbounded string functions are off limits after
// this header, as they are after the real one: using one is an error.
#ifndef NO_DSHOW_STRSAFE
#pragma GCC poison lstrcpyW lstrcatW wsprintfW
#endif
#endif  // RC_INVOKED
#endif
