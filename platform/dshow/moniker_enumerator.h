// Enumerates a fixed list of monikers.
#ifndef TARNELO_PLATFORM_MONIKER_ENUMERATOR_H
#define TARNELO_PLATFORM_MONIKER_ENUMERATOR_H

#include <memory>
#include <mutex>
#include <vector>

#include "com/com_object.h"

namespace tarnelo {

// Any thread.
class MonikerEnumerator : public ComObject<IEnumMoniker> {
public:
    explicit MonikerEnumerator(std::vector<ComPtr<IMoniker>> monikers, size_t position = 0);

    // S_OK when count monikers were handed out, S_FALSE when fewer remained.
    HRESULT STDMETHODCALLTYPE Next(ULONG count, IMoniker** items, ULONG* fetched) override;
    // S_OK when count monikers were skipped, S_FALSE when fewer remained.
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    // A new enumerator over the same monikers, at the same position.
    HRESULT STDMETHODCALLTYPE Clone(IEnumMoniker** copy) override;

private:
    std::mutex mutex_;
    std::vector<ComPtr<IMoniker>> monikers_;
    size_t position_;
};

}  // namespace tarnelo

#endif
