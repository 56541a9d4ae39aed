// Small questions asked of any filter or pin through its COM interfaces, so they work on foreign filters
// too. Graph thread.
#ifndef TARNELO_DSHOW_GRAPH_PIN_QUERIES_H
#define TARNELO_DSHOW_GRAPH_PIN_QUERIES_H

#include <optional>
#include <string>
#include <vector>

#include <dshow.h>

#include "com/com_ptr.h"
#include "dshow/media_type.h"

namespace tarnelo {

// The filter's pins in order, of one direction when dir is given.
std::vector<ComPtr<IPin>> PinsOf(IBaseFilter* filter, std::optional<PIN_DIRECTION> dir = std::nullopt);
// The filter owning the pin; empty when the pin cannot say.
ComPtr<IBaseFilter> OwnerOf(IPin* pin);
// The connected pin; empty when unconnected.
ComPtr<IPin> PeerOf(IPin* pin);
// The pin's category (AMPROPSETID_Pin); GUID_NULL when it reports none.
GUID CategoryOf(IPin* pin);
// Whether any of the pin's types, or its connection's, has this major type. A null type matches.
bool PinCarries(IPin* pin, const GUID* majorType);
// The types the pin proposes, in its order of preference.
std::vector<MediaType> TypesOf(IPin* pin);
// For log lines.
std::string NameOf(IBaseFilter* filter);

}  // namespace tarnelo

#endif
