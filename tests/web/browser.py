"""What the page's tests share: the site served over HTTP, headless Chromium driven through
chromedriver, a private PulseAudio for it to play into, and readers for the recorder's files."""

import base64
import contextlib
import functools
import http.server
import os
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time
import wave
import zlib

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, format, *args):
        pass


@contextlib.contextmanager
def served(directory):
    """The static site on http://127.0.0.1:PORT/ (a free port); yields the base address."""
    handler = functools.partial(QuietHandler, directory=str(directory))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield f"http://127.0.0.1:{server.server_address[1]}/"
    finally:
        server.shutdown()
        server.server_close()


@contextlib.contextmanager
def sound_server(directory, latency_msec=None):
    """A PulseAudio of our own with one null sink at 48 kHz; yields the environment that points
    a client at it. `latency_msec` asks its clients for that much buffering."""
    runtime = os.path.join(directory, "pulse-runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    script = os.path.join(directory, "pulse.pa")
    with open(script, "w") as file:
        file.write("load-module module-null-sink sink_name=page_sink rate=48000\n"
                   "load-module module-native-protocol-unix\n"
                   "set-default-sink page_sink\n")
    environment = dict(os.environ, XDG_RUNTIME_DIR=runtime, HOME=directory,
                       PULSE_SERVER=f"unix:{runtime}/pulse/native")
    if latency_msec is not None:
        environment["PULSE_LATENCY_MSEC"] = str(latency_msec)
    log = open(os.path.join(directory, "pulse.log"), "w")
    daemon = subprocess.Popen(
        ["pulseaudio", "-n", "-F", script, "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no"],
        env=environment, stdout=log, stderr=subprocess.STDOUT)
    try:
        deadline = time.monotonic() + 10
        while not os.path.exists(f"{runtime}/pulse/native"):
            if daemon.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("PulseAudio did not start; see " + log.name)
            time.sleep(0.05)
        yield environment
    finally:
        daemon.terminate()
        try:
            daemon.wait(timeout=5)
        except subprocess.TimeoutExpired:
            daemon.kill()
            daemon.wait()
        log.close()


@contextlib.contextmanager
def chromium(environment=None):
    """Debian's Chromium, headless, allowed to start sound without a gesture."""
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ["--headless=new", "--autoplay-policy=no-user-gesture-required",
                     "--window-size=1024,768"]:
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    service = Service("/usr/bin/chromedriver", env=environment or dict(os.environ))
    driver = webdriver.Chrome(service=service, options=options)
    try:
        yield driver
    finally:
        driver.quit()


def wait_for(driver, script, timeout_s, poll_s=0.05):
    """Evaluates `script` until it gives something true; that value, or AssertionError."""
    deadline = time.monotonic() + timeout_s
    while True:
        value = driver.execute_script(script)
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"not within {timeout_s} s: {script}")
        time.sleep(poll_s)


def canvas_rgb(driver):
    """The screen canvas's pixels as RGB bytes, row by row."""
    encoded = driver.execute_script("""
        const canvas = document.getElementById('screen');
        const rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        const rgb = new Uint8Array(rgba.length / 4 * 3);
        for (let from = 0, to = 0; from < rgba.length; from += 4, to += 3) {
          rgb[to] = rgba[from]; rgb[to + 1] = rgba[from + 1]; rgb[to + 2] = rgba[from + 2];
        }
        let text = '';
        for (let at = 0; at < rgb.length; at += 0x8000) {
          text += String.fromCharCode.apply(null, rgb.subarray(at, at + 0x8000));
        }
        return [canvas.width, canvas.height, btoa(text)];""")
    width, height, data = encoded
    return width, height, base64.b64decode(data)


def page_audio(driver):
    """window.facetalk.audio() as a list of floats."""
    encoded = driver.execute_script("""
        const samples = window.facetalk.audio();
        const bytes = new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength);
        let text = '';
        for (let at = 0; at < bytes.length; at += 0x8000) {
          text += String.fromCharCode.apply(null, bytes.subarray(at, at + 0x8000));
        }
        return btoa(text);""")
    data = base64.b64decode(encoded)
    return struct.unpack(f"<{len(data) // 4}f", data)


def read_png_rgb(path):
    """An 8-bit RGB PNG without interlacing (what the recorder writes): width, height, bytes."""
    with open(path, "rb") as file:
        data = file.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
    at = 8
    idat = b""
    width = height = 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (depth, colour, interlace) == (8, 2, 0), f"{path}: not 8-bit RGB, plain"
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 3
    rows = []
    previous = bytearray(stride)
    for row in range(height):
        kind = raw[row * (stride + 1)]
        line = bytearray(raw[row * (stride + 1) + 1:(row + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 3] if i >= 3 else 0
            up = previous[i]
            corner = previous[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                estimate = left + up - corner
                pa, pb, pc = abs(estimate - left), abs(estimate - up), abs(estimate - corner)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + predictor) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, b"".join(rows)


def read_wav_16(path):
    """A mono 16-bit WAV's samples as integers, and its rate."""
    with wave.open(str(path)) as file:
        assert file.getnchannels() == 1 and file.getsampwidth() == 2
        frames = file.readframes(file.getnframes())
        return struct.unpack(f"<{len(frames) // 2}h", frames), file.getframerate()


def scratch_directory():
    return tempfile.mkdtemp(prefix="facetalk-page-")


def remove(directory):
    shutil.rmtree(directory, ignore_errors=True)
