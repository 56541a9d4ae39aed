// The "Stream Format" page: frame size, pixel format and frame rate of a pin's IAMStreamConfig, each
// chosen from what the pin offers (GetStreamCaps). Apply or OK sets the format (SetFormat), which the
// next connection of the pin then uses. A size or pixel format that needs a live connection changed is
// refused by the pin while it streams, and the frame then stays open. GUI thread, like every page.
#ifndef TARNELO_PLATFORM_DEVICES_STREAM_FORMAT_PAGE_H
#define TARNELO_PLATFORM_DEVICES_STREAM_FORMAT_PAGE_H

#include <vector>

#include <dshow.h>

#include "dshow/media_type.h"
#include "ole/property_page.h"

namespace tarnelo {

class StreamFormatPage final : public PropertyPage {
public:
    StreamFormatPage() : PropertyPage(TEXT("Stream Format")) {}

    static constexpr int kSizeId = 1200;
    static constexpr int kPixelFormatId = 1201;
    static constexpr int kFrameRateId = 1202;

protected:
    HRESULT AttachObjects(std::span<IUnknown* const> objects) override;
    void DetachObjects() override;
    DialogTemplate Layout() const override;
    void Fill() override;
    void OnCommand(int id, int code) override;
    HRESULT Commit() override;

private:
    struct Capability {
        MediaType type;
        SIZE size;
        GUID subtype;
        REFERENCE_TIME minDuration, maxDuration;
    };
    struct Choice {
        SIZE size{};
        GUID subtype{};
        REFERENCE_TIME duration = 0;
        bool operator==(const Choice& o) const {
            return size.cx == o.size.cx && size.cy == o.size.cy && subtype == o.subtype && duration == o.duration;
        }
    };
    const Capability* CapabilityFor(const Choice& c) const;
    // Makes the choice one the pin offers (the size first, then the pixel format, then the rate) and shows
    // the three lists for it.
    void ShowChoice();

    ComPtr<IAMStreamConfig> config_;
    std::vector<Capability> caps_;
    Choice applied_;
    Choice chosen_;
    // What the lists show now, in their order.
    std::vector<SIZE> sizes_;
    std::vector<GUID> subtypes_;
    std::vector<REFERENCE_TIME> durations_;
};

}  // namespace tarnelo

#endif
