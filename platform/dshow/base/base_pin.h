// What input and output pins share: the connection (peer and media type), the name and direction, the
// media-type list, and stream control (IAMStreamControl). A pin lives exactly as long as its filter: its
// references count on the filter, so a pin pointer keeps the whole filter alive.
//
// Threads: Connect, Disconnect and the queries run on the graph's thread (the GUI) while the filter is
// stopped; Receive/Deliver and stream-control checks run on a streaming thread.
#ifndef TARNELO_DSHOW_BASE_BASE_PIN_H
#define TARNELO_DSHOW_BASE_BASE_PIN_H

#include <mutex>
#include <string>

#include <dshow.h>

#include "com/com_object.h"
#include "dshow/media_type.h"
#include "wide_string.h"

namespace tarnelo {

class BaseFilter;

// GUID_NULL fields of the partial type match anything; a partial type without format block matches any
// format of its major type and subtype.
bool MediaTypeMatches(const AM_MEDIA_TYPE& partial, const AM_MEDIA_TYPE& full);

class BasePin : public ComObject<IPin, IAMStreamControl> {
public:
    BasePin(BaseFilter& filter, WString name, PIN_DIRECTION dir);
    ~BasePin() override;

    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    STDMETHOD(Disconnect)() override;
    STDMETHOD(ConnectedTo)(IPin** pin) override;
    STDMETHOD(ConnectionMediaType)(AM_MEDIA_TYPE* type) override;
    STDMETHOD(QueryPinInfo)(PIN_INFO* info) override;
    STDMETHOD(QueryDirection)(PIN_DIRECTION* dir) override;
    STDMETHOD(QueryId)(LPWSTR* id) override;
    STDMETHOD(QueryAccept)(const AM_MEDIA_TYPE* type) override;
    STDMETHOD(EnumMediaTypes)(IEnumMediaTypes** types) override;
    STDMETHOD(QueryInternalConnections)(IPin** pins, ULONG* count) override;
    STDMETHOD(BeginFlush)() override;
    STDMETHOD(EndFlush)() override;
    STDMETHOD(NewSegment)(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    STDMETHOD(StartAt)(const REFERENCE_TIME* start, DWORD cookie) override;
    STDMETHOD(StopAt)(const REFERENCE_TIME* stop, BOOL sendExtra, DWORD cookie) override;
    // What StartAt and StopAt set; discarding while the filter's stream time is outside them.
    STDMETHOD(GetInfo)(AM_STREAM_INFO* info) override;

    // --- for filters ---
    // S_OK when this pin can carry the type; anything else refuses it.
    virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) = 0;
    // The pin's preferred types, in order; false past the last.
    virtual bool GetMediaType(int index, MediaType* type);

    const WString& name() const { return name_; }
    PIN_DIRECTION direction() const { return dir_; }
    BaseFilter& filter() const { return filter_; }
    bool IsConnected() const;
    // The connected peer (empty when unconnected) and the connection's type.
    ComPtr<IPin> peer() const;
    const MediaType& mediaType() const { return type_; }
    // Streaming thread: whether stream control lets a sample of this (stream) time through.
    bool StreamControlPasses(REFERENCE_TIME time) const;
    // Time of the sample, or the filter's stream time when it carries none.
    bool StreamControlPasses(IMediaSample* sample) const;
    // Graph thread: the filter leaves Stopped / returns to Stopped (outputs commit and decommit here).
    virtual HRESULT Active() { return S_OK; }
    virtual void Inactive() {}

protected:
    // Called once the connection stands (peer and type set); a failure undoes it.
    virtual HRESULT OnConnected() { return S_OK; }
    // Called after the peer and type are dropped.
    virtual void OnDisconnected() {}
    void SetConnection(IPin* peer, const AM_MEDIA_TYPE& type);
    void ClearConnection();

private:
    BaseFilter& filter_;
    const WString name_;
    const PIN_DIRECTION dir_;
    ComPtr<IPin> peer_;
    MediaType type_;

    // Guards what follows: stream control is set on the program's thread, read on the streaming thread.
    mutable std::mutex controlMutex_;
    REFERENCE_TIME startAt_;
    REFERENCE_TIME stopAt_;
    DWORD startCookie_ = 0, stopCookie_ = 0;
    bool sendExtra_ = false;
};

// Refuses foreign pins: this pin's direction must be the opposite of peer's.
bool PinHasDirection(IPin* pin, PIN_DIRECTION dir);

}  // namespace tarnelo

#endif
