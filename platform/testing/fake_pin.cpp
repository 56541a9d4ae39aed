/*
 * Implements a fake pin whose connection is only a counted reference to its peer. An output pin's
 * Connect asks the receiver's ReceiveConnection first and records the peer only if that succeeds.
 * Disconnect clears just this end. Each EnumMediaTypes builds a fresh enumerator of one type per
 * major type, and info or type enumeration fail on request.
 */
#include "testing/fake_pin.h"

#include <algorithm>
#include <cstring>

#include "com/task_memory.h"
#include "dshow/base/media_type_enumerator.h"
#include "dshow/media_type.h"

namespace tarnelo::testing {
namespace {

// One type of the major type, with the format block a pin of it would give.
MediaType TypeFor(const GUID& major) {
    if (major == MEDIATYPE_Video) return MediaType::Video(MEDIASUBTYPE_YUY2, 320, 240, 333333);
    AM_MEDIA_TYPE type{};
    type.majortype = major;
    BYTE block[18] = {};  // the size of a WAVEFORMATEX
    if (major == MEDIATYPE_Audio) {
        type.subtype = MEDIASUBTYPE_PCM;
        type.formattype = FORMAT_WaveFormatEx;
        type.cbFormat = sizeof block;
        type.pbFormat = block;
    }
    return MediaType(type);
}

}  // namespace

HRESULT FakePin::Connect(IPin* receiver, const AM_MEDIA_TYPE* type) {
    if (!receiver) return E_POINTER;
    // A pin holds at most one peer, and a second connect is refused before the direction is
    // checked.
    if (peer_) return VFW_E_ALREADY_CONNECTED;
    if (setup_.direction != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
    // The receiver decides first, so a refusal there leaves both ends unconnected.
    HRESULT hr = receiver->ReceiveConnection(this, type);
    if (FAILED(hr)) return hr;
    peer_ = ComPtr<IPin>(receiver);
    return S_OK;
}

HRESULT FakePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE*) {
    if (!connector) return E_POINTER;
    if (peer_) return VFW_E_ALREADY_CONNECTED;
    if (setup_.direction != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
    peer_ = ComPtr<IPin>(connector);
    return S_OK;
}

HRESULT FakePin::Disconnect() {
    // Only this end is cleared; the peer keeps its reference until it is disconnected too.
    if (!peer_) return S_FALSE;
    peer_ = nullptr;
    return S_OK;
}

HRESULT FakePin::ConnectedTo(IPin** pin) {
    if (!pin) return E_POINTER;
    *pin = nullptr;
    if (!peer_) return VFW_E_NOT_CONNECTED;
    peer_.copy_to(pin);
    return S_OK;
}

HRESULT FakePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    // The type is zeroed rather than filled, whether or not the pin is connected.
    std::memset(type, 0, sizeof *type);
    return peer_ ? S_OK : VFW_E_NOT_CONNECTED;
}

HRESULT FakePin::QueryPinInfo(PIN_INFO* info) {
    if (!info) return E_POINTER;
    if (setup_.infoFails) return E_FAIL;
    info->pFilter = owner_;
    // pFilter is counted for the caller, and it is null once the owning filter has been destroyed.
    if (owner_) owner_->AddRef();
    info->dir = setup_.direction;
    size_t n = std::min<size_t>(setup_.name.size(), MAX_PIN_NAME - 1);
    setup_.name.copy(info->achName, n);
    info->achName[n] = 0;
    return S_OK;
}

HRESULT FakePin::QueryDirection(PIN_DIRECTION* dir) {
    if (!dir) return E_POINTER;
    *dir = setup_.direction;
    return S_OK;
}

HRESULT FakePin::QueryId(LPWSTR* id) {
    if (!id) return E_POINTER;
    *id = TaskMemoryString(setup_.name);
    return *id ? S_OK : E_OUTOFMEMORY;
}

HRESULT FakePin::QueryAccept(const AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    // Accepts by major type only; subtype and format are ignored.
    for (const GUID& major : setup_.majorTypes)
        if (major == type->majortype) return S_OK;
    return S_FALSE;
}

HRESULT FakePin::EnumMediaTypes(IEnumMediaTypes** types) {
    if (!types) return E_POINTER;
    *types = nullptr;
    if (setup_.typesFail) return E_FAIL;
    std::vector<MediaType> list;
    for (const GUID& major : setup_.majorTypes) list.push_back(TypeFor(major));
    *types = MakeComObject<MediaTypeEnumerator>(std::move(list)).detach();
    return S_OK;
}

// Direction is enforced by the pins: out must be an output and in an input, else
// VFW_E_INVALID_DIRECTION.
HRESULT ConnectFakePins(IPin* out, IPin* in) { return out->Connect(in, nullptr); }

}  // namespace tarnelo::testing
