// What an input pin of ours hears when a frame was lost upstream (a camera's broken frame, or one a decoder
// could not decode): the last sample it received is then no longer the newest. An output pin finds it on the
// pin it is connected to; pins of other frameworks simply do not hear it.
#ifndef TARNELO_DSHOW_BASE_FRAME_LOSS_LISTENER_H
#define TARNELO_DSHOW_BASE_FRAME_LOSS_LISTENER_H

namespace tarnelo {

class FrameLossListener {
public:
    // Streaming thread.
    virtual void FrameLost() = 0;

protected:
    ~FrameLossListener() = default;
};

}  // namespace tarnelo

#endif
