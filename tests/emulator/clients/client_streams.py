"""GStreamer's v4l2src and ffmpeg's v4l2 input stream every format of the emulated camera at its first size
and at its largest; the last frame each writes (decoded by jpegdec / avdec_h264 / ffmpeg's own decoders) is
judged by the test picture's features. Then the camera is unplugged while each streams: each must stop with
an error, not hang.

python3 client_streams.py EMULATE_CAMERA_SH DESCRIPTION [--unplug]: prints each stream and its verdict
(exit status 1 on any fault).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import description_file

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
import pattern_features  # noqa: E402
from PIL import Image  # noqa: E402

FRAMES = 2
# fourcc: (GStreamer caps and decoder, ffmpeg's -input_format)
CLIENTS = {
    "YUYV": ("video/x-raw,format=YUY2,width={w},height={h}", "yuyv422"),
    "NV12": ("video/x-raw,format=NV12,width={w},height={h}", "nv12"),
    "MJPG": ("image/jpeg,width={w},height={h} ! jpegdec", "mjpeg"),
    "H264": ("video/x-h264,width={w},height={h} ! avdec_h264", "h264"),
}


def at_defaults(description, work):
    """The description with its controls at their defaults, so that the camera shows the picture as drawn."""
    with open(description) as f:
        text = re.sub(r" value=[^ \n]*", "", f.read())
    path = os.path.join(work, os.path.basename(description))
    with open(path, "w") as f:
        f.write(text)
    return path


def streams(description):
    """(fourcc, width, height) at the first and the largest size of each format."""
    formats, _ = description_file.read(description)
    for fourcc, sizes in formats:
        first = sizes[0][:2]
        largest = max((s[:2] for s in sizes), key=lambda s: s[0] * s[1])
        for w, h in dict.fromkeys([first, largest]):
            yield fourcc, w, h


def gstreamer(fourcc, w, h, out):
    caps = CLIENTS[fourcc][0].format(w=w, h=h)
    return ["gst-launch-1.0", "-q", "v4l2src", "device=/dev/video0", f"num-buffers={FRAMES}", "!", *caps.split(),
            "!", "videoconvert", "!", "pngenc", "!", "multifilesink", f"location={out}"]


def ffmpeg(fourcc, w, h, out):
    return ["ffmpeg", "-loglevel", "error", "-y", "-f", "v4l2", "-input_format", CLIENTS[fourcc][1],
            "-video_size", f"{w}x{h}", "-i", "/dev/video0", "-frames:v", str(FRAMES), "-update", "1", out]


def judge(emulate, camera, command, out, w, h):
    run = subprocess.run([emulate, camera, "--", *command], capture_output=True, text=True, timeout=120)
    if run.returncode != 0 or not os.path.exists(out):
        return [f"exit status {run.returncode}: {run.stderr.strip()[-400:]}"]
    with Image.open(out) as picture:
        if picture.size != (w, h):
            return [f"a {picture.size[0]}x{picture.size[1]} picture"]
        return pattern_features.faults_of(picture)


def unplugged(emulate, camera, command, shown, work):
    """Runs a client streaming for ever, unplugs the camera, and says whether it stopped, showing the error
    (`shown`, a pattern of its standard error) it shows for a real camera unplugged."""
    control, log = os.path.join(work, "control"), os.path.join(work, "emulator.log")
    open(control, "w").close()
    open(log, "w").close()
    env = dict(os.environ, V4L2_EMULATOR_CONTROL=control, V4L2_EMULATOR_LOG=log)
    client = subprocess.Popen([emulate, camera, "--", *command], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True)
    # Unplugged once it streams, as the emulator's log tells.
    deadline = time.monotonic() + 30
    while "video0 STREAMON" not in open(log).read():
        if client.poll() is not None or time.monotonic() > deadline:
            client.kill()
            return ["never started streaming"]
        time.sleep(0.05)
    with open(control, "a") as f:
        f.write("unplug video0\n")
    try:
        _, err = client.communicate(timeout=20)
    except subprocess.TimeoutExpired:
        client.kill()
        return ["still running 20 s after the camera was unplugged"]
    return [] if re.search(shown, err) else [f"ended without the error: {err[-300:]}"]


def main():
    emulate, description = sys.argv[1:3]
    for tool in ['gst-launch-1.0', 'ffmpeg']:
        if not shutil.which(tool):
            print(f"skipped: {tool} is missing")
            return 77
    faults = 0
    with tempfile.TemporaryDirectory() as work:
        camera = at_defaults(description, work)
        if "--unplug" in sys.argv:
            # GStreamer's pool sees POLLERR and fails the element; ffmpeg's DQBUF gets ENODEV and ends the input.
            cases = [("GStreamer", ["gst-launch-1.0", "v4l2src", "device=/dev/video0", "!", "fakesink"],
                      r"ERROR: from element .*v4l2src"),
                     ("ffmpeg", ["ffmpeg", "-loglevel", "error", "-f", "v4l2", "-i", "/dev/video0", "-f", "null",
                                 "-"], r"VIDIOC_DQBUF\): No such device")]
            for name, command, shown in cases:
                result = unplugged(emulate, camera, command, shown, work)
                faults += bool(result)
                print(f"{name} unplugged while streaming: {'; '.join(result) or 'ok'}")
            return 1 if faults else 0
        for fourcc, w, h in streams(description):
            for name, client in (("GStreamer", gstreamer), ("ffmpeg", ffmpeg)):
                out = os.path.join(work, f"{name}-{fourcc}-{w}x{h}.png")
                result = judge(emulate, camera, client(fourcc, w, h, out), out, w, h)
                faults += bool(result)
                print(f"{name} {fourcc} {w}x{h}: {'; '.join(result) or 'ok'}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
