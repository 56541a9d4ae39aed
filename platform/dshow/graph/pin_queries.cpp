/*
 * Answers questions about filters and pins through their COM interfaces alone: listing pins,
 * finding a pin's owner and peer, reading the pin category, testing and listing media types, and
 * naming a filter for logs. When an object cannot answer, each function returns an empty or
 * neutral value rather than an error, so callers can chain them without checking HRESULTs.
 */
#include "dshow/graph/pin_queries.h"

#include "dshow/media_type.h"

namespace tarnelo {

std::vector<ComPtr<IPin>> PinsOf(IBaseFilter* filter, std::optional<PIN_DIRECTION> dir) {
    std::vector<ComPtr<IPin>> pins;
    ComPtr<IEnumPins> e;
    if (!filter || filter->EnumPins(e.put()) != S_OK) return pins;
    ComPtr<IPin> pin;
    while (e->Next(1, pin.put(), nullptr) == S_OK) {
        PIN_DIRECTION d;
        // A pin whose direction query fails is skipped along with pins of the other direction.
        if (!pin || (dir && (pin->QueryDirection(&d) != S_OK || d != *dir))) continue;
        pins.push_back(pin);
    }
    return pins;
}

ComPtr<IBaseFilter> OwnerOf(IPin* pin) {
    PIN_INFO info{};
    if (!pin || pin->QueryPinInfo(&info) != S_OK) return {};
    // QueryPinInfo returns pFilter already counted, so it is adopted rather than given a second
    // reference.
    return ComPtr<IBaseFilter>::Adopt(info.pFilter);
}

ComPtr<IPin> PeerOf(IPin* pin) {
    ComPtr<IPin> peer;
    if (pin) pin->ConnectedTo(peer.put());
    return peer;
}

GUID CategoryOf(IPin* pin) {
    GUID category = GUID_NULL;
    auto props = ComPtr<IPin>(pin).as<IKsPropertySet>();
    DWORD returned = 0;
    if (!props ||
        props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof category, &returned) != S_OK)
        return GUID_NULL;
    return category;
}

bool PinCarries(IPin* pin, const GUID* majorType) {
    if (!majorType || *majorType == GUID_NULL) return true;
    AM_MEDIA_TYPE connected{};
    // A connected pin is judged by its connection's type alone, not by the types it could offer.
    if (pin->ConnectionMediaType(&connected) == S_OK) {
        bool same = connected.majortype == *majorType;
        FreeMediaType(connected);
        return same;
    }
    ComPtr<IEnumMediaTypes> types;
    if (pin->EnumMediaTypes(types.put()) != S_OK) return false;
    AM_MEDIA_TYPE* type = nullptr;
    bool found = false;
    while (!found && types->Next(1, &type, nullptr) == S_OK) {
        found = type->majortype == *majorType;
        DeleteMediaType(type);
    }
    return found;
}

std::vector<MediaType> TypesOf(IPin* pin) {
    std::vector<MediaType> list;
    ComPtr<IEnumMediaTypes> types;
    if (pin->EnumMediaTypes(types.put()) != S_OK) return list;
    AM_MEDIA_TYPE* type = nullptr;
    while (types->Next(1, &type, nullptr) == S_OK) {
        list.emplace_back(*type);
        DeleteMediaType(type);
    }
    return list;
}

std::string NameOf(IBaseFilter* filter) {
    FILTER_INFO info{};
    if (!filter || filter->QueryFilterInfo(&info) != S_OK) return "?";
    if (info.pGraph) info.pGraph->Release();
    std::string name;
    // Characters at or above 0x80 become '?', so L"Caméra" logs as "Cam?ra".
    for (const WCHAR* c = info.achName; *c; ++c) name += *c < 0x80 ? static_cast<char>(*c) : '?';
    return name;
}

}  // namespace tarnelo
