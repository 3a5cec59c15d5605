"""The web page in Debian's headless Chromium, against the recorder and the voice converter.

Usage: test_page.py SITE_DIR FACETALK_BINARY DATA_DIR [unittest arguments]
"""

import contextlib
import math
import os
import subprocess
import sys
import time
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import browser

SITE, FACETALK, DATA = (os.path.abspath(path) for path in sys.argv[1:4])
del sys.argv[1:4]


def as_written_to_wav(value):
    """The 16-bit level the recorder's WAV holds for a float sample: libsndfile scales by 0x8000
    and rounds down."""
    return max(-32768, min(32767, math.floor(value * 0x8000)))


def record(directory, *arguments):
    """`facetalk record` in the data directory (where varkint.dat is); fails on its failure."""
    subprocess.run([FACETALK, "record", *arguments], cwd=DATA, check=True, timeout=120,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def differing_pixels(first, second):
    return sum(1 for at in range(0, len(first), 3) if first[at:at + 3] != second[at:at + 3])


class VirtualTime(unittest.TestCase):
    """index.html?virtual runs what `facetalk record` runs; picture and sound must be its own."""

    # Start time, key script, and the emulated seconds of the shots (None: after the end): the
    # start screen, mouth shapes and eyes during utterances at two pitches, an Escape that
    # waits behind an utterance, and the screen the program leaves.
    CASES = [
        (1000, "a@0.5", [0.0, 0.55, 0.9, 1.6, None]),
        (123456, "a@0.3 b@1.2 ESC@3", [0.45, 1.25, 2.2, None]),
        (1700000000, "x@1 F1@1.05 q@4", [1.3, 4.4]),
    ]

    @classmethod
    def setUpClass(cls):
        cls.scratch = browser.scratch_directory()
        cls.stack = contextlib.ExitStack()
        cls.address = cls.stack.enter_context(browser.served(SITE))
        cls.driver = cls.stack.enter_context(browser.chromium())

    @classmethod
    def tearDownClass(cls):
        cls.stack.close()
        browser.remove(cls.scratch)

    def run_page(self, start_time, keys, shot=None):
        query = f"virtual&time={start_time}&keys={keys.replace(' ', '%20')}"
        if shot is not None:
            query += f"&shot={shot}"
        self.driver.get(f"{self.address}index.html?{query}")
        return browser.wait_for(self.driver, "const s = window.facetalk && window.facetalk.status();"
                                " return s && s.exitStatus !== null && s;", 60)

    def test_canvas_equals_the_recorders_screen_shots(self):
        for start_time, keys, shots in self.CASES:
            arguments = ["--time", str(start_time), "--keys", keys]
            files = []
            for index, shot in enumerate(shots):
                file = os.path.join(self.scratch, f"{start_time}-{index}.png")
                arguments += ["--shot", f"{'end' if shot is None else shot}:{file}"]
                files.append(file)
            record(self.scratch, *arguments)
            for shot, file in zip(shots, files):
                with self.subTest(time=start_time, keys=keys, shot=shot):
                    status = self.run_page(start_time, keys, shot)
                    self.assertEqual(status["exitStatus"], 0)
                    width, height, expected = browser.read_png_rgb(file)
                    self.assertEqual((width, height), (720, 400))
                    page_width, page_height, shown = browser.canvas_rgb(self.driver)
                    self.assertEqual((page_width, page_height), (720, 400))
                    self.assertEqual(differing_pixels(shown, expected), 0)

    def test_samples_equal_the_recorders_wav(self):
        for start_time, keys, _ in self.CASES:
            with self.subTest(time=start_time, keys=keys):
                wav = os.path.join(self.scratch, f"{start_time}.wav")
                record(self.scratch, "--time", str(start_time), "--keys", keys, "--wav", wav)
                expected, rate = browser.read_wav_16(wav)
                self.assertEqual(rate, 48000)
                status = self.run_page(start_time, keys)
                samples = browser.page_audio(self.driver)
                self.assertEqual(len(samples), len(expected))
                differing = [at for at, (value, level) in enumerate(zip(samples, expected))
                             if as_written_to_wav(value) != level]
                self.assertEqual(differing[:10], [])
                self.assertGreater(max(abs(level) for level in expected), 1000, "the run spoke")
                self.assertAlmostEqual(status["emulatedSeconds"], (len(expected) / rate) - 0.1, delta=0.01)

    def test_a_bad_key_script_is_refused_with_its_word(self):
        status = self.run_page(1000, "a@0.5 b@soon")
        self.assertEqual(status["exitStatus"], 2)
        self.assertIn("b@soon", status["error"])


class RealTime(unittest.TestCase):
    """The page in real time, playing into a PulseAudio of its own."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = browser.scratch_directory()
        cls.stack = contextlib.ExitStack()
        cls.address = cls.stack.enter_context(browser.served(SITE))
        # The sound server as a low-latency desktop sets it up: clients buffer 5 ms.
        environment = cls.stack.enter_context(browser.sound_server(cls.scratch, latency_msec=5))
        cls.driver = cls.stack.enter_context(browser.chromium(environment))

    @classmethod
    def tearDownClass(cls):
        cls.stack.close()
        browser.remove(cls.scratch)

    def status(self):
        return self.driver.execute_script("return window.facetalk.status();")

    def open_page(self):
        self.driver.get(f"{self.address}index.html")
        browser.wait_for(self.driver, "return window.facetalk && window.facetalk.status().firstPictureMs !== null"
                         " && document.getElementById('notice').textContent.startsWith('Press a key');", 30)

    # The page's own share of key to sound, with room for a loaded machine (ctest -j8 beside it).
    PAGE_SHARE_BOUND_MS = 30

    def output_latency_ms(self):
        return self.driver.execute_script(
            "const c = live.audioContext; return (c.baseLatency + (c.outputLatency || 0)) * 1000;")

    def test_keys_for_twenty_seconds_then_escape(self):
        self.open_page()
        keys = "abcdefghij"
        started = time.monotonic()
        for index, key in enumerate(keys):
            time.sleep(max(0.0, started + 2.0 * index - time.monotonic()))
            ActionChains(self.driver).send_keys(key).perform()
        time.sleep(max(0.0, started + 2.0 * len(keys) - time.monotonic()))
        running = self.status()
        self.assertIsNone(running["exitStatus"])
        self.assertGreater(running["emulatedSeconds"], 19.0)
        ActionChains(self.driver).send_keys(Keys.ESCAPE).perform()
        ended = browser.wait_for(self.driver, "const s = window.facetalk.status(); return s.exitStatus !== null && s;", 10)
        self.assertEqual(ended["exitStatus"], 0)
        self.assertEqual(ended["underruns"], 0)
        latencies = ended["keyToSoundMs"]
        self.assertEqual(len(latencies), len(keys), latencies)
        print(f"\nkey to sound, ms: {', '.join(f'{latency:.1f}' for latency in latencies)}", file=sys.stderr)
        # What the browser and the sound server add is theirs (about 19 ms with clients buffering
        # 5 ms, 35-43 ms with PulseAudio's default, see the README); the rest is the page's: a
        # millisecond or two, one audio period (about 10 ms) more when the key just misses one,
        # and on a loaded machine the main thread's delays. A key that waited behind the lead
        # (at least half of its 80 ms) would be far beyond.
        output_ms = self.output_latency_ms()
        shares = [latency - output_ms for latency in latencies]
        print(f"of which the page's: {', '.join(f'{share:.1f}' for share in shares)}"
              f" (browser and server {output_ms:.1f} ms)", file=sys.stderr)
        self.assertTrue(all(0 < latency and share < self.PAGE_SHARE_BOUND_MS for latency, share in zip(latencies, shares)),
                        (latencies, output_ms))
        # The last screen stays, with a way to run the program again: the recorder's, but for
        # the blinking cursor's cell (9x16 dots), whose phase depends on the moment of the end.
        self.assertTrue(self.driver.find_element(By.ID, "again").is_displayed())
        end_screen = os.path.join(self.scratch, "end.png")
        record(self.scratch, "--time", "1000", "--keys", "ESC@0.5", "--shot", f"end:{end_screen}")
        _, _, shown = browser.canvas_rgb(self.driver)
        self.assertLessEqual(differing_pixels(shown, browser.read_png_rgb(end_screen)[2]), 9 * 16)
        # Run again: a fresh run that answers a key as the first did.
        self.driver.find_element(By.ID, "again").click()
        browser.wait_for(self.driver, "return window.facetalk.status().exitStatus === null && "
                         "document.getElementById('notice').textContent.startsWith('Press a key');", 10)
        time.sleep(0.5)
        ActionChains(self.driver).send_keys("k").perform()
        again = browser.wait_for(self.driver, "const s = window.facetalk.status(); return s.keyToSoundMs.length && s;", 10)
        self.assertTrue(0 < again["keyToSoundMs"][0] < self.output_latency_ms() + self.PAGE_SHARE_BOUND_MS, again)
        self.assertEqual(again["underruns"], 0)

    def test_a_picked_sound_file_becomes_nearly_the_converters_voice(self):
        speech = os.path.join(self.scratch, "speech.wav")
        sound = os.path.join(self.scratch, "stereo-44k.wav")
        converted = os.path.join(self.scratch, "varkint.dat")
        subprocess.run(["espeak-ng", "-w", speech, "Hello, I am the face on your screen."], check=True)
        subprocess.run(["sox", speech, "-r", "44100", "-c", "2", sound], check=True)
        subprocess.run([FACETALK, "voice", sound, converted], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(converted, "rb") as file:
            expected = file.read()
        self.open_page()
        self.driver.find_element(By.ID, "voice-file").send_keys(sound)
        made = browser.wait_for(self.driver, "return window.facetalk.voice && Array.from(window.facetalk.voice());", 20)
        self.assertEqual(len(made), len(expected))
        differences = [abs(a - b) for a, b in zip(made, expected)]
        mean_difference = sum(differences) / len(differences)
        print(f"\nvoice: mean |difference| {mean_difference:.3f} levels, largest {max(differences)}", file=sys.stderr)
        # Chromium decodes as libsndfile does, but resamples with its own windowed-sinc filter
        # rather than libsoxr's: the two agree in the voice's band and part near its top, and
        # the peak that sets the gain moves by a fraction of a level. Measured: 0.06 levels on
        # average, 3 at most; a wrong rate, channel mix or gain would be off by tens.
        self.assertLessEqual(mean_difference, 0.5)
        self.assertLessEqual(max(differences), 8)
        # The program runs again with it, and a link offers the file for DOS.
        browser.wait_for(self.driver, "return document.getElementById('notice').textContent.startsWith('Press a key');", 10)
        self.assertTrue(self.driver.find_element(By.ID, "voice-download").is_displayed())


if __name__ == "__main__":
    unittest.main(verbosity=2)
