/*
 * Adapts the camera's IDeviceControls interface to the control page. SourceFor returns a source
 * only when the object has that interface. The source's Describe turns the driver's list into rows
 * keyed by position and skips controls the other two camera pages show, as well as types a row
 * cannot hold. It records each kept control's driver id in ids_. Read and Write look ids_ up by
 * key, so they work only for keys that Describe handed out.
 */
#include "devices/pages/device_controls_page.h"

#include "devices/device_controls.h"
#include "log.h"

namespace tarnelo {
namespace {

// Controls by their index in the driver's list.
class DeviceControlsSource final : public ControlSource {
public:
    explicit DeviceControlsSource(ComPtr<IDeviceControls> controls) : controls_(std::move(controls)) {}

    std::vector<ControlInfo> Describe() override {
        std::vector<DeviceControl> all;
        std::vector<ControlInfo> out;
        if (FAILED(controls_->ListControls(&all))) return out;
        for (const DeviceControl& d : all) {
            if (d.onCameraPages) continue;
            ControlInfo c;
            switch (d.type) {
                case V4L2_CTRL_TYPE_INTEGER: c.kind = ControlInfo::Kind::Integer; break;
                case V4L2_CTRL_TYPE_BOOLEAN: c.kind = ControlInfo::Kind::Boolean; break;
                case V4L2_CTRL_TYPE_MENU:
                case V4L2_CTRL_TYPE_INTEGER_MENU: c.kind = ControlInfo::Kind::Menu; break;
                case V4L2_CTRL_TYPE_BUTTON: c.kind = ControlInfo::Kind::Button; break;
                default:
                    // 64-bit, string, bitmask and compound controls have no place on a page of rows.
                    TLOG_DEBUG("pages", "control 0x%08x of type %u is not shown", d.id, d.type);
                    continue;
            }
            // The key is the row's index in ids_, not the driver's id. The first shown control
            // gets 0, the next 1, and so on, whatever controls were skipped between them.
            c.key = static_cast<int>(ids_.size());
            c.name = d.name;
            // A driver step of 0 or less becomes 1, so no row carries a step below 1.
            c.min = d.minimum, c.max = d.maximum, c.step = std::max<int32_t>(d.step, 1),
            c.defaultValue = d.defaultValue;
            for (const auto& [value, name] : d.menu) c.items.emplace_back(value, name);
            c.readOnly = (d.flags & V4L2_CTRL_FLAG_READ_ONLY) != 0;
            ids_.push_back(d.id);
            out.push_back(std::move(c));
        }
        return out;
    }
    HRESULT Read(const ControlInfo& control, ControlState* state) override {
        int32_t value = 0;
        uint32_t flags = 0;
        HRESULT hr = controls_->GetControl(ids_.at(static_cast<size_t>(control.key)), &value, &flags);
        // A success code other than S_OK is turned into E_FAIL, so the page sees either S_OK or a
        // failure.
        if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
        state->value = value;
        // Rows of this source never get hasAuto from Describe, so the driver's inactive flag alone
        // decides whether a row is disabled.
        state->automatic = false;
        state->inactive = (flags & V4L2_CTRL_FLAG_INACTIVE) != 0;
        return S_OK;
    }
    // The automatic flag is ignored, since no row of this source has an automatic mode to switch.
    HRESULT Write(const ControlInfo& control, LONG value, bool) override {
        return controls_->SetControl(ids_.at(static_cast<size_t>(control.key)), static_cast<int32_t>(value));
    }

private:
    ComPtr<IDeviceControls> controls_;
    std::vector<uint32_t> ids_;
};

}  // namespace

std::unique_ptr<ControlSource> DeviceControlsPage::SourceFor(IUnknown* object) {
    ComPtr<IDeviceControls> controls = ComPtr<IUnknown>(object).as<IDeviceControls>();
    if (!controls) return nullptr;
    return std::make_unique<DeviceControlsSource>(std::move(controls));
}

}  // namespace tarnelo
