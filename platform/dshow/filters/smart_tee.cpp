/*
 * Copies one input to a Capture pin and a Preview pin. Capture is delivered on the streaming
 * thread for every sample. Preview goes either inline, when its receiver cannot block, or through
 * a worker thread fed by the one-slot pending_ mailbox. There a newer sample replaces one still
 * waiting and counts as dropped. OnActive starts the worker, OnInactive stops and joins it, and
 * the destructor calls OnInactive.
 */
#include "dshow/filters/smart_tee.h"

#include <utility>

namespace tarnelo {

namespace {

class TeeInputPin final : public BaseInputPin {
public:
    TeeInputPin(BaseFilter& filter, SmartTee& tee) : BaseInputPin(filter, u"Input"), tee_(tee) {}
    // The input takes any type; the outputs then carry it.
    HRESULT CheckMediaType(const AM_MEDIA_TYPE&) override { return S_OK; }

protected:
    HRESULT OnReceive(IMediaSample* sample) override { return tee_.Receive(sample); }
    HRESULT OnEndOfStream() override { return tee_.EndOfStream(); }
    void OnFrameLost() override { tee_.FrameLost(); }

private:
    SmartTee& tee_;
};

// Carries exactly the input's type.
class TeeOutputPin final : public BaseOutputPin {
public:
    TeeOutputPin(BaseFilter& filter, SmartTee& tee, std::u16string name, REFGUID category)
        : BaseOutputPin(filter, std::move(name), category), tee_(tee) {}
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override {
        // Outputs cannot connect before the input and take only a type equal to the input's.
        if (!tee_.input()->IsConnected()) return VFW_E_NOT_CONNECTED;
        return tee_.input()->mediaType() == MediaType(type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    bool GetMediaType(int index, MediaType* type) override {
        if (index != 0 || !tee_.input()->IsConnected()) return false;
        *type = tee_.input()->mediaType();
        return true;
    }

private:
    SmartTee& tee_;
};

}  // namespace

SmartTee::SmartTee() : BaseFilter(CLSID_SmartTee) {
    input_ = AddPin<TeeInputPin>(*this);
    capture_ = AddPin<TeeOutputPin>(*this, u"Capture", PIN_CATEGORY_CAPTURE);
    preview_ = AddPin<TeeOutputPin>(*this, u"Preview", PIN_CATEGORY_PREVIEW);
}

SmartTee::~SmartTee() { OnInactive(); }

HRESULT SmartTee::OnActive() {
    // Inline only when Preview is connected and its receiver cannot block; otherwise, an
    // unconnected Preview included, the worker thread starts.
    previewInline_ = preview_->IsConnected() && !preview_->ReceiverCanBlock();
    if (previewInline_) return S_OK;
    std::lock_guard lock(mutex_);
    quit_ = false;
    pendingEnd_ = false;
    thread_ = std::thread([this] { PreviewThread(); });
    return S_OK;
}

void SmartTee::OnInactive() {
    // Returns at once when no worker runs. quit_ is set under the lock so the worker's wait sees
    // it, and a sample still waiting is released after the join.
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
    pending_ = nullptr;
}

HRESULT SmartTee::Receive(IMediaSample* sample) {
    if (previewInline_) {
        // Preview gets the sample before Capture in the inline case.
        preview_->Deliver(sample);  // the preview's failure is not the capture's
        return capture_->Deliver(sample);
    }
    if (preview_->IsConnected()) {
        std::lock_guard lock(mutex_);
        // A full slot means the worker has not taken the previous sample. For example, three
        // samples during one slow preview delivery keep the third and count one drop.
        if (pending_) ++dropped_;
        pending_ = ComPtr<IMediaSample>(sample);
        wake_.notify_one();
    }
    return capture_->Deliver(sample);
}

HRESULT SmartTee::EndOfStream() {
    if (previewInline_) {
        preview_->DeliverEndOfStream();
        return capture_->DeliverEndOfStream();
    }
    {
        std::lock_guard lock(mutex_);
        // Posted as a flag, which the worker delivers after any sample taken with it.
        pendingEnd_ = true;
        wake_.notify_one();
    }
    return capture_->DeliverEndOfStream();
}

void SmartTee::FrameLost() {
    // Frame loss goes straight to both outputs, never through the worker.
    preview_->DeliverFrameLost();
    capture_->DeliverFrameLost();
}

uint64_t SmartTee::previewDropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

void SmartTee::PreviewThread() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || pending_ || pendingEnd_; });
        // Quitting wins over work still waiting, so a sample or end pending at Stop is not
        // delivered.
        if (quit_) return;
        ComPtr<IMediaSample> sample = std::move(pending_);
        bool end = std::exchange(pendingEnd_, false);
        // The lock is released during delivery so Receive can post the next sample meanwhile.
        lock.unlock();
        if (sample) preview_->Deliver(sample.get());
        if (end) preview_->DeliverEndOfStream();
        lock.lock();
    }
}

}  // namespace tarnelo
