// A camera's settings page: one row per control, its name, its value (an edit with the range beside it, a
// check box, a list, or a button), and an Auto box where the control has an automatic mode; a Default
// button under the rows. A control the camera reports inactive (its automatic mode decides it) is disabled
// until that mode is switched off, and every row is read again after an automatic mode changes. The camera
// follows each change as it is made; Apply or OK writes the values and reads them back from the camera,
// Cancel puts back what the page found. GUI thread, like every page.
#ifndef TARNELO_PLATFORM_DEVICES_CONTROL_PAGE_H
#define TARNELO_PLATFORM_DEVICES_CONTROL_PAGE_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <dshow.h>

#include "ole/property_page.h"

namespace tarnelo {

struct ControlInfo {
    enum class Kind { Integer, Boolean, Menu, Button };
    int key = 0;  // the source's own number for the control
    WString name;
    Kind kind = Kind::Integer;
    LONG min = 0, max = 0, step = 1, defaultValue = 0;
    std::vector<std::pair<LONG, WString>> items;  // a menu's values and names
    bool hasAuto = false;
    bool readOnly = false;
};

struct ControlState {
    LONG value = 0;
    bool automatic = false;
    bool inactive = false;

    bool operator==(const ControlState&) const = default;
};

// What a page edits.
class ControlSource {
public:
    virtual ~ControlSource() = default;
    virtual std::vector<ControlInfo> Describe() = 0;
    virtual HRESULT Read(const ControlInfo& control, ControlState* state) = 0;
    // With `automatic` the control's automatic mode is switched on and the value is not used.
    virtual HRESULT Write(const ControlInfo& control, LONG value, bool automatic) = 0;
};

// The controls of IAMVideoProcAmp or IAMCameraControl (same methods, same flags): the properties of the
// table the object reports a range for.
template <class Interface>
class PropertySetSource final : public ControlSource {
public:
    struct Property {
        LONG property;
        const WCHAR* name;
        ControlInfo::Kind kind;
    };
    PropertySetSource(ComPtr<Interface> object, std::vector<Property> table)
        : object_(std::move(object)), table_(std::move(table)) {}

    std::vector<ControlInfo> Describe() override;
    HRESULT Read(const ControlInfo& control, ControlState* state) override;
    HRESULT Write(const ControlInfo& control, LONG value, bool automatic) override;

private:
    ComPtr<Interface> object_;
    std::vector<Property> table_;
};

class ControlPage : public PropertyPage {
public:
    // The controls of a row (a control's key), and the Default button.
    static constexpr int ValueId(int key) { return 0x1100 + key; }
    static constexpr int AutoId(int key) { return 0x1500 + key; }
    static constexpr int kDefaultId = 0x1900;

protected:
    explicit ControlPage(WString title) : PropertyPage(std::move(title)) {}

    // The source of this page's controls over the object, or null when the object has none it can show.
    virtual std::unique_ptr<ControlSource> SourceFor(IUnknown* object) = 0;

    HRESULT AttachObjects(std::span<IUnknown* const> objects) override;
    void DetachObjects() override;
    DialogTemplate Layout() const override;
    void Fill() override;
    void OnCommand(int id, int code) override;
    HRESULT Commit() override;
    void Discard() override;
    void Refresh() override;

private:
    struct Row {
        ControlInfo info;
        ControlState applied;   // the camera's state when the page was last clean
        ControlState shown;     // the camera's state now, which follows the user's changes
        bool typedBad = false;  // the edit holds no value the control takes
    };
    Row* Find(int id, bool* isAuto);
    // The value nearest to `value` that the control takes.
    static LONG Nearest(const ControlInfo& c, LONG value);
    // Writes one change; false (logged) when the camera refused it.
    bool Change(Row& row, LONG value, bool automatic);
    // Reads every row's state from the camera again; with `values`, the values shown too.
    void Reread(bool values);
    void ShowRow(const Row& row, bool value);
    void UpdateDirty();

    std::unique_ptr<ControlSource> source_;
    std::vector<Row> rows_;
};

}  // namespace tarnelo

#endif
